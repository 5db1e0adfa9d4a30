// The raw type dump: node fields as stored, shared nodes and cycles as back references, links
// followed, every description's form; and the small conversions beside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"

namespace tavik::printtyp_raw_test {
namespace {

namespace P = Printtyp;
namespace tb = test::types;
using Types::type_expr;

// The dump on one line (a wide margin), as the tests compare whole texts.
std::string dump(type_expr* t) {
  std::string out;
  Format::formatter ppf(out);
  Format::pp_set_margin(ppf, 1000);
  P::raw_type_expr(ppf, t);
  Format::pp_print_flush(ppf);
  return out;
}

std::string id(type_expr* t) { return std::to_string(t->id); }
// The head of a full node at level 1, scope 0.
std::string node(type_expr* t) { return "{id=" + id(t) + ";level=1;scope=0;desc="; }

class PrinttypRaw : public test::Fresh_state {};

TEST_F(PrinttypRaw, SharedNodesAndCycles) {
  // 'a -> 'a as the type checker builds it: the variable shared, commutation unknown.
  type_expr* a = tb::var();
  // commu_var() dumps as Cunknown; the arrows built without this argument in the next test dump as
  // Cok.
  type_expr* arrow = tb::arrow(a, a, tb::nolabel(), Types::commu_var());
  EXPECT_EQ(dump(arrow), node(arrow) + "Tarrow(\"\"," + node(a) + "Tvar None},{id=" + id(a) +
                             "},Cunknown)}");
  EXPECT_EQ(dump(arrow), node(arrow) + "Tarrow(\"\"," + node(a) + "Tvar None},{id=" + id(a) +
                             "},Cunknown)}")
      << "each dump starts with nothing seen";

  // A node that reaches itself ends in a back reference.
  type_expr* cell = tb::var();
  // The cycle takes two steps: rec is built around the unlinked variable cell, then cell is linked
  // to rec. In the dump the argument follows that link and meets rec again, which prints as its id
  // alone.
  type_expr* rec = tb::constr("M.t", {cell});
  Types::link_type(cell, rec);
  EXPECT_EQ(dump(rec), node(rec) + "Tconstr(M.t,[{id=" + id(rec) + "}],[])}");

  // Links are followed: a variable linked to int dumps as the int node.
  type_expr* v = tb::var();
  type_expr* i = tb::constr("int");
  Types::link_type(v, i);
  EXPECT_EQ(dump(v), node(i) + "Tconstr(int,[],[])}");

  // A cycle of links stops at the link whose target was passed.
  type_expr* l1 = tb::var();
  // l2 links to l1 first, and overwriting l1's description with a link to l2 closes the loop l1 ->
  // l2 -> l1, with no real type anywhere in it.
  type_expr* l2 = tb::link(l1);
  Types::set_type_desc(l1, Types::make_desc(Types::Tlink{.type = l2}));
  // l2 is the node reached; its target l1 leads back to l2, already dumped.
  EXPECT_EQ(dump(l1), node(l2) + "Tlink{id=" + id(l2) + "}}");
}

TEST_F(PrinttypRaw, EveryDescription) {
  type_expr* a = tb::var("a");
  type_expr* u = tb::univar("u");
  type_expr* i = tb::constr("int");
  // ia and va are the full texts, right for a node's first place in a dump; later places in the
  // same dump need the {id=...} form, as in the two arrow rows.
  std::string ia = node(i) + "Tconstr(int,[],[])}";
  std::string va = node(a) + "Tvar \"a\"}";
  struct row {
    const char* what;
    std::function<type_expr*()> make;
    std::function<std::string(type_expr*)> expected;
  };
  const std::vector<row> rows = {
      {"optional label",
       [&] { return tb::arrow(i, i, tb::optional("x")); },
       [&](type_expr* t) {
         return node(t) + "Tarrow(\"?x\"," + ia + ",{id=" + id(i) + "},Cok)}";
       }},
      {"labelled", [&] { return tb::arrow(a, a, tb::labelled("l")); },
       [&](type_expr* t) { return node(t) + "Tarrow(\"l\"," + va + ",{id=" + id(a) + "},Cok)}"; }},
      {"tuple", [&] { return tb::tuple({i, a}); },
       [&](type_expr* t) { return node(t) + "Ttuple[" + ia + ";" + va + "]}"; }},
      {"object with an absent field and a name",
       [&] {
         return tb::object(tb::field("m", i, tb::nil(), Types::field_absent),
                           tb::abbrev(tb::path("c"), {a}));
       },
       [&](type_expr* t) {
         type_expr* f = as<Types::Tobject>(t->desc)->fields;
         type_expr* nil = as<Types::Tfield>(f->desc)->rest;
         return node(t) + "Tobject(" + node(f) + "Tfield(m,Fabsent," + ia + "," + node(nil) +
                "Tnil})},ref(Some(c,[" + va + "])))}";
       }},
      {"unnamed object", [&] { return tb::object(a); },
       [&](type_expr* t) { return node(t) + "Tobject(" + va + ",ref None)}"; }},
      {"univar and poly", [&] { return tb::poly(u, {u}); },
       [&](type_expr* t) {
         return node(t) + "Tpoly(" + node(u) + "Tunivar \"u\"},[{id=" + id(u) + "}])}";
       }},
      {"subst without and with a second type",
       [&] {
         // The two Tsubst nodes share one dump: i is written out by the first, so the second shows
         // it as Some{id=...}, while a missing second type is None.
         return tb::tuple({tb::type_node(Types::make_desc(Types::Tsubst{.type = i, .other = {}})),
                           tb::type_node(Types::make_desc(Types::Tsubst{.type = a, .other = i}))});
       },
       [&](type_expr* t) {
         auto ts = as<Types::Ttuple>(t->desc)->types;
         return node(t) + "Ttuple[" + node(ts[0]) + "Tsubst(" + ia + ",None)};" + node(ts[1]) +
                "Tsubst(" + va + ", Some{id=" + id(i) + "})}]}";
       }},
      {"package", [&] {
         // The constraint's name can be null here because the dump shows the constraint's type and
         // leaves the name out.
         return tb::type_node(Types::make_desc(Types::Tpackage{
             .path = tb::path("S"),
             .constraints = tb::arena().make_list(std::vector<std::pair<const Longident::t*, type_expr*>>{
                 {nullptr, i}})}));
       },
       [&](type_expr* t) { return node(t) + "Tpackage(S[" + ia + "])}"; }},
  };
  for (const row& r : rows) {
    type_expr* t = r.make();
    EXPECT_EQ(dump(t), r.expected(t)) << r.what;
  }
}

// The fields of an object are dumped in a loop, not a frame per field; the boxes are those of
// each field's dump holding its rest's: the same text as that nesting, on lines of any width.
TEST_F(PrinttypRaw, FieldChainsNestTheirBoxes) {
  // Built from the tail: the loop body sees i = 5 first and 0 last, so m0 ends up outermost and m5
  // holds the variable r.
  type_expr* chain = tb::var("r");
  for (int i = 6; i-- > 0;) chain = tb::field("m" + std::to_string(i), tb::constr("int"), chain);
  // The reference printer: plain recursion with a frame per field, whose boxes set the layout that
  // the real loop has to match. std::function lets the lambda call itself and serve as the %a
  // printer for the rest.
  std::function<void(Format::formatter&, type_expr*)> nested = [&](Format::formatter& f,
                                                                   type_expr* t) {
    const auto* fd = dyn_as<Types::Tfield>(t->desc);
    if (!fd) return P::raw_type(f, t);
    P::raw_seen.push_back(t);
    // The break before the rest has width 0 and offset -1: it prints nothing when the line goes
    // on, and when the line is cut the rest starts one column left of the box's usual indentation.
    Format::fprintf(
        f, "@[<1>{id=%d;level=%d;scope=%d;desc=@,@[<hov1>Tfield(@,%s,@,%s,@,%a,@;<0 -1>%a)@]}@]",
        t->id, t->level, t->scope, fd->name.view(), P::string_of_field_kind(fd->kind), P::raw_type,
        fd->type, nested, fd->rest);
  };
  // 1000 leaves room for the whole chain on one line; 60 and 25 are narrower than a single field's
  // dump, so lines have to break inside fields too.
  for (int margin : {1000, 60, 25}) {
    std::string expected, out;
    {
      Format::formatter f(expected);
      Format::pp_set_margin(f, margin);
      // nested bypasses raw_type_expr and its fresh start, so raw_seen is emptied by hand; an int
      // node left over from the previous margin would otherwise print as its id alone.
      P::raw_seen.clear();
      nested(f, chain);
      P::raw_seen.clear();
      Format::pp_print_flush(f);
    }
    {
      Format::formatter f(out);
      Format::pp_set_margin(f, margin);
      P::raw_type_expr(f, chain);
      Format::pp_print_flush(f);
    }
    EXPECT_EQ(out, expected) << margin;
  }
  // As long a chain as an object type has methods, on a small stack (a tenth as long under the
  // sanitizers, which are slower).
#if defined(__SANITIZE_ADDRESS__)
  const int n = 2000;
#else
  const int n = 20000;
#endif
  for (int i = 0; i < n; ++i) chain = tb::field("m", tb::constr("int"), chain);
  std::string out;
  // 1 MiB shared among 20006 fields is about 52 bytes each, too little for a nested call per
  // field, so a recursive printer would overflow here.
  run_with_stack(size_t{1} << 20, [&] { out = dump(chain); });
  size_t fields = 0;
  for (size_t at = out.find("Tfield("); at != std::string::npos; at = out.find("Tfield(", at + 1))
    ++fields;
  EXPECT_EQ(fields, static_cast<size_t>(n + 6));
  std::string closing = "Tvar \"r\"}";
  // Each field opens one node brace and one Tfield parenthesis, so n + 6 closing pairs follow the
  // variable at the end.
  for (int i = 0; i < n + 6; ++i) closing += ")}";
  EXPECT_TRUE(out.ends_with(closing)) << out.substr(out.size() - 40);
}

TEST_F(PrinttypRaw, VariantRows) {
  type_expr* i = tb::constr("int");
  type_expr* more = tb::var();
  // E starts as an RFeither like D, then its extension is linked to a present field. The dump
  // shows what is stored: the RFeither stays, with the link's target after ref, where the
  // unresolved D has RFnone.
  const Types::row_field* filled = Types::rf_either(std::nullopt, false, tb::list({i}), true);
  Types::link_row_field_ext(filled, Types::rf_present(std::nullopt));
  const Types::row_desc* row =
      tb::row({{"A", Types::rf_present(i)},
               {"B", Types::rf_present(std::nullopt)},
               {"C", Types::rf_absent},
               {"D", Types::rf_either(std::nullopt, true, {}, false)},
               {"E", filled}},
              more, false, constant_node<Types::Rigid>(), tb::abbrev(tb::path("v"), {}));
  type_expr* t = tb::variant(row);
  std::string expected = node(t) + "{row_fields=[A, RFpresent(Some" + node(i) +
                         "Tconstr(int,[],[])});B, RFpresent None;C, RFabsent;D, "
                         "RFeither(true,[],false,ref RFnone);E, RFeither(false,[{id=" +
                         id(i) + "}],true,ref(RFpresent None))]; row_more=" + node(more) +
                         "Tvar None}; row_closed=false; row_fixed=Some Rigid; row_name=Some(v,[])}}";
  EXPECT_EQ(dump(t), expected) << "a variant prints its row record with no constructor name";
}

TEST_F(PrinttypRaw, FixedRowsMemosAndConversions) {
  type_expr* a = tb::var();
  auto fixed = [](std::optional<const Types::fixed_explanation*> f) {
    return Format::asprintf("%a", P::raw_row_fixed, f);
  };
  EXPECT_EQ(fixed(std::nullopt), "None");
  EXPECT_EQ(fixed(constant_node<Types::Fixed_private>()), "Some Fixed_private");
  EXPECT_EQ(fixed(tb::make(Types::Reified{.path = tb::path("M.t")})), "Some(Reified(M.t))");
  // raw_row_fixed is called directly, without the fresh start of raw_type_expr, and Univar dumps a
  // node. If a were still in raw_seen, the text would hold its id and nothing more.
  P::raw_seen.clear();
  EXPECT_EQ(fixed(tb::make(Types::Univar{.type = a})),
            "Some(Univar({id=" + id(a) + ";level=1;scope=0;desc=Tvar None}))");
  P::raw_seen.clear();

  // A memo's paths in order, through links.
  Types::abbrev_memo_cell* inner = tb::memo_cell();
  // The inner cell is filled after it is made, and the outer entry reaches it through Memo_link,
  // giving A.t -> link -> B.u -> empty; the link itself adds nothing to the list.
  inner->contents = tb::make(Types::Memo_entry{.priv = Asttypes::private_flag::Public,
                                               .path = tb::path("B.u"),
                                               .abbrev = a,
                                               .expansion = a,
                                               .rest = constant_node<Types::Memo_empty>()});
  const Types::abbrev_memo* memo =
      tb::make(Types::Memo_entry{.priv = Asttypes::private_flag::Public,
                                 .path = tb::path("A.t"),
                                 .abbrev = a,
                                 .expansion = a,
                                 .rest = tb::make(Types::Memo_link{.cell = inner})});
  std::vector<std::string> names;
  for (const Path::t* p : P::list_of_memo(memo)) names.push_back(Path::name(p));
  EXPECT_EQ(names, (std::vector<std::string>{"A.t", "B.u"}));
  type_expr* c = tb::constr("A.t");
  // The last part of a Tconstr dump is the memo in its abbreviation cell; the constructors above
  // left it empty and print [].
  as<Types::Tconstr>(c->desc)->abbrev->contents = memo;
  EXPECT_EQ(dump(c), node(c) + "Tconstr(A.t,[],[A.t;B.u])}");

  EXPECT_EQ(P::string_of_label(tb::nolabel()), "");
  EXPECT_EQ(P::string_of_label(tb::labelled("x")), "x");
  EXPECT_EQ(P::string_of_label(tb::optional("x")), "?x");
  EXPECT_EQ(P::string_of_field_kind(Types::field_public), "Fpublic");
  EXPECT_EQ(P::string_of_field_kind(Types::field_absent), "Fabsent");
  EXPECT_EQ(P::string_of_field_kind(Types::field_private()), "Fprivate");
  EXPECT_EQ(P::tree_of_rec(Types::rec_status::Rec_not), Outcometree::out_rec_status::Ogroup_single);
  EXPECT_EQ(P::tree_of_rec(Types::rec_status::Rec_first), Outcometree::out_rec_status::Ogroup_first);
  EXPECT_EQ(P::tree_of_rec(Types::rec_status::Rec_next), Outcometree::out_rec_status::Ogroup_next);
}

TEST_F(PrinttypRaw, LongDumpsBreakInsideTheirBoxes) {
  type_expr* a = tb::var();
  type_expr* t = tb::arrow(a, tb::arrow(a, tb::arrow(a, a)));
  // asprintf keeps the default margin rather than dump's 1000, so these nested arrows cannot fit
  // on one line.
  std::string text = Format::asprintf("%a", P::raw_type_expr, t);
  EXPECT_NE(text.find('\n'), std::string::npos);
  std::string joined;
  // Breaking adds newlines and indentation, so blanks are removed from both texts, including the
  // real one in "Tvar None"; what is left must agree.
  for (char ch : text)
    if (ch != '\n' && ch != ' ') joined += ch;
  std::string flat = dump(t);
  std::erase(flat, ' ');
  EXPECT_EQ(joined, flat);
  // Installed as the type graph's raw printer at start-up.
  EXPECT_EQ(Format::asprintf("%a", Btype::raw_type_printer_ref, t), text);
}

}  // namespace
}  // namespace tavik::printtyp_raw_test
