// Inclusion of core declarations: values and primitives, type declarations in the order of their
// checks (alerts, arity, privacy, manifests, kinds, immediacy, variance), private rows and
// objects, extension constructors, and the comparison of records and variants with its keyed
// diffs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/sig_source.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/inclusion/includecore.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/subst.h"

namespace tavik::includecore_test {
namespace {

namespace S = test::sig_source;
namespace I = Includecore;
namespace tb = test::types;
using I::position;

// Base environment of this test file: `read` enters its first signature here, and the declarations
// built by hand are compared directly in it.
const Env::t* initial() { return Env::initial_safe_string(); }

// T picks the kind of signature item to look for. The last branch serves any other T, but its
// result converts to `const T*` only for extension constructors. A name absent from the signature
// throws, so a typo in a test's text ends that test with the missing name instead of a null
// pointer reaching the comparison.
template <class T>
const T* decl_of(Types::signature sg, std::string_view name) {
  const Types::signature_item* it = S::item(sg, name);
  if (!it) throw std::logic_error("no item " + std::string(name));
  if constexpr (std::is_same_v<T, Types::value_description>)
    return as<Types::Sig_value>(it)->decl;
  else if constexpr (std::is_same_v<T, Types::type_declaration>)
    return as<Types::Sig_type>(it)->decl;
  else
    return as<Types::Sig_typext>(it)->ext;
}

// Two signatures read one after the other, the second seeing the first; `env` sees the first,
// as the environment of a module inclusion does.
struct pair_of_sigs {
  Types::signature first, second;
  // Holds the declarations of `first` but not those of `second`, so a type of the second signature
  // is unknown here unless it is substituted away first.
  const Env::t* env;
};
// Reading the second text in `env1` lets it refer to the first one's types. In `type 'a t += E of
// 'a` as second text, `t` is the type that the first text declared.
pair_of_sigs read(std::string_view text1, std::string_view text2) {
  auto [sg1, env1] = S::enter(text1, initial());
  return {sg1, S::signature(text2, env1), env1};
}

// ---- Compact descriptions of mismatches ----

std::string position_word(position p) { return p == position::At_first ? "first" : "second"; }

// Declared early because the descriptions are mutually recursive: a constructor mismatch can hold
// a whole record patch, while `show_patch` calls `show` for each type difference. Both `show`
// overloads for reasons must also precede the `show_patch` template, since their arguments live in
// another namespace and lookup at instantiation would not find them here.
std::string show_patch_names(const I::record_patch& p);
std::string show_patch_names(const I::variant_patch& p);

// Two outcomes are expected: a type difference, or mutability on one side only. `std::get` throws
// for anything else, so an unexpected alternative cannot pass as "mutable".
std::string show(const I::field_mismatch& m) {
  if (std::holds_alternative<I::Field_type_differs>(m)) return "field type";
  return "mutable at " + position_word(std::get<I::Field_mutable_only_at>(m).pos);
}

std::string show(const I::constructor_mismatch& m) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, I::Constructor_type_differs>) return "constructor type";
        if constexpr (std::is_same_v<X, I::Constructor_arity_differs>) return "constructor arity";
        // The patch inside is itself keyed, so brackets nest. `A of { x : int; y : int }` against
        // `A of { x : int; z : int }` gives "inline record [change 2 y/z=]", and the caller wraps
        // that in "variant [type 1: ...]".
        if constexpr (std::is_same_v<X, I::Inline_record_differs>)
          return "inline record [" + show_patch_names(x.patch) + "]";
        if constexpr (std::is_same_v<X, I::Inline_record_only_at>)
          return "inline record at " + position_word(x.pos);
        if constexpr (std::is_same_v<X, I::Return_type_only_at>)
          return "return type at " + position_word(x.pos);
      },
      m);
}

