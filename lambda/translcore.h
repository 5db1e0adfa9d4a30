// Expression translation (`Translcore`): a typed expression becomes an intermediate-language
// term. Matches go to the match compiler, primitives to `Translprim`, attributes to
// `Translattribute`; module expressions and immediate objects come back through the two
// forward references, filled by module and class translation at start-up.
//
// Every operation takes the naming scopes current at the expression. Translation order is part
// of the result (identifier stamps, static-exit numbers), and each form states it.
//
// The forms are translated by one function each, registered by kind at start-up: this file's
// own (translcore.cpp: control, identifiers, local modules, assertions; translcore_values.cpp:
// tuples, constructors, variants, arrays, lazy values, records and fields, extension
// constructors), and those of the other files of this module, which register in
// `Translcore::init`. A form nobody registered stops with an internal error naming it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Translcore {

// ---- Errors ----

enum class error : uint8_t { Ancestor_used_as_value, Unreachable_code_reached };
TAVIK_ENUM_SIZE(error, 2)

class Error : public Exn {
 public:
  Error(const Location::t& loc, error e) : loc_(loc), error_(e) {}
  const Location::t& loc() const { return loc_; }
  Translcore::error err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Translcore::error error_;
};
void report_error(Format::formatter& ppf, error e);

// Abandons constant folding; never escapes the folding rules.
class Not_constant : public Exn {
 public:
  std::string to_string() const override;
};

// ---- Forward references ----

// (scopes, coercion, root path, module expression) to term; filled by module translation.
using module_translator =
    std::function<const Lambda::lambda*(const Debuginfo::scopes*, const Typedtree::module_coercion*,
                                        std::optional<const Path::t*>, const Typedtree::module_expr*)>;
extern module_translator transl_module;
// (scopes, the object's class, its method names, class expression) to term; filled by class
// translation.
using object_translator = std::function<const Lambda::lambda*(
    const Debuginfo::scopes*, const Ident::t*, const arena_list<interned_string>&,
    const Typedtree::class_expr*)>;
extern object_translator transl_object;

// ---- Entry points ----

// `Let_alias` for a module identifier (through constraints), else `Let_strict`.
Lambda::let_kind pure_module(const Typedtree::module_expr* m);
const Lambda::lambda* transl_exp(const Debuginfo::scopes* scopes, const Typedtree::expression* e);
// For an expression that has just opened its own naming scope (a value definition): an
// anonymous function there opens none.
const Lambda::lambda* transl_scoped_exp(const Debuginfo::scopes* scopes,
                                        const Typedtree::expression* e);
// The slot of an exception or extension constructor: a new one, or the one it rebinds.
const Lambda::lambda* transl_extension_constructor(const Debuginfo::scopes* scopes,
                                                   const Env::t* env,
                                                   std::optional<const Path::t*> path,
                                                   const Typedtree::extension_constructor* c);

// ---- Shared by the files of this module ----

const Lambda::lambda* transl_exp1(const Debuginfo::scopes* scopes, bool new_scope,
                                  const Typedtree::expression* e);
const Lambda::lambda* transl_exp0(const Debuginfo::scopes* scopes, bool new_scope,
                                  const Typedtree::expression* e);
// Left to right.
std::vector<const Lambda::lambda*> transl_list(const Debuginfo::scopes* scopes,
                                               const arena_list<const Typedtree::expression*>& es);
// The value kind of e, computed first, and its term.
std::pair<Lambda::value_kind, const Lambda::lambda*> transl_with_shape(
    const Debuginfo::scopes* scopes, const Typedtree::expression* e);
// The terms and their value kinds, each by transl_with_shape.
std::pair<std::vector<const Lambda::lambda*>, std::vector<Lambda::value_kind>>
transl_list_with_shape(const Debuginfo::scopes* scopes,
                       const arena_list<const Typedtree::expression*>& es);
const Lambda::lambda* transl_ident(const Debuginfo::scoped_location& loc, const Env::t* env,
                                   Types::type_expr* ty, const Path::t* path,
                                   const Types::value_description* desc);
// A copy of e with another description.
const Typedtree::expression* redescribed(const Typedtree::expression* e,
                                         const Typedtree::expression_desc* d);
// The scoped location of a node under the scopes.
Debuginfo::scoped_location of_location(const Debuginfo::scopes* scopes, const Location::t& loc);

// Debug events (made only in bytecode with debugging information).
const Lambda::lambda* event_before(const Debuginfo::scopes* scopes, const Typedtree::expression* e,
                                   const Lambda::lambda* l);
const Lambda::lambda* event_after(const Debuginfo::scopes* scopes, const Typedtree::expression* e,
                                  const Lambda::lambda* l);
struct function_header {
  Lambda::function_kind kind = Lambda::function_kind::Curried;
  std::vector<Lambda::param> params;
  Lambda::value_kind return_kind = Lambda::Generic_value{};
};
using function_builder = std::function<std::pair<function_header, const Lambda::lambda*>(
    std::optional<const Lambda::repr_cell*>)>;
