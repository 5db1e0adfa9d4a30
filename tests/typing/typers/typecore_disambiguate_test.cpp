// The choice of constructors and record labels by type: the single-name chooser with its
// warnings and errors, the choice for the labels of one record, and the label checks of record
// patterns.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace TC = Typecore;
namespace P = Parsetree;

// Two record types sharing x and y (b is the newer), a record and a variant in a module that is
// not opened, an abbreviation and an open type.
constexpr std::string_view disambiguation_declarations =
    "module M : sig type r = {x : int; q : int} type c = A | B end\n"
    "type a = {x : int; y : int; z : int; width : int}\n"
    "type b = {x : int; y : int}\n"
    "type s = a\n"
    "type v = A | C\n"
    "type e = ..\n"
    "type e += Ext\n";

class Typecore_disambiguate : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    env_ = Typemod::transl_signature(env, test::parse_interface(disambiguation_declarations))->sig_final_env;
    Warnings::parse_options(false, "+9+18+40+41+42");
  }

  const Path::t* path(std::string_view type) {
    return Env::lookup_type(Location::none, lid(type).txt, env_).first;
  }
  static TC::located_lid lid(std::string_view text) {
    Arena& a = Typing_arena::current();
    const Longident::t* l = nullptr;
    size_t start = 0;
    for (;;) {
      const size_t dot = text.find('.', start);
      const arena_string name = a.make_string(text.substr(start, dot - start));
      l = l ? static_cast<const Longident::t*>(a.make(Longident::Lid_dot{.prefix = l, .name = name}))
            : a.make(Longident::Lid_simple{.name = name});
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return {l, Location::none};
  }
  std::optional<TC::choice_expected> expect(std::string_view type, bool principal = true) {
    return TC::choice_expected{path(type), path(type), principal};
  }

  // The label chosen for `name` ("type.label"), after the warnings given to the receiver
  // ("number: message" each), or the error report.
  std::string label(std::string_view name, std::optional<TC::choice_expected> expected) {
    std::string out;
    auto warn = [&](const Location::t&, const Warnings::t& w) {
      out += std::to_string(Warnings::number(w)) + ": " + Warnings::message(w) + "\n";
    };
    const std::string report = test::report_of([&] {
      const TC::located_lid l = lid(name);
      const Types::label_description* d = TC::wrap_disambiguate(
          "This expression is expected to have", TC::type_expected{Ctype::newvar(), std::nullopt},
          [&] {
            return TC::Label_choice.disambiguate(
                TC::warning_receiver(warn), std::nullopt, Env::label_usage::Label_read, l, env_,
                expected, Env::lookup_all_labels(l.loc, Env::label_usage::Label_read, l.txt, env_));
          });
      out += Path::name(TC::Label_choice.get_type_path(d)) + "." + std::string(d->ldesc_name.view());
    });
    return report.empty() ? out : out + report;
  }
  std::string constructor(std::string_view name, std::optional<TC::choice_expected> expected) {
    std::string out;
    auto warn = [&](const Location::t&, const Warnings::t& w) {
      out += std::to_string(Warnings::number(w)) + ": " + Warnings::message(w) + "\n";
    };
    const std::string report = test::report_of([&] {
      const TC::located_lid l = lid(name);
      const Types::constructor_description* d = TC::Constructor_choice.disambiguate(
          TC::warning_receiver(warn), std::nullopt, Env::constructor_usage::Constr_construct, l,
          env_, expected,
          Env::lookup_all_constructors(l.loc, Env::constructor_usage::Constr_construct, l.txt,
                                       env_));
      out += Path::name(TC::Constructor_choice.get_type_path(d)) + "." +
             std::string(d->cdesc_name.view());
    });
    return report.empty() ? out : out + report;
  }

  const Env::t* env_ = nullptr;
};

TEST_F(Typecore_disambiguate, PathsExpandThroughAbbreviations) {
  EXPECT_TRUE(Path::same(TC::expand_path(env_, path("s")), path("a")));
  EXPECT_TRUE(TC::compare_type_path(env_, path("s"), path("a")));
  EXPECT_FALSE(TC::compare_type_path(env_, path("b"), path("a")));
}

constexpr std::string_view w42_x =
    "42: this use of x relies on type-directed disambiguation,\n"
    "it will not compile with Tavik 4.00 or earlier.\n";
constexpr std::string_view w40_q =
    "40: q was selected from type M.r.\n"
    "It is not visible in the current scope, and will not \n"
    "be selected if the type becomes unknown.\n";

