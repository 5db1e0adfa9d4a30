/*
 * Turns a typed expression into an intermediate-language term by using the expression's kind as an
 * index into a table of function pointers. transl_exp and transl_scoped_exp enter transl_exp1,
 * which checks attributes and wraps functions and loops; transl_exp0 then picks the scopes and
 * calls the table entry, and that form function recurses through transl_exp. Module expressions
 * leave through transl_module. The table and the two forward references are global mutable state,
 * so init must run before the first translation. Form functions store subterms in locals to fix
 * the translation order, which often differs from the order in which the resulting term runs.
 */
#include "tavik/lambda/translcore.h"

#include <array>
#include <iterator>

#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translobj.h"
#include "tavik/lambda/translprim.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translcore {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::make;

// Both references are empty std::function objects until init gives them placeholders; calling an
// empty one throws std::bad_function_call.
module_translator transl_module;
object_translator transl_object;

namespace {

// ---- The form table ----

#define TAVIK_TRANSLCORE_FORM_NAME(C) #C,
// Read with a kind's numeric value as the index, so the macro must list the constructors in the
// order of the kind_t enumerators; otherwise the error would name the wrong form.
constexpr const char* translated_form_names[] = {
    TAVIK_TYPEDTREE_EXPRESSION_DESC_CONSTRUCTORS(TAVIK_TRANSLCORE_FORM_NAME)};
#undef TAVIK_TRANSLCORE_FORM_NAME
// Also sizes form_translators, so a constructor added to the macro's list lengthens the names and
// the table together.
constexpr size_t translated_form_count = std::size(translated_form_names);

// Has a translator's signature so that it can fill the table's empty slots: transl_exp0 calls
// whatever it finds there without a null test.
const lambda* form_not_translated(const Debuginfo::scopes*, bool, const T::expression* e) {
  Misc::fatal_errorf("Translcore: no translator is registered for the expression form %s",
                     translated_form_names[static_cast<size_t>(e->exp_desc->kind)]);
}

// Filled at compile time, so the slots hold a callable function even before the program's dynamic
// initialisation has run.
constinit std::array<form_translator, translated_form_count> form_translators = [] {
  std::array<form_translator, translated_form_count> a{};
  a.fill(form_not_translated);
  return a;
}();

const lambda* unit() { return Lambda::lambda_unit(); }
const T::module_coercion* no_coercion() { return constant_node<T::Coerce_identity>(); }
// For a module met inside an expression: it is taken with the identity coercion and has no root
// path.
const lambda* module_term(const Debuginfo::scopes* scopes, const T::module_expr* m) {
  return transl_module(scopes, no_coercion(), std::nullopt, m);
}

// ---- Forms of this file ----

const lambda* transl_unreachable(const Debuginfo::scopes*, bool, const T::expression* e) {
  // Thrown while translating, at the expression's own location; no term that would fail at run
  // time is produced.
  throw Error(e->exp_loc, error::Unreachable_code_reached);
}

const lambda* transl_ident_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_ident>(e->exp_desc);
  return transl_ident(of_location(scopes, e->exp_loc), e->exp_env, e->exp_type, d->path, d->desc);
}

const lambda* transl_constant(const Debuginfo::scopes*, bool, const T::expression* e) {
  return make(Lambda::Lconst{
      .constant = make(Lambda::Const_base{.constant = as<T::Texp_constant>(e->exp_desc)->value})});
}

// Translation order: else branch, then branch, condition. Swapping these lines would change
// identifier stamps, though not what the term does.
const lambda* transl_ifthenelse(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_ifthenelse>(e->exp_desc);
  // Stays the result of the false case when there is no else branch, and then carries no event.
  const lambda* ifnot = unit();
  if (d->else_exp) ifnot = event_before(scopes, *d->else_exp, transl_exp(scopes, *d->else_exp));
  const lambda* ifso = event_before(scopes, d->then_exp, transl_exp(scopes, d->then_exp));
  const lambda* cond = transl_exp(scopes, d->cond);
  return make(Lambda::Lif{.cond = cond, .ifso = ifso, .ifnot = ifnot});
}

// The second expression is translated first, although the Lseq evaluates it last. Only the second
// gets an event here.
const lambda* transl_sequence(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_sequence>(e->exp_desc);
  const lambda* second = event_before(scopes, d->second, transl_exp(scopes, d->second));
  const lambda* first = transl_exp(scopes, d->first);
  return make(Lambda::Lseq{.first = first, .second = second});
}