// Each change as "change <pos> <got>/<expected>[=]" (= when the types match), "type <pos>:
// <reason>", "swap <p1> <p2>", "move <name> <got>-><expected>", "insert <pos> <name>",
// "delete <pos> <name>", separated by "; ".
template <class Diff, class Patch, class Name>
std::string show_patch(const Patch& patch, Name name) {
  // Changes are printed in the order of the patch, with nothing sorted, so the expected strings
  // also fix the order in which the diff lists its changes.
  std::string out;
  for (const auto& c : patch) {
    if (!out.empty()) out += "; ";
    // A mismatch pairs one item of each side at the same position and holds either a name
    // difference or a type difference. With `b : int` against `c : int` in second place the text
    // is "change 2 b/c=", and with `c : string` it is "change 2 b/c".
    if (const auto* m = std::get_if<typename Diff::Keyed_mismatch>(&c)) {
      if (const auto* n = std::get_if<typename Diff::Name_differs>(&m->m))
        out += "change " + std::to_string(n->pos) + " " + n->got + "/" + n->expected +
               (n->types_match ? "=" : "");
      else {
        // The overload of `show` follows from `Diff`: a field mismatch for records, a constructor
        // mismatch for variants.
        const auto& t = std::get<typename Diff::Type_differs>(m->m);
        out += "type " + std::to_string(t.pos) + ": " + show(t.reason);
      }
    } else if (const auto* s = std::get_if<typename Diff::Keyed_swap>(&c)) {
      // Positions count from 1: `{ x; y }` against `{ y; x }` prints "swap 1 2".
      out += "swap " + std::to_string(s->pos.first) + " " + std::to_string(s->pos.second);
    } else if (const auto* v = std::get_if<typename Diff::Keyed_move>(&c)) {
      // `got` is the place in the first declaration and `expected` the place in the second. For `{
      // a; b; c }` against `{ b; c; a }` the text is "move a 1->3".
      out += "move " + v->key + " " + std::to_string(v->got) + "->" + std::to_string(v->expected);
    } else if (const auto* i = std::get_if<typename Diff::Keyed_insert>(&c)) {
      // Insertions and deletions carry the whole declaration and not its name, which is why the
      // caller passes `name` to extract it. An inserted item exists only in the second
      // declaration.
      out += "insert " + std::to_string(i->pos) + " " + name(i->item);
    } else {
      // The last alternative, read with `std::get` so that an unforeseen kind of change throws.
      // The item exists only in the first declaration: `A | B | C` against `A | C` gives "delete 2
      // B".
      const auto& d = std::get<typename Diff::Keyed_delete>(c);
      out += "delete " + std::to_string(d.pos) + " " + name(d.item);
    }
  }
  return out;
}
// Instantiates the printer for labels; the name is copied into a string because `show_patch`
// concatenates strings.
std::string show_patch_names(const I::record_patch& p) {
  return show_patch<I::Record_diff>(
      p, [](const Types::label_declaration* l) { return std::string(l->ld_id->name.view()); });
}
std::string show_patch_names(const I::variant_patch& p) {
  return show_patch<I::Variant_diff>(
      p, [](const Types::constructor_declaration* c) { return std::string(c->cd_id->name.view()); });
}

// Maps a comparison result to the text used in the `expected` columns. An empty optional means
// that the second declaration accepts the first and becomes "none". Detail is kept where a test
// needs it, such as tag names and positions, and dropped elsewhere: a manifest mismatch is just
// "manifest".
std::string show(const std::optional<I::type_mismatch>& m) {
  if (!m) return "none";
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, I::Arity_differs>) return "arity";
        // The kind of privacy is printed as its enumerator's number, so reordering that
        // enumeration changes the expected strings. In the tables below 0 goes with a private
        // abbreviation, 1 with a variant, 2 with a record, 3 with an open type and 4 with a
        // private open row or object.
        if constexpr (std::is_same_v<X, I::Privacy_revealed>)
          return "privacy " + std::to_string(static_cast<int>(x.privacy));
        if constexpr (std::is_same_v<X, I::Kind_differs>) return "kind";
        if constexpr (std::is_same_v<X, I::Parameters_differ>) return "parameters";
        if constexpr (std::is_same_v<X, I::Manifest_differs>) return "manifest";
        if constexpr (std::is_same_v<X, I::Private_variant_differs>) {
          return std::visit(
              [](const auto& v) -> std::string {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, I::Only_second_closed>) return "row: second closed";
                if constexpr (std::is_same_v<V, I::Tag_only_at>)
                  return "row: " + v.tag + " only at " + position_word(v.pos);
                if constexpr (std::is_same_v<V, I::Tag_presence_differs>)
                  return "row: presence " + v.tag;
                if constexpr (std::is_same_v<V, I::Tag_types_differ>) return "row: types " + v.tag;
                // No tag is named here, unlike the case above. `A of int` against `A of string`
                // ends here, while an `A` with an argument on one side only is reported under its
                // tag.
                if constexpr (std::is_same_v<V, I::Row_types_differ>) return "row: types";
              },
              x.mismatch);
        }
        // Only a missing method is named; every other object mismatch shares the text "object:
        // types".
        if constexpr (std::is_same_v<X, I::Private_object_differs>) {
          if (const auto* mm = std::get_if<I::Method_missing>(&x.mismatch))
            return "object: missing " + mm->name;
          return "object: types";
        }
        if constexpr (std::is_same_v<X, I::Variance_differs>) return "variance";
        // A record mismatch is either a list of field changes or a difference in representation
        // alone, where the fields agree but one side is a flat float record.
        if constexpr (std::is_same_v<X, I::Record_differs>) {
          if (const auto* l = std::get_if<I::Field_list_differs>(&x.mismatch))
            return "record [" + show_patch_names(l->patch) + "]";
          return "float record at " +
                 position_word(std::get<I::Float_record_only_at>(x.mismatch).pos);
        }
        if constexpr (std::is_same_v<X, I::Variant_differs>)
          return "variant [" + show_patch_names(x.patch) + "]";
        if constexpr (std::is_same_v<X, I::Unboxed_only_at>)
          return "unboxed at " + position_word(x.pos);
        // Two outcomes share one alternative: a type that is not always immediate prints
        // "immediate", and any other violation prints "immediate64".
        if constexpr (std::is_same_v<X, I::Immediacy_violated>)
          return x.violation == Type_immediacy::Violation::t::Not_always_immediate ? "immediate"
                                                                                   : "immediate64";
      },
      *m);
}

