// Stores, usage registration, and the add and enter operations.
#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/warnings.h"

namespace tavik::Env {

namespace {

using detail::arena;
using detail::copy_env;
using detail::mk;
using detail::own_rare;

using detail::current_unit_name;

// The warning of type W for the name.
template <class W>
W named_warning(const std::string& name) {
  // Fields other than the name keep the defaults of W, so W must be default constructible and have
  // a `name` that accepts a string.
  W x;
  x.name = name;
  return x;
}

// f applied to the warning of that kind for the name.
template <class F>
void with_warning(unused_warning w, const std::string& name, F&& f) {
  // The cases build unrelated warning types, so f has to accept all of them; the callers here take
  // a `const Warnings::t&`. There is no default case: a new enumerator needs its own line, or f is
  // not called for it.
  switch (w) {
    case unused_warning::Value_declaration:
      return f(named_warning<Warnings::Unused_value_declaration>(name));
    case unused_warning::Type_declaration:
      return f(named_warning<Warnings::Unused_type_declaration>(name));
    case unused_warning::Module:
      return f(named_warning<Warnings::Unused_module>(name));
    case unused_warning::Functor_parameter:
      return f(named_warning<Warnings::Unused_functor_parameter>(name));
    case unused_warning::Unused_var:
      return f(named_warning<Warnings::Unused_var>(name));
    case unused_warning::Unused_var_strict:
      return f(named_warning<Warnings::Unused_var_strict>(name));
    case unused_warning::Unused_for_index:
      return f(named_warning<Warnings::Unused_for_index>(name));
    case unused_warning::Unused_ancestor:
      return f(named_warning<Warnings::Unused_ancestor>(name));
  }
}

// Whether a warning is on depends on its kind, so an empty name is enough for the question. `on`
// starts false and stays so if with_warning does not call back.
bool active(unused_warning w) {
  bool on = false;
  with_warning(w, "", [&on](const Warnings::t& x) { on = Warnings::is_active(x); });
  return on;
}

// The fallback for callers that have no shape at hand: a declaration without one is represented by
// a leaf carrying its own uid.
const Shape::t* or_leaf(const Shape::t* shape, const Types::Uid& uid) {
  return shape ? shape : Shape::leaf(uid);
}

}  // namespace

// ---- Usage registration ----

bool unused_warning_active(unused_warning warn) { return active(warn); }

// Reports at once, whereas check_usage below queues its report until the uses are known.
void prerr_unused(unused_warning warn, std::string_view name, const Location::t& loc) {
  with_warning(warn, std::string(name),
               [&loc](const Warnings::t& w) { Location::prerr_warning(loc, w); });
}

// Registers a callback under the declaration's uid that marks it used, and queues a check that
// warns if the callback has not run by then. The name and location come from this declaration, the
// kind of warning from the caller.
void check_usage(const Location::t& loc, const Ident::t* id, const Types::Uid& uid,
                 unused_warning warn, uid_table<std::function<void()>>& table) {
  // Ghost locations, uids that are not those of actual declarations, and switched-off warnings
  // leave the table untouched, so no callback exists for them.
  if (loc.ghost() || !Shape::Uid::for_actual_declaration(uid) || !active(warn)) return;
  // The first registration of a uid wins. Adding the same declaration to a second environment
  // keeps the existing flag and queues no second report.
  if (table.find_opt(uid)) return;
  // The flag is shared by the table's callback and the delayed check, both of which outlive this
  // call; a local bool captured by reference would dangle.
  auto used = std::make_shared<bool>(false);
  table.add(uid, [used] { *used = true; });
  std::string name(Ident::name(id).view());
  // This test comes after the table entry is made, so a declaration named `_x` still has a
  // callback to find under its uid, but no report is queued for it.
  if (name.empty() || name[0] == '_' || name[0] == '#') return;
  // Everything is captured by value because the check runs after this function has returned and
  // its references are gone.
  add_delayed_check_ref([used, name, loc, warn] {
    if (*used) return;
    with_warning(warn, name, [&loc](const Warnings::t& w) { Location::prerr_warning(loc, w); });
  });
}

// The parameter is unsigned so that bytes above 127 compare as 128 to 255. Passed as a signed char
// they would be negative and fail the last range, which is why the caller casts.
bool is_identchar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '\'' || (c >= 192 && c != 215 && c != 247);
}

