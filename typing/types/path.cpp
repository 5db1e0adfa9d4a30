/*
 * Builds, copies, compares and prints access paths, which are trees of identifier, dot and
 * application nodes allocated in whichever arena is current. The operations mostly switch on the
 * node's kind and recurse: a dot passes on to its prefix, an application visits its functor before
 * its argument, and an identifier hands the question to Ident. Nodes are not changed once built,
 * so a result may share subtrees with its input. Layout::bad_kind after a switch is for a tag that
 * is none of the three kinds.
 */
#include "tavik/typing/types/path.h"

#include <algorithm>
#include <type_traits>

namespace tavik::Path {

const t* ident(const Ident::t* id) { return Typing_arena::current().make(Path_ident{.ident = id}); }
const t* dot(const t* prefix, interned_string name) {
  return Typing_arena::current().make(Path_dot{.prefix = prefix, .name = name});
}
const t* dot(const t* prefix, std::string_view name) { return dot(prefix, interned_string(name)); }

namespace {
// Whether what p points to lives as long as the current arena's objects.
bool lasting_here(const void* p) {
  return Typing_arena::current().owns(p) || Typing_arena::lasts_the_run(p);
}
}  // namespace

// Works bottom-up and allocates only where something would not last. For A.b whose identifier node
// lasts but whose dot node does not, the prefix comes back unchanged and one new dot is made over
// it.
const t* lasting_copy(const t* p) {
  switch (p->kind) {
    case Path_ident::kind_v: {
      const Ident::t* id = as<Path_ident>(p)->ident;
      // The node and its identifier are tested apart, because they may have been allocated in
      // different arenas.
      if (lasting_here(p) && lasting_here(id)) return p;
      // The dispatch copies the identifier as its concrete constructor; a copy through the base
      // type would lose that constructor's fields.
      if (!lasting_here(id))
        id = tavik_dispatch(*id, [](const auto& c) -> const Ident::t* {
          return Typing_arena::current().make(std::remove_cvref_t<decltype(c)>(c));
        });
      return ident(id);
    }
    case Path_dot::kind_v: {
      const auto* d = as<Path_dot>(p);
      const t* prefix = lasting_copy(d->prefix);
      // An unchanged prefix pointer means nothing below was copied. If it did change, this node is
      // rebuilt even when it lasts itself, since it still points to the old prefix.
      return prefix == d->prefix && lasting_here(p) ? p : dot(prefix, d->name);
    }
    case Path_apply::kind_v: {
      const auto* a = as<Path_apply>(p);
      const t* functor = lasting_copy(a->functor);
      const t* argument = lasting_copy(a->argument);
      return functor == a->functor && argument == a->argument && lasting_here(p)
                 ? p
                 : apply(functor, argument);
    }
  }
  Layout::bad_kind();
}
const t* apply(const t* functor, const t* argument) {
  return Typing_arena::current().make(Path_apply{.functor = functor, .argument = argument});
}

bool same(const t* a, const t* b) {
  // Identical pointers end the walk early. Different pointers prove nothing, as two separately
  // built nodes can spell the same path.
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Path_ident::kind_v: return Ident::same(as<Path_ident>(a)->ident, as<Path_ident>(b)->ident);
    case Path_dot::kind_v: {
      auto *x = as<Path_dot>(a), *y = as<Path_dot>(b);
      return x->name == y->name && same(x->prefix, y->prefix);
    }
    case Path_apply::kind_v: {
      auto *x = as<Path_apply>(a), *y = as<Path_apply>(b);
      return same(x->functor, y->functor) && same(x->argument, y->argument);
    }
  }
  Layout::bad_kind();
}

int64_t compare(const t* a, const t* b) {
  if (a == b) return 0;
  // This relies on the declaration order of the kinds, so reordering them would change the order
  // of every set and map keyed by paths.
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  switch (a->kind) {
    case Path_ident::kind_v:
      return Ident::compare(as<Path_ident>(a)->ident, as<Path_ident>(b)->ident);
    case Path_dot::kind_v: {
      auto *x = as<Path_dot>(a), *y = as<Path_dot>(b);
      // The prefix decides before the name: with A ordered before B, A.z comes before B.a.
      if (int64_t c = compare(x->prefix, y->prefix)) return c;
      int c = x->name.view().compare(y->name.view());
      // Names are compared by their text, and the result is cut down to -1, 0 or 1 because
      // string_view::compare promises only a sign.
      return (c > 0) - (c < 0);
    }
    case Path_apply::kind_v: {
      auto *x = as<Path_apply>(a), *y = as<Path_apply>(b);
      if (int64_t c = compare(x->functor, y->functor)) return c;
      return compare(x->argument, y->argument);
    }
  }
  Layout::bad_kind();
}

// Returns the element of `ids`, not the identifier found in the path. Each head is tried against
// the whole span before the next head, so with ids {X, F} the path F(X) gives F, although X is
// listed first.
std::optional<const Ident::t*> find_free_opt(std::span<const Ident::t* const> ids, const t* p) {
  switch (p->kind) {
    case Path_ident::kind_v: {
      const Ident::t* id = as<Path_ident>(p)->ident;
      for (const Ident::t* candidate : ids)
        if (Ident::same(candidate, id)) return candidate;
      return std::nullopt;
    }
    case Path_dot::kind_v: return find_free_opt(ids, as<Path_dot>(p)->prefix);
    case Path_apply::kind_v: {
      auto* a = as<Path_apply>(p);
      if (auto found = find_free_opt(ids, a->functor)) return found;
      return find_free_opt(ids, a->argument);
    }
  }
  Layout::bad_kind();
}

bool exists_free(std::span<const Ident::t* const> ids, const t* p) {
  return find_free_opt(ids, p).has_value();
}

