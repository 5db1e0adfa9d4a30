/*
 * Builds, walks and rewrites the terms of the intermediate code. The small builders make let,
 * sequence and function nodes, shallow_iter and free_variables walk them, and make_key turns a
 * term into a form that can be compared with others for sharing. Further functions fill in guards
 * that may fail, turn typed paths into variable, global and field accesses, and work on
 * comparisons and attributes. The shared unit and failure terms are null until init has run, and
 * init, reset and next_raise_count share one counter of exit numbers.
 */
#include "tavik/lambda/lambda.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Lambda {

namespace {

// These three are set by init and handed out by the accessors below, so one node may occur in many
// terms.
const structured_constant* the_const_unit = nullptr;
const lambda* the_lambda_unit = nullptr;
const lambda* the_static_fail = nullptr;

// The last exit number given out. Numbers start at 1, which leaves 0 to the_static_fail.
int64_t raise_count = 0;

using Typing_arena::arena;

const lambda* lvar(const Ident::t* id) { return make(Lvar{.id = id}); }

}  // namespace

const structured_constant* const_unit() { return the_const_unit; }
const lambda* lambda_unit() { return the_lambda_unit; }
const lambda* static_fail() { return the_static_fail; }

function_attribute default_function_attribute() { return {}; }

function_attribute default_stub_attribute() {
  function_attribute a;
  a.stub = true;
  return a;
}

// ---- Building terms ----

const structured_constant* const_int(int64_t n) {
  return make(Const_base{.constant = Asttypes::Const_int{n}});
}

int64_t max_arity() {
  // The flag is read at each call, so the limit follows the current setting: 126 parameters for
  // native code, in effect none otherwise.
  return Clflags::native_code ? 126 : std::numeric_limits<int64_t>::max();
}

const lambda* lfunction(function_kind kind, arena_list<param> params, value_kind return_kind,
                        const lambda* body, const function_attribute& attr,
                        const Debuginfo::scoped_location& loc) {
  // A longer parameter list is refused, not split, so the caller must divide it into nested
  // functions beforehand.
  if (static_cast<int64_t>(params.size()) > max_arity())
    throw Assert_failure("lambda/lambda", 358, 2);
  return make(Lfunction{.fn = {.kind = kind,
                               .params = params,
                               .return_kind = return_kind,
                               .body = body,
                               .attr = attr,
                               .loc = loc}});
}

const lambda* name_lambda(let_kind k, const lambda* arg,
                          function_ref<const lambda*(const Ident::t*)> f) {
  // A variable can be repeated freely, so it goes to f as it is and no let is made; k is then
  // unused. Anything else, a mutable variable included, is bound to a fresh name.
  if (auto* v = dyn_as<Lvar>(arg)) return f(v->id);
  const Ident::t* id = Ident::create_local("let");
  // The body has to exist before the let that encloses it, so f runs first.
  const lambda* body = f(id);
  return make(Llet{.lkind = k, .vkind = Generic_value{}, .id = id, .arg = arg, .body = body});
}

const lambda* name_lambda_list(std::span<const lambda* const> args,
                               function_ref<const lambda*(std::span<const lambda* const>)> f) {
  // f receives a span over this local vector, so it must copy whatever it wants to keep after
  // returning.
  std::vector<const lambda*> names;
  std::vector<binding> bound;
  for (const lambda* arg : args) {
    if (arg->kind == lambda::kind_t::Lvar) {
      names.push_back(arg);
    } else {
      const Ident::t* id = Ident::create_local("let");
      names.push_back(lvar(id));
      bound.push_back({id, arg});
    }
  }
  const lambda* body = f(names);
  // Wrapping starts from the last binding, which leaves the first argument outermost and so
  // evaluated first. Arguments x, e1, e2 with x a variable give let a = e1 in let b = e2 in the
  // body f makes from x, a, b.
  for (auto it = bound.rbegin(); it != bound.rend(); ++it)
    body = make(Llet{.lkind = let_kind::Let_strict,
                     .vkind = Generic_value{},
                     .id = it->first,
                     .arg = it->second,
                     .body = body});
  return body;
}

const lambda* make_sequence_of(std::span<const lambda* const> terms) {
  if (terms.empty()) return lambda_unit();
  const lambda* r = terms.back();
  // Nests to the right: a, b, c become a; (b; c). With three terms i takes the values 1 and 0,
  // since the last term is already in r. This is also the shape free_variables_of can follow in
  // its loop.
  for (size_t i = terms.size() - 1; i-- > 0;) r = make(Lseq{.first = terms[i], .second = r});
  return r;
}

