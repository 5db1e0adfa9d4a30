// Let simplification and reference elimination: a counting walk gives every let-bound
// identifier its number of uses, then a rewriting walk drops, substitutes and reduces.
#include <deque>
#include <vector>

#include "tavik/lambda/simplif.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Simplif {

using namespace Lambda;

// Counts the uses of let-bound names, then rewrites the term by those counts, reducing exact calls
// of literal functions on the way. The count walk must finish before simplif starts, and both
// treat beta reduction and aliases alike, or the counts would not fit the term being rewritten.
// Substitutions are recorded when a let is met and applied when its variable turns up. A reference
// block is tried as a mutable variable once the let body is simplified. Outside full
// simplification, substitution, beta reduction and reference elimination are off, while unused
// optional bindings are still dropped.
bool full_simplification() { return Clflags::native_code || !Clflags::debug; }

// Tells how many kinds of value, constants and blocks, can fall through to the failure action.
// With 3 of 3 constants and 1 of 2 blocks listed the answer is 1. A switch that lists everything
// must have no failure action, or this is a fatal error.
int failure_action_uses(const switch_record& sw) {
  if (!sw.fail_action) return 0;
  const bool consts_left = static_cast<int64_t>(sw.consts.size()) < sw.num_consts;
  const bool blocks_left = static_cast<int64_t>(sw.blocks.size()) < sw.num_blocks;
  if (consts_left && blocks_left) return 2;
  if (consts_left || blocks_left) return 1;
  Misc::fatal_error("Simplif: a switch whose failure action no value reaches");
}

std::optional<std::vector<const lambda*>> exact_application(
    const function_record& fn, std::span<const lambda* const> args) {
  return find_exact_application(fn.kind, static_cast<int64_t>(fn.params.size()), args);
}

// Parameters x and y with arguments 1 and 2 give let y = 2 in let x = 1 in body, so the last
// argument is evaluated first. Strict lets keep an argument's evaluation even if its parameter is
// unused. There must be at least as many arguments as parameters, and the names are not refreshed.
const lambda* beta_reduce(arena_list<param> params, const lambda* body,
                          std::span<const lambda* const> args) {
  const lambda* r = body;
  for (size_t i = 0; i < params.size(); ++i)
    r = make(Llet{.lkind = let_kind::Let_strict,
                  .vkind = params[i].second,
                  .id = params[i].first,
                  .arg = args[i],
                  .body = r});
  return r;
}

namespace {

using Typing_arena::arena;

// ---- Reference elimination ----

// Null when the reference escapes.
const lambda* eliminate(const Ident::t* id, const lambda* l) {
  check_stack();
  auto is_ref = [&](const lambda* a) {
    auto* v = dyn_as<Lvar>(a);
    return v && Ident::same(v->id, id);
  };
  // A bare mention exposes the block itself, so the reference escapes. The field accesses below
  // recognise their reference argument without visiting it, which is why they do not end up here.
  if (l->kind == Lvar::kind_v) return is_ref(l) ? nullptr : l;
  // A closure could outlive the mutable variable, so capture counts as an escape; a function that
  // does not mention the reference is returned as it is.
  if (l->kind == Lfunction::kind_v) return free_variables(l).mem(id) ? nullptr : l;
  if (auto* p = dyn_as<Lprim>(l)) {
    if (auto* f = dyn_as<Pfield>(p->prim); f && f->index == 0 && p->args.size() == 1 && is_ref(p->args[0]))
      return make(Lmutvar{.id = id});
    if (auto* f = dyn_as<Psetfield>(p->prim);
        f && f->index == 0 && p->args.size() == 2 && is_ref(p->args[0])) {
      const lambda* e = eliminate(id, p->args[1]);
      if (!e) return nullptr;
      return make(Lassign{.id = id, .value = e});
    }
    // An offset of 1 turns into an assignment of the variable's current value offset by 1.
    if (auto* o = dyn_as<Poffsetref>(p->prim); o && p->args.size() == 1 && is_ref(p->args[0])) {
      const lambda* read = make(Lmutvar{.id = id});
      return make(Lassign{
          .id = id,
          .value = make(Lprim{.prim = make(Poffsetint{.n = o->n}),
                              .args = arena().make_list({read}),
                              .loc = p->loc})});
    }
  }
  // A null must not end up inside the mapped term, so the callback notes the escape, returns the
  // remaining subterms unchanged, and the half-mapped result is discarded.
  bool escaped = false;
  const lambda* r = shallow_map(
      [&](const lambda* sub) -> const lambda* {
        if (escaped) return sub;
        const lambda* e = eliminate(id, sub);
        if (!e) {
          escaped = true;
          return sub;
        }
        return e;
      },
      l);
  return escaped ? nullptr : r;
}

// ---- Use counts ----

using counter_map = Ident::Map::t<int64_t*>;

// Table entries are keyed by identifier and stay after their scope ends, so identifiers must be
// unique within the term and an object serves one run.
class lets {
 public:
  lets() : occ_(83), subst_(83), full_(full_simplification()) {}

