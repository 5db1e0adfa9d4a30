// Predefined identifiers, paths and types, and the initial environments built through adders that
// record what they are given.
#include "tavik/typing/types/predef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"

namespace tavik::predef_test {
namespace {

using namespace Types;

// Groups the tests that read the predefined variables directly. It adds nothing to the base
// fixture; the environments built from those variables have their own fixture further down.
class PredefTest : public test::Fresh_state {};

// Reads the stamp by casting, so the identifier has to be a predefined one.
int64_t predef_stamp(const Ident::t* id) { return as<Ident::Predef>(id)->stamp; }

// Goes through the printer so that a uid can be compared with readable text such as <predef:int>.
std::string uid_text(const Uid& u) { return Format::asprintf("%a", Shape::Uid::print, u); }

// Holds the address of the variable, not the pointer stored in it. The table can then be
// initialised before the predefined variables are, because their values are read only when a test
// runs.
struct named_ident {
  const Ident::t* const* id;
  const char* name;
};
// In stamp order.
const named_ident predef_idents[] = {
    {&Predef::ident_int, "int"},
    {&Predef::ident_char, "char"},
    {&Predef::ident_bytes, "bytes"},
    {&Predef::ident_float, "float"},
    {&Predef::ident_bool, "bool"},
    {&Predef::ident_unit, "unit"},
    {&Predef::ident_exn, "exn"},
    {&Predef::ident_array, "array"},
    {&Predef::ident_list, "list"},
    {&Predef::ident_option, "option"},
    {&Predef::ident_nativeint, "nativeint"},
    {&Predef::ident_int32, "int32"},
    {&Predef::ident_int64, "int64"},
    {&Predef::ident_lazy_t, "lazy_t"},
    {&Predef::ident_string, "string"},
    {&Predef::ident_extension_constructor, "extension_constructor"},
    {&Predef::ident_floatarray, "floatarray"},
    {&Predef::ident_match_failure, "Match_failure"},
    {&Predef::ident_out_of_memory, "Out_of_memory"},
    {&Predef::ident_invalid_argument, "Invalid_argument"},
    {&Predef::ident_failure, "Failure"},
    {&Predef::ident_not_found, "Not_found"},
    {&Predef::ident_sys_error, "Sys_error"},
    {&Predef::ident_end_of_file, "End_of_file"},
    {&Predef::ident_division_by_zero, "Division_by_zero"},
    {&Predef::ident_stack_overflow, "Stack_overflow"},
    {&Predef::ident_sys_blocked_io, "Sys_blocked_io"},
    {&Predef::ident_assert_failure, "Assert_failure"},
    {&Predef::ident_undefined_recursive_module, "Undefined_recursive_module"},
    {&Predef::ident_false, "false"},
    {&Predef::ident_true, "true"},
    {&Predef::ident_void, "()"},
    {&Predef::ident_nil, "[]"},
    {&Predef::ident_cons, "::"},
    {&Predef::ident_none, "None"},
    {&Predef::ident_some, "Some"},
};
// Indices that split the table into types (0 to 16), exceptions (17 to 28) and constructors (29 to
// 35). An entry added or moved in the table has to be matched here.
constexpr size_t first_exception = 17, first_constructor = 29;

TEST_F(PredefTest, IdentifiersTakeTheStampsOneToThirtySixInOrder) {
  // These literal stamps pin the numbering without help from the table, so a wrong order repeated
  // in both the table and the list of built-in identifiers would still show up at these three
  // places.
  EXPECT_EQ(predef_stamp(Predef::ident_int), 1);
  EXPECT_EQ(predef_stamp(Predef::ident_string), 15);
  EXPECT_EQ(predef_stamp(Predef::ident_some), 36);
  // Has to stop the test on a mismatch, since the loop indexes the built-in list with positions
  // from the table.
  ASSERT_EQ(Predef::builtin_idents.size(), std::size(predef_idents));
  for (size_t i = 0; i < std::size(predef_idents); ++i) {
    const Ident::t* id = *predef_idents[i].id;
    SCOPED_TRACE(predef_idents[i].name);
    EXPECT_TRUE(Ident::is_predef(id));
    EXPECT_EQ(Ident::name(id), predef_idents[i].name);
    // Stamps start at 1 and the table at 0, so Match_failure at index 17 has stamp 18.
    EXPECT_EQ(predef_stamp(id), static_cast<int64_t>(i + 1));
    EXPECT_EQ(Predef::builtin_idents[i].first, predef_idents[i].name);
    EXPECT_EQ(Predef::builtin_idents[i].second, id);
  }
}

TEST_F(PredefTest, ExceptionListsHoldTheTwelveExceptionsInStampOrder) {
  // 29 - 17 = 12 entries are expected. Both lists start at their own index 0, so the loop below
  // subtracts first_exception: i = 17 reads entry 0, Match_failure, and i = 28 reads entry 11,
  // Undefined_recursive_module.
  ASSERT_EQ(Predef::all_predef_exns.size(), first_constructor - first_exception);
  ASSERT_EQ(Predef::builtin_values.size(), first_constructor - first_exception);
  for (size_t i = first_exception; i < first_constructor; ++i) {
    SCOPED_TRACE(predef_idents[i].name);
    EXPECT_EQ(Predef::all_predef_exns[i - first_exception], *predef_idents[i].id);
    EXPECT_EQ(Predef::builtin_values[i - first_exception].first, predef_idents[i].name);
    EXPECT_EQ(Predef::builtin_values[i - first_exception].second, *predef_idents[i].id);
  }
}

TEST_F(PredefTest, PathsNameTheirIdentifiers) {
  struct row {
    const Path::t* const* path;
    const Ident::t* const* id;
  };
  const row rows[] = {
      {&Predef::path_int, &Predef::ident_int},
      {&Predef::path_char, &Predef::ident_char},
      {&Predef::path_bytes, &Predef::ident_bytes},
      {&Predef::path_float, &Predef::ident_float},
      {&Predef::path_bool, &Predef::ident_bool},
      {&Predef::path_unit, &Predef::ident_unit},
      {&Predef::path_exn, &Predef::ident_exn},
      {&Predef::path_array, &Predef::ident_array},
      {&Predef::path_list, &Predef::ident_list},
      {&Predef::path_option, &Predef::ident_option},
      {&Predef::path_nativeint, &Predef::ident_nativeint},
      {&Predef::path_int32, &Predef::ident_int32},
      {&Predef::path_int64, &Predef::ident_int64},
      {&Predef::path_lazy_t, &Predef::ident_lazy_t},
      {&Predef::path_string, &Predef::ident_string},
      {&Predef::path_extension_constructor, &Predef::ident_extension_constructor},
      {&Predef::path_floatarray, &Predef::ident_floatarray},
      {&Predef::path_match_failure, &Predef::ident_match_failure},
      {&Predef::path_assert_failure, &Predef::ident_assert_failure},
      {&Predef::path_undefined_recursive_module, &Predef::ident_undefined_recursive_module},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(Ident::name(*r.id).str());
    auto* p = dyn_as<Path::Path_ident>(*r.path);
    ASSERT_NE(p, nullptr);
    // Compares addresses: the path has to hold the predefined identifier itself, and one with an
    // equal name would not do.
    EXPECT_EQ(p->ident, *r.id);
  }
}

// A generic constructor node of the path with a memo cell of its own that holds nothing.
void expect_generic_constr(type_expr* t, const Path::t* p, std::vector<type_expr*> args) {
  EXPECT_EQ(t->level, Btype::generic_level);
  EXPECT_EQ(t->scope, 0);
  auto* c = dyn_as<Tconstr>(t->desc);
  // A failed ASSERT returns from this helper only, so the calling test carries on with its
  // remaining checks.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->path, p);
  EXPECT_EQ(std::vector<type_expr*>(c->args.begin(), c->args.end()), args);
  EXPECT_EQ(c->abbrev->contents->kind, abbrev_memo::kind_t::Memo_empty);
}

TEST_F(PredefTest, SharedTypeNodesAreMadeOnceInOrder) {
  struct row {
    type_expr* const* type;
    const Path::t* const* path;
  };
  // In the order start-up makes them.
  const row rows[] = {
      {&Predef::type_int, &Predef::path_int},
      {&Predef::type_char, &Predef::path_char},
      {&Predef::type_string, &Predef::path_string},
      {&Predef::type_bytes, &Predef::path_bytes},
      {&Predef::type_float, &Predef::path_float},
      {&Predef::type_bool, &Predef::path_bool},
      {&Predef::type_unit, &Predef::path_unit},
      {&Predef::type_exn, &Predef::path_exn},
      {&Predef::type_nativeint, &Predef::path_nativeint},
      {&Predef::type_int32, &Predef::path_int32},
      {&Predef::type_int64, &Predef::path_int64},
      {&Predef::type_extension_constructor, &Predef::path_extension_constructor},
      {&Predef::type_floatarray, &Predef::path_floatarray},
  };
  // Memo cells seen in earlier rows. A cell shared by two type nodes would make a memo stored
  // through one of them visible through the other, so every row is checked against all those
  // before it.
  std::vector<abbrev_memo_cell*> cells;
  for (size_t i = 0; i < std::size(rows); ++i) {
    type_expr* t = *rows[i].type;
    SCOPED_TRACE(Path::name(*rows[i].path));
    expect_generic_constr(t, *rows[i].path, {});
    // The ids have to be consecutive: with type_int at n, type_char is n + 1 and type_floatarray,
    // the last of thirteen, is n + 12. Making any other node between them would break the
    // sequence.
    EXPECT_EQ(t->id, (*rows[0].type)->id + static_cast<int64_t>(i));
    for (abbrev_memo_cell* c : cells) EXPECT_NE(c, as<Tconstr>(t->desc)->abbrev);
    cells.push_back(as<Tconstr>(t->desc)->abbrev);
  }
  // Made at start-up: older than any node made since.
  EXPECT_LT(Predef::type_floatarray->id, Btype::newgenvar()->id);
}

TEST_F(PredefTest, UnaryTypesAreNewNodesAtEveryCall) {
  struct row {
    type_expr* (*make)(type_expr*);
    const Path::t* const* path;
  };
  // These four take a parameter, so they are functions and not ready-made nodes like those in the
  // previous test.
  const row rows[] = {
      {Predef::type_array, &Predef::path_array},
      {Predef::type_list, &Predef::path_list},
      {Predef::type_option, &Predef::path_option},
      {Predef::type_lazy_t, &Predef::path_lazy_t},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(Path::name(*r.path));
    type_expr* a = r.make(Predef::type_int);
    type_expr* b = r.make(Predef::type_int);
    // Two calls with the same element give two nodes with two memo cells, but both refer to the
    // one shared type_int node as their argument.
    EXPECT_NE(a, b);
    EXPECT_NE(as<Tconstr>(a->desc)->abbrev, as<Tconstr>(b->desc)->abbrev);
    expect_generic_constr(a, *r.path, {Predef::type_int});
    expect_generic_constr(b, *r.path, {Predef::type_int});
  }
}

// ---- Initial environments, through adders that record what they are given ----

// One binding of a recorded environment, on top of the environment it was added to.
struct recorded_env {
  const recorded_env* prev;  // null for the empty environment
  const Ident::t* id;
  // A binding sets one of these two pointers and leaves the other null, which is how the tests
  // tell a type from an exception. In the empty environment both are null.
  const type_declaration* type;
  const extension_constructor* ext;
};

// Stands in for a real environment. Adding a binding creates a node that points back to the
// environment it extends, and nothing existing is changed, so two environments can share the same
// older part.
class InitialEnv : public test::Fresh_state {
 protected:
  // Has to be a container that keeps its elements in place: the environments are pointers to
  // elements, and a deque does not move them when more are pushed at the end, while a vector
  // might. The first element stands for the empty environment, recognised by its null prev.
  std::deque<recorded_env> envs{{nullptr, nullptr, nullptr, nullptr}};
  const recorded_env* empty() { return &envs.front(); }