const lambda* bind_with_value_kind(let_kind k, const param& id, const lambda* arg,
                                   const lambda* body) {
  // Binding a variable to itself would add nothing, so the body is returned without a let.
  if (auto* v = dyn_as<Lvar>(arg); v && Ident::same(v->id, id.first)) return body;
  return make(Llet{.lkind = k, .vkind = id.second, .id = id.first, .arg = arg, .body = body});
}

const lambda* bind(let_kind k, const Ident::t* id, const lambda* arg, const lambda* body) {
  return bind_with_value_kind(k, {id, Generic_value{}}, arg, body);
}

// ---- Walks ----

void shallow_iter(function_ref<void(const lambda*)> tail,
                  function_ref<void(const lambda*)> non_tail, const lambda* l) {
  auto each = [](function_ref<void(const lambda*)> f, arena_list<const lambda*> ls) {
    for (const lambda* x : ls) f(x);
  };
  // Only the direct children are visited; going deeper is up to the callbacks. A child goes to
  // tail when its value becomes the value of l, and to non_tail otherwise.
  switch (l->kind) {
    case Lvar::kind_v:
    case Lmutvar::kind_v:
    case Lconst::kind_v:
      return;
    case Lapply::kind_v: {
      auto& ap = as<Lapply>(l)->ap;
      non_tail(ap.func);
      each(non_tail, ap.args);
      return;
    }
    case Lfunction::kind_v:
      // The body runs when the function is called, not as the last step of the term that creates
      // it, so it is never a tail child here.
      return non_tail(as<Lfunction>(l)->fn.body);
    case Llet::kind_v: {
      auto* x = as<Llet>(l);
      non_tail(x->arg);
      return tail(x->body);
    }
    case Lmutlet::kind_v: {
      auto* x = as<Lmutlet>(l);
      non_tail(x->arg);
      return tail(x->body);
    }
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(l);
      // The body is visited before the bindings, which matters to a callback that gathers results
      // in order.
      tail(x->body);
      for (auto& [id, e] : x->bindings) non_tail(e);
      return;
    }
    case Lprim::kind_v: {
      auto* x = as<Lprim>(l);
      // The second operand gives the result of the whole operation when it is reached, so it is in
      // tail position. Arguments of other primitives are not, as the primitive still has to run on
      // them.
      const bool seq_op = x->prim->kind == Psequand::kind_v || x->prim->kind == Psequor::kind_v;
      if (seq_op && x->args.size() == 2) {
        non_tail(x->args[0]);
        return tail(x->args[1]);
      }
      return each(non_tail, x->args);
    }
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(l);
      non_tail(x->arg);
      for (auto& [n, e] : x->sw.consts) tail(e);
      for (auto& [n, e] : x->sw.blocks) tail(e);
      if (x->sw.fail_action) tail(*x->sw.fail_action);
      return;
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(l);
      non_tail(x->arg);
      for (auto& [s, e] : x->cases) tail(e);
      if (x->default_) tail(*x->default_);
      return;
    }
    case Lexit::kind_v:
      return each(non_tail, as<Lexit>(l)->args);
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(l);
      // The body of a static catch is a tail child, unlike the body of Ltry below, whose exception
      // handler must stay installed until that body ends.
      tail(x->body);
      return tail(x->handler);
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(l);
      non_tail(x->body);
      return tail(x->handler);
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(l);
      non_tail(x->cond);
      tail(x->ifso);
      return tail(x->ifnot);
    }
    case Lseq::kind_v: {
      auto* x = as<Lseq>(l);
      non_tail(x->first);
      return tail(x->second);
    }
    case Lwhile::kind_v: {
      auto* x = as<Lwhile>(l);
      // The values of a loop's condition and body are not the value of the loop, so neither is a
      // tail child.
      non_tail(x->cond);
      return non_tail(x->body);
    }
    case Lfor::kind_v: {
      auto* x = as<Lfor>(l);
      non_tail(x->start);
      non_tail(x->end);
      return non_tail(x->body);
    }
    case Lassign::kind_v:
      return non_tail(as<Lassign>(l)->value);
    case Lsend::kind_v: {
      auto* x = as<Lsend>(l);
      non_tail(x->met);
      non_tail(x->obj);
      return each(non_tail, x->args);
    }
    case Levent::kind_v:
      return tail(as<Levent>(l)->body);
    case Lifused::kind_v:
      return tail(as<Lifused>(l)->body);
  }
}

