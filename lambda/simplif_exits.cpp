// The simplification pipeline and its static-exit pass: catches never raised disappear,
// handlers raised once move to their raise, and catches whose handler only jumps to another
// exit forward to it.
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavik/lambda/simplif.h"
#include "tavik/lambda/tmc.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Simplif {

using namespace Lambda;

namespace {

// Walks a term twice: count adds up the raises of an exit number and the deepest try nesting they
// occur at, then simplif uses those totals to drop, move or keep a catch. Handlers to be moved
// wait in a table keyed by exit number until their raise is met. Both walks must number try depths
// alike, since the depths are compared, and an exits object serves one run because its tables are
// not cleared. simplify_lambda chains this pass with the others and ends with an optional check
// that only reports.
struct exit_usage {
  int64_t raise_count = 0;
  int64_t max_try_depth = 0;
};

class exits {
 public:
  exits() {
    usage_.reserve(17);
    handlers_.reserve(17);
  }

  const lambda* run(const lambda* l) {
    count(l, 0);
    return simplif(l, 0);
  }

 private:
  exit_usage usage(int64_t i) const {
    auto it = usage_.find(i);
    return it == usage_.end() ? exit_usage{} : it->second;
  }
  void add_raises(int64_t i, int64_t n, int64_t d) {
    // A first sighting stores n and d as given; later ones add up the count and keep the larger
    // depth, so single raises at depths 0 and 2 leave count 2, depth 2.
    auto [it, fresh] = usage_.try_emplace(i, exit_usage{n, d});
    if (fresh) return;
    it->second.raise_count += n;
    it->second.max_try_depth = std::max(it->second.max_try_depth, d);
  }

  // A catch whose handler only jumps, without arguments, to another exit.
  static const Lexit* forwarding(const Lcatch& c) {
    auto* e = dyn_as<Lexit>(c.handler);
    return c.params.empty() && e && e->args.empty() ? e : nullptr;
  }

  void count(const lambda* l, int64_t d) {
    check_stack();
    auto sub = [&](const lambda* x) { count(x, d); };
    if (auto* e = dyn_as<Lexit>(l)) {
      add_raises(e->exit, 1, d);
      for (const lambda* a : e->args) sub(a);
    } else if (auto* c = dyn_as<Lcatch>(l)) {
      // The body goes first because the handler's treatment depends on how often this exit is
      // raised. A forwarding catch passes its count on: an exit raised 3 times gives its target 3
      // raises. An unraised handler is skipped, since simplif drops it and its own raises go with
      // it.
      sub(c->body);
      if (const Lexit* to = forwarding(*c)) {
        const exit_usage u = usage(c->exit);
        add_raises(to->exit, u.raise_count, std::max(d, u.max_try_depth));
      } else if (usage(c->exit).raise_count > 0) {
        sub(c->handler);
      }
    } else if (auto* t = dyn_as<Ltry>(l)) {
      count(t->body, d + 1);
      sub(t->handler);
    } else if (auto* s = dyn_as<Lswitch>(l)) {
      for (int i = failure_action_uses(s->sw); i > 0; --i) sub(*s->sw.fail_action);
      sub(s->arg);
      for (auto& [n, a] : s->sw.consts) sub(a);
      for (auto& [n, a] : s->sw.blocks) sub(a);
    } else if (auto* s = dyn_as<Lstringswitch>(l)) {
      sub(s->arg);
      for (auto& [str, a] : s->cases) sub(a);
      if (s->default_) {
        sub(*s->default_);
        if (s->cases.size() >= 2) sub(*s->default_);
      }
    } else {
      iter_head_constructor(sub, l);
    }
  }

