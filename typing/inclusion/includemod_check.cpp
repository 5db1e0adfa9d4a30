/*
 * Decides whether one module type or signature can stand where another is expected, and gives the
 * coercion that adapts the run-time layout and the resulting shape, or a tree that explains the
 * failure. The first side is the one offered and the second the one required; a substitution turns
 * names of the second into names of the first and grows as items are paired. The workers call each
 * other recursively, from modtypes through try_modtypes to signatures or functors and back for
 * submodules, and return failures as values. The exported operations near the end start them and
 * mostly turn a failure into an exception.
 */
#include "tavik/typing/inclusion/includemod_check.h"

#include <algorithm>
#include <optional>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includeclass.h"
#include "tavik/typing/inclusion/includecore_decls.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/scratch.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Includemod {

namespace {
// A failed result (Error alone is the module's exception here).
template <class E>
Error_t<E> fail(E e) {
  return tavik::Error(std::move(e));
}
}  // namespace

// The text holds the exception's name and an opaque argument. The environment and the explanation
// are left for a reporter to print from the exception itself.
std::string Error::to_string() const { return exn_form("Includemod.Error", {Exn_arg::opaque()}); }
std::string Apply_error::to_string() const {
  return exn_form("Includemod.Apply_error", {Exn_arg::opaque()});
}

// Tells whether a check may record the first declaration as used. With Negative, the marking waits
// for a check that runs with the sides exchanged.
bool mark_positive(mark m) { return m == mark::Both || m == mark::Positive; }

// Needed wherever the two sides are exchanged, as for functor parameters or the second half of an
// equivalence. Both and Neither treat the sides alike and stay as they are, and negating twice
// gives back the original mark.
mark negate_mark(mark m) {
  switch (m) {
    case mark::Positive: return mark::Negative;
    case mark::Negative: return mark::Positive;
    case mark::Both:
    case mark::Neither: return m;
  }
  return m;
}

std::string_view kind_of_field_desc(const field_desc& d) {
  switch (d.kind) {
    case field_kind::Field_value: return "value";
    case field_kind::Field_type: return "type";
    case field_kind::Field_exception: return "exception";
    case field_kind::Field_typext: return "extension constructor";
    case field_kind::Field_module: return "module";
    case field_kind::Field_modtype: return "module type";
    case field_kind::Field_class: return "class";
    case field_kind::Field_classtype: return "class type";
  }
  return "";
}

// The key joins the name with the kind, so a type t and a value t of one signature never match
// each other. Its name is a view of the identifier's own text and is valid only as long as that
// text.
item_ident item_ident_name(const Types::signature_item* item) {
  auto make = [](const Ident::t* id, const Location::t& loc, field_kind k) {
    return item_ident{id, loc, field_desc{id->name.view(), k}};
  };
  switch (item->kind) {
    case Types::Sig_value::kind_v: {
      const auto* v = as<Types::Sig_value>(item);
      return make(v->id, v->decl->val_loc, field_kind::Field_value);
    }
    case Types::Sig_type::kind_v: {
      const auto* t = as<Types::Sig_type>(item);
      return make(t->id, t->decl->type_loc, field_kind::Field_type);
    }
    case Types::Sig_typext::kind_v: {
      const auto* e = as<Types::Sig_typext>(item);
      // An extension of the predefined exception type gets a kind of its own, so an exception E is
      // not found when a constructor E of another extensible type is wanted.
      return make(e->id, e->ext->ext_loc,
                  Path::same(e->ext->ext_type_path, Predef::path_exn) ? field_kind::Field_exception
                                                                      : field_kind::Field_typext);
    }
    case Types::Sig_module::kind_v: {
      const auto* m = as<Types::Sig_module>(item);
      return make(m->id, m->decl->md_loc, field_kind::Field_module);
    }
    case Types::Sig_modtype::kind_v: {
      const auto* m = as<Types::Sig_modtype>(item);
      return make(m->id, m->decl->mtd_loc, field_kind::Field_modtype);
    }
    case Types::Sig_class::kind_v: {
      const auto* c = as<Types::Sig_class>(item);
      return make(c->id, c->decl->cty_loc, field_kind::Field_class);
    }
    case Types::Sig_class_type::kind_v: {
      const auto* c = as<Types::Sig_class_type>(item);
      return make(c->id, c->decl->clty_loc, field_kind::Field_classtype);
    }
  }
  Layout::bad_kind();
}

// Tells which items take a slot in the module's run-time block; signatures counts positions with
// it. In a signature with type t, val x, a primitive p and a present module M, x has position 0
// and M has position 1.
bool is_runtime_component(const Types::signature_item* item) {
  switch (item->kind) {
    case Types::Sig_value::kind_v:
      // A primitive is known by its description alone and takes no slot.
      return as<Types::Sig_value>(item)->decl->val_kind->kind != Types::Val_primitive::kind_v;
    case Types::Sig_typext::kind_v:
    case Types::Sig_class::kind_v: return true;
    case Types::Sig_module::kind_v:
      return as<Types::Sig_module>(item)->presence == Types::module_presence::Mod_present;
    case Types::Sig_type::kind_v:
    case Types::Sig_modtype::kind_v:
    case Types::Sig_class_type::kind_v: return false;
  }
  Layout::bad_kind();
}