  const lambda* run(const lambda* l) {
    count(l, {});
    return simplif(l);
  }

 private:
  int64_t count_var(const Ident::t* v) const {
    if (int64_t* const* c = occ_.find_opt(v)) return **c;
    return 0;
  }
  // One counter is reachable in two ways: through bv while the walk stays in the same function or
  // loop body, and through occ_ from anywhere.
  counter_map bind_var(const counter_map& bv, const Ident::t* v) {
    int64_t* c = &counters_.emplace_back(0);
    occ_.replace(v, c);
    return bv.add(v, c);
  }
  void use(const Ident::t* v, int64_t n, const counter_map& bv) {
    if (int64_t* const* c = bv.find_opt(v))
      **c += n;
    else if (int64_t* const* c = occ_.find_opt(v))
      **c += 2;  // from inside a function or loop: as good as several uses
  }

  std::optional<std::vector<const lambda*>> beta_args(const Lapply& ap) const {
    if (!full_) return std::nullopt;
    auto* fn = dyn_as<Lfunction>(ap.ap.func);
    if (!fn) return std::nullopt;
    return exact_application(fn->fn, ap.ap.args);
  }

  void count(const lambda* l, const counter_map& bv) {
    check_stack();
    auto each = [&](arena_list<const lambda*> ls) {
      for (const lambda* x : ls) count(x, bv);
    };
    switch (l->kind) {
      case Lvar::kind_v:
        return use(as<Lvar>(l)->id, 1, bv);
      case Lapply::kind_v: {
        auto* ap = as<Lapply>(l);
        // Counts the reduced form, as simplif will rewrite it, so that the parameters get counters
        // like other let-bound names.
        if (auto args = beta_args(*ap)) {
          auto& fn = as<Lfunction>(ap->ap.func)->fn;
          return count(beta_reduce(fn.params, fn.body, *args), bv);
        }
        count(ap->ap.func, bv);
        return each(ap->ap.args);
      }
      case Lfunction::kind_v:
        // The empty map marks the closure boundary: outer names are then found through occ_ and
        // gain 2, which bars moving an alias's argument into code that may run many times.
        return count(as<Lfunction>(l)->fn.body, {});
      case Llet::kind_v: {
        auto* x = as<Llet>(l);
        if (auto* w = dyn_as<Lvar>(x->arg); w && full_) {
          // The alias will be replaced by w, so w inherits its uses: with x used 3 times and w
          // bound in this same body, w gains 3. The let body comes first because that number must
          // be final.
          count(x->body, bind_var(bv, x->id));
          return use(w->id, count_var(x->id), bv);
        }
        count(x->body, bind_var(bv, x->id));
        // An unused binding that is not strict will be dropped with its argument, so names in that
        // argument must not count.
        if (x->lkind == let_kind::Let_strict || count_var(x->id) > 0) count(x->arg, bv);
        return;
      }
      case Lmutlet::kind_v: {
        auto* x = as<Lmutlet>(l);
        count(x->arg, bv);
        return count(x->body, bv);
      }
      case Lletrec::kind_v: {
        auto* x = as<Lletrec>(l);
        for (auto& [id, e] : x->bindings) count(e, bv);
        return count(x->body, bv);
      }
      case Lswitch::kind_v: {
        auto* x = as<Lswitch>(l);
        for (int i = failure_action_uses(x->sw); i > 0; --i) count(*x->sw.fail_action, bv);
        count(x->arg, bv);
        for (auto& [n, e] : x->sw.consts) count(e, bv);
        for (auto& [n, e] : x->sw.blocks) count(e, bv);
        return;
      }
      case Lstringswitch::kind_v: {
        auto* x = as<Lstringswitch>(l);
        count(x->arg, bv);
        for (auto& [s, e] : x->cases) count(e, bv);
        if (x->default_) {
          count(*x->default_, bv);
          // With two or more cases the default counts twice, so an alias used once there has count
          // 2 and keeps its binding instead of being substituted.
          if (x->cases.size() >= 2) count(*x->default_, bv);
        }
        return;
      }
      case Lwhile::kind_v: {
        auto* x = as<Lwhile>(l);
        // Condition and body repeat, so uses in them count like those in a closure. The bounds of
        // a for loop are evaluated once and keep bv.
        count(x->cond, {});
        return count(x->body, {});
      }
      case Lfor::kind_v: {
        auto* x = as<Lfor>(l);
        count(x->start, bv);
        count(x->end, bv);
        return count(x->body, {});
      }
      case Lifused::kind_v: {
        auto* x = as<Lifused>(l);
        if (count_var(x->id) > 0) count(x->body, bv);
        return;
      }
      case Lmutvar::kind_v:
      case Lconst::kind_v:
        return;
      case Lprim::kind_v:
        return each(as<Lprim>(l)->args);
      case Lexit::kind_v:
        return each(as<Lexit>(l)->args);
      case Lcatch::kind_v: {
        auto* x = as<Lcatch>(l);
        count(x->body, bv);
        return count(x->handler, bv);
      }
      case Ltry::kind_v: {
        auto* x = as<Ltry>(l);
        count(x->body, bv);
        return count(x->handler, bv);
      }
      case Lif::kind_v: {
        auto* x = as<Lif>(l);
        count(x->cond, bv);
        count(x->ifso, bv);
        return count(x->ifnot, bv);
      }
      case Lseq::kind_v: {
        auto* x = as<Lseq>(l);
        count(x->first, bv);
        return count(x->second, bv);
      }
      case Lsend::kind_v: {
        auto* x = as<Lsend>(l);
        count(x->met, bv);
        count(x->obj, bv);
        return each(x->args);
      }
      case Lassign::kind_v:
        return count(as<Lassign>(l)->value, bv);
      case Levent::kind_v:
        return count(as<Levent>(l)->body, bv);
    }
  }

