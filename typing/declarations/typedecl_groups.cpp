/*
 * Types one group of declarations by building three environments on the caller's env in turn.
 * transl_type_decl first translates every body in temp_env, where enter_type has put placeholders,
 * then checks the results in new_env, which holds the translated declarations, and returns
 * final_env with the inferred properties. The lists sdecls, members, slots, tdecls, decls and
 * final_decls run in parallel, so index i means the same member in each. Type nodes are shared and
 * changed in place, so the unification in update_type and the links of name_recursion show in
 * every declaration that holds those nodes.
 */
#include "tavik/typing/declarations/typedecl_groups.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_checks.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typedecl_immediacy.h"
#include "tavik/typing/declarations/typedecl_separability.h"
#include "tavik/typing/declarations/typedecl_transl.h"
#include "tavik/typing/declarations/typedecl_variance.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typedecl {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;
using sdecls_t = std::vector<const P::type_declaration*>;

namespace {

using Typing_arena::arena;

// The companion carrying the row of a private row type: "t#row", abstract, without manifest.
const P::type_declaration* row_companion(const P::type_declaration* sdecl) {
  std::string name = std::string(sdecl->ptype_name.txt.view()) + "#row";
  // Parameters and constraints are the source's own, so the companion takes the same arguments as
  // its type: for a type "t" with one parameter, "t#row" has one too.
  return arena().make(P::type_declaration{
      .ptype_name = {arena().make_string(name), sdecl->ptype_name.loc.with_ghost(true)},
      .ptype_params = sdecl->ptype_params,
      .ptype_cstrs = sdecl->ptype_cstrs,
      .ptype_kind = constant_node<P::Ptype_abstract>(),
      .ptype_private = sdecl->ptype_private,
      .ptype_manifest = std::nullopt,
      .ptype_attributes = sdecl->ptype_attributes,
      .ptype_loc = sdecl->ptype_loc.with_ghost(true)});
}

// The translation's record of which members' definitions use which, for warning 34.
using slot = std::shared_ptr<std::vector<Types::Uid>>;
// One object is shared by all the callbacks of a group. It holds the slot of the member being
// translated and is empty outside that loop; a callback reads it when a use happens, not when it
// is registered.
struct usage_state {
  std::optional<slot> current;
};

}  // namespace

const Env::t* enter_type(Asttypes::rec_flag rec_flag, const Env::t* env,
                         const P::type_declaration* sdecl, std::pair<const Ident::t*, Types::Uid> id_uid) {
  // A member of a nonrecursive group must not see itself, so its env comes back unchanged. A
  // constructor with a result type would have to name the type being declared, hence the error.
  if (rec_flag == Asttypes::rec_flag::Nonrec) {
    if (const auto* v = dyn_as<P::Ptype_variant>(sdecl->ptype_kind))
      for (const P::constructor_declaration* c : v->constructors)
        if (c->pcd_res) throw Error(c->pcd_loc, Gadt_in_nonrec_group{});
    if (!Btype::is_row_name(sdecl->ptype_name.txt.view())) return env;
  }
  // Generic parameters are instantiated anew at each use, so the placeholder fixes the number of
  // arguments without tying the uses to one another.
  std::vector<type_expr*> params;
  for (size_t i = 0; i < sdecl->ptype_params.size(); ++i) params.push_back(Btype::newgenvar());
  // Unlike the parameters this variable is not generic: all uses of the abbreviation share it, and
  // it gathers what they demand until update_type unifies it with the real definition.
  std::optional<type_expr*> manifest;
  if (sdecl->ptype_manifest) manifest = Ctype::newvar();
  const type_declaration* decl =
      arena().make(new_declaration({.params = arena().make_list(params),
                                    .kind = constant_node<Type_abstract>(),
                                    .priv = sdecl->ptype_private,
                                    .manifest = manifest,
                                    .loc = sdecl->ptype_loc,
                                    .attributes = sdecl->ptype_attributes,
                                    .unboxed_default = false,
                                    .uid = id_uid.second}));
  return Typedecl_properties::add_type(true, id_uid.first, decl, env);
}