  const lambda* simplif(const lambda* l, int64_t d) {
    check_stack();
    auto sub = [&](const lambda* x) { return simplif(x, d); };
    if (auto* c = dyn_as<Lcatch>(l)) {
      if (forwarding(*c)) {
        // Simplified before it is stored, so a chain of forwards resolves to its last target, and
        // stored before the body is visited, because the raises there look it up.
        handlers_[c->exit] = {c->params, sub(c->handler)};
        return sub(c->body);
      }
      const exit_usage u = usage(c->exit);
      if (u.raise_count == 0) return sub(c->body);
      // Under a deeper try, exceptions raised by the handler would be caught by that try, so a
      // single raise at depth d + 1 keeps its catch.
      if (u.raise_count == 1 && u.max_try_depth == d) {
        handlers_[c->exit] = {c->params, sub(c->handler)};
        return sub(c->body);
      }
      if (u.raise_count == 1 && u.max_try_depth < d)
        Misc::fatal_error("Simplif.simplify_exits: a single raise out of its catch's try");
      const lambda* handler = sub(c->handler);
      return make(Lcatch{.body = sub(c->body), .exit = c->exit, .params = c->params, .handler = handler});
    }
    if (auto* e = dyn_as<Lexit>(l)) {
      if (e->args.empty()) {
        auto it = handlers_.find(e->exit);
        return it == handlers_.end() ? l : it->second.second;
      }
      std::vector<const lambda*> args;
      for (const lambda* a : e->args) args.push_back(sub(a));
      // Looked up after the arguments: simplifying them can add handlers, and a rehash would
      // invalidate an earlier iterator.
      auto it = handlers_.find(e->exit);
      if (it == handlers_.end())
        return make(Lexit{.exit = e->exit, .args = Typing_arena::current().make_list(args)});
      const auto& [params, handler] = it->second;
      Ident::Map::t<const Ident::t*> copies;
      std::vector<const Ident::t*> fresh;
      // Fresh names keep the new lets from capturing names in the arguments. The first parameter
      // ends up innermost, so of two arguments the second is evaluated first.
      for (auto& [y, k] : params) {
        fresh.push_back(Ident::rename(y));
        copies = copies.add(y, fresh.back());
      }
      const lambda* r = rename(copies, handler);
      for (size_t i = 0; i < params.size(); ++i)
        r = make(Llet{.lkind = let_kind::Let_strict, .vkind = params[i].second, .id = fresh[i], .arg = args[i], .body = r});
      return r;
    }
    if (auto* t = dyn_as<Ltry>(l)) {
      // One deeper for the body only, as in count; the handler runs outside the try.
      const lambda* body = simplif(t->body, d + 1);
      return make(Ltry{.body = body, .id = t->id, .handler = sub(t->handler)});
    }
    if (auto* p = dyn_as<Lprim>(l)) return prim(*p, d);
    if (auto* f = dyn_as<Lfunction>(l))
      return lfunction(f->fn.kind, f->fn.params, f->fn.return_kind, sub(f->fn.body), f->fn.attr, f->fn.loc);
    if (l->kind == Lvar::kind_v || l->kind == Lmutvar::kind_v || l->kind == Lconst::kind_v) return l;
    return shallow_map(sub, l);
  }

  // A block given its tag by "vesk_obj_with_tag" with a literal tag is built with that tag.
  const lambda* prim(const Lprim& p, int64_t d) {
    std::vector<const lambda*> args;
    for (const lambda* a : p.args) args.push_back(simplif(a, d));
    auto* c = dyn_as<Pccall>(p.prim);
    if (c && c->prim->name == "vesk_obj_with_tag" && args.size() == 2) {
      // With literal tag 5, a block of two fields built with tag 0 becomes the same fields under
      // tag 5 and the call disappears. Anything else keeps the call.
      const Const_base* tag = nullptr;
      if (auto* k = dyn_as<Lconst>(args[0])) tag = dyn_as<Const_base>(k->constant);
      const auto* t = tag ? std::get_if<Asttypes::Const_int>(&tag->constant) : nullptr;
      if (t) {
        if (auto* b = dyn_as<Lprim>(args[1])) {
          if (auto* mb = dyn_as<Pmakeblock>(b->prim))
            return make(Lprim{.prim = make(Pmakeblock{.tag = t->value, .mut = mb->mut, .shape = mb->shape}),
                              .args = b->args,
                              .loc = b->loc});
        } else if (auto* k = dyn_as<Lconst>(args[1])) {
          if (auto* cb = dyn_as<Const_block>(k->constant))
            return make(Lconst{.constant = make(Const_block{.tag = t->value, .fields = cb->fields})});
        }
      }
    }
    return make(Lprim{.prim = p.prim, .args = Typing_arena::current().make_list(args), .loc = p.loc});
  }

  std::unordered_map<int64_t, exit_usage> usage_;
  std::unordered_map<int64_t, std::pair<arena_list<param>, const lambda*>> handlers_;
};

}  // namespace

const lambda* simplify_exits(const lambda* l) { return exits().run(l); }

const lambda* simplify_lambda(const lambda* l) {
  // The order matters: local functions become catches and exits, simplify_exits can then move a
  // handler to its single raise, and the strict lets it makes for arguments are left to
  // simplify_lets.
  const lambda* r = full_simplification() ? simplify_local_functions(l) : l;
  r = simplify_exits(r);
  r = simplify_lets(r);
  r = Tmc::rewrite(r);
  if (Clflags::annotations || Warnings::is_active(Warnings::Wrong_tailcall_expectation{}))
    emit_tail_infos(true, r);
  return r;
}

}  // namespace tavik::Simplif
