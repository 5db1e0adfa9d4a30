// Rebuilding whole terms: substitution of free variables (with fresh binders on demand), and the
// generic shallow and bottom-up maps.
#include <algorithm>
#include <utility>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Lambda {

namespace {

using Typing_arena::arena;

template <class T>
arena_list<T> list_of(const std::vector<T>& v) {
  return arena().make_list(v);
}

// ---- Substitution ----

using binding_map = Ident::Map::t<const Ident::t*>;

// Walks a term with `bound`, which maps the binders in scope to their present names. A variable
// found there is never replaced, so inner binders shadow the substitution. Replacements go in as
// they are, without being walked or renamed; when `freshen` is off, their free variables must
// therefore not meet a binder of the same identifier on the way, or they would be captured.
class substituter {
 public:
  substituter(env_updater upd, const substitution& s, bool freshen)
      : upd_(upd), s_(s), freshen_(freshen) {}

  const lambda* term(const lambda* l, const binding_map& bound) {
    check_stack();
    // Lets and sequences, as long as programs, in a loop: their binders entered and first parts
    // done on the way down, the nodes rebuilt on the way up.
    struct frame {
      const lambda* node;
      const Ident::t* id;
      const lambda* first;
    };
    std::vector<frame> spine;
    // A copy that grows along the spine; the caller's `bound` stays as it was, so the binders
    // entered here are not seen by the siblings of this term.
    binding_map inner = bound;
    for (;;) {
      if (auto* x = dyn_as<Llet>(l)) {
        // Taken before the binder is entered, because a let's own argument lies outside its scope.
        // Replacing x by 1 in `let x = x in x` gives `let x = 1 in x`: the argument is walked with
        // `outer`, the body with `inner`.
        binding_map outer = inner;
        const Ident::t* id = enter(x->id, inner);
        spine.push_back({l, id, term(x->arg, outer)});
        l = x->body;
      } else if (auto* m = dyn_as<Lmutlet>(l)) {
        binding_map outer = inner;
        const Ident::t* id = enter(m->id, inner);
        spine.push_back({l, id, term(m->arg, outer)});
        l = m->body;
      } else if (auto* s = dyn_as<Lseq>(l)) {
        spine.push_back({l, nullptr, term(s->first, inner)});
        l = s->second;
      } else {
        break;
      }
    }
    // The end of the spine sees every binder entered above it. `node` is given neither a let nor a
    // sequence here, so the two methods do not call each other on the same term without end.
    const lambda* r = node(l, inner);
    // Innermost first: `r` is the finished body of the frame at hand, and becomes the body of the
    // one before it.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      if (auto* x = dyn_as<Llet>(it->node))
        r = make(Llet{.lkind = x->lkind, .vkind = x->vkind, .id = it->id, .arg = it->first, .body = r});
      else if (auto* m = dyn_as<Lmutlet>(it->node))
        r = make(Lmutlet{.vkind = m->vkind, .id = it->id, .arg = it->first, .body = r});
      else
        r = make(Lseq{.first = it->first, .second = r});
    }
    return r;
  }

 private:
  const Ident::t* enter(const Ident::t* x, binding_map& bound) {
    // An unrenamed binder is still entered, mapped to itself: that entry is what hides an outer
    // replacement for the same identifier.
    const Ident::t* y = freshen_ ? Ident::rename(x) : x;
    bound = bound.add(x, y);
    return y;
  }
  // Entered from the last to the first; the list keeps its order.
  arena_list<param> enter_params(arena_list<param> ps, binding_map& bound) {
    std::vector<param> out(ps.begin(), ps.end());
    // The index is tested before it is decremented, so an empty list never enters the loop and the
    // unsigned index does not wrap inside it.
    for (size_t i = out.size(); i-- > 0;) out[i].first = enter(out[i].first, bound);
    return list_of(out);
  }
  // For places that hold a bare identifier and not a term: it follows renamed binders but never
  // looks in the substitution, whose replacements may be any term.
  const Ident::t* bound_as(const Ident::t* x, const binding_map& bound) {
    if (auto* y = bound.find_opt(x)) return *y;
    return x;
  }
  arena_list<const lambda*> terms(arena_list<const lambda*> ls, const binding_map& bound) {
    std::vector<const lambda*> out;
    out.reserve(ls.size());
    for (const lambda* x : ls) out.push_back(term(x, bound));
    return list_of(out);
  }
  template <class K>
  arena_list<std::pair<K, const lambda*>> cases(arena_list<std::pair<K, const lambda*>> cs,
                                                const binding_map& bound) {
    std::vector<std::pair<K, const lambda*>> out;
    out.reserve(cs.size());
    for (auto& [k, x] : cs) out.push_back({k, term(x, bound)});
    return list_of(out);
  }
  std::optional<const lambda*> option(std::optional<const lambda*> l, const binding_map& bound) {
    if (!l) return std::nullopt;
    return term(*l, bound);
  }

