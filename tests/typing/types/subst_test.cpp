// Substitutions: path rewriting, copies of types and declarations (for saving too), and the
// lazy module types and signatures with their renaming and composition.
#include "tavik/typing/types/subst.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/support/type_show.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::subst_test {
namespace {

using namespace Types;
// Builders by name: a using-directive would meet the helpers other test files of the folder
// declare.
using test::types::abbrev;
using test::types::args_record;
using test::types::args_tuple;
using test::types::arrow;
using test::types::constr;
using test::types::constructor;
using test::types::extension;
using test::types::field;
using test::types::label;
using test::types::list;
using test::types::make;
using test::types::modtype_decl;
using test::types::module_decl;
using test::types::nil;
using test::types::object;
using test::types::path;
using test::types::row;
using test::types::tuple;
using test::types::show;
using test::types::type_decl;
using test::types::value;
using test::types::var;
using test::types::variant;

// Tests here write Clflags::keep_locs and keep_docs and do not put them back, and some expect
// saving ids to begin at -2 or keep_locs to be true without setting it. They therefore depend on
// starting from the default global state, not on what an earlier test left.
class SubstTest : public test::Fresh_state {};

const Path::t* ident_path(const Ident::t* id) { return Path::ident(id); }

// The type function applier the type algebra installs, for bodies made of parameters, tuples
// and constructors.
type_expr* apply_by_hand(arena_list<type_expr*> params, type_expr* body,
                         arena_list<type_expr*> args) {
  // Parameters are recognised by node identity after repr, not by name, and replaced by the
  // argument at the same index, so args must be at least as long as params. With params {'a}, body
  // 'a * 'a and args {P.u}, both components become the same P.u node.
  std::function<type_expr*(type_expr*)> go = [&](type_expr* t) -> type_expr* {
    t = repr(t);
    for (size_t i = 0; i < params.size(); ++i)
      if (repr(params[i]) == t) return args[i];
    if (auto* tu = dyn_as<Ttuple>(t->desc)) {
      std::vector<type_expr*> ts;
      for (type_expr* x : tu->types) ts.push_back(go(x));
      // The instance gets a new tuple node, so the body itself is not written and can be applied
      // again with other arguments.
      return newty2(1, make_desc(Ttuple{.types = Typing_arena::current().make_list(ts)}));
    }
    // Any other node is returned shared with the body, without looking into its arguments. Bodies
    // used with this applier must keep their parameters at the top or inside tuples.
    return t;
  };
  return go(body);
}

// Installs a type function applier in the global hook for the lifetime of the object. Nested uses
// unwind in reverse order, so each one restores what it found.
class with_applier {
 public:
  // The member initialiser reads the old hook before the constructor body overwrites it; reading
  // it later would save the new applier instead.
  explicit with_applier(Subst::type_function_applier applier = apply_by_hand)
      : saved_(Subst::type_function_applier_ref) {
    Subst::type_function_applier_ref = applier;
  }
  // Restoring in the destructor also covers a test that leaves early through an ASSERT or an
  // exception.
  ~with_applier() { Subst::type_function_applier_ref = saved_; }

 private:
  Subst::type_function_applier saved_;
};

// Puts the same location on the attribute and on its name, so a test can check that both are
// erased, and gives it a payload with no items.
const Parsetree::attribute* attribute(std::string_view name, const Location::t& loc) {
  return Ast_helper::Attribute::mk({.txt = Typing_arena::current().make_string(name), .loc = loc},
                                   make(Parsetree::Payload_structure{.items = {}}), {.loc = loc});
}

// ---- Paths ----

TEST_F(SubstTest, PathsAreRewrittenByKind) {
  // Two identifiers are the same only if they are the same binding, so the paths looked up below
  // are built from these variables and not from their names.
  const Ident::t* m = Ident::create_scoped(1, "M");
  const Ident::t* n = Ident::create_scoped(1, "N");
  const Ident::t* a = Ident::create_scoped(1, "A");
  const Ident::t* s_id = Ident::create_scoped(1, "S");
  const Ident::t* t_id = Ident::create_scoped(1, "t");
  const Ident::t* f = Ident::create_scoped(1, "F");
  const Path::t *pm = ident_path(m), *pn = ident_path(n);
  const Subst::t* s = Subst::add_module(m, pn, Subst::identity);
  // A maps to M although M itself maps to N: looking up A gives M, not N.
  s = Subst::add_module(a, pm, s);  // entries are not substituted again
  s = Subst::add_modtype(s_id, make(Mty_ident{.path = path("T")}), s);
  s = Subst::add_type(t_id, path("u"), s);
  // An entry for the whole dotted path wins over rewriting its prefix: M.v becomes w, while M.t,
  // which has no entry, becomes N.t through M.
  s = Subst::add_type_path(Path::dot(pm, "v"), path("w"), s);
  const Ident::t* e = Ident::create_scoped(1, "E");
  s = Subst::add_type(e, path("x"), s);
  // This entry is there to be ignored. A capitalised last component under a module is read as the
  // record of an extension constructor, so only the prefix is rewritten and M.D gives N.D, not z.
  // Under the type t the same form follows the type instead: t.C gives u.C.
  s = Subst::add_type_path(Path::dot(pm, "D"), path("z"), s);

  // This local type hides the row builder of the same name for the rest of the test, so a test
  // that builds variant rows cannot use the same table layout.
  struct row {
    const char* what;
    std::function<const Path::t*(const Path::t*)> op;
    const Path::t* in;
    std::string out;
  };
  // The lambdas capture s by reference and see its final value, with all the entries above,
  // because s is not assigned again after this point.
  auto module = [&](const Path::t* p) { return Subst::module_path(s, p); };
  auto modtype = [&](const Path::t* p) { return Subst::modtype_path(s, p); };
  auto type = [&](const Path::t* p) { return Subst::type_path(s, p); };
  const row rows[] = {
      {"mapped module", module, pm, "N"},
      {"entry kept as it is", module, ident_path(a), "M"},
      {"prefix", module, Path::dot(Path::dot(pm, "X"), "Y"), "N.X.Y"},
      {"application", module, Path::apply(ident_path(f), pm), "F(N)"},
      {"unmapped identifier", module, ident_path(f), "F"},
      {"mapped module type", modtype, ident_path(s_id), "T"},
      {"module type in a module", modtype, Path::dot(pm, "S"), "N.S"},
      {"mapped type", type, ident_path(t_id), "u"},
      {"mapped dotted type", type, Path::dot(pm, "v"), "w"},
      {"type in a module", type, Path::dot(pm, "t"), "N.t"},
      {"inline record of a constructor", type, Path::dot(ident_path(t_id), "C"), "u.C"},
      {"inline record of an extension", type, Path::dot(pm, "C"), "N.C"},
      {"unmapped type", type, ident_path(f), "F"},
      {"inline record of a local extension", type, ident_path(e), "x"},
      {"extension's record, its own binding unused", type, Path::dot(pm, "D"), "N.D"},
      {"type in an unmapped module", type, Path::dot(ident_path(f), "t"), "F.t"},
  };
  for (const row& r : rows) EXPECT_EQ(Path::name(r.op(r.in)), r.out) << r.what;

  // t is mapped to a plain path. Only an entry made with add_type_function answers true here.
  EXPECT_FALSE(Subst::to_subst_by_type_function(s, ident_path(t_id)));
}

// Covers two kinds of failure: fatal errors, which print a message, and assertion failures, which
// are plain exceptions. The last part checks that a copy interrupted halfway undoes its work on
// the source.
TEST_F(SubstTest, ImpossiblePathsAreInternalErrors) {
  const Path::t* app = Path::apply(path("F"), path("X"));
  const Path::t* sig = path("S");
  // S is mapped to a signature, which has no path. Replacing S inside a module type would work,
  // but modtype_path has to return a path and cannot.
  const Subst::t* s = Subst::add_modtype_path(sig, make(Mty_signature{.sig = {}}), Subst::identity);
  struct row {
    std::function<void()> work;
    const char* message;
  };
  const row rows[] = {
      {[&] { Subst::modtype_path(s, sig); }, ">> Fatal error: Subst.modtype_path\n"},
      {[&] { Subst::modtype_path(s, app); }, ">> Fatal error: Subst.modtype_path\n"},
      {[&] { Subst::type_path(s, app); }, ">> Fatal error: Subst.type_path\n"},
      {[&] { Subst::modtype(Subst::Scope_keep{}, s, make(Mty_ident{.path = app})); },
       ">> Fatal error: Subst.modtype\n"},
  };
  for (const row& r : rows) {
    // The fatal error writes its message to standard error, so the call runs in a child process
    // whose output can be captured and compared. The exception is caught inside the child, which
    // then ends with status 0.
    test::process_result p = test::run_forked([&] { EXPECT_THROW(r.work(), Misc::Fatal_error); });
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, r.message);
  }

