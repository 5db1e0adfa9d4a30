/*
 * Decides whether two record or variant bodies agree, and explains the difference when they do
 * not. Both kinds follow the same path: a pass over pairs at equal positions that stops at the
 * first disagreement, then, on failure, a diff run by Make_diff with the local ops as its policy.
 * Types are compared by appending them to the declaration's parameters and testing the two lists
 * for equality up to renaming, which ties the variables in a body to the parameters. Constructor
 * arguments that are inline records go back through the record comparison. Alerts come from the
 * first pass, so the diff can compare a pair again without repeating them.
 */
#include "tavik/typing/inclusion/includecore_records.h"

#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Includecore {

// Cons adds at the front, so the loop runs from the last parameter to the first to keep the order:
// for parameters a, b it conses b, then a, and returns a, b. An empty list gives an empty result.
// The index stops at 1 and reads i - 1, since a size_t cannot go below zero.
type_list to_type_list(arena_list<type_expr*> params) {
  Arena& a = Typing_arena::current();
  type_list l;
  for (size_t i = params.size(); i > 0; --i) l = a.cons(params[i - 1], l);
  return l;
}

namespace {

// The types of `front` in their order, then `last`.
arena_list<type_expr*> followed_by(type_list front, arena_list<type_expr*> last) {
  Arena& a = Typing_arena::current();
  // The storage is sized for both lists at once, so the two loops below must write exactly
  // front.size() + last.size() items.
  type_expr** items = a.list_storage<type_expr*>(front.size() + last.size());
  size_t n = 0;
  for (type_expr* t : front) items[n++] = t;
  for (type_expr* t : last) items[n++] = t;
  return arena_list<type_expr*>::of_storage(items);
}
arena_list<type_expr*> followed_by(type_list front, type_expr* last) {
  return followed_by(front, Typing_arena::current().make_list({last}));
}

// Ctype::equal with variables renamed; the failure when there is one.
std::optional<Errortrace::equality_error> unequal(const Env::t* env, arena_list<type_expr*> l1,
                                                  arena_list<type_expr*> l2) {
  // Ctype::equal reports a difference by throwing, and this turns the throw into a value the
  // callers can test. Only Equality is caught; another exception passes through.
  try {
    Ctype::equal(env, true, l1, l2);
    return std::nullopt;
  } catch (const Ctype::Equality& e) {
    return e.error;
  }
}

std::string name_of(const Ident::t* id) { return std::string(id->name.view()); }

// Alerts are checked by the quick checks only, never while a diff is computed.
enum class alerts : bool { off, on };

// Keeping costs nothing, a changed name 10 when the types match and 15 when they do not, every
// other change 10: a renamed item is always cheaper than a deletion and an insertion.
template <class Diff>
int keyed_weight(const typename Diff::Plain::change& c) {
  using Plain = typename Diff::Plain;
  if (const auto* d = std::get_if<typename Plain::Altered>(&c)) {
    // A renamed label or constructor whose type still matches is preferred to one whose type
    // changed too, so the diff pairs a lone old name with the new name of the same type.
    if (const auto* n = std::get_if<typename Diff::Name_differs>(&d->diff))
      return n->types_match ? 10 : 15;
    return 10;
  }
  // A deletion and an insertion cost 10 each, 20 together, against at most 15 for a rename.
  return std::holds_alternative<typename Plain::Kept>(c) ? 0 : 10;
}

}  // namespace

// ---- Records ----