  // A variable of `bound`, its replacement in the substitution, or the term itself.
  const lambda* variable(const lambda* l, const Ident::t* x, bool mutable_, const binding_map& bound) {
    // The binding map is asked first, so a local binder wins over the substitution. An unrenamed
    // one gives back the same node; a renamed one keeps its kind, mutable or not.
    if (auto* y = bound.find_opt(x)) {
      if (*y == x) return l;
      return mutable_ ? make(Lmutvar{.id = *y}) : make(Lvar{.id = *y});
    }
    if (auto* r = s_.find_opt(x)) return *r;
    return l;
  }

  // The environment of an event, told of the identifiers that the binding map and the
  // substitution introduce, in increasing order.
  const Env::t* event_env(const Env::t* env0, const binding_map& bound) {
    std::vector<const Ident::t*> ids;
    bound.iter([&](const Ident::t* x, const Ident::t*) { ids.push_back(x); });
    s_.iter([&](const Ident::t* x, const lambda*) { ids.push_back(x); });
    auto less = [](const Ident::t* a, const Ident::t* b) { return Ident::compare(a, b) < 0; };
    // std::unique drops only neighbours, so the sort must come first. An identifier present in
    // both maps is then handled once.
    std::sort(ids.begin(), ids.end(), less);
    ids.erase(std::unique(ids.begin(), ids.end(),
                          [](const Ident::t* a, const Ident::t* b) { return Ident::same(a, b); }),
              ids.end());
    const Env::t* env = env0;
    for (const Ident::t* x : ids) {
      const Ident::t* const* y = bound.find_opt(x);
      // A binder that kept its name needs no new entry.
      if (y && Ident::equal(x, *y)) continue;
      const Types::value_description* vd;
      try {
        // Looked up in `env0`, not in the growing `env`, so entries added for earlier identifiers
        // cannot change what a later one finds.
        vd = Env::find_value(Path::ident(x), env0);
      } catch (const Not_found&) {
        // The event's environment does not know this identifier, so there is no description to
        // carry over.
        continue;
      }
      // A renamed binder gets the old description under its new name; a substituted identifier is
      // left to the caller's updater. If both maps hold it, the binder wins, as in `variable`.
      env = y ? Env::add_value(*y, vd, env) : upd_(x, vd, env);
    }
    return env;
  }