  // ---- Rewriting ----

  const lambda* mklet(let_kind kind, const value_kind& k, const Ident::t* v, const lambda* e,
                      const lambda* b) const {
    if (auto* x = dyn_as<Lvar>(b); full_ && x && Ident::same(x->id, v)) return e;
    return make(Llet{.lkind = kind, .vkind = k, .id = v, .arg = e, .body = b});
  }
  const lambda* mkmutlet(const value_kind& k, const Ident::t* v, const lambda* i,
                         const lambda* b) const {
    if (auto* x = dyn_as<Lmutvar>(b); full_ && x && Ident::same(x->id, v)) return i;
    return make(Lmutlet{.vkind = k, .id = v, .arg = i, .body = b});
  }

  // A fresh one-field mutable block of tag 0: a reference.
  static const Pmakeblock* reference(const lambda* e) {
    auto* p = dyn_as<Lprim>(e);
    if (!p || p->args.size() != 1) return nullptr;
    auto* mb = dyn_as<Pmakeblock>(p->prim);
    if (!mb || mb->tag != 0 || mb->mut != Asttypes::mutable_flag::Mutable) return nullptr;
    return mb;
  }

  const lambda* simplif(const lambda* l) {
    check_stack();
    if (auto* v = dyn_as<Lvar>(l)) {
      if (const lambda* const* t = subst_.find_opt(v->id)) return *t;
      return l;
    }
    if (auto* ap = dyn_as<Lapply>(l)) {
      if (auto args = beta_args(*ap)) {
        auto& fn = as<Lfunction>(ap->ap.func)->fn;
        return simplif(beta_reduce(fn.params, fn.body, *args));
      }
    } else if (auto* fn = dyn_as<Lfunction>(l)) {
      return simplif_function(fn->fn);
    } else if (auto* x = dyn_as<Llet>(l)) {
      return simplif_let(x);
    } else if (auto* m = dyn_as<Lmutlet>(l)) {
      const lambda* b = simplif(m->body);
      return mkmutlet(m->vkind, m->id, simplif(m->arg), b);
    } else if (auto* s = dyn_as<Lseq>(l)) {
      // Caught before the general Lifused case so that an unused step vanishes altogether instead
      // of leaving a unit value in the sequence.
      if (auto* u = dyn_as<Lifused>(s->first)) {
        if (count_var(u->id) == 0) return simplif(s->second);
        const lambda* a = simplif(u->body);
        return make(Lseq{.first = a, .second = simplif(s->second)});
      }
    } else if (auto* u = dyn_as<Lifused>(l)) {
      if (count_var(u->id) > 0) return simplif(u->body);
      return lambda_unit();
    } else if (l->kind == Lmutvar::kind_v || l->kind == Lconst::kind_v) {
      return l;
    }
    return shallow_map([this](const lambda* sub) { return simplif(sub); }, l);
  }

