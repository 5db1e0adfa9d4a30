// Outcome trees of types.
#include "tavik/typing/printing/printtyp_types.h"

#include <algorithm>
#include <unordered_set>

#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_normalize.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Printtyp {

// Turns type graphs into outcome trees and hands them to Oprint when text is wanted.
// tree_of_typexp is the hub: it chooses between a variable, an alias and a plain body, and the
// builder of each kind of node comes back to it for the parts. Names, alias marks and the delayed
// list are shared by the whole walk, so the order in which subtrees are built decides which
// variable is named first. Loops must be marked before a tree is built; the ready-made printers
// differ in how much of that state they reset beforehand.
bool print_labels = true;

namespace {

// Whether the variable is weak is judged on ty, but the name is looked up under named, which may
// be its proxy. Every mention of one node has to pass the same named to get the same name back.
std::string var_name_of(print_mode mode, Types::type_expr* ty, Types::type_expr* named, bool& non_gen) {
  non_gen = is_non_gen(mode, ty);
  if (non_gen) return name_of_type([ty] { return new_weak_name(ty); }, named);
  return name_of_type(new_name, named);
}

O::ptr<O::out_type> tree_of_var(print_mode mode, Types::type_expr* ty, Types::type_expr* named) {
  bool w = false;
  std::string name = var_name_of(mode, ty, named, w);
  return O::make(O::Otype_var{.non_gen = w, .name = std::move(name)});
}

bool is_optional(const Asttypes::arg_label* l) { return l->kind == Asttypes::Optional::kind_v; }

// The row becomes either its abbreviation or a list of fields. Absent fields are dropped only from
// a closed row. With a closed row where A is present, B is an either field and C is absent, fields
// holds A and B, present holds A, so all_present is false and tags becomes the list with A alone.
O::ptr<O::out_type> tree_of_variant(print_mode mode, Types::type_expr* ty, const Types::row_desc* stored) {
  const Types::row_desc* row = Types::row_repr(stored);
  std::vector<std::pair<interned_string, const Types::row_field*>> fields;
  for (auto& f : row->row_fields)
    if (!row->row_closed || !std::holds_alternative<Types::Row_absent>(Types::row_field_repr(f.second)))
      fields.push_back(f);
  std::vector<std::string> present;
  for (auto& f : fields)
    if (std::holds_alternative<Types::Row_present>(Types::row_field_repr(f.second)))
      present.emplace_back(f.first.view());
  // Must be computed before present is moved into tags. In an open row an absent field still
  // counts in fields, so it makes this false.
  bool all_present = present.size() == fields.size();
  std::optional<std::vector<std::string>> tags;
  if (!all_present) tags = std::move(present);
  Types::type_expr* px = proxy(ty);
  if (row->row_name && nameable_row(stored)) {
    const Types::abbrev_name* name = *row->row_name;
    auto [p, s] = best_type_path(name->path);
    O::ptr<O::out_type> t;
    if (is_nth(s)) {
      auto args = apply_subst(s, to_vector(name->args));
      t = tree_of_typlist(mode, args).front();
    } else {
      auto id = tree_of_path(Namespace::Type, p);
      t = O::make(O::Otype_constr{.id = id, .args = tree_of_typlist(mode, apply_subst(s, to_vector(name->args)))});
    }
    // A closed row with all its fields present is exactly the abbreviation, so no variant brackets
    // are needed; otherwise the abbreviation is wrapped together with the closed flag and the
    // tags.
    if (row->row_closed && all_present) return t;
    return O::make(O::Otype_variant{.non_gen = is_non_gen(mode, px),
                                    .row = O::make(O::Ovariant_type{.type = t}),
                                    .closed = row->row_closed,
                                    .tags = std::move(tags)});
  }
  // A closed row whose fields are all present has nothing left to refine, so it is not shown as
  // weak whatever its proxy is.
  bool w = row->row_closed && all_present ? false : is_non_gen(mode, px);
  std::vector<O::out_row_field> trees;
  for (auto& f : fields) trees.push_back(tree_of_row_field(mode, f));
  return O::make(O::Otype_variant{.non_gen = w,
                                  .row = O::make(O::Ovariant_fields{.fields = std::move(trees)}),
                                  .closed = row->row_closed,
                                  .tags = std::move(tags)});
}

// The quantified variables are named before the body is built, so that the list follows the order
// of univars and the body finds the names already given. The names are removed afterwards because
// they have meaning only inside this type.
O::ptr<O::out_type> tree_of_poly(print_mode mode, const Types::Tpoly* p) {
  if (p->univars.empty()) return tree_of_typexp(mode, p->body);
  std::vector<Types::type_expr*> vars;
  for (Types::type_expr* v : p->univars) vars.push_back(Types::repr(v));
  // The destructor puts the delayed list back when the function is left, by an exception too, so
  // variables that the body never met do not stay delayed for the types around it.
  auto saved = delayed;
  struct restore {
    std::vector<Types::type_expr*>& s;
    ~restore() { delayed = std::move(s); }
  } r{saved};
  // A delayed proxy skips the printed-alias test in tree_of_typexp at its first meeting.
  for (Types::type_expr* v : vars) add_delayed(v);
  std::vector<std::string> names;
  for (Types::type_expr* v : vars) names.push_back(name_of_type(new_name, v));
  auto tree = O::make(O::Otype_poly{.vars = std::move(names), .body = tree_of_typexp(mode, p->body)});
  remove_names(vars);
  return tree;
}

// Builds the node itself without asking whether it is aliased; tree_of_typexp has settled that.
// Children go back through tree_of_typexp, not through here, or a cyclic type would never end.
O::ptr<O::out_type> tree_of_body(print_mode mode, Types::type_expr* ty) {
  Types::type_expr* tty = Types::repr(ty);
  const Types::type_desc* d = tty->desc;
  switch (d->kind) {
    case Types::Tvar::kind_v: return tree_of_var(mode, ty, tty);
    case Types::Tarrow::kind_v: {
      auto* a = as<Types::Tarrow>(d);
      // An optional label stays even when print_labels is false, because the argument's tree below
      // loses its option constructor and the label is then the only sign of it.
      std::string lab = print_labels || is_optional(a->label) ? string_of_label(a->label) : "";
      O::ptr<O::out_type> ta;
      if (is_optional(a->label)) {
        ta = tree_of_optional_argument(mode, a->arg);
      } else {
        ta = tree_of_typexp(mode, a->arg);
      }
      // Built after the argument, so that in an arrow between two unnamed variables the left one
      // takes the first name.
      auto tr = tree_of_typexp(mode, a->res);
      return O::make(O::Otype_arrow{.label = std::move(lab), .arg = ta, .res = tr});
    }
    case Types::Ttuple::kind_v:
      return O::make(O::Otype_tuple{.types = tree_of_typlist(mode, to_vector(as<Types::Ttuple>(d)->types))});
    case Types::Tconstr::kind_v: {
      auto* c = as<Types::Tconstr>(d);
      auto [p, s] = best_type_path(c->path);
      auto args = apply_subst(s, to_vector(c->args));
      // A path that stands for one of its own arguments prints as that argument. apply_subst
      // returns an empty list when there are no arguments, hence the test before front; such a
      // type prints as a bare constructor.
      if (is_nth(s) && !args.empty()) return tree_of_typexp(mode, args.front());
      auto trees = tree_of_typlist(mode, args);
      return O::make(O::Otype_constr{.id = tree_of_path(Namespace::Type, p), .args = std::move(trees)});
    }
    case Types::Tobject::kind_v: {
      auto* o = as<Types::Tobject>(d);
      return tree_of_typobject(mode, o->fields, o->name->contents);
    }
    case Types::Tfield::kind_v:
    case Types::Tnil::kind_v: return tree_of_typobject(mode, ty, std::nullopt);
    // Types::repr has already followed the links, so a link here means a broken graph.
    case Types::Tlink::kind_v: Misc::fatal_error("Printtyp.tree_of_typexp");
    case Types::Tsubst::kind_v: return O::make(O::Otype_text{.text = "<Tsubst>"});
    case Types::Tvariant::kind_v: return tree_of_variant(mode, ty, as<Types::Tvariant>(d)->row);
    case Types::Tunivar::kind_v:
      return O::make(O::Otype_var{.non_gen = false, .name = name_of_type(new_name, tty)});
    case Types::Tpoly::kind_v: return tree_of_poly(mode, as<Types::Tpoly>(d));
    case Types::Tpackage::kind_v: {
      auto* p = as<Types::Tpackage>(d);
      std::vector<std::pair<std::string, O::ptr<O::out_type>>> constraints;
      for (auto& [lid, t] : p->constraints) {
        std::string dotted;
        for (auto& part : Longident::flatten(lid)) dotted += (dotted.empty() ? "" : ".") + part;
        constraints.emplace_back(std::move(dotted), tree_of_typexp(mode, t));
      }
      return O::make(O::Otype_module{.id = tree_of_path(Namespace::Module_type, p->path),
                                     .constraints = std::move(constraints)});
    }
  }
  Misc::fatal_error("Printtyp.tree_of_typexp");
}

}  // namespace

