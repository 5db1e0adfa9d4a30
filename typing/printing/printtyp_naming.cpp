// The naming context and the explanations of suffixed names.
#include <algorithm>
#include <tuple>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Printtyp {

// Chooses the text under which an identifier is printed and renames earlier choices when two
// identifiers turn out to share a name. ident_name and pervasives_name hand out shared cells and
// record the owner of a name in a table per namespace; when a second identifier claims the name,
// the first cell is rewritten in place, so a tree that already holds it shows the new text. Each
// number given also goes to collect_explanation, which looks up the definition in printing_env at
// once. The explanations pile up until print_explanations or a reset empties them, so the printing
// environment must be set while names are made, not when the explanations are printed.
const Env::t* printing_env = Env::empty();

// An entry starts as Owned_by or Owned_by_pervasive and turns into Numbered at the first clash. It
// does not go back until the table is cleared or with_ctx restores a saved one. Numbered keeps no
// cells, because a name printed with its number is final.
name_tables_t name_tables;
bool naming_enabled = true;
name_set hidden_names;
name_set functor_arg_names;
std::map<std::string, conflict_explanation> collected_explanations;

// Defined out of line because the header only forward-declares Env::t, while its template
// in_printing_env needs this call.
void detail::without_zqis(const std::function<void()>& f) { Env::without_zqis(f); }

// ---- Namespaces ----

namespace Namespace {

std::string_view show(t ns) {
  switch (ns) {
    case Type: return "type";
    case Module: return "module";
    case Module_type: return "module type";
    case Class: return "class";
    case Class_type: return "class type";
    case No_namespace: return "";
  }
  return "";
}

void pp(Format::formatter& ppf, t ns) { Format::pp_print_string(ppf, show(ns)); }

namespace {

// The name is looked up as an identifier made here: a look-up that reports no error keeps
// nothing of it, and the printer looks up a name per constructor it prints, which must leave
// nothing behind in the unit's arena.
template <class Find>
const Path::t* to_lookup(Find find, std::string_view name) {
  const std::string text(name);  // followed by a NUL, as an identifier's name is
  // The identifier borrows the characters of text, so both locals have to stay alive until find
  // returns.
  const Longident::Lid_simple lid{.name = arena_string(text.data(), text.size())};
  return in_printing_env([&](const Env::t* env) { return find(&lid, env).first; });
}

}  // namespace

const Path::t* lookup(t ns, std::string_view name) {
  switch (ns) {
    case Type: return to_lookup(Env::find_type_by_name, name);
    case Module: return to_lookup(Env::find_module_by_name, name);
    case Module_type: return to_lookup(Env::find_modtype_by_name, name);
    case Class: return to_lookup(Env::find_class_by_name, name);
    case Class_type: return to_lookup(Env::find_cltype_by_name, name);
    case No_namespace: break;
  }
  // Reached for No_namespace; env_ident turns it into an empty result, just like an unbound name.
  throw Not_found();
}

// The two kinds of "no location" differ: No_namespace yields Location::none, which counts as
// found, while a failed look-up yields an empty optional. collect_explanation and
// best_class_namespace rely on the empty one to tell that the identifier is not in the printing
// environment.
std::optional<Location::t> location(t ns, const Ident::t* id) {
  if (ns == No_namespace) return Location::none;
  const Path::t* p = Path::ident(id);
  try {
    return in_printing_env([&](const Env::t* env) -> Location::t {
      switch (ns) {
        case Type: return Env::find_type_data(p, env)->declaration->type_loc;
        case Module: return Env::find_module(p, env)->md_loc;
        case Module_type:
          return Subst::force_modtype_decl(Env::find_modtype_lazy(p, env))->mtd_loc;
        case Class: return Env::find_class_full(p, env)->declaration->cty_loc;
        case Class_type: return Env::find_cltype(p, env)->clty_loc;
        case No_namespace: break;
      }
      return Location::none;
    });
  } catch (const Not_found&) {
    return std::nullopt;
  }
}

t best_class_namespace(const Path::t* p) {
  switch (p->kind) {
    case Path::Path_dot::kind_v:
    case Path::Path_apply::kind_v: return Module;
    case Path::Path_ident::kind_v:
      // Only whether the look-up succeeds matters here; the location itself is dropped.
      return location(Class, as<Path::Path_ident>(p)->ident) ? Class : Class_type;
  }
  return Class_type;
}

}  // namespace Namespace