int64_t scope(const t* p) {
  switch (p->kind) {
    case Path_ident::kind_v: return Ident::scope(as<Path_ident>(p)->ident);
    case Path_dot::kind_v: return scope(as<Path_dot>(p)->prefix);
    case Path_apply::kind_v: {
      auto* a = as<Path_apply>(p);
      return std::max(scope(a->functor), scope(a->argument));
    }
  }
  Layout::bad_kind();
}

bool kfalse(std::string_view) { return false; }

namespace {
// Appends to one shared buffer, so nested paths need no temporary strings. `paren` is asked only
// about dotted components: if it holds for "+", the path M.+ is written "M.( + )", while a bare
// identifier "+" stays as it is.
void append_name(std::string& out, const t* p, bool (*paren)(std::string_view)) {
  switch (p->kind) {
    case Path_ident::kind_v: out += as<Path_ident>(p)->ident->name.view(); return;
    case Path_dot::kind_v: {
      auto* d = as<Path_dot>(p);
      append_name(out, d->prefix, paren);
      if (paren(d->name.view())) {
        out += ".( ";
        out += d->name.view();
        out += " )";
      } else {
        out += '.';
        out += d->name.view();
      }
      return;
    }
    case Path_apply::kind_v: {
      auto* a = as<Path_apply>(p);
      append_name(out, a->functor, paren);
      out += '(';
      append_name(out, a->argument, paren);
      out += ')';
      return;
    }
  }
  Layout::bad_kind();
}
}  // namespace

std::string name(const t* p, bool (*paren)(std::string_view)) {
  std::string out;
  append_name(out, p, paren);
  return out;
}

// Unlike `name`, this writes the head through Ident::print_with_scope and never puts parentheses
// around a component. The %a directives call this function again for the nested paths.
void print(Format::formatter& ppf, const t* p) {
  switch (p->kind) {
    case Path_ident::kind_v: return Ident::print_with_scope(ppf, as<Path_ident>(p)->ident);
    case Path_dot::kind_v: {
      auto* d = as<Path_dot>(p);
      return Format::fprintf(ppf, "%a.%s", print, d->prefix, d->name);
    }
    case Path_apply::kind_v: {
      auto* a = as<Path_apply>(p);
      return Format::fprintf(ppf, "%a(%a)", print, a->functor, print, a->argument);
    }
  }
  Layout::bad_kind();
}

const Ident::t* head(const t* p) {
  switch (p->kind) {
    case Path_ident::kind_v: return as<Path_ident>(p)->ident;
    case Path_dot::kind_v: return head(as<Path_dot>(p)->prefix);
    // F(X).t ends here as well, because the walk through the dot reaches the application. For
    // paths that may hold one, use `flatten` or `heads`.
    case Path_apply::kind_v: TAVIK_ASSERT(false);
  }
  Layout::bad_kind();
}

// Walks from the outermost component inward, so the names are gathered backwards: A.B.c collects
// c, then B, and the reversal gives A with [B, c].
std::optional<std::pair<const Ident::t*, std::vector<interned_string>>> flatten(const t* p) {
  std::vector<interned_string> names;
  for (;;) {
    switch (p->kind) {
      case Path_ident::kind_v:
        std::reverse(names.begin(), names.end());
        return std::make_pair(as<Path_ident>(p)->ident, std::move(names));
      case Path_dot::kind_v:
        names.push_back(as<Path_dot>(p)->name);
        p = as<Path_dot>(p)->prefix;
        // This continues the enclosing loop with the prefix; leaving the switch instead would run
        // into bad_kind.
        continue;
      case Path_apply::kind_v: return std::nullopt;
    }
    Layout::bad_kind();
  }
}

namespace {
// Heads come out from left to right and repeats are kept: F(X)(X) yields F, X, X.
void collect_heads(const t* p, std::vector<const Ident::t*>& out) {
  switch (p->kind) {
    case Path_ident::kind_v: out.push_back(as<Path_ident>(p)->ident); return;
    case Path_dot::kind_v: return collect_heads(as<Path_dot>(p)->prefix, out);
    case Path_apply::kind_v:
      collect_heads(as<Path_apply>(p)->functor, out);
      return collect_heads(as<Path_apply>(p)->argument, out);
  }
  Layout::bad_kind();
}
}  // namespace

std::vector<const Ident::t*> heads(const t* p) {
  std::vector<const Ident::t*> out;
  collect_heads(p, out);
  return out;
}

interned_string last(const t* p) {
  switch (p->kind) {
    case Path_ident::kind_v: return as<Path_ident>(p)->ident->name;
    case Path_dot::kind_v: return as<Path_dot>(p)->name;
    case Path_apply::kind_v: return last(as<Path_apply>(p)->argument);
  }
  Layout::bad_kind();
}

bool is_uident(std::string_view name) { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }

// Tells the cases apart by capitalisation alone, without looking anything up. C is a
// Local_extension, M.C an Extension since M looks like a module, M.t.C a Constructor since t looks
// like a type, and M.t is Regular. F(X).C counts as an Extension because `last` of F(X) is X,
// while a bare application is Regular.
typath constructor_typath(const t* p) {
  if (auto* i = dyn_as<Path_ident>(p); i && is_uident(i->ident->name))
    return Local_extension{i->ident};
  if (auto* d = dyn_as<Path_dot>(p); d && is_uident(d->name)) {
    if (is_uident(last(d->prefix))) return Extension{d->prefix, d->name};
    return Constructor{d->prefix, d->name};
  }
  return Regular{p};
}

bool is_constructor_typath(const t* p) {
  return !std::holds_alternative<Regular>(constructor_typath(p));
}

}  // namespace tavik::Path