  // A path mapped to a type function has no path to become.
  const Subst::t* f = Subst::add_type_function(path("t"), {}, var(), Subst::identity);
  EXPECT_TRUE(Subst::to_subst_by_type_function(f, path("t")));
  // Contrast with the table above: the same operation on a type function raises Assert_failure,
  // which is caught directly in this process.
  EXPECT_THROW(Subst::type_path(f, path("t")), Assert_failure);
  // A copy whose type function fails leaves the source as it found it.
  with_applier failing(
      [](arena_list<type_expr*>, type_expr*, arena_list<type_expr*>) -> type_expr* {
        // Stands for a type function that fails in the middle of a copy, after the enclosing tuple
        // has been entered.
        throw Assert_failure("applier", 0, 0);
      });
  // u is placed ahead of t in the tuple, so a copy that goes through the components in order has
  // already visited it when the applier throws.
  type_expr* a = constr("u");
  type_expr* src = tuple({a, constr("t")});
  // Descriptions are compared as pointers: a mark left in a node by the interrupted copy would
  // show as a different desc, even if the type still printed the same.
  const type_desc* before[] = {src->desc, a->desc};
  EXPECT_THROW(Subst::type_expr(f, src), Assert_failure);
  EXPECT_EQ(src->desc, before[0]);
  EXPECT_EQ(a->desc, before[1]);
}

// ---- Copying types ----

TEST_F(SubstTest, CopiesKeepSharingAndCyclesAndLeaveTheSourceAlone) {
  // The type is M.t('a) -> M.t('a) * 'a, with one node for both M.t('a) and one variable for both
  // 'a, so that the copy's sharing can be checked by node identity.
  type_expr* a = var("a");
  type_expr* shared = constr("M.t", {a});
  type_expr* src = arrow(shared, tuple({shared, a}));
  std::vector<type_expr*> nodes = {a, shared, src, as<Tarrow>(src->desc)->res};
  std::vector<const type_desc*> descs;
  // Remembers the desc pointer of each source node, to be compared after the copy. Equal pointers
  // mean the source has its own descriptions back, not just equal ones.
  for (type_expr* n : nodes) descs.push_back(n->desc);

  type_expr* c = Subst::type_expr(Subst::identity, src);
  EXPECT_EQ(show(c), "(M.t('a) -> (M.t('a) * 'a))");
  auto* arr = as<Tarrow>(c->desc);
  auto* tup = as<Ttuple>(repr(arr->res)->desc);
  // Both sides go through repr because a copied node may be a link to its representative;
  // comparing the raw pointers could fail although the type is shared.
  EXPECT_EQ(repr(arr->arg), repr(tup->types[0])) << "a node met twice is copied once";
  EXPECT_NE(repr(arr->arg), shared);
  EXPECT_EQ(tup->types[1], a) << "variables of the graph being built are shared";
  EXPECT_EQ(c->level, Btype::generic_level) << "copies are generic";
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->desc, descs[i]) << i;

  // t = t list: the copy is a cycle of its own.
  type_expr* t = var();
  // A node must exist before a description can point back to it, so t starts as a variable and is
  // then given the description list(t).
  Writable_node::set_desc(
      t, make_desc(
             Tconstr{.path = path("list"), .args = list({t}), .abbrev = test::types::memo_cell()}));
  type_expr* ct = Subst::type_expr(Subst::identity, t);
  EXPECT_NE(ct, t);
  // The argument of the copy has to lead back to the copy. If it led to t, the copy would still
  // hang on the source; without sharing the copy would not end at all.
  EXPECT_EQ(repr(as<Tconstr>(ct->desc)->args[0]), ct);
  EXPECT_EQ(as<Tconstr>(t->desc)->args[0], t);
}

TEST_F(SubstTest, ParticularNodesOfTheCopy) {
  // An absent method disappears; the method of a self type not yet generalised stays itself.
  type_expr* obj = object(field("m", var("a"), field("n", var(), nil(), field_absent)));
  // The absent method n drops out and m is followed directly by the nil that closed the row.
  EXPECT_EQ(show(Subst::type_expr(Subst::identity, obj)), "<m: 'a; nil>");
  // A field labelled dummy_method comes back as the very same node under an ordinary substitution,
  // while the next check shows that saving does copy it.
  type_expr* self_field = field(Btype::dummy_method, var(), var(), field_public);
  EXPECT_EQ(Subst::type_expr(Subst::identity, self_field), self_field);
  EXPECT_NE(Subst::type_expr(Subst::for_saving(Subst::identity), self_field), self_field);

  // A row that is a "#row" constructor names the type without the suffix, its arguments as
  // they are.
  type_expr* b = var("b");
  type_expr* fixed = variant(row({}, constr("M.t#row", {b}), false));
  const Subst::t* s = Subst::add_module_path(path("M"), path("N"), Subst::identity);
  type_expr* cf = Subst::type_expr(s, fixed);
  // Two changes meet in this result: M.t#row loses its suffix and its prefix M is mapped to N,
  // giving N.t. The variant around it is gone, because the constructor takes its place.
  EXPECT_EQ(show(cf), "N.t('b)");
  EXPECT_EQ(as<Tconstr>(cf->desc)->args[0], b);
  // The same for an object whose row ends in one; a "#row" constructor elsewhere is a type.
  type_expr* fixed_obj = object(field("m", var(), constr("M.u#row"), field_public));
  // The whole object is replaced by the constructor, so its method m does not appear in the
  // result.
  EXPECT_EQ(show(Subst::type_expr(s, fixed_obj)), "N.u");
  // Outside the row position the suffix is part of the name and stays; only the prefix changes.
  EXPECT_EQ(show(Subst::type_expr(s, constr("M.u#row"))), "N.u#row");

  // Variables read back from a file (negative ids) are always copied.
  type_expr* saved = Subst::type_expr(Subst::for_saving(Subst::identity), var("c"));
  // Guards the premise of the next check: the variable must have come from a saving copy, whose
  // ids are negative. An ordinary variable of the same kind would be shared, not copied.
  ASSERT_LT(saved->id, 0);
  EXPECT_NE(Subst::type_expr(Subst::identity, saved), saved);
}

TEST_F(SubstTest, RowVariablesAreCopiedOncePerRow) {
  // Two variants sharing one row variable: the second is the first's copy.
  type_expr* more = var("r");
  // One row description is used by two separate Tvariant nodes, so the row variable is the only
  // thing that tells the copy that v1 and v2 belong together.
  const row_desc* r = row({{"A", rf_present(std::nullopt)}}, more, false);
  type_expr* v1 = variant(r);
  type_expr* v2 = variant(r);
  type_expr* c = Subst::type_expr(Subst::identity, tuple({v1, v2, more}));
  auto ts = as<Ttuple>(c->desc)->types;
  // v1 and v2 are different nodes, yet their copies are one: on meeting v2 the copy finds the row
  // variable already handled and reuses the result made for v1.
  EXPECT_EQ(repr(ts[0]), repr(ts[1]));
  EXPECT_NE(repr(ts[0]), v1);
  // An open row at a level below the generic one keeps its variable ...
  EXPECT_EQ(row_more(as<Tvariant>(repr(ts[0])->desc)->row), more);
  EXPECT_EQ(ts[2], more);

  // ... a generic one gets a new one, met again through the variable itself.
  type_expr* gmore = newty2(Btype::generic_level, make_desc(Tvar{}));
  type_expr* g = variant(row({{"A", rf_present(std::nullopt)}}, gmore, false));
  type_expr* cg = Subst::type_expr(Subst::identity, tuple({g, gmore}));
  auto gs = as<Ttuple>(cg->desc)->types;
  type_expr* gmore2 = row_more(as<Tvariant>(repr(gs[0])->desc)->row);
  EXPECT_NE(gmore2, gmore);
  // The variable is reached twice, inside the row and as the second component. Both must lead to
  // the same new variable, or the copy would lose the connection between them.
  EXPECT_EQ(repr(gs[1]), repr(gmore2));
}