// Within this namespace the fixture's name hides the namespace `Includecore` from here on, so the
// code under test has to be reached through the alias `I`.
class Includecore : public test::env_sigs::queued_checks {
 protected:
  // The type t of text1 against the type t of text2, seen as the module inclusion sees it: the
  // second's t (and its row type) stand for the first's.
  std::string types(std::string_view text1, std::string_view text2, bool mark = false) {
    // The text of the mismatch is the return value, but the comparison can also queue alerts as a
    // side effect. Tests interested in those discard the result and read `run_checks()` instead.
    pair_of_sigs s = read(text1, text2);
    const auto* t1 = as<Types::Sig_type>(S::item(s.first, "t"));
    const Path::t* p1 = Path::ident(t1->id);
    const Subst::t* sub = Subst::identity;
    // Both names are mapped to the first `t`. The second `t` has an identity of its own, so
    // without this a recursive mention, as in `A : { x : 'a } -> t`, would name two different
    // types and never match. The row type is added only when the second signature has one.
    for (const char* name : {"t", "t#row"})
      if (const auto* t2 = dyn_as<Types::Sig_type>(S::item(s.second, name)))
        sub = Subst::add_type_path(Path::ident(t2->id), p1, sub);
    // Done after the loop, when the substitution is complete. Only the second declaration is
    // rewritten; the first already speaks of its own `t`, which is what `s.env` knows.
    const Types::type_declaration* d2 =
        Subst::type_declaration(sub, decl_of<Types::type_declaration>(s.second, "t"));
    return show(I::type_declarations(Location::none, s.env, mark, "t", t1->decl, p1, d2));
  }
};

// ---- Values ----

TEST_F(Includecore, ValuesAreComparedByTypeThenByKind) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;  // "identity", "primitive" or the mismatch
  };
  // The first value must be at least as general as the second: `'a -> 'a` can serve as `int ->
  // int`, but not the other way round. Dropping from a primitive to a plain value is allowed at
  // the price of a coercion, while a plain value cannot become a primitive.
  const row rows[] = {
      {"val x : 'a -> 'a", "val x : int -> int", "identity"},
      {"val x : int -> int", "val x : 'a -> 'a", "type"},
      // The type is compared first, even between primitives.
      {"external x : int -> int = \"p\"", "external x : 'a -> 'a = \"q\"", "type"},
      {"external x : int -> int = \"p\"", "val x : int -> int", "primitive"},
      {"val x : int -> int", "external x : int -> int = \"p\"", "not primitive"},
      {"external x : int -> int = \"p\"", "external x : int -> int = \"p\"", "identity"},
      {"external x : int -> int = \"p\"", "external x : int -> int = \"q\"", "primitive differs"},
  };
  for (const row& r : rows) {
    pair_of_sigs s = read(r.first, r.second);
    const auto* v1 = decl_of<Types::value_description>(s.first, "x");
    const auto* v2 = decl_of<Types::value_description>(s.second, "x");
    std::string got;
    // Unlike the other comparisons of this file, which return an optional, this one returns the
    // coercion and reports a mismatch by throwing. `got` is therefore set on exactly one of the
    // two paths.
    try {
      const Typedtree::module_coercion* c = I::value_descriptions(Location::none, s.env, "x", v1, v2);
      if (c->kind == Typedtree::Coerce_identity::kind_v) {
        got = "identity";
      } else {
        const auto* p = as<Typedtree::Coerce_primitive>(c);
        got = "primitive";
        // The coercion mixes both sides: the primitive and its location come from the first
        // declaration, the type from the second, since that is the type at which the value is seen
        // from outside.
        EXPECT_EQ(p->pc_desc, as<Types::Val_primitive>(v1->val_kind)->prim);
        EXPECT_EQ(p->pc_type, v2->val_type);
        EXPECT_EQ(p->pc_env, s.env);
        EXPECT_EQ(p->pc_loc, v1->val_loc);
      }
    } catch (const I::Dont_match& e) {
      // Any mismatch other than the two named ones counts as "primitive differs", the outcome for
      // `"p"` against `"q"` at equal types.
      got = std::holds_alternative<I::Value_type_differs>(e.mismatch)        ? "type"
            : std::holds_alternative<I::Implementation_not_primitive>(e.mismatch) ? "not primitive"
                                                                                  : "primitive differs";
    }
    EXPECT_EQ(got, r.expected) << r.first << " / " << r.second;
  }
}