// Rejects '#' inside an ordinary identifier and lets operators through. For `a#b` the first byte
// is an identifier character and the loop finds '#' at index 1, so it fails with
// Invalid_value_name. For `+#` or `#a` the first byte is not one, and the function returns before
// the loop.
void check_value_name(std::string_view name, const Location::t& loc) {
  if (name.empty() || !is_identchar(static_cast<unsigned char>(name[0]))) return;
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i] == '#') error(Invalid_value_name{loc, std::string(name)});
}

// ---- Stores ----

const t* store_value(std::optional<unused_warning> warn, const Ident::t* id,
                     const address_lazy* addr, const Types::value_description* decl,
                     const Shape::t* shape, const t* env) {
  // The name is checked before anything is registered or built, so a rejected name leaves no usage
  // entry behind.
  check_value_name(Ident::name(id).view(), decl->val_loc);
  // An empty `warn` means the value is entered without usage tracking.
  if (warn) check_usage(decl->val_loc, id, decl->val_uid, *warn, *value_usage_table);
  // The pattern of the stores here: copy the record, replace the tables that change in the copy,
  // and read the old tables from env. env itself must stay unmodified, since other holders keep
  // using it.
  t* e = copy_env(env);
  e->values = Name_table::add(id, value_entry{Value_bound{mk(value_data{decl, addr, shape})}},
                              env->values);
  // The summary is a chain: the new item points at env's summary, so the order in which bindings
  // were made can be followed backwards.
  e->summary = make_summary(Summary_value{.previous = env->summary, .id = id, .decl = decl});
  return e;
}

namespace {

// With `check`, the first time a constructor is entered: its uses are counted and an unused one
// is reported at the end (unless env is a signature's).
void watch_constructor(bool check, const Types::type_declaration* decl, const Ident::t* type_id,
                       const Types::constructor_description* desc, const t* env) {
  // Built just to ask whether this kind of warning is active; its name and usage are not filled
  // in.
  Warnings::Unused_constructor probe;
  if (check && !decl->type_loc.ghost() && Warnings::is_active(probe) &&
      !constructor_usage_table->find_opt(desc->cdesc_uid)) {
    // One set of flags per constructor uid, shared between the table's callback, which adds each
    // kind of use, and the delayed check, which judges the total.
    auto used = std::make_shared<constructor_usage_flags>(constructor_usages());
    constructor_usage_table->add(desc->cdesc_uid,
                                 [used](constructor_usage u) { add_constructor_usage(*used, u); });
    std::string_view ty_name = Ident::name(type_id).view();
    // Constructors of a type whose name starts with '_' are counted but get no report. The
    // constructor's own name is not looked at.
    if (!ty_name.empty() && ty_name[0] != '_') {
      std::string name(desc->cdesc_name.view());
      Location::t loc = desc->cdesc_loc;
      Asttypes::private_flag priv = decl->type_private;
      // The strings, location and flags are copied, but env is held as a pointer: that record must
      // still be alive when the delayed check runs, because is_in_signature reads it then.
      add_delayed_check_ref([used, name, loc, priv, env] {
        // The `false` says that this constructor is not a rebinding; store_extension passes its
        // own flag in that place.
        std::optional<Warnings::constructor_usage> c =
            constructor_usage_complaint(false, priv, *used);
        if (!c || is_in_signature(env)) return;
        Warnings::Unused_constructor w;
        w.name = name;
        w.usage = *c;
        Location::prerr_warning(loc, w);
      });
    }
  }
}

// The same for a label.
void watch_label(bool check, const Types::type_declaration* decl, const Ident::t* type_id,
                 const Types::label_description* desc, const t* env) {
  // Works as watch_constructor does, with the label table and its own flags; the first
  // registration of a label's uid wins here too.
  Warnings::Unused_field probe;
  if (check && !decl->type_loc.ghost() && Warnings::is_active(probe) &&
      !label_usage_table->find_opt(desc->ldesc_uid)) {
    auto used = std::make_shared<label_usage_flags>(label_usages());
    label_usage_table->add(desc->ldesc_uid, [used](label_usage u) { add_label_usage(*used, u); });
    std::string_view ty_name = Ident::name(type_id).view();
    std::string name(desc->ldesc_name.view());
    // A leading '_' on either the type's name or the label's own name suppresses the report, while
    // uses are still counted.
    if (!ty_name.empty() && ty_name[0] != '_' && (name.empty() || name[0] != '_')) {
      Location::t loc = desc->ldesc_loc;
      Asttypes::private_flag priv = decl->type_private;
      // Mutability is kept because the complaint depends on it as well as on privacy and the uses
      // seen.
      Asttypes::mutable_flag mut = desc->ldesc_mut;
      add_delayed_check_ref([used, name, loc, priv, mut, env] {
        std::optional<Warnings::field_usage> c = label_usage_complaint(priv, mut, *used);
        if (!c || is_in_signature(env)) return;
        Warnings::Unused_field w;
        w.name = name;
        w.usage = *c;
        Location::prerr_warning(loc, w);
      });
    }
  }
}

}  // namespace