void update_type(const Env::t* temp_env, const Env::t* env, const Ident::t* id,
                 const Location::t& loc) {
  const Path::t* path = Path::ident(id);
  // The lookup is in temp_env to get the placeholder variable, but the unification runs in env,
  // where the same path expands to the translated definition. Swapping the two would compare the
  // placeholder with itself.
  const type_declaration* decl = Env::find_type(path, temp_env);
  if (!decl->type_manifest) return;
  std::vector<type_expr*> params;
  // Fresh arguments stand for an arbitrary use: for type 'a t = 'a list, the type 'b t with a new
  // 'b is unified with the placeholder.
  for (size_t i = 0; i < decl->type_params.size(); ++i) params.push_back(Ctype::newvar());
  try {
    Ctype::unify(env, Ctype::newconstr(path, arena().make_list(params)), *decl->type_manifest);
  } catch (const Ctype::Unify& e) {
    throw Error(loc, Abbreviation_clash{.env = env, .trace = e.error});
  }
}

// Call this after end_def, once the group's level is closed: variables made at that deeper level
// are the ones to become generic.
void generalize_decl(const type_declaration* decl) {
  for (type_expr* p : decl->type_params) Ctype::generalize(p);
  Btype::iter_type_expr_kind(Ctype::generalize, decl->type_kind);
  if (decl->type_manifest) Ctype::generalize(*decl->type_manifest);
}

void check_duplicates(const sdecls_t& sdecls) {
  // Names by view: they are interned and outlive the check. The first type of each name, in
  // an index without a node per name (a record may have thousands of fields).
  using first_types = Hashtbl::t<std::string_view, std::string_view>;
  // Two tables, because a constructor and a label of the same name do not clash. Both live across
  // the whole loop, so names are compared between members.
  first_types constructors, labels;
  for (const P::type_declaration* sdecl : sdecls) {
    std::string_view here = sdecl->ptype_name.txt.view();
    auto note = [here](first_types& tbl, const char* kind, std::string_view name,
                       const Location::t& loc) {
      if (const std::string_view* first = tbl.find_opt(name)) {
        Location::prerr_warning(loc, Warnings::Duplicate_definitions{
                                         .kind_name = kind,
                                         .name = std::string(name),
                                         .first_type = std::string(*first),
                                         .second_type = std::string(here)});
        // The table keeps the first type. With a = X, b = X and c = X, the warnings at b and at c
        // both name a as the first definition.
        return;
      }
      tbl.add(name, here);
    };
    if (const auto* v = dyn_as<P::Ptype_variant>(sdecl->ptype_kind))
      for (const P::constructor_declaration* c : v->constructors)
        note(constructors, "constructor", c->pcd_name.txt.view(), c->pcd_loc);
    else if (const auto* r = dyn_as<P::Ptype_record>(sdecl->ptype_kind))
      for (const P::label_declaration* l : r->labels)
        note(labels, "label", l->pld_name.txt.view(), l->pld_loc);
  }
}

void check_redefined_unit(const P::type_declaration* sdecl) {
  // With a manifest the variant repeats the constructors of a type that exists already, so nothing
  // is redefined.
  if (sdecl->ptype_manifest) return;
  const auto* v = dyn_as<P::Ptype_variant>(sdecl->ptype_kind);
  if (v && v->constructors.size() == 1 && v->constructors[0]->pcd_name.txt.view() == "()")
    Location::prerr_warning(sdecl->ptype_loc,
                            Warnings::Redefining_unit{.type_name = std::string(
                                                          sdecl->ptype_name.txt.view())});
}

const type_declaration* name_recursion(const P::type_declaration* sdecl, const Ident::t* id,
                                       const type_declaration* decl) {
  if (decl->type_kind->kind != Type_abstract::kind_v ||
      decl->type_private != Asttypes::private_flag::Private || !decl->type_manifest ||
      !is_fixed_type(sdecl))
    return decl;
  type_expr* ty = *decl->type_manifest;
  type_expr* r = repr(ty);
  // ty2 is a second top node with the same description as ty. Because it is a distinct node,
  // deep_occur finds ty only if it is reached again from inside, which means the row is recursive.
  type_expr* ty2 = newty2(r->level, r->desc);
  if (!Ctype::deep_occur(ty, ty2)) return decl;
  const type_desc* td = make_desc(
      Tconstr{.path = Path::ident(id),
              .args = decl->type_params,
              .abbrev = arena().make<abbrev_memo_cell>(constant_node<Memo_empty>())});
  // Linking ty turns each inner occurrence into the declared name, while ty2 keeps the structure
  // as the new manifest. For a private < next : 'a; .. > as 'a declared as t, the manifest becomes
  // < next : t; .. >.
  link_type(ty, newty2(get_level(ty), td));
  type_declaration copy = *decl;
  copy.type_manifest = ty2;
  return arena().make(std::move(copy));
}

