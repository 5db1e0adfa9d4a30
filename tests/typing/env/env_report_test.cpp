// The messages of the environment's errors with their hints, whole, and the report of Env.Error.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

namespace tb = test::types;

// The environment prints names through two hooks that a type printer normally fills. The fixture
// puts plain dotted printers in their place for each test and restores the old ones, so that whole
// messages can be compared as strings.
class EnvReport : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    saved_lid_ = Env::print_longident_ref;
    saved_path_ = Env::print_path_ref;
    // The type printer's forms of names, as far as these messages need them.
    Env::print_longident_ref = [](Format::formatter& ppf, const Longident::t* l) {
      std::string text;
      // The dot is added only once text holds something, so A.B.c is joined without a leading dot.
      for (const std::string& n : Longident::flatten(l)) text += (text.empty() ? "" : ".") + n;
      Format::fprintf(ppf, "%s", text);
    };
    Env::print_path_ref = [](Format::formatter& ppf, const Path::t* p) {
      Format::fprintf(ppf, "%s", Path::name(p));
    };
  }
  void TearDown() override {
    Env::print_longident_ref = saved_lid_;
    Env::print_path_ref = saved_path_;
  }
  // The formatter writes into out and may hold text back until it is flushed. The inner block
  // flushes it and ends its life before out is returned.
  static std::string message(const Env::t* env, const Env::lookup_error& err) {
    std::string out;
    {
      Format::formatter ppf{out};
      Env::report_lookup_error(Location::none, env, ppf, err);
      Format::pp_print_flush(ppf);
    }
    return out;
  }
  decltype(Env::print_longident_ref) saved_lid_;
  decltype(Env::print_path_ref) saved_path_;
};

// The parsed name is allocated in the current typing arena, so it is valid only as long as that
// arena.
const Longident::t* rlid(std::string_view text) {
  return Longident::parse(Typing_arena::current(), text);
}

TEST_F(EnvReport, MessagesWithTheirHints) {
  // fooo is one letter away from foo and gives the spelling hint, while zzzzzz is too far from any
  // bound name to get one.
  const Env::t* env = Env::add_value(test::local("fooo", 1), tb::value(tb::var()), Env::empty());
  // M is bound as a module type only. The lookup of a module M therefore fails, but the hint can
  // point to the other namespace.
  env = test::env_sigs::bind_modtype(test::scoped("M", 2, 1), std::nullopt, env);
  env = Env::add_class(test::scoped("k", 3, 1), tb::arena().make<Types::class_declaration>(), env);
  Lexing::position def_start = test::env_sigs::real_loc().start_pos();
  def_start.line_number = 7;
  const Location::t def(def_start, test::env_sigs::real_loc().end_pos(), false);
  struct row {
    Env::lookup_error err;
    std::string expected;
  };
  const row rows[] = {
      {Env::Unbound_value{rlid("foo"), Env::No_hint{}},
       "Unbound value foo\nHint: Did you mean fooo?"},
      {Env::Unbound_value{rlid("zzzzzz"), Env::No_hint{}}, "Unbound value zzzzzz"},
      {Env::Unbound_value{rlid("foo"), Env::Missing_rec_keyword{def}},
       "Unbound value foo\nHint: Did you mean fooo?\n"
       "Hint: If this is a recursive definition,\nyou should add the 'rec' keyword on line 7"},
      {Env::Unbound_module{rlid("M")},
       "Unbound module M\nHint: There is a module type named M, but module types are not modules"},
      // No cross-namespace hint for class types.
      {Env::Unbound_class_type{rlid("k")}, "Unbound class type k"},
      {Env::Structure_applied{rlid("A")}, "The module A is a structure, it cannot be applied"},
      {Env::Illegal_recursive_module_reference{}, "Illegal recursive module reference"},
  };
  // Whole strings are compared, so the order of the hints and the line breaks between them are
  // checked as well.
  for (const row& r : rows) EXPECT_EQ(message(env, r.err), r.expected);
}

// The cause depends on the whole target path and not on its root: the alias to Self itself is
// blamed on the current unit, while Self.B, which starts at the same unit, is only called missing.
TEST_F(EnvReport, DanglingAliasesNameTheirCause) {
  // Has to be set before the messages are made, because the target is compared with the name of
  // the current unit.
  Env::Current_unit::set("Self");
  const Path::t* self = Path::ident(Ident::create_persistent("Self"));
  EXPECT_EQ(message(Env::empty(), Env::Dangling_module_alias{rlid("A"), self}),
            "The module A is an alias for module Self, which is the current compilation unit");
  EXPECT_EQ(message(Env::empty(), Env::Dangling_module_alias{rlid("A"), Path::dot(self, "B")}),
            "The module A is an alias for module Self.B, which is missing");
}

TEST_F(EnvReport, EnvironmentErrorsAndTheirReports) {
  auto text = [](const Env::env_error& e) {
    std::string out;
    {
      Format::formatter ppf{out};
      Env::report_error(ppf, e);
      Format::pp_print_flush(ppf);
    }
    return out;
  };
  const Path::t* foo = Path::ident(Ident::create_persistent("Foo"));
  // Too long for one line, the two sentences break apart.
  EXPECT_EQ(text(Env::Missing_module{Location::none, foo, foo}),
            "Internal path Foo is dangling.\nThe compiled interface for module Foo was not found.");
  // The second sentence names the root of the expanded path: Foo.X expands to Bar.X, so the
  // interface that was not found is that of Bar and not of Foo.
  EXPECT_EQ(text(Env::Missing_module{Location::none, Path::dot(foo, "X"),
                                     Path::dot(Path::ident(Ident::create_persistent("Bar")), "X")}),
            "Internal path Foo.X expands to Bar.X which is dangling.\n"
            "The compiled interface for module Bar was not found.");
  EXPECT_EQ(text(Env::Invalid_value_name{Location::none, "a#b"}),
            "'a#b' is not a valid value identifier.");

  // The converter is registered: a located error gives a report at its location; one at no
  // location is placed in the current input file.
  Location::t loc = test::env_sigs::real_loc();
  for (const Location::t& l : {loc, Location::none}) {
    // The exception is built but not thrown: the converter works on the value alone. The result is
    // optional and may hold something other than a report, so both are asserted before the report
    // is taken out.
    std::optional<Location::error_of_exn_result> r =
        Location::error_of_exn(Env::Error(Env::Invalid_value_name{l, "x#"}));
    ASSERT_TRUE(r && std::holds_alternative<Location::report>(*r));
    const Location::report& rep = std::get<Location::report>(*r);
    // A real location is kept as it is. Location::none would point nowhere, so the report gets the
    // location of the input file instead.
    EXPECT_EQ(rep.main.loc, l == Location::none ? Location::in_file(Location::input_name) : l);
  }
}

}  // namespace
}  // namespace tavik