// The constructor is compared as it stands, without expanding abbreviations, so an argument whose
// type is merely an abbreviation of an option also gives the hidden text.
O::ptr<O::out_type> tree_of_optional_argument(print_mode mode, Types::type_expr* ty) {
  auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ty));
  if (c && Path::same(c->path, Predef::path_option) && c->args.size() == 1)
    return tree_of_typexp(mode, c->args.front());
  return O::make(O::Otype_text{.text = "<hidden>"});
}

// A proxy already printed as an alias gives just its variable, an aliased one met for the first
// time gives its body with the alias name, and the rest give the body alone. A delayed proxy is
// let past the first test once, then leaves the delayed list.
O::ptr<O::out_type> tree_of_typexp(print_mode mode, Types::type_expr* ty) {
  check_stack();
  Types::type_expr* px = proxy(ty);
  bool is_delayed = memq(delayed, px);
  if (memq(printed_aliases, px) && !is_delayed) return tree_of_var(mode, ty, px);
  if (is_delayed) std::erase(delayed, px);
  if (is_aliased_proxy(px) && aliasable(ty)) {
    // Recorded before the body is built: when a recursive type meets itself inside its own body,
    // the test above finds the proxy and returns the variable, which ends the recursion.
    add_printed_alias_proxy(px);
    // Naming the alias first gives it an earlier name than the new variables inside the body.
    std::string name = name_of_type(new_name, px);
    return O::make(O::Otype_alias{.type = tree_of_body(mode, ty), .name = std::move(name)});
  }
  return tree_of_body(mode, ty);
}