// Changes `into` in place, so `into` must belong to an environment still under construction and
// not yet handed out. `env` serves the usage report alone; the binding goes to `into`.
void store_constructor(bool check, const Types::type_declaration* decl, const Ident::t* type_id,
                       const Ident::t* cstr_id, const Types::constructor_description* desc,
                       const t* env, rare_tables* into) {
  watch_constructor(check, decl, type_id, desc, env);
  // The constructor is stored with no address, unlike an extension constructor, for which
  // store_extension supplies one.
  into->constructors = Component_table::add(
      cstr_id, mk(constructor_data{desc, std::nullopt, Shape::leaf(desc->cdesc_uid)}),
      into->constructors);
}

// Like store_constructor, this writes into tables owned by the environment being built. The label
// table holds the description itself, with no address or shape beside it.
void store_label(bool check, const Types::type_declaration* decl, const Ident::t* type_id,
                 const Ident::t* label_id, const Types::label_description* desc, const t* env,
                 rare_tables* into) {
  watch_label(check, decl, type_id, desc, env);
  into->labels = Component_table::add(label_id, desc, into->labels);
}

// Binds the type and, when by_name holds, its constructors or labels too. For a variant with
// constructors A and B, the descriptions list gets both in order, the constructors table gains two
// bindings, the types table one, and the summary a single item covering them all.
const t* store_type(bool check, const Ident::t* id, const Types::type_declaration* decl,
                    const Shape::t* shape, const t* env, bool by_name) {
  if (check) check_usage(decl->type_loc, id, decl->type_uid, unused_warning::Type_declaration,
                         *type_usage_table);
  // The descriptions are built with this path, so the constructors and labels refer to the type by
  // the identifier being bound here.
  const Path::t* path = Path::ident(id);
  t* e = copy_env(env);
  const type_descriptions* descrs;
  switch (decl->type_kind->kind) {
    case Types::Type_variant::kind_v: {
      // The constructors, labels, modules and classes live in a separate `rare` part. own_rare
      // gives e its own writable part before the loop changes it; without by_name nothing there
      // changes, so the step is skipped.
      rare_tables* into = by_name ? own_rare(e) : nullptr;
      small_vector<const Types::constructor_description*, 8> cstrs;
      for (const auto& [cid, desc] : Datarepr::constructors_of_type(current_unit_name(), path, decl)) {
        cstrs.push_back(desc);
        // Without by_name the constructors cannot be found through the constructors table, but
        // they are still watched for use and still listed in the type's descriptions.
        if (by_name)
          store_constructor(check, decl, id, cid, desc, e, into);
        else
          watch_constructor(check, decl, id, desc, e);
      }
      // The vector is local to this case, so its contents are copied into an arena list that lives
      // on with the environment.
      descrs = mk(Type_variant{.cstrs = arena().make_list(cstrs),
                               .repr = as<Types::Type_variant>(decl->type_kind)->repr});
      break;
    }
    case Types::Type_record::kind_v: {
      // Same scheme as for variants: labels go into e's own tables if by_name holds, and are
      // merely watched otherwise.
      rare_tables* into = by_name ? own_rare(e) : nullptr;
      small_vector<const Types::label_description*, 8> labels;
      for (const auto& [lid, desc] : Datarepr::labels_of_type(path, decl)) {
        labels.push_back(desc);
        if (by_name)
          store_label(check, decl, id, lid, desc, e, into);
        else
          watch_label(check, decl, id, desc, e);
      }
      descrs = mk(Type_record{.labels = arena().make_list(labels),
                              .repr = as<Types::Type_record>(decl->type_kind)->repr});
      break;
    }
    case Types::Type_open::kind_v:
      // An open type lists no constructors here; they arrive one at a time through
      // store_extension. The node carries no data, so a shared constant serves.
      descrs = constant_node<Type_open>();
      break;
    default:
      descrs = constant_node<Type_abstract>();
      break;
  }
  // The declaration, its descriptions and its shape are stored together, so finding the type also
  // yields its constructors or labels without computing them again.
  e->types = Name_table::add(id, mk(type_data{decl, descrs, shape}), env->types);
  e->summary = make_summary(Summary_type{.previous = env->summary, .id = id, .decl = decl});
  return e;
}