void iter_head_constructor(function_ref<void(const lambda*)> f, const lambda* l) {
  // Giving f as both callbacks makes it see each direct child whatever its position.
  shallow_iter(f, f, l);
}

void iter_opt(function_ref<void(const lambda*)> f, const std::optional<const lambda*>& l) {
  if (l) f(*l);
}

namespace {

using id_set = Ident::Set::t;

// Declared ahead because the helpers below and the walk call one another.
id_set free_variables_of(const lambda* l);

id_set free_in(std::span<const lambda* const> ls, id_set s) {
  for (const lambda* x : ls) s = s.union_(free_variables_of(x));
  return s;
}

id_set without_params(id_set s, arena_list<param> params) {
  for (auto& [id, k] : params) s = s.remove(id);
  return s;
}

// A node that is neither a let nor a sequence.
id_set free_in_node(const lambda* l) {
  switch (l->kind) {
    case Lvar::kind_v:
      return id_set::singleton(as<Lvar>(l)->id);
    case Lmutvar::kind_v:
      return id_set::singleton(as<Lmutvar>(l)->id);
    case Lconst::kind_v:
      return {};
    case Lapply::kind_v: {
      auto& ap = as<Lapply>(l)->ap;
      return free_in(ap.args, free_variables_of(ap.func));
    }
    case Lfunction::kind_v: {
      auto& fn = as<Lfunction>(l)->fn;
      return without_params(free_variables_of(fn.body), fn.params);
    }
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(l);
      id_set s = free_variables_of(x->body);
      // All the unions come before any removal, because each binding may mention the others.
      // Removing a name early would let a later binding bring it back.
      for (auto& [id, e] : x->bindings) s = s.union_(free_variables_of(e));
      for (auto& [id, e] : x->bindings) s = s.remove(id);
      return s;
    }
    case Lprim::kind_v:
      return free_in(as<Lprim>(l)->args, {});
    case Lexit::kind_v:
      return free_in(as<Lexit>(l)->args, {});
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(l);
      id_set s = free_variables_of(x->arg);
      for (auto& [n, e] : x->sw.consts) s = s.union_(free_variables_of(e));
      for (auto& [n, e] : x->sw.blocks) s = s.union_(free_variables_of(e));
      if (x->sw.fail_action) s = s.union_(free_variables_of(*x->sw.fail_action));
      return s;
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(l);
      id_set s = free_variables_of(x->arg);
      for (auto& [str, e] : x->cases) s = s.union_(free_variables_of(e));
      if (x->default_) s = s.union_(free_variables_of(*x->default_));
      return s;
    }
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(l);
      // The parameters are bound in the handler only, so they are taken out before the body's
      // variables join in; the same name free in the body stays free. Ltry does likewise with its
      // exception variable.
      return without_params(free_variables_of(x->handler), x->params)
          .union_(free_variables_of(x->body));
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(l);
      return free_variables_of(x->handler).remove(x->id).union_(free_variables_of(x->body));
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(l);
      return free_variables_of(x->cond)
          .union_(free_variables_of(x->ifso))
          .union_(free_variables_of(x->ifnot));
    }
    case Lwhile::kind_v: {
      auto* x = as<Lwhile>(l);
      return free_variables_of(x->cond).union_(free_variables_of(x->body));
    }
    case Lfor::kind_v: {
      auto* x = as<Lfor>(l);
      // The loop variable is in scope in the body but not in the two bounds, so it is removed from
      // the body's set alone.
      return free_variables_of(x->start)
          .union_(free_variables_of(x->end))
          .union_(free_variables_of(x->body).remove(x->id));
    }
    case Lassign::kind_v: {
      auto* x = as<Lassign>(l);
      // A variable that is assigned counts as free even if nothing reads it.
      return free_variables_of(x->value).add(x->id);
    }
    case Lsend::kind_v: {
      auto* x = as<Lsend>(l);
      return free_in(x->args, free_variables_of(x->met).union_(free_variables_of(x->obj)));
    }
    case Levent::kind_v:
      return free_variables_of(as<Levent>(l)->body);
    case Lifused::kind_v:
      return free_variables_of(as<Lifused>(l)->body);
    // free_variables_of peels these three off before it calls this function, so reaching them is
    // an internal error.
    case Llet::kind_v:
    case Lmutlet::kind_v:
    case Lseq::kind_v:
      break;
  }
  Misc::fatal_error("Lambda.free_variables");
}