namespace {

using namespace Workers;
using mty_t = const Types::module_type*;
using sig_item = const Types::signature_item*;

using Typing_arena::arena;
// The identity is a shared constant node. Tests for it go through is_identity, which looks at the
// kind and does not depend on the address.
coercion identity() { return constant_node<Typedtree::Coerce_identity>(); }
bool is_identity(coercion c) { return c->kind == Typedtree::Coerce_identity::kind_v; }
// Stands in for the module's shape in checks whose caller uses only the coercion, or only whether
// the check succeeded.
shape dummy_mod() { return Shape::empty_struct; }

mty_t subst_local(const Subst::t* subst, mty_t m) {
  return Subst::modtype(Subst::Scope_local{}, subst, m);
}
mty_t subst_keep(const Subst::t* subst, mty_t m) {
  return Subst::modtype(Subst::Scope_keep{}, subst, m);
}

// ---- Paths ----

bool equal_module_paths(const Env::t* env, const Path::t* p1, const Subst::t* subst,
                        const Path::t* p2) {
  // The paths are first compared as written, which is cheap. Only then are both normalised, with
  // p2 alone going through the substitution because it is written in the names of the second side.
  return Path::same(p1, p2) ||
         Path::same(Env::normalize_module_path(std::nullopt, env, p1),
                    Env::normalize_module_path(std::nullopt, env, Subst::module_path(subst, p2)));
}

bool equal_modtype_paths(const Env::t* env, const Path::t* p1, const Subst::t* subst,
                         const Path::t* p2) {
  return Path::same(p1, p2) ||
         Path::same(Env::normalize_modtype_path(env, p1),
                    Env::normalize_modtype_path(env, Subst::modtype_path(subst, p2)));
}

// Empty when the environment raises Not_found for the path. try_modtypes then treats the name as
// abstract, so that it can match only by its path.
std::optional<mty_t> expand_modtype_path(const Env::t* env, const Path::t* path) {
  try {
    return Subst::force_modtype(Env::find_modtype_expansion_lazy(path, env));
  } catch (const Not_found&) {
    return std::nullopt;
  }
}

// ---- Core components ----

namespace Core {

// The second declaration after the substitution, and the check's coercion or why it failed.
res<coercion, core_item_symptom> value_descriptions(const Location::t& loc, const Env::t* env,
                                                    mark m, const Subst::t* subst,
                                                    const Ident::t* id,
                                                    const Types::value_description* vd1,
                                                    const Types::value_description* vd2) {
  // The dependency between the two descriptions is recorded before the check and whatever its
  // outcome, with vd2 as declared and not after the substitution.
  Zqt_format::record_value_dependency(vd1, vd2);
  if (mark_positive(m)) Env::mark_value_used(vd1->val_uid);
  // The failure keeps the substituted description, so that both sides of the report use the names
  // of the first signature.
  const Types::value_description* vd2s = Subst::value_description(subst, vd2);
  try {
    // Values are the only core components that can bring a coercion of their own; types, extension
    // constructors and classes give the identity or fail. The mismatch comes as an exception, and
    // anything other than Dont_match passes through.
    return Ok(Includecore::value_descriptions(loc, env, id->name.view(), vd1, vd2s));
  } catch (const Includecore::Dont_match& e) {
    return fail(core_item_symptom(Value_item{vd1, vd2s, e.mismatch}));
  }
}

res<coercion, core_item_symptom> type_declarations(const Location::t& loc, const Env::t* env,
                                                   mark m, const Subst::t* subst,
                                                   const Ident::t* id,
                                                   const Types::type_declaration* d1,
                                                   const Types::type_declaration* d2) {
  if (mark_positive(m)) Env::mark_type_used(d1->type_uid);
  const Types::type_declaration* d2s = Subst::type_declaration(subst, d2);
  // An empty result means success. Types do not exist at run time, so success needs no coercion.
  if (auto err = Includecore::type_declarations(loc, env, mark_positive(m), id->name.view(), d1,
                                                Path::ident(id), d2s))
    return fail(core_item_symptom(Type_item{d1, d2s, std::move(*err)}));
  return Ok(identity());
}

res<coercion, core_item_symptom> extension_constructors(const Location::t& loc,
                                                        const Env::t* env, mark m,
                                                        const Subst::t* subst,
                                                        const Ident::t* id,
                                                        const Types::extension_constructor* e1,
                                                        const Types::extension_constructor* e2) {
  const Types::extension_constructor* e2s = Subst::extension_constructor(subst, e2);
  // Nothing is marked here directly: the flag tells the callee whether it may record uses.
  if (auto err = Includecore::extension_constructors(loc, env, mark_positive(m), id, e1, e2s))
    return fail(core_item_symptom(Extension_item{e1, e2s, std::move(*err)}));
  return Ok(identity());
}

res<coercion, core_item_symptom> class_type_declarations(
    const Location::t& loc, const Env::t* env, const Subst::t* subst,
    const Types::class_type_declaration* d1, const Types::class_type_declaration* d2) {
  const Types::class_type_declaration* d2s = Subst::cltype_declaration(subst, d2);
  Includeclass::mismatches r = Includeclass::class_type_declarations(loc, env, d1, d2s);
  // Class checks answer with a list of mismatches, and an empty list is success.
  if (!r.empty()) return fail(core_item_symptom(Class_type_item{d1, d2s, std::move(r)}));
  return Ok(identity());
}

// Takes neither a location nor a mark, so unlike the checks of values and types it records no use
// of the first declaration.
res<coercion, core_item_symptom> class_declarations(const Env::t* env, const Subst::t* subst,
                                                    const Types::class_declaration* d1,
                                                    const Types::class_declaration* d2) {
  const Types::class_declaration* d2s = Subst::class_declaration(subst, d2);
  Includeclass::mismatches r = Includeclass::class_declarations(env, d1, d2s);
  if (!r.empty()) return fail(core_item_symptom(Class_item{d1, d2s, std::move(r)}));
  return Ok(identity());
}

}  // namespace Core

// ---- Signatures ----

struct pair_of_items {
  sig_item item1;
  sig_item item2;
  // The position of item1 in the run-time block of its own signature, or -1 when item1 takes no
  // slot.
  int pos;
};

// What the components of a signature give: run-time coercions (position in the source,
// coercion), the shapes of the submodules (by pair) for the shape map, whether a submodule's
// shape changed, the failures, and the pairs left unchecked after a failure that stops the
// check. The shape map itself is made only when the result's shape needs it
// (`shape_map_of`): most checks give back the shape they were given.
struct sign_diff {
  // These two are references to lists of the scratch set, not copies, so a sign_diff must not be
  // used after the lease that lent them has ended.
  std::vector<std::pair<int, coercion>>& runtime_coercions;
  std::vector<std::pair<size_t, shape>>& module_shapes;
  // Set when a submodule's check gave back another shape than the one it was given; the enclosing
  // shape then cannot be reused as it is.
  bool deep_modification = false;
  std::vector<std::pair<const Ident::t*, sigitem_symptom>> errors;
  std::vector<pair_of_items> leftovers;
};

// The lists one check of two signatures fills, lent by a scratch_lease: a check inside it (of a
// submodule's signature) takes the set of the next depth.
struct signature_scratch {
  std::vector<std::tuple<const Ident::t*, int, coercion>> aliases;
  // The key of each exported item of the first signature, with the item and its run-time position
  // or -1.
  std::vector<std::pair<field_desc, std::pair<sig_item, int>>> components1;
  std::vector<pair_of_items> paired;
  std::vector<sig_item> unpaired;
  std::vector<std::pair<int, coercion>> runtime_coercions;
  std::vector<std::pair<size_t, shape>> module_shapes;