namespace Record_diffing {

// Mutability is tested before the types, so a pair that differs in both is reported as a
// mutability mismatch. The names are not looked at; callers compare them.
std::optional<field_mismatch> compare_labels(const Env::t* env, type_list params1,
                                             type_list params2,
                                             const Types::label_declaration* ld1,
                                             const Types::label_declaration* ld2) {
  if (ld1->ld_mutable != ld2->ld_mutable)
    return Field_mutable_only_at{ld1->ld_mutable == Asttypes::mutable_flag::Mutable
                                     ? position::At_first
                                     : position::At_second};
  // The label types go after the parameters so that one renaming must fit both. With parameters a,
  // b and label type a against parameters c, d and label type d, the lists are a, b, a and c, d,
  // d: a is first paired with c, then with d, and the comparison fails.
  if (auto e = unequal(env, followed_by(params1, ld1->ld_type), followed_by(params2, ld2->ld_type)))
    return Field_type_differs{std::move(*e)};
  return std::nullopt;
}

namespace {

// Each label is compared with the parameters and the labels before it: compare_labels on the
// lists grown label by label. One comparison carried on from label to label, keeping its
// renaming and its visited pairs, succeeds exactly where those do (a renaming of the earlier
// types that they all accept is the one the later ones extend, whatever the order the types
// are met in), in time linear in the record rather than quadratic.
bool equal_(alerts al, const Location::t& loc, const Env::t* env, type_list params1,
            type_list params2, labels labels1, labels labels2) {
  // The renaming and the visited pairs live outside the loop because later labels must agree with
  // the choices made for earlier ones. Created afresh for each label, they would let one variable
  // stand for different variables in different labels.
  Ctype::renaming subst;
  Btype::Node_pairs::t pairs = Btype::create(11);
  for (size_t i = 0;; ++i) {
    // The lengths are checked when either list runs out, after the leading pairs have been
    // compared. For x, y against x, the pair x is compared, then i is 1 and 2 == 1 gives false.
    // Two empty lists are equal at once, without the parameters being compared.
    if (i == labels1.size() || i == labels2.size()) return labels1.size() == labels2.size();
    const Types::label_declaration* ld1 = labels1[i];
    const Types::label_declaration* ld2 = labels2[i];
    if (ld1->ld_id->name != ld2->ld_id->name) return false;
    // This runs after the name test, so both attributes belong to the same label, and before the
    // mutability test, so the check is made even for a pair that is then rejected.
    if (al == alerts::on)
      Builtin_attributes::check_deprecated_mutable_inclusion(ld1->ld_loc, ld2->ld_loc, loc,
                                                             ld1->ld_attributes,
                                                             ld2->ld_attributes,
                                                             ld1->ld_id->name.view());
    if (ld1->ld_mutable != ld2->ld_mutable) return false;  // compare_labels' first test
    // The parameters go in with the first label only. From then on subst holds their pairing, so
    // later labels pass just their own type.
    arena_list<type_expr*> l1 = i == 0 ? followed_by(params1, ld1->ld_type)
                                       : Typing_arena::current().make_list({ld1->ld_type});
    arena_list<type_expr*> l2 = i == 0 ? followed_by(params2, ld2->ld_type)
                                       : Typing_arena::current().make_list({ld2->ld_type});
    if (Ctype::eqtype_list(true, pairs, subst, env, l1, l2).failed()) return false;
  }
}

// The policy for the record diff: test judges one pair of labels under the current state, and
// update passes the types of kept pairs on to later tests.
struct ops {
  using Plain = Record_diff::Plain;
  static int weight(const Plain::change& c) { return keyed_weight<Record_diff>(c); }
  static result<std::monostate, Record_diff::mismatch> test(const diff_state& s,
                                                             const Record_diff::left& l,
                                                             const Record_diff::right& r) {
    // The types are compared even when the names differ, because the result fills types_match,
    // from which weight chooses 10 or 15.
    std::optional<field_mismatch> m = compare_labels(s.env, s.params1, s.params2, l.data, r.data);
    // A name difference takes precedence over a type difference; the details of the latter are
    // then dropped and only the flag remains.
    if (l.data->ld_id->name != r.data->ld_id->name)
      return Error(Record_diff::mismatch(Record_diff::Name_differs{
          l.pos, name_of(l.data->ld_id), name_of(r.data->ld_id), !m.has_value()}));
    if (m) return Error(Record_diff::mismatch(Record_diff::Type_differs{l.pos, l.data, r.data, *m}));
    return Ok();
  }
  // Only a kept pair extends the state, on both sides together, so the two lists stay aligned.
  // From parameter a, keeping a label of type int gives int, a, and compare_labels then appends
  // the next label's type at the end. Types from altered, inserted or deleted labels are left out,
  // so they do not constrain later pairs.
  static diff_state update(const Plain::change& c, const diff_state& s) {
    const auto* k = std::get_if<Plain::Kept>(&c);
    if (!k) return s;
    Arena& a = Typing_arena::current();
    return {s.env, a.cons(k->left.data->ld_type, s.params1),
            a.cons(k->right.data->ld_type, s.params2)};
  }
  // Both sides use the label's name as key, so a label of the same name has the same key in either
  // list.
  static std::string key_left(const Types::label_declaration* ld) { return name_of(ld->ld_id); }
  static std::string key_right(const Types::label_declaration* ld) { return name_of(ld->ld_id); }
};

// Takes the alert switch as an argument because inline records reach it from both the quick
// constructor check and the constructor diff, which runs with alerts off.
std::optional<record_patch> compare_(alerts al, const Location::t& loc, const Env::t* env,
                                    type_list params1, type_list params2, labels labels1,
                                    labels labels2) {
  if (equal_(al, loc, env, params1, params2, labels1, labels2)) return std::nullopt;
  return diffing(env, params1, params2, labels1, labels2);
}

}  // namespace

bool equal(const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
           labels labels1, labels labels2) {
  return equal_(alerts::on, loc, env, params1, params2, labels1, labels2);
}

record_patch diffing(const Env::t* env, type_list params1, type_list params2, labels labels1,
                     labels labels2) {
  // Only the pointers are copied; the label declarations stay shared with the lists.
  std::vector<const Types::label_declaration*> l1(labels1.begin(), labels1.end());
  std::vector<const Types::label_declaration*> l2(labels2.begin(), labels2.end());
  return Record_diff::Make_diff<ops>::diff(diff_state{env, params1, params2}, l1, l2);
}

std::optional<record_patch> compare(const Location::t& loc, const Env::t* env, type_list params1,
                                    type_list params2, labels labels1, labels labels2) {
  return compare_(alerts::on, loc, env, params1, params2, labels1, labels2);
}

std::optional<type_mismatch> compare_with_representation(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    labels labels1, labels labels2, const Types::record_representation* rep1,
    const Types::record_representation* rep2) {
  // The fields are settled first, so a difference of representation is reported only for records
  // whose fields agree.
  if (!equal(loc, env, params1, params2, labels1, labels2))
    return Record_differs{Field_list_differs{diffing(env, params1, params2, labels1, labels2)}};
  using K = Types::record_representation::kind_t;
  // Unboxed is tested before float, which decides mixed cases: a float record against an unboxed
  // one gives Unboxed_only_at second, not a float mismatch.
  const bool unboxed1 = rep1->kind == K::Record_unboxed, unboxed2 = rep2->kind == K::Record_unboxed;
  if (unboxed1 && unboxed2) return std::nullopt;
  if (unboxed1) return Unboxed_only_at{position::At_first};
  if (unboxed2) return Unboxed_only_at{position::At_second};
  const bool float1 = rep1->kind == K::Record_float, float2 = rep2->kind == K::Record_float;
  if (float1 && float2) return std::nullopt;
  if (float1) return Record_differs{Float_record_only_at{position::At_first}};
  if (float2) return Record_differs{Float_record_only_at{position::At_second}};
  if (rep1->kind == K::Record_regular && rep2->kind == K::Record_regular) return std::nullopt;
  // Reached when neither side is unboxed or float and at least one is not regular. Callers must
  // not pass such a representation.
  Misc::fatal_error("Includecore.Record_diffing.compare_with_representation");
}

}  // namespace Record_diffing