// Translation order: body, then condition.
const lambda* transl_while(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_while>(e->exp_desc);
  const lambda* body = event_before(scopes, d->body, transl_exp(scopes, d->body));
  const lambda* cond = transl_exp(scopes, d->cond);
  return make(Lambda::Lwhile{.cond = cond, .body = body});
}

// Translation order: body, upper bound, lower bound. The bounds are stored in Lfor as start and
// end whatever the direction, which travels separately in dir.
const lambda* transl_for(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_for>(e->exp_desc);
  const lambda* body = event_before(scopes, d->body, transl_exp(scopes, d->body));
  const lambda* end = transl_exp(scopes, d->stop);
  const lambda* start = transl_exp(scopes, d->start);
  return make(
      Lambda::Lfor{.id = d->id, .start = start, .end = end, .dir = d->direction, .body = body});
}

const lambda* transl_letmodule(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_letmodule>(e->exp_desc);
  // An absent module gets no run-time binding: its expression is not translated and the result is
  // just the body.
  if (d->presence == Types::module_presence::Mod_absent) return transl_exp(scopes, d->body);
  // A module without a name still has to be evaluated for its effects, so its value goes to
  // Pignore and the body follows in sequence.
  if (!d->id) {
    const lambda* m = module_term(scopes, d->mod);
    const lambda* ignored = make(Lambda::Lprim{.prim = constant_node<Lambda::Pignore>(),
                                               .args = Typing_arena::current().make_list({m}),
                                               .loc = of_location(scopes, d->name.loc)});
    return make(Lambda::Lseq{.first = ignored, .second = transl_exp(scopes, d->body)});
  }
  const Ident::t* id = *d->id;
  // The module's definition is translated under scopes extended with its name; the body below goes
  // back to the outer scopes.
  const Debuginfo::scopes* mod_scopes = Debuginfo::Scoped_location::cons(
      Debuginfo::scope_item::Module_definition,
      Debuginfo::Scoped_location::dot(scopes, Ident::name(id).view()));
  // Here the module comes before the body, the reverse of transl_letexception and transl_open.
  const lambda* m = module_term(mod_scopes, d->mod);
  // The event surrounds the module term itself, inside the let's argument, and is made without
  // consulting the debug flags.
  const lambda* defined =
      make(Lambda::Levent{.body = m,
                          .ev = {.loc = of_location(scopes, d->name.loc),
                                 .kind = Lambda::Event_module_definition{.id = id},
                                 .repr = std::nullopt,
                                 .env = Env::empty()}});
  return make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                           .vkind = Lambda::Generic_value{},
                           .id = id,
                           .arg = defined,
                           .body = transl_exp(scopes, d->body)});
}

// The body is translated before the constructor's slot, although the let evaluates the slot first.
// ext_id is in scope in the body only.
const lambda* transl_letexception(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_letexception>(e->exp_desc);
  const lambda* body = transl_exp(scopes, d->body);
  const lambda* slot = transl_extension_constructor(scopes, e->exp_env, std::nullopt, d->constructor);
  return make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                           .vkind = Lambda::Generic_value{},
                           .id = d->constructor->ext_id,
                           .arg = slot,
                           .body = body});
}

// Tests the form, not the value: a literal `false` matches, while `not true` does not.
bool is_false_constructor(const T::expression* c) {
  auto* d = dyn_as<T::Texp_construct>(c->exp_desc);
  return d && d->desc->cdesc_name.view() == "false";
}

const lambda* transl_assert(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  const T::expression* c = as<T::Texp_assert>(e->exp_desc)->exp;
  // Tested ahead of the noassert flag, so `assert false` still raises when assertions are turned
  // off.
  if (is_false_constructor(c)) return assert_failed(scopes, e);
  // The condition is dropped untranslated, so its side effects disappear along with the check.
  if (Clflags::noassert) return unit();
  // Built before the condition is translated; the failure branch is the ifnot of the Lif, and
  // success yields unit.
  const lambda* failed = assert_failed(scopes, e);
  return make(Lambda::Lif{.cond = transl_exp(scopes, c), .ifso = unit(), .ifnot = failed});
}

const lambda* transl_pack(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  return module_term(scopes, as<T::Texp_pack>(e->exp_desc)->mod);
}

