/*
 * Walks pairs of typed patterns to decide whether some value fits both, or to build the one
 * pattern for the values they share, and walks single patterns to see whether matching them reads
 * mutable state. Both pair walks settle wildcards, strip aliases and split or-patterns first, so
 * that only definite heads are compared by kind before the recursion into sub-patterns. Inside the
 * search for a least upper bound null means no common value, and only the outer calls turn it into
 * an exception. Record patterns are merged by label position, which relies on their fields being
 * sorted.
 */
#include "tavik/typing/declarations/parmatch_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tavik/typing/declarations/patterns.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Parmatch {

namespace T = Typedtree;
using T::pattern;

namespace {

using Typing_arena::make;

template <class X>
int compare3(const X& a, const X& b) {
  // Gives -1, 0 or 1 without subtracting the operands, which could overflow. Against a NaN both
  // tests are false and the result would be 0, so doubles come here only through compare_floats.
  return (a > b) - (a < b);
}

// The language's order on floats: NaN equal to itself and below every number.
int compare_floats(double a, double b) {
  if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
  if (std::isnan(b)) return 1;
  return compare3(a, b);
}

// An alias is not counted, even one around a wildcard: it may hide a restricting pattern, so
// callers unwrap it and test again.
bool is_omega_like(const pattern* p) {
  return p->pat_desc->kind == T::Tpat_any::kind_v || p->pat_desc->kind == T::Tpat_var::kind_v;
}

using field = std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                         const pattern*>;

int position(const field& f) { return std::get<1>(f)->ldesc_pos; }

bool tags_equal(const Types::constructor_description* c1, const Types::constructor_description* c2) {
  return Types::equal_tag(c1->cdesc_tag, c2->cdesc_tag);
}

}  // namespace

// ---- Shared by the analyses ----

const pattern* unalias(const pattern* p) {
  while (p->pat_desc->kind == T::Tpat_alias::kind_v) p = as<T::Tpat_alias>(p->pat_desc)->pat;
  return p;
}

// A merge of two field lists that must be sorted by position. With labels at positions 0 and 2 in
// p, 1 and 2 in q, r1 becomes p0, _, p2 and r2 becomes _, q1, q2. Results are appended, so the
// caller passes empty lists.
void records_args(const pattern* p, const pattern* q, Patterns::pattern_list& r1,
                  Patterns::pattern_list& r2) {
  const auto& l1 = as<T::Tpat_record>(p->pat_desc)->fields;
  const auto& l2 = as<T::Tpat_record>(q->pat_desc)->fields;
  size_t i = 0, j = 0;
  while (i < l1.size() || j < l2.size()) {
    // The end tests come before the position tests, so neither list is read past its end once the
    // other still has fields.
    if (j == l2.size() || (i < l1.size() && position(l1[i]) < position(l2[j]))) {
      r1.push_back(std::get<2>(l1[i++]));
      r2.push_back(Patterns::omega);
    } else if (i == l1.size() || position(l2[j]) < position(l1[i])) {
      r1.push_back(Patterns::omega);
      r2.push_back(std::get<2>(l2[j++]));
    } else {
      r1.push_back(std::get<2>(l1[i++]));
      r2.push_back(std::get<2>(l2[j++]));
    }
  }
}

// ---- Constants ----

double float_of_literal(const std::string& literal) {
  // strtod stops at an underscore and would read "1_000." as 1, so the separators go first.
  std::string digits;
  digits.reserve(literal.size());
  for (char c : literal)
    if (c != '_') digits += c;
  char* end = nullptr;
  double v = std::strtod(digits.c_str(), &end);
  // The end pointer stays at the start when nothing could be converted.
  if (end == digits.c_str()) return std::nan("");
  return v;
}