// The ids of saved nodes must depend only on what is saved since the last reset, so that saving
// the same thing twice gives the same numbers.
TEST_F(SubstTest, SavingIdsCountDownFromMinusTwo) {
  const Subst::t* s = Subst::for_saving(Subst::identity);
  type_expr* a = var();
  type_expr* c = Subst::type_expr(s, constr("t", {a}));
  // A node takes its id before its arguments do: the constructor gets -2 and its variable -3.
  EXPECT_EQ(c->id, -2);
  EXPECT_EQ(as<Tconstr>(c->desc)->args[0]->id, -3);
  var();  // ordinary nodes do not touch the counter
  // The counter runs on from one copy to the next: the tuple takes -4, its components -5 and -6.
  type_expr* pair = Subst::type_expr(s, tuple({var(), var("b")}));
  auto ts = as<Ttuple>(pair->desc)->types;
  EXPECT_EQ(pair->id, -4);
  EXPECT_EQ(ts[0]->id, -5);
  EXPECT_EQ(show(pair), "('_#-5 * 'b#-6)") << "named variables keep their names";
  // Compares two unnamed variables from two different calls. Their nodes have ids of their own, -5
  // and -3, but the description they point to is one and the same.
  EXPECT_EQ(ts[0]->desc, as<Tconstr>(c->desc)->args[0]->desc)
      << "unnamed variables share one description";
  // norm leaves the description of a named variable as it is, which is why 'b still shows its name
  // above.
  EXPECT_EQ(Subst::norm(ts[1]->desc), ts[1]->desc);

  Subst::reset_for_saving();
  EXPECT_EQ(Subst::type_expr(s, constr("t"))->id, -2);

  // A signature saved twice, the counter reset before each: the same ids, handed out from its
  // last item to its first.
  const Ident::t* x = Ident::create_scoped(1, "x");
  const Ident::t* y = Ident::create_scoped(1, "y");
  Types::signature items = list<const signature_item*>(
      {make(Sig_value{
           .id = x, .decl = value(constr("t", {var()})), .vis = visibility::Vis_exported}),
       make(Sig_value{.id = y, .decl = value(var()), .vis = visibility::Vis_exported})});
  for (int round = 0; round < 2; ++round) {
    // The reset makes both rounds equal. The first round uses -2, -3 and -4, so without it the
    // second would begin at -5.
    Subst::reset_for_saving();
    Types::signature out = Subst::signature(Subst::Scope_keep{}, s, items);
    ASSERT_EQ(out.size(), 2u);
    // y is last in the signature and so is copied first: its variable gets -2. Then x follows with
    // -3 for t and -4 for the variable inside it.
    EXPECT_EQ(as<Sig_value>(out[1])->decl->val_type->id, -2) << round;
    type_expr* tx = as<Sig_value>(out[0])->decl->val_type;
    EXPECT_EQ(tx->id, -3) << round;
    EXPECT_EQ(as<Tconstr>(tx->desc)->args[0]->id, -4) << round;
  }
}

TEST_F(SubstTest, TypeFunctionsReplaceApplicationsAndNames) {
  // Must live as long as the calls to Subst::type_expr below, which go through the global hook to
  // expand M.t.
  with_applier applier;
  type_expr* a = var("a");
  const Path::t* p = path("M.t");
  // The type function is M.t('a) = 'a * 'a. Using the parameter twice shows that every use of it
  // is replaced.
  const Subst::t* s = Subst::add_type_function(p, list({a}), tuple({a, a}), Subst::identity);
  s = Subst::add_module_path(path("N"), path("P"), s);

  type_expr* c = Subst::type_expr(s, constr(p, {constr("N.u")}));
  EXPECT_TRUE(dyn_as<Tlink>(c->desc)) << "the node links to the instance";
  // apply_by_hand renames nothing, so P.u in the result shows that the argument N.u went through
  // the substitution too.
  EXPECT_EQ(show(c), "(P.u * P.u)");

  // Abbreviations naming the path are dropped; others are renamed.
  type_expr* named_obj = object(nil(), abbrev(p, {}));
  // M.t now stands for a type function and has no path to be renamed to, so the object loses its
  // abbreviation instead of keeping a name that no longer fits.
  EXPECT_FALSE(as<Tobject>(Subst::type_expr(s, named_obj)->desc)->name->contents);
  type_expr* other_obj = object(nil(), abbrev(path("N.o"), {}));
  auto other_name = as<Tobject>(Subst::type_expr(s, other_obj)->desc)->name->contents;
  // The name is dereferenced on the next line, so the test has to stop here if it was dropped.
  ASSERT_TRUE(other_name);
  EXPECT_EQ(Path::name((*other_name)->path), "P.o");
  type_expr* named_variant =
      variant(row({{"A", rf_present(std::nullopt)}}, nil(), true, std::nullopt, abbrev(p, {})));
  // The same rule for a variant, whose abbreviation sits in the row and not in a cell of the node.
  EXPECT_FALSE(row_name(as<Tvariant>(Subst::type_expr(s, named_variant)->desc)->row));
}

// ---- Locations and attributes ----

TEST_F(SubstTest, LocationsFollowTheOverrideThenTheSavingSettings) {
  const Location::t l = Location::in_file("a.tv");
  const Location::t o = Location::in_file("o.tv");
  const Subst::t* saving = Subst::for_saving(Subst::identity);
  struct row {
    const Subst::t* s;
    bool keep_locs;
    Location::t expected;
  };
  // The rows fix the order of precedence. An override wins in every case, even when saving would
  // erase the location; without one, only a saving substitution with keep_locs off erases it. An
  // ordinary substitution ignores keep_locs, as the first row shows.
  const row rows[] = {
      {Subst::identity, false, l},
      {saving, true, l},
      {saving, false, Location::none},
      {Subst::change_locs(saving, o), false, o},
      {Subst::change_locs(Subst::identity, o), true, o},
  };
  for (const row& r : rows) {
    Clflags::keep_locs = r.keep_locs;
    EXPECT_EQ(Subst::loc(r.s, l), r.expected);
  }
}

TEST_F(SubstTest, DocumentationAttributesAreDroppedForSaving) {
  const Location::t l = Location::in_file("a.tv");
  // The first four names are the documentation attributes. The other four are close to them or
  // unrelated and must stay: the match is on the full name, so docx, texts and a bare tavik are
  // kept.
  const char* names[] = {"doc",  "text",  "tavik.doc", "tavik.text",
                         "docx", "texts", "tavik",     "deprecated"};
  std::vector<const Parsetree::attribute*> all;
  for (const char* n : names) all.push_back(attribute(n, l));
  attributes attrs = Typing_arena::current().make_list(all);
  const Subst::t* saving = Subst::for_saving(Subst::identity);

  // Each name is followed by a space, the last one included, which is why the expected string
  // below ends in one.
  auto names_of = [](attributes as) {
    std::string s;
    for (auto* a : as) s += std::string(a->attr_name.txt.view()) + " ";
    return s;
  };
  EXPECT_EQ(Subst::attrs(Subst::identity, attrs), attrs);
  EXPECT_EQ(names_of(Subst::attrs(saving, attrs)), "docx texts tavik deprecated ");
  // With keep_docs on, and keep_locs still on at this point, saving has nothing to remove or erase
  // and gives the list back equal to the source.
  Clflags::keep_docs = true;
  EXPECT_EQ(Subst::attrs(saving, attrs), attrs);
  // The predicate is true for attributes that are to be kept; tavik.docs differs from tavik.doc by
  // one letter and is no documentation.
  EXPECT_TRUE(Subst::is_not_doc(attribute("tavik.docs", l)));
  EXPECT_FALSE(Subst::is_not_doc(attribute("tavik.doc", l)));

  // Without keep-locs every location inside a kept attribute is erased.
  Clflags::keep_docs = false;
  Clflags::keep_locs = false;
  attributes erased = Subst::attrs(saving, attrs);
  // Four of the eight attributes are left after dropping the documentation. Without this check an
  // empty result would pass the loop below unnoticed.
  ASSERT_EQ(erased.size(), 4u);
  for (auto* a : erased) {
    EXPECT_TRUE(Location::is_none(a->attr_loc));
    EXPECT_TRUE(Location::is_none(a->attr_name.loc));
  }
  // Index 4 is docx, the first attribute that is kept, so its copy has just had its location
  // erased. The original still having l shows the erasure worked on a new attribute.
  EXPECT_EQ(attrs[4]->attr_loc, l) << "the source is unchanged";
}

