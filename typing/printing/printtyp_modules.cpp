// Outcome trees of module types and signatures.
#include "tavik/typing/printing/printtyp_modules.h"

#include <tuple>
#include <variant>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Printtyp {

namespace {

// What a hidden type identifier is bound to: abstract, no parameters.
const Types::type_declaration* dummy_type_declaration = nullptr;

// Passed to wrap_env where nothing is to be added: the call then serves only to put the printing
// environment and the short-path cache back after the builder has moved them.
const Env::t* identity(const Env::t* env) { return env; }

// Each item goes into the environment that already holds the ones before it, so the order of items
// decides which of two equal names is the visible one.
const Env::t* add_items(const std::vector<Signature_group::item>& items, const Env::t* env) {
  for (Signature_group::item it : items) env = Env::add_item({}, nullptr, it, env).second;
  return env;
}

// A module declared with the attribute "..." and an empty structure as payload prints its
// signature as an ellipsis.
bool has_ellipsis_attribute(const Types::attributes& attrs) {
  for (const Parsetree::attribute* a : attrs) {
    // An attribute "..." with another payload does not end the search: a later one with an empty
    // structure still counts.
    if (a->attr_name.txt.view() != "...") continue;
    auto* s = dyn_as<Parsetree::Payload_structure>(a->attr_payload);
    if (s && s->items.empty()) return true;
  }
  return false;
}

std::string name_of(const Ident::t* id) { return std::string(Ident::name(id).view()); }

}  // namespace

void init_modules() {
  if (dummy_type_declaration) return;
  // The pointer stays in a static for later calls, so the declaration is built in the process
  // arena instead of the arena that happens to be current.
  Typing_arena::scope in_process(Typing_arena::process());
  dummy_type_declaration = Typing_arena::current().make(
      Types::type_declaration{.type_params = {},
                              .type_arity = 0,
                              .type_kind = constant_node<Types::Type_abstract>(),
                              .type_private = Asttypes::private_flag::Public,
                              .type_manifest = std::nullopt,
                              .type_variance = {},
                              .type_separability = {},
                              .type_is_newtype = false,
                              .type_expansion_scope = 0,
                              .type_loc = Location::none,
                              .type_attributes = {},
                              .type_immediate = Type_immediacy::t::Unknown,
                              .type_unboxed_default = false,
                              .type_uid = Shape::Uid::internal});
}

// ---- The printing environment around a builder ----

bool detail::real_paths() { return Clflags::full_paths; }

void detail::wrap_env_erased(const env_transformer& fenv, function_ref<void()> ftree) {
  const Env::t* env = printing_env;
  // The cache only needs keeping when short paths are on: only then is it rebuilt.
  std::optional<std::tuple<Misc::Stdlib::String::Set, short_path_map_t, int,
                           std::vector<std::function<void()>>>>
      saved;
  // Taken before set_printing_env, which may replace the cache. It is a copy because the current
  // map stays in use when it fits the new environment too. The copied map shares its cells with
  // the original, so a cell judged through one is judged in both.
  if (!Clflags::full_paths)
    saved.emplace(short_path_units, short_path_map, short_path_depth, short_path_conts);
  set_printing_env(fenv(env));
  ftree();
  // The saved cache goes back before the last set_printing_env, which then finds a map that fits
  // env and need not start the walk again. The set of units goes back with its map, since the two
  // describe the same moment: a map paired with a later set would pass for one that knows units it
  // was never built with.
  if (!Clflags::full_paths && !same_printing_env(env)) {
    short_path_env = env;
    std::tie(short_path_units, short_path_map, short_path_depth, short_path_conts) =
        std::move(*saved);
  }
  // Needed with full paths as well: the printing environment itself has moved even when there is
  // no cache to restore.
  set_printing_env(env);
}

// ---- Hiding ----

hide_record ident_sigitem(const Types::signature_item* item) {
  return {item->kind == Types::Sig_type::kind_v, Types::signature_item_id(item)};
}

