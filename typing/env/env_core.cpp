// The environment's operations on its own data: summaries, usage records, shadowing checks,
// flags, modules by name, and the reduced form written to files.
#include <string>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/format.h"
#include "tavik/utils/printf.h"

namespace tavik::Env {

namespace {
// Implements the operations on environments, which are treated as values: a change copies the
// environment, and its rare tables where those are touched, then returns the copy. Usage records
// and the uid-to-location table are instead updated in place as declarations are registered and
// used, and the complaint functions later read the records to choose a warning. Module lookups try
// the table first and fall back to a compilation unit that is not loaded yet. Paths get a hash and
// an equality that work together as keys. Written to a file, an environment keeps just its
// summary, local constraints and flags, and loading starts again from the empty constant.
constexpr rare_tables empty_rare{
    .constructors = {},
    .labels = {},
    .modules = {},
    .module_types = {},
    .classes = {},
    .class_types = {},
    .functor_args = {},
    .local_constraints = {},
    .flags = 0,
};
// Its `rare` points at the shared constant above, so code starting from a copy of this value must
// go through `own_rare` before writing to a rare table or to the flags.
constexpr t empty_env{
    .values = {},
    .types = {},
    .summary = constant_node<Summary_empty>(),
    .rare = &empty_rare,
};
constexpr structure_components empty_structure_v{};

using detail::copy_env;
using detail::own_rare;
}  // namespace

const t* empty() { return &empty_env; }
const structure_components* empty_structure() { return &empty_structure_v; }

// ---- Summaries ----

const summary* previous_summary(const summary* s) {
  // Null marks the end of the chain, so a caller can walk from entry to entry until it gets null.
  return tavik_dispatch(*s, [](const auto& c) -> const summary* {
    using C = std::remove_cvref_t<decltype(c)>;
    if constexpr (std::is_same_v<C, Summary_empty>) return nullptr;
    else return c.previous;
  });
}

const summary* map_summary(const std::function<const summary*(const summary*)>& f,
                           const summary* s) {
  return tavik_dispatch(*s, [&](const auto& c) -> const summary* {
    using C = std::remove_cvref_t<decltype(c)>;
    if constexpr (std::is_same_v<C, Summary_empty>) {
      return s;
    } else {
      // The entry is copied because other environments may share it. `f` is applied to the
      // directly preceding entry and no further; to rewrite a whole chain, `f` must itself call
      // `map_summary`.
      C copy = c;
      copy.previous = f(c.previous);
      return make_summary(copy);
    }
  });
}

// ---- Usage records ----

void add_constructor_usage(constructor_usage_flags& cu, constructor_usage usage) {
  // Flags are only ever raised, so the order and the number of uses do not matter. Constr_exported
  // raises all three, which silences every complaint below.
  switch (usage) {
    case constructor_usage::Constr_construct:
      cu.constructed = true;
      return;
    case constructor_usage::Constr_pattern:
      cu.matched = true;
      return;
    case constructor_usage::Constr_exported_private:
      cu.exported_private = true;
      return;
    case constructor_usage::Constr_exported:
      cu.constructed = cu.matched = cu.exported_private = true;
      return;
  }
}

void add_label_usage(label_usage_flags& lu, label_usage usage) {
  switch (usage) {
    case label_usage::Label_read:
    // Both usages raise the same flag, so a record cannot tell a read from a private export.
    case label_usage::Label_exported_private:
      lu.read = true;
      return;
    case label_usage::Label_mutate:
      lu.mutated = true;
      return;
    case label_usage::Label_construct:
      lu.constructed = true;
      return;
    case label_usage::Label_exported:
      lu.read = lu.mutated = lu.constructed = true;
      return;
  }
}

constructor_usage_flags constructor_usages() { return {}; }
label_usage_flags label_usages() { return {}; }

std::optional<Warnings::constructor_usage> constructor_usage_complaint(
    bool rebind, Asttypes::private_flag priv, const constructor_usage_flags& cu) {
  using W = Warnings::constructor_usage;
  // For a private or rebound constructor any use at all is enough, and the finer complaints are
  // never given.
  if (priv == Asttypes::private_flag::Private || rebind) {
    if (cu.constructed || cu.matched || cu.exported_private) return std::nullopt;
    return W::Constr_unused;
  }
  // The order of these tests sets the priority. A constructor that is matched and also exported
  // privately, but never built, yields Constr_not_built, because `matched` is tested first.
  if (cu.constructed) return std::nullopt;
  if (cu.matched) return W::Constr_not_built;
  if (cu.exported_private) return W::Constr_private_only;
  return W::Constr_unused;
}

std::optional<Warnings::field_usage> label_usage_complaint(Asttypes::private_flag priv,
                                                           Asttypes::mutable_flag mut,
                                                           const label_usage_flags& lu) {
  using W = Warnings::field_usage;
  // For a private type only `read` counts: a field that was constructed or mutated but not read is
  // still Field_unused.
  if (priv == Asttypes::private_flag::Private) {
    if (lu.read) return std::nullopt;
    return W::Field_unused;
  }
  // Mutation is not consulted for an immutable field. With `constructed` alone the answer is
  // Field_not_read; with no flag set it is Field_unused.
  if (mut == Asttypes::mutable_flag::Immutable) {
    if (lu.read) return std::nullopt;
    return lu.constructed ? W::Field_not_read : W::Field_unused;
  }
  // A mutable field needs both a read and a mutation to pass. Read and constructed but never
  // mutated gives Field_not_mutated; mutated but never read gives Field_not_read.
  if (lu.read) return lu.mutated ? std::nullopt : std::optional(W::Field_not_mutated);
  return lu.mutated || lu.constructed ? W::Field_not_read : W::Field_unused;
}

bool is_mutating_label_usage(label_usage usage) { return usage == label_usage::Label_mutate; }

void register_uid(const Types::Uid& uid, const Location::t& loc) { uid_locations->add(uid, loc); }

const uid_locations_table& get_uid_to_loc_tbl() { return *uid_locations; }

const Location::t* uid_locations_table::find_opt(const Types::Uid& uid) const {
  // Indexes the bindings appended since the last lookup. Going oldest to newest with `replace`
  // lets the newest win: for uids a, b, a at positions 0, 1, 2, the index ends with a at 2 and b
  // at 1.
  for (; indexed_ < bindings_.size(); ++indexed_) index_.replace(bindings_[indexed_].first, indexed_);
  const size_t* i = index_.find_opt(uid);
  // The pointer leads into the vector, so it must not be kept across a later `add`, which may
  // reallocate, or a `clear`.
  return i ? &bindings_[*i].second : nullptr;
}

const Location::t& uid_locations_table::find(const Types::Uid& uid) const {
  if (const Location::t* loc = find_opt(uid)) return *loc;
  throw Not_found();
}

void uid_locations_table::clear() {
  bindings_.clear();
  index_.clear();
  // Must be reset together with the bindings. If it stayed at 5, say, the next unit's first five
  // bindings would never enter the index and lookups would miss them.
  indexed_ = 0;
}

// ---- Small questions ----

std::optional<std::string> check_shadowing(const t* env, const shadowing_report& report) {
  auto named = [](const auto& r, const char* kind) -> std::optional<std::string> {
    if (r.pair) return std::string(kind);
    return std::nullopt;
  };
  auto differ = [env](Types::type_expr* a, Types::type_expr* b) {
    return !same_constr_ref(env, a, b);
  };
  // The case numbers follow the order of the variant's alternatives. If that order changes,
  // `std::get` throws for a case that no longer matches.
  switch (report.kind.index()) {
    case 0:
      return named(std::get<Shadow_value>(report.kind), "value");
    case 1:
      return named(std::get<Shadow_type>(report.kind), "type");
    case 2:
      return named(std::get<Shadow_module>(report.kind), "module");
    case 3:
      return named(std::get<Shadow_component>(report.kind), "module");
    case 4:
      return named(std::get<Shadow_module_type>(report.kind), "module type");
    case 5:
      return named(std::get<Shadow_class>(report.kind), "class");
    case 6:
      return named(std::get<Shadow_class_type>(report.kind), "class type");
    case 7: {
      const auto& pair = std::get<Shadow_constructor>(report.kind).pair;
      // Shadowing a constructor matters only when the two result types differ according to
      // `same_constr_ref`; otherwise nothing is reported even though a pair exists. Labels follow
      // the same rule.
      if (pair && differ(pair->first->description->cdesc_res, pair->second->description->cdesc_res))
        return std::string("constructor");
      return std::nullopt;
    }
    default: {
      const auto& pair = std::get<Shadow_label>(report.kind).pair;
      if (pair && differ(pair->first->ldesc_res, pair->second->ldesc_res))
        return std::string("label");
      return std::nullopt;
    }
  }
}

const t* in_signature(bool b, const t* env) {
  const int flags = env->rare->flags;
  t* e = copy_env(env);
  // Copying the environment alone is not enough: the copy still shares its rare tables with `env`,
  // and writing the flag there would change every environment using them. Only this one bit
  // changes; the other flags carry over.
  own_rare(e)->flags = b ? flags | in_signature_flag : flags & ~in_signature_flag;
  return e;
}

bool is_in_signature(const t* env) { return (env->rare->flags & in_signature_flag) != 0; }

bool has_local_constraints(const t* env) { return !env->rare->local_constraints.bindings.empty(); }

bool is_ident(const Path::t* p) { return p->kind == Path::Path_ident::kind_v; }

bool is_ext(const constructor_data* cda) {
  return cda->description->cdesc_tag->kind == Types::Tag_extension::kind_v;
}

bool is_local_ext(const constructor_data* cda) {
  const auto* tag = dyn_as<Types::Tag_extension>(cda->description->cdesc_tag);
  // An extension constructor reached through a module has a dotted path and is not local; `diff`
  // uses this test to leave such ones out.
  return tag && is_ident(tag->path);
}

// The result is grouped: values first, then local extension constructors, modules and classes.
// Types, labels, module types and class types are not compared.
std::vector<const Ident::t*> diff(const t* env1, const t* env2) {
  std::vector<const Ident::t*> out = Name_table::diff_keys(env1->values, env2->values);
  auto add = [&out](const std::vector<const Ident::t*>& ids) {
    out.insert(out.end(), ids.begin(), ids.end());
  };
  add(Component_table::diff_keys(is_local_ext, env1->rare->constructors, env2->rare->constructors));
  add(Name_table::diff_keys(env1->rare->modules, env2->rare->modules));
  add(Name_table::diff_keys(env1->rare->classes, env2->rare->classes));
  return out;
}

const Types::module_declaration* md(const Types::module_type* mty) {
  return Typing_arena::current().make(Types::module_declaration{
      .md_type = mty, .md_attributes = {}, .md_loc = Location::none, .md_uid = Shape::Uid::internal});
}

void print_address(Format::formatter& ppf, const address* a) {
  switch (a->kind) {
    case Address_ident::kind_v:
      return Format::fprintf(ppf, "%s", Ident::name(as<Address_ident>(a)->id).view());
    case Address_dot::kind_v: {
      const auto* d = as<Address_dot>(a);
      // `%a` prints the parent through this same function, so the text grows outwards from the
      // root: position 2 of M, then position 0 of that, prints as "M.[2].[0]".
      return Format::fprintf(ppf, "%a.[%i]", print_address, d->parent, d->position);
    }
  }
}

// ---- Modules by name ----

std::optional<module_entry> find_same_module_opt(const Ident::t* id, const module_table& tbl) {
  // The table comes first, so a real binding wins over the assumption that a persistent identifier
  // names an unloaded unit. The current unit is excluded from that assumption, since it cannot be
  // its own dependency.
  if (std::optional<module_entry> e = Name_table::find_same_opt(id, tbl)) return e;
  if (Ident::persistent(id) && !Current_unit::is(Ident::name(id))) return Module_persistent{};
  return std::nullopt;
}

module_entry find_same_module(const Ident::t* id, const module_table& tbl) {
  if (std::optional<module_entry> e = find_same_module_opt(id, tbl)) return *e;
  throw Not_found();
}

std::optional<Name_table::found<module_entry>> find_name_module_opt(bool mark,
                                                                    std::string_view name,
                                                                    const module_table& tbl) {
  if (auto r = Name_table::find_name_opt<module_entry, const module_data*>(wrap_module, mark,
                                                                           name, tbl))
    return r;
  // This is the only way to get no result. Any other unbound name yields Module_persistent, which
  // does not show that such a unit exists; the caller has to find that out.
  if (Current_unit::is(name)) return std::nullopt;
  return Name_table::found<module_entry>{Path::ident(Ident::create_persistent(name)),
                                         Module_persistent{}};
}

Name_table::found<module_entry> find_name_module(bool mark, std::string_view name,
                                                 const module_table& tbl) {
  if (auto r = find_name_module_opt(mark, name, tbl)) return *r;
  throw Not_found();
}

// ---- Paths as keys of functor caches ----

int64_t path_hash::operator()(const Path::t* p) const {
  // Walks from the outermost component down to the root identifier, recursing only into functor
  // arguments. For M.x, `h` first takes the hash of "x", then is multiplied by 65599 before M's
  // stamp and name are added. The unsigned type makes overflow wrap around.
  uint64_t h = 0;
  for (;;) {
    switch (p->kind) {
      case Path::Path_ident::kind_v: {
        const Ident::t* id = as<Path::Path_ident>(p)->ident;
        h = h * 65599 + static_cast<uint64_t>(Ident::stamp(id)) * 31 +
            std::hash<std::string_view>()(Ident::name(id).view());
        // Dropping one bit clears the top bit, so the signed result is never negative.
        return static_cast<int64_t>(h >> 1);
      }
      case Path::Path_dot::kind_v:
        h = h * 65599 + std::hash<std::string_view>()(as<Path::Path_dot>(p)->name.view());
        p = as<Path::Path_dot>(p)->prefix;
        break;
      case Path::Path_apply::kind_v:
        h = h * 65599 + static_cast<uint64_t>(path_hash()(as<Path::Path_apply>(p)->argument));
        p = as<Path::Path_apply>(p)->functor;
        break;
    }
  }
}

namespace {
bool same_ident_fields(const Ident::t* a, const Ident::t* b) {
  // Kind and name are compared for every identifier; the hash leaves out kind and scope, so
  // identifiers differing only there may collide and are told apart here.
  if (a->kind != b->kind || a->name != b->name) return false;
  switch (a->kind) {
    case Ident::Local::kind_v:
      return as<Ident::Local>(a)->stamp == as<Ident::Local>(b)->stamp;
    case Ident::Scoped::kind_v:
      return as<Ident::Scoped>(a)->stamp == as<Ident::Scoped>(b)->stamp &&
             as<Ident::Scoped>(a)->scope == as<Ident::Scoped>(b)->scope;
    case Ident::Global::kind_v:
      // A global identifier has nothing further to compare: the same name means the same unit.
      return true;
    case Ident::Predef::kind_v:
      return as<Ident::Predef>(a)->stamp == as<Ident::Predef>(b)->stamp;
  }
  return false;
}
}  // namespace

bool path_equal::operator()(const Path::t* a, const Path::t* b) const {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Path::Path_ident::kind_v:
      return same_ident_fields(as<Path::Path_ident>(a)->ident, as<Path::Path_ident>(b)->ident);
    case Path::Path_dot::kind_v:
      // The last names are compared before the prefixes, so most unequal paths are settled without
      // descending.
      return as<Path::Path_dot>(a)->name == as<Path::Path_dot>(b)->name &&
             (*this)(as<Path::Path_dot>(a)->prefix, as<Path::Path_dot>(b)->prefix);
    case Path::Path_apply::kind_v:
      return (*this)(as<Path::Path_apply>(a)->functor, as<Path::Path_apply>(b)->functor) &&
             (*this)(as<Path::Path_apply>(a)->argument, as<Path::Path_apply>(b)->argument);
  }
  return false;
}