O::out_row_field tree_of_row_field(print_mode mode,
                                   const std::pair<interned_string, const Types::row_field*>& f) {
  std::string tag(f.first.view());
  auto view = Types::row_field_repr(f.second);
  if (auto* p = std::get_if<Types::Row_present>(&view)) {
    if (!p->type) return {tag, false, {}};
    return {tag, false, {tree_of_typexp(mode, *p->type)}};
  }
  // The flag means that the tag may also stand without an argument. A constant field with no
  // argument types gives false and no types; a constant one that also carries int gives true and
  // int; a non-constant one with int gives false and int.
  if (auto* e = std::get_if<Types::Row_either>(&view)) {
    if (e->is_constant && e->arg_types.empty()) return {tag, false, {}};
    return {tag, e->is_constant, tree_of_typlist(mode, to_vector(e->arg_types))};
  }
  // An absent field shows as a bare tag; tree_of_variant sends one here only from an open row.
  return {tag, false, {}};
}

std::vector<O::ptr<O::out_type>> tree_of_typlist(print_mode mode,
                                                 const std::vector<Types::type_expr*>& tyl) {
  std::vector<O::ptr<O::out_type>> trees;
  trees.reserve(tyl.size());
  for (Types::type_expr* t : tyl) trees.push_back(tree_of_typexp(mode, t));
  return trees;
}