// Chains of lets and sequences, as long as programs are, are walked in a loop.
id_set free_variables_of(const lambda* l) {
  // Recursion remains for let arguments, the first halves of sequences and the children of other
  // nodes, so the stack is still checked.
  check_stack();
  std::vector<const lambda*> spine;
  // Walks down through the bodies and remembers each let or sequence passed, so a long program
  // does not cost one stack frame for each of its definitions.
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
  id_set r = free_in_node(l);
  // Goes back up from the innermost node. In let x = y in (x; z) the end of the spine gives {z},
  // the sequence makes it {x, z}, and the let removes x and adds y, giving {y, z}. A let's name is
  // removed before its argument is added, because the argument lies outside its scope.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    if (auto* x = dyn_as<Llet>(*it))
      r = free_variables_of(x->arg).union_(r.remove(x->id));
    else if (auto* m = dyn_as<Lmutlet>(*it))
      r = free_variables_of(m->arg).union_(r.remove(m->id));
    else
      r = free_variables_of(as<Lseq>(*it)->first).union_(r);
  }
  return r;
}

}  // namespace

Ident::Set::t free_variables(const lambda* l) { return free_variables_of(l); }

Ident::Set::t free_variables_list(Ident::Set::t set, std::span<const lambda* const> ls) {
  return free_in(ls, std::move(set));
}

// ---- Sharing keys ----

