// Reports of failed type comparisons: the two types that do not match (the caller gives the
// texts before each), the inner steps worth a line (typing/printing/printtyp_trace.h), then the
// explanation of the deepest step that has one (a missing method, a tag not allowed, a scope
// escape, a forgotten unit argument, ...), the notes on types whose compiled interface was not
// found and the naming-conflict explanations. Also the report of an ambiguous type name. Every
// report resets the printing state and runs in the printing environment of the caller's typing
// environment, loading no compiled interface. Part of Printtyp (typing/printing/printtyp.h).
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/printing/printtyp_trace.h"

namespace tavik::Types {
struct fixed_explanation;
}

namespace tavik::Printtyp {

// Begins with its own line break, so it prints right after the last line of a trace.
using explanation_t = std::optional<printer>;

using equated_pairs = std::vector<std::pair<Types::type_expr*, Types::type_expr*>>;

// ---- Reports ----

// The note is printed right after the expected type, in the same box.
void report_unification_error(Format::formatter& ppf, const Env::t* env,
                              const Errortrace::unification_error& err,
                              const std::optional<printer>& note, const printer& first,
                              const printer& second);
void report_equality_error(Format::formatter& ppf, print_mode mode, const Env::t* env,
                           const Errortrace::equality_error& err, const printer& first,
                           const printer& second);
void report_moregen_error(Format::formatter& ppf, print_mode mode, const Env::t* env,
                          const Errortrace::moregen_error& err, const printer& first,
                          const printer& second);
void report_comparison_error(Format::formatter& ppf, print_mode mode, const Env::t* env,
                             const Errortrace::comparison_error& err, const printer& first,
                             const printer& second);
// `error` in the printing environment of env, loading no compiled interface.
void report_error(Errortrace::trace_kind kind, Format::formatter& ppf, print_mode mode,
                  const Env::t* env, const expanded_trace& tr, const equated_pairs& subst,
                  const std::optional<printer>& note, const printer& first,
                  const printer& second);
// An empty trace (equality of lists of different lengths) prints the note alone.
void error(Errortrace::trace_kind kind, Format::formatter& ppf, print_mode mode,
           const Env::t* env, const expanded_trace& tr, const equated_pairs& subst,
           const std::optional<printer>& note, const printer& first, const printer& second);

namespace Subtype {
// Each line puts the phrase (such as "is not a subtype of") between its two types.
void report_error(Format::formatter& ppf, const Env::t* env, const Errortrace::Subtype::error& err,
                  std::string_view phrase);
}  // namespace Subtype

// `expected` and each candidate: a type path and the path it expands to. No candidate is an
// internal error.
void report_ambiguous_type_error(
    Format::formatter& ppf, const Env::t* env,
    const std::pair<const Path::t*, const Path::t*>& expected,
    const std::vector<std::pair<const Path::t*, const Path::t*>>& candidates, const printer& one,
    const printer& several, const printer& but);

// ---- Explanations ----

explanation_t mismatch(const printer& intro, const Env::t* env, const expanded_trace& tr);
void explain(const explanation_t& e, Format::formatter& ppf);
// prev: the element just before in the trace.
explanation_t explanation(const printer& intro,
                          std::optional<const Errortrace::elt<Errortrace::expanded_type>*> prev,
                          const Env::t* env, const Errortrace::elt<Errortrace::expanded_type>& e);
// The two hints on a forgotten unit argument or abstraction.
explanation_t explanation_diff(const Env::t* env, Types::type_expr* t3, Types::type_expr* t4);
bool is_unit(const Env::t* env, Types::type_expr* t);
// Whether the two unify; the type graph is as before in either case.
bool unifiable(const Env::t* env, Types::type_expr* t1, Types::type_expr* t2);
explanation_t explain_variant(const Errortrace::variant& v);
printer explain_fixed_row(Errortrace::position pos, const Types::fixed_explanation* why);
void explain_fixed_row_case(Format::formatter& ppf, const Errortrace::fixed_row_case& c);
explanation_t explain_escape(const printer& intro,
                             const Errortrace::escape_kind<Errortrace::expanded_type>& kind);
explanation_t explain_object(const Errortrace::obj& o);

// ---- The head of a report ----

std::optional<expanded_diff> prepare_expansion_head(
    bool compact, const Errortrace::elt<Errortrace::expanded_type>& e);
// The trees of the diff are built now.
printer head_error_printer(print_mode mode, const printer& first, const printer& second,
                           const std::optional<expanded_diff>& head);
// The note on a type constructor whose declaration is not in env.
void warn_on_missing_def(const Env::t* env, Format::formatter& ppf, Types::type_expr* t);
void warn_on_missing_defs(const Env::t* env, Format::formatter& ppf,
                          const std::optional<expanded_diff>& head);

}  // namespace tavik::Printtyp