// ---- Declarations ----

TEST_F(SubstTest, DeclarationsAreRebuilt) {
  const Location::t l = Location::in_file("a.tv");
  const Location::t o = Location::in_file("o.tv");
  const Subst::t* s = Subst::add_module_path(path("M"), path("N"), Subst::identity);

  // A type declaration: parameters, manifest and kind copied, newtype flag and expansion scope
  // reset.
  type_expr* a = var("a");
  auto* kind = make(
      Type_variant{.cstrs = list({constructor("C", args_record({label("f", constr("M.t", {a}))}))}),
                   .repr = variant_representation::Variant_regular});
  // Takes a copy of the built declaration by value so that its fields can be changed before it is
  // put in the arena.
  Types::type_declaration td = *type_decl({a}, kind, constr("M.u", {a}));
  // The flag and the expansion scope get values other than their reset ones; otherwise the checks
  // for false and 0 would pass even if both were simply copied.
  td.type_is_newtype = true;
  td.type_expansion_scope = 7;
  td.type_loc = l;
  const Types::type_declaration* ctd = Subst::type_declaration(s, make(std::move(td)));
  EXPECT_FALSE(ctd->type_is_newtype);
  EXPECT_EQ(ctd->type_expansion_scope, 0);
  EXPECT_EQ(show(*ctd->type_manifest), "N.u('a)");
  EXPECT_EQ(ctd->type_loc, l);
  // Goes down through the constructor C to the label of its inline record, to show that the
  // renaming reaches M.t at that depth and not just in the manifest.
  auto* cstr = as<Type_variant>(ctd->type_kind)->cstrs[0];
  auto* lbl = as<Args_record>(cstr->cd_args)->labels[0];
  EXPECT_EQ(show(lbl->ld_type), "N.t('a)");
  EXPECT_EQ(lbl->ld_id,
            as<Args_record>(as<Type_variant>(kind)->cstrs[0]->cd_args)->labels[0]->ld_id)
      << "identifiers are never changed";

  // change_locs: every rebuilt declaration gets the location but extension constructors.
  Types::extension_constructor ext = *extension(path("M.e"), {}, args_tuple({constr("M.t")}));
  ext.ext_loc = l;
  // Adds the location override on top of the renaming M to N, so the checks below see both at
  // work.
  const Subst::t* moved = Subst::change_locs(s, o);
  // The input is the result of the first copy, whose location was l, so finding o here means the
  // override replaced it.
  const Types::type_declaration* mtd = Subst::type_declaration(moved, ctd);
  EXPECT_EQ(mtd->type_loc, o);
  EXPECT_EQ(as<Type_variant>(mtd->type_kind)->cstrs[0]->cd_loc, o);
  EXPECT_EQ(as<Args_record>(as<Type_variant>(mtd->type_kind)->cstrs[0]->cd_args)->labels[0]->ld_loc,
            o);
  EXPECT_EQ(Subst::value_description(moved, value(a))->val_loc, o);
  const Types::extension_constructor* cext =
      Subst::extension_constructor(moved, make(Types::extension_constructor(ext)));
  // The constructor keeps l although the substitution has an override, while its type path is
  // still renamed from M.e to N.e.
  EXPECT_EQ(cext->ext_loc, l);
  EXPECT_EQ(Path::name(cext->ext_type_path), "N.e");
  EXPECT_EQ(Subst::module_declaration(Subst::Scope_keep{}, moved,
                                      module_decl(make(Mty_alias{.path = path("M.X")})))
                ->md_loc,
            o);

  // For saving, the extension constructor loses its location even with keep-locs.
  EXPECT_TRUE(Clflags::keep_locs);
  EXPECT_TRUE(Location::is_none(
      Subst::extension_constructor(Subst::for_saving(s), make(Types::extension_constructor(ext)))
          ->ext_loc));
}

// ---- Lazy signatures ----

using Lazy_cell = Subst::lazy_signature;

// type t = u list; type u = t option; val x : t * M.v, with t and u bound at scope 5.
struct sample_sig {
  // The identifiers must be declared before items: members are initialised in order of
  // declaration, and the initialiser of items reads all three.
  const Ident::t* t = Ident::create_scoped(5, "t");
  const Ident::t* u = Ident::create_scoped(5, "u");
  const Ident::t* x = Ident::create_scoped(5, "x");
  Types::signature items = list<const signature_item*>({
      make(Sig_type{
          .id = t,
          .decl = type_decl({}, constant_node<Type_abstract>(), constr(Path::ident(u), {})),
          .rec = rec_status::Rec_first,
          .vis = visibility::Vis_exported}),
      make(Sig_type{
          .id = u,
          .decl = type_decl({}, constant_node<Type_abstract>(), constr(Path::ident(t), {})),
          .rec = rec_status::Rec_next,
          .vis = visibility::Vis_exported}),
      make(Sig_value{.id = x,
                     .decl = value(tuple({constr(Path::ident(t)), constr("M.v")})),
                     .vis = visibility::Vis_exported}),
  });
};

const Ident::t* type_id(const Subst::lazy_sig_item* i) { return as<Subst::Lsig_type>(i)->id; }
// Needs a type item that has a manifest, as t and u of sample_sig do, since the optional is
// dereferenced without a check.
type_expr* manifest(const Subst::lazy_sig_item* i) {
  return *as<Subst::Lsig_type>(i)->decl->type_manifest;
}
// Follows links first, because a copied type may be a link to the constructor. The type must be a
// constructor once they are resolved.
const Path::t* constr_path(type_expr* t) { return as<Tconstr>(repr(t)->desc)->path; }

TEST_F(SubstTest, PendingSubstitutionsComposeAndForceWithOneRenaming) {
  sample_sig sg;
  const Lazy_cell* eager = Subst::of_signature(sg.items);
  const Subst::t* s1 = Subst::add_module_path(path("M"), path("N"), Subst::identity);
  const Subst::t* s2 = Subst::add_module_path(path("N"), path("P"), Subst::identity);
  const Lazy_cell* l1 = Subst::subst_lazy_signature(Subst::Scope_keep{}, s1, eager);
  // Two substitutions are now waiting on one list of items. M.v has to go through both in this
  // order, to N.v and then P.v; the other order would stop at N.v.
  const Lazy_cell* l2 = Subst::subst_lazy_signature(Subst::Scope_keep{}, s2, l1);

  auto items = Subst::force_signature_once(l2);
  ASSERT_EQ(items.size(), 3u);
  // Forcing gives lazy items with new identifiers, and the checks that follow compare against
  // these two. The types refer to each other, so each manifest must name the other's new
  // identifier.
  const Ident::t *t2 = type_id(items[0]), *u2 = type_id(items[1]);
  EXPECT_FALSE(Ident::same(t2, sg.t));
  EXPECT_EQ(Ident::name(t2), Ident::name(sg.t));
  EXPECT_EQ(Ident::scope(t2), 5) << "kept scope";
  // Mutually recursive types refer to each other's new identifiers.
  EXPECT_TRUE(Path::same(constr_path(manifest(items[0])), Path::ident(u2)));
  EXPECT_TRUE(Path::same(constr_path(manifest(items[1])), Path::ident(t2)));
  auto* x = as<Subst::Lsig_value>(items[2]);
  auto xs = as<Ttuple>(x->decl->val_type->desc)->types;
  EXPECT_TRUE(Path::same(constr_path(xs[0]), Path::ident(t2)));
  EXPECT_EQ(Path::name(constr_path(xs[1])), "P.v") << "both substitutions applied";
  EXPECT_EQ(x->id->kind, Ident::t::kind_t::Local) << "values are renamed locally";

  // The cells it came from are unchanged: l1 still pending, the eager one still forced.
  EXPECT_TRUE(Lazy_backtrack::get_arg(l1));
  EXPECT_FALSE(Lazy_backtrack::get_arg(eager));
  // Reads the value stored in the eager cell: it still wraps the very list it was made from, not a
  // copy.
  EXPECT_EQ(as<Subst::Sig_eager>(std::get<1>(Lazy_backtrack::get_contents(eager)))->items.data(),
            sg.items.data());

  // Forcing again gives the very same items.
  auto again = Subst::force_signature_once(l2);
  // Same storage, so the result was kept. A second computation would rename again and hand out
  // other identifiers for the same signature.
  EXPECT_EQ(again.data(), items.data());

  // Substituting the forced cell starts a new pending one.
  const Lazy_cell* l3 = Subst::subst_lazy_signature(Subst::Scope_keep{}, Subst::identity, l2);
  EXPECT_TRUE(Lazy_backtrack::get_arg(l3));
  EXPECT_EQ(Subst::force_signature_once(l2).data(), items.data());
  EXPECT_FALSE(Ident::same(type_id(Subst::force_signature_once(l3)[0]), t2));
}