namespace {

using key_env = Ident::tbl<const lambda*>;

// Each call of `key` is one node visited; past `max_key_size` the walk gives up, as it does on
// the kinds never shared. Giving up is a null result, passed up.
class key_maker {
 public:
  // Rebuilds l with let-bound variables replaced through env, so that the names chosen in the
  // program do not show in the key. A null from any child is passed straight up, which makes the
  // whole term unshareable.
  const lambda* key(const lambda* l, const key_env& env) {
    // The count runs over the whole term, not over one branch: max_key_size calls succeed and the
    // next one fails.
    if (++count_ > max_key_size) return nullptr;
    check_stack();
    switch (l->kind) {
      case Lvar::kind_v:
        // A variable bound on the way here becomes what env holds for it, which after an alias can
        // be a whole term. A variable free in the term stands for itself.
        if (auto* t = Ident::find_same_opt(as<Lvar>(l)->id, env)) return *t;
        return l;
      case Lmutvar::kind_v:
        if (auto* t = Ident::find_same_opt(as<Lmutvar>(l)->id, env)) return *t;
        return l;
      case Lconst::kind_v: {
        auto* b = dyn_as<Const_base>(as<Lconst>(l)->constant);
        // One string constant anywhere in a term is enough to leave the whole term without a key.
        if (b && std::holds_alternative<Asttypes::Const_string>(b->constant)) return nullptr;
        return l;
      }
      case Lapply::kind_v: {
        auto& ap = as<Lapply>(l)->ap;
        auto args = list(ap.args, env);
        if (!args) return nullptr;
        const lambda* func = key(ap.func, env);
        if (!func) return nullptr;
        // The call's location is left out, so the same call written in two places can get the same
        // key. The attributes stay, as calls that differ in them are not interchangeable.
        return make(Lapply{.ap = {.func = func,
                                  .args = *args,
                                  .loc = Debuginfo::Unknown_location{},
                                  .tailcall = ap.tailcall,
                                  .inlined = ap.inlined,
                                  .specialised = ap.specialised}});
      }
      case Llet::kind_v: {
        auto* x = as<Llet>(l);
        // An alias leaves no let behind: the key of its argument takes the place of the variable,
        // so let x = a in f x gets the same key as f a. The argument is still keyed when x is
        // unused, and can still make the whole term fail.
        if (x->lkind == let_kind::Let_alias) {
          const lambda* a = key(x->arg, env);
          if (!a) return nullptr;
          return key(x->body, Ident::add(x->id, a, env));
        }
        // let x = e in x means e, so both get one key.
        if (auto* v = dyn_as<Lvar>(x->body); v && Ident::same(v->id, x->id))
          return key(x->arg, env);
        // The new name is drawn before the argument is walked, so an outer let takes its name
        // ahead of any let inside that argument.
        const Ident::t* y = gen_(x->id);
        // The argument is keyed in the old env, since x is not yet in scope there; only the body
        // sees the extended one.
        const lambda* a = key(x->arg, env);
        if (!a) return nullptr;
        const lambda* b = key(x->body, Ident::add(x->id, lvar(y), env));
        if (!b) return nullptr;
        return make(Llet{.lkind = x->lkind, .vkind = x->vkind, .id = y, .arg = a, .body = b});
      }
      case Lmutlet::kind_v: {
        auto* x = as<Lmutlet>(l);
        const Ident::t* y = gen_(x->id);
        const lambda* a = key(x->arg, env);
        if (!a) return nullptr;
        // The replacement is an Lmutvar, so uses of the variable in the body remain uses of a
        // mutable one.
        const lambda* b = key(x->body, Ident::add(x->id, make(Lmutvar{.id = y}), env));
        if (!b) return nullptr;
        return make(Lmutlet{.vkind = x->vkind, .id = y, .arg = a, .body = b});
      }
      case Lprim::kind_v: {
        auto* x = as<Lprim>(l);
        auto args = list(x->args, env);
        if (!args) return nullptr;
        return make(Lprim{.prim = x->prim, .args = *args, .loc = Debuginfo::Unknown_location{}});
      }
      case Lswitch::kind_v: {
        auto* x = as<Lswitch>(l);
        // A copy is edited, so the switch being keyed is not altered and the fields not set below
        // carry over.
        switch_record sw = x->sw;
        if (sw.fail_action) {
          sw.fail_action = key(*sw.fail_action, env);
          // The optional is filled even when key fails, so the pointer inside it has to be tested.
          // The default of a string switch is tested in the same way.
          if (!*sw.fail_action) return nullptr;
        }
        auto blocks = cases(sw.blocks, env);
        if (!blocks) return nullptr;
        auto consts = cases(sw.consts, env);
        if (!consts) return nullptr;
        const lambda* arg = key(x->arg, env);
        if (!arg) return nullptr;
        sw.blocks = *blocks;
        sw.consts = *consts;
        return make(Lswitch{.arg = arg, .sw = sw, .loc = x->loc});
      }
      case Lstringswitch::kind_v: {
        auto* x = as<Lstringswitch>(l);
        std::optional<const lambda*> def;
        if (x->default_) {
          def = key(*x->default_, env);
          if (!*def) return nullptr;
        }
        auto cs = cases(x->cases, env);
        if (!cs) return nullptr;
        const lambda* arg = key(x->arg, env);
        if (!arg) return nullptr;
        return make(Lstringswitch{
            .arg = arg, .cases = *cs, .default_ = def, .loc = Debuginfo::Unknown_location{}});
      }
      case Lexit::kind_v: {
        auto* x = as<Lexit>(l);
        auto args = list(x->args, env);
        if (!args) return nullptr;
        // The exit number is kept, so jumps to different handlers have different keys.
        return make(Lexit{.exit = x->exit, .args = *args});
      }
      case Lcatch::kind_v: {
        auto* x = as<Lcatch>(l);
        const lambda* h = key(x->handler, env);
        if (!h) return nullptr;
        const lambda* b = key(x->body, env);
        if (!b) return nullptr;
        // The parameters keep their own idents here, as does the variable of Ltry. Two catches
        // alike except for those idents therefore get different keys.
        return make(Lcatch{.body = b, .exit = x->exit, .params = x->params, .handler = h});
      }
      case Ltry::kind_v: {
        auto* x = as<Ltry>(l);
        const lambda* h = key(x->handler, env);
        if (!h) return nullptr;
        const lambda* b = key(x->body, env);
        if (!b) return nullptr;
        return make(Ltry{.body = b, .id = x->id, .handler = h});
      }
      case Lif::kind_v: {
        auto* x = as<Lif>(l);
        // The branches are walked from last to first. The order matters to gen_, which hands out
        // names as lets are met, so it must be the same for every term compared.
        const lambda* e = key(x->ifnot, env);
        if (!e) return nullptr;
        const lambda* t = key(x->ifso, env);
        if (!t) return nullptr;
        const lambda* c = key(x->cond, env);
        if (!c) return nullptr;
        return make(Lif{.cond = c, .ifso = t, .ifnot = e});
      }
      case Lseq::kind_v: {
        auto* x = as<Lseq>(l);
        const lambda* b = key(x->second, env);
        if (!b) return nullptr;
        const lambda* a = key(x->first, env);
        if (!a) return nullptr;
        return make(Lseq{.first = a, .second = b});
      }
      case Lassign::kind_v: {
        auto* x = as<Lassign>(l);
        const lambda* v = key(x->value, env);
        if (!v) return nullptr;
        return make(Lassign{.id = x->id, .value = v});
      }
      case Lsend::kind_v: {
        auto* x = as<Lsend>(l);
        auto args = list(x->args, env);
        if (!args) return nullptr;
        const lambda* obj = key(x->obj, env);
        if (!obj) return nullptr;
        const lambda* met = key(x->met, env);
        if (!met) return nullptr;
        return make(Lsend{.mkind = x->mkind,
                          .met = met,
                          .obj = obj,
                          .args = *args,
                          .loc = Debuginfo::Unknown_location{}});
      }
      case Lifused::kind_v: {
        auto* x = as<Lifused>(l);
        const lambda* b = key(x->body, env);
        if (!b) return nullptr;
        return make(Lifused{.id = x->id, .body = b});
      }
      case Lfunction::kind_v:
      case Lletrec::kind_v:
      case Lwhile::kind_v:
      case Lfor::kind_v:
      case Levent::kind_v:
        return nullptr;
    }
    return nullptr;
  }