// Without a name the object is spelled out method by method. With one, the first argument of the
// abbreviation is the row and only decides non_gen, while the others are printed: for arguments
// row and int, the tree shows int alone.
O::ptr<O::out_type> tree_of_typobject(print_mode mode, Types::type_expr* fields,
                                      std::optional<const Types::abbrev_name*> name) {
  if (!name) {
    auto [flat, rest] = Ctype::flatten_fields(fields);
    std::vector<std::pair<std::string, Types::type_expr*>> pub;
    for (auto& [n, kind, t] : flat)
      if (Types::field_kind_repr(kind) == Types::field_kind_view::Fpublic)
        pub.emplace_back(std::string(n.view()), t);
    // Sorted before the trees are built, so variables are named in the order in which the methods
    // are shown.
    std::stable_sort(pub.begin(), pub.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    auto [trees, row] = tree_of_typfields(mode, rest, pub);
    return O::make(O::Otype_object{.fields = std::move(trees), .rest = row});
  }
  const auto& all = (*name)->args;
  if (all.empty()) Misc::fatal_error("Printtyp.tree_of_typobject");
  bool w = is_non_gen(mode, all.front());
  std::vector<Types::type_expr*> args(std::next(all.begin()), all.end());
  auto trees = tree_of_typlist(mode, args);
  auto [p, s] = best_type_path((*name)->path);
  // The argument trees were built in their stored order, so a shorter path that permutes or drops
  // arguments would not match them.
  TAVIK_ASSERT(std::holds_alternative<Subst_id>(s));
  return O::make(O::Otype_class{.non_gen = w, .id = tree_of_path(Namespace::Type, p), .args = std::move(trees)});
}

// The second result describes the end of the object: no value for a closed one, false for an open
// one, true for an open one whose row variable is weak.
std::pair<std::vector<std::pair<std::string, O::ptr<O::out_type>>>, std::optional<bool>>
tree_of_typfields(print_mode mode, Types::type_expr* rest,
                  const std::vector<std::pair<std::string, Types::type_expr*>>& fields) {
  std::vector<std::pair<std::string, O::ptr<O::out_type>>> trees;
  for (auto& [n, t] : fields) trees.emplace_back(n, tree_of_typexp(mode, t));
  switch (Types::get_desc(rest)->kind) {
    case Types::Tvar::kind_v:
    case Types::Tunivar::kind_v: return {std::move(trees), is_non_gen(mode, rest)};
    case Types::Tconstr::kind_v: return {std::move(trees), false};
    case Types::Tnil::kind_v: return {std::move(trees), std::nullopt};
    default: Misc::fatal_error("typfields (1)");
  }
}

void typexp(print_mode mode, Format::formatter& ppf, Types::type_expr* ty) {
  Oprint::out_type(ppf, *tree_of_typexp(mode, ty));
}

void prepared_type_expr(Format::formatter& ppf, Types::type_expr* ty) {
  typexp(print_mode::Type_mode, ppf, ty);
}

void type_expr(Format::formatter& ppf, Types::type_expr* ty) {
  prepare_for_printing({ty});
  prepared_type_expr(ppf, ty);
}

// Resets only the loop marks, unlike type_expr, which goes through prepare_for_printing.
void type_expr_with_reserved_names(Format::formatter& ppf, Types::type_expr* ty) {
  reset_loop_marks();
  mark_loops(ty);
  prepared_type_expr(ppf, ty);
}

void shared_type_scheme(Format::formatter& ppf, Types::type_expr* ty) {
  prepare_type(ty);
  typexp(print_mode::Scheme_mode, ppf, ty);
}

void type_scheme(Format::formatter& ppf, Types::type_expr* ty) {
  prepare_for_printing({ty});
  typexp(print_mode::Scheme_mode, ppf, ty);
}

O::ptr<O::out_type> tree_of_type_scheme(Types::type_expr* ty) {
  prepare_for_printing({ty});
  return tree_of_typexp(print_mode::Scheme_mode, ty);
}

// A bare path has no arguments to rearrange, so the shorter path is used only when its parameters
// correspond one to one; otherwise the path is shown as given.
void type_path(Format::formatter& ppf, const Path::t* p) {
  auto [best, s] = best_type_path(p);
  const Path::t* shown = std::holds_alternative<Subst_id>(s) ? best : p;
  Oprint::out_ident(ppf, *tree_of_path(Namespace::Type, shown));
}

std::vector<std::pair<O::ptr<O::out_type>, O::ptr<O::out_type>>> tree_of_constraints(
    const std::vector<Types::type_expr*>& params) {
  std::vector<std::pair<O::ptr<O::out_type>, O::ptr<O::out_type>>> out;
  // Walks from the last parameter to the first, which fixes the order of naming; the reversal at
  // the end gives the pairs back in parameter order.
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    Types::type_expr* ty = *it;
    Types::type_expr* ty1 = Ctype::unalias(ty);
    // When unalias leaves the proxy unchanged there is no separate structure to show, so the
    // parameter yields no constraint.
    if (proxy(ty) == proxy(ty1)) continue;
    auto t = tree_of_typexp(print_mode::Scheme_mode, ty);
    out.emplace_back(t, tree_of_typexp(print_mode::Scheme_mode, ty1));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Types::type_expr*> filter_params(const std::vector<Types::type_expr*>& params) {
  std::vector<Types::type_expr*> out;
  out.reserve(params.size());
  // The representatives of the parameters kept as they are: a parameter met again is printed
  // as a fresh copy. A set, since a search of those kept per parameter costs their square.
  std::unordered_set<Types::type_expr*> kept;
  for (Types::type_expr* p : params) {
    // Keyed on the representative, so two nodes linked to the same type count as a repeat. For
    // parameters a, b, a the result is a, b and a one-element tuple of a; length and positions are
    // kept.
    bool seen = !kept.insert(Types::repr(p)).second;
    if (seen)
      out.push_back(Types::newty3(Btype::generic_level, 0,
                                  Types::make_desc(Types::Ttuple{
                                      .types = Typing_arena::current().make_list(std::vector{p})})));
    else
      out.push_back(p);
  }
  return out;
}

// Prepares all argument types before any is printed, so that marks take account of nodes shared
// between them.
void prepare_type_constructor_arguments(const Types::constructor_arguments* args) {
  if (auto* t = dyn_as<Types::Args_tuple>(args)) {
    for (Types::type_expr* ty : t->types) prepare_type(ty);
    return;
  }
  for (const Types::label_declaration* l : as<Types::Args_record>(args)->labels)
    prepare_type(l->ld_type);
}

}  // namespace tavik::Printtyp