// A composition that renames (the first substitution binds a module type to a functor, whose
// parameter the second one renames) is made when the signature is substituted, as it always
// was: the identifiers made after it are numbered as before. One that only maps paths waits for
// the force, with the same result.
TEST_F(SubstTest, OnlyCompositionsOfPathsWaitForTheForce) {
  sample_sig sg;
  const Ident::t* x = Ident::create_scoped(1, "X");
  const module_type* functor = make(Mty_functor{
      .param = make(Param_named{.id = x, .mty = make(Mty_signature{.sig = {}})}),
      .res = make(Mty_ident{.path = path("R")})});
  // The entry for S holds a functor with a named parameter. Composing it with another substitution
  // must substitute into that functor and so rename X, which uses up one stamp.
  const Subst::t* renaming = Subst::add_modtype_path(path("S"), functor, Subst::identity);
  const Subst::t* paths = Subst::add_module_path(path("M"), path("N"), Subst::identity);
  const Subst::t* second = Subst::add_module_path(path("N"), path("P"), Subst::identity);
  // Counts the identifiers made by work as the distance between two probes. The second probe takes
  // a stamp of its own, hence the minus one: with a first probe at 10 and one identifier made, the
  // second is at 12 and the result is 1.
  auto stamps_made = [](const std::function<void()>& work) {
    const int before = Ident::stamp(Ident::create_local("probe"));
    work();
    return Ident::stamp(Ident::create_local("probe")) - before - 1;
  };
  // Made before any counting, so the measurement below covers only the second substitution and its
  // composition with this one.
  const Lazy_cell* renamed = Subst::subst_lazy_signature(Subst::Scope_keep{}, renaming,
                                                         Subst::of_signature(sg.items));
  const int by_compose = stamps_made([&] { Subst::compose(renaming, second); });
  EXPECT_EQ(by_compose, 1);
  // The same count as a direct compose, so the composition was made at once. It also shows that
  // the items still wait: renaming the three of them here would have raised the count.
  EXPECT_EQ(stamps_made([&] {
              Subst::subst_lazy_signature(Subst::Scope_keep{}, second, renamed);
            }),
            by_compose);

  const Lazy_cell* mapped = Subst::subst_lazy_signature(
      Subst::Scope_keep{}, second,
      Subst::subst_lazy_signature(Subst::Scope_keep{}, paths, Subst::of_signature(sg.items)));
  auto items = Subst::force_signature_once(mapped);
  auto xs = as<Ttuple>(as<Subst::Lsig_value>(items[2])->decl->val_type->desc)->types;
  EXPECT_EQ(Path::name(constr_path(xs[1])), "P.v");
}

// The items refer to each other in both directions, which tests that new identifiers are chosen
// for the whole signature before any declaration is rewritten.
TEST_F(SubstTest, EveryItemKeepsItsKindAndFlagsAndFollowsTheRenaming) {
  // val x; type t; exception E of t; module rec M : S; module type S; class c; class type ct:
  // the paths of later items name earlier ones, and the other way round.
  const Ident::t* x = Ident::create_scoped(1, "x");
  const Ident::t* t = Ident::create_scoped(1, "t");
  const Ident::t* e = Ident::create_scoped(1, "E");
  const Ident::t* m = Ident::create_scoped(1, "M");
  const Ident::t* s = Ident::create_scoped(1, "S");
  const Ident::t* c = Ident::create_scoped(1, "c");
  const Ident::t* ct = Ident::create_scoped(1, "ct");
  const class_type* body =
      make(Cty_signature{.sign = test::types::class_sig(var(), var(), {}, {})});
  Types::signature items = list<const signature_item*>({
      make(
          Sig_value{.id = x, .decl = value(constr(Path::ident(c))), .vis = visibility::Vis_hidden}),
      make(Sig_type{.id = t,
                    .decl = type_decl({}),
                    .rec = rec_status::Rec_first,
                    .vis = visibility::Vis_exported}),
      make(Sig_typext{.id = e,
                      .ext = extension(Path::ident(t), {}, args_tuple({constr(Path::ident(t))})),
                      .status = ext_status::Ext_exception,
                      .vis = visibility::Vis_exported}),
      make(Sig_module{.id = m,
                      .presence = module_presence::Mod_absent,
                      .decl = module_decl(make(Mty_ident{.path = Path::ident(s)})),
                      .rec = rec_status::Rec_next,
                      .vis = visibility::Vis_hidden}),
      make(Sig_modtype{
          .id = s, .decl = modtype_decl(std::nullopt), .vis = visibility::Vis_exported}),
      make(Sig_class{.id = c,
                     .decl = test::types::class_decl({}, body, Path::ident(c), std::nullopt),
                     .rec = rec_status::Rec_first,
                     .vis = visibility::Vis_exported}),
      make(Sig_class_type{.id = ct,
                          .decl = test::types::class_type_decl({}, body, Path::ident(ct)),
                          .rec = rec_status::Rec_not,
                          .vis = visibility::Vis_exported}),
  });
  Types::signature out = Subst::signature(Subst::Scope_keep{}, Subst::identity, items);
  ASSERT_EQ(out.size(), items.size());
  // Each item keeps its place, kind and name but gets another identifier, even under the identity
  // substitution.
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i]->kind, items[i]->kind) << i;
    EXPECT_EQ(Types::signature_item_id(out[i])->name, Types::signature_item_id(items[i])->name);
    EXPECT_FALSE(Ident::same(Types::signature_item_id(out[i]), Types::signature_item_id(items[i])));
  }
  auto* ox = as<Sig_value>(out[0]);
  auto* ot = as<Sig_type>(out[1]);
  auto* oe = as<Sig_typext>(out[2]);
  auto* om = as<Sig_module>(out[3]);
  auto* os = as<Sig_modtype>(out[4]);
  auto* oc = as<Sig_class>(out[5]);
  auto* oct = as<Sig_class_type>(out[6]);
  EXPECT_EQ(ox->vis, visibility::Vis_hidden);
  // x is the first item and its type names the class c, which comes five items later. This holds
  // only if c already had its new identifier when x was rewritten.
  EXPECT_TRUE(Path::same(constr_path(ox->decl->val_type), Path::ident(oc->id)));
  EXPECT_EQ(ot->rec, rec_status::Rec_first);
  EXPECT_EQ(oe->status, ext_status::Ext_exception);
  EXPECT_TRUE(Path::same(oe->ext->ext_type_path, Path::ident(ot->id)));
  EXPECT_EQ(om->presence, module_presence::Mod_absent);
  EXPECT_EQ(om->rec, rec_status::Rec_next);
  EXPECT_EQ(om->vis, visibility::Vis_hidden);
  // Another forward reference: the module M at index 3 has the module type S at index 4.
  EXPECT_TRUE(Path::same(as<Mty_ident>(om->decl->md_type)->path, Path::ident(os->id)));
  // An abstract module type has no definition, and the copy must not invent one.
  EXPECT_FALSE(os->decl->mtd_type);
  // The path inside a class declaration names the class itself and has to follow its renaming.
  EXPECT_TRUE(Path::same(oc->decl->cty_path, Path::ident(oc->id)));
  EXPECT_EQ(oct->rec, rec_status::Rec_not);
  EXPECT_TRUE(Path::same(oct->decl->clty_path, Path::ident(oct->id)));
}