  // A term that is neither a let nor a sequence.
  const lambda* node(const lambda* l, const binding_map& bound) {
    switch (l->kind) {
      case Lvar::kind_v:
        return variable(l, as<Lvar>(l)->id, false, bound);
      case Lmutvar::kind_v:
        return variable(l, as<Lmutvar>(l)->id, true, bound);
      case Lconst::kind_v:
        return l;
      case Lapply::kind_v: {
        // A copy of the record, so that the fields not set below carry over unchanged.
        apply_record ap = as<Lapply>(l)->ap;
        ap.func = term(ap.func, bound);
        ap.args = terms(ap.args, bound);
        return make(Lapply{.ap = ap});
      }
      case Lfunction::kind_v: {
        function_record fn = as<Lfunction>(l)->fn;
        // The parameters enter a copy, since they are in scope in the function's body alone.
        binding_map inner = bound;
        fn.params = enter_params(fn.params, inner);
        fn.body = term(fn.body, inner);
        return make(Lfunction{.fn = fn});
      }
      case Lletrec::kind_v: {
        auto* x = as<Lletrec>(l);
        binding_map inner = bound;
        std::vector<binding> bs(x->bindings.begin(), x->bindings.end());
        // Two loops that cannot be merged: the bindings are mutually recursive, so every
        // identifier must be entered before the first right-hand side is walked. In `let rec f = g
        // and g = f`, a fresh g would otherwise be missed inside f.
        for (size_t i = bs.size(); i-- > 0;) bs[i].first = enter(bs[i].first, inner);
        for (binding& b : bs) b.second = term(b.second, inner);
        return make(Lletrec{.bindings = list_of(bs), .body = term(x->body, inner)});
      }
      case Lprim::kind_v: {
        auto* x = as<Lprim>(l);
        return make(Lprim{.prim = x->prim, .args = terms(x->args, bound), .loc = x->loc});
      }
      case Lswitch::kind_v: {
        auto* x = as<Lswitch>(l);
        switch_record sw = x->sw;
        const lambda* arg = term(x->arg, bound);
        sw.consts = cases(sw.consts, bound);
        sw.blocks = cases(sw.blocks, bound);
        sw.fail_action = option(sw.fail_action, bound);
        return make(Lswitch{.arg = arg, .sw = sw, .loc = x->loc});
      }
      case Lstringswitch::kind_v: {
        auto* x = as<Lstringswitch>(l);
        const lambda* arg = term(x->arg, bound);
        auto cs = cases(x->cases, bound);
        return make(Lstringswitch{
            .arg = arg, .cases = cs, .default_ = option(x->default_, bound), .loc = x->loc});
      }
      case Lexit::kind_v: {
        auto* x = as<Lexit>(l);
        return make(Lexit{.exit = x->exit, .args = terms(x->args, bound)});
      }
      case Lcatch::kind_v: {
        auto* x = as<Lcatch>(l);
        binding_map inner = bound;
        arena_list<param> ps = enter_params(x->params, inner);
        // The body is walked with `bound` and the handler with `inner`: the parameters receive
        // values from an exit and are not visible in the body.
        const lambda* body = term(x->body, bound);
        return make(Lcatch{.body = body, .exit = x->exit, .params = ps, .handler = term(x->handler, inner)});
      }
      case Ltry::kind_v: {
        auto* x = as<Ltry>(l);
        binding_map inner = bound;
        const Ident::t* id = enter(x->id, inner);
        // As with a catch, the identifier is in scope in the handler but not in the guarded body.
        const lambda* body = term(x->body, bound);
        return make(Ltry{.body = body, .id = id, .handler = term(x->handler, inner)});
      }
      case Lif::kind_v: {
        auto* x = as<Lif>(l);
        const lambda* c = term(x->cond, bound);
        const lambda* t = term(x->ifso, bound);
        return make(Lif{.cond = c, .ifso = t, .ifnot = term(x->ifnot, bound)});
      }
      case Lwhile::kind_v: {
        auto* x = as<Lwhile>(l);
        const lambda* c = term(x->cond, bound);
        return make(Lwhile{.cond = c, .body = term(x->body, bound)});
      }
      case Lfor::kind_v: {
        auto* x = as<Lfor>(l);
        binding_map inner = bound;
        const Ident::t* id = enter(x->id, inner);
        // The limits lie outside the scope of the loop variable, so they use `bound`; in `for i =
        // i to n` the second i is an outer variable.
        const lambda* start = term(x->start, bound);
        const lambda* end = term(x->end, bound);
        return make(Lfor{.id = id, .start = start, .end = end, .dir = x->dir, .body = term(x->body, inner)});
      }
      case Lassign::kind_v: {
        auto* x = as<Lassign>(l);
        // The target of an assignment must stay an identifier, while a replacement can be any
        // term, so substituting an assigned variable is refused. The test comes before the binding
        // map is consulted.
        if (s_.mem(x->id)) throw Assert_failure("lambda/lambda", 786, 8);
        return make(Lassign{.id = bound_as(x->id, bound), .value = term(x->value, bound)});
      }
      case Lsend::kind_v: {
        auto* x = as<Lsend>(l);
        const lambda* met = term(x->met, bound);
        const lambda* obj = term(x->obj, bound);
        return make(Lsend{.mkind = x->mkind, .met = met, .obj = obj, .args = terms(x->args, bound), .loc = x->loc});
      }
      case Levent::kind_v: {
        auto* x = as<Levent>(l);
        event_record ev = x->ev;
        // The environment must follow the renaming and substitution done in the event's body, or
        // it would describe names that the body no longer uses.
        ev.env = event_env(ev.env, bound);
        return make(Levent{.body = term(x->body, bound), .ev = ev});
      }
      case Lifused::kind_v: {
        auto* x = as<Lifused>(l);
        return make(Lifused{.id = bound_as(x->id, bound), .body = term(x->body, bound)});
      }
      case Llet::kind_v:
      case Lmutlet::kind_v:
      case Lseq::kind_v:
        break;
    }
    // The kinds that `term` handles in its loop go back to it, so a direct call of `node` with one
    // of them still gives a result.
    return term(l, bound);
  }