  // Clearing a vector keeps its capacity, so a set that is lent again can be filled without
  // allocating until it outgrows the earlier check.
  void clear() {
    aliases.clear();
    components1.clear();
    paired.clear();
    unpaired.clear();
    runtime_coercions.clear();
    module_shapes.clear();
  }
};

// Compares two submodules: alerts are checked and the use is marked first, whatever the outcome of
// the comparison.
res<std::pair<coercion, shape>, module_type_diff> module_declarations(
    bool in_eq, const Location::t& loc, const Env::t* env, mark m, const Subst::t* subst,
    const Ident::t* id1, const Types::module_declaration* md1, const Types::module_declaration* md2,
    shape s) {
  Builtin_attributes::check_alerts_inclusion(md1->md_loc, md2->md_loc, loc, md1->md_attributes,
                                             md2->md_attributes, id1->name.view());
  if (mark_positive(m)) Env::mark_module_used(md1->md_uid);
  // The first type is strengthened with the submodule's own identifier, so that an abstract type t
  // in it is known as the t of that submodule and not as some unrelated type.
  return strengthened_modtypes(in_eq, loc, true, env, m, subst, md1->md_type, Path::ident(id1),
                               md2->md_type, s);
}

res<coercion, sigitem_symptom> modtype_infos(bool in_eq, const Location::t& loc,
                                             const Env::t* env, mark m, const Subst::t* subst,
                                             const Ident::t* id,
                                             const Types::modtype_declaration* mtd1,
                                             const Types::modtype_declaration* mtd2) {
  Builtin_attributes::check_alerts_inclusion(mtd1->mtd_loc, mtd2->mtd_loc, loc,
                                             mtd1->mtd_attributes, mtd2->mtd_attributes,
                                             id->name.view());
  const Types::modtype_declaration* mtd2s =
      Subst::modtype_declaration(Subst::Scope_keep{}, subst, mtd2);
  // An abstract module type on the second side accepts whatever the first one defines, so there is
  // nothing to compare.
  if (!mtd2s->mtd_type) return Ok(identity());
  // If only the first is abstract, its own name stands for it, and the comparison succeeds only if
  // the second side leads back to that name.
  mty_t m1 = mtd1->mtd_type ? *mtd1->mtd_type
                            : arena().make(Types::Mty_ident{.path = Path::ident(id)});
  // Module type definitions must be equivalent, not merely included. The second has already been
  // substituted, which is why check_modtype_equiv takes no substitution.
  auto r = Workers::check_modtype_equiv(in_eq, loc, env, m, m1, *mtd2s->mtd_type);
  if (r.is_ok()) return Ok(r.value());
  return fail(sigitem_symptom(Declaration_item{mtd1, mtd2s, std::move(r.error())}));
}

// Checks the pairs in order and gathers coercions, submodule shapes and failures. It relies on the
// substitution being complete for all pairs, since a component may mention an item declared after
// it.
sign_diff signature_components(bool in_eq, const Location::t& loc, const Env::t* old_env,
                               mark m, const Env::t* env, const Subst::t* subst, shape mod_shape,
                               const std::vector<pair_of_items>& pairs,
                               signature_scratch& scratch) {
  sign_diff acc{.runtime_coercions = scratch.runtime_coercions,
                .module_shapes = scratch.module_shapes};
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto [item1, item2, pos] = pairs[i];
    // Pairs are found by a key that contains the kind, so different kinds mean an internal error
    // and not a mistake in the user's program.
    if (item1->kind != item2->kind) Misc::fatal_error("Includemod.signature_components");
    const Ident::t* id1 = Types::signature_item_id(item1);
    // The check of this pair: its coercion, or why it failed and whether that stops the check.
    std::optional<coercion> ok;
    std::optional<sigitem_symptom> failure;
    // Only a value's failure lets the check go on, as the types of later components cannot refer
    // to a value. After a failed type or module, the components that mention it would fail for the
    // same reason and blur the report.
    bool recoverable = false;
    bool runtime = false;
    // Moves a core check's result into ok or failure; exactly one of the two is set when the
    // switch ends.
    auto core = [&](res<coercion, core_item_symptom> r) {
      if (r.is_ok())
        ok = r.value();
      else
        failure = sigitem_symptom(Core_item{std::move(r.error())});
    };
    switch (item1->kind) {
      case Types::Sig_value::kind_v: {
        const auto* v2 = as<Types::Sig_value>(item2);
        core(Core::value_descriptions(loc, env, m, subst, id1, as<Types::Sig_value>(item1)->decl,
                                v2->decl));
        recoverable = true;
        // The new block is laid out for the second signature, so its item decides whether a slot
        // is filled. A primitive offered for an ordinary value still gets an entry, with position
        // -1 and the coercion from the value check.
        runtime = v2->decl->val_kind->kind != Types::Val_primitive::kind_v;
        break;
      }
      case Types::Sig_type::kind_v:
        core(Core::type_declarations(loc, env, m, subst, id1, as<Types::Sig_type>(item1)->decl,
                               as<Types::Sig_type>(item2)->decl));
        break;
      case Types::Sig_typext::kind_v:
        core(Core::extension_constructors(loc, env, m, subst, id1, as<Types::Sig_typext>(item1)->ext,
                                    as<Types::Sig_typext>(item2)->ext));
        runtime = true;
        break;
      case Types::Sig_module::kind_v: {
        const auto* m1 = as<Types::Sig_module>(item1);
        const auto* m2 = as<Types::Sig_module>(item2);
        // The shape the submodule has if nothing changes: the projection of id1 from the enclosing
        // module's shape. It is also what the result is compared with below.
        shape proj = Shape::proj(std::nullopt, mod_shape, Shape::Item::module_(id1));
        auto r = module_declarations(in_eq, loc, env, m, subst, id1, m1->decl, m2->decl, proj);
        runtime = m2->presence == Types::module_presence::Mod_present;
        if (r.is_ok()) {
          auto [c, s] = r.value();
          if (s != proj) acc.deep_modification = true;
          // Recorded with the index of the pair, so that shape_map_of can match it to its item.
          // The first declaration's uid is used only if the shape has none.
          acc.module_shapes.emplace_back(i, Shape::set_uid_if_none(s, m1->decl->md_uid));
          // An absent module has no slot to copy from, yet the second signature wants one. The
          // coercion then names the alias's path and the environment in which the module can be
          // found.
          if (m1->presence == Types::module_presence::Mod_absent && runtime) {
            const auto* alias = dyn_as<Types::Mty_alias>(m1->decl->md_type);
            if (!alias) Misc::fatal_error("Includemod.signature_components");
            c = arena().make(Typedtree::Coerce_alias{.env = env, .path = alias->path, .coercion = c});
          }
          ok = c;
        } else {
          acc.module_shapes.emplace_back(i, proj);
          failure = sigitem_symptom(Module_item{std::move(r.error())});
        }
        break;
      }
      case Types::Sig_modtype::kind_v: {
        auto r = modtype_infos(in_eq, loc, env, m, subst, id1, as<Types::Sig_modtype>(item1)->decl,
                               as<Types::Sig_modtype>(item2)->decl);
        if (r.is_ok())
          ok = r.value();
        else
          failure = std::move(r.error());
        break;
      }
      case Types::Sig_class::kind_v:
        // Both class checks use old_env, the environment before the first signature's items were
        // added, while the other components are compared in the extended env.
        core(Core::class_declarations(old_env, subst, as<Types::Sig_class>(item1)->decl,
                                as<Types::Sig_class>(item2)->decl));
        runtime = true;
        break;
      case Types::Sig_class_type::kind_v:
        core(Core::class_type_declarations(loc, old_env, subst, as<Types::Sig_class_type>(item1)->decl,
                                     as<Types::Sig_class_type>(item2)->decl));
        break;
    }
    if (ok) {
      // Entries follow the order of the second signature. If the first has x at 0 and y at 1 and
      // the second lists y and then x, the list is (1, id), (0, id).
      if (runtime) acc.runtime_coercions.emplace_back(pos, *ok);
      continue;
    }
    acc.errors.emplace_back(id1, std::move(*failure));
    if (recoverable) continue;
    // The pairs after the failing one are kept as unchecked: with 5 pairs and a failure at i = 2,
    // these are pairs 3 and 4.
    acc.leftovers.assign(pairs.begin() + static_cast<std::ptrdiff_t>(i) + 1, pairs.end());
    // A failed check builds no shape, so what was gathered for the shape map is dropped.
    acc.module_shapes.clear();
    acc.deep_modification = false;
    break;
  }
  return acc;
}