// The eager substitution of a signature against the lazy one it stands for: the same items,
// identifiers with the same stamps and nodes with the same ids (counted from where each run
// starts), nested signatures and renamed functor parameters included, for every scoping.
TEST_F(SubstTest, EagerAndLazySubstitutionsOfASignatureAgree) {
  const Ident::t* x = Ident::create_scoped(1, "x");
  const Ident::t* t = Ident::create_scoped(1, "t");
  const Ident::t* e = Ident::create_scoped(1, "E");
  const Ident::t* n = Ident::create_scoped(1, "N");
  const Ident::t* f = Ident::create_scoped(1, "F");
  const Ident::t* p = Ident::create_scoped(1, "P");
  const Ident::t* s_id = Ident::create_scoped(1, "S");
  const Ident::t* c = Ident::create_scoped(1, "c");
  const Ident::t* y = Ident::create_scoped(1, "y");
  const Ident::t* u = Ident::create_scoped(1, "u");
  const class_type* body =
      make(Cty_signature{.sign = test::types::class_sig(var(), var(), {}, {})});
  // module N : sig type u = t list val y : u end
  Types::signature inner = list<const signature_item*>({
      make(Sig_type{.id = u,
                    .decl = type_decl({}, constant_node<Type_abstract>(),
                                      constr(Predef::path_list, {constr(Path::ident(t))})),
                    .rec = rec_status::Rec_not,
                    .vis = visibility::Vis_exported}),
      make(Sig_value{.id = y, .decl = value(constr(Path::ident(u))), .vis = {}}),
  });
  // One module type is used in three places: as the type of N, as the definition of S and as the
  // result of the functor F. Each use has to be renamed on its own, which the dumped stamps make
  // visible.
  const module_type* inner_mty = make(Mty_signature{.sig = inner});
  Types::signature items = list<const signature_item*>({
      make(Sig_value{.id = x,
                     .decl = value(arrow(constr(Path::ident(t)), constr("M.v", {var("a")}))),
                     .vis = visibility::Vis_hidden}),
      make(Sig_type{.id = t,
                    .decl = type_decl({var("b")}, constant_node<Type_abstract>(),
                                      tuple({constr("M.v"), var()})),
                    .rec = rec_status::Rec_first,
                    .vis = visibility::Vis_exported}),
      make(Sig_typext{.id = e,
                      .ext = extension(Path::ident(t), {}, args_tuple({constr(Path::ident(t))})),
                      .status = ext_status::Ext_exception,
                      .vis = visibility::Vis_exported}),
      make(Sig_module{.id = n,
                      .presence = module_presence::Mod_present,
                      .decl = module_decl(inner_mty),
                      .rec = rec_status::Rec_not,
                      .vis = visibility::Vis_exported}),
      make(Sig_modtype{.id = s_id, .decl = modtype_decl(inner_mty), .vis = {}}),
      make(Sig_module{.id = f,
                      .presence = module_presence::Mod_present,
                      .decl = module_decl(make(Mty_functor{
                          .param = make(Param_named{
                              .id = p, .mty = make(Mty_ident{.path = Path::ident(s_id)})}),
                          .res = inner_mty})),
                      .rec = rec_status::Rec_not,
                      .vis = visibility::Vis_exported}),
      make(Sig_class{.id = c,
                     .decl = test::types::class_decl({}, body, Path::ident(c), std::nullopt),
                     .rec = rec_status::Rec_first,
                     .vis = visibility::Vis_exported}),
  });
  // M.v occurs in the type of x and in the manifest of t, so the mapping leaves a visible trace in
  // the dump.
  const Subst::t* sub = Subst::add_type_path(path("M.v"), path("K.w"), Subst::identity);

  // Identifiers made by the run show their stamps from its first; nodes their ids likewise.
  struct dumper {
    // Highest stamp and node id in use when a run starts. Runs follow each other and both counters
    // keep growing, so only distances from these values can be compared.
    int64_t stamp0, id0;
    std::string out;
    // Identifiers older than the run print as the bare name, newer ones with their distance: with
    // stamp0 at 40, x with stamp 43 prints as x/3 and x with stamp 12 as x. A reference that was
    // not renamed is therefore visible.
    std::string ident(const Ident::t* i) const {
      const int64_t st = Ident::stamp(i);
      return std::string(i->name.view()) + (st > stamp0 ? "/" + std::to_string(st - stamp0) : "");
    }
    std::string path_of(const Path::t* q) const {
      switch (q->kind) {
        case Path::Path_ident::kind_v: return ident(as<Path::Path_ident>(q)->ident);
        case Path::Path_dot::kind_v:
          return path_of(as<Path::Path_dot>(q)->prefix) + "." +
                 std::string(as<Path::Path_dot>(q)->name.view());
        case Path::Path_apply::kind_v:
          return path_of(as<Path::Path_apply>(q)->functor) + "(" +
                 path_of(as<Path::Path_apply>(q)->argument) + ")";
      }
      return "?";
    }
    // Recursion keeps no record of visited nodes, so the types dumped must not be cyclic. A shared
    // node is printed at each use with the same id, which lets a difference in sharing show up.
    std::string ty(type_expr* te) const {
      te = repr(te);
      std::string id = te->id > id0 ? "#" + std::to_string(te->id - id0) : "";
      const type_desc* d = te->desc;
      std::string args;
      auto all = [&](arena_list<type_expr*> l) {
        for (type_expr* a : l) args += " " + ty(a);
      };
      if (auto* k = dyn_as<Tconstr>(d)) {
        all(k->args);
        return "(" + path_of(k->path) + id + args + ")";
      }
      if (auto* a = dyn_as<Tarrow>(d)) return "(-> " + ty(a->arg) + " " + ty(a->res) + ")" + id;
      if (auto* tu = dyn_as<Ttuple>(d)) {
        all(tu->types);
        return "(*" + args + ")" + id;
      }
      // Whatever is not a constructor, arrow or tuple is printed like a variable, by id alone,
      // without its name.
      return "'" + id;
    }
    void mty(const module_type* m) {
      switch (m->kind) {
        case Mty_ident::kind_v: out += path_of(as<Mty_ident>(m)->path); return;
        case Mty_alias::kind_v: out += "=" + path_of(as<Mty_alias>(m)->path); return;
        case Mty_signature::kind_v: sig(as<Mty_signature>(m)->sig); return;
        case Mty_functor::kind_v: {
          auto* fn = as<Mty_functor>(m);
          // Expects a functor with a named parameter, though the name itself may be absent and is
          // then printed as an underscore.
          const auto* pn = as<Param_named>(fn->param);
          out += "functor(" + (pn->id ? ident(*pn->id) : std::string("_")) + ":";
          mty(pn->mty);
          out += ")";
          mty(fn->res);
          return;
        }
      }
    }
    // Kind, identifier and visibility are printed for every item, then the part particular to its
    // kind. Of a class only the path is printed, so its body is not compared.
    void sig(Types::signature sg) {
      out += "sig";
      for (const signature_item* it : sg) {
        out += " [" + std::to_string(static_cast<int>(it->kind)) + " " +
               ident(Types::signature_item_id(it)) + " " +
               std::to_string(static_cast<int>(Types::item_visibility(it))) + " ";
        if (auto* v = dyn_as<Sig_value>(it)) out += ty(v->decl->val_type);
        if (auto* td = dyn_as<Sig_type>(it)) {
          for (type_expr* a : td->decl->type_params) out += ty(a);
          if (td->decl->type_manifest) out += "=" + ty(*td->decl->type_manifest);
        }
        if (auto* x2 = dyn_as<Sig_typext>(it)) out += path_of(x2->ext->ext_type_path);
        if (auto* m = dyn_as<Sig_module>(it)) mty(m->decl->md_type);
        // Dereferences the definition without a check: a signature with an abstract module type
        // cannot be dumped. S has one in this test.
        if (auto* mt = dyn_as<Sig_modtype>(it)) mty(*mt->decl->mtd_type);
        if (auto* cl = dyn_as<Sig_class>(it)) out += path_of(cl->decl->cty_path);
        out += "]";
      }
      out += " end";
    }
  };
  auto run = [&](const std::function<Types::signature()>& subst) {
    // Initialisers run in the order written, so both starting values are taken just before the
    // substitution.
    dumper d{.stamp0 = Ident::stamp(Ident::create_local("probe")),
             .id0 = *Types::detail::new_id,
             .out = {}};
    // The substitution runs here, while the argument is evaluated, after the starting values were
    // read. Calling it earlier would make its new identifiers look old.
    d.sig(subst());
    return d.out;
  };
  // The scopings differ in the kind and scope of the identifiers they make, but for each of them
  // the eager and the lazy way must use up the same stamps in the same order.
  for (Subst::scoping how :
       {Subst::scoping(Subst::Scope_keep{}), Subst::scoping(Subst::Scope_local{}),
        Subst::scoping(Subst::Scope_rescope{7})}) {
    std::string eager = run([&] { return Subst::signature(how, sub, items); });
    std::string lazy = run([&] {
      return Subst::force_signature(
          Subst::subst_lazy_signature(how, sub, Subst::of_signature(items)));
    });
    EXPECT_EQ(eager, lazy);
    // Two dumps could also agree because neither substituted anything; finding K.w rules that out.
    EXPECT_NE(eager.find("K.w"), std::string::npos) << eager;
    // The same items wrapped in a module type take the path through modtype; here only the number
    // of items is checked.
    const module_type* eager_mty = Subst::modtype(how, sub, make(Mty_signature{.sig = items}));
    EXPECT_EQ(as<Mty_signature>(eager_mty)->sig.size(), items.size());
  }
}

