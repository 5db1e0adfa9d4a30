/*
 * Turns a summary back into an environment. `env_from_summary` walks from the newest entry towards
 * the oldest, collecting entries until it meets a cached prefix or the empty summary; `replay`
 * then applies the collected entries in the opposite order, each on the environment the one before
 * it gave. Declarations and paths go through the substitution before they are added. The results
 * are shared between calls through `env_cache`, and `init` installs the reporter for the `Error`
 * thrown on the way.
 */
#include "tavik/typing/typedtree/envaux.h"

#include <memory>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_fold.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/format.h"

namespace tavik::Envaux {

using namespace Env;

cache env_cache(59);

std::string Error::to_string() const { return exn_form("Envaux.Error", {Exn_arg::opaque()}); }

void report_error(Format::formatter& ppf, const error& err) {
  // `error` has one alternative, so this cannot fail; with a second one, `std::get` would throw
  // for it and this needs a case choice.
  const auto& e = std::get<Module_not_found>(err);
  Format::fprintf(ppf, "@[Cannot find module %a@].@.", Printtyp::path, e.path);
}

namespace {

[[noreturn]] void module_not_found(const Path::t* p) { throw Error(Module_not_found{p}); }

const Env::t* add_module_entry(const Summary_module* m, const Subst::t* subst, bool arg,
                               const Env::t* env) {
  return add_module_declaration(
      false, m->id, m->presence,
      Subst::module_declaration(Subst::Scope_keep{}, subst, m->decl), env, arg);
}

// The environment of entry s built on prev, the environment of what s is built on (for a
// functor argument, of what its module entry is built on).
const Env::t* replay(const summary* s, const Subst::t* subst, const Env::t* prev) {
  switch (s->kind) {
    case Summary_empty::kind_v:
      // `prev` is null here: the walk only collects the empty entry when no cached prefix was
      // found.
      return empty();
    case Summary_value::kind_v: {
      const auto* v = as<Summary_value>(s);
      return add_value(v->id, Subst::value_description(subst, v->decl), prev);
    }
    case Summary_type::kind_v: {
      const auto* t = as<Summary_type>(s);
      return add_type(false, t->id, Subst::type_declaration(subst, t->decl), prev);
    }
    case Summary_extension::kind_v: {
      const auto* e = as<Summary_extension>(s);
      return add_extension(false, false, e->id, Subst::extension_constructor(subst, e->decl),
                           prev);
    }
    case Summary_module::kind_v:
      return add_module_entry(as<Summary_module>(s), subst, false, prev);
    case Summary_modtype::kind_v: {
      const auto* m = as<Summary_modtype>(s);
      return add_modtype(
          m->id, Subst::modtype_declaration(Subst::Scope_keep{}, subst, m->decl), prev);
    }
    case Summary_class::kind_v: {
      const auto* c = as<Summary_class>(s);
      return add_class(c->id, Subst::class_declaration(subst, c->decl), prev);
    }
    case Summary_cltype::kind_v: {
      const auto* c = as<Summary_cltype>(s);
      return add_cltype(c->id, Subst::cltype_declaration(subst, c->decl), prev);
    }
    case Summary_open::kind_v: {
      // The substituted path is both the one opened and the one an error names.
      const Path::t* p = Subst::module_path(subst, as<Summary_open>(s)->path);
      open_result r = open_signature(Asttypes::override_flag::Override, p, prev, nullptr,
                                     Location::none, false);
      // A path that now names a functor cannot be opened either: the interfaces changed
      // since the summary was written.
      if (r.is_error()) module_not_found(p);
      return r.value();
    }
    case Summary_functor_arg::kind_v:
      // The cast relies on `env_from_summary`, which has checked that the entry before is the
      // module with the same identifier.
      return add_module_entry(as<Summary_module>(as<Summary_functor_arg>(s)->previous), subst,
                              true, prev);
    case Summary_constraints::kind_v: {
      const Env::t* env = prev;
      // Each local type is added to the environment the previous one gave; without bindings the
      // result is `prev` itself.
      for (const auto& [path, decl] : as<Summary_constraints>(s)->constraints.bindings)
        env = add_local_type(Subst::type_path(subst, path), Subst::type_declaration(subst, decl),
                             env);
      return env;
    }
    case Summary_copy_types::kind_v:
      return make_copy_of_types(prev)(prev);
    case Summary_persistent::kind_v:
      return add_persistent_structure(as<Summary_persistent>(s)->id, prev);
    case Summary_value_unbound::kind_v: {
      const auto* u = as<Summary_value_unbound>(s);
      return enter_unbound_value(u->name, u->reason, prev);
    }
    case Summary_module_unbound::kind_v: {
      const auto* u = as<Summary_module_unbound>(s);
      return enter_unbound_module(u->name, u->reason, prev);
    }
  }
  Layout::bad_kind();
}

}  // namespace

const Env::t* env_from_summary(const summary* s, const Subst::t* subst) {
  if (const Env::t* const* found = env_cache.find_opt({s, subst})) return *found;
  // The entries not cached, newest first, down to the newest cached prefix (or the start).
  std::vector<const summary*> todo;
  const Env::t* env = nullptr;
  for (const summary* cur = s;;) {
    // `s` itself was looked up above, so the first round skips the lookup.
    if (cur != s) {
      if (const Env::t* const* found = env_cache.find_opt({cur, subst})) {
        env = *found;
        break;
      }
    }
    todo.push_back(cur);
    if (cur->kind == Summary_empty::kind_v) break;
    if (const auto* arg = dyn_as<Summary_functor_arg>(cur)) {
      // Replayed with the module entry before it, which is neither looked up nor cached.
      const auto* m = dyn_as<Summary_module>(arg->previous);
      // Thrown during the walk, before any replay, so this call has cached nothing yet.
      if (!m || !Ident::same(m->id, arg->id)) module_not_found(Path::ident(arg->id));
      cur = m->previous;
    } else {
      cur = previous_summary(cur);
    }
  }
  // Counts down to index 0 without wrapping. With x, argument, empty collected, empty is replayed
  // first, the argument adds M to it, and x is added last.
  for (size_t i = todo.size(); i-- > 0;) {
    env = replay(todo[i], subst, env);
    env_cache.add({todo[i], subst}, env);
  }
  return env;
}

const Env::t* env_of_only_summary(const Env::t* env) {
  return Env::env_of_only_summary(env_from_summary, env);
}

void reset_cache() {
  env_cache.clear();
  Env::reset_cache();
}

void init() {
  env_cache.reset();
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    const auto* err = dynamic_cast<const Error*>(&e);
    // Other exceptions give no report here, which leaves them to other reporters.
    if (!err) return std::nullopt;
    return Location::error_of_printer_file(report_error, err->err());
  });
}

}  // namespace tavik::Envaux