int const_compare(const Asttypes::constant& c1, const Asttypes::constant& c2) {
  using namespace Asttypes;
  // From here on both constants hold the same alternative, which the std::get calls below need in
  // order not to throw.
  if (c1.index() != c2.index()) return compare3(c1.index(), c2.index());
  switch (c1.index()) {
    case 0: return compare3(std::get<Const_int>(c1).value, std::get<Const_int>(c2).value);
    // Where char is signed, '\xff' would otherwise be negative and sort below 'a'.
    case 1:  // characters are integers 0 to 255
      return compare3(static_cast<unsigned char>(std::get<Const_char>(c1).value),
                      static_cast<unsigned char>(std::get<Const_char>(c2).value));
    case 2: {
      // Only the sign of string::compare is specified, so it is reduced to -1, 0 or 1 like the
      // other cases.
      int c = std::get<Const_string>(c1).text.compare(std::get<Const_string>(c2).text);
      return (c > 0) - (c < 0);
    }
    // Literals are compared by value, so "1." and "1.0" are the same constant, and so are "0." and
    // "-0.".
    case 3:
      return compare_floats(float_of_literal(std::get<Const_float>(c1).literal),
                            float_of_literal(std::get<Const_float>(c2).literal));
    case 4:
      return compare3(std::get<Const_int32>(c1).value.value, std::get<Const_int32>(c2).value.value);
    case 5:
      return compare3(std::get<Const_int64>(c1).value.value, std::get<Const_int64>(c2).value.value);
    case 6:
      return compare3(std::get<Const_nativeint>(c1).value.value,
                      std::get<Const_nativeint>(c2).value.value);
    default: break;
  }
  Layout::bad_kind();
}

// ---- Compatibility ----

bool compat_with(constructor_equality equal, const pattern* p, const pattern* q) {
  check_stack();
  if (is_omega_like(q) || is_omega_like(p)) return true;
  if (p->pat_desc->kind == T::Tpat_alias::kind_v) return compat_with(equal, unalias(p), q);
  if (q->pat_desc->kind == T::Tpat_alias::kind_v) return compat_with(equal, p, unalias(q));
  // One alternative that shares a value with the other side is enough, and the right one is tried
  // only when the left fails.
  if (auto* o = dyn_as<T::Tpat_or>(p->pat_desc))
    return compat_with(equal, o->left, q) || compat_with(equal, o->right, q);
  if (auto* o = dyn_as<T::Tpat_or>(q->pat_desc))
    return compat_with(equal, p, o->left) || compat_with(equal, p, o->right);
  const T::pattern_desc* d1 = p->pat_desc;
  const T::pattern_desc* d2 = q->pat_desc;
  if (d1->kind != d2->kind) return false;
  switch (d1->kind) {
    case T::Tpat_constant::kind_v:
      return const_compare(as<T::Tpat_constant>(d1)->value, as<T::Tpat_constant>(d2)->value) == 0;
    case T::Tpat_tuple::kind_v:
      return compats_with(equal, list_of(as<T::Tpat_tuple>(d1)->pats),
                          list_of(as<T::Tpat_tuple>(d2)->pats));
    case T::Tpat_construct::kind_v: {
      auto* c1 = as<T::Tpat_construct>(d1);
      auto* c2 = as<T::Tpat_construct>(d2);
      // The arguments are compared only once the constructors are judged equal, since otherwise
      // their columns would not correspond.
      return equal(c1->desc, c2->desc) && compats_with(equal, list_of(c1->args), list_of(c2->args));
    }
    case T::Tpat_variant::kind_v: {
      auto* v1 = as<T::Tpat_variant>(d1);
      auto* v2 = as<T::Tpat_variant>(d2);
      if (v1->tag != v2->tag) return false;
      // A tag without argument and the same tag with one have no common value, so the argument
      // must be on both sides or on neither.
      if (!v1->arg && !v2->arg) return true;
      if (v1->arg && v2->arg) return compat_with(equal, *v1->arg, *v2->arg);
      return false;
    }
    case T::Tpat_record::kind_v: {
      // Labels named on one side only are paired with a wildcard and so cannot make the records
      // incompatible.
      Patterns::pattern_list r1, r2;
      records_args(p, q, r1, r2);
      return compats_with(equal, r1, r2);
    }
    case T::Tpat_array::kind_v: {
      auto& ps = as<T::Tpat_array>(d1)->pats;
      auto& qs = as<T::Tpat_array>(d2)->pats;
      return ps.size() == qs.size() && compats_with(equal, list_of(ps), list_of(qs));
    }
    case T::Tpat_lazy::kind_v:
      return compat_with(equal, as<T::Tpat_lazy>(d1)->pat, as<T::Tpat_lazy>(d2)->pat);
    // The first four kinds were dealt with before the switch. Two value patterns, or two exception
    // patterns, answer false without a look inside.
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    case T::Tpat_alias::kind_v:
    case T::Tpat_or::kind_v:
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: return false;
  }
  Layout::bad_kind();
}