const lambda* transl_open(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_open>(e->exp_desc);
  const T::open_declaration* od = d->decl;
  const Lambda::let_kind kind = pure_module(od->open_expr);
  // Opening a plain module path that binds no values has nothing to evaluate or name. With
  // Let_strict the module must still be evaluated, even when nothing is bound.
  if (od->open_bound_items.empty() && kind == Lambda::let_kind::Let_alias)
    return transl_exp(scopes, d->body);
  // Created before the body is translated, so its stamp precedes those made in the body.
  const Ident::t* o = Ident::create_local("open");
  const std::vector<const Ident::t*> ids = Types::bound_value_identifiers(od->open_bound_items);
  const lambda* t = transl_exp(scopes, d->body);
  const Debuginfo::scoped_location loc = of_location(scopes, od->open_loc);
  // One variable node, shared by the field reads below.
  const lambda* opened = make(Lambda::Lvar{.id = o});
  // The position in ids is the field index in the module block. Each step wraps the previous term,
  // so the last identifier ends outermost: for ids x, y the result is let y = field 1 in let x =
  // field 0 in body.
  for (size_t p = 0; p < ids.size(); ++p) {
    const lambda* field = make(
        Lambda::Lprim{.prim = make(Lambda::Pfield{.index = static_cast<int64_t>(p)}),
                      .args = Typing_arena::current().make_list({opened}),
                      .loc = loc});
    t = make(Lambda::Llet{.lkind = Lambda::let_kind::Let_alias,
                          .vkind = Lambda::Generic_value{},
                          .id = ids[p],
                          .arg = field,
                          .body = t});
  }
  // The module is translated last but bound outermost, so that the field reads wrapped around the
  // body can refer to it.
  const lambda* m = module_term(scopes, od->open_expr);
  return make(Lambda::Llet{
      .lkind = kind, .vkind = Lambda::Generic_value{}, .id = o, .arg = m, .body = t});
}

void register_own_forms() {
  using K = T::expression_desc::kind_t;
  register_form(K::Texp_unreachable, transl_unreachable);
  register_form(K::Texp_ident, transl_ident_form);
  register_form(K::Texp_constant, transl_constant);
  register_form(K::Texp_ifthenelse, transl_ifthenelse);
  register_form(K::Texp_sequence, transl_sequence);
  register_form(K::Texp_while, transl_while);
  register_form(K::Texp_for, transl_for);
  register_form(K::Texp_letmodule, transl_letmodule);
  register_form(K::Texp_letexception, transl_letexception);
  register_form(K::Texp_assert, transl_assert);
  register_form(K::Texp_pack, transl_pack);
  register_form(K::Texp_open, transl_open);
}