// Binds the type name alone: the descriptions are abstract whatever the declaration's kind, no
// constructor or label is entered, and no usage is registered. The summary item has the same form
// as that of store_type.
const t* store_type_infos(const Shape::t* shape, const Ident::t* id,
                          const Types::type_declaration* decl, const t* env) {
  t* e = copy_env(env);
  e->types = Name_table::add(id, mk(type_data{decl, constant_node<Type_abstract>(), shape}),
                             env->types);
  e->summary = make_summary(Summary_type{.previous = env->summary, .id = id, .decl = decl});
  return e;
}

const t* store_extension(bool check, bool rebind, const Ident::t* id, const address_lazy* addr,
                         const Types::extension_constructor* ext, const Shape::t* shape,
                         const t* env) {
  // An extension constructor is described like a variant's constructor, and so shares the
  // constructors table and the usage table with them.
  const Types::constructor_description* desc =
      Datarepr::extension_descr(current_unit_name(), Path::ident(id), ext);
  Warnings::Unused_extension probe;
  // The same four conditions as in watch_constructor, except that the location tested is the
  // extension's own and not the type's.
  if (check && !ext->ext_loc.ghost() && Warnings::is_active(probe) &&
      !constructor_usage_table->find_opt(desc->cdesc_uid)) {
    auto used = std::make_shared<constructor_usage_flags>(constructor_usages());
    constructor_usage_table->add(desc->cdesc_uid,
                                 [used](constructor_usage u) { add_constructor_usage(*used, u); });
    std::string name(desc->cdesc_name.view());
    Location::t loc = ext->ext_loc;
    Asttypes::private_flag priv = ext->ext_private;
    // Exceptions are extensions of the predefined exception type, so comparing the extended type's
    // path with it tells them apart for the warning. The result is computed now so that the
    // delayed check need not hold ext.
    bool is_exception = Path::same(ext->ext_type_path, Predef::path_exn);
    add_delayed_check_ref([used, name, loc, priv, rebind, is_exception, env] {
      std::optional<Warnings::constructor_usage> c =
          constructor_usage_complaint(rebind, priv, *used);
      if (!c || is_in_signature(env)) return;
      Warnings::Unused_extension w;
      w.name = name;
      w.is_exception = is_exception;
      w.usage = *c;
      Location::prerr_warning(loc, w);
    });
  }
  t* e = copy_env(env);
  // The new table is built from env's constructors and stored in e's own rare part, which leaves
  // env's part as it was.
  own_rare(e)->constructors =
      Component_table::add(id, mk(constructor_data{desc, addr, shape}), env->rare->constructors);
  e->summary = make_summary(Summary_extension{.previous = env->summary, .id = id, .decl = ext});
  return e;
}

const t* store_module(bool summary, std::optional<unused_warning> warn, const Ident::t* id,
                      const address_lazy* addr, Types::module_presence presence,
                      const Subst::lazy_module_declaration* md, const Shape::t* shape,
                      const t* env) {
  if (warn) check_usage(md->mdl_loc, id, md->mdl_uid, *warn, *module_usage_table);
  // The components are computed in env, before the module is bound, so its type is interpreted
  // without the new binding in view. Alerts come from the declaration's attributes.
  const module_components* comps =
      components_of_module(alerts_of_attributes(md->mdl_attributes), md->mdl_uid, env,
                           Subst::identity, Path::ident(id), addr, md->mdl_type, shape);
  t* e = copy_env(env);
  own_rare(e)->modules = Name_table::add(
      id, module_entry{Module_local{mk(module_data{md, comps, addr, shape})}}, env->rare->modules);
  // With `summary` false the result keeps env's summary. That also avoids forcing the lazy
  // declaration, which the summary needs in full.
  if (summary)
    e->summary = make_summary(Summary_module{.previous = env->summary,
                                             .id = id,
                                             .presence = presence,
                                             .decl = Subst::force_module_decl(md)});
  return e;
}