// The function's header and body, the body under a function-entry event sharing the cell the
// builder was given.
std::pair<function_header, const Lambda::lambda*> event_function(const Debuginfo::scopes* scopes,
                                                                 const Typedtree::expression* e,
                                                                 const function_builder& build);
// Raises Assert_failure with the file, line and column of the start of e.
const Lambda::lambda* assert_failed(const Debuginfo::scopes* scopes, const Typedtree::expression* e);

// ---- Constant folding and data ----

// The constant of an `Lconst`; Not_constant otherwise.
const Lambda::structured_constant* extract_constant(const Lambda::lambda* l);
// The literal of a float constant; an internal error for any other.
std::string extract_float(const Lambda::structured_constant* c);
// "vesk_fresh_oo_id": a new object identity.
const Lambda::primitive* prim_fresh_oo_id();
// A record of `fields` (one per label, in position order), built from its fields or, for a
// functional update of 256 labels or more, copied from the base and updated.
const Lambda::lambda* transl_record(const Debuginfo::scopes* scopes, const Location::t& loc,
                                    const Env::t* env, const Typedtree::record_fields& fields,
                                    const Types::record_representation* repres,
                                    std::optional<const Typedtree::expression*> base);
// `updates` preceded by the write of the label's field of the record `copy` with the given
// expression; unchanged for a kept field. Folded over the labels in order, the last given
// label is written first.
const Lambda::lambda* update_field(const Debuginfo::scopes* scopes,
                                   const Debuginfo::scoped_location& loc, const Ident::t* copy,
                                   const Lambda::lambda* updates,
                                   const Types::label_description* label,
                                   const Typedtree::record_label_definition* def);

// ---- Cases, let-bindings and matches ----

// Cases as the match compiler takes them: (pattern, guarded term).
using case_list = std::vector<std::pair<const Typedtree::pattern*, const Lambda::lambda*>>;
using row_case_list =
    std::vector<std::pair<std::vector<const Typedtree::pattern*>, const Lambda::lambda*>>;
// The right-hand side, under the guard when there is one (a failing guard exits with exit 0).
const Lambda::lambda* transl_guard(const Debuginfo::scopes* scopes,
                                   std::optional<const Typedtree::expression*> guard,
                                   const Typedtree::expression* rhs);
std::pair<const Typedtree::pattern*, const Lambda::lambda*> transl_case(
    const Debuginfo::scopes* scopes, const Typedtree::case_* c);
// Unreachable cases dropped.
case_list transl_cases(const Debuginfo::scopes* scopes, const arena_list<const Typedtree::case_*>& cs);
// For cases that catch exceptions: raising one of the pattern's variables in the right-hand
// side re-raises it.
std::pair<const Typedtree::pattern*, const Lambda::lambda*> transl_case_try(
    const Debuginfo::scopes* scopes, const Typedtree::case_* c);
case_list transl_cases_try(const Debuginfo::scopes* scopes,
                           const arena_list<const Typedtree::case_*>& cs);
struct tupled_case {
  std::vector<const Typedtree::pattern*> pats;
  std::optional<const Typedtree::expression*> guard;
  const Typedtree::expression* rhs;
};
row_case_list transl_tupled_cases(const Debuginfo::scopes* scopes,
                                  const std::vector<tupled_case>& cs);
// The variable of a variable pattern; an alias's, then those of its pattern.
void iter_exn_names(const std::function<void(const Ident::t*)>& f, const Typedtree::pattern* p);
// Wraps a body in the bindings: the non-recursive ones matched first binding outermost, the
// recursive ones as one group. The bound terms are translated at once, first binding first.
using let_wrapper = std::function<const Lambda::lambda*(const Lambda::lambda*)>;
let_wrapper transl_let(const Debuginfo::scopes* scopes, bool in_structure, Asttypes::rec_flag rec,
                       const arena_list<const Typedtree::value_binding*>& bindings);
const Lambda::lambda* transl_bound_exp(const Debuginfo::scopes* scopes, bool in_structure,
                                       const Typedtree::pattern* pat,
                                       const Typedtree::expression* e);
const Lambda::lambda* transl_match(const Debuginfo::scopes* scopes, const Typedtree::expression* e,
                                   const Typedtree::expression* scrutinee,
                                   const arena_list<const Typedtree::case_*>& cases,
                                   Typedtree::partial partial);
const Lambda::lambda* static_raise(int64_t n, const std::vector<const Ident::t*>& ids);

// ---- Functions and default arguments ----

// Bindings moved from between the parameters into the innermost body: a non-recursive let
// computing a default value, or a module unpacked from a parameter.
struct Pushed_values {
  arena_list<const Typedtree::value_binding*> bindings;
};
struct Pushed_module {
  const Ident::t* id;
  decltype(Typedtree::Texp_letmodule::name) name;
  Types::module_presence presence;
  const Typedtree::module_expr* mod;
};
using pushed_binding = std::variant<Pushed_values, Pushed_module>;
// Newest last.
using pushed_bindings = std::vector<pushed_binding>;