// Compares column by column and checks the lengths last: lists of different lengths are
// incompatible even when their common prefix agrees.
bool compats_with(constructor_equality equal, pattern_list ps, pattern_list qs) {
  const size_t n = std::min(ps.size(), qs.size());
  for (size_t i = 0; i < n; ++i)
    if (!compat_with(equal, ps[i], qs[i])) return false;
  return ps.size() == qs.size();
}

bool compat(const pattern* p, const pattern* q) { return compat_with(tags_equal, p, q); }
bool compats(pattern_list ps, pattern_list qs) { return compats_with(tags_equal, ps, qs); }

// ---- Least upper bound ----

namespace {

// The lub, or null for none.
const pattern* lub_opt(const pattern* p, const pattern* q);

// Combines only the common prefix and does not report a difference in length, which is why the
// array case compares sizes before calling. On failure out keeps the columns done so far and must
// not be used.
bool lubs_opt(pattern_list ps, pattern_list qs, std::vector<const pattern*>& out) {
  const size_t n = std::min(ps.size(), qs.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const pattern* r = lub_opt(ps[i], qs[i]);
    if (!r) return false;
    out.push_back(r);
  }
  return true;
}

// Distributes the bound over the alternatives and drops the side that has none, so null comes back
// only when both fail. For 1 | 2 | 3 against 2 | 3 | 4, the alternative 1 disappears and 2 | 3
// remains.
const pattern* orlub(const pattern* p1, const pattern* p2, const pattern* q) {
  const pattern* r1 = lub_opt(p1, q);
  if (!r1) return lub_opt(p2, q);
  const pattern* r2 = lub_opt(p2, q);
  if (!r2) return r1;
  // The joined pattern takes its location, type and environment from q, the side that was not
  // split.
  return make(pattern{.pat_desc = make(T::Tpat_or{.left = r1, .right = r2, .row = std::nullopt}),
                      .pat_loc = q->pat_loc,
                      .pat_extra = q->pat_extra,
                      .pat_type = q->pat_type,
                      .pat_env = q->pat_env,
                      .pat_attributes = q->pat_attributes});
}

// The same merge as records_args, but a label present on one side only keeps its pattern as it is,
// since the bound with a wildcard is the pattern itself. The output stays sorted by position and
// can be merged again.
const pattern* record_lubs(const pattern* p, const pattern* q) {
  auto* r1 = as<T::Tpat_record>(p->pat_desc);
  auto& l1 = r1->fields;
  auto& l2 = as<T::Tpat_record>(q->pat_desc)->fields;
  std::vector<field> out;
  out.reserve(l1.size() + l2.size());
  size_t i = 0, j = 0;
  while (i < l1.size() || j < l2.size()) {
    if (j == l2.size() || (i < l1.size() && position(l1[i]) < position(l2[j]))) {
      out.push_back(l1[i++]);
    } else if (i == l1.size() || position(l2[j]) < position(l1[i])) {
      out.push_back(l2[j++]);
    } else {
      const pattern* r = lub_opt(std::get<2>(l1[i]), std::get<2>(l2[j]));
      if (!r) return nullptr;
      // Where both sides have the label, its identifier and description come from p.
      out.emplace_back(std::get<0>(l1[i]), std::get<1>(l1[i]), r);
      ++i, ++j;
    }
  }
  Arena& a = Typing_arena::current();
  return make_pat(make(T::Tpat_record{.fields = a.make_list(out), .closed = r1->closed}),
                  p->pat_type, p->pat_env);
}

// The order of the tests matters: p loses its aliases before the wildcard test, then q does. The
// result therefore has no outer alias, and when p is a variable its binding gives way to q.
const pattern* lub_opt(const pattern* p, const pattern* q) {
  check_stack();
  Arena& a = Typing_arena::current();
  if (p->pat_desc->kind == T::Tpat_alias::kind_v) return lub_opt(unalias(p), q);
  if (is_omega_like(p)) return unalias(q);
  if (q->pat_desc->kind == T::Tpat_alias::kind_v) return lub_opt(p, unalias(q));
  if (is_omega_like(q)) return p;
  if (auto* o = dyn_as<T::Tpat_or>(p->pat_desc)) return orlub(o->left, o->right, q);
  // The sides are swapped, so that p is now the unsplit pattern and lends the new or-pattern its
  // location and type.
  if (auto* o = dyn_as<T::Tpat_or>(q->pat_desc)) return orlub(o->left, o->right, p);
  const T::pattern_desc* d1 = p->pat_desc;
  const T::pattern_desc* d2 = q->pat_desc;
  if (d1->kind != d2->kind) return nullptr;
  // Filled by whichever of the tuple, constructor and array cases runs, then copied into the
  // arena.
  std::vector<const pattern*> args;
  switch (d1->kind) {
    case T::Tpat_constant::kind_v:
      return const_compare(as<T::Tpat_constant>(d1)->value, as<T::Tpat_constant>(d2)->value) == 0
                 ? p
                 : nullptr;
    case T::Tpat_tuple::kind_v:
      if (!lubs_opt(list_of(as<T::Tpat_tuple>(d1)->pats), list_of(as<T::Tpat_tuple>(d2)->pats),
                    args))
        return nullptr;
      return make_pat(make(T::Tpat_tuple{.pats = a.make_list(args)}), p->pat_type, p->pat_env);
    case T::Tpat_lazy::kind_v: {
      const pattern* r = lub_opt(as<T::Tpat_lazy>(d1)->pat, as<T::Tpat_lazy>(d2)->pat);
      if (!r) return nullptr;
      return make_pat(make(T::Tpat_lazy{.pat = r}), p->pat_type, p->pat_env);
    }
    case T::Tpat_construct::kind_v: {
      auto* c1 = as<T::Tpat_construct>(d1);
      auto* c2 = as<T::Tpat_construct>(d2);
      // Constructors are compared by tag here, with no equality chosen by the caller as in
      // compat_with.
      if (!Types::equal_tag(c1->desc->cdesc_tag, c2->desc->cdesc_tag)) return nullptr;
      if (!lubs_opt(list_of(c1->args), list_of(c2->args), args)) return nullptr;
      return make_pat(make(T::Tpat_construct{.lid = c1->lid,
                                             .desc = c1->desc,
                                             .args = a.make_list(args),
                                             .existentials = std::nullopt}),
                      p->pat_type, p->pat_env);
    }
    case T::Tpat_variant::kind_v: {
      auto* v1 = as<T::Tpat_variant>(d1);
      auto* v2 = as<T::Tpat_variant>(d2);
      if (v1->tag != v2->tag) return nullptr;
      if (v1->arg && v2->arg) {
        const pattern* r = lub_opt(*v1->arg, *v2->arg);
        if (!r) return nullptr;
        return make_pat(make(T::Tpat_variant{.tag = v1->tag, .arg = r, .row = v1->row}),
                        p->pat_type, p->pat_env);
      }
      // Without arguments the two patterns are the same tag, so p already is the bound and nothing
      // is allocated.
      if (!v1->arg && !v2->arg) return p;
      return nullptr;
    }
    case T::Tpat_record::kind_v: return record_lubs(p, q);
    case T::Tpat_array::kind_v: {
      auto& ps = as<T::Tpat_array>(d1)->pats;
      auto& qs = as<T::Tpat_array>(d2)->pats;
      if (ps.size() != qs.size()) return nullptr;
      if (!lubs_opt(list_of(ps), list_of(qs), args)) return nullptr;
      return make_pat(make(T::Tpat_array{.pats = a.make_list(args)}), p->pat_type, p->pat_env);
    }
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    case T::Tpat_alias::kind_v:
    case T::Tpat_or::kind_v:
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: return nullptr;
  }
  Layout::bad_kind();
}

}  // namespace

