/*
 * Compares two class types, or two class declarations, and returns the reasons why they do not
 * match. Both entry points check the shape of the two signatures first, because the later walks
 * look names up in the other signature and assert that they are there. Inside the comparisons a
 * mismatch travels as a thrown Failure that holds its reasons; the entry points catch it and
 * return the list. A table of node pairs, and for declarations a renaming too, is carried through
 * the steps, so that earlier pairings bind later ones.
 */
#include "tavik/typing/algebra/ctype_classmatch.h"

#include <memory>
#include <utility>

#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_moregen.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/exn.h"

namespace tavik::Ctype {

using namespace Types;

namespace {

using Typing_arena::arena;

using reasons = std::vector<class_match_failure>;

// An empty list is allowed: in moregen_clty it says that the pair being compared is itself the
// reason, and guarded then fills that pair in.
[[noreturn]] void fail(reasons r) {
  throw Failure(std::make_shared<const reasons>(std::move(r)));
}

// Expanded errors; a failure without a trace element stays without one (the error builders
// refuse an empty trace).
Errortrace::moregen_error moregen_error_of(const Env::t* env, const trace_failure& f) {
  Errortrace::trace<type_expr*> t = f.trace.trace();
  if (t.empty()) return {};
  return expand_to_moregen_error(env, t);
}
Errortrace::equality_error equality_error_of(const Env::t* env, const trace_failure& f,
                                             const renaming& subst) {
  Errortrace::trace<type_expr*> t = f.trace.trace();
  if (t.empty()) return {{}, subst};
  return expand_to_equality_error(env, t, subst);
}

// A Class_type_mismatch holds class types, so equal_clsig has to wrap its bare signatures before
// it can report them.
const class_type* of_signature(const class_signature* s) {
  return arena().make(Cty_signature{.sign = s});
}

// Runs f; a Failure r leaving it gets the mismatch of cty1 and cty2 in front when report is set
// or r is empty.
template <class F>
void guarded(bool report, const Env::t* env, const class_type* cty1, const class_type* cty2,
             F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    // An empty list gets the pair even when report is off, so a Failure does not leave without a
    // reason. With report off, [Method_type_mismatch] passes unchanged; with it on, the list
    // becomes [Class_type_mismatch, Method_type_mismatch].
    if (!report && !e.reasons->empty()) throw;
    reasons r{Class_type_mismatch{env, cty1, cty2}};
    r.insert(r.end(), e.reasons->begin(), e.reasons->end());
    fail(std::move(r));
  }
}

}  // namespace

reasons match_class_sig_shape(bool strict, const class_signature* sign1,
                              const class_signature* sign2) {
  using Asttypes::virtual_flag;
  reasons r;
  // Reasons go in at the front, so the list is in reverse order of discovery: a missing method
  // from the first loop stands after a hidden variable from the last one.
  auto add = [&r](class_match_failure f) { r.insert(r.begin(), std::move(f)); };
  auto is_private = [](const method_privacy* p) { return p->kind == Meth_private::kind_v; };
  for (auto& [m, info2] : sign2->csig_meths.bindings) {
    auto& [priv2, virt2, ty2] = info2;
    const method_info* info1 = sign1->csig_meths.find_opt(m, compare_text);
    if (!info1) {
      add(Missing_method{m});
      continue;
    }
    auto& [priv1, virt1, ty1] = *info1;
    // A method present on both sides gives at most one reason, and a reported change of privacy
    // hides a change of virtuality. Without strict, a private method that becomes public still
    // falls through to the virtuality test.
    if (!is_private(priv1) && is_private(priv2))
      add(Public_method_made_private{m});
    else if (is_private(priv1) && !is_private(priv2) && strict)
      add(Private_method_made_public{m});
    else if (virt1 == virtual_flag::Virtual && virt2 == virtual_flag::Concrete)
      add(Virtual_method_made_concrete{m});
  }
  for (auto& [m, info1] : sign1->csig_meths.bindings) {
    if (sign2->csig_meths.find_opt(m, compare_text)) continue;
    auto& [priv1, virt1, ty1] = info1;
    // The two tests are independent: a public virtual method that sign2 lacks gives two reasons, a
    // private concrete one gives none.
    if (!is_private(priv1)) add(Public_method_hidden{m});
    if (virt1 == virtual_flag::Virtual) add(Virtual_item_hidden{"method", m});
  }
  for (auto& [x, var2] : sign2->csig_vars.bindings) {
    auto& [mut2, virt2, ty2] = var2;
    const instance_variable* var1 = sign1->csig_vars.find_opt(x, compare_text);
    if (!var1) {
      add(Missing_instance_variable{x});
      continue;
    }
    auto& [mut1, virt1, ty1] = *var1;
    if (mut1 == Asttypes::mutable_flag::Immutable && mut2 == Asttypes::mutable_flag::Mutable)
      add(Immutable_variable_made_mutable{x});
    else if (virt1 == virtual_flag::Virtual && virt2 == virtual_flag::Concrete)
      add(Virtual_variable_made_concrete{x});
  }
  // A concrete variable of sign1 that sign2 lacks is not a difference; only a virtual one is,
  // since it still waits for a definition.
  for (auto& [x, var1] : sign1->csig_vars.bindings)
    if (std::get<1>(var1) == virtual_flag::Virtual && !sign2->csig_vars.find_opt(x, compare_text))
      add(Virtual_item_hidden{"instance variable", x});
  return r;
}