  Predef::env add_type(const Ident::t* id, const type_declaration* d, Predef::env e) {
    // The cast back is valid because the environments handed to the builder come from empty() or
    // from these adders, so the handle points to a recorded_env.
    envs.push_back({static_cast<const recorded_env*>(e), id, d, nullptr});
    return &envs.back();
  }
  Predef::env add_ext(const Ident::t* id, const extension_constructor* x, Predef::env e) {
    envs.push_back({static_cast<const recorded_env*>(e), id, nullptr, x});
    return &envs.back();
  }
  // Runs the builder with both adders, starting from the empty environment, and returns the newest
  // binding. The adders keep their nodes in the fixture, so the result stays usable until the test
  // ends, but every call builds a new chain.
  const recorded_env* common() {
    return static_cast<const recorded_env*>(
        Predef::common_initial_env([this](const Ident::t* id, const type_declaration* d,
                                          Predef::env e) { return add_type(id, d, e); },
                                   [this](const Ident::t* id, const extension_constructor* x,
                                          Predef::env e) { return add_ext(id, x, e); },
                                   empty()));
  }
  // This builder works with the caller's own environment type, so the lambdas turn the adders'
  // handles back into recorded_env pointers. The pair holds two environments that differ in their
  // last binding.
  std::pair<const recorded_env*, const recorded_env*> both() {
    return Predef::build_initial_env(
        [this](const Ident::t* id, const type_declaration* d, const recorded_env* e) {
          return static_cast<const recorded_env*>(add_type(id, d, e));
        },
        [this](const Ident::t* id, const extension_constructor* x, const recorded_env* e) {
          return static_cast<const recorded_env*>(add_ext(id, x, e));
        },
        empty());
  }
  // The bindings, oldest first.
  static std::vector<const recorded_env*> bindings(const recorded_env* e) {
    std::vector<const recorded_env*> out;
    // The chain runs from newest to oldest, so each node is put in front of those already
    // collected. The walk stops at the empty environment, which is not a binding and is left out.
    for (; e->prev; e = e->prev) out.insert(out.begin(), e);
    return out;
  }
  const recorded_env* find(const recorded_env* e, std::string_view name) {
    // Starts at the newest binding, so a later one would win over an older one of the same name.
    for (; e->prev; e = e->prev)
      if (Ident::name(e->id) == name) return e;
    // Records a failure under the name that was looked up, and then returns null.
    ADD_FAILURE() << name << " not added";
    return nullptr;
  }
};

TEST_F(InitialEnv, CommonEnvironmentAddsTypesThenExceptionsAlphabetically) {
  // Each group is sorted by itself, types before exceptions, so this is neither the order of
  // stamps nor one sort over all names. The type bytes is absent because it is added later, in two
  // different forms.
  const char* const order[] = {"array",
                               "bool",
                               "char",
                               "exn",
                               "extension_constructor",
                               "float",
                               "floatarray",
                               "int",
                               "int32",
                               "int64",
                               "lazy_t",
                               "list",
                               "nativeint",
                               "option",
                               "string",
                               "unit",
                               "Assert_failure",
                               "Division_by_zero",
                               "End_of_file",
                               "Failure",
                               "Invalid_argument",
                               "Match_failure",
                               "Not_found",
                               "Out_of_memory",
                               "Stack_overflow",
                               "Sys_blocked_io",
                               "Sys_error",
                               "Undefined_recursive_module"};
  std::vector<const recorded_env*> added = bindings(common());
  ASSERT_EQ(added.size(), std::size(order));
  for (size_t i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(Ident::name(added[i]->id), order[i]);
    // Entries 0 to 15 are the sixteen types, and entry 16, Assert_failure, starts the twelve
    // exceptions.
    EXPECT_EQ((added[i]->type != nullptr), i < 16);
    EXPECT_EQ((added[i]->ext != nullptr), i >= 16);
    // The predefined identifier itself.
    const named_ident* known =
        std::find_if(std::begin(predef_idents), std::end(predef_idents),
                     [&](const named_ident& n) { return n.name == std::string(order[i]); });
    // Guards the next line, which would otherwise read past the end of the table.
    ASSERT_NE(known, std::end(predef_idents));
    EXPECT_EQ(added[i]->id, *known->id);
  }
}

TEST_F(InitialEnv, TypeDeclarations) {
  constexpr Type_immediacy::t Always = Type_immediacy::t::Always;
  constexpr Type_immediacy::t Unknown = Type_immediacy::t::Unknown;
  using K = type_kind::kind_t;
  struct row {
    const char* name;
    std::vector<Variance::t> variance;  // one per parameter
    K kind;
    std::vector<std::string> constructors;
    Type_immediacy::t immediate;
  };
  // The length of the variance list also serves as the expected arity, as with {Variance::full}
  // for array, which means one parameter. Among the variants, bool and unit have only constructors
  // without arguments and are always immediate, while list and option each have one that carries
  // data and are not.
  const row rows[] = {
      {"array", {Variance::full}, K::Type_abstract, {}, Unknown},
      {"bool", {}, K::Type_variant, {"false", "true"}, Always},
      {"char", {}, K::Type_abstract, {}, Always},
      {"exn", {}, K::Type_open, {}, Unknown},
      {"extension_constructor", {}, K::Type_abstract, {}, Unknown},
      {"float", {}, K::Type_abstract, {}, Unknown},
      {"floatarray", {}, K::Type_abstract, {}, Unknown},
      {"int", {}, K::Type_abstract, {}, Always},
      {"int32", {}, K::Type_abstract, {}, Unknown},
      {"int64", {}, K::Type_abstract, {}, Unknown},
      {"lazy_t", {Variance::covariant}, K::Type_abstract, {}, Unknown},
      {"list", {Variance::covariant}, K::Type_variant, {"[]", "::"}, Unknown},
      {"nativeint", {}, K::Type_abstract, {}, Unknown},
      {"option", {Variance::covariant}, K::Type_variant, {"None", "Some"}, Unknown},
      {"string", {}, K::Type_abstract, {}, Unknown},
      {"unit", {}, K::Type_variant, {"()"}, Always},
  };
  const recorded_env* env = common();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const recorded_env* b = find(env, r.name);
    ASSERT_NE(b, nullptr);
    const type_declaration* d = b->type;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type_arity, static_cast<int>(r.variance.size()));
    ASSERT_EQ(d->type_params.size(), r.variance.size());
    // Parameters have to be unnamed variables at the generic level.
    for (type_expr* p : d->type_params) {
      auto* v = dyn_as<Tvar>(p->desc);
      ASSERT_NE(v, nullptr);
      EXPECT_FALSE(v->name.has_value());
      EXPECT_EQ(p->level, Btype::generic_level);
      EXPECT_EQ(p->scope, 0);
    }
    EXPECT_EQ(std::vector<Variance::t>(d->type_variance.begin(), d->type_variance.end()),
              r.variance);
    // Expects one Ind per parameter, so list needs a single entry and int an empty list.
    EXPECT_EQ(
        std::vector<Separability::t>(d->type_separability.begin(), d->type_separability.end()),
        std::vector<Separability::t>(r.variance.size(), Separability::t::Ind));
    EXPECT_EQ(d->type_kind->kind, r.kind);
    std::vector<std::string> names;
    // For kinds other than variant the names stay empty, and the comparison after this block then
    // checks that the row lists no constructors either.
    if (auto* v = dyn_as<Type_variant>(d->type_kind)) {
      EXPECT_EQ(v->repr, variant_representation::Variant_regular);
      for (const constructor_declaration* cd : v->cstrs) {
        names.push_back(Ident::name(cd->cd_id).str());
        EXPECT_TRUE(Ident::is_predef(cd->cd_id));
        EXPECT_EQ(cd->cd_args->kind, constructor_arguments::kind_t::Args_tuple);
        EXPECT_FALSE(cd->cd_res.has_value());
        EXPECT_EQ(cd->cd_loc, Location::none);
        EXPECT_TRUE(cd->cd_attributes.empty());
        // The name was pushed a few lines above, so back() is the current constructor: for the
        // cons constructor the expected text is <predef:::>.
        EXPECT_EQ(uid_text(cd->cd_uid), "<predef:" + names.back() + ">");
      }
    }
    EXPECT_EQ(names, r.constructors);
    EXPECT_EQ(d->type_immediate, r.immediate);
    EXPECT_EQ(d->type_private, Asttypes::private_flag::Public);
    EXPECT_FALSE(d->type_manifest.has_value());
    EXPECT_FALSE(d->type_is_newtype);
    EXPECT_EQ(d->type_expansion_scope, 0);
    EXPECT_EQ(d->type_loc, Location::none);
    EXPECT_TRUE(d->type_attributes.empty());
    EXPECT_FALSE(d->type_unboxed_default);
    // A type's uid is built from its own name, in the same form as the uids of its constructors.
    EXPECT_EQ(uid_text(d->type_uid), std::string("<predef:") + r.name + ">");
  }
}