 private:
  std::optional<arena_list<const lambda*>> list(arena_list<const lambda*> ls,
                                                const key_env& env) {
    // Room for the full length is taken before any key is known to succeed, and on failure it is
    // simply left unused in the arena. of_storage is given no length, so the size passed here must
    // be exact.
    auto* items = arena().list_storage<const lambda*>(ls.size());
    for (size_t i = 0; i < ls.size(); ++i) {
      const lambda* k = key(ls[i], env);
      if (!k) return std::nullopt;
      new (items + i) const lambda*(k);
    }
    return arena_list<const lambda*>::of_storage(items);
  }
  template <class K>
  std::optional<arena_list<std::pair<K, const lambda*>>> cases(
      arena_list<std::pair<K, const lambda*>> cs, const key_env& env) {
    using C = std::pair<K, const lambda*>;
    // Works as list does, but carries each case's label over unchanged. The order of the cases is
    // kept too, so the same cases in another order give another key.
    auto* items = arena().list_storage<C>(cs.size());
    for (size_t i = 0; i < cs.size(); ++i) {
      const lambda* k = key(cs[i].second, env);
      if (!k) return std::nullopt;
      new (items + i) C(cs[i].first, k);
    }
    return arena_list<C>::of_storage(items);
  }

  int count_ = 0;
  Ident::key_generator gen_ = Ident::make_key_generator();
};

}  // namespace

std::optional<const lambda*> make_key(const lambda* l) {
  // A new key_maker for each term restarts both the node count and the generated names; a shared
  // one would make a key depend on the terms keyed earlier.
  key_maker m;
  if (const lambda* k = m.key(l, Ident::empty<const lambda*>)) return k;
  return std::nullopt;
}

// ---- Static exits and guards ----

int64_t next_raise_count() { return ++raise_count; }

// Numbers repeat after this, so terms made before and after a reset should not be mixed.
void reset() { raise_count = 0; }

bool is_guarded(const lambda* l) {
  for (;;) {
    // The first Lif reached settles the answer: it is a guard only if its else branch is exit 0
    // without arguments. So let x = a in if c then t else exit 0 is guarded, while a plain t is
    // not.
    if (auto* x = dyn_as<Lif>(l)) {
      auto* e = dyn_as<Lexit>(x->ifnot);
      return e && e->exit == 0 && e->args.empty();
    }
    if (auto* x = dyn_as<Llet>(l))
      l = x->body;
    else if (auto* x = dyn_as<Levent>(l))
      l = x->body;
    else
      return false;
  }
}

const lambda* patch_guarded(const lambda* patch, const lambda* l) {
  // Nodes are rebuilt from the top down to the guard and the given term is left as it was. The
  // patch ends up inside the lets on that path, so their variables are in scope in it.
  if (auto* x = dyn_as<Lif>(l)) {
    if (auto* e = dyn_as<Lexit>(x->ifnot); e && e->exit == 0 && e->args.empty())
      return make(Lif{.cond = x->cond, .ifso = x->ifso, .ifnot = patch});
  } else if (auto* x = dyn_as<Llet>(l)) {
    return make(Llet{.lkind = x->lkind,
                     .vkind = x->vkind,
                     .id = x->id,
                     .arg = x->arg,
                     .body = patch_guarded(patch, x->body)});
  } else if (auto* x = dyn_as<Levent>(l)) {
    return make(Levent{.body = patch_guarded(patch, x->body), .ev = x->ev});
  }
  // Also reached when an Lif has some other else branch. Callers must make sure that is_guarded
  // holds first.
  Misc::fatal_error("Lambda.patch_guarded");
}