void register_translcore_report() {
  // The handler answers only for this module's Error; for other exceptions it returns nullopt,
  // meaning it has no report for them.
  Location::register_error_of_exn([](const Exn& x) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&x))
      return Location::error_of_printer({.loc = err->loc()}, report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace

// Defined with the forms they register.
void register_value_forms();     // translcore_values.cpp
void register_case_forms();      // translcore_cases.cpp
void register_function_forms();  // translcore_functions.cpp
void register_apply_forms();     // translcore_apply.cpp
void register_object_forms();    // translcore_objects.cpp

// ---- Errors ----

std::string Error::to_string() const {
  return exn_form("Translcore.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}
std::string Not_constant::to_string() const { return exn_form("Translcore.Not_constant"); }

void report_error(Format::formatter& ppf, error e) {
  switch (e) {
    case error::Ancestor_used_as_value:
      Format::fprintf(ppf, "Ancestor names can only be used to select inherited methods");
      return;
    case error::Unreachable_code_reached:
      Format::fprintf(ppf, "Unreachable expression was reached");
      return;
  }
}

// ---- Entry points ----

Lambda::let_kind pure_module(const T::module_expr* m) {
  // Peels constraints one at a time until another form appears: `((M : S) : T)` reaches the
  // identifier M and gives Let_alias, while a constrained structure gives Let_strict.
  for (;;) {
    switch (m->mod_desc->kind) {
      case T::Tmod_ident::kind_v: return Lambda::let_kind::Let_alias;
      case T::Tmod_constraint::kind_v: m = as<T::Tmod_constraint>(m->mod_desc)->mod; continue;
      default: return Lambda::let_kind::Let_strict;
    }
  }
}

const lambda* transl_exp(const Debuginfo::scopes* scopes, const T::expression* e) {
  return transl_exp1(scopes, false, e);
}
const lambda* transl_scoped_exp(const Debuginfo::scopes* scopes, const T::expression* e) {
  return transl_exp1(scopes, true, e);
}

// Calling transl_exp0 directly skips both the attribute checks and the wrapping done here.
const lambda* transl_exp1(const Debuginfo::scopes* scopes, bool new_scope, const T::expression* e) {
  for (const T::attribute* a : e->exp_attributes) Translattribute::check_attribute(e, a);
  switch (e->exp_desc->kind) {
    case T::Texp_function::kind_v:
    case T::Texp_for::kind_v:
    case T::Texp_while::kind_v:
      // The translation is passed as a callback, so it happens inside oo_wrap and not before it.
      return Translobj::oo_wrap(e->exp_env, true,
                                [&] { return transl_exp0(scopes, new_scope, e); });
    default: return transl_exp0(scopes, new_scope, e);
  }
}

// Recursion depth follows the nesting of the source expression, hence the stack check before each
// dispatch.
const lambda* transl_exp0(const Debuginfo::scopes* scopes, bool new_scope, const T::expression* e) {
  check_stack();
  const form_translator f = form_translators[static_cast<size_t>(e->exp_desc->kind)];
  // The extra scope is for functions only. With new_scope set, as from transl_scoped_exp, the
  // function keeps the scopes it was given, so a named definition does not also count as an
  // anonymous function.
  if (e->exp_desc->kind == T::Texp_function::kind_v && !new_scope)
    return f(Debuginfo::Scoped_location::enter_anonymous_function(scopes), new_scope, e);
  return f(scopes, new_scope, e);
}

std::vector<const lambda*> transl_list(const Debuginfo::scopes* scopes,
                                       const arena_list<const T::expression*>& es) {
  std::vector<const lambda*> out;
  out.reserve(es.size());
  for (const T::expression* x : es) out.push_back(transl_exp(scopes, x));
  return out;
}

std::pair<Lambda::value_kind, const lambda*> transl_with_shape(const Debuginfo::scopes* scopes,
                                                              const T::expression* e) {
  Lambda::value_kind kind = Typeopt::value_kind(e->exp_env, e->exp_type);
  return {kind, transl_exp(scopes, e)};
}

// Both vectors keep the order of es: entry i of each belongs to expression i.
std::pair<std::vector<const lambda*>, std::vector<Lambda::value_kind>> transl_list_with_shape(
    const Debuginfo::scopes* scopes, const arena_list<const T::expression*>& es) {
  std::pair<std::vector<const lambda*>, std::vector<Lambda::value_kind>> out;
  out.first.reserve(es.size());
  out.second.reserve(es.size());
  for (const T::expression* x : es) {
    auto [kind, term] = transl_with_shape(scopes, x);
    out.second.push_back(kind);
    out.first.push_back(term);
  }
  return out;
}

const lambda* transl_ident(const Debuginfo::scoped_location& loc, const Env::t* env,
                           Types::type_expr* ty, const Path::t* path,
                           const Types::value_description* desc) {
  switch (desc->val_kind->kind) {
    case Types::Val_regular::kind_v:
    case Types::Val_self::kind_v: return Lambda::transl_value_path(loc, env, path);
    case Types::Val_primitive::kind_v:
      return Translprim::transl_primitive(loc, as<Types::Val_primitive>(desc->val_kind)->prim, env,
                                          ty, path);
    // An error in the user's program, reported at the identifier, unlike the internal error below.
    case Types::Val_ancestor::kind_v:
      throw Error(Debuginfo::Scoped_location::to_location(loc), error::Ancestor_used_as_value);
    // Instance variables are not expected as a Texp_ident; one that arrives here ends in the fatal
    // error after the switch.
    case Types::Val_instance_var::kind_v: break;
  }
  Misc::fatal_error("Translcore.transl_exp: bad Texp_ident");
}

// The original node stays as it was. Location, type, environment and attributes are copied along,
// so giving the result to transl_exp runs the attribute checks on it as well.
const T::expression* redescribed(const T::expression* e, const T::expression_desc* d) {
  T::expression copy = *e;
  copy.exp_desc = d;
  return Typing_arena::current().make(std::move(copy));
}

Debuginfo::scoped_location of_location(const Debuginfo::scopes* scopes, const Location::t& loc) {
  return Debuginfo::Scoped_location::of_location(scopes, loc);
}

// ---- Debug events and assertions ----

const lambda* event_before(const Debuginfo::scopes* scopes, const T::expression* e,
                           const lambda* l) {
  return Translprim::event_before(of_location(scopes, e->exp_loc), e, l);
}
const lambda* event_after(const Debuginfo::scopes* scopes, const T::expression* e,
                          const lambda* l) {
  return Translprim::event_after(of_location(scopes, e->exp_loc), e, l);
}

std::pair<function_header, const lambda*> event_function(const Debuginfo::scopes* scopes,
                                                         const T::expression* e,
                                                         const function_builder& build) {
  // Outside bytecode with debugging, the builder's result is returned as it is, and nullopt tells
  // the builder there is no cell to share.
  if (!Clflags::debug || Clflags::native_code) return build(std::nullopt);
  // The cell starts at 0. The builder and the event hold the same pointer, so both see later
  // changes to its contents; giving the event a copy would break that link.
  const Lambda::repr_cell* cell = Typing_arena::current().make(Lambda::repr_cell{.contents = 0});
  auto [header, body] = build(cell);
  const lambda* ev = make(Lambda::Levent{.body = body,
                                         .ev = {.loc = of_location(scopes, e->exp_loc),
                                                .kind = Lambda::Event_function{},
                                                .repr = cell,
                                                .env = e->exp_env}});
  return {std::move(header), ev};
}

const lambda* assert_failed(const Debuginfo::scopes* scopes, const T::expression* e) {
  Arena& a = Typing_arena::current();
  // Looked up in the initial environment, not in e's, so a user's own exception of the same name
  // cannot take its place.
  const lambda* slot = Lambda::transl_extension_path(
      Debuginfo::Unknown_location{}, Env::initial_safe_string(), Predef::path_assert_failure);
  const Location::pos_info pos = Location::get_pos_info(e->exp_loc.start_pos());
  const Lambda::structured_constant* where = make(Lambda::Const_block{
      .tag = 0,
      .fields = {make(Lambda::Const_base{
                     .constant = Asttypes::Const_string{.text = std::string(pos.file_name),
                                                        .loc = e->exp_loc,
                                                        .delimiter = std::nullopt}}),
                 Lambda::const_int(pos.line_number), Lambda::const_int(pos.column)}});
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  // The exception value is an immutable block of two fields: the constructor's slot first, then
  // the position tuple.
  const lambda* exn = make(Lambda::Lprim{
      .prim = make(Lambda::Pmakeblock{
          .tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = std::nullopt}),
      .args = a.make_list({slot, make(Lambda::Lconst{.constant = where})}),
      .loc = loc});
  // The event wraps the exception value, the argument of the raise, and not the raise itself,
  // which does not return.
  return make(Lambda::Lprim{.prim = make(Lambda::Praise{.mode = Lambda::raise_mode::Raise}),
                            .args = a.make_list({event_after(scopes, e, exn)}),
                            .loc = loc});
}

// ---- Start-up ----

void register_form(T::expression_desc::kind_t kind, form_translator f) {
  // Overwrites whatever the slot held, so the last registration of a kind wins. The kind is used
  // as an index without a bounds check.
  form_translators[static_cast<size_t>(kind)] = f;
}

// Module and class translation must install their translators after this call, because it replaces
// both forward references with placeholders.
void init() {
  // The placeholder fails with an assertion at this spot if a module is translated before the real
  // translator has been installed.
  transl_module = [](const Debuginfo::scopes*, const T::module_coercion*,
                     std::optional<const Path::t*>, const T::module_expr*) -> const lambda* {
    assert_failure(__FILE__, __LINE__);
  };
  transl_object = [](const Debuginfo::scopes*, const Ident::t*, const arena_list<interned_string>&,
                     const T::class_expr*) -> const lambda* { assert_failure(__FILE__, __LINE__); };
  // Clears earlier registrations first, so running init again starts from a table where
  // unregistered forms report themselves.
  form_translators.fill(form_not_translated);
  register_own_forms();
  register_value_forms();
  register_case_forms();
  register_function_forms();
  register_apply_forms();
  register_object_forms();
  register_translcore_report();
}

// Leaves the form table and the forward references alone; init is what sets those.
void reset() { register_translcore_report(); }

}  // namespace tavik::Translcore