TEST_F(SubstTest, APendingRenamingStaysUnlessAnotherIsAsked) {
  using Subst::scoping;
  struct row {
    scoping pending, later;
    Ident::t::kind_t kind;  // of the type's new identifier
    int64_t scope;
  };
  // The types of sample_sig start at scope 5. When the later scoping is Scope_keep, the result is
  // that of the pending one: rescoping to 3 and then keeping gives 3, not 5. Any other later
  // scoping replaces the pending one. A local identifier reports highest_scope.
  const row rows[] = {
      {Subst::Scope_keep{}, Subst::Scope_keep{}, Ident::t::kind_t::Scoped, 5},
      {Subst::Scope_local{}, Subst::Scope_keep{}, Ident::t::kind_t::Local, Ident::highest_scope},
      {Subst::Scope_rescope{3}, Subst::Scope_keep{}, Ident::t::kind_t::Scoped, 3},
      {Subst::Scope_local{}, Subst::Scope_rescope{7}, Ident::t::kind_t::Scoped, 7},
      {Subst::Scope_rescope{3}, Subst::Scope_local{}, Ident::t::kind_t::Local,
       Ident::highest_scope},
  };
  for (const row& r : rows) {
    sample_sig sg;
    // The inner call runs first and leaves the pending scoping; the outer call then adds the later
    // one to a cell that has not been forced.
    const Lazy_cell* l = Subst::subst_lazy_signature(
        r.later, Subst::identity,
        Subst::subst_lazy_signature(r.pending, Subst::identity, Subst::of_signature(sg.items)));
    auto items = Subst::force_signature_once(l);
    const Ident::t* t2 = type_id(items[0]);
    EXPECT_EQ(t2->kind, r.kind) << r.scope;
    EXPECT_EQ(Ident::scope(t2), r.scope);
    // Values are renamed locally whatever the scoping.
    EXPECT_EQ(as<Subst::Lsig_value>(items[2])->id->kind, Ident::t::kind_t::Local);
  }
}

TEST_F(SubstTest, ModuleTypesAreSubstitutedAndForced) {
  // functor (X : S) -> sig module Y : X.T end, X renamed whatever the scoping.
  const Ident::t* px = Ident::create_scoped(2, "X");
  const Ident::t* y = Ident::create_scoped(2, "Y");
  const Ident::t* s_id = Ident::create_scoped(2, "S");
  Types::signature body = list<const signature_item*>({make(
      Sig_module{.id = y,
                 .presence = module_presence::Mod_present,
                 .decl = module_decl(make(Mty_ident{.path = Path::dot(Path::ident(px), "T")})),
                 .rec = rec_status::Rec_not,
                 .vis = visibility::Vis_exported})});
  const module_type* fn = make(Mty_functor{
      .param = make(Param_named{.id = px, .mty = make(Mty_ident{.path = Path::ident(s_id)})}),
      .res = make(Mty_signature{.sig = body})});
  const Subst::t* s = Subst::add_modtype(s_id, make(Mty_ident{.path = path("R")}), Subst::identity);
  // Rescoping to 9 applies to the items of signatures only: Y ends up at scope 9, while the
  // functor parameter X becomes a local identifier.
  const module_type* out = Subst::modtype(Subst::Scope_rescope{9}, s, fn);
  auto* f = as<Mty_functor>(out);
  auto* param = as<Param_named>(f->param);
  ASSERT_TRUE(param->id);
  EXPECT_EQ((*param->id)->kind, Ident::t::kind_t::Local);
  EXPECT_FALSE(Ident::same(*param->id, px));
  EXPECT_EQ(Path::name(as<Mty_ident>(param->mty)->path), "R");
  auto* item = as<Sig_module>(as<Mty_signature>(f->res)->sig[0]);
  EXPECT_EQ(Ident::scope(item->id), 9);
  // The body mentions X.T, so it must be rewritten with the parameter's new identifier; with the
  // old one it would refer to a parameter that the copied functor does not have.
  EXPECT_TRUE(Path::same(as<Mty_ident>(item->decl->md_type)->path,
                         Path::dot(Path::ident(*param->id), "T")));

  // A module type path mapped to a whole module type is replaced by it, unsubstituted.
  const module_type* whole = make(Mty_alias{.path = path("M")});
  const Subst::t* w = Subst::add_module_path(path("M"), path("N"),
                                             Subst::add_modtype(s_id, whole, Subst::identity));
  EXPECT_EQ(Path::name(as<Mty_alias>(Subst::modtype(Subst::Scope_keep{}, w,
                                                    make(Mty_ident{.path = Path::ident(s_id)})))
                           ->path),
            "M");
  // The same alias given directly is substituted and becomes N. Compared with the check above,
  // this shows that M stays only because it came out of an entry.
  EXPECT_EQ(Path::name(as<Mty_alias>(Subst::modtype(Subst::Scope_keep{}, w, whole))->path), "N");
}

TEST_F(SubstTest, AnUnsubstitutedSignatureForcesToItselfAtEveryDepth) {
  // module A : sig module B : sig val x : int end end
  const Ident::t* a = Ident::create_scoped(1, "A");
  const Ident::t* b = Ident::create_scoped(1, "B");
  const Ident::t* x = Ident::create_scoped(1, "x");
  Types::signature inner = list<const signature_item*>(
      {make(Sig_value{.id = x, .decl = value(constr("int")), .vis = visibility::Vis_exported})});
  auto module_item = [](const Ident::t* id, Types::signature sg) {
    return make(Sig_module{.id = id,
                           .presence = module_presence::Mod_present,
                           .decl = module_decl(make(Mty_signature{.sig = sg})),
                           .rec = rec_status::Rec_not,
                           .vis = visibility::Vis_exported});
  };
  Types::signature middle = list<const signature_item*>({module_item(b, inner)});
  Types::signature outer = list<const signature_item*>({module_item(a, middle)});

  // With no substitution applied there is nothing to rebuild, so forcing returns the original list
  // itself, and below the same goes for the signature inside a module declaration.
  EXPECT_EQ(Subst::force_signature(Subst::of_signature(outer)).data(), outer.data());
  const Types::module_declaration* md =
      Subst::force_module_decl(Subst::lazy_module_decl(as<Sig_module>(outer[0])->decl));
  EXPECT_EQ(as<Mty_signature>(md->md_type)->sig.data(), middle.data());

  // Under a substitution, even the identity, every depth is renamed.
  Types::signature out = Subst::signature(Subst::Scope_keep{}, Subst::identity, outer);
  auto* oa = as<Sig_module>(out[0]);
  auto* ob = as<Sig_module>(as<Mty_signature>(oa->decl->md_type)->sig[0]);
  auto* ox = as<Sig_value>(as<Mty_signature>(ob->decl->md_type)->sig[0]);
  // All three identifiers differ from the originals, so the renaming goes down into the nested
  // signatures and does not stop at the first level.
  EXPECT_FALSE(Ident::same(oa->id, a));
  EXPECT_FALSE(Ident::same(ob->id, b));
  EXPECT_FALSE(Ident::same(ox->id, x));
  EXPECT_EQ(Ident::name(ox->id), "x");
}