// Peels both types together: abbreviations are unfolded, arrows compared argument by argument, and
// the final signatures member by member. The signatures must have passed match_class_sig_shape,
// and match_class_types enters the two self types in pairs beforehand.
void moregen_clty(bool trace, Btype::Node_pairs::t& pairs, const Env::t* env,
                  const class_type* cty1, const class_type* cty2) {
  guarded(trace, env, cty1, cty2, [&] {
    // The recursive call has trace on whatever this call was given, so a failure below also
    // reports the unfolded pair.
    if (auto* c1 = dyn_as<Cty_constr>(cty1)) return moregen_clty(true, pairs, env, c1->abbrev, cty2);
    if (auto* c2 = dyn_as<Cty_constr>(cty2)) return moregen_clty(true, pairs, env, cty1, c2->abbrev);
    auto* a1 = dyn_as<Cty_arrow>(cty1);
    auto* a2 = dyn_as<Cty_arrow>(cty2);
    if (a1 && a2 && detail::same_label(a1->label, a2->label)) {
      // univar_pairs is shared state. It is emptied before each comparison so that universal
      // variables paired for one type do not count for the next.
      univar_pairs.clear();
      moregen_outcome r = moregen(true, pairs, env, a1->arg, a2->arg);
      if (r.failed()) fail({Parameter_mismatch{env, moregen_error_of(env, r.failure())}});
      // Trace is off for the result, so a chain of arrows is reported once: for a -> b ->
      // signature with a bad method, the list holds the whole pair and the method, not one more
      // pair for each arrow.
      return moregen_clty(false, pairs, env, a1->res, a2->res);
    }
    auto* s1 = dyn_as<Cty_signature>(cty1);
    auto* s2 = dyn_as<Cty_signature>(cty2);
    // Reached with an arrow against a signature, or with two arrows whose labels differ. The empty
    // list makes guarded name this very pair, even with trace off.
    if (!s1 || !s2) fail({});
    for (auto& [m, info2] : s2->sign->csig_meths.bindings) {
      const method_info* info1 = s1->sign->csig_meths.find_opt(m, compare_text);
      TAVIK_ASSERT(info1);
      univar_pairs.clear();
      moregen_outcome r = moregen(true, pairs, env, std::get<2>(*info1), std::get<2>(info2));
      if (r.failed())
        fail({Method_type_mismatch{
            m, env, Errortrace::Moregen{moregen_error_of(env, r.failure())}}});
    }
    for (auto& [x, var2] : s2->sign->csig_vars.bindings) {
      const instance_variable* var1 = s1->sign->csig_vars.find_opt(x, compare_text);
      TAVIK_ASSERT(var1);
      univar_pairs.clear();
      moregen_outcome r = moregen(true, pairs, env, std::get<2>(*var1), std::get<2>(var2));
      if (r.failed())
        fail({Instance_variable_type_mismatch{
            x, env, Errortrace::Moregen{moregen_error_of(env, r.failure())}}});
    }
  });
}

reasons match_class_types(const Env::t* env, const class_type* pat_sch, const class_type* subj_sch,
                          bool trace) {
  // Not strict here: a private method may become public between class types, while
  // match_class_declarations refuses it.
  reasons errors = match_class_sig_shape(false, Btype::signature_of_class_type(pat_sch),
                                         Btype::signature_of_class_type(subj_sch));
  if (!errors.empty()) {
    errors.insert(errors.begin(), Class_type_mismatch{env, pat_sch, subj_sch});
    return errors;
  }
  level_scope keep(*current_level);
  *current_level = subject_level;
  // The two sides are instantiated at different levels, the subject at subject_level and the
  // pattern at generic_level, so that their variables can be told apart. The comparison works on a
  // copy of the subject; subj_inst is kept for the failure path.
  const class_type* subj_inst = instance_class({}, subj_sch).second;
  const class_type* subj = Subst::class_type(Subst::identity, subj_inst);
  *current_level = Btype::generic_level;
  const class_type* patt = instance_class({}, pat_sch).second;
  const class_signature* psig = Btype::signature_of_class_type(patt);
  const class_signature* ssig = Btype::signature_of_class_type(subj);
  Btype::Node_pairs::t pairs = Btype::create(53);
  // The self types count as matched from the start, so a method type that mentions self does not
  // send the comparison round in a circle.
  Btype::Node_pairs::add(pairs, psig->csig_self, ssig->csig_self);
  try {
    // The self rows normally just bind or identify their variables once the shapes agree; when
    // they do not compare, the pair of class types is the reason.
    guarded(true, env, patt, subj, [&] {
      univar_pairs.clear();
      if (moregen(true, pairs, env, psig->csig_self_row, ssig->csig_self_row).failed()) fail({});
    });
    moregen_clty(trace, pairs, env, patt, subj);
    return {};
  } catch (const Failure& e) {
    *current_level = Btype::generic_level - 2;
    // Generalisation goes by the current level, which is why that is lowered first; keep puts the
    // caller's level back on the way out.
    generalize_class_type(subj_inst);
    return *e.reasons;
  }
}