TEST_F(Includecore, PrimitivesReportTheirFirstDifference) {
  using Primitive::native_repr;
  // Wraps `Primitive::make` so that a row shows its five properties in one line: name, allocation,
  // native name, argument representations and result representation. The arity is varied through
  // the length of `args`.
  auto prim = [](std::string name, bool alloc, std::string native, std::vector<native_repr> args,
                 native_repr res) {
    return Primitive::make(std::move(name), alloc, std::move(native), std::move(args), res);
  };
  const native_repr v = Primitive::Tavik_repr{}, f = Primitive::Unboxed_float{},
                    u = Primitive::Untagged_int{};
  // Every row is compared with this description as the first side, so "at second" in an expected
  // string refers to the row's own primitive.
  const Primitive::description base = prim("p", true, "p_nat", {v, v, v}, v);
  struct row {
    Primitive::description other;
    std::string expected;
  };
  // Several rows differ in two properties at once to fix which is reported. The row with `q_nat`
  // and result `f` gives "native names", so the result is looked at later. The last row differs in
  // arguments 2 and 3 and reports only 2.
  const row rows[] = {
      {base, "none"},
      // Names win over allocation; allocation over native names.
      {prim("q", false, "p_nat", {v, v, v}, v), "names"},
      {prim("p", false, "q_nat", {v, v, v}, v), "noalloc at second"},
      {prim("p", true, "p_nat", {v, v}, v), "arities"},
      {prim("p", true, "q_nat", {v, v, v}, f), "native names"},
      {prim("p", true, "p_nat", {v, v, v}, f), "result"},
      {prim("p", true, "p_nat", {v, u, f}, v), "argument 2"},
  };
  auto show_prim = [](const std::optional<I::primitive_mismatch>& m) -> std::string {
    if (!m) return "none";
    if (std::holds_alternative<I::Different_names>(*m)) return "names";
    if (std::holds_alternative<I::Different_arities>(*m)) return "arities";
    // `&*m` unwraps the optional first: `get_if` needs a pointer to the variant inside it.
    if (const auto* n = std::get_if<I::Noalloc_only_at>(&*m)) return "noalloc at " + position_word(n->pos);
    if (std::holds_alternative<I::Different_native_names>(*m)) return "native names";
    if (std::holds_alternative<I::Different_result_repr>(*m)) return "result";
    return "argument " + std::to_string(std::get<I::Different_argument_repr>(*m).index);
  };
  for (const row& r : rows)
    EXPECT_EQ(show_prim(I::primitive_descriptions(base, r.other)), r.expected) << r.expected;
  // The same pair as in the table with its sides exchanged. The position names the side whose
  // allocation flag is false, so it moves from second to first.
  EXPECT_EQ(show_prim(I::primitive_descriptions(prim("p", false, "p_nat", {v, v, v}, v), base)),
            "noalloc at first");
}

// ---- Type declarations ----

