// Identifiers and paths in print.
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Printtyp {

namespace O = Outcometree;

namespace {

const Longident::t* simple_lid(std::string_view name) {
  Arena& a = Typing_arena::current();
  return a.make(Longident::Lid_simple{.name = a.make_string(name)});
}

O::ptr<O::out_ident> oident_name(Printed_name::t cell) {
  return O::make(O::Oident_name{.name = std::move(cell)});
}

O::ptr<O::out_ident> oident_dot(O::ptr<O::out_ident> prefix, std::string_view name) {
  return O::make(O::Oident_dot{.prefix = std::move(prefix), .name = std::string(name)});
}

const Ident::t* stdlib_ident() {
  static const Ident::t* id = [] {
    Typing_arena::scope in_process(Typing_arena::process());
    return Ident::create_persistent("Stdlib");
  }();
  return id;
}

const Path::t* rewrite_worker(const Env::t* env, const Path::t* p) {
  switch (p->kind) {
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      return Path::dot(rewrite_worker(env, d->prefix), d->name);
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      const Path::t* arg = rewrite_worker(env, a->argument);
      return Path::apply(rewrite_worker(env, a->functor), arg);
    }
    case Path::Path_ident::kind_v: break;
  }
  std::string_view name = Ident::name(as<Path::Path_ident>(p)->ident).view();
  std::optional<size_t> i = find_double_underscore(name);
  if (!i) return p;
  std::string inner(name.substr(*i + 2));
  if (!inner.empty() && inner[0] >= 'a' && inner[0] <= 'z') inner[0] = char(inner[0] - 'a' + 'A');
  Arena& a = Typing_arena::current();
  const Longident::t* candidate = a.make(Longident::Lid_dot{
      .prefix = simple_lid(name.substr(0, *i)), .name = a.make_string(inner)});
  const Path::t* found;
  try {
    found = Env::find_module_by_name(candidate, env).first;
  } catch (const Not_found&) {
    return p;
  }
  return module_path_is_an_alias_of(env, found, p) ? found : p;
}

O::ptr<O::out_ident> tree_of_path_worker(Namespace::t ns, const Path::t* p) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return oident_name(ident_name(ns, as<Path::Path_ident>(p)->ident));
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      if (non_shadowed_pervasive(p)) return oident_name(pervasives_name(ns, d->name.view()));
      if (auto* head = dyn_as<Path::Path_ident>(d->prefix);
          head && ns == Namespace::Type && !Path::is_uident(Ident::name(head->ident).view()))
        return oident_dot(oident_name(ident_name(Namespace::Type, head->ident)), d->name.view());
      return oident_dot(tree_of_path_worker(Namespace::Module, d->prefix), d->name.view());
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      // The argument first: of two namesakes it gets the lower number.
      O::ptr<O::out_ident> arg = tree_of_path_worker(Namespace::Module, a->argument);
      O::ptr<O::out_ident> functor = tree_of_path_worker(Namespace::Module, a->functor);
      return O::make(O::Oident_apply{.functor = std::move(functor), .arg = std::move(arg)});
    }
  }
  Layout::bad_kind();
}

}  // namespace

void longident(Format::formatter& ppf, const Longident::t* lid) {
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      return Format::pp_print_string(ppf, as<Longident::Lid_simple>(lid)->name.view());
    case Longident::Lid_dot::kind_v: {
      auto* d = as<Longident::Lid_dot>(lid);
      return Format::fprintf(ppf, "%a.%s", longident, d->prefix, d->name.view());
    }
    case Longident::Lid_apply::kind_v: {
      auto* a = as<Longident::Lid_apply>(lid);
      return Format::fprintf(ppf, "%a(%a)", longident, a->functor, longident, a->argument);
    }
  }
}

void ident(Format::formatter& ppf, const Ident::t* id) {
  Format::pp_print_string(ppf, Printed_name::print(ident_name_simple(Namespace::No_namespace, id)));
}

bool non_shadowed_pervasive(const Path::t* p) {
  auto* d = dyn_as<Path::Path_dot>(p);
  if (!d) return false;
  auto* head = dyn_as<Path::Path_ident>(d->prefix);
  if (!head || !Ident::same(head->ident, stdlib_ident())) return false;
  try {
    const Path::t* found = in_printing_env([&](const Env::t* env) {
      return Env::find_type_by_name(simple_lid(d->name.view()), env).first;
    });
    return Path::same(found, p);
  } catch (const Not_found&) {
    return true;
  }
}

std::optional<size_t> find_double_underscore(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '_' && s[i + 1] == '_') return i;
  return std::nullopt;
}

bool module_path_is_an_alias_of(const Env::t* env, const Path::t* p, const Path::t* alias_of) {
  for (;;) {
    const Types::module_declaration* md;
    try {
      md = Env::find_module(p, env);
    } catch (const Not_found&) {
      return false;
    }
    auto* alias = dyn_as<Types::Mty_alias>(md->md_type);
    if (!alias) return false;
    if (Path::same(alias->path, alias_of)) return true;
    p = alias->path;
  }
}

const Path::t* rewrite_double_underscore_paths(const Env::t* env, const Path::t* p) {
  if (env == Env::empty()) return p;
  return rewrite_worker(env, p);
}

O::ptr<O::out_ident> tree_of_path(Namespace::t ns, const Path::t* p) {
  if (printing_env != Env::empty()) p = rewrite_worker(printing_env, p);
  return tree_of_path_worker(ns, p);
}

O::ptr<O::out_ident> tree_of_path(const Path::t* p) {
  return tree_of_path(Namespace::No_namespace, p);
}

void path(Format::formatter& ppf, const Path::t* p) {
  Oprint::out_ident(ppf, *tree_of_path(Namespace::No_namespace, p));
}

std::string string_of_path(const Path::t* p) { return Format::asprintf("%a", path, p); }

std::vector<std::string> strings_of_paths(Namespace::t ns, const std::vector<const Path::t*>& ps) {
  reset_naming_context();
  std::vector<O::ptr<O::out_ident>> trees;
  trees.reserve(ps.size());
  for (const Path::t* p : ps) trees.push_back(tree_of_path(ns, p));
  std::vector<std::string> texts;
  texts.reserve(trees.size());
  for (const O::ptr<O::out_ident>& t : trees)
    texts.push_back(Format::asprintf("%a", Oprint::out_ident, *t));
  return texts;
}

}  // namespace tavik::Printtyp