  env_updater upd_;
  // Held by reference, so the caller's substitution must outlive this object; `subst` keeps to
  // this by using it within one call.
  const substitution& s_;
  bool freshen_;
};

// ---- Shallow map ----

class shallow_mapper {
 public:
  explicit shallow_mapper(function_ref<const lambda*(const lambda*)> f) : f_(f) {}

  // `f` of a sub-term, noting whether it changed.
  const lambda* sub(const lambda* l) {
    const lambda* r = f_(l);
    // Change is judged by pointer: `f` reports "unchanged" by returning the very node it was
    // given, and an equal copy counts as a change.
    changed_ |= r != l;
    return r;
  }
  arena_list<const lambda*> subs(arena_list<const lambda*> ls) {
    std::vector<const lambda*> out;
    out.reserve(ls.size());
    // The flag is set aside so that `any` speaks for this list alone. If an earlier field changed
    // and no element here does, the old list is reused, yet `changed_` ends as true and the node
    // is still rebuilt.
    bool before = changed_;
    changed_ = false;
    for (const lambda* x : ls) out.push_back(sub(x));
    const bool any = changed_;
    changed_ |= before;
    return any ? list_of(out) : ls;
  }
  // The same bookkeeping as `subs`. The keys, whether switch cases or the identifiers of recursive
  // bindings, are copied and never passed to `f`.
  template <class K>
  arena_list<std::pair<K, const lambda*>> cases(arena_list<std::pair<K, const lambda*>> cs) {
    std::vector<std::pair<K, const lambda*>> out;
    out.reserve(cs.size());
    bool before = changed_;
    changed_ = false;
    for (auto& [k, x] : cs) out.push_back({k, sub(x)});
    const bool any = changed_;
    changed_ |= before;
    return any ? list_of(out) : cs;
  }
  std::optional<const lambda*> option(std::optional<const lambda*> l) {
    if (!l) return std::nullopt;
    return sub(*l);
  }
  bool changed() const { return changed_; }

 private:
  function_ref<const lambda*(const lambda*)> f_;
  // Never reset between fields, so one mapper serves one node.
  bool changed_ = false;
};

