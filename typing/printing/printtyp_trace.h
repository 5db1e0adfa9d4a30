// Error traces made ready for a report: which elements are worth a line (a refinement of the
// previous line only at the very end, row types never), the types of the kept elements prepared
// (variant abbreviations hidden in expansions, types normalised, user names reserved), outcome
// trees of each type and its expansion (the expansion left out when it prints alike), and the
// printing of the lines "Type ... is not compatible with type ...". The subtyping variant, whose
// traces hold only diffs, is `Printtyp::Subtype`. Part of Printtyp (typing/printing/printtyp.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/format.h"
#include "tavik/utils/interned_string.h"

namespace tavik {
namespace Ident {
struct t;
}
namespace Types {
struct type_declaration;
enum class rec_status : uint8_t;
}  // namespace Types
}  // namespace tavik

namespace tavik::Printtyp {

namespace O = Outcometree;

// ---- Printable forms ----

// The type printed once; its expansion is not shown.
template <class T>
struct Same {
  T t;
};
// The type, then its expansion after an equals sign.
template <class T>
struct Expanded {
  T t;
  T expansion;
};
template <class T>
using type_or_expansion = std::variant<Same<T>, Expanded<T>>;

using type_trees = type_or_expansion<O::ptr<O::out_type>>;
using path_trees = type_or_expansion<O::ptr<O::out_ident>>;

using expanded_diff = Errortrace::diff<Errortrace::expanded_type>;
using expanded_trace = Errortrace::trace<Errortrace::expanded_type>;
using expanded_subtype_trace = Errortrace::Subtype::trace<Errortrace::expanded_type>;
// One line of a report: a found type against an expected one.
using trace_line = Errortrace::diff<type_trees>;

enum class trace_status : uint8_t {
  Discard,
  Keep,
  // Printed only when nothing after it is: it refines the last line.
  Optional_refinement,
};

// ---- Lines ----

// "is not compatible with type" or "is not equal to type".
std::string_view incompatibility_phrase(Errortrace::trace_kind kind);
// The two print as one type constructor applied to the same arguments.
bool same_path(Types::type_expr* t1, Types::type_expr* t2);
// Marks the loops of the type and its expansion (after resetting the marks) and builds both
// trees; Same when the expansion prints alike.
type_trees trees_of_type_expansion(print_mode mode, const Errortrace::expanded_type& e);
void print_type_expansion(Format::formatter& ppf, const type_trees& t);
void type_expansion(print_mode mode, Format::formatter& ppf, const Errortrace::expanded_type& e);
std::vector<trace_line> trees_of_trace(print_mode mode, const std::vector<expanded_diff>& diffs);
path_trees trees_of_type_path_expansion(const std::pair<const Path::t*, const Path::t*>& pp);
void type_path_expansion(Format::formatter& ppf, const path_trees& t);
// Separated by a break of width 2.
void type_path_list(Format::formatter& ppf, const std::vector<path_trees>& l);
// One "Type ... <phrase> ..." line per element, each after a cut unless it is the first and
// `first` is set; every line ends with a blank.
void trace(bool first, std::string_view phrase, Format::formatter& ppf,
           std::span<const trace_line> lines);

// ---- Choice of the elements ----

trace_status diff_printing_status(const expanded_diff& d);
trace_status printing_status(const Errortrace::elt<Errortrace::expanded_type>& e);
// The first element always stays; each later one by its status, judged against the cleaned
// elements after it.
template <class E>
std::vector<E> prepare_any_trace(trace_status (*status)(const E&), const std::vector<E>& tr);
expanded_trace prepare_trace(
    const std::function<Errortrace::expanded_type(const Errortrace::expanded_type&)>& f,
    const expanded_trace& tr);
// The diffs of the Diff elements; a last optional refinement only with keep_last.
std::vector<expanded_diff> filter_trace(bool keep_last, const expanded_trace& tr);

// ---- Preparation ----

// A copy of the top node without the variant's abbreviation name; other types as they are.
Types::type_expr* hide_variant_name(Types::type_expr* t);
Errortrace::expanded_type prepare_expansion(const Errortrace::expanded_type& e);
// With `compact`, an object or variant expansion is hidden (the type stands for it).
Errortrace::expanded_type may_prepare_expansion(bool compact, const Errortrace::expanded_type& e);

// ---- Small printers ----

// The path's tree is built now, printed later.
printer print_path(const Path::t* p);
void print_tag(Format::formatter& ppf, interned_string tag);
void comma(Format::formatter& ppf);
void print_tags(Format::formatter& ppf, const std::vector<interned_string>& tags);

// ---- Exported for the printer of inclusion errors ----

// The declared identifier is hidden while its own declaration becomes a tree.
O::ptr<O::out_sig_item> tree_of_type_declaration(const Ident::t* id,
                                                 const Types::type_declaration* decl,
                                                 Types::rec_status rs);

// ---- Subtyping traces (only Subtype::report_error is meant for other modules) ----

namespace Subtype {

using unification_elt = Errortrace::elt<Errortrace::expanded_type>;
using subtype_elt = Errortrace::Subtype::elt<Errortrace::expanded_type>;

trace_status printing_status(const subtype_elt& e);
expanded_trace prepare_unification_trace(
    const std::function<Errortrace::expanded_type(const Errortrace::expanded_type&)>& f,
    const expanded_trace& tr);
expanded_subtype_trace prepare_trace(
    const std::function<Errortrace::expanded_type(const Errortrace::expanded_type&)>& f,
    const expanded_subtype_trace& tr);
std::vector<expanded_diff> filter_unification_trace(bool keep_last, const expanded_trace& tr);
std::vector<expanded_diff> filter_subtype_trace(bool keep_last, const expanded_subtype_trace& tr);
std::optional<trace_line> unification_get_diff(const unification_elt& e);
std::optional<trace_line> subtype_get_diff(const subtype_elt& e);

// The first element's trees are built whatever `first` says, so that its variables are named
// before the others; the print-labels flag is true again afterwards.
template <class E>
using trace_filter = std::vector<expanded_diff> (*)(bool keep_last, const std::vector<E>& tr);
template <class E>
using trace_get_diff = std::optional<trace_line> (*)(const E& e);
template <class E>
void trace(trace_filter<E> filter, trace_get_diff<E> get_diff, bool first, bool keep_last,
           std::string_view phrase, Format::formatter& ppf, const std::vector<E>& tr);

}  // namespace Subtype

}  // namespace tavik::Printtyp
