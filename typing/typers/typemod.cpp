/*
 * Connects module typing with the typers around it, in both directions. Towards later typers,
 * function-pointer cells stand for the typing of expressions, bindings and classes; each starts as
 * a lambda that ends in a fatal error, so a cell must be replaced before its first use. Towards
 * the modules below, `init` stores functions of this namespace in references held by Env, Ctype,
 * Typecore, Typetexp and Typeclass, which can then call module typing without including it. `init`
 * does not fill the cells itself.
 */
#include "tavik/typing/typers/typemod.h"

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typetexp_transl.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/inclusion/includemod_errorprinter.h"
#include "tavik/typing/typers/typeclass_classtype.h"
#include "tavik/typing/typers/typecore_modules.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Typemod {

namespace T = Typedtree;
namespace P = Parsetree;

// ---- The services of later typers, placeholders until their start-up ----

namespace {

// Because it never returns, the placeholder lambdas below can have non-void result types and no
// return statement. The operation's name goes into the message, so a failure tells which cell was
// still unfilled.
[[noreturn]] void unfilled(const char* operation) {
  Misc::fatal_error(std::string(operation) + " is not available: its typer is not started");
}

}  // namespace

// The cell is a plain function pointer: a replacement must be a function or a lambda without
// captures, so any state it needs has to live elsewhere.
const T::expression* (*type_expression_service)(const Env::t*, const P::expression*) =
    [](const Env::t*, const P::expression*) -> const T::expression* {
  unfilled("Typecore.type_expression");
};
std::pair<arena_list<const T::value_binding*>, const Env::t*> (*type_binding_service)(
    const Env::t*, Asttypes::rec_flag, arena_list<const P::value_binding*>) =
    [](const Env::t*, Asttypes::rec_flag, arena_list<const P::value_binding*>)
    -> std::pair<arena_list<const T::value_binding*>, const Env::t*> {
  unfilled("Typecore.type_binding");
};
std::pair<std::vector<Typeclass::class_info<const T::class_expr*>>, const Env::t*> (
    *class_declarations_service)(const Env::t*, arena_list<const P::class_declaration*>) =
    [](const Env::t*, arena_list<const P::class_declaration*>)
    -> std::pair<std::vector<Typeclass::class_info<const T::class_expr*>>, const Env::t*> {
  unfilled("Typeclass.class_declarations");
};
std::pair<std::vector<Typeclass::class_info<const T::class_type*>>, const Env::t*> (
    *class_descriptions_service)(const Env::t*, arena_list<const P::class_description*>) =
    [](const Env::t*, arena_list<const P::class_description*>)
    -> std::pair<std::vector<Typeclass::class_info<const T::class_type*>>, const Env::t*> {
  unfilled("Typeclass.class_descriptions");
};
std::pair<std::vector<Typeclass::class_type_info>, const Env::t*> (*class_type_declarations_service)(
    const Env::t*, arena_list<const P::class_type_declaration*>) =
    [](const Env::t*, arena_list<const P::class_type_declaration*>)
    -> std::pair<std::vector<Typeclass::class_type_info>, const Env::t*> {
  unfilled("Typeclass.class_type_declarations");
};
// Unlike the other class cells, this one returns no environment beside the class infos.
std::vector<Typeclass::class_type_info> (*approx_class_declarations_service)(
    const Env::t*, arena_list<const P::class_type_declaration*>) =
    [](const Env::t*, arena_list<const P::class_type_declaration*>)
    -> std::vector<Typeclass::class_type_info> { unfilled("Typeclass.approx_class_declarations"); };
// ---- Start-up ----

void init() {
  Includemod_errorprinter::register_();
  Env::check_well_formed_module_ref = check_well_formed_module;
  Ctype::package_subtype_ref = package_subtype;
  // The reference takes only an environment and a module expression, so the options of
  // `type_module` are fixed here: no alias result, strengthening on, outside a functor body, no
  // anchor.
  Typecore::type_module_ref = [](const Env::t* env, const P::module_expr* smod) {
    return type_module(
        {.alias = false, .strengthen = true, .in_functor_body = false, .anchor = std::nullopt}, env,
        smod);
  };
  Typetexp::transl_modtype_longident_ref = transl_modtype_longident;
  Typetexp::transl_modtype_ref = transl_modtype;
  // The reference has no counterpart for the second parameter of `type_open_`, which is passed as
  // nullopt here and for `type_open_descr` below.
  Typecore::type_open_ref = [](std::shared_ptr<bool> used, Asttypes::override_flag ovf,
                               const Env::t* env, const Location::t& loc,
                               const Asttypes::loc<const Longident::t*>& lid) {
    return type_open_(std::move(used), std::nullopt, ovf, env, loc, lid);
  };
  // Repacks the result field by field into Typecore's own struct (`open` becomes `decl`,
  // `bound_items` becomes `items`), so Typecore does not depend on the result type of this
  // namespace.
  Typecore::type_open_decl_ref = [](std::shared_ptr<bool> used, const Env::t* env,
                                    const P::open_declaration* sod) {
    open_decl_result r = type_open_decl(std::move(used), env, sod);
    return Typecore::open_decl_typed{.decl = r.open, .items = r.bound_items, .env = r.env};
  };
  Typecore::type_package_ref = type_package;
  Typeclass::type_open_descr_ref = [](std::shared_ptr<bool> used, const Env::t* env,
                                      const Parsetree::open_description* sod) {
    return type_open_descr(std::move(used), std::nullopt, env, sod);
  };
  type_module_type_of_ref = type_module_type_of;
  // From here on an `Error` or `Error_forward` that escapes module typing can be turned into a
  // located report; for other exceptions the converter answers nullopt.
  Location::register_error_of_exn(error_of_exn);
}

}  // namespace tavik::Typemod