std::vector<Typedecl_properties::decl> name_recursion_decls(
    const sdecls_t& sdecls, const std::vector<Typedecl_properties::decl>& decls) {
  if (sdecls.size() != decls.size()) throw Invalid_argument("List.map2");
  std::vector<Typedecl_properties::decl> out;
  out.reserve(decls.size());
  for (size_t i = 0; i < decls.size(); ++i)
    out.emplace_back(decls[i].first, name_recursion(sdecls[i], decls[i].first, decls[i].second));
  return out;
}

std::pair<std::vector<const T::type_declaration*>, const Env::t*> transl_type_decl(
    const Env::t* env, Asttypes::rec_flag rec_flag, const sdecls_t& source) {
  for (const P::type_declaration* sdecl : source) check_redefined_unit(sdecl);
  // For a source of a and b where only b is a private row type, sdecls is b#row, a, b. The result
  // is then longer than the source list, so the two cannot be paired by index.
  sdecls_t sdecls;
  for (const P::type_declaration* sdecl : source)
    if (is_fixed_type(sdecl)) sdecls.push_back(row_companion(sdecl));
  sdecls.insert(sdecls.end(), source.begin(), source.end());

  int scope = Ctype::create_scope();
  // Most groups are one declaration: their working lists cost no allocation.
  small_vector<std::pair<const Ident::t*, Types::Uid>, 2> members;
  // All identifiers and uids are made before any body is translated, since the bodies may refer to
  // members declared later.
  for (const P::type_declaration* sdecl : sdecls) {
    Types::Uid uid = fresh_uid();
    members.emplace_back(Ident::create_scoped(scope, sdecl->ptype_name.txt.view()), uid);
  }
  // Variables made from here to end_def belong to the group's own level, the placeholder manifests
  // included, so this must precede enter_type.
  Ctype::begin_def();
  const Env::t* temp_env = env;
  for (size_t i = 0; i < sdecls.size(); ++i)
    temp_env = enter_type(rec_flag, temp_env, sdecls[i], members[i]);

  // Usage slots: a member used only by the definitions of unused members stays unused.
  auto state = std::make_shared<usage_state>();
  bool warn_unused = Warnings::is_active(Warnings::Unused_type_declaration{.name = ""});
  small_vector<std::optional<slot>, 2> slots;
  for (const auto& [id, uid] : members) {
    // An empty entry keeps slots in step with members. In a nonrecursive group an ordinary member
    // is not in temp_env, so there would be no placeholder to attach a callback to.
    if (rec_flag != Asttypes::rec_flag::Rec || !warn_unused) {
      slots.emplace_back();
      continue;
    }
    slot s = std::make_shared<std::vector<Types::Uid>>();
    slots.emplace_back(s);
    const type_declaration* td = Env::find_type(Path::ident(id), temp_env);
    Types::Uid own = uid;
    // While a member is being translated, a use is only noted in that member's slot. With t = int
    // and u = t, translating u puts t into u's slot; a later use of u from outside marks t as used
    // too, and without such a use t stays unmarked by u.
    Env::set_type_used_callback(td, [state, s, own](std::function<void()> previous) {
      if (state->current) {
        (*state->current)->insert((*state->current)->begin(), own);
        return;
      }
      // The slot is emptied before anything is marked. If marking leads back here through members
      // that name each other, the list is already empty and the recursion ends.
      std::vector<Types::Uid> collected = std::move(*s);
      s->clear();
      for (const Types::Uid& u : collected) Env::mark_type_used(u);
      previous();
    });
  }

  small_vector<const T::type_declaration*, 2> tdecls;
  std::vector<Typedecl_properties::decl> decls;
  for (size_t i = 0; i < sdecls.size(); ++i) {
    state->current = slots[i];
    const T::type_declaration* td = Builtin_attributes::warning_scope(
        sdecls[i]->ptype_attributes, [&] { return transl_declaration(temp_env, sdecls[i], members[i]); });
    tdecls.push_back(td);
    decls.emplace_back(td->typ_id, td->typ_type);
  }
  // From here on a use counts as a real one and is passed on to the previous callback.
  state->current.reset();

  check_duplicates(sdecls);
  // The checks below read types only; the final environment enters the labels and constructors.
  const Env::t* new_env = Typedecl_properties::add_types_alone_to_env(decls, env);
  // This comes before end_def because unification can still bind variables of the group's level.
  // Row companions, the only placeholders of a nonrecursive group, have no manifest to reconcile.
  if (rec_flag == Asttypes::rec_flag::Rec)
    for (size_t i = 0; i < sdecls.size(); ++i)
      update_type(temp_env, new_env, members[i].first, sdecls[i]->ptype_loc);
  Ctype::end_def();
  for (const auto& d : decls) generalize_decl(d.second);

  id_locs locs;
  for (size_t i = 0; i < decls.size(); ++i) locs.emplace_back(decls[i].first, sdecls[i]->ptype_loc);
  // Asked for every constructor met in the checks below: a group of n declarations was n^2.
  struct ident_hash {
    size_t operator()(const Ident::t* id) const { return static_cast<size_t>(Ident::hash(id)); }
  };
  struct ident_same {
    bool operator()(const Ident::t* a, const Ident::t* b) const { return Ident::same(a, b); }
  };
  std::unordered_set<const Ident::t*, ident_hash, ident_same> group;
  group.reserve(locs.size());
  for (const auto& [id, loc] : locs) group.insert(id);
  // Members are named by plain identifiers, so a path of another shape cannot be one of them. The
  // closure refers to the local set and must not outlive this call.
  to_check_t to_check = [&group](const Path::t* p) {
    const auto* pi = dyn_as<Path::Path_ident>(p);
    return pi && group.count(pi->ident) > 0;
  };
  // Each check runs over the whole group before the next begins. If a has an unbound variable and
  // b a manifest that is not well founded, the error is about b, though a comes first.
  for (size_t i = 0; i < decls.size(); ++i)
    check_well_founded_manifest(new_env, sdecls[i]->ptype_loc, Path::ident(decls[i].first),
                                decls[i].second);
  for (size_t i = 0; i < decls.size(); ++i)
    check_well_founded_decl(new_env, sdecls[i]->ptype_loc, Path::ident(decls[i].first),
                            decls[i].second, to_check);
  for (size_t i = 0; i < tdecls.size(); ++i)
    check_abbrev_recursion(env, new_env, locs, to_check, tdecls[i], i);
  // A variable that is not a parameter is left over, as 'a in type t = 'a list, and it is the one
  // reported.
  for (size_t i = 0; i < decls.size(); ++i)
    if (std::optional<type_expr*> ty = Ctype::closed_type_decl(decls[i].second))
      throw Error(sdecls[i]->ptype_loc,
                  Unbound_variable_in_declaration{.var = *ty, .decl = decls[i].second});
  for (size_t i = 0; i < decls.size(); ++i) check_constraints(new_env, sdecls[i], decls[i]);

  std::vector<Typedecl_properties::decl> final_decls;
  try {
    // Where this relinks a recursive row, the old manifest node in decls now reads as the declared
    // type itself. The definition survives in final_decls, so later steps must use that list.
    final_decls = name_recursion_decls(sdecls, decls);
    // Each pass takes the output of the one before, so the values add up in one declaration. They
    // get the outer env because every round enters the group's current declarations itself.
    final_decls = Typedecl_variance::update_decls(env, sdecls, final_decls);
    final_decls = Typedecl_immediacy::update_decls(env, final_decls);
    final_decls = Typedecl_separability::update_decls(env, final_decls);
  } catch (const Typedecl_variance::Error& e) {
    throw Error(e.loc(), Variance_violation{.err = e.err()});
  } catch (const Typedecl_immediacy::Error& e) {
    throw Error(e.loc(), Immediacy_violation{.err = e.err()});
  } catch (const Typedecl_separability::Error& e) {
    throw Error(e.loc(), Separability_violation{.err = e.err()});
  }
  const Env::t* final_env = add_types_to_env(final_decls, env);
  for (size_t i = 0; i < sdecls.size(); ++i)
    check_coherence(final_env, sdecls[i]->ptype_loc, Path::ident(final_decls[i].first),
                    final_decls[i].second);

  std::vector<const T::type_declaration*> out;
  out.reserve(tdecls.size());
  for (size_t i = 0; i < tdecls.size(); ++i) {
    // The tdecls still hold the declarations from before the inference; a copy takes the final
    // one, so the typed tree agrees with final_env.
    T::type_declaration copy = *tdecls[i];
    copy.typ_type = final_decls[i].second;
    out.push_back(arena().make(std::move(copy)));
  }
  return {std::move(out), final_env};
}

}  // namespace tavik::Typedecl