// ---- Printed names ----

namespace Printed_name {
t create(std::string text) {
  return std::make_shared<Outcometree::out_name>(Outcometree::out_name{std::move(text)});
}
const std::string& print(const t& cell) { return cell->name_text; }
// Changes the text inside the shared cell instead of replacing the cell, which is how a name
// already placed in an outcome tree gets its suffix later.
void set(const t& cell, std::string text) { cell->name_text = std::move(text); }
}  // namespace Printed_name

void enable(bool b) { naming_enabled = b; }

// Cells already in trees outlive this, being shared, but the tables no longer know them: a later
// clash on the same name starts afresh and leaves their text alone.
void reset_naming_context() {
  for (name_table& table : name_tables) table.clear();
}

// Only the bare name is kept, so env_ident then ignores that name in each namespace, whichever
// identifier it is bound to.
name_set update(name_set names, const hide_record& r) {
  names.emplace(Ident::name(r.id).view());
  return names;
}

std::string_view arg_name(const Ident::t* id) { return Ident::name(id).view(); }

// Compares names, not identifiers: while a functor parameter X is in scope, a different module
// called X is printed plainly too.
bool fuzzy_id(Namespace::t ns, const Ident::t* id) {
  return ns == Namespace::Module && functor_arg_names.contains(Ident::name(id).view());
}

std::string human_unique(int n, const Ident::t* id) {
  return Format::asprintf("%s/%d", Ident::name(id).view(), n);
}

std::string pervasives(std::string_view name) { return "Stdlib." + std::string(name); }

std::pair<int, Numbered> add_hid_id(const Ident::t* id, Numbered m) {
  int next = 1;
  // With numbers 1 and 2 present, next goes 1, 2, 3 and the new identifier gets 3; an empty list
  // leaves it at 1.
  for (const auto& [_, n] : m.numbers) next = std::max(next, n + 1);
  m.numbers.emplace_back(id, next);
  return {next, std::move(m)};
}

std::pair<int, Numbered> find_hid(const Ident::t* id, Numbered m) {
  for (const auto& [other, n] : m.numbers)
    if (Ident::same(other, id)) return {n, std::move(m)};
  return add_hid_id(id, std::move(m));
}

// Worked case: the first t gets a cell reading "t". A different t then turns that cell into "t/1"
// and is itself printed "t/2"; a third becomes "t/3". Asking again for the second finds its number
// and yields "t/2" once more, in a new cell.
Printed_name::t ident_name_simple(Namespace::t ns, const Ident::t* id) {
  std::string name(Ident::name(id).view());
  // These cells are not entered in the tables, so a later clash can neither rename them nor be
  // caused by them.
  if (!naming_enabled || fuzzy_id(ns, id)) return Printed_name::create(std::move(name));
  name_table& table = name_tables[Namespace::id(ns)];
  auto it = table.find(name);
  if (it == table.end()) {
    Printed_name::t cell = Printed_name::create(name);
    table.emplace(name, Owned_by{id, cell});
    return cell;
  }
  if (auto* owned = std::get_if<Owned_by>(&it->second)) {
    if (Ident::same(owned->id, id)) return owned->cell;
    // The first owner, possibly already shown in a tree, now prints name/1.
    const Ident::t* id2 = owned->id;
    auto [n2, m1] = add_hid_id(id2, Numbered{});
    // The identifiers were just found to differ, so the plain add is enough: the first owner holds
    // 1 and the newcomer 2.
    auto [n, m2] = add_hid_id(id, std::move(m1));
    Printed_name::set(owned->cell, human_unique(n2, id2));
    Naming_conflicts::collect_explanation(ns, n, id);
    Naming_conflicts::collect_explanation(ns, n2, id2);
    // Replacing the entry destroys the Owned_by that owned points to, so this must come after the
    // cell has been renamed.
    it->second = std::move(m2);
    return Printed_name::create(human_unique(n, id));
  }
  if (auto* numbered = std::get_if<Numbered>(&it->second)) {
    // The list is moved out of the entry and has to be stored back below; otherwise the numbers
    // already printed would be forgotten and given again.
    auto [n, m] = find_hid(id, std::move(*numbered));
    Naming_conflicts::collect_explanation(ns, n, id);
    it->second = std::move(m);
    return Printed_name::create(human_unique(n, id));
  }
  // The standard-library type takes its module prefix back; no explanation is needed for it.
  const Printed_name::t& pervasive = std::get<Owned_by_pervasive>(it->second).cell;
  // Turns "list" into "Stdlib.list" in trees already built. It happens once per entry, since the
  // entry becomes Numbered just below, so the prefix is not added twice. The newcomer is then
  // alone in the list and prints as "list/1".
  Printed_name::set(pervasive, pervasives(Printed_name::print(pervasive)));
  auto [n, m] = add_hid_id(id, Numbered{});
  it->second = std::move(m);
  return Printed_name::create(human_unique(n, id));
}