// Follows store_module without components, address or usage tracking: a module type is stored as
// its lazy declaration and shape, and is forced here just for a summary item.
const t* store_modtype(bool summary, const Ident::t* id,
                       const Subst::lazy_modtype_declaration* mtd, const Shape::t* shape,
                       const t* env) {
  t* e = copy_env(env);
  own_rare(e)->module_types =
      Name_table::add(id, mk(modtype_data{mtd, shape}), env->rare->module_types);
  if (summary)
    e->summary = make_summary(Summary_modtype{
        .previous = env->summary, .id = id, .decl = Subst::force_modtype_decl(mtd)});
  return e;
}

// Classes are stored with an address, class types in store_cltype without one. Neither registers
// any usage.
const t* store_class(const Ident::t* id, const address_lazy* addr,
                     const Types::class_declaration* decl, const Shape::t* shape, const t* env) {
  t* e = copy_env(env);
  own_rare(e)->classes = Name_table::add(id, mk(class_data{decl, addr, shape}), env->rare->classes);
  e->summary = make_summary(Summary_class{.previous = env->summary, .id = id, .decl = decl});
  return e;
}

const t* store_cltype(const Ident::t* id, const Types::class_type_declaration* decl,
                      const Shape::t* shape, const t* env) {
  t* e = copy_env(env);
  own_rare(e)->class_types =
      Name_table::add(id, mk(cltype_data{decl, shape}), env->rare->class_types);
  e->summary = make_summary(Summary_cltype{.previous = env->summary, .id = id, .decl = decl});
  return e;
}

// ---- Adding ----

const t* add_value(const Ident::t* id, const Types::value_description* decl, const t* env,
                   std::optional<unused_warning> warn, const Shape::t* shape) {
  // The shape is passed on as given, so a value's shape may be null, whereas most other add
  // operations replace a null shape with a leaf.
  return store_value(warn, id, own_value_address(decl), decl, shape, env);
}

const t* add_type(bool check, const Ident::t* id, const Types::type_declaration* decl,
                  const t* env, const Shape::t* shape) {
  return store_type(check, id, decl, or_leaf(shape, decl->type_uid), env);
}

const t* add_type_alone(bool check, const Ident::t* id, const Types::type_declaration* decl,
                        const t* env) {
  // The final `false` is by_name: the constructors or labels stay out of the name tables, and the
  // shape is always a leaf.
  return store_type(check, id, decl, Shape::leaf(decl->type_uid), env, false);
}

const t* add_extension(bool check, bool rebind, const Ident::t* id,
                       const Types::extension_constructor* ext, const t* env,
                       const Shape::t* shape) {
  return store_extension(check, rebind, id, forced_address(id), ext,
                         or_leaf(shape, ext->ext_uid), env);
}

const t* add_module_declaration(bool check, const Ident::t* id, Types::module_presence presence,
                                const Types::module_declaration* md, const t* env, bool arg,
                                const Shape::t* shape) {
  // No `check` means no usage tracking. Otherwise a functor argument in a signature's environment
  // is reported as an unused functor parameter, and every other case, including a functor argument
  // elsewhere, as an unused module.
  std::optional<unused_warning> warn;
  if (check)
    warn = arg && is_in_signature(env) ? unused_warning::Functor_parameter : unused_warning::Module;
  const Subst::lazy_module_declaration* lmd = Subst::lazy_module_decl(md);
  // The address is worked out in env, before the binding exists, from the module's presence and
  // its declaration.
  const address_lazy* addr = module_declaration_address(env, id, presence, lmd);
  const t* e = store_module(true, warn, id, addr, presence, lmd, or_leaf(shape, md->md_uid), env);
  // A functor argument takes two steps and so leaves two summary items: first the module, then the
  // mark that its identifier is a functor argument.
  return arg ? add_functor_arg(id, e) : e;
}