// The shape map of checked pairs: each item's projection of the module's shape, a submodule's
// the shape its own check gave.
Shape::Map::t shape_map_of(const std::vector<pair_of_items>& pairs, shape mod_shape,
                           const std::vector<std::pair<size_t, shape>>& module_shapes) {
  // Must walk the same pairs in the same order as signature_components did, since next_module
  // moves along module_shapes in step with the module items.
  Shape::Map::t map;
  size_t next_module = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Ident::t* id1 = Types::signature_item_id(pairs[i].item1);
    switch (pairs[i].item1->kind) {
      case Types::Sig_value::kind_v: map = Shape::add_value_proj(map, id1, mod_shape); break;
      case Types::Sig_type::kind_v: map = Shape::add_type_proj(map, id1, mod_shape); break;
      case Types::Sig_typext::kind_v: map = Shape::add_extcons_proj(map, id1, mod_shape); break;
      case Types::Sig_module::kind_v: {
        // Holds because a successful check records one shape for each pair of modules, in the
        // order of the pairs.
        TAVIK_ASSERT(module_shapes[next_module].first == i);
        map = Shape::add_module(map, id1, module_shapes[next_module++].second);
        break;
      }
      case Types::Sig_modtype::kind_v:
        map = Shape::add_module_type_proj(map, id1, mod_shape);
        break;
      case Types::Sig_class::kind_v: map = Shape::add_class_proj(map, id1, mod_shape); break;
      case Types::Sig_class_type::kind_v:
        map = Shape::add_class_type_proj(map, id1, mod_shape);
        break;
    }
  }
  return map;
}

struct field_desc_hash {
  int64_t operator()(const field_desc& d) const {
    // Name and kind both enter the hash, the two parts from which item_ident_name builds a key.
    return Hashtbl::hash_pair(Hashtbl::hash_string(d.name), static_cast<int64_t>(d.kind));
  }
};

// The key a component of the second signature is looked up by, and whether it is reported
// when missing: the row type of a private row declaration goes with its type, whose own check
// says what is wrong.
std::pair<field_desc, bool> key_of_expected(sig_item item) {
  field_desc key = item_ident_name(item).key;
  if (const auto* t = dyn_as<Types::Sig_type>(item);
      t && !t->decl->type_manifest && key.kind == field_kind::Field_type &&
      Btype::is_row_name(key.name)) {
    // A name that is_row_name accepts loses its last four characters, which leaves the name of the
    // type the row belongs to; that type is then looked up in its place.
    key.name.remove_suffix(4);
    return {key, false};
  }
  return {key, true};
}

// ---- Functors ----

res<std::pair<coercion, shape>, module_type_symptom> functors(bool in_eq, const Location::t& loc,
                                                             const Env::t* env, mark m,
                                                             const Subst::t* subst,
                                                             const Types::Mty_functor* f1,
                                                             const Types::Mty_functor* f2,
                                                             shape s) {
  // Parameters are checked in the opposite direction to the functors, so the mark is negated. The
  // environment and substitution that come back make both functors' parameters one module, and the
  // results are compared under them.
  functor_param_result arg = functor_param(in_eq, loc, env, negate_mark(m), subst, f1->param, f2->param);
  const Ident::t* var;
  shape body;
  // The body's shape is needed to check the result. An abstraction is opened; another shape is
  // applied to a fresh variable, so that the result is described in terms of that variable.
  if (auto abs = Shape::decompose_abs(s)) {
    std::tie(var, body) = *abs;
  } else {
    auto [v, var_shape] = Shape::fresh_var("shape-var", Shape::Uid::internal);
    var = v;
    body = Shape::app(std::nullopt, s, var_shape);
  }
  // The result is checked even when the parameters failed, so that a mismatch deeper in a chain of
  // functors can be reported together with this one.
  auto result = Workers::modtypes(in_eq, loc, arg.env, m, arg.subst, f1->res, f2->res, body);
  auto params_symptom = [](functor_params_and_result got, functor_params_and_result expected) {
    return module_type_symptom(Functor_symptom{
        make_box(functor_symptom(Parameters{std::move(got), std::move(expected)}))});
  };
  if (arg.arg.is_ok() && result.is_ok()) {
    auto [r, final_body] = result.value();
    // An unchanged body gives back s itself, which lets an enclosing signature see that the
    // submodule's shape was not modified.
    shape final_shape = final_body == body ? s : Shape::abs(std::nullopt, var, final_body);
    coercion c = arg.arg.value();
    // A functor coercion wraps the functor in a new one, which would be wasted when neither the
    // argument nor the result changes.
    if (is_identity(c) && is_identity(r)) return Ok(std::make_pair(identity(), final_shape));
    return Ok(std::make_pair(
        static_cast<coercion>(arena().make(Typedtree::Coerce_functor{.arg = c, .res = r})),
        final_shape));
  }
  if (result.is_error()) {
    // If the result is itself a functor with wrong parameters, the two failures are joined into
    // one about the whole parameter list, which reads better than an error nested in an error.
    if (const auto* fs = std::get_if<Functor_symptom>(&result.error().symptom))
      if (const auto* p = std::get_if<Parameters>(fs->symptom.get())) {
        // This level's parameter goes in front: if the inner failure lists (Y) and this functor
        // takes (X), the joined list is (X), (Y).
        functor_params got{f1->param}, expected{f2->param};
        got.insert(got.end(), p->got.first.begin(), p->got.first.end());
        expected.insert(expected.end(), p->expected.first.begin(), p->expected.first.end());
        return fail(params_symptom({got, p->got.second}, {expected, p->expected.second}));
      }
  }
  // Here the parameter failed and the result gave no parameter list to extend, so the remaining
  // parameters are read from the two result types.
  if (arg.arg.is_error()) {
    auto [ps1, r1] = retrieve_functor_params(arg.env, f1->res);
    auto [ps2, r2] = retrieve_functor_params(arg.env, f2->res);
    ps1.insert(ps1.begin(), f1->param);
    ps2.insert(ps2.begin(), f2->param);
    return fail(params_symptom({ps1, r1}, {ps2, r2}));
  }
  // The parameters fit and the result failed for a reason of its own, so only the result is
  // explained.
  return fail(module_type_symptom(Functor_symptom{
      make_box(functor_symptom(Result{std::move(result.error())}))}));
}

// For a functor facing something that is not one: the other side contributes an empty parameter
// list, so the report shows which parameters are in excess or lacking.
module_type_symptom functor_params_symptom(const Env::t* env, mty_t m1, mty_t m2) {
  return Functor_symptom{make_box(functor_symptom(
      Parameters{retrieve_functor_params(env, m1), retrieve_functor_params(env, m2)}))};
}

}  // namespace

// ---- Workers ----

