// The reports of failed inclusion checks (`Includemod_errorprinter`): an explanation tree turned
// into a chain of messages from the outermost mismatch (two module types or signatures) down to
// the innermost (a value, a type, a missing component, a functor parameter), each prefixed by
// where in the module it happens, with large module types elided; and the report of an
// ill-typed functor application.
//
// Messages are built in the printing environment of the failure (outcome trees of types and
// module types are made then) and printed later, when the report is. `register_` installs the
// report functions of Includemod::Error and Includemod::Apply_error; the typer of modules calls
// it at its start-up.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/typing/inclusion/includemod_types.h"
#include "tavik/typing/printing/printtyp_naming.h"

namespace tavik::Includemod_errorprinter {

using Printtyp::printer;

// Messages in printing order (the oldest first).
using messages = std::vector<Location::msg>;

// ---- Where a message happens ----

namespace Context {

struct In_module {
  const Ident::t* id;
};
struct In_module_type {
  const Ident::t* id;
};
// In a functor's parameter and in its body (permutation explanations only).
struct In_argument {
  const Types::functor_parameter* param;
};
struct In_body {
  const Types::functor_parameter* param;
};
using position = std::variant<In_module, In_module_type, In_argument, In_body>;
// Outermost first.
using t = std::vector<position>;

// The prefix of a message: nothing, "In module A.B:" when only modules lead there, else the
// nested headers after "At position".
void pp(Format::formatter& ppf, const t& ctx);
// The same inside a sentence.
void alt_pp(Format::formatter& ppf, const t& ctx);
// The nested headers: "module A : sig module type T = <here> end".
void context(Format::formatter& ppf, const t& ctx);

}  // namespace Context

// ---- Building messages ----

// The message: the context's prefix, then the printer.
Location::msg dwith_context(const Context::t& ctx, printer p);
// "..." (without prefix) when the two module types serialise to more than the error size.
Location::msg dwith_context_and_elision(const Context::t& ctx, printer p,
                                        const Types::module_type* got,
                                        const Types::module_type* expected);
// The messages of a module type's symptom, added to `out`.
void module_type_symptom(bool eqmode, bool expansion, const Env::t* env, messages& out,
                         const Context::t& ctx, const Includemod::module_type_symptom& s);
// A list of sub-messages under the message that holds it; nothing for none.
printer subcase_list(const messages& msgs);

// ---- Reports ----

// Empties the collected naming conflicts, then builds the messages in the printing environment
// of env.
printer err_msgs(const Env::t* env, const Includemod::explanation& e);
// At the current input file.
Location::report report_error(const Env::t* env, const Includemod::explanation& e);
Location::report report_apply_error(
    const Location::t& loc, const Env::t* env, std::optional<const Longident::t*> lid_app,
    const Types::module_type* mty_f,
    const std::vector<std::pair<Includemod::functor_arg_descr, const Types::module_type*>>& args);
void register_();

// ---- Functor parameter lists ----

// The explanation of a functor's parameters that do not fit: both lists, then (with expansion)
// one numbered sub-message per step of their alignment.
void functor_params(bool expansion, const Env::t* env, messages& out, const Context::t& ctx,
                    const Includemod::Parameters& p);

// ---- Elision ----

// Whether the pair does not fit in Clflags::error_size bytes of serialised form (never when that
// size is not positive), its type nodes with the ids the run's first unit would give them, so
// that a unit elides what it elides alone. The bytes go to a buffer kept between calls.
bool is_big(const Types::module_type* got, const Types::module_type* expected);
bool is_big(const Types::modtype_declaration* got, const Types::modtype_declaration* expected);
// The buffer the serialised forms are written to.
std::string& buffer();

}  // namespace tavik::Includemod_errorprinter