// The copy has the same name but is another identifier. Looking the name up in the new environment
// therefore finds the dummy, while a path made from the original identifier does not refer to the
// dummy. Records of items that are not types pass through unchanged, so a mixed group can be
// handed over whole.
const Env::t* hide_id(const hide_record& r, const Env::t* env) {
  if (!r.flag || Ident::global(r.id)) return env;
  return Env::add_type(false, Ident::rename(r.id), dummy_type_declaration, env);
}

const Env::t* hide(const std::vector<hide_record>& ids, const Env::t* env) {
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) env = hide_id(*it, env);
  return env;
}

const Env::t* add_sigitem(const Env::t* env, const Signature_group::sig_item& x) {
  return add_items(Signature_group::flatten(x), env);
}

// ---- Module types ----

O::ptr<O::out_module_type> tree_of_modtype(const Types::module_type* mty, bool ellipsis) {
  // Functor results and nested signatures come back here, so the stack is checked once per level
  // of the module type.
  check_stack();
  switch (mty->kind) {
    case Types::Mty_ident::kind_v:
      return O::make(O::Omodule_ident{
          .id = tree_of_path(Namespace::Module_type, as<Types::Mty_ident>(mty)->path)});
    case Types::Mty_signature::kind_v:
      // With the ellipsis the items are not walked at all, so they claim no names and cause no
      // naming conflicts.
      if (ellipsis) return O::make(O::Omodule_signature{.items = {O::make(O::Oitem_ellipsis{})}});
      return O::make(
          O::Omodule_signature{.items = tree_of_signature(as<Types::Mty_signature>(mty)->sig)});
    case Types::Mty_functor::kind_v: {
      auto* f = as<Types::Mty_functor>(mty);
      // The parameter's tree is complete before fenv is applied, so the parameter's own type
      // prints without the parameter in scope; only the result sees it. The ellipsis goes on to
      // the result but not to the parameter, whose signature prints in full.
      auto [tparam, fenv] = tree_of_functor_parameter(f->param);
      auto tres = wrap_env(fenv, [&] { return tree_of_modtype(f->res, ellipsis); });
      return O::make(O::Omodule_functor{.param = std::move(tparam), .result = tres});
    }
    case Types::Mty_alias::kind_v:
      return O::make(
          O::Omodule_alias{.id = tree_of_path(Namespace::Module, as<Types::Mty_alias>(mty)->path)});
  }
  Misc::fatal_error("Printtyp.tree_of_modtype");
}

std::pair<O::out_functor_param, env_transformer> tree_of_functor_parameter(
    const Types::functor_parameter* param) {
  auto* named = dyn_as<Types::Param_named>(param);
  // Three shapes come out: no pair at all for a parameter that is not Param_named, a pair without
  // a name for an anonymous one, and a pair with the name otherwise. Only the last changes the
  // environment of the result.
  if (!named) return {std::nullopt, identity};
  O::ptr<O::out_module_type> t = tree_of_modtype(named->mty);
  if (!named->id) return {std::pair{std::optional<std::string>(), t}, identity};
  const Ident::t* x = *named->id;
  const Types::module_type* m = named->mty;
  // The closure holds the two pointers, not copies of what they point to, so the identifier and
  // the module type must live until it has run. It adds the module type itself, not the tree built
  // from it.
  return {std::pair{std::optional<std::string>(name_of(x)), t}, [x, m](const Env::t* env) {
            return Env::add_module(x, Types::module_presence::Mod_present, m, env, true);
          }};
}

O::ptr<O::out_sig_item> tree_of_modtype_declaration(const Ident::t* id,
                                                    const Types::modtype_declaration* decl) {
  O::ptr<O::out_module_type> t =
      decl->mtd_type ? tree_of_modtype(*decl->mtd_type) : O::make(O::Omodule_abstract{});
  return O::make(O::Oitem_module_type{.name = name_of(id), .type = t});
}

O::ptr<O::out_sig_item> tree_of_module(const Ident::t* id, const Types::module_type* mty,
                                       Types::rec_status rs, bool ellipsis) {
  return O::make(O::Oitem_module{
      .name = name_of(id), .type = tree_of_modtype(mty, ellipsis), .rec = tree_of_rec(rs)});
}

// ---- Signatures ----

