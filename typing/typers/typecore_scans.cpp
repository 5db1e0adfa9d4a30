/*
 * Searches untyped patterns. shallow_iter_ppat alone knows where each pattern form keeps its
 * children, and exists_ppat turns it into a depth-first search by calling itself on each child.
 * may_contain_gadts is that search with a fixed test, so a new pattern form has to be taught only
 * to the shallow walk.
 */
#include "tavik/typing/typers/typecore_scans.h"

#include "tavik/utils/stack_check.h"

namespace tavik::Typecore {

namespace P = Parsetree;

void shallow_iter_ppat(function_ref<void(const P::pattern*)> f, const P::pattern* p) {
  const P::pattern_desc* d = p->ppat_desc;
  switch (d->kind) {
    case P::pattern_desc::kind_t::Ppat_any:
    case P::pattern_desc::kind_t::Ppat_var:
    case P::pattern_desc::kind_t::Ppat_constant:
    case P::pattern_desc::kind_t::Ppat_interval:
    case P::pattern_desc::kind_t::Ppat_type:
    case P::pattern_desc::kind_t::Ppat_unpack:
    case P::pattern_desc::kind_t::Ppat_extension:
      return;
    case P::pattern_desc::kind_t::Ppat_tuple:
      for (const P::pattern* q : as<P::Ppat_tuple>(d)->pats) f(q);
      return;
    case P::pattern_desc::kind_t::Ppat_array:
      for (const P::pattern* q : as<P::Ppat_array>(d)->pats) f(q);
      return;
    case P::pattern_desc::kind_t::Ppat_or: {
      auto* o = as<P::Ppat_or>(d);
      f(o->left);
      f(o->right);
      return;
    }
    case P::pattern_desc::kind_t::Ppat_variant:
      if (auto& a = as<P::Ppat_variant>(d)->arg) f(*a);
      return;
    case P::pattern_desc::kind_t::Ppat_construct:
      // The argument is a pair whose second half is the pattern; a constructor without argument
      // has no child to visit.
      if (auto& a = as<P::Ppat_construct>(d)->arg) f(a->second);
      return;
    case P::pattern_desc::kind_t::Ppat_record:
      for (const auto& [lid, q] : as<P::Ppat_record>(d)->fields) f(q);
      return;
    case P::pattern_desc::kind_t::Ppat_alias:
      return f(as<P::Ppat_alias>(d)->pat);
    case P::pattern_desc::kind_t::Ppat_constraint:
      return f(as<P::Ppat_constraint>(d)->pat);
    case P::pattern_desc::kind_t::Ppat_lazy:
      return f(as<P::Ppat_lazy>(d)->pat);
    case P::pattern_desc::kind_t::Ppat_exception:
      return f(as<P::Ppat_exception>(d)->pat);
    case P::pattern_desc::kind_t::Ppat_open:
      return f(as<P::Ppat_open>(d)->pat);
  }
}

bool exists_ppat(function_ref<bool(const P::pattern*)> pred, const P::pattern* p) {
  check_stack();
  if (pred(p)) return true;
  bool found = false;
  // The shallow walk cannot be interrupted, so the callback still runs for the remaining siblings,
  // but `found ||` keeps it from descending or calling pred again.
  shallow_iter_ppat([&](const P::pattern* q) { found = found || exists_ppat(pred, q); }, p);
  return found;
}

bool may_contain_gadts(const P::pattern* p) {
  // The test is purely syntactic and does not resolve the constructor, so `Some x` answers true as
  // well. Only a false answer is conclusive.
  return exists_ppat(
      [](const P::pattern* q) { return q->ppat_desc->kind == P::Ppat_construct::kind_v; }, p);
}

}  // namespace tavik::Typecore