TEST_F(Includecore, TypeDeclarationChecksRunInOrder) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // Parameters are matched by position and not by name. `'a t = 'a list` agrees with `'b t = 'b
  // list`, because the first parameters are paired before the manifests are compared. For the same
  // reason `('a, 'b) t = 'a` differs from `('a, 'b) t = 'b`.
  const row rows[] = {
      // Arity before privacy.
      {"type 'a t = private A", "type t = A", "arity"},
      {"type t = private { x : int }", "type t = { x : int }", "privacy 2"},
      {"type t = private A", "type t = A", "privacy 1"},
      {"type t = private ..", "type t = ..", "privacy 3"},
      {"type t = private int", "type t = int", "privacy 0"},
      {"type t = private [> `A ]", "type t = [ `A ]", "privacy 4"},
      {"type t = private < m : int; .. >", "type t = < m : int >", "privacy 4"},
      {"type t = private < m : int >", "type t = < m : int >", "privacy 0"},
      // A private abstract type reveals nothing; nor does a public first declaration.
      {"type t = private A", "type t", "none"},
      {"type t = A", "type t = private A", "none"},
      // An abstract second declaration takes any kind; an open one only an open kind.
      {"type t = A | B", "type t", "none"},
      {"type t = { x : int }", "type t", "none"},
      {"type t = ..", "type t", "none"},
      {"type t = A", "type t = ..", "kind"},
      {"type t = ..", "type t = ..", "none"},
      {"type t = { x : int }", "type t = A", "kind"},
      {"type t = int", "type t = string", "manifest"},
      {"type 'a t = 'a list", "type 'b t = 'b list", "none"},
      {"type ('a, 'b) t = 'a", "type ('a, 'b) t = 'b", "manifest"},
      // Only the second has a manifest: the first's path stands for it.
      {"type t", "type t = int", "manifest"},
      {"type t = A", "type t = int = A", "manifest"},
      // Immediacy only against an abstract type without manifest.
      {"type t = string", "type t [@@immediate]", "immediate"},
      {"type t [@@immediate64]", "type t [@@immediate]", "immediate"},
      {"type t", "type t [@@immediate64]", "immediate64"},
      {"type t [@@immediate]", "type t [@@immediate64]", "none"},
      {"type t = int", "type t = int [@@immediate]", "none"},
      // Variance: against an abstract type, the second's upper flags bound the first's.
      {"type +'a t", "type 'a t", "none"},
      {"type 'a t", "type +'a t", "variance"},
      {"type -'a t = 'a -> unit", "type +'a t", "variance"},
      // Against a private or open second declaration; a public concrete pair is not checked.
      {"type 'a t = private A of 'a", "type +'a t = private A of 'a", "variance"},
      {"type 'a t = ..", "type +'a t = ..", "variance"},
      {"type 'a t = A of 'a", "type +'a t = A of 'a", "none"},
  };
  // All rows share one test, so the two texts are added to the failure message to tell which one
  // failed.
  for (const row& r : rows) EXPECT_EQ(types(r.first, r.second), r.expected) << r.first << " / " << r.second;
}

TEST_F(Includecore, ParametersMustBeEqualWhenTheSecondHasNoManifest) {
  // A first declaration whose parameter is int (as a constraint would make it).
  Types::type_declaration d1 = *tb::type_decl({tb::var("a")});
  // Works on a copy of a built declaration, which is then adjusted. The arity stays 1, so the
  // comparison gets past the arity check and reaches the parameters.
  d1.type_params = tb::list({tb::constr(Predef::path_int)});
  // A fresh generic variable as parameter. Parameters have to be equal and not merely instances of
  // each other, so `int` against a variable is a mismatch even though the variable could be
  // instantiated to `int`.
  const Types::type_declaration* d2 = tb::type_decl({Btype::newgenvar()});
  auto m = I::type_declarations(Location::none, initial(), false, "t", tb::make(std::move(d1)),
                                Path::ident(test::scoped("t", 1, 1)), d2);
  EXPECT_EQ(show(m), "parameters");
}

TEST_F(Includecore, TheFirstPathStandsForItsTypeWhenOnlyTheSecondHasAManifest) {
  // type u = t against the abstract t itself.
  auto [sg, env] = S::enter("type t type u = t", initial());
  // The first declaration has no manifest, so its path is compared with the manifest of `u`, which
  // is that same `t`. Both declarations come from one signature and already share the identity of
  // `t`, hence no substitution as in `types`.
  const auto* t = as<Types::Sig_type>(S::item(sg, "t"));
  auto m = I::type_declarations(Location::none, env, false, "t", t->decl, Path::ident(t->id),
                                decl_of<Types::type_declaration>(sg, "u"));
  EXPECT_EQ(show(m), "none");
}

TEST_F(Includecore, VariancesAgainstAnAbstractDeclarationAreImplications) {
  namespace V = Types::Variance;
  // Sets the variance flags directly on a copy of a declaration with one parameter, which gives
  // control over single flags such as `Flag_inj` and `Flag_pos`.
  auto with_variance = [](V::t v) {
    Types::type_declaration d = *tb::type_decl({Btype::newgenvar()});
    d.type_variance = tb::list({v});
    return tb::make(std::move(d));
  };
  // The two upper bounds used below: one allows positive occurrences only, the other positive and
  // negative ones.
  const V::t pos_only = V::single(V::Flag_may_pos);
  const V::t both = V::single(V::Flag_may_pos) | V::single(V::Flag_may_neg);
  auto check = [&](V::t v1, V::t v2) {
    return show(I::type_declarations(Location::none, initial(), false, "t", with_variance(v1),
                                     Path::ident(test::scoped("t", 1, 1)), with_variance(v2)));
  };
  // Upper flags of the first must be contained in those of the second. `pos_only` fits within
  // `both`; the reverse fails because the first may occur negatively and the second does not allow
  // it.
  EXPECT_EQ(check(pos_only, both), "none");
  EXPECT_EQ(check(both, pos_only), "variance");
  // Lower flags: those of the second must be known of the first.
  EXPECT_EQ(check(both | V::single(V::Flag_inj), both | V::single(V::Flag_inj)), "none");
  // Lower flags go the opposite way. Here the second promises `Flag_inj` and the first does not
  // know it, a mismatch. In the next check the first knows `Flag_pos` beyond what the second asks
  // for, which is accepted.
  EXPECT_EQ(check(both, both | V::single(V::Flag_inj)), "variance");
  EXPECT_EQ(check(both | V::single(V::Flag_pos), both), "none");
}