std::optional<const Ident::t*> env_ident(Namespace::t ns, std::string_view name) {
  if (hidden_names.contains(name)) return std::nullopt;
  if (ns == Namespace::Type) {
    // Asked of every type constructor printed: answered without a path made for it.
    const Ident::t* id =
        in_printing_env([&](const Env::t* env) { return Env::find_type_ident_by_name(name, env); });
    if (id) return id;
    return std::nullopt;
  }
  try {
    const Path::t* p = Namespace::lookup(ns, name);
    if (auto* i = dyn_as<Path::Path_ident>(p)) return i->ident;
    return std::nullopt;
  } catch (const Not_found&) {
    return std::nullopt;
  }
}

Printed_name::t ident_name(Namespace::t ns, const Ident::t* id) {
  // The identifier in scope is registered for its effect on the table, and its cell is dropped. If
  // t in scope is A and a shadowed B is printed, A takes the name first, so B comes out as "t/2"
  // and "t/1" is explained as A, even if A is not shown. When id is itself the one in scope, the
  // second call just finds it again.
  if (std::optional<const Ident::t*> in_scope = env_ident(ns, Ident::name(id).view()))
    ident_name_simple(ns, *in_scope);
  return ident_name_simple(ns, id);
}

// The library type keeps the bare name while no other identifier has claimed it. If one has, that
// owner becomes "t/1" and this type prints as "Stdlib.t"; it takes no number, so the entry holds
// only the others.
Printed_name::t pervasives_name(Namespace::t ns, std::string_view name) {
  if (!naming_enabled) return Printed_name::create(std::string(name));
  name_table& table = name_tables[Namespace::id(ns)];
  auto it = table.find(name);
  if (it == table.end()) {
    Printed_name::t cell = Printed_name::create(std::string(name));
    table.emplace(std::string(name), Owned_by_pervasive{cell});
    return cell;
  }
  if (auto* p = std::get_if<Owned_by_pervasive>(&it->second)) return p->cell;
  if (auto* owned = std::get_if<Owned_by>(&it->second)) {
    const Ident::t* id2 = owned->id;
    auto [n2, m] = add_hid_id(id2, Numbered{});
    Printed_name::set(owned->cell, human_unique(n2, id2));
    Naming_conflicts::collect_explanation(ns, n2, id2);
    it->second = std::move(m);
  }
  return Printed_name::create(pervasives(name));
}

// ---- Explanations ----