const pattern* lub(const pattern* p, const pattern* q) {
  // Null lets orlub go on to its other alternative during the recursion; it becomes Empty only
  // here, once the whole search has failed.
  const pattern* r = lub_opt(p, q);
  if (!r) throw Empty();
  return r;
}

std::vector<const pattern*> lubs(pattern_list ps, pattern_list qs) {
  std::vector<const pattern*> out;
  if (!lubs_opt(ps, qs, out)) throw Empty();
  return out;
}

// ---- Mutable state ----

namespace {

// One sub-pattern that reads mutable state is enough to answer false, and both sides of an
// or-pattern count, since either may be tried.
bool inactive_pat(const pattern* p) {
  check_stack();
  const T::pattern_desc* d = p->pat_desc;
  auto all = [](const arena_list<const pattern*>& ps) {
    for (const pattern* q : ps)
      if (!inactive_pat(q)) return false;
    return true;
  };
  switch (d->kind) {
    // Matching a lazy pattern forces the value and array elements can be assigned, so these answer
    // false whatever their sub-patterns are.
    case T::Tpat_lazy::kind_v:
    case T::Tpat_array::kind_v: return false;
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    case T::Tpat_constant::kind_v: return true;
    case T::Tpat_variant::kind_v: {
      auto& arg = as<T::Tpat_variant>(d)->arg;
      return !arg || inactive_pat(*arg);
    }
    case T::Tpat_tuple::kind_v: return all(as<T::Tpat_tuple>(d)->pats);
    case T::Tpat_construct::kind_v: return all(as<T::Tpat_construct>(d)->args);
    case T::Tpat_alias::kind_v: return inactive_pat(as<T::Tpat_alias>(d)->pat);
    case T::Tpat_record::kind_v:
      // A mutable label disqualifies the record even when its sub-pattern is a wildcard.
      for (const auto& [lid, label, q] : as<T::Tpat_record>(d)->fields)
        if (label->ldesc_mut == Asttypes::mutable_flag::Mutable || !inactive_pat(q)) return false;
      return true;
    case T::Tpat_or::kind_v: {
      auto* o = as<T::Tpat_or>(d);
      return inactive_pat(o->left) && inactive_pat(o->right);
    }
    case T::Tpat_value::kind_v: return inactive_pat(as<T::Tpat_value>(d)->pat);
    case T::Tpat_exception::kind_v: return inactive_pat(as<T::Tpat_exception>(d)->pat);
  }
  Layout::bad_kind();
}

}  // namespace

bool inactive(T::partial partial, const pattern* p) {
  // A partial match is settled by the first test, without walking the pattern.
  return partial == T::partial::Total && inactive_pat(p);
}

const pattern* make_pat(const T::pattern_desc* desc, Types::type_expr* type, T::environment env) {
  return make(pattern{.pat_desc = desc,
                      .pat_loc = Location::none,
                      .pat_extra = {},
                      .pat_type = type,
                      .pat_env = env,
                      .pat_attributes = {}});
}

}  // namespace tavik::Parmatch