namespace Workers {

res<const Types::module_type*, core_module_type_symptom> expand_module_alias(
    bool strengthen, const Env::t* env, const Path::t* path) {
  try {
    // The strengthened form ties the module's types to path. The plain form suits callers that
    // strengthen the type themselves or only need its structure.
    if (strengthen) return Ok(Env::find_strengthened_module(true, path, env));
    return Ok(Env::find_module(path, env)->md_type);
  } catch (const Not_found&) {
    return fail(core_module_type_symptom(Unbound_path{path}));
  }
}

// Adds to a failure of try_modtypes the two types compared at this level, so that nested failures
// form a path from the outer module types down to the cause.
res<std::pair<coercion, shape>, module_type_diff> modtypes(bool in_eq, const Location::t& loc,
                                                            const Env::t* env, mark m,
                                                            const Subst::t* subst, mty_t mty1,
                                                            mty_t mty2, shape s) {
  auto r = try_modtypes(in_eq, loc, env, m, subst, mty1, mty2, s);
  if (r.is_ok()) return Ok(r.value());
  // The second type is substituted only here, on failure: a successful check carries the
  // substitution along and never rewrites the whole type.
  return fail(module_type_diff{mty1, subst_local(subst, mty2), std::move(r.error())});
}

// Takes aliases of the first side first, then names, then signatures and functors. Each name or
// alias is replaced by what it stands for and the comparison starts again, so only like forms meet
// at the end.
res<std::pair<coercion, shape>, module_type_symptom> try_modtypes(
    bool in_eq, const Location::t& loc, const Env::t* env, mark m, const Subst::t* subst,
    mty_t mty1, mty_t mty2, shape s) {
  // The recursion is as deep as the nesting of the program's module types, so the stack is checked
  // on each entry.
  check_stack();
  using K = Types::module_type::kind_t;
  const auto succeed = [&] { return Ok(std::make_pair(identity(), s)); };
  if (const auto* a1 = dyn_as<Types::Mty_alias>(mty1)) {
    if (const auto* a2 = dyn_as<Types::Mty_alias>(mty2)) {
      // An alias to a functor's argument is refused before the paths are compared, so even an
      // alias to the same argument fails.
      if (Env::is_functor_arg(a2->path, env))
        return fail(module_type_symptom(Alias_not_allowed{a2->path}));
      if (!equal_module_paths(env, a1->path, subst, a2->path))
        return fail(module_type_symptom(Core_symptom{Aliases_differ{}}));
      return succeed();
    }
    const Path::t* p1;
    // Only a missing module becomes a failure of this check. Other environment errors are thrown
    // on, since they do not say that the two types differ.
    try {
      p1 = Env::normalize_module_path(Location::none, env, a1->path);
    } catch (const Env::Error& e) {
      const auto* missing = std::get_if<Env::Missing_module>(&e.err());
      if (!missing) throw;
      return fail(module_type_symptom(Core_symptom{Unbound_path{missing->expanded}}));
    }
    auto expanded = expand_module_alias(false, env, p1);
    if (expanded.is_error()) return fail(module_type_symptom(Core_symptom{expanded.error()}));
    // The second side is not an alias, so the module behind the first is compared in its place,
    // strengthened with its normalised path so that its types remain those of p1.
    auto r = strengthened_modtypes(in_eq, loc, true, env, m, subst, expanded.value(), p1, mty2, s);
    if (r.is_ok()) return Ok(r.value());
    // The wrapper tells the report that the types shown are those after the alias was expanded,
    // not the ones written in the source.
    return fail(module_type_symptom(After_expansion{make_box(std::move(r.error()))}));
  }
  if (const auto* i1 = dyn_as<Types::Mty_ident>(mty1)) {
    const Path::t* p1 = Env::normalize_modtype_path(env, i1->path);
    if (const auto* i2 = dyn_as<Types::Mty_ident>(mty2)) {
      const Path::t* p2 = Env::normalize_modtype_path(env, Subst::modtype_path(subst, i2->path));
      // Equal normalised names succeed without expansion, which is also the only way for two
      // abstract module types to match.
      if (Path::same(p1, p2)) return succeed();
      auto e1 = expand_modtype_path(env, p1);
      auto e2 = expand_modtype_path(env, p2);
      // Both names differ and both have definitions, so the definitions decide. If either is
      // abstract there is nothing more to compare.
      if (e1 && e2) return try_modtypes(in_eq, loc, env, m, subst, *e1, *e2, s);
      return fail(module_type_symptom(Core_symptom{Abstract_type{}}));
    }
    if (auto e1 = expand_modtype_path(env, p1))
      return try_modtypes(in_eq, loc, env, m, subst, *e1, mty2, s);
    return fail(module_type_symptom(Core_symptom{Abstract_type{}}));
  }
  // The first is a signature or a functor.
  switch (mty2->kind) {
    case K::Mty_ident: {
      const Path::t* p2 = Env::normalize_modtype_path(
          env, Subst::modtype_path(subst, as<Types::Mty_ident>(mty2)->path));
      if (auto e2 = expand_modtype_path(env, p2))
        return try_modtypes(in_eq, loc, env, m, subst, mty1, *e2, s);
      // A functor facing an abstract module type is explained through its parameters, with none on
      // the expected side.
      if (mty1->kind == K::Mty_functor)
        return fail(module_type_symptom(Functor_symptom{make_box(functor_symptom(
            Parameters{retrieve_functor_params(env, mty1), {functor_params{}, mty2}}))}));
      return fail(module_type_symptom(Core_symptom{Expected_path{}}));
    }
    case K::Mty_signature:
      if (const auto* s1 = dyn_as<Types::Mty_signature>(mty1)) {
        auto r = signatures(in_eq, loc, env, m, subst, s1->sig, as<Types::Mty_signature>(mty2)->sig, s);
        if (r.is_ok()) return Ok(r.value());
        return fail(module_type_symptom(Signature_symptom{make_box(std::move(r.error()))}));
      }
      // The first side can only be a functor here, as signatures were handled just above.
      return fail(functor_params_symptom(env, mty1, mty2));
    case K::Mty_functor:
      if (const auto* f1 = dyn_as<Types::Mty_functor>(mty1))
        return functors(in_eq, loc, env, m, subst, f1, as<Types::Mty_functor>(mty2), s);
      return fail(functor_params_symptom(env, mty1, mty2));
    case K::Mty_alias:
      if (mty1->kind == K::Mty_functor) return fail(functor_params_symptom(env, mty1, mty2));
      // An alias asks for one particular module, so a signature cannot meet it, whatever it
      // contains.
      return fail(module_type_symptom(Core_symptom{Expected_alias{}}));
  }
  Layout::bad_kind();
}

// Compares two parameters and prepares the comparison of the results. Two unit parameters match,
// and a unit parameter never matches a named one; in both cases env and subst come back unchanged.
functor_param_result functor_param(bool in_eq, const Location::t& loc, const Env::t* env, mark m,
                                   const Subst::t* subst, const Types::functor_parameter* param1,
                                   const Types::functor_parameter* param2) {
  const auto* n1 = dyn_as<Types::Param_named>(param1);
  const auto* n2 = dyn_as<Types::Param_named>(param2);
  if (!n1 && !n2) return {Ok(identity()), env, subst};
  if (!n1 || !n2)
    return {fail(functor_param_symptom(Incompatible_parameter{param1, param2})), env, subst};
  mty_t arg2 = subst_keep(subst, n2->mty);
  // The sides are exchanged: an argument that suits the second functor must also suit the first,
  // so arg2 is the one offered. It is already substituted, hence the identity substitution.
  auto r = modtypes(in_eq, loc, env, m, Subst::identity, arg2, n1->mty, dummy_mod());
  // Done even if the parameter types differ, because functors goes on to check the results and
  // these may mention the parameter.
  auto [env1, subst1] = equate_one_functor_param(subst, env, arg2, n1->id, n2->id);
  if (r.is_ok()) return {Ok(r.value().first), env1, subst1};
  return {fail(functor_param_symptom(Parameter_mismatch{std::move(r.error())})), env1, subst1};
}

// Makes two parameters stand for one module of type mty. For parameters X and Y, X is added to the
// environment and Y is replaced by X in the substitution.
std::pair<const Env::t*, const Subst::t*> equate_one_functor_param(
    const Subst::t* subst, const Env::t* env, mty_t mty, std::optional<const Ident::t*> name1,
    std::optional<const Ident::t*> name2) {
  auto bind = [&](const Ident::t* id) {
    return Env::add_module_declaration(false, id, Types::module_presence::Mod_present,
                                       Env::md(mty), env);
  };
  if (name2) {
    // The second result may mention its parameter although the first functor left its own unnamed;
    // a renamed copy then gives the substitution something to point at.
    const Ident::t* id1 = name1 ? *name1 : Ident::rename(*name2);
    return {bind(id1), Subst::add_module_path(Path::ident(*name2), Path::ident(id1), subst)};
  }
  // The second result has no name for the parameter, so nothing needs replacing.
  if (name1) return {bind(*name1), subst};
  return {env, subst};
}

res<std::pair<coercion, shape>, module_type_diff> strengthened_modtypes(
    bool in_eq, const Location::t& loc, bool aliasable, const Env::t* env, mark m,
    const Subst::t* subst, mty_t mty1, const Path::t* path1, mty_t mty2, shape s) {
  const auto* i1 = dyn_as<Types::Mty_ident>(mty1);
  const auto* i2 = dyn_as<Types::Mty_ident>(mty2);
  // Strengthening a named module type can mean expanding it. Two equal names need no expansion, so
  // this test comes first and keeps the common case cheap.
  if (i1 && i2 && equal_modtype_paths(env, i1->path, subst, i2->path))
    return Ok(std::make_pair(identity(), s));
  return modtypes(in_eq, loc, env, m, subst, Mtype::strengthen(aliasable, env, mty1, path1), mty2, s);
}

// Pairs the items of sig2 with those of sig1 by key, checks the pairs, then builds the coercion
// and shape or the failure. Extra items in sig1 are no error; they only mean that the block or the
// shape has to be rebuilt.
res<std::pair<coercion, shape>, signature_symptom> signatures(bool in_eq, const Location::t& loc,
                                                               const Env::t* env, mark m,
                                                               const Subst::t* subst,
                                                               Types::signature sig1,
                                                               Types::signature sig2, shape s) {
  check_stack();
  // The items are compared in env extended with the source's items. Nothing looks a value up
  // there; the environment outlives the check only in the coercions of primitives and of
  // absent modules (where it is kept as a summary, values included), so without primitives or
  // modules the values, the dearest additions, are left out.
  const bool env_may_be_kept = std::any_of(sig1.begin(), sig1.end(), [](sig_item item) {
    if (const auto* v = dyn_as<Types::Sig_value>(item))
      return v->decl->val_kind->kind == Types::Val_primitive::kind_v;
    return item->kind == Types::Sig_module::kind_v;
  });
  const Env::t* new_env = env_may_be_kept
                              ? Env::add_signature(sig1, Env::in_signature(true, env))
                              : Env::add_signature_but_values(sig1, Env::in_signature(true, env));
  // Held until the function returns, because d and the reference names below all point into this
  // set.
  scratch_lease<signature_scratch> lease;
  signature_scratch& scratch = *lease;
  // Every present module of the source, last first.
  auto& aliases = scratch.aliases;
  int pos = 0;
  for (sig_item item : sig1) {
    if (const auto* md = dyn_as<Types::Sig_module>(item);
        md && md->presence == Types::module_presence::Mod_present) {
      // The position counts all run-time items, not just modules: for val x, module M, module N
      // the list becomes (N, 2), (M, 1).
      aliases.insert(aliases.begin(), {md->id, pos, identity()});
      ++pos;
    } else if (is_runtime_component(item)) {
      ++pos;
    }
  }
  // The exported components of the source with their keys and run-time positions, in order; a
  // key met twice stands for its last component.
  auto& components1 = scratch.components1;
  int exported1 = 0, runtime1 = 0;
  for (sig_item item : sig1) {
    // Counted before hidden items are skipped, because a hidden item still takes its slot and
    // moves the items after it.
    const int item_pos = is_runtime_component(item) ? runtime1++ : -1;
    if (Types::item_visibility(item) == Types::visibility::Vis_hidden) continue;
    ++exported1;
    components1.emplace_back(item_ident_name(item).key, std::make_pair(item, item_pos));
  }
  // A few components are searched from the last, more through a table.
  constexpr size_t searched = 8;
  std::optional<Hashtbl::t<field_desc, std::pair<sig_item, int>, field_desc_hash>> by_key;
  if (components1.size() > searched) {
    by_key.emplace(sig1.size());
    // Replacing an earlier entry lets the last of several equal keys win, the same answer as the
    // backward search gives.
    for (const auto& [key, found] : components1) by_key->replace(key, found);
  }
  // The pointer leads into components1 or the table. Neither changes once it has been filled, so
  // it stays valid during the pairing.
  auto find_component = [&](const field_desc& key) -> const std::pair<sig_item, int>* {
    if (by_key) return by_key->find_opt(key);
    for (size_t i = components1.size(); i-- > 0;)
      if (components1[i].first == key) return &components1[i].second;
    return nullptr;
  };
  // These counts are compared with those of the first signature below, to see whether the shape
  // and the run-time block can be reused as they are.
  int exported2 = 0, runtime2 = 0;
  for (sig_item item : sig2) {
    if (Types::item_visibility(item) == Types::visibility::Vis_exported) ++exported2;
    if (is_runtime_component(item)) ++runtime2;
  }
  // Pairs in the second signature's order; the missing components last first.
  auto& paired = scratch.paired;
  auto& unpaired = scratch.unpaired;
  for (sig_item item2 : sig2) {
    auto [key, report] = key_of_expected(item2);
    const std::pair<sig_item, int>* found = find_component(key);
    if (!found) {
      if (report) unpaired.insert(unpaired.begin(), item2);
      // Nothing is added to the substitution for an item that was not found, so later types that
      // mention it keep the second signature's name.
      continue;
    }
    auto [item1, item_pos] = *found;
    const Path::t* p1 = Path::ident(Types::signature_item_id(item1));
    const Path::t* p2 = Path::ident(Types::signature_item_id(item2));
    // Types, modules and module types can be named inside other items, so the second side's name
    // must lead to the first side's. Values and the rest never appear in such paths.
    switch (item2->kind) {
      case Types::Sig_type::kind_v: subst = Subst::add_type_path(p2, p1, subst); break;
      case Types::Sig_module::kind_v: subst = Subst::add_module_path(p2, p1, subst); break;
      case Types::Sig_modtype::kind_v:
        subst = Subst::add_modtype_path(p2, arena().make(Types::Mty_ident{.path = p1}), subst);
        break;
      default: break;
    }
    paired.push_back({item1, item2, item_pos});
  }
  // Runs only after the loop has seen the whole second signature, so that each pair is compared
  // under the full substitution.
  sign_diff d = signature_components(in_eq, loc, env, m, new_env, subst, s, paired, scratch);
  if (unpaired.empty() && d.errors.empty() && d.leftovers.empty()) {
    // Equal counts of exported items mean that none was left out, so with unchanged submodules the
    // given shape still describes the result.
    shape sh = !d.deep_modification && exported1 == exported2
                   ? s
                   : Shape::str(s->uid, shape_map_of(paired, s, d.module_shapes));
    // Equal run-time counts are needed for the identity. With x, y, z offered and x, y required,
    // the list (0, id), (1, id) looks like the identity, yet the new block has 2 slots and not 3.
    coercion c = runtime1 == runtime2 ? simplify_structure_coercion(d.runtime_coercions, aliases)
                                      : arena().make(Typedtree::Coerce_structure{
                                            .components = arena().make_list(d.runtime_coercions),
                                            .aliases = arena().make_list(aliases)});
    return Ok(std::make_pair(c, sh));
  }
  // The extended environment goes into the failure because the types in it mention items of the
  // first signature.
  signature_symptom sym{new_env, unpaired, std::move(d.errors), d.runtime_coercions, {}};
  for (const pair_of_items& p : d.leftovers) sym.leftovers.emplace_back(p.item1, p.item2, p.pos);
  return fail(std::move(sym));
}

res<coercion, module_type_declaration_symptom> check_modtype_equiv(bool in_eq,
                                                                   const Location::t& loc,
                                                                   const Env::t* env, mark m,
                                                                   mty_t mty1, mty_t mty2) {
  // Both directions run with in_eq set, so module types nested inside them are compared one way
  // each and the work does not double at each level.
  auto c1 = modtypes(true, loc, env, m, Subst::identity, mty1, mty2, dummy_mod());
  // Inside an equivalence, the enclosing check looks at the other direction.
  std::optional<res<std::pair<coercion, shape>, module_type_diff>> c2;
  // The sides are exchanged, so the mark is negated. Both types are already in the same names and
  // the substitution is the identity.
  if (!in_eq)
    c2 = modtypes(true, loc, env, negate_mark(m), Subst::identity, mty2, mty1, dummy_mod());
  // A direction left to the enclosing check counts as fine here.
  const bool c2_ok = !c2 || c2->is_ok();
  if (c1.is_ok()) {
    coercion c = c1.value().first;
    if (c2_ok) {
      // Inclusion both ways is not enough, because a module type has no coercion of its own at run
      // time. Signatures with the same values in another order include each other but are refused
      // as a permutation.
      if (is_identity(c) && (!c2 || is_identity(c2->value().first))) return Ok(identity());
      return fail(module_type_declaration_symptom(Permutation{c}));
    }
    // The first fits where the second is expected but not the other way round; Not_less below is
    // the opposite case, and the last one is failure in both directions.
    return fail(module_type_declaration_symptom(Not_greater{std::move(c2->error())}));
  }
  if (c2_ok) return fail(module_type_declaration_symptom(Not_less{std::move(c1.error())}));
  return fail(module_type_declaration_symptom(
      Incomparable_types{std::move(c1.error()), std::move(c2->error())}));
}

}  // namespace Workers

