// The simplification passes over a unit's intermediate-language term: the pipeline and the
// static exits (simplif_exits.cpp), lets and references (simplif_lets.cpp), local functions
// turned into static handlers (simplif_locals.cpp), the check of tail-call expectations
// (simplif_tail.cpp), and the split of optional-argument wrappers (simplif_wrapper.cpp).
// Each pass takes a term and gives a new one, sharing what it leaves unchanged.
//
// "Full" simplification, which changes the shape of code, runs unless the unit is bytecode
// compiled with debugging information (`Clflags::native_code` set or `Clflags::debug` clear).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/utils/exn.h"

namespace tavik::Simplif {

// Whether the passes that change the shape of code run.
bool full_simplification();

// How many times the failure action of an integer switch counts as a use: twice when both its
// constant and its block cases leave values out, once when one of them does, none without a
// failure action; a failure action no value can reach is an internal error.
int failure_action_uses(const Lambda::switch_record& sw);

// ---- Lets and references ----

// A local reference used as a value, so not replaceable by a mutable variable.
class Real_reference : public Constant_exn {
 public:
  Real_reference() : Constant_exn("Simplif.Real_reference") {}
};

// Unused lets dropped, variables and single-use aliases substituted, literal applications
// reduced, curried functions merged, references that never escape made mutable variables.
const Lambda::lambda* simplify_lets(const Lambda::lambda* l);
// The body with the reference bound to `id` read and written as a mutable variable;
// Real_reference when the reference escapes.
const Lambda::lambda* eliminate_ref(const Ident::t* id, const Lambda::lambda* l);
// Strict lets binding each parameter to its argument around the body, the last outermost.
const Lambda::lambda* beta_reduce(arena_list<Lambda::param> params, const Lambda::lambda* body,
                                  std::span<const Lambda::lambda* const> args);
// The arguments that exactly fill the function's parameters, or none.
std::optional<std::vector<const Lambda::lambda*>> exact_application(
    const Lambda::function_record& fn, std::span<const Lambda::lambda* const> args);

// ---- Local functions ----

// Let-bound functions whose every use is an exact call in tail position of one scope become
// the handlers of static exits around that scope.
const Lambda::lambda* simplify_local_functions(const Lambda::lambda* l);
// Warning 55 for a function marked local always.
void check_static(const Lambda::function_record& fn);

// ---- The pipeline and static exits ----

// Local functions (under full simplification), static exits, lets, the tail-modulo-constructor
// rewriting, then the check of tail-call expectations when annotations are written or
// warning 51 is active.
const Lambda::lambda* simplify_lambda(const Lambda::lambda* l);
// Catches never raised dropped, handlers raised once moved to their raise, forwarding catches
// removed; a block built by "vesk_obj_with_tag" with a literal tag built with that tag.
const Lambda::lambda* simplify_exits(const Lambda::lambda* l);

// ---- Optional-argument wrappers ----

// The function, or a wrapper computing the defaults of its optional parameters ("*opt*")
// followed by "<name>_inner" taking their values.
std::vector<Lambda::binding> split_default_wrapper(
    const Ident::t* id, Lambda::function_kind kind, arena_list<Lambda::param> params,
    const Lambda::value_kind& return_kind, const Lambda::lambda* body,
    const Lambda::function_attribute& attr, const Debuginfo::scoped_location& loc);

// ---- Tail-call expectations ----

// Warning 51 for every application whose explicit tail-call attribute disagrees with its
// position, `is_tail` being the term's own.
void emit_tail_infos(bool is_tail, const Lambda::lambda* l);
void list_emit_tail_infos(bool is_tail, std::span<const Lambda::lambda* const> ls);
// The same on the term `extract` takes from each element.
template <class L, class F>
void list_emit_tail_infos_fun(F extract, bool is_tail, const L& ls) {
  for (const auto& x : ls) emit_tail_infos(is_tail, extract(x));
}

}  // namespace tavik::Simplif