TEST_F(SubstTest, AFailedForcingIsKeptInTheCell) {
  // module Y : F(X): a module type path that is an application cannot be substituted.
  const Ident::t* y = Ident::create_scoped(1, "Y");
  Types::signature items = list<const signature_item*>({make(
      Sig_module{.id = y,
                 .presence = module_presence::Mod_present,
                 .decl = module_decl(make(Mty_ident{.path = Path::apply(path("F"), path("X"))})),
                 .rec = rec_status::Rec_not,
                 .vis = visibility::Vis_exported})});
  // The three attempts share one child process and one cell, so that the captured output shows how
  // often the message was printed in all.
  test::process_result p = test::run_forked([&] {
    const Lazy_cell* l = Subst::subst_lazy_signature(Subst::Scope_keep{}, Subst::identity,
                                                     Subst::of_signature(items));
    EXPECT_THROW(Subst::force_signature(l), Misc::Fatal_error);
    EXPECT_THROW(Subst::force_signature_once(l), Misc::Fatal_error);
    // Substituting a cell whose forcing failed raises the kept failure at once and does not
    // produce a new pending cell.
    EXPECT_THROW(Subst::subst_lazy_signature(Subst::Scope_keep{}, Subst::identity, l),
                 Misc::Fatal_error);
  });
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, ">> Fatal error: Subst.modtype\n") << "computed once, raised again";
}

// ---- Composition ----

TEST_F(SubstTest, CompositionAppliesTheSecondToTheFirstsEntries) {
  const Subst::t* s1 = Subst::add_module_path(path("M"), path("N"), Subst::identity);
  EXPECT_EQ(Subst::compose(Subst::identity, s1), s1);
  EXPECT_EQ(Subst::compose(s1, Subst::identity), s1);
  // This substitution has no entries but carries the saving flag. Composition must not treat it as
  // the identity, or the flag would be lost.
  const Subst::t* empty = Subst::for_saving(Subst::identity);
  const Subst::t* plain = Subst::compose(s1, empty);
  EXPECT_NE(plain, s1) << "only the identity itself is skipped";
  EXPECT_TRUE(plain->for_saving);

  s1 = Subst::add_type_path(path("t"), path("u"), s1);
  s1 = Subst::change_locs(s1, Location::in_file("one.tv"));
  const Subst::t* s2 = Subst::add_module_path(path("N"), path("P"), Subst::identity);
  s2 = Subst::add_type_path(path("t"), path("v"), s2);
  s2 = Subst::add_type_path(path("u"), path("w"), s2);
  s2 = Subst::add_type_path(path("x"), path("N.x"), s2);
  s2 = Subst::add_modtype_path(path("S"), make(Mty_ident{.path = path("M.S")}), s2);

  // In c the entries of s1 are rewritten by s2, while those of s2 are added as they stand. So t
  // goes to u and then w, and the entry t to v of s2 is hidden; x stays at N.x although N maps to
  // P, and S stays at M.S although s1 maps M.
  const Subst::t* c = Subst::compose(s1, s2);
  struct row {
    std::function<const Path::t*(const Path::t*)> op;
    const char* in;
    const char* out;
  };
  const row rows[] = {
      {[&](const Path::t* p) { return Subst::module_path(c, p); }, "M", "P"},
      {[&](const Path::t* p) { return Subst::module_path(c, p); }, "N", "P"},
      {[&](const Path::t* p) { return Subst::type_path(c, p); }, "t", "w"},  // s1's, then s2
      {[&](const Path::t* p) { return Subst::type_path(c, p); }, "u", "w"},
      {[&](const Path::t* p) { return Subst::type_path(c, p); }, "x", "N.x"},
      {[&](const Path::t* p) { return Subst::modtype_path(c, p); }, "S", "M.S"},
  };
  for (const row& r : rows) EXPECT_EQ(Path::name(r.op(path(r.in))), r.out) << r.in;
  ASSERT_TRUE(c->loc_override);
  // s2 has no override of its own, so that of s1 remains. The next check gives s2 one, and then
  // the later one wins.
  EXPECT_EQ(*c->loc_override, Location::in_file("one.tv"));
  EXPECT_EQ(*Subst::compose(s1, Subst::change_locs(s2, Location::in_file("two.tv")))->loc_override,
            Location::in_file("two.tv"));

  // A type function of the first is copied under the second.
  type_expr* a = var("a");
  const Subst::t* f1 =
      Subst::add_type_function(path("k"), list({a}), tuple({constr("M.t"), a}), Subst::identity);
  // s1 maps M to N, so the body M.t * 'a of the type function becomes N.t * 'a, while its
  // parameter stays the same node.
  const Subst::t* cf = Subst::compose(f1, s1);
  auto* tf = as<Subst::Type_function>(*cf->type_map.find_opt(path("k")));
  EXPECT_EQ(show(tf->body), "(N.t * 'a)");
  EXPECT_EQ(tf->params[0], a);
}

// The arena maps of substitutions against an ordered map of the same bindings, for every version
// built on the way (older versions must not see later additions), with replacements, and the
// balance of every tree.
TEST_F(SubstTest, PathMapsAgreeWithAnOrderedMapInEveryVersion) {
  std::vector<const Path::t*> keys;
  for (int i = 0; i < 12; ++i) {
    // Every third identifier is called M. These four share a name but are different bindings, so
    // the order of the map has to tell them apart by more than the name.
    const Ident::t* id = Ident::create_scoped(1, i % 3 == 0 ? "M" : "t" + std::to_string(i));
    keys.push_back(ident_path(id));
    keys.push_back(Path::dot(ident_path(id), "x"));
    // The argument is a key from the middle of the list so far. In the first round the list holds
    // M and M.x, and the new key is M(M.x); later ones nest deeper.
    keys.push_back(Path::apply(ident_path(id), keys[keys.size() / 2]));
  }
  struct less_path {
    // Without this order the model would sort by address and could not be compared with
    // bindings(), which lists keys in the order of Path::compare.
    bool operator()(const Path::t* a, const Path::t* b) const { return Path::compare(a, b) < 0; }
  };
  using model = std::map<const Path::t*, int, less_path>;
  std::vector<std::pair<Subst::path_map<int>, model>> versions{{{}, {}}};
  // Keys in a scrambled order, some of them twice (a replacement).
  for (size_t step = 0; step < 3 * keys.size(); ++step) {
    // There are 36 keys, and 17 has no factor in common with 36, so the 108 steps visit each key
    // three times: once to insert it and twice to replace its value.
    const Path::t* k = keys[(step * 17) % keys.size()];
    const int v = static_cast<int>(step);
    // Copies both maps out of the last version. The model is changed on the next line, which must
    // not reach the older version, and a reference would not survive the vector growing.
    auto [m, ref] = versions.back();
    ref[k] = v;
    versions.emplace_back(m.add(k, v), ref);
  }
  // Returns the height of a subtree, 0 for an empty one, and checks on the way up that the stored
  // heights are right. Subtrees may differ by at most two: heights 3 and 1 are accepted and give
  // 4.
  std::function<int(const Subst::path_map<int>::node*)> balanced =
      [&](const Subst::path_map<int>::node* n) -> int {
    if (!n) return 0;
    int hl = balanced(n->left), hr = balanced(n->right);
    EXPECT_LE(std::abs(hl - hr), 2);
    EXPECT_EQ(n->height, std::max(hl, hr) + 1);
    return n->height;
  };
  // The versions are compared only after all of them were built. An add that changed a node shared
  // with an older map would show up there as a value from a later step.
  for (const auto& [m, ref] : versions) {
    EXPECT_EQ(m.is_empty(), ref.empty());
    std::vector<std::pair<const Path::t*, int>> expected(ref.begin(), ref.end());
    EXPECT_EQ(m.bindings(), expected);
    for (const Path::t* k : keys) {
      const int* found = m.find_opt(k);
      auto it = ref.find(k);
      // Stops the test on a disagreement, since the lines below dereference both results relying
      // on their being present together.
      ASSERT_EQ(found != nullptr, it != ref.end()) << Path::name(k);
      if (found) {
        EXPECT_EQ(*found, it->second) << Path::name(k);
      }
    }
    balanced(m.root());
  }
}

}  // namespace
}  // namespace tavik::subst_test