const t* add_module_declaration_lazy(bool summary, const Ident::t* id,
                                     Types::module_presence presence,
                                     const Subst::lazy_module_declaration* md, const t* env) {
  // This route takes a declaration that is already lazy, tracks no usage and uses a leaf shape.
  // `summary` decides whether store_module will force it.
  return store_module(summary, std::nullopt, id, module_declaration_address(env, id, presence, md),
                      presence, md, Shape::leaf(md->mdl_uid), env);
}

const t* add_module(const Ident::t* id, Types::module_presence presence,
                    const Types::module_type* mty, const t* env, bool arg,
                    const Shape::t* shape) {
  // The bare module type is wrapped in a declaration and added with check off, in contrast to
  // enter_module, which has it on.
  return add_module_declaration(false, id, presence, md(mty), env, arg, shape);
}

const t* add_module_lazy(bool summary, const Ident::t* id, Types::module_presence presence,
                         const Subst::lazy_module_type* mty, const t* env) {
  // The made-up declaration has no attributes, so no alerts, no source location and the internal
  // uid. It is allocated with mk because the environment goes on pointing to it.
  const auto* lmd = mk(Subst::lazy_module_declaration{
      .mdl_type = mty, .mdl_attributes = {}, .mdl_loc = Location::none,
      .mdl_uid = Shape::Uid::internal});
  return add_module_declaration_lazy(summary, id, presence, lmd, env);
}

const t* add_modtype(const Ident::t* id, const Types::modtype_declaration* mtd, const t* env,
                     const Shape::t* shape) {
  return store_modtype(true, id, Subst::lazy_modtype_decl(mtd), or_leaf(shape, mtd->mtd_uid),
                       env);
}

const t* add_modtype_lazy(bool summary, const Ident::t* id,
                          const Subst::lazy_modtype_declaration* mtd, const t* env) {
  return store_modtype(summary, id, mtd, Shape::leaf(mtd->mtdl_uid), env);
}

const t* add_class(const Ident::t* id, const Types::class_declaration* decl, const t* env,
                   const Shape::t* shape) {
  return store_class(id, forced_address(id), decl, or_leaf(shape, decl->cty_uid), env);
}

const t* add_cltype(const Ident::t* id, const Types::class_type_declaration* decl, const t* env,
                    const Shape::t* shape) {
  return store_cltype(id, decl, or_leaf(shape, decl->clty_uid), env);
}

// Records a declaration for an existing path without binding a name. The types table and the
// summary stay as in env; only the list of local constraints changes.
const t* add_local_type(const Path::t* path, const Types::type_declaration* decl, const t* env) {
  // The bindings stay sorted by path; a path bound already gets the new declaration.
  std::vector<std::pair<const Path::t*, const Types::type_declaration*>> b(
      env->rare->local_constraints.bindings.begin(), env->rare->local_constraints.bindings.end());
  // Stops at the first binding not below `path`. With bindings for paths a and c, adding b stops
  // at c and inserts before it; adding c stops at c and replaces its declaration, so no path
  // appears twice.
  auto it = b.begin();
  while (it != b.end() && Path::compare(it->first, path) < 0) ++it;
  if (it != b.end() && Path::compare(it->first, path) == 0) it->second = decl;
  else b.insert(it, {path, decl});
  t* e = copy_env(env);
  // `b` is a private copy of the old bindings, so editing it did not touch env; the arena list
  // made from it outlives this call.
  own_rare(e)->local_constraints.bindings = arena().make_list(b);
  return e;
}

// The table acts as a set: the value stored is empty, and presence of the identifier is the
// information. The module itself must be bound separately.
const t* add_functor_arg(const Ident::t* id, const t* env) {
  t* e = copy_env(env);
  own_rare(e)->functor_args = Ident::add(id, unit_data{}, env->rare->functor_args);
  e->summary = make_summary(Summary_functor_arg{.previous = env->summary, .id = id});
  return e;
}

// ---- Entering ----

entered enter_value(std::string_view name, const Types::value_description* decl, const t* env,
                    std::optional<unused_warning> warn) {
  // The enter operations differ from the add operations in making the identifier themselves. It is
  // returned with the environment because the caller needs it to refer to the new binding.
  const Ident::t* id = Ident::create_local(name);
  return {id, store_value(warn, id, own_value_address(decl), decl, nullptr, env)};
}

entered enter_type(int64_t scope, std::string_view name, const Types::type_declaration* decl,
                   const t* env) {
  // Scoped identifiers record the level given by the caller. Entering a type always passes check
  // as true, so its usage and that of its constructors or labels can be tracked.
  const Ident::t* id = Ident::create_scoped(scope, name);
  return {id, store_type(true, id, decl, Shape::leaf(decl->type_uid), env)};
}