std::vector<O::ptr<O::out_sig_item>> tree_of_signature(const Types::signature& sg) {
  // The walk starts in the current environment but leaves the printing environment after the last
  // item. The wrapper undoes that, so a nested signature does not leak its items into what prints
  // after it.
  return wrap_env(identity, [&] {
    std::vector<O::ptr<O::out_sig_item>> out;
    for (printed_group& g : tree_of_signature_rec(printing_env, sg))
      for (sigitem_tree& it : g.second) out.push_back(std::move(it.second));
    return out;
  });
}

std::vector<printed_group> tree_of_signature_rec(const Env::t* env, const Types::signature& sg) {
  Signature_group::seq groups(sg);
  // collect_trees_of_rec_group takes its environment from printing_env and not from an argument,
  // so it is set before the loop. Each call then leaves it ready for the next: the third group
  // prints with the first two in scope. The groups cannot be reordered or skipped.
  set_printing_env(env);
  std::vector<printed_group> out;
  for (const Signature_group::group& g : groups) out.push_back(collect_trees_of_rec_group(g));
  return out;
}

printed_group collect_trees_of_rec_group(const Signature_group::group& group) {
  const Env::t* env = printing_env;
  // The environment in this pair is the one after the group, whereas the pair returned below
  // carries the one before it, which was read first for that purpose.
  printed_group after = with_ctx([&] { return trees_of_recursive_sigitem_group(env, group); });
  set_printing_env(after.first);
  return {env, std::move(after.second)};
}

printed_group trees_of_recursive_sigitem_group(const Env::t* env,
                                               const Signature_group::group& group) {
  // Only the local env grows here. The printing environment is untouched, so these ghosts are in
  // scope for the groups that follow but not for the trees of this one.
  env = add_items(group.pre_ghosts, env);
  // Nothing is hidden for an item outside a recursive group: its definition may mention an earlier
  // type of the same name, and that type must stay visible.
  if (auto* single = std::get_if<Signature_group::Not_rec>(&group.body)) {
    std::vector<sigitem_tree> trees{display(single->single)};
    return {add_sigitem(env, single->single), std::move(trees)};
  }
  const std::vector<Signature_group::sig_item>& xs =
      std::get<Signature_group::Rec_group>(group.body).items;
  std::vector<hide_record> ids;
  // Every item is recorded, types or not: hide_id acts on the types alone, while the naming
  // context is given the whole list.
  for (const Signature_group::sig_item& x : xs) ids.push_back(ident_sigitem(x.src));
  std::vector<sigitem_tree> trees = with_hidden_items(ids, [&] {
    std::vector<sigitem_tree> l;
    for (const Signature_group::sig_item& x : xs) l.push_back(display(x));
    return l;
  });
  // The real declarations enter an environment that never held the dummies, since the hiding
  // touched only the printing environment. All trees are built by now, so no item was printed with
  // another item of its group in scope.
  for (const Signature_group::sig_item& x : xs) env = add_sigitem(env, x);
  return {env, std::move(trees)};
}

sigitem_tree display(const Signature_group::sig_item& x) { return {x.src, tree_of_sigitem(x.src)}; }

O::ptr<O::out_sig_item> tree_of_sigitem(const Types::signature_item* item) {
  switch (item->kind) {
    case Types::Sig_value::kind_v: {
      auto* v = as<Types::Sig_value>(item);
      return tree_of_value_description(v->id, v->decl);
    }
    case Types::Sig_type::kind_v: {
      auto* t = as<Types::Sig_type>(item);
      // Any hiding this declaration needs has been done for its whole group by
      // trees_of_recursive_sigitem_group.
      return tree_of_type_declaration_unhidden(t->id, t->decl, t->rec);
    }
    case Types::Sig_typext::kind_v: {
      auto* e = as<Types::Sig_typext>(item);
      return tree_of_extension_constructor(e->id, e->ext, e->status);
    }
    case Types::Sig_module::kind_v: {
      auto* m = as<Types::Sig_module>(item);
      return tree_of_module(m->id, m->decl->md_type, m->rec,
                            has_ellipsis_attribute(m->decl->md_attributes));
    }
    case Types::Sig_modtype::kind_v: {
      auto* m = as<Types::Sig_modtype>(item);
      return tree_of_modtype_declaration(m->id, m->decl);
    }
    case Types::Sig_class::kind_v: {
      auto* c = as<Types::Sig_class>(item);
      return tree_of_class_declaration(c->id, c->decl, c->rec);
    }
    case Types::Sig_class_type::kind_v: {
      auto* c = as<Types::Sig_class_type>(item);
      return tree_of_cltype_declaration(c->id, c->decl, c->rec);
    }
  }
  Misc::fatal_error("Printtyp.tree_of_sigitem");
}