// ---- The reduced form in files ----

stored_env t::tavik_store(const t& env) {
  // The lookup tables are not copied; the fields for them stay as `stored_env` initialises them,
  // and loading insists that they are zero.
  stored_env s;
  s.summary = env.summary;
  s.local_constraints = env.rare->local_constraints;
  s.flags = env.rare->flags;
  return s;
}

void t::tavik_load(const stored_env& s, t& env) {
  // These checks run before `env` is touched, so a rejected input leaves it as it was.
  for (const stored_table* tbl : {&s.values, &s.constructors, &s.labels, &s.types, &s.modules,
                                  &s.module_types, &s.classes, &s.class_types})
    if (tbl->current != 0 || tbl->layer != 0)
      throw Failure("input_value: expected the empty tables of a reduced environment");
  if (s.functor_args != 0)
    throw Failure("input_value: expected the empty tables of a reduced environment");
  // Must come before the constraints and flags are set, because that step compares them with the
  // rare tables `env` already has. The loaded environment's tables are empty, whatever its summary
  // lists.
  env = empty_env;
  env.summary = s.summary;
  // Most stored environments have neither: reading them allocates nothing beside the reader's
  // own objects.
  detail::set_constraints_and_flags(&env, s.local_constraints, static_cast<int>(s.flags));
}

// ---- Errors ----

const Location::t& location_of(const env_error& e) {
  // The reference returned points into `e` and is valid only as long as `e` is.
  switch (e.index()) {
    case 0:
      return std::get<Missing_module>(e).loc;
    case 1:
      return std::get<Invalid_value_name>(e).loc;
    default:
      return std::get<Lookup_failure>(e).loc;
  }
}

std::string Error::to_string() const { return exn_form("Env.Error", {Exn_arg::opaque()}); }

void error(env_error e) { throw Error(std::move(e)); }

// Never returns: `error` throws. The exception keeps `env` as a bare pointer, so the environment
// must outlive its handling.
void lookup_error_(const Location::t& loc, const t* env, lookup_error err) {
  error(Lookup_failure{loc, env, std::move(err)});
}

}  // namespace tavik::Env