// The node rebuilt with `m`'s sub-terms, from the last field to the first; the node itself when
// none changed.
const lambda* rebuild(shallow_mapper& m, const lambda* l) {
  switch (l->kind) {
    case Lvar::kind_v:
    case Lmutvar::kind_v:
    case Lconst::kind_v:
      return l;
    case Lapply::kind_v: {
      apply_record ap = as<Lapply>(l)->ap;
      // Each result is stored by its own statement, which fixes the order of the calls to `f`; the
      // order shows when `f` has effects or throws. Within a list the elements still go from first
      // to last.
      ap.args = m.subs(ap.args);
      ap.func = m.sub(ap.func);
      return m.changed() ? make(Lapply{.ap = ap}) : l;
    }
    case Lfunction::kind_v: {
      function_record fn = as<Lfunction>(l)->fn;
      fn.body = m.sub(fn.body);
      return m.changed() ? make(Lfunction{.fn = fn}) : l;
    }
    case Llet::kind_v: {
      auto* x = as<Llet>(l);
      const lambda* body = m.sub(x->body);
      const lambda* arg = m.sub(x->arg);
      if (!m.changed()) return l;
      return make(Llet{.lkind = x->lkind, .vkind = x->vkind, .id = x->id, .arg = arg, .body = body});
    }
    case Lmutlet::kind_v: {
      auto* x = as<Lmutlet>(l);
      const lambda* body = m.sub(x->body);
      const lambda* arg = m.sub(x->arg);
      if (!m.changed()) return l;
      return make(Lmutlet{.vkind = x->vkind, .id = x->id, .arg = arg, .body = body});
    }
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(l);
      const lambda* body = m.sub(x->body);
      // Right-hand sides are mapped through `cases`, since a binding is a pair of a key and a
      // term.
      auto bs = m.cases(x->bindings);
      if (!m.changed()) return l;
      return make(Lletrec{.bindings = bs, .body = body});
    }
    case Lprim::kind_v: {
      auto* x = as<Lprim>(l);
      auto args = m.subs(x->args);
      if (!m.changed()) return l;
      return make(Lprim{.prim = x->prim, .args = args, .loc = x->loc});
    }
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(l);
      switch_record sw = x->sw;
      sw.fail_action = m.option(sw.fail_action);
      sw.blocks = m.cases(sw.blocks);
      sw.consts = m.cases(sw.consts);
      const lambda* arg = m.sub(x->arg);
      // To be asked after the last call on `m`: asked earlier, it would miss a change in a later
      // sub-term and drop the new version.
      if (!m.changed()) return l;
      return make(Lswitch{.arg = arg, .sw = sw, .loc = x->loc});
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(l);
      auto def = m.option(x->default_);
      auto cs = m.cases(x->cases);
      const lambda* arg = m.sub(x->arg);
      if (!m.changed()) return l;
      return make(Lstringswitch{.arg = arg, .cases = cs, .default_ = def, .loc = x->loc});
    }
    case Lexit::kind_v: {
      auto* x = as<Lexit>(l);
      auto args = m.subs(x->args);
      if (!m.changed()) return l;
      return make(Lexit{.exit = x->exit, .args = args});
    }
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(l);
      const lambda* handler = m.sub(x->handler);
      const lambda* body = m.sub(x->body);
      if (!m.changed()) return l;
      return make(Lcatch{.body = body, .exit = x->exit, .params = x->params, .handler = handler});
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(l);
      const lambda* handler = m.sub(x->handler);
      const lambda* body = m.sub(x->body);
      if (!m.changed()) return l;
      return make(Ltry{.body = body, .id = x->id, .handler = handler});
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(l);
      const lambda* e = m.sub(x->ifnot);
      const lambda* t = m.sub(x->ifso);
      const lambda* c = m.sub(x->cond);
      if (!m.changed()) return l;
      return make(Lif{.cond = c, .ifso = t, .ifnot = e});
    }
    case Lseq::kind_v: {
      auto* x = as<Lseq>(l);
      const lambda* b = m.sub(x->second);
      const lambda* a = m.sub(x->first);
      if (!m.changed()) return l;
      return make(Lseq{.first = a, .second = b});
    }
    case Lwhile::kind_v: {
      auto* x = as<Lwhile>(l);
      const lambda* body = m.sub(x->body);
      const lambda* cond = m.sub(x->cond);
      if (!m.changed()) return l;
      return make(Lwhile{.cond = cond, .body = body});
    }
    case Lfor::kind_v: {
      auto* x = as<Lfor>(l);
      const lambda* body = m.sub(x->body);
      const lambda* end = m.sub(x->end);
      const lambda* start = m.sub(x->start);
      if (!m.changed()) return l;
      return make(Lfor{.id = x->id, .start = start, .end = end, .dir = x->dir, .body = body});
    }
    case Lassign::kind_v: {
      auto* x = as<Lassign>(l);
      const lambda* v = m.sub(x->value);
      if (!m.changed()) return l;
      return make(Lassign{.id = x->id, .value = v});
    }
    case Lsend::kind_v: {
      auto* x = as<Lsend>(l);
      auto args = m.subs(x->args);
      const lambda* obj = m.sub(x->obj);
      const lambda* met = m.sub(x->met);
      if (!m.changed()) return l;
      return make(Lsend{.mkind = x->mkind, .met = met, .obj = obj, .args = args, .loc = x->loc});
    }
    case Levent::kind_v: {
      auto* x = as<Levent>(l);
      const lambda* body = m.sub(x->body);
      if (!m.changed()) return l;
      // The event record is kept as it is; unlike `substituter`, this map does not touch its
      // environment, so an `f` that renames variables leaves it behind.
      return make(Levent{.body = body, .ev = x->ev});
    }
    case Lifused::kind_v: {
      auto* x = as<Lifused>(l);
      const lambda* body = m.sub(x->body);
      if (!m.changed()) return l;
      return make(Lifused{.id = x->id, .body = body});
    }
  }
  return l;
}

}  // namespace