TEST_F(Includecore, AlertsOfTheFirstDeclarationMissingFromTheSecondAreEmitted) {
  // Called for its side effect only. The two declarations match, so the alert does not depend on a
  // mismatch.
  types("type t [@@deprecated \"old\"]", "type t");
  std::string out = run_checks();
  EXPECT_NE(out.find("deprecated"), std::string::npos) << out;
  EXPECT_NE(out.find("old"), std::string::npos) << out;
  types("type t [@@deprecated \"old\"]", "type t [@@deprecated \"old\"]");
  // An empty result shows two things: an alert present on both sides is not emitted, and the
  // previous `run_checks()` left nothing of the first alert behind.
  EXPECT_EQ(run_checks(), "");
  // Fields: the deprecated-mutable alert of the first record's field.
  types("type t = { mutable a : int [@deprecated_mutable \"no\"] }", "type t = { mutable a : int }");
  out = run_checks();
  EXPECT_NE(out.find("mutating field a"), std::string::npos) << out;
}

TEST_F(Includecore, MarkingExportsTheConstructorsBeforeAnyMismatch) {
  for (bool mark : {false, true}) {
    auto [sg1, env1] = S::enter("type t = A | B", initial());
    const auto* t1 = as<Types::Sig_type>(S::item(sg1, "t"));
    // The returned environment is dropped on purpose; the call matters for the unused-constructor
    // check it sets up, which ends in Warning 37 when nothing marks the constructors. It has to
    // come before the comparison, so that marking has something to act on.
    Env::add_type(true, t1->id, t1->decl, initial());
    const auto* d2 = decl_of<Types::type_declaration>(S::signature("type t = A", env1), "t");
    auto m = I::type_declarations(Location::none, env1, mark, "t", t1->decl, Path::ident(t1->id), d2);
    // The mismatch is the same with and without marking: `mark` changes the warnings and not the
    // verdict.
    EXPECT_EQ(show(m), "variant [delete 2 B]");
    const std::string out = run_checks();
    // True when the warning is absent exactly if `mark` is set. With `mark` false the text must be
    // found, so the left side is false and equals `mark`.
    EXPECT_EQ(out.find("Warning 37") == std::string::npos, mark) << out;
  }
}

// ---- Private rows and objects ----

TEST_F(Includecore, PrivateRowsAreComparedTagByTag) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // Extra tags are judged by the second row. If it is open, the first may have more tags but not
  // fewer: "A, B" fits "A", and the reverse reports B. If it is closed, a tag known only to the
  // first is reported. In the presence row the second declares B present, while the first only
  // allows it.
  const row rows[] = {
      {"type t = private [> `A | `B ]", "type t = private [> `A ]", "none"},
      {"type t = private [> `A ]", "type t = private [> `A | `B ]", "row: B only at second"},
      {"type t = private [< `A | `B ]", "type t = private [< `A | `B ]", "none"},
      {"type t = private [< `A | `B ]", "type t = private [< `A ]", "row: B only at first"},
      {"type t = private [< `A | `B | `C > `A ]", "type t = private [< `A | `B | `C > `A `B ]",
       "row: presence B"},
      {"type t = private [> `A of int ]", "type t = private [> `A ]", "row: types A"},
      {"type t = private [> `A of int ]", "type t = private [> `A of string ]", "row: types"},
      {"type t = private [< `A of int ]", "type t = private [< `A of & int ]", "row: types A"},
      {"type t = private [> `A ]", "type t = private [< `A ]", "row: second closed"},
      {"type t = private < a : int; b : int; .. >", "type t = private < a : int; .. >", "none"},
      {"type t = private < a : int; .. >", "type t = private < a : int; b : int; .. >",
       "object: missing b"},
      {"type t = private < a : int; .. >", "type t = private < a : string; .. >",
       "object: types"},
  };
  for (const row& r : rows)
    EXPECT_EQ(types(r.first, r.second), r.expected) << r.first << " / " << r.second;
}