// ---- Printers ----

void modtype(Format::formatter& ppf, const Types::module_type* mty) {
  Oprint::out_module_type(ppf, *tree_of_modtype(mty));
}

void modtype_declaration(const Ident::t* id, Format::formatter& ppf,
                         const Types::modtype_declaration* decl) {
  Oprint::out_sig_item(ppf, *tree_of_modtype_declaration(id, decl));
}

std::vector<std::pair<O::ptr<O::out_sig_item>, std::optional<O::ptr<O::out_value>>>> print_items(
    value_shower showval, const Env::t* env, const Types::signature& sg) {
  // Weak names last from one phrase to the next, so the ones whose variables have since been bound
  // or generalized are dropped before new trees look names up.
  refresh_weak();
  reset_naming_context();
  Naming_conflicts::reset();
  std::vector<std::pair<O::ptr<O::out_sig_item>, std::optional<O::ptr<O::out_value>>>> out;
  // No wrap_env surrounds this walk, so the printing environment stays at the end of the signature
  // for the caller to deal with. All trees exist before showval is first called, and it gets the
  // environment before the item's group, which does not hold the item itself.
  for (printed_group& g : tree_of_signature_rec(env, sg))
    for (sigitem_tree& it : g.second)
      out.emplace_back(std::move(it.second), showval(g.first, it.first));
  return out;
}

void print_signature(Format::formatter& ppf, const std::vector<O::ptr<O::out_sig_item>>& trees) {
  Format::fprintf(ppf, "@[<v>%a@]", Oprint::out_signature, trees);
}

void signature(Format::formatter& ppf, const Types::signature& sg) {
  Format::fprintf(ppf, "%a", print_signature, tree_of_signature(sg));
}

void printed_signature(std::string_view sourcefile, Format::formatter& ppf,
                       const Types::signature& sg) {
  // The printers check the stack once per level, as the typers do: a signature too deep for
  // the thread ends in the report of the file, as a program too deep to be typed does.
  Typing_depth::located(Location::in_file(sourcefile), [&] {
    Naming_conflicts::reset();
    reset_naming_context();
    // Conflicts are recorded while the trees are built, so the tree must exist before the test
    // below and can be printed only after it.
    std::vector<O::ptr<O::out_sig_item>> t = tree_of_signature(sg);
    if (Warnings::is_active(Warnings::Erroneous_printed_signature{}) &&
        Naming_conflicts::exists()) {
      std::string text = Format::asprintf("%t", Naming_conflicts::print_explanations);
      Location::print_warning(
          Location::in_file(sourcefile), *Location::warning_formatter,
          Warnings::Erroneous_printed_signature{.explanations = std::move(text)});
      // Raises when the warning counts as an error, before any of the signature has been written
      // to ppf.
      Warnings::check_fatal();
    }
    Format::fprintf(ppf, "%a", print_signature, t);
  });
}

// ---- Functor parameters ----

void detail::print_parameter(Format::formatter& ppf, const printer& custom, const printer& rest) {
  Format::fprintf(ppf, "%t%t", custom, rest);
}

void detail::print_parameter_sep(Format::formatter& ppf, const printer& custom, const printer& sep,
                                 const printer& rest) {
  // The %a directive wants a value next to its printer; the monostate fills that place and is
  // ignored.
  auto sep_of_unit = [&sep](Format::formatter& f, const std::monostate&) { sep(f); };
  Format::fprintf(ppf, "%t%a%t", custom, sep_of_unit, std::monostate{}, rest);
}

}  // namespace tavik::Printtyp