// Peels functors one by one, seeing through names and aliases, until the type is something else.
// For a functor from X and Y to a signature it gives both parameters in order and that signature.
functor_params_and_result retrieve_functor_params(const Env::t* env, mty_t mty) {
  functor_params params;
  for (;;) {
    check_stack();
    switch (mty->kind) {
      case Types::Mty_ident::kind_v:
        if (auto e = expand_modtype_path(env, as<Types::Mty_ident>(mty)->path)) {
          mty = *e;
          continue;
        }
        // An abstract name ends the walk and is itself the result.
        return {params, mty};
      case Types::Mty_signature::kind_v: return {params, mty};
      case Types::Mty_functor::kind_v:
        params.push_back(as<Types::Mty_functor>(mty)->param);
        mty = as<Types::Mty_functor>(mty)->res;
        continue;
      case Types::Mty_alias::kind_v: {
        auto e = Workers::expand_module_alias(false, env, as<Types::Mty_alias>(mty)->path);
        // An alias that cannot be expanded ends the walk instead of failing, since the lists serve
        // only to explain an error already found.
        if (e.is_error()) return {params, mty};
        mty = e.value();
        continue;
      }
    }
    Layout::bad_kind();
  }
}

// Gives the identity when entry i copies position i unchanged: (0, id), (1, id) does, (1, id), (0,
// id) does not. A prefix of a longer block passes this test too, so the caller must have compared
// the lengths first.
coercion simplify_structure_coercion(
    const std::vector<std::pair<int, coercion>>& cc,
    const std::vector<std::tuple<const Ident::t*, int, coercion>>& aliases) {
  bool ident = true;
  for (size_t i = 0; i < cc.size() && ident; ++i)
    ident = cc[i].first == static_cast<int>(i) && is_identity(cc[i].second);
  if (ident) return identity();
  return arena().make(Typedtree::Coerce_structure{.components = arena().make_list(cc),
                                                  .aliases = arena().make_list(aliases)});
}