TEST_F(InitialEnv, ConstructorArgumentsReferToTheParameter) {
  const recorded_env* env = common();
  struct row {
    const char* type;
    const char* constructor;
    size_t arity;
  };
  const row rows[] = {
      {"bool", "false", 0}, {"bool", "true", 0},   {"unit", "()", 0},     {"list", "[]", 0},
      {"list", "::", 2},    {"option", "None", 0}, {"option", "Some", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.constructor);
    const type_declaration* d = find(env, r.type)->type;
    const constructor_declaration* cd = nullptr;
    // Looks the constructor up by name, so this test does not depend on the order of the
    // declarations.
    for (const constructor_declaration* c : as<Type_variant>(d->type_kind)->cstrs)
      if (Ident::name(c->cd_id) == r.constructor) cd = c;
    ASSERT_NE(cd, nullptr);
    arena_list<type_expr*> args = as<Args_tuple>(cd->cd_args)->types;
    ASSERT_EQ(args.size(), r.arity);
    if (r.arity > 0) {
      // The argument has to be the very node that is the type's parameter. A separate variable
      // would leave the element type unconnected to the type, so that Some of an int would not say
      // anything about the option's parameter.
      EXPECT_EQ(args[0], d->type_params[0]);
    }
  }
  // The list constructor takes the element and the list, not one tuple.
  const type_declaration* list = find(env, "list")->type;
  // Index 1 in the constructors is cons, after the empty list, and index 1 in its types is the
  // tail. The tail has to be a list over the same parameter node as the declaration.
  type_expr* tail = as<Args_tuple>(as<Type_variant>(list->type_kind)->cstrs[1]->cd_args)->types[1];
  expect_generic_constr(tail, Predef::path_list, {list->type_params[0]});
}