TEST_F(Typecore_disambiguate, LabelsAreChosenByTypeOrByScope) {
  const std::string w41_x =
      "41: x belongs to several types: b a\n"
      "The first one was selected. Please disambiguate if this is wrong.\n";
  const std::string w18 = "18: this type-based field disambiguation is not principal.\n";
  const std::vector<std::tuple<std::string, std::optional<TC::choice_expected>, std::string>>
      cases = {
          // No expected type: the newest definition, the ambiguity named.
          {"x", std::nullopt, w41_x + "b.x"},
          {"width", std::nullopt, "a.width"},
          // A principal expected type picks the older definition, directly or through an
          // abbreviation; it is not the latest in scope.
          {"x", expect("a"), std::string(w42_x) + "a.x"},
          {"x", expect("s"), std::string(w42_x) + "a.x"},
          {"x", expect("b"), "b.x"},
          // Not principal: warning 18 when the choice differs from the scope's, else 41.
          {"x", expect("a", false), w18 + std::string(w42_x) + "a.x"},
          {"x", expect("b", false), w41_x + "b.x"},
          // Defined by the expected type only: out of scope.
          {"q", expect("M.r"), std::string(w40_q) +
                                   "42: this use of q relies on type-directed disambiguation,\n"
                                   "it will not compile with Tavik 4.00 or earlier.\nM.r.q"},
          {"q", expect("M.r", false),
           std::string(w40_q) + w18 +
               "42: this use of q relies on type-directed disambiguation,\n"
               "it will not compile with Tavik 4.00 or earlier.\nM.r.q"},
      };
  for (const auto& [name, expected, out] : cases) EXPECT_EQ(label(name, expected), out) << name;
}

TEST_F(Typecore_disambiguate, LabelErrors) {
  // The expected type lacks the name.
  EXPECT_EQ(label("q", expect("a")),
            "File \"_none_\", line 1:\n"
            "Error: This expression is expected to have type 'a\n"
            "       There is no field q within type a\n");
  EXPECT_EQ(label("widht", expect("a")),
            "File \"_none_\", line 1:\n"
            "Error: This expression is expected to have type 'a\n"
            "       There is no field widht within type a\n"
            "Hint: Did you mean width?\n");
  // A qualified name of another type.
  EXPECT_EQ(label("M.x", expect("a")),
            "File \"_none_\", line 1:\n"
            "Error: The field M.x belongs to the record type M.r\n"
            "       but a field was expected belonging to the record type a\n");
  // Nothing in scope, nothing expected.
  EXPECT_EQ(label("nope", std::nullopt),
            "File \"a.qx\", line 1:\nError: Unbound record field nope\n");
}

TEST_F(Typecore_disambiguate, Constructors) {
  EXPECT_EQ(constructor("A", std::nullopt), "v.A");
  EXPECT_EQ(constructor("B", expect("M.c", false)),
            "40: B was selected from type M.c.\n"
            "It is not visible in the current scope, and will not \n"
            "be selected if the type becomes unknown.\n"
            "18: this type-based constructor disambiguation is not principal.\n"
            "42: this use of B relies on type-directed disambiguation,\n"
            "it will not compile with Tavik 4.00 or earlier.\n"
            "M.c.B");
  EXPECT_THROW(constructor("D", expect("v")), TC::Wrong_name_disambiguation);
  EXPECT_EQ(constructor("M.A", expect("v")),
            "File \"_none_\", line 1:\n"
            "Error: The constructor M.A belongs to the variant type M.c\n"
            "       but a constructor was expected belonging to the variant type v\n");
  // An open type's constructors are found among those in scope.
  const std::optional<TC::constructor_choice::candidates> ext =
      TC::Constructor_choice.lookup_all_from_type(
          Location::none, Env::constructor_usage::Constr_construct, path("e"), env_);
  ASSERT_TRUE(ext.has_value());
  ASSERT_EQ(ext->size(), 1u);
  EXPECT_EQ(ext->front().first->cdesc_name.view(), "Ext");
}

class Typecore_record_labels : public Typecore_disambiguate {
 protected:
  using written = std::vector<std::pair<TC::located_lid, const P::expression*>>;
  written fields(std::vector<std::string_view> names) {
    written out;
    for (std::string_view n : names) out.push_back({lid(n), test::expression_source::parse("0")});
    return out;
  }
  // The chosen labels in the order given, "type.label" each, after the warnings printed.
  std::string chosen(std::vector<std::string_view> names, bool closed,
                     std::optional<TC::choice_expected> expected, bool sorted = false) {
    std::string out;
    const written w = fields(names);
    const std::string warnings = test::warnings_of([&] {
      const auto labels =
          sorted ? TC::choose_record_labels<const P::expression*>(
                       nullptr, Location::none, closed, env_, Env::label_usage::Label_construct,
                       expected, TC::written_labels<const P::expression*>(w))
                 : TC::disambiguate_lid_a_list<const P::expression*>(
                       Location::none, closed, env_, Env::label_usage::Label_construct, expected,
                       TC::written_labels<const P::expression*>(w));
      for (const auto& l : labels)
        out += " " + Path::name(TC::Label_choice.get_type_path(l.label)) + "." +
               std::string(l.label->ldesc_name.view());
    });
    return warnings + out;
  }
};