// ---- Exported operations ----

std::pair<coercion, shape> compunit(const Env::t* env, mark m, const std::string& impl_name,
                                    Types::signature impl_sig, const std::string& intf_name,
                                    Types::signature intf_sig, shape unit_shape) {
  // Compares an implementation's signature with its interface, with the implementation's file as
  // the location. The identity substitution is the starting point, and signatures extends it as it
  // pairs items.
  auto r = Workers::signatures(false, Location::in_file(impl_name), env, m, Subst::identity,
                               impl_sig, intf_sig, unit_shape);
  if (r.is_error()) throw Error(env, Unit_mismatch{impl_name, intf_name, std::move(r.error())});
  return r.value();
}

std::pair<coercion, shape> modtypes_with_shape(shape s, const Location::t& loc, const Env::t* env,
                                               mark m, mty_t mty1, mty_t mty2) {
  // Starts outside an equivalence, so module type definitions met on the way are compared in both
  // directions.
  auto r = Workers::modtypes(false, loc, env, m, Subst::identity, mty1, mty2, s);
  if (r.is_error()) throw Error(env, Module_type_mismatch{std::move(r.error())});
  return r.value();
}

coercion modtypes(const Location::t& loc, const Env::t* env, mark m, mty_t mty1, mty_t mty2) {
  // The shape is of no interest here, so a dummy goes in and the one that comes out is dropped.
  return modtypes_with_shape(dummy_mod(), loc, env, m, mty1, mty2).first;
}

coercion signatures(const Env::t* env, mark m, Types::signature sig1, Types::signature sig2) {
  // No single place in the source stands for the whole comparison, so the location is none.
  auto r = Workers::signatures(false, Location::none, env, m, Subst::identity, sig1, sig2, dummy_mod());
  if (r.is_error()) throw Error(env, Signature_mismatch{std::move(r.error())});
  return r.value().first;
}

void type_declarations(const Location::t& loc, const Env::t* env, mark m, const Ident::t* id,
                       const Types::type_declaration* decl1, const Types::type_declaration* decl2) {
  auto r = Core::type_declarations(loc, env, m, Subst::identity, id, decl1, decl2);
  // On success nothing is returned, as a type check yields only the identity.
  if (r.is_error()) throw Error(env, Type_declaration_mismatch{id, std::move(r.error())});
}