const Lambda::lambda* transl_function(const Debuginfo::scopes* scopes,
                                      const Typedtree::expression* e, const Ident::t* param,
                                      const arena_list<const Typedtree::case_*>& cases,
                                      Typedtree::partial partial);
arena_list<const Typedtree::case_*> push_defaults(const Location::t& loc,
                                                  const arena_list<const Typedtree::case_*>& cases,
                                                  Typedtree::partial partial);
// The newest binding innermost.
const Typedtree::expression* wrap_bindings(const pushed_bindings& pushed,
                                           const Typedtree::expression* e);
// A pattern whose match cannot fail.
bool trivial_pat(const Typedtree::pattern* p);
const Typedtree::case_* pure_case(const Typedtree::case_* c);
using representation = std::optional<const Lambda::repr_cell*>;
std::pair<function_header, const Lambda::lambda*> transl_curried_function(
    const Debuginfo::scopes* scopes, const Location::t& loc, const Lambda::value_kind& return_kind,
    representation repr, Typedtree::partial partial, const Ident::t* param,
    const arena_list<const Typedtree::case_*>& cases);
std::pair<function_header, const Lambda::lambda*> transl_tupled_function(
    const Debuginfo::scopes* scopes, int64_t arity, const Location::t& loc,
    const Lambda::value_kind& return_kind, representation repr, Typedtree::partial partial,
    const Ident::t* param, const arena_list<const Typedtree::case_*>& cases);
std::pair<function_header, const Lambda::lambda*> transl_function0(
    const Debuginfo::scopes* scopes, const Location::t& loc, const Lambda::value_kind& return_kind,
    representation repr, Typedtree::partial partial, const Ident::t* param,
    const arena_list<const Typedtree::case_*>& cases);

// ---- Applications ----

// The attributes a call carries into its `Lapply`.
struct call_attributes {
  Lambda::tailcall_attribute tailcall = Lambda::Default_tailcall{};
  Lambda::inline_attribute inlined = Lambda::Default_inline{};
  Lambda::specialise_attribute specialised = Lambda::specialise_attribute::Default_specialise;
};
// An argument to pass: its term, absent where the call leaves it out, and whether its label is
// optional.
using apply_argument = std::pair<std::optional<const Lambda::lambda*>, bool>;

// `lam` applied to the arguments, translated in order; left-out arguments become the parameters
// of a closure, the function and the later arguments evaluated once, before it is made.
const Lambda::lambda* transl_apply(const Debuginfo::scopes* scopes, const Lambda::lambda* lam,
                                   const arena_list<Typedtree::argument>& args,
                                   const Debuginfo::scoped_location& loc,
                                   const call_attributes& attrs = {});
const Lambda::lambda* transl_apply_inner(const Debuginfo::scopes* scopes,
                                         const call_attributes& attrs, const Lambda::lambda* lam,
                                         std::span<const Typedtree::argument> args,
                                         const Debuginfo::scoped_location& loc);
// `f` applied to `args`: a method send or an application extended with them, else a new
// `Lapply` with the call's attributes.
const Lambda::lambda* lapply(const Lambda::lambda* f, std::span<const Lambda::lambda* const> args,
                             const Debuginfo::scoped_location& loc, const call_attributes& attrs);
// `collected` newest first.
const Lambda::lambda* build_apply(const Lambda::lambda* lam, std::vector<apply_argument> collected,
                                  std::span<const apply_argument> remaining,
                                  const Debuginfo::scoped_location& loc,
                                  const call_attributes& attrs);
// The first n arguments and the rest; Failure "Translcore.cut" when there are fewer than n.
std::pair<std::span<const Typedtree::argument>, std::span<const Typedtree::argument>> cut(
    int64_t n, std::span<const Typedtree::argument> args);

// ---- Objects and let-operators ----

// Assigns x's value to the instance variable at position `var` of `self`.
const Lambda::lambda* transl_setinstvar(const Debuginfo::scopes* scopes,
                                        const Debuginfo::scoped_location& loc,
                                        const Lambda::lambda* self, const Lambda::lambda* var,
                                        const Typedtree::expression* x);
// The let operator applied to the bound value (combined with the and-operators' from the left)
// and to a function of the parameter matched against the body's pattern.
const Lambda::lambda* transl_letop(const Debuginfo::scopes* scopes, const Location::t& loc,
                                   const Env::t* env, const Typedtree::binding_op* let_,
                                   const arena_list<const Typedtree::binding_op*>& ands,
                                   const Ident::t* param, const Typedtree::case_* body,
                                   Typedtree::partial partial);

// ---- Form table ----

using form_translator = const Lambda::lambda* (*)(const Debuginfo::scopes* scopes, bool new_scope,
                                                  const Typedtree::expression* e);
// A function expression's translator gets the scopes it is to use (a new anonymous-function
// scope unless the new-scope flag was set).
void register_form(Typedtree::expression_desc::kind_t kind, form_translator f);

// Exceptions, forward references and their placeholders, the form table, the error report.
void init();
// The error report registered again.
void reset();

}  // namespace tavik::Translcore
