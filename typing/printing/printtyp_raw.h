// The raw dump of the type graph, for debugging: every node with its id, level and scope and its
// description by constructor name; no abbreviation followed, no variable named, no short path.
// A node met again (shared, or on a cycle) prints as {id=N}. Also three small conversions the
// type-tree builders share. Part of Printtyp (typing/printing/printtyp.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/arena.h"

namespace tavik {
namespace Format {
class formatter;
}
namespace Path {
struct t;
}
namespace Asttypes {
struct arg_label;
}
namespace Types {
struct type_expr;
struct type_desc;
struct row_field;
struct field_kind;
struct fixed_explanation;
struct abbrev_memo;
enum class rec_status : uint8_t;
}  // namespace Types
}  // namespace tavik

namespace tavik::Printtyp {

// The nodes dumped so far in the current raw_type_expr, compared by identity.
extern std::vector<Types::type_expr*> raw_seen;

// The dump with a fresh raw_seen.
void raw_type_expr(Format::formatter& ppf, Types::type_expr* t);
void raw_type(Format::formatter& ppf, Types::type_expr* t);
void raw_type_list(Format::formatter& ppf, const arena_list<Types::type_expr*>& ts);
void raw_type_desc(Format::formatter& ppf, const Types::type_desc& d);
void raw_row_fixed(Format::formatter& ppf, std::optional<const Types::fixed_explanation*> fixed);
void raw_field(Format::formatter& ppf, const Types::row_field* f);

// "[]", or "[a;b]" in a box that breaks after each ";".
template <class List, class Pr>
void raw_list(const Pr& pr, Format::formatter& ppf, const List& l);
namespace detail {
void raw_list_erased(Format::formatter& ppf, size_t n,
                     const std::function<void(Format::formatter&, size_t)>& item);
}
template <class List, class Pr>
void raw_list(const Pr& pr, Format::formatter& ppf, const List& l) {
  std::vector<const typename List::value_type*> items;
  for (const auto& x : l) items.push_back(&x);
  detail::raw_list_erased(ppf, items.size(),
                          [&](Format::formatter& f, size_t i) { pr(f, *items[i]); });
}

// The node reached by following links, stopping at a link whose target was already passed.
Types::type_expr* safe_repr(std::vector<Types::type_expr*> passed, Types::type_expr* t);
std::vector<const Path::t*> list_of_memo(const Types::abbrev_memo* m);
void print_name(Format::formatter& ppf, const std::optional<std::string_view>& name);

std::string string_of_field_kind(const Types::field_kind* k);
// "" for no label, the name for a labelled argument, "?name" for an optional one.
std::string string_of_label(const Asttypes::arg_label* l);
Outcometree::out_rec_status tree_of_rec(Types::rec_status r);

}  // namespace tavik::Printtyp
