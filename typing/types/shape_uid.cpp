/*
 * Makes, orders, hashes and prints the uids that identify declarations. Item uids draw on a single
 * counter, `items`, which mk raises before use, so code that nests one unit inside another has to
 * save and restore it through item_counter and set_item_counter. equal is defined by compare, and
 * hash reads the same fields that compare does, so the three agree, as sets and tables keyed by
 * uids need.
 */
#include "tavik/typing/types/shape_uid.h"

#include "tavik/utils/misc_fatal.h"

namespace tavik::Shape::Uid {

namespace {
// Not in the resettable store: `reinit` is its only reset.
int64_t items = -1;

// The view comparison may give a result of any magnitude, so it is reduced to -1, 0 or 1.
int compare_texts(interned_string a, interned_string b) {
  if (a == b) return 0;
  int c = a.view().compare(b.view());
  return (c > 0) - (c < 0);
}
}  // namespace

t mk(interned_string current_unit) { return Item{current_unit, ++items}; }
t mk(std::string_view current_unit) { return mk(interned_string(current_unit)); }

void reinit() { items = -1; }
int64_t item_counter() { return items; }
// Sets the last id given, not the next one: after set_item_counter(4), mk gives 5.
void set_item_counter(int64_t counter) { items = counter; }

t of_compilation_unit_id(const Ident::t* id) {
  if (!Ident::persistent(id))
    Misc::fatal_errorf("Types.Uid.of_compilation_unit_id %S", id->name.view());
  return Compilation_unit{id->name};
}

t of_predef_id(const Ident::t* id) {
  if (!Ident::is_predef(id)) Misc::fatal_errorf("Types.Uid.of_predef_id %S", id->name.view());
  return Predef{id->name};
}

bool for_actual_declaration(const t& u) { return std::holds_alternative<Item>(u); }

bool equal(const t& a, const t& b) { return compare(a, b) == 0; }

int compare(const t& a, const t& b) {
  // The constant first, then the blocks by tag: the declaration order puts Internal third.
  auto rank = [](const t& u) {
    switch (u.index()) {
      case 2: return 0;   // Internal
      case 0: return 1;   // Compilation_unit
      case 1: return 2;   // Item
      default: return 3;  // Predef
    }
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Equal ranks mean the same alternative, so std::get on b cannot throw from here on. For items
  // A.2 and A.10 the units tie and the ids give 0 - 1 = -1: the order is numeric, not textual.
  if (auto* x = std::get_if<Compilation_unit>(&a))
    return compare_texts(x->name, std::get<Compilation_unit>(b).name);
  if (auto* x = std::get_if<Item>(&a)) {
    const Item& y = std::get<Item>(b);
    if (int c = compare_texts(x->comp_unit, y.comp_unit)) return c;
    return (x->id > y.id) - (x->id < y.id);
  }
  if (auto* x = std::get_if<Predef>(&a)) return compare_texts(x->name, std::get<Predef>(b).name);
  return 0;
}

// The variant index is mixed in, so a unit and a predefined name with the same text are hashed
// from different inputs (0 and 3).
int64_t hash(const t& u) {
  int64_t kind = static_cast<int64_t>(u.index());
  if (auto* x = std::get_if<Compilation_unit>(&u)) return Hashtbl::hash_pair(kind, x->name.view());
  if (auto* x = std::get_if<Item>(&u))
    return Hashtbl::hash_pair(kind, std::make_pair(x->comp_unit.view(), x->id));
  if (auto* x = std::get_if<Predef>(&u)) return Hashtbl::hash_pair(kind, x->name.view());
  return Hashtbl::hash(kind);
}

void print(Format::formatter& ppf, const t& u) {
  if (auto* x = std::get_if<Compilation_unit>(&u)) return Format::fprintf(ppf, "%s", x->name);
  if (auto* x = std::get_if<Item>(&u)) return Format::fprintf(ppf, "%s.%d", x->comp_unit, x->id);
  if (auto* x = std::get_if<Predef>(&u)) return Format::fprintf(ppf, "<predef:%s>", x->name);
  Format::fprintf(ppf, "<internal>");
}

void output(out_channel& oc, const t& u) {
  Format::formatter ppf(oc);
  print(ppf, u);
  Format::pp_print_flush(ppf);
}

}  // namespace tavik::Shape::Uid