TEST_F(InitialEnv, ConstructorsAreListedInTheOrderOfTheirTags) {
  const recorded_env* env = common();
  struct row {
    const char* type;
    std::vector<std::string> tags;
  };
  // C marks a constant constructor and B one with arguments, and the two are counted separately
  // from 0. So list gives C0 for the empty list and B0 for cons, while bool, with two constants,
  // gives C0 and C1.
  const row rows[] = {
      {"bool", {"C0", "C1"}},
      {"unit", {"C0"}},
      {"list", {"C0", "B0"}},
      {"option", {"C0", "B0"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    const recorded_env* b = find(env, r.type);
    std::vector<std::string> tags;
    for (auto& [id, cd] :
         Datarepr::constructors_of_type(interned_string("Unit"), Path::ident(b->id), b->type)) {
      // A tag of neither kind adds no entry, so it would show up as a missing element in the
      // comparison.
      if (auto* c = dyn_as<Tag_constant>(cd->cdesc_tag)) tags.push_back("C" + std::to_string(c->n));
      if (auto* c = dyn_as<Tag_block>(cd->cdesc_tag)) tags.push_back("B" + std::to_string(c->n));
    }
    EXPECT_EQ(tags, r.tags);
  }
}

TEST_F(InitialEnv, Exceptions) {
  // The three shapes an exception's arguments take: none, one string, or one tuple of a string and
  // two ints.
  enum args_kind { no_args, text, position };
  struct row {
    const char* name;
    args_kind args;
  };
  const row rows[] = {
      {"Assert_failure", position}, {"Division_by_zero", no_args},
      {"End_of_file", no_args},     {"Failure", text},
      {"Invalid_argument", text},   {"Match_failure", position},
      {"Not_found", no_args},       {"Out_of_memory", no_args},
      {"Stack_overflow", no_args},  {"Sys_blocked_io", no_args},
      {"Sys_error", text},          {"Undefined_recursive_module", position},
  };
  const recorded_env* env = common();
  // Tuple nodes met so far, used to check that the three exceptions with a position do not share
  // one.
  std::vector<type_expr*> tuples;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const extension_constructor* x = find(env, r.name)->ext;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ext_type_path, Predef::path_exn);
    EXPECT_TRUE(x->ext_type_params.empty());
    arena_list<type_expr*> args = as<Args_tuple>(x->ext_args)->types;
    switch (r.args) {
      case no_args: EXPECT_TRUE(args.empty()); break;
      case text:
        ASSERT_EQ(args.size(), 1u);
        EXPECT_EQ(args[0], Predef::type_string);
        break;
      case position: {
        // One argument is expected, not three: the string and the two ints are packed in a single
        // tuple.
        ASSERT_EQ(args.size(), 1u);
        type_expr* t = args[0];
        EXPECT_EQ(t->level, Btype::generic_level);
        EXPECT_EQ(t->scope, 0);
        auto* tuple = dyn_as<Ttuple>(t->desc);
        ASSERT_NE(tuple, nullptr);
        EXPECT_EQ(
            std::vector<type_expr*>(tuple->types.begin(), tuple->types.end()),
            (std::vector<type_expr*>{Predef::type_string, Predef::type_int, Predef::type_int}));
        for (type_expr* u : tuples) EXPECT_NE(u, t);
        // Added after the comparison, since the node would otherwise be compared with itself.
        tuples.push_back(t);
        break;
      }
    }
    EXPECT_FALSE(x->ext_ret_type.has_value());
    EXPECT_EQ(x->ext_private, Asttypes::private_flag::Public);
    EXPECT_EQ(x->ext_loc, Location::none);
    EXPECT_EQ(uid_text(x->ext_uid), std::string("<predef:") + r.name + ">");
    // Must hold before element 0 is read below. The attribute is a bare marker: its payload is a
    // structure with no items.
    ASSERT_EQ(x->ext_attributes.size(), 1u);
    const Parsetree::attribute* a = x->ext_attributes[0];
    EXPECT_EQ(a->attr_name.txt, "tavik.warn_on_literal_pattern");
    EXPECT_EQ(a->attr_name.loc, Location::none);
    auto* payload = dyn_as<Parsetree::Payload_structure>(a->attr_payload);
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->items.empty());
    EXPECT_EQ(a->attr_loc, Location::none);
  }
}