// ---- Run-time addresses and paths ----

const lambda* transl_address(const Debuginfo::scoped_location& loc, const Env::address* a) {
  // Each step of the address becomes one field read around its parent. Field 0 of field 2 of M
  // gives Pfield 0 applied to Pfield 2 applied to M.
  if (auto* d = dyn_as<Env::Address_dot>(a)) {
    return make(Lprim{.prim = make(Pfield{.index = d->position}),
                      .args = arena().make_list({transl_address(loc, d->parent)}),
                      .loc = loc});
  }
  const Ident::t* id = as<Env::Address_ident>(a)->id;
  // The root is loaded from the global table when its ident is global, and is otherwise an
  // ordinary variable in scope.
  if (Ident::global(id))
    return make(Lprim{.prim = make(Pgetglobal{.id = id}), .args = {}, .loc = loc});
  return lvar(id);
}

const lambda* transl_path(address_finder find, const Debuginfo::scoped_location& loc,
                          const Env::t* env, const Path::t* path) {
  const Env::address* a;
  // find decides which kind of thing the path names, as the wrappers below show. A path that env
  // does not know is an internal error here, not a failure the caller could handle.
  try {
    a = find(path, env);
  } catch (const Not_found&) {
    Misc::fatal_error("Cannot find address for: " + Path::name(path));
  }
  return transl_address(loc, a);
}

const lambda* transl_module_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                 const Path::t* path) {
  return transl_path(Env::find_module_address, loc, env, path);
}
const lambda* transl_value_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                const Path::t* path) {
  return transl_path(Env::find_value_address, loc, env, path);
}
const lambda* transl_extension_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                    const Path::t* path) {
  return transl_path(Env::find_constructor_address, loc, env, path);
}
const lambda* transl_class_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                const Path::t* path) {
  return transl_path(Env::find_class_address, loc, env, path);
}

const lambda* transl_prim(std::string_view m, std::string_view v) {
  const Ident::t* id = Ident::create_persistent(m);
  // The lookup environment holds the module m and nothing else, so definitions in the program
  // being compiled cannot hide the value.
  const Env::t* env = Env::add_persistent_structure(id, Env::empty());
  Arena& a = arena();
  const Longident::t* lid = a.make(Longident::Lid_dot{
      .prefix = a.make(Longident::Lid_simple{.name = a.make_string(m)}),
      .name = a.make_string(v)});
  const Path::t* path;
  try {
    path = Env::find_value_by_name(lid, env).first;
  } catch (const Not_found&) {
    Misc::fatal_error("Primitive " + std::string(v) + " not found.");
  }
  return transl_value_path(Debuginfo::Unknown_location{}, env, path);
}

// ---- Small operations ----

integer_comparison negate_integer_comparison(integer_comparison c) {
  using enum integer_comparison;
  // Integers are totally ordered, so the opposite of a < b is simply a >= b. Negating twice gives
  // the first comparison back.
  switch (c) {
    case Cmp_eq: return Cmp_ne;
    case Cmp_ne: return Cmp_eq;
    case Cmp_lt: return Cmp_ge;
    case Cmp_gt: return Cmp_le;
    case Cmp_le: return Cmp_gt;
    case Cmp_ge: return Cmp_lt;
  }
  return c;
}

integer_comparison swap_integer_comparison(integer_comparison c) {
  using enum integer_comparison;
  // Gives the comparison to use once the operands trade places: a < b becomes b > a, while
  // equality and inequality stay the same. This is not negation.
  switch (c) {
    case Cmp_eq: return Cmp_eq;
    case Cmp_ne: return Cmp_ne;
    case Cmp_lt: return Cmp_gt;
    case Cmp_gt: return Cmp_lt;
    case Cmp_le: return Cmp_ge;
    case Cmp_ge: return Cmp_le;
  }
  return c;
}

float_comparison negate_float_comparison(float_comparison c) {
  using enum float_comparison;
  // With a NaN operand both a < b and a >= b are false, so "not less" cannot be written as
  // "greater or equal" and each ordering has its own negated form.
  switch (c) {
    case Fcmp_eq: return Fcmp_neq;
    case Fcmp_neq: return Fcmp_eq;
    case Fcmp_lt: return Fcmp_nlt;
    case Fcmp_nlt: return Fcmp_lt;
    case Fcmp_gt: return Fcmp_ngt;
    case Fcmp_ngt: return Fcmp_gt;
    case Fcmp_le: return Fcmp_nle;
    case Fcmp_nle: return Fcmp_le;
    case Fcmp_ge: return Fcmp_nge;
    case Fcmp_nge: return Fcmp_ge;
  }
  return c;
}