const lambda* subst(env_updater upd, const substitution& s, const lambda* l, bool freshen) {
  substituter sub(upd, s, freshen);
  // Starts with no binder in scope, so every variable not bound inside `l` counts as free and may
  // be replaced.
  return sub.term(l, {});
}

const lambda* rename(const Ident::Map::t<const Ident::t*>& m, const lambda* l) {
  substitution s;
  m.iter([&](const Ident::t* x, const Ident::t* y) { s = s.add(x, make(Lvar{.id = y})); });
  auto upd = [&](const Ident::t* x, const Types::value_description* vd, const Env::t* env) {
    // The lookup always has an entry to find: `upd` is called just for identifiers of the
    // substitution, and its keys are those of `m`.
    return Env::add_value(m.find(x), vd, env);
  };
  return subst(upd, s, l);
}

// With an empty substitution the free variables stay, while every binder gets a new identifier, so
// the copy can stand beside the original without sharing binders. The updater is there to fill the
// parameter: it is called for substituted identifiers, and here there are none.
const lambda* duplicate(const lambda* l) {
  auto upd = [](const Ident::t*, const Types::value_description*, const Env::t* env) {
    return env;
  };
  return subst(upd, {}, l, true);
}

// `f` is applied to the immediate sub-terms, not to `l` itself; a fresh mapper per call starts
// with a clear change flag.
const lambda* shallow_map(function_ref<const lambda*(const lambda*)> f, const lambda* l) {
  shallow_mapper m(f);
  return rebuild(m, l);
}

// Rewrites bottom-up: `f` gets a node after its sub-terms are done, and its result is not walked
// again. For `let x = a in let y = b in c` with a, b and c as leaves, `f` sees c, b, the inner
// let, a, then the outer let. Long chains of lets do not deepen the recursion.
const lambda* map(function_ref<const lambda*(const lambda*)> f, const lambda* l) {
  check_stack();
  // Lets and sequences in a loop: their bodies are their last fields, rewritten first.
  std::vector<const lambda*> spine;
  for (;;) {
    if (auto* x = dyn_as<Llet>(l)) {
      spine.push_back(l);
      l = x->body;
    } else if (auto* m = dyn_as<Lmutlet>(l)) {
      spine.push_back(l);
      l = m->body;
    } else if (auto* s = dyn_as<Lseq>(l)) {
      spine.push_back(l);
      l = s->second;
    } else {
      break;
    }
  }
  auto rewrite = [&](const lambda* sub) { return map(f, sub); };
  // The end of the spine is neither a let nor a sequence; its sub-terms go through `map` itself,
  // so `f` reaches them before it reaches this node.
  const lambda* r = f(shallow_map(rewrite, l));
  // Up the spine: each body is already rewritten, then the bound term or first part is.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const lambda* n = *it;
    if (auto* x = dyn_as<Llet>(n)) {
      const lambda* arg = map(f, x->arg);
      // Without a change in either part the old node is kept, so untouched parts of the term stay
      // shared with the input.
      if (arg != x->arg || r != x->body)
        n = make(Llet{.lkind = x->lkind, .vkind = x->vkind, .id = x->id, .arg = arg, .body = r});
    } else if (auto* m = dyn_as<Lmutlet>(n)) {
      const lambda* arg = map(f, m->arg);
      if (arg != m->arg || r != m->body)
        n = make(Lmutlet{.vkind = m->vkind, .id = m->id, .arg = arg, .body = r});
    } else {
      auto* s = as<Lseq>(n);
      const lambda* first = map(f, s->first);
      if (first != s->first || r != s->second) n = make(Lseq{.first = first, .second = r});
    }
    // Applied to the node even when it was not rebuilt; the result is then the body that the next
    // frame up compares with its old one.
    r = f(n);
  }
  return r;
}

}  // namespace tavik::Lambda