TEST_F(InitialEnv, TheAttributeTakesTheBuildersDefaultLocation) {
  Location::t here = Location::in_file("here.qx");
  // The builder has to run inside the callback, because the default location is in force only
  // there. The bindings are inspected afterwards, which works because the fixture keeps them.
  const recorded_env* env = Ast_helper::with_default_loc(here, [&] { return common(); });
  for (const recorded_env* b : bindings(env))
    if (b->ext) {
      // Exceptions built without a surrounding default location have Location::none here, as the
      // previous test expects, so a different value shows that the default was picked up.
      EXPECT_EQ(b->ext->ext_attributes[0]->attr_loc, here);
    }
}

TEST_F(InitialEnv, BytesIsAbstractInTheFirstAndStringInTheSecond) {
  auto [first, second] = both();
  // Both add bytes to one common environment.
  ASSERT_NE(first->prev, nullptr);
  // Comparing the pointers shows that the common part was built once and then extended twice. Two
  // separate builds would have equal contents but different nodes.
  EXPECT_EQ(first->prev, second->prev);
  // 16 types and 12 exceptions, with bytes itself not counted.
  EXPECT_EQ(bindings(first->prev).size(), 28u);
  for (const recorded_env* e : {first, second}) {
    EXPECT_EQ(e->id, Predef::ident_bytes);
    ASSERT_NE(e->type, nullptr);
    EXPECT_EQ(e->type->type_kind->kind, type_kind::kind_t::Type_abstract);
    EXPECT_EQ(e->type->type_arity, 0);
    EXPECT_EQ(e->type->type_immediate, Type_immediacy::t::Unknown);
    EXPECT_EQ(uid_text(e->type->type_uid), "<predef:bytes>");
  }
  // The manifest is what tells the two apart: without one, bytes is a type of its own, and with
  // one it is equal to string. The kind is abstract in both cases.
  EXPECT_FALSE(first->type->type_manifest.has_value());
  ASSERT_TRUE(second->type->type_manifest.has_value());
  EXPECT_EQ(*second->type->type_manifest, Predef::type_string);
}

TEST_F(InitialEnv, DeclarationsLiveInTheProcessArena) {
  Arena unit;
  // Measured just before the build, because start-up has already put nodes in the process arena
  // and only the growth says anything.
  size_t before = Typing_arena::process().allocated_bytes();
  {
    // Makes another arena current, so an allocation that simply followed the current arena would
    // land in unit and be seen below. The recorded bindings are kept in the fixture's deque and do
    // not affect either count.
    Typing_arena::scope in_unit(unit);
    both();
  }
  EXPECT_EQ(unit.allocated_bytes(), 0u);
  // Growth shows that the call did allocate something; without this check, a build that made
  // nothing would pass as well.
  EXPECT_GT(Typing_arena::process().allocated_bytes(), before);
}

}  // namespace
}  // namespace tavik::predef_test