float_comparison swap_float_comparison(float_comparison c) {
  using enum float_comparison;
  // A negated form stays negated when the operands trade places: not (a < b) is not (b > a).
  switch (c) {
    case Fcmp_eq: return Fcmp_eq;
    case Fcmp_neq: return Fcmp_neq;
    case Fcmp_lt: return Fcmp_gt;
    case Fcmp_nlt: return Fcmp_ngt;
    case Fcmp_gt: return Fcmp_lt;
    case Fcmp_ngt: return Fcmp_nlt;
    case Fcmp_le: return Fcmp_ge;
    case Fcmp_nle: return Fcmp_nge;
    case Fcmp_ge: return Fcmp_le;
    case Fcmp_nge: return Fcmp_nle;
  }
  return c;
}

std::string raise_kind(raise_mode m) {
  switch (m) {
    case raise_mode::Raise: return "raise";
    case raise_mode::Reraise: return "reraise";
    case raise_mode::Raise_notrace: return "raise_notrace";
  }
  return "";
}

std::optional<inline_attribute> merge_inline_attributes(const inline_attribute& a,
                                                        const inline_attribute& b) {
  // A default gives way to the other side, and two equal attributes merge into one. Two different
  // explicit ones give no result, and the caller has to deal with the conflict.
  if (std::holds_alternative<Default_inline>(a)) return b;
  if (std::holds_alternative<Default_inline>(b)) return a;
  if (equal_inline_attribute(a, b)) return a;
  return std::nullopt;
}

bool function_is_curried(const function_record& r) { return r.kind == function_kind::Curried; }

std::optional<std::vector<const lambda*>> find_exact_application(
    function_kind kind, int64_t arity, std::span<const lambda* const> args) {
  // A curried function of arity 2 is applied exactly by two arguments. Any other kind takes a
  // single argument that must be a block with arity fields, and the fields are returned in its
  // place.
  if (kind == function_kind::Curried) {
    if (static_cast<int64_t>(args.size()) != arity) return std::nullopt;
    return std::vector<const lambda*>(args.begin(), args.end());
  }
  if (args.size() != 1) return std::nullopt;
  if (auto* p = dyn_as<Lprim>(args[0]); p && p->prim->kind == Pmakeblock::kind_v) {
    if (static_cast<int64_t>(p->args.size()) != arity) return std::nullopt;
    return std::vector<const lambda*>(p->args.begin(), p->args.end());
  }
  if (auto* c = dyn_as<Lconst>(args[0])) {
    auto* b = dyn_as<Const_block>(c->constant);
    if (!b || static_cast<int64_t>(b->fields.size()) != arity) return std::nullopt;
    std::vector<const lambda*> r;
    // The fields of a constant block are bare constants, so each is wrapped to become a term of
    // its own.
    for (const structured_constant* f : b->fields) r.push_back(make(Lconst{.constant = f}));
    return r;
  }
  // A block that is only known through a variable, for example, cannot be taken apart here.
  return std::nullopt;
}

bool equal_primitive(const primitive* a, const primitive* b) { return compare(a, b) == 0; }
bool equal_value_kind(const value_kind& a, const value_kind& b) { return a == b; }
bool equal_boxed_integer(boxed_integer a, boxed_integer b) {
  return Primitive::equal_boxed_integer(a, b);
}
bool equal_inline_attribute(const inline_attribute& a, const inline_attribute& b) {
  return a == b;
}
bool equal_specialise_attribute(specialise_attribute a, specialise_attribute b) { return a == b; }
bool equal_meth_kind(meth_kind a, meth_kind b) { return a == b; }

void init() {
  // These nodes are held in static variables, so they are made in the process arena and not in
  // whichever arena the caller has current.
  Typing_arena::scope in_process(Typing_arena::process());
  // Unit is the integer constant 0. It must be made before the next line, which wraps it in a
  // term.
  the_const_unit = const_int(0);
  the_lambda_unit = make(Lconst{.constant = the_const_unit});
  // Exit 0 without arguments is the form that is_guarded and patch_guarded look for.
  the_static_fail = make(Lexit{.exit = 0, .args = {}});
  raise_count = 0;
}

}  // namespace tavik::Lambda