coercion strengthened_module_decl(const Location::t& loc, bool aliasable, const Env::t* env,
                                  mark m, const Types::module_declaration* md1,
                                  const Path::t* path1, const Types::module_declaration* md2) {
  const auto* i1 = dyn_as<Types::Mty_ident>(md1->md_type);
  const auto* i2 = dyn_as<Types::Mty_ident>(md2->md_type);
  // The same shortcut as in strengthened_modtypes, but for whole declarations: equal names skip
  // the strengthening.
  if (i1 && i2 && equal_modtype_paths(env, i1->path, Subst::identity, i2->path)) return identity();
  const Types::module_declaration* md1s = Mtype::strengthen_decl(aliasable, env, md1, path1);
  auto r = Workers::modtypes(false, loc, env, m, Subst::identity, md1s->md_type, md2->md_type,
                             dummy_mod());
  if (r.is_error()) throw Error(env, Module_type_mismatch{std::move(r.error())});
  return r.value().first;
}

const Types::module_type* expand_module_alias(bool strengthen, const Env::t* env,
                                              const Path::t* path) {
  // The worker's failure becomes an exception here; inside the check it stays a value, so that it
  // can be placed in the explanation.
  auto r = Workers::expand_module_alias(strengthen, env, path);
  if (r.is_error()) throw Error(env, Alias_expansion_failure{r.error()});
  return r.value();
}

void check_modtype_equiv(const Location::t& loc, const Env::t* env, const Ident::t* id,
                         mty_t mty1, mty_t mty2) {
  // Neither type is privileged in an equivalence, so uses are recorded for both directions.
  auto r = Workers::check_modtype_equiv(false, loc, env, mark::Both, mty1, mty2);
  if (r.is_error()) throw Error(env, Substitution_mismatch{id, mty1, mty2, std::move(r.error())});
}

namespace {

// Follows the prefixes to the root: A.B.C has no application, while F(X).T has one, found after
// one step.
bool no_apply(const Path::t* p) {
  for (;;) {
    switch (p->kind) {
      case Path::Path_ident::kind_v: return true;
      case Path::Path_dot::kind_v: p = as<Path::Path_dot>(p)->prefix; continue;
      case Path::Path_apply::kind_v: return false;
    }
    Layout::bad_kind();
  }
}

// A module can be aliased only if its path is free of functor applications and is not a functor's
// argument; try_modtypes refuses an alias to such an argument as well.
bool can_alias(const Env::t* env, const Path::t* p) {
  return no_apply(p) && !Env::is_functor_arg(p, env);
}

res<coercion, module_type_diff> check_modtype_inclusion_raw(const Location::t& loc,
                                                            const Env::t* env, mty_t mty1,
                                                            const Path::t* path1, mty_t mty2) {
  // Whether the first type may be strengthened with aliases depends on its own path, so it is
  // worked out here for both callers.
  auto r = Workers::strengthened_modtypes(false, loc, can_alias(env, path1), env, mark::Both,
                                          Subst::identity, mty1, path1, mty2, dummy_mod());
  if (r.is_ok()) return Ok(r.value().first);
  return fail(std::move(r.error()));
}

}  // namespace

std::optional<std::pair<const Env::t*, explanation>> check_modtype_inclusion(
    const Location::t& loc, const Env::t* env, mty_t mty1, const Path::t* path1, mty_t mty2) {
  auto r = check_modtype_inclusion_raw(loc, env, mty1, path1, mty2);
  // An empty result is success; otherwise the explanation comes with the environment in which to
  // print it.
  if (r.is_ok()) return std::nullopt;
  return std::make_pair(env, explanation(Module_type_mismatch{std::move(r.error())}));
}

void check_functor_application_in_path(
    bool errors, const Location::t& loc, const Longident::t* lid_whole_app, const Path::t* f_path,
    const std::vector<std::pair<const Path::t*, const Types::module_type*>>& args,
    const Path::t* arg_path, mty_t arg_mty, mty_t param_mty, const Env::t* env) {
  // The common case returns before anything is built for a report.
  if (check_modtype_inclusion_raw(loc, env, arg_mty, arg_path, param_mty).is_ok()) return;
  // Callers that do not want a report get Not_found, as if the path did not exist.
  if (!errors) throw Not_found();
  apply_error e{loc, env, lid_whole_app, Env::find_module(f_path, env)->md_type, {}};
  // Each argument's type is strengthened with the argument's own path, as it would be when
  // applied, so that the report shows the types by the names the user knows.
  for (const auto& [p, mty] : args)
    e.args.emplace_back(Path_argument{p}, Mtype::strengthen(can_alias(env, p), env, mty, p));
  throw Apply_error(std::move(e));
}

// Prints a coercion as a nested term and calls itself for the parts. Swapping two components, with
// no aliases, reads "struct [1, id; 0, id] []".
void print_coercion(Format::formatter& ppf, coercion c) {
  switch (c->kind) {
    case Typedtree::Coerce_identity::kind_v: Format::fprintf(ppf, "id"); return;
    case Typedtree::Coerce_structure::kind_v: {
      const auto* s = as<Typedtree::Coerce_structure>(c);
      auto components = [](Format::formatter& f, const Typedtree::Coerce_structure* cs) {
        bool first = true;
        for (const auto& [pos, cc] : cs->components) {
          // The separator is written before each entry but the first, so an empty list prints as
          // bare brackets.
          if (!first) Format::fprintf(f, ";@ ");
          first = false;
          Format::fprintf(f, "@[%d,@ %a@]", pos, print_coercion, cc);
        }
      };
      auto aliases = [](Format::formatter& f, const Typedtree::Coerce_structure* cs) {
        bool first = true;
        for (const auto& [id, pos, cc] : cs->aliases) {
          if (!first) Format::fprintf(f, ";@ ");
          first = false;
          // The unique name tells apart identifiers that are spelled the same.
          Format::fprintf(f, "@[%s, %d,@ %a@]", Ident::unique_name(id), pos, print_coercion, cc);
        }
      };
      Format::fprintf(ppf, "@[<2>struct@ %a@ %a@]",
                      [&](Format::formatter& f, const Typedtree::Coerce_structure* cs) {
                        Format::fprintf(f, "[@[%a@]]", components, cs);
                      },
                      s,
                      [&](Format::formatter& f, const Typedtree::Coerce_structure* cs) {
                        Format::fprintf(f, "[@[%a@]]", aliases, cs);
                      },
                      s);
      return;
    }
    case Typedtree::Coerce_functor::kind_v: {
      const auto* f = as<Typedtree::Coerce_functor>(c);
      Format::fprintf(ppf, "@[<2>functor@ (%a)@ (%a)@]", print_coercion, f->arg, print_coercion,
                      f->res);
      return;
    }
    case Typedtree::Coerce_primitive::kind_v: {
      const auto* p = as<Typedtree::Coerce_primitive>(c);
      Format::fprintf(ppf, "prim %s@ (%a)", p->pc_desc->name, Printtyp::raw_type_expr, p->pc_type);
      return;
    }
    case Typedtree::Coerce_alias::kind_v: {
      const auto* a = as<Typedtree::Coerce_alias>(c);
      Format::fprintf(ppf, "@[<2>alias %a@ (%a)@]", Printtyp::path, a->path, print_coercion,
                      a->coercion);
      return;
    }
  }
}

// Env reaches the check of functor applications through this hook, so init must run before a path
// with an application is looked up.
void init() { Env::check_functor_application_ref = check_functor_application_in_path; }

// Gives up the lists kept for reuse. It belongs between units, when no check is running, because
// signatures works in these lists until it returns.
void between_units() { scratch_lease<signature_scratch>::release(); }

}  // namespace tavik::Includemod