// ---- Variants ----

namespace Variant_diffing {

namespace {

std::optional<constructor_mismatch> compare_constructor_arguments_(
    alerts al, const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    const Types::constructor_arguments* args1, const Types::constructor_arguments* args2) {
  const auto* t1 = dyn_as<Types::Args_tuple>(args1);
  const auto* t2 = dyn_as<Types::Args_tuple>(args2);
  if (t1 && t2) {
    // Testing the lengths first gives a difference in argument count its own mismatch instead of a
    // type error.
    if (t1->types.size() != t2->types.size()) return Constructor_arity_differs{};
    // All arguments are compared in one call, so a variable used in several of them keeps one
    // renaming.
    if (auto e = unequal(env, followed_by(params1, t1->types), followed_by(params2, t2->types)))
      return Constructor_type_differs{std::move(*e)};
    return std::nullopt;
  }
  if (!t1 && !t2) {
    if (auto patch = Record_diffing::compare_(al, loc, env, params1, params2,
                                              as<Types::Args_record>(args1)->labels,
                                              as<Types::Args_record>(args2)->labels))
      return Inline_record_differs{std::move(*patch)};
    return std::nullopt;
  }
  // Exactly one side is a tuple here, so if t2 is set the inline record is on the first side.
  return Inline_record_only_at{t2 ? position::At_first : position::At_second};
}

std::optional<constructor_mismatch> compare_constructors_(
    alerts al, const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    std::optional<type_expr*> res1, std::optional<type_expr*> res2,
    const Types::constructor_arguments* args1, const Types::constructor_arguments* args2) {
  // With result types on both sides, the declarations' parameters are not used at all.
  if (res1 && res2) {
    Arena& a = Typing_arena::current();
    // The result types are compared alone first, so a difference there is reported before one in
    // the arguments.
    if (auto e = unequal(env, a.make_list({*res1}), a.make_list({*res2})))
      return Constructor_type_differs{std::move(*e)};
    // The result types are passed again in place of the parameters, since the renaming found above
    // is not kept. An argument a with result a t against b with result b t compares a t, a with b
    // t, b, which ties each argument variable to its result.
    return compare_constructor_arguments_(al, loc, env, a.cons(*res1, type_list()),
                                          a.cons(*res2, type_list()), args1, args2);
  }
  if (res1) return Return_type_only_at{position::At_first};
  if (res2) return Return_type_only_at{position::At_second};
  return compare_constructor_arguments_(al, loc, env, params1, params2, args1, args2);
}

std::optional<constructor_mismatch> compare_pair(alerts al, const Location::t& loc,
                                                 const Env::t* env, type_list params1,
                                                 type_list params2,
                                                 const Types::constructor_declaration* cd1,
                                                 const Types::constructor_declaration* cd2) {
  return compare_constructors_(al, loc, env, params1, params2, cd1->cd_res, cd2->cd_res,
                               cd1->cd_args, cd2->cd_args);
}

struct ops {
  using Plain = Variant_diff::Plain;
  static int weight(const Plain::change& c) { return keyed_weight<Variant_diff>(c); }
  static result<std::monostate, Variant_diff::mismatch> test(const diff_state& s,
                                                              const Variant_diff::left& l,
                                                              const Variant_diff::right& r) {
    // The location serves only the alerts, which are off, so none is given.
    std::optional<constructor_mismatch> m =
        compare_pair(alerts::off, Location::none, s.env, s.params1, s.params2, l.data, r.data);
    if (l.data->cd_id->name != r.data->cd_id->name)
      return Error(Variant_diff::mismatch(Variant_diff::Name_differs{
          l.pos, name_of(l.data->cd_id), name_of(r.data->cd_id), !m.has_value()}));
    if (m)
      return Error(Variant_diff::mismatch(Variant_diff::Type_differs{l.pos, l.data, r.data, *m}));
    return Ok();
  }
  // The state never changes: each constructor is compared from the declaration's parameters alone,
  // unlike labels, whose types accumulate.
  static diff_state update(const Plain::change&, const diff_state& s) { return s; }
  static std::string key_left(const Types::constructor_declaration* cd) {
    return name_of(cd->cd_id);
  }
  static std::string key_right(const Types::constructor_declaration* cd) {
    return name_of(cd->cd_id);
  }
};

}  // namespace

std::optional<constructor_mismatch> compare_constructor_arguments(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    const Types::constructor_arguments* args1, const Types::constructor_arguments* args2) {
  return compare_constructor_arguments_(alerts::on, loc, env, params1, params2, args1, args2);
}

std::optional<constructor_mismatch> compare_constructors(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    std::optional<type_expr*> res1, std::optional<type_expr*> res2,
    const Types::constructor_arguments* args1, const Types::constructor_arguments* args2) {
  return compare_constructors_(alerts::on, loc, env, params1, params2, res1, res2, args1, args2);
}

bool equal(const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
           constructors cstrs1, constructors cstrs2) {
  if (cstrs1.size() != cstrs2.size()) return false;
  // Constructors are paired by position, so the same constructors in another order are not equal
  // here, and the diff has to explain them.
  for (size_t i = 0; i < cstrs1.size(); ++i) {
    const Types::constructor_declaration* cd1 = cstrs1[i];
    const Types::constructor_declaration* cd2 = cstrs2[i];
    if (cd1->cd_id->name != cd2->cd_id->name) return false;
    // The alerts are checked once the names agree and before the arguments are compared, so a pair
    // that then fails has still had its alerts checked.
    Builtin_attributes::check_alerts_inclusion(cd1->cd_loc, cd2->cd_loc, loc, cd1->cd_attributes,
                                               cd2->cd_attributes, cd1->cd_id->name.view());
    // The mismatch itself is discarded; the diff computes it again with alerts off.
    if (compare_pair(alerts::on, loc, env, params1, params2, cd1, cd2)) return false;
  }
  return true;
}

variant_patch diffing(const Env::t* env, type_list params1, type_list params2,
                      constructors cstrs1, constructors cstrs2) {
  std::vector<const Types::constructor_declaration*> l1(cstrs1.begin(), cstrs1.end());
  std::vector<const Types::constructor_declaration*> l2(cstrs2.begin(), cstrs2.end());
  return Variant_diff::Make_diff<ops>::diff(diff_state{env, params1, params2}, l1, l2);
}

std::optional<variant_patch> compare(const Location::t& loc, const Env::t* env,
                                     type_list params1, type_list params2, constructors cstrs1,
                                     constructors cstrs2) {
  if (equal(loc, env, params1, params2, cstrs1, cstrs2)) return std::nullopt;
  return diffing(env, params1, params2, cstrs1, cstrs2);
}

std::optional<type_mismatch> compare_with_representation(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    constructors cstrs1, constructors cstrs2, Types::variant_representation rep1,
    Types::variant_representation rep2) {
  if (auto patch = compare(loc, env, params1, params2, cstrs1, cstrs2))
    return Variant_differs{std::move(*patch)};
  if (rep1 == rep2) return std::nullopt;
  // The two values differ here, so when the first is not Variant_unboxed the second is reported as
  // the unboxed one.
  return Unboxed_only_at{rep1 == Types::variant_representation::Variant_unboxed
                             ? position::At_first
                             : position::At_second};
}

}  // namespace Variant_diffing

}  // namespace tavik::Includecore