TEST_F(Includecore, PrivateAbbreviationsCompareThroughTheFirstsExpansion) {
  // The second case needs `u` to be expanded to `int`, which works because `u` is declared in the
  // first signature and so known to `s.env`. The third shows that a private second manifest still
  // has to agree with the first type.
  EXPECT_EQ(types("type t = int", "type t = private int"), "none");
  EXPECT_EQ(types("type u = int type t = private u", "type t = private int"), "none");
  EXPECT_EQ(types("type t = string", "type t = private int"), "manifest");
}

// ---- Records and variants ----

TEST_F(Includecore, RecordsAndVariantsExplainTheirDifferencesAsKeyedDiffs) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // The unboxed check comes before those on representation and fields. `{ a : float }` is a flat
  // float record on the first side, yet against an unboxed `{ a : float }` the report is "unboxed
  // at second" and not a float difference. Moves and swaps are told apart too: `a` passing over
  // both `b` and `c` is one move, not two swaps.
  const row rows[] = {
      {"type t = { a : int; b : string }", "type t = { a : int; b : string }", "none"},
      // A renamed field is one change, cheaper than a deletion and an insertion.
      {"type t = { a : int; b : int }", "type t = { a : int; c : int }", "record [change 2 b/c=]"},
      {"type t = { a : int; b : int }", "type t = { a : int; c : string }",
       "record [change 2 b/c]"},
      {"type t = { x : int; y : int }", "type t = { y : int; x : int }", "record [swap 1 2]"},
      {"type t = { a : int; b : int; c : int }", "type t = { b : int; c : int; a : int }",
       "record [move a 1->3]"},
      {"type t = { a : int }", "type t = { a : int; b : int }", "record [insert 2 b]"},
      {"type t = { a : int; b : int }", "type t = { a : int }", "record [delete 2 b]"},
      {"type t = { mutable a : int }", "type t = { a : int }",
       "record [type 1: mutable at first]"},
      {"type t = { a : int }", "type t = { mutable a : int }",
       "record [type 1: mutable at second]"},
      {"type t = { a : int } [@@unboxed]", "type t = { a : int }", "unboxed at first"},
      {"type t = { a : int }", "type t = { a : int } [@@unboxed]", "unboxed at second"},
      {"type t = { a : float }", "type t = { a : float } [@@unboxed]", "unboxed at second"},
      {"type t = { a : float }", "type t = { a : float }", "none"},
      {"type t = { a : float; b : float }", "type t = { a : float; b : float } [@@unboxed]",
       "unboxed at second"},
      {"type t = A of int * int", "type t = A of int * int * int",
       "variant [type 1: constructor arity]"},
      {"type t = A : int -> t", "type t = A of int", "variant [type 1: return type at first]"},
      {"type t = A of int", "type t = A : int -> t", "variant [type 1: return type at second]"},
      {"type t = A of { x : int }", "type t = A of int", "variant [type 1: inline record at first]"},
      {"type t = A of int", "type t = A of { x : int }",
       "variant [type 1: inline record at second]"},
      {"type t = A of { x : int; y : int }", "type t = A of { x : int; z : int }",
       "variant [type 1: inline record [change 2 y/z=]]"},
      {"type t = A of int", "type t = A of string", "variant [type 1: constructor type]"},
      {"type t = A | B", "type t = B | A", "variant [swap 1 2]"},
      {"type t = A | B | C", "type t = A | C", "variant [delete 2 B]"},
      {"type t = A of int [@@unboxed]", "type t = A of int", "unboxed at first"},
      {"type t = A of int", "type t = A of int [@@unboxed]", "unboxed at second"},
  };
  for (const row& r : rows) EXPECT_EQ(types(r.first, r.second), r.expected) << r.first << " / " << r.second;
  // Flat float records against regular ones (built by hand: the reader makes every all-float
  // record flat).
  auto record = [](const Types::record_representation* rep) {
    // Fixes everything except the representation: one field `a` of type float. The reported
    // difference can then only come from `rep`.
    return tb::type_decl({}, tb::make(Types::Type_record{
                                 .labels = tb::list({tb::label("a", tb::constr(Predef::path_float))}),
                                 .repr = rep}));
  };
  const Types::type_declaration* flat = record(constant_node<Types::Record_float>());
  const Types::type_declaration* regular = record(constant_node<Types::Record_regular>());
  // One path can serve both calls, as neither declaration mentions the type itself.
  const Path::t* p = Path::ident(test::scoped("t", 1, 1));
  // The position names the side that is flat, so exchanging the arguments turns "first" into
  // "second".
  EXPECT_EQ(show(I::type_declarations(Location::none, initial(), false, "t", flat, p, regular)),
            "float record at first");
  EXPECT_EQ(show(I::type_declarations(Location::none, initial(), false, "t", regular, p, flat)),
            "float record at second");
}