TEST_F(Typecore_record_labels, WarningsAreGivenOncePerRecord) {
  // Both labels ambiguous between the same types: one warning 41 naming both.
  EXPECT_EQ(chosen({"x", "y"}, false, std::nullopt),
            "File \"_none_\", line 1:\n"
            "Warning 41 [ambiguous-name]: these field labels belong to several types: b a\n"
            "The first one was selected. Please disambiguate if this is wrong.\n"
            " b.x b.y");
  // The labels together decide the record; x is then not the latest in scope.
  EXPECT_EQ(chosen({"x", "z"}, false, std::nullopt),
            "File \"_none_\", line 1:\n"
            "Warning 42 [disambiguated-name]: this use of x relies on type-directed "
            "disambiguation,\nit will not compile with Tavik 4.00 or earlier.\n"
            " a.x a.z");
  // Non-principal choices: one warning 18 for the record, no ambiguity warning.
  const std::string nonprincipal = chosen({"x", "y"}, false, expect("a", false));
  EXPECT_NE(nonprincipal.find("Warning 18 [not-principal]: this type-based record "
                              "disambiguation is not principal."),
            std::string::npos);
  EXPECT_EQ(nonprincipal.find("Warning 41"), std::string::npos);
  EXPECT_EQ(nonprincipal.find("Warning 18"), nonprincipal.rfind("Warning 18"));
  // Out of scope: one warning 40 naming every label.
  EXPECT_NE(chosen({"x", "q"}, false, expect("M.r"))
                .find("Warning 40 [name-out-of-scope]: this record of type M.r contains fields "
                      "that are \nnot visible in the current scope: x q."),
            std::string::npos);
}

TEST_F(Typecore_record_labels, QualificationAndOrder) {
  // One dotted label qualifies the others.
  EXPECT_EQ(chosen({"q", "M.x"}, false, std::nullopt, true), " M.r.x M.r.q");
  // Declaration order, whatever the written order.
  EXPECT_NE(chosen({"width", "x", "z"}, false, std::nullopt, true).find(" a.x a.z a.width"),
            std::string::npos);
}

TEST_F(Typecore_record_labels, ClosedRecordsNeedEveryLabel) {
  const auto cands = Env::lookup_all_labels(Location::none, Env::label_usage::Label_construct,
                                            lid("x").txt, env_);
  ASSERT_TRUE(cands.is_ok());
  // Open: both define x and y.
  EXPECT_EQ(TC::disambiguate_label_by_ids(false, {"x", "y"}, cands.value()).value().size(), 2u);
  // Closed: only b has exactly two labels.
  const auto closed = TC::disambiguate_label_by_ids(true, {"x", "y"}, cands.value());
  ASSERT_TRUE(closed.is_ok());
  ASSERT_EQ(closed.value().size(), 1u);
  EXPECT_EQ(closed.value().front()->first->ldesc_all->size(), 2u);
  // Closed with three names: a defines them but has four labels.
  const auto three = TC::disambiguate_label_by_ids(true, {"x", "y", "z"}, cands.value());
  ASSERT_TRUE(three.is_error());
  EXPECT_EQ(three.error().size(), 1u);
  // Nobody defines q and x: every candidate comes back as a failure.
  EXPECT_EQ(TC::disambiguate_label_by_ids(false, {"x", "q"}, cands.value()).error().size(), 2u);
}

TEST_F(Typecore_record_labels, PatternLabelsAreCheckedOnce) {
  const written w = fields({"x", "y"});
  std::vector<TC::labelled<const P::expression*>> labels;
  test::warnings_of([&] {
    labels = TC::disambiguate_lid_a_list<const P::expression*>(
        Location::none, false, env_, Env::label_usage::Label_read, expect("a"),
        TC::written_labels<const P::expression*>(w));
  });
  std::vector<TC::labelled<const Typedtree::pattern*>> pats;
  for (const auto& l : labels) pats.push_back({l.lid, l.label, nullptr});
  // The warnings printed, then the report of the error raised, if any.
  auto check = [&](Asttypes::closed_flag closed) {
    std::string report;
    const std::string warnings = test::warnings_of([&] {
      try {
        TC::check_recordpat_labels<const Typedtree::pattern*>(
            Location::none, std::span<const TC::labelled<const Typedtree::pattern*>>(pats),
            closed);
      } catch (const TC::Error&) {
        report = test::report_of([] { throw; });
      }
    });
    return warnings + report;
  };
  EXPECT_EQ(check(Asttypes::closed_flag::Closed),
            "File \"_none_\", line 1:\nWarning 9 [missing-record-field-pattern]: the following "
            "labels are not bound in this record pattern:\nz, width\n"
            "Either bind these labels explicitly or add '; _' to the pattern.\n");
  EXPECT_EQ(check(Asttypes::closed_flag::Open), "");
  pats.push_back(pats.front());
  EXPECT_EQ(check(Asttypes::closed_flag::Open),
            "File \"_none_\", line 1:\nError: The record field label x is defined several times\n");
}

}  // namespace
}  // namespace tavik