namespace Naming_conflicts {

void collect_explanation(Namespace::t ns, int n, const Ident::t* id) {
  std::string printed = human_unique(n, id);
  // Keyed by the printed text, so printing t/2 many times does the location look-up once and the
  // first explanation stays.
  if (collected_explanations.contains(printed)) return;
  std::optional<Location::t> loc = Namespace::location(ns, id);
  // An identifier that the printing environment cannot find keeps its suffix but gets no
  // explanation.
  if (!loc) return;
  collected_explanations.emplace(
      printed, conflict_explanation{.kind = ns,
                                    .printed_name = printed,
                                    .bare_name = std::string(Ident::name(id).view()),
                                    .location = *loc});
}

namespace {

auto position_key(const Lexing::position& p) {
  return std::make_tuple(p.file_name.view(), p.line_number, p.line_start, p.char_offset);
}

// Structural order of the records: namespace, printed name, bare name, location.
bool explanation_less(const conflict_explanation& a, const conflict_explanation& b) {
  auto key = [](const conflict_explanation& r) {
    return std::make_tuple(Namespace::id(r.kind), std::string_view(r.printed_name),
                           std::string_view(r.bare_name), position_key(r.location.start_pos()),
                           position_key(r.location.end_pos()), r.location.ghost());
  };
  return key(a) < key(b);
}

}  // namespace

std::vector<conflict_explanation> list_explanations() {
  std::vector<conflict_explanation> l;
  for (auto& [_, r] : collected_explanations) l.push_back(std::move(r));
  collected_explanations.clear();
  // The map is ordered by printed name alone; this puts the namespace first. "M/1" precedes "t/1"
  // in the map, but Type comes before Module, so the type t/1 is listed first.
  std::stable_sort(l.begin(), l.end(), explanation_less);
  return l;
}

void pp_explanation(Format::formatter& ppf, const conflict_explanation& r) {
  Format::fprintf(ppf, "@[<v 2>%a:@,Definition of %s %s@]", Location::print_loc, r.location,
                  Namespace::show(r.kind), r.printed_name);
}

void print_located_explanations(Format::formatter& ppf,
                                const std::vector<conflict_explanation>& l) {
  auto items = [](Format::formatter& f, const std::vector<conflict_explanation>& rs) {
    Format::pp_print_list(f, rs, pp_explanation);
  };
  Format::fprintf(ppf, "@[<v>%a@]", items, l);
}

bool from_toplevel(const conflict_explanation& r) {
  return r.location.start_pos().file_name.view() == "//toplevel//";
}

void pp_namespace_plural(Format::formatter& ppf, const Namespace::t& ns) {
  Format::fprintf(ppf, "%as", Namespace::pp, ns);
}

void conj(Format::formatter& ppf) { Format::fprintf(ppf, " and@ "); }

namespace {

using hint = std::pair<Namespace::t, std::string>;

// The hints must share one namespace, since the first one's is used for the whole sentence. An
// empty list prints nothing, not even the leading break.
void pp_submsg(Format::formatter& ppf, const std::vector<hint>& l) {
  if (l.empty()) return;
  Namespace::t k = l.front().first;
  if (l.size() == 1) {
    Format::fprintf(ppf,
                    "@ @[<2>Hint: The %a %s has been defined multiple times@ in@ this@ "
                    "toplevel@ session.@ Some toplevel values still refer to@ old@ versions@ "
                    "of@ this@ %a.@ Did you try to redefine them?@]",
                    Namespace::pp, k, l.front().second, Namespace::pp, k);
    return;
  }
  auto names = [](Format::formatter& f, const std::vector<hint>& hs) {
    Format::pp_print_list(
        f, hs, [](Format::formatter& g, const hint& h) { Format::pp_print_string(g, h.second); },
        [](Format::formatter& g) { conj(g); });
  };
  Format::fprintf(ppf,
                  "@ @[<2>Hint: The %a %a have been defined multiple times@ in@ this@ "
                  "toplevel@ session.@ Some toplevel values still refer to@ old@ versions@ of@ "
                  "those@ %a.@ Did you try to redefine them?@]",
                  pp_namespace_plural, k, names, l, pp_namespace_plural, k);
}

}  // namespace

void print_toplevel_hint(Format::formatter& ppf, const std::vector<conflict_explanation>& l) {
  std::vector<hint> pairs;
  for (const conflict_explanation& r : l) pairs.emplace_back(r.kind, r.bare_name);
  std::sort(pairs.begin(), pairs.end());
  // t/1 and t/2 both reduce to the type name t, and one hint covers them; unique drops only
  // neighbours, hence the sort before it.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  // Each pair goes in front of its namespace's list: the lists end up in reverse sorted order.
  std::array<std::vector<hint>, Namespace::size> by_namespace;
  for (const hint& h : pairs) {
    std::vector<hint>& v = by_namespace[Namespace::id(h.first)];
    v.insert(v.begin(), h);
  }
  for (const std::vector<hint>& v : by_namespace) pp_submsg(ppf, v);
}

void print_explanations(Format::formatter& ppf) {
  std::vector<conflict_explanation> toplevel, others;
  // list_explanations empties the store, so exists() is false from here on and a second call
  // prints nothing. Both halves keep the sorted order.
  for (conflict_explanation& r : list_explanations())
    (from_toplevel(r) ? toplevel : others).push_back(std::move(r));
  if (!others.empty()) Format::fprintf(ppf, "@,%a", print_located_explanations, others);
  print_toplevel_hint(ppf, toplevel);
}

bool exists() { return !collected_explanations.empty(); }

// Leaves the name tables alone: an identifier that already has a number is explained again the
// next time it is printed.
void reset() { collected_explanations.clear(); }

}  // namespace Naming_conflicts

}  // namespace tavik::Printtyp