entered enter_extension(int64_t scope, bool rebind, std::string_view name,
                        const Types::extension_constructor* ext, const t* env) {
  // The one identifier serves for both the binding and its address, so it must be created before
  // either.
  const Ident::t* id = Ident::create_scoped(scope, name);
  return {id, store_extension(true, rebind, id, forced_address(id), ext,
                              Shape::leaf(ext->ext_uid), env)};
}

entered enter_module_declaration(int64_t scope, std::string_view name,
                                 Types::module_presence presence,
                                 const Types::module_declaration* md, const t* env, bool arg,
                                 const Shape::t* shape) {
  const Ident::t* id = Ident::create_scoped(scope, name);
  // Delegates with check on, so a functor argument entered here also gets its functor-argument
  // mark.
  return {id, add_module_declaration(true, id, presence, md, env, arg, shape)};
}

entered enter_module(int64_t scope, std::string_view name, Types::module_presence presence,
                     const Types::module_type* mty, const t* env, bool arg) {
  return enter_module_declaration(scope, name, presence, md(mty), env, arg);
}

entered enter_modtype(int64_t scope, std::string_view name,
                      const Types::modtype_declaration* mtd, const t* env) {
  const Ident::t* id = Ident::create_scoped(scope, name);
  // The lazy wrapper is needed because the tables store lazy module types, while the caller has a
  // plain declaration.
  return {id, store_modtype(true, id, Subst::lazy_modtype_decl(mtd), Shape::leaf(mtd->mtd_uid),
                            env)};
}

entered enter_class(int64_t scope, std::string_view name, const Types::class_declaration* decl,
                    const t* env) {
  const Ident::t* id = Ident::create_scoped(scope, name);
  return {id, store_class(id, forced_address(id), decl, Shape::leaf(decl->cty_uid), env)};
}

entered enter_cltype(int64_t scope, std::string_view name,
                     const Types::class_type_declaration* decl, const t* env) {
  const Ident::t* id = Ident::create_scoped(scope, name);
  return {id, store_cltype(id, decl, Shape::leaf(decl->clty_uid), env)};
}

// ---- Signatures ----

std::pair<shape_map, const t*> add_item(const shape_map& map, const Shape::t* mod_shape,
                                        const Types::signature_item* item, const t* env) {
  // Works on a copy: the caller's map is unchanged, and the extended one is returned with the
  // environment.
  shape_map m = map;
  // The item's shape, and the map with it, when there is a module shape.
  auto shape_of = [&](Shape::Item::t key) -> const Shape::t* {
    // With no module shape the map stays as it was and the null goes on to the add operation,
    // which substitutes a leaf, except for values, where it is kept.
    if (!mod_shape) return nullptr;
    // The item's shape is a projection out of the module's shape under the item's key, and the
    // same shape is recorded in the map under that key.
    const Shape::t* s = Shape::proj(std::nullopt, mod_shape, key);
    m = Shape::add(m, key, s);
    return s;
  };
  const t* e = tavik_dispatch(*item, [&](const auto& i) -> const t* {
    using I = std::remove_cvref_t<decltype(i)>;
    if constexpr (std::is_same_v<I, Types::Sig_value>) {
      return add_value(i.id, i.decl, env, std::nullopt, shape_of(Shape::Item::value(i.id)));
    } else if constexpr (std::is_same_v<I, Types::Sig_type>) {
      // Signature items are added with their checks off, here and in the branches below, since
      // these operations import declarations and do not track their use.
      return add_type(false, i.id, i.decl, env, shape_of(Shape::Item::type_(i.id)));
    } else if constexpr (std::is_same_v<I, Types::Sig_typext>) {
      return add_extension(false, false, i.id, i.ext, env,
                           shape_of(Shape::Item::extension_constructor(i.id)));
    } else if constexpr (std::is_same_v<I, Types::Sig_module>) {
      return add_module_declaration(false, i.id, i.presence, i.decl, env, false,
                                    shape_of(Shape::Item::module_(i.id)));
    } else if constexpr (std::is_same_v<I, Types::Sig_modtype>) {
      return add_modtype(i.id, i.decl, env, shape_of(Shape::Item::module_type(i.id)));
    } else if constexpr (std::is_same_v<I, Types::Sig_class>) {
      return add_class(i.id, i.decl, env, shape_of(Shape::Item::class_(i.id)));
    } else {
      // The remaining kind is the class type. Another kind of item added to the signature type
      // would also land here and needs a branch of its own before this one.
      return add_cltype(i.id, i.decl, env, shape_of(Shape::Item::class_type(i.id)));
    }
  });
  return {m, e};
}