// Type variables are paired across the whole field list. In the first check `x` pairs `'a` with
// `'a`, so `y` would need `'b` to match an `'a` that is already taken, and field 2 is reported.
TEST_F(Includecore, EarlierFieldsTakePartInTheComparisonOfLaterOnes) {
  // The result types leave the variables free: only the pairing made at x tells 'b from 'a.
  EXPECT_EQ(types("type t = A : { x : 'a; y : 'b } -> t", "type t = A : { x : 'a; y : 'a } -> t"),
            "variant [type 1: inline record [type 2: field type]]");
  // A consistent renaming is accepted: `x` pairs `'a` with `'b` and `y` pairs `'b` with `'a`, and
  // neither pairing contradicts the other.
  EXPECT_EQ(types("type t = A : { x : 'a; y : 'b } -> t", "type t = A : { x : 'b; y : 'a } -> t"),
            "none");
}

TEST_F(Includecore, VariantsOfDifferentLengthsSkipTheQuickCheckAndItsAlerts) {
  types("type t = A [@deprecated \"a\"] | B", "type t = A | B");
  EXPECT_NE(run_checks().find("deprecated"), std::string::npos);
  // Two constructors against one: the types differ, and the alert on `A` stays silent although `A`
  // stands first on both sides.
  types("type t = A [@deprecated \"a\"] | B", "type t = A");
  EXPECT_EQ(run_checks(), "");
  // The quick check stops at the first pair whose names differ.
  types("type t = B | A [@deprecated \"a\"]", "type t = A | B");
  // `B` meets `A` in the first pair and the check ends there, before the pair that holds the alert
  // on the first declaration's `A`.
  EXPECT_EQ(run_checks(), "");
}

// ---- Extension constructors ----

TEST_F(Includecore, ExtensionConstructors) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // Privacy counts in one direction: a private first constructor cannot be exported as public,
  // while a public one may become private. The remaining expected strings are those of ordinary
  // constructors, since an extension difference wraps the same kind of mismatch.
  const row rows[] = {
      {"exception E of int", "exception E of int", "none"},
      {"exception E of int", "exception E of string", "constructor type"},
      {"exception E of int", "exception E of int * int", "constructor arity"},
      {"exception E of { x : int }", "exception E of int", "inline record at first"},
      {"type 'a t = .. type 'a t += E of 'a", "type 'a t += E of 'a", "none"},
      {"type 'a t = .. type 'a t += private E of 'a", "type 'a t += E of 'a", "private"},
      {"type 'a t = .. type 'a t += E of 'a", "type 'a t += private E of 'a", "none"},
      {"type 'a t = .. type 'a t += E : int -> int t", "type 'a t += E of 'a",
       "return type at first"},
  };
  for (const row& r : rows) {
    pair_of_sigs s = read(r.first, r.second);
    const auto* e1 = as<Types::Sig_typext>(S::item(s.first, "E"));
    // No substitution is needed here, unlike in `types`: the second text was read in `s.env`, so
    // the `t` it extends is already the first signature's.
    auto m = I::extension_constructors(Location::none, s.env, false, e1->id, e1->ext,
                                       decl_of<Types::extension_constructor>(s.second, "E"));
    // Stays "none" when the optional is empty; both tests below check `m` before looking inside
    // it.
    std::string got = "none";
    if (m && std::holds_alternative<I::Extension_privacy_revealed>(*m)) got = "private";
    if (m && std::holds_alternative<I::Extension_differs>(*m))
      got = show(std::get<I::Extension_differs>(*m).mismatch);
    EXPECT_EQ(got, r.expected) << r.first << " / " << r.second;
  }
  // Different extended types: a type difference before the arguments are looked at.
  pair_of_sigs s = read("type a = .. type b = .. type a += E", "type b += E of int");
  // Here `E` extends `a` on one side and `b` on the other, and has no argument against one `int`.
  // Had the arguments been compared first, the answer would be "constructor arity".
  const auto* e1 = as<Types::Sig_typext>(S::item(s.first, "E"));
  auto m = I::extension_constructors(Location::none, s.env, false, e1->id, e1->ext,
                                     decl_of<Types::extension_constructor>(s.second, "E"));
  // An assertion that stops the test, because the next line dereferences the optional and reads
  // this very alternative.
  ASSERT_TRUE(m && std::holds_alternative<I::Extension_differs>(*m));
  EXPECT_EQ(show(std::get<I::Extension_differs>(*m).mismatch), "constructor type");
}

}  // namespace
}  // namespace tavik::includecore_test