  // A curried function whose body is a curried function becomes one function.
  const lambda* simplif_function(const function_record& f) {
    const lambda* b = simplif(f.body);
    auto* g = dyn_as<Lfunction>(b);
    // The body is already simplified, so nested functions merge from the inside out: two
    // parameters around one give a function of three, if max_arity() permits. The inner function's
    // attributes, location and return kind survive.
    if (full_ && g && f.kind == function_kind::Curried && g->fn.kind == function_kind::Curried &&
        static_cast<int64_t>(f.params.size() + g->fn.params.size()) <= max_arity()) {
      std::vector<param> ps(f.params.begin(), f.params.end());
      ps.insert(ps.end(), g->fn.params.begin(), g->fn.params.end());
      return lfunction(function_kind::Curried, arena().make_list(ps), g->fn.return_kind,
                       g->fn.body, g->fn.attr, g->fn.loc);
    }
    return lfunction(f.kind, f.params, f.return_kind, b, f.attr, f.loc);
  }

  const lambda* simplif_let(const Llet* x) {
    if (auto* w = dyn_as<Lvar>(x->arg); w && full_) {
      // Simplifying the variable first resolves chains: with x bound to w and then y to x, y maps
      // straight to w.
      subst_.add(x->id, simplif(x->arg));
      return simplif(x->body);
    }
    switch (x->lkind) {
      case let_kind::Let_strict: {
        if (const Pmakeblock* mb = reference(x->arg); mb && full_) {
          auto* p = as<Lprim>(x->arg);
          // The let body is simplified before eliminate sees it, so aliases of the reference have
          // already been replaced and do not pass for escapes. If it does escape, the block is
          // rebuilt around the simplified initial value.
          const lambda* init = simplif(p->args[0]);
          const lambda* body = simplif(x->body);
          value_kind kind = Generic_value{};
          if (mb->shape) {
            if (mb->shape->size() != 1) Misc::fatal_error("Simplif.simplify_lets: a reference of several fields");
            kind = (*mb->shape)[0];
          }
          if (const lambda* b = eliminate(x->id, body)) return mkmutlet(kind, x->id, init, b);
          const lambda* block =
              make(Lprim{.prim = p->prim, .args = arena().make_list({init}), .loc = p->loc});
          return mklet(let_kind::Let_strict, x->vkind, x->id, block, body);
        }
        // A strict binding stays even without uses, since evaluating its argument may have
        // effects.
        const lambda* b = simplif(x->body);
        return mklet(let_kind::Let_strict, x->vkind, x->id, simplif(x->arg), b);
      }
      case let_kind::Let_alias: {
        const int64_t n = count_var(x->id);
        if (n == 0) return simplif(x->body);
        // Uses from inside a nested function or loop count 2, so a count of 1 means the only use
        // is in the same body and moving the argument there does not repeat its evaluation.
        if (n == 1 && full_) {
          subst_.add(x->id, simplif(x->arg));
          return simplif(x->body);
        }
        const lambda* a = simplif(x->arg);
        return make(Llet{.lkind = let_kind::Let_alias,
                         .vkind = x->vkind,
                         .id = x->id,
                         .arg = a,
                         .body = simplif(x->body)});
      }
      case let_kind::Let_strict_optional: {
        // Unused, it may go; otherwise it is evaluated where it stands and, unlike an alias, is
        // not moved to a single use.
        if (count_var(x->id) == 0) return simplif(x->body);
        const lambda* b = simplif(x->body);
        return mklet(let_kind::Let_strict_optional, x->vkind, x->id, simplif(x->arg), b);
      }
    }
    return x;
  }

  Ident::Tbl::t<int64_t*> occ_;
  Ident::Tbl::t<const lambda*> subst_;
  // A deque, because occ_ and the bv maps hold pointers to its elements and emplace_back must
  // leave them valid.
  std::deque<int64_t> counters_;
  bool full_;
};

}  // namespace

// On success the result reads and assigns id as a mutable variable, so the caller must bind it as
// one; an escape is reported by exception.
const lambda* eliminate_ref(const Ident::t* id, const lambda* l) {
  if (const lambda* r = eliminate(id, l)) return r;
  throw Real_reference();
}

const lambda* simplify_lets(const lambda* l) { return lets().run(l); }

}  // namespace tavik::Simplif