// Walks the members of s2 only, so the shape check must already have dealt with the names that
// only one side has. The renaming grows from member to member: if one method pairs 'a with 'b, the
// next must respect that pair.
void equal_clsig(bool trace, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                 const class_signature* s1, const class_signature* s2) {
  try {
    for (auto& [m, info2] : s2->csig_meths.bindings) {
      const method_info* info1 = s1->csig_meths.find_opt(m, compare_text);
      TAVIK_ASSERT(info1);
      eq_outcome r = eqtype(true, pairs, subst, env, std::get<2>(*info1), std::get<2>(info2));
      if (r.failed())
        fail({Method_type_mismatch{
            m, env, Errortrace::Equality{equality_error_of(env, r.failure(), subst)}}});
    }
    for (auto& [x, var2] : s2->csig_vars.bindings) {
      const instance_variable* var1 = s1->csig_vars.find_opt(x, compare_text);
      TAVIK_ASSERT(var1);
      eq_outcome r = eqtype(true, pairs, subst, env, std::get<2>(*var1), std::get<2>(var2));
      if (r.failed())
        fail({Instance_variable_type_mismatch{
            x, env, Errortrace::Equality{equality_error_of(env, r.failure(), subst)}}});
    }
  } catch (const Failure& e) {
    // With trace off the reasons pass as they are; match_class_declarations calls it that way and
    // returns them without a surrounding pair.
    if (!trace) throw;
    reasons r{Class_type_mismatch{env, of_signature(s1), of_signature(s2)}};
    r.insert(r.end(), e.reasons->begin(), e.reasons->end());
    fail(std::move(r));
  }
}

namespace {
// The parameters, last to first, as arrows labelled "*" around the class type.
const class_type* with_parameters(arena_list<type_expr*> params, const class_type* cty) {
  // For parameters [a, b] the loop builds b -> cty, then a -> (b -> cty), so moregen_clty meets a
  // first. With no parameters the class type comes back unchanged.
  const Asttypes::arg_label* star = arena().make(Asttypes::Labelled{.name = arena().make_string("*")});
  for (size_t i = params.size(); i-- > 0;)
    cty = arena().make(Cty_arrow{.label = star, .arg = params[i], .res = cty});
  return cty;
}
}  // namespace

reasons match_class_declarations(const Env::t* env, arena_list<type_expr*> params1,
                                 const class_type* cty1, arena_list<type_expr*> params2,
                                 const class_type* cty2) {
  const class_signature* sign1 = Btype::signature_of_class_type(cty1);
  const class_signature* sign2 = Btype::signature_of_class_type(cty2);
  reasons errors = match_class_sig_shape(true, sign1, sign2);
  if (!errors.empty()) return errors;
  try {
    // One renaming serves the self rows, the parameters and the members. If the parameters pair 'a
    // with 'b, a method of type 'a on the first side must have type 'b on the second.
    renaming subst;
    Btype::Node_pairs::t pairs = Btype::create(53);
    Btype::Node_pairs::add(pairs, sign1->csig_self, sign2->csig_self);
    // As for class types: rows that do not compare make the pair of class types the reason.
    if (eqtype(true, pairs, subst, env, sign1->csig_self_row, sign2->csig_self_row).failed())
      fail({Class_type_mismatch{env, cty1, cty2}});
    // Must come before the loop, which indexes params2 by the size of params1. Two parameters
    // against one give got 2 and expected 1.
    if (params1.size() != params2.size())
      fail({Parameter_arity_mismatch{static_cast<int>(params1.size()),
                                     static_cast<int>(params2.size())}});
    for (size_t i = 0; i < params1.size(); ++i) {
      eq_outcome r = eqtype(true, pairs, subst, env, params1[i], params2[i]);
      if (r.failed())
        fail({Type_parameter_mismatch{env, equality_error_of(env, r.failure(), subst)}});
    }
    equal_clsig(false, pairs, subst, env, sign1, sign2);
    const class_type* c2 = with_parameters(params2, cty2);
    const class_type* c1 = with_parameters(params1, cty1);
    // equal_clsig saw only the signatures. This last step also covers the arrows inside cty1 and
    // cty2, with the declaration parameters put in front as further arguments.
    return match_class_types(env, c1, c2, false);
  } catch (const Failure& e) {
    return *e.reasons;
  }
}

}  // namespace tavik::Ctype