std::pair<shape_map, const t*> add_signature(const shape_map& map, const Shape::t* mod_shape,
                                             const Types::signature& sg, const t* env) {
  // Map and environment are threaded through the items, so each item is added on top of those
  // before it. An empty signature returns both as given.
  std::pair<shape_map, const t*> acc{map, env};
  for (const Types::signature_item* item : sg)
    acc = add_item(acc.first, mod_shape, item, acc.second);
  return acc;
}

const t* add_signature(const Types::signature& sg, const t* env) {
  return add_signature(shape_map{}, nullptr, sg, env).second;
}

const t* add_signature_but_values(const Types::signature& sg, const t* env) {
  // Value items are not bound, but their names still go through check_value_name, so an invalid
  // name fails here as it would in store_value. The shape maps are discarded.
  for (const Types::signature_item* item : sg) {
    if (const auto* v = dyn_as<Types::Sig_value>(item))
      check_value_name(Ident::name(v->id).view(), v->decl->val_loc);
    else
      env = add_item(shape_map{}, nullptr, item, env).second;
  }
  return env;
}

std::tuple<Types::signature, shape_map, const t*> enter_signature_and_shape(
    int64_t scope, const shape_map& parent, const Shape::t* mod_shape, const Types::signature& sg,
    const t* env) {
  // Rescoping gives the signature's items new identifiers at `scope`. The environment binds those,
  // so callers must go on with the returned signature: the identifiers in sg are not the ones
  // entered.
  Types::signature fresh = Subst::signature(Subst::Scope_rescope{scope}, Subst::identity, sg);
  auto [map, e] = add_signature(parent, mod_shape, fresh, env);
  return {fresh, map, e};
}

// For callers that do not collect shapes: starts from an empty map and drops the resulting one.
std::pair<Types::signature, const t*> enter_signature(int64_t scope, const Types::signature& sg,
                                                      const t* env, const Shape::t* mod_shape) {
  auto [fresh, map, e] = enter_signature_and_shape(scope, shape_map{}, mod_shape, sg, env);
  return {fresh, e};
}

// ---- Unbound names ----

// The name is interned already where these are called per binding (the names of a pattern).
const t* enter_unbound_value(interned_string name, const value_unbound_reason* reason,
                             const t* env) {
  // The name is given a real entry that holds a reason in place of a declaration. A later lookup
  // of the name can then meet this entry and its reason, ahead of an older value of the same name.
  const Ident::t* id = Ident::create_local(name);
  t* e = copy_env(env);
  e->values = Name_table::add(id, value_entry{Value_unbound{reason}}, env->values);
  // The summary records the name and not the identifier, which is made fresh on each call and is
  // not returned.
  e->summary = make_summary(
      Summary_value_unbound{.previous = env->summary, .name = name, .reason = reason});
  return e;
}
const t* enter_unbound_value(std::string_view name, const value_unbound_reason* reason,
                             const t* env) {
  // Interns the text once and hands over; callers that already hold an interned name use the
  // overload above and skip this step.
  return enter_unbound_value(interned_string(name), reason, env);
}

// The module counterpart of enter_unbound_value. Modules sit in the rare part, so e needs its own
// copy of that part before the table is replaced. No components, address or usage entry are made.
const t* enter_unbound_module(interned_string name, module_unbound_reason reason, const t* env) {
  const Ident::t* id = Ident::create_local(name);
  t* e = copy_env(env);
  own_rare(e)->modules =
      Name_table::add(id, module_entry{Module_unbound{reason}}, env->rare->modules);
  e->summary = make_summary(
      Summary_module_unbound{.previous = env->summary, .name = name, .reason = reason});
  return e;
}
const t* enter_unbound_module(std::string_view name, module_unbound_reason reason, const t* env) {
  return enter_unbound_module(interned_string(name), reason, env);
}

}  // namespace tavik::Env
