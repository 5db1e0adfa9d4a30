// Local functions as static handlers: a let-bound function whose every use is an exact call in
// tail position of one scope loses its closure; its calls become exits to a handler wrapped
// around that scope.
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavik/lambda/simplif.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Simplif {

using namespace Lambda;

// Finds the functions that can go in one walk, tail, and rewrites the term in a second walk if
// there are any. The first walk carries the current scope, the term whose tail position it is in,
// and strikes out a candidate that is used as a value, called inexactly or called from two scopes.
// Survivors get an exit number and are filed under the term their catch will wrap. They are found
// again by pointer, so rewrite must be given the very term that tail walked. A function marked
// always local that stays a closure causes a warning.
void check_static(const function_record& fn) {
  if (fn.attr.local != local_attribute::Always_local) return;
  Location::prerr_warning(
      Debuginfo::Scoped_location::to_location(fn.loc),
      Warnings::Inlining_impossible{.reason = "This function cannot be compiled into a static continuation"});
}

namespace {

// An explicit local attribute decides. By default a function qualifies only if its inlining
// attribute is absent or says never.
bool eligible(const function_attribute& a) {
  switch (a.local) {
    case local_attribute::Always_local: return true;
    case local_attribute::Never_local: return false;
    case local_attribute::Default_local:
      return std::holds_alternative<Never_inline>(a.inline_) ||
             std::holds_alternative<Default_inline>(a.inline_);
  }
  return false;
}

struct candidate {
  const function_record* fn;
  std::optional<const lambda*> call_scope;  // of its calls, once one is met
};

class local_functions {
 public:
  explicit local_functions(const lambda* root)
      : candidates_(16), exits_(16), current_scope_(root) {}

  const lambda* run(const lambda* l) {
    tail(l);
    if (handlers_.empty()) return l;
    return rewrite(l);
  }

 private:
  // A term outside tail position becomes a scope of its own, identified by its pointer.
  void non_tail(const lambda* l) { with_scope(l, l); }
  void with_scope(const lambda* scope, const lambda* l) {
    const lambda* saved = current_scope_;
    current_scope_ = scope;
    tail(l);
    current_scope_ = saved;
  }

  void tail(const lambda* l) {
    check_stack();
    if (auto* v = dyn_as<Lvar>(l)) {
      // A called variable is handled in the application case without being visited, so reaching
      // one here means the function is used as a value.
      candidates_.remove(v->id);
      return;
    }
    if (auto* ap = dyn_as<Lapply>(l)) {
      if (auto* f = dyn_as<Lvar>(ap->ap.func)) {
        if (candidate* c = candidates_.find_opt(f->id)) {
          if (!exact_application(*c->fn, ap->ap.args))
            candidates_.remove(f->id);
          else if (!c->call_scope)
            c->call_scope = current_scope_;
          else if (*c->call_scope != current_scope_)
            candidates_.remove(f->id);
        }
        for (const lambda* a : ap->ap.args) non_tail(a);
        return;
      }
    } else if (auto* fn = dyn_as<Lfunction>(l)) {
      check_static(fn->fn);
    } else if (auto* x = dyn_as<Llet>(l)) {
      if (auto* f = dyn_as<Lfunction>(x->arg); f && eligible(f->fn.attr)) {
        candidates_.replace(x->id, candidate{&f->fn, std::nullopt});
        tail(x->body);
        candidate* c = candidates_.find_opt(x->id);
        if (c && c->call_scope) {
          const lambda* s = *c->call_scope;
          const int64_t e = next_raise_count();
          // If the calls lie in the let's own scope, the catch wraps just the let body, so that
          // names bound above the let stay visible to the handler. An inner scope is wrapped
          // whole.
          const lambda* key = s == current_scope_ ? x->body : s;
          exits_.replace(x->id, e);
          handlers_[key].push_back({e, &f->fn});
          // The body will run as a handler around s, so its tail calls count as calls from that
          // scope and may become exits too.
          with_scope(s, f->fn.body);
        } else {
          check_static(f->fn);
          non_tail(f->fn.body);
        }
        return;
      }
    }
    shallow_iter([this](const lambda* sub) { tail(sub); },
                 [this](const lambda* sub) { non_tail(sub); }, l);
  }

  const lambda* rewrite(const lambda* l) {
    check_stack();
    const lambda* r = nullptr;
    if (auto* ap = dyn_as<Lapply>(l)) {
      if (auto* f = dyn_as<Lvar>(ap->ap.func)) {
        if (const int64_t* e = exits_.find_opt(f->id)) {
          const candidate* c = candidates_.find_opt(f->id);
          auto args = c ? exact_application(*c->fn, ap->ap.args) : std::nullopt;
          if (!args) Misc::fatal_error("Simplif.simplify_local_functions: a call no longer exact");
          std::vector<const lambda*> rewritten;
          for (const lambda* a : *args) rewritten.push_back(rewrite(a));
          r = make(Lexit{.exit = *e, .args = Typing_arena::current().make_list(rewritten)});
        }
      }
    } else if (auto* x = dyn_as<Llet>(l); x && exits_.mem(x->id)) {
      // The function lives on as a handler, so its binding is dropped.
      r = rewrite(x->body);
    }
    if (!r) r = shallow_map([this](const lambda* sub) { return rewrite(sub); }, l);
    // Looked up by the old term l, since r is new. If g is defined inside the scope of f, g is
    // recorded first and gets the inner catch, so its handler can still raise f's exit.
    auto it = handlers_.find(l);
    if (it == handlers_.end()) return r;
    for (auto& [e, fn] : it->second)
      r = make(Lcatch{.body = r, .exit = e, .params = fn->params, .handler = rewrite(fn->body)});
    return r;
  }

  Ident::Tbl::t<candidate> candidates_;
  Ident::Tbl::t<int64_t> exits_;
  // By the identity of the scope term; in the order recorded.
  std::unordered_map<const lambda*, std::vector<std::pair<int64_t, const function_record*>>>
      handlers_;
  const lambda* current_scope_;
};

}  // namespace

const lambda* simplify_local_functions(const lambda* l) { return local_functions(l).run(l); }

}  // namespace tavik::Simplif
