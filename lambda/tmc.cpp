// The tail-modulo-constructor pass: the traversal of a whole unit, which splits every candidate
// into its direct and destination-passing versions, and the examination of a candidate's body,
// which gives each term in TMC position its choice of code.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/lambda/tmc.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Tmc {

using term = const Lambda::lambda*;

// Both arguments are shown as opaque; the readable message comes from the handler that `init`
// registers.
std::string Error::to_string() const {
  return exn_form("Tmc.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

namespace {

using Typing_arena::arena;

Location::t location_of(const Debuginfo::scoped_location& loc) {
  return Debuginfo::Scoped_location::to_location(loc);
}

// ---- Choices ----

// What the examination of a term gives: its destination-passing code, its direct code (run
// when asked for, afresh each time), and the calls it could transform.
template <class T>
struct term_choice {
  // Takes a destination and yields code that writes the result there.
  dps<T> dps_code;
  // A closure, because both codes of a term may be wanted: `traverse_binding` takes the direct
  // code for one version and the destination-passing code for the other.
  std::function<T()> direct;
  std::vector<tmc_call> tmc_calls;
  // Set by a transformable call and cleared by a constructor around it. It tells an enclosing
  // constructor to fill its hole through a destination even in direct code.
  bool prefers_dps = false;
  // Whether one of the calls carries an explicit tail-call annotation, which settles a choice
  // between several arguments.
  bool explicit_ = false;
};

namespace Choice {

// The choice for a term with nothing to transform: the direct code is the term itself and the list
// of calls is empty.
term_choice<term> lambda(term v) {
  return {Tmc::lambda(v), [v] { return v; }, {}, false, false};
}

// Applies `f` to the result of either code. The calls and flags pass through unchanged, since `f`
// only rebuilds what surrounds the term.
template <class T, class F>
auto map(F f, const term_choice<T>& c) -> term_choice<decltype(f(std::declval<T>()))> {
  return {Tmc::map(f, c.dps_code), [f, direct = c.direct] { return f(direct()); }, c.tmc_calls,
          c.prefers_dps, c.explicit_};
}

// Combines alternatives such as the branches of a conditional; one branch with a call is enough to
// give the pair its calls and flags.
template <class A, class B>
term_choice<std::pair<A, B>> pair(const term_choice<A>& a, const term_choice<B>& b) {
  std::vector<tmc_call> calls = a.tmc_calls;
  calls.insert(calls.end(), b.tmc_calls.begin(), b.tmc_calls.end());
  return {Tmc::pair(a.dps_code, b.dps_code),
          [da = a.direct, db = b.direct] {
            // Separate statements fix the order, second then first; as two arguments of one call
            // they would run in an unspecified order.
            B y = db();
            A x = da();
            return std::pair<A, B>(std::move(x), std::move(y));
          },
          std::move(calls), a.prefers_dps || b.prefers_dps, a.explicit_ || b.explicit_};
}

term_choice<std::monostate> unit() {
  return {Tmc::unit(), [] { return std::monostate{}; }, {}, false, false};
}

// An absent term becomes the empty choice, so a switch without a default contributes no calls.
term_choice<std::optional<term>> option(const std::optional<term_choice<term>>& c) {
  if (!c) return map([](std::monostate) { return std::optional<term>(); }, unit());
  return map([](term t) { return std::optional<term>(t); }, *c);
}

// Paired element by element; the empty list is the empty choice.
term_choice<std::vector<term>> list(std::span<const term_choice<term>> cs) {
  if (cs.empty()) return map([](std::monostate) { return std::vector<term>(); }, unit());
  // The recursion has already built the tail of the list, so the head goes in at the front: for a,
  // b, c the vector grows as c, then b c, then a b c.
  return map(
      [](std::pair<term, std::vector<term>> p) {
        p.second.insert(p.second.begin(), p.first);
        // The explicit move avoids a copy, because a member of a parameter is not moved implicitly
        // on return.
        return std::move(p.second);
      },
      pair(cs.front(), list(cs.subspan(1))));
}

term direct(const term_choice<term>& c) { return c.direct(); }

term dps(const term_choice<term>& c, bool tail, const destination& d) { return run(c.dps_code, tail, d); }

bool has_tmc_calls(const term_choice<term>& c) { return !c.tmc_calls.empty(); }
bool is_explicit(const term_choice<term>& c) { return c.explicit_; }

}  // namespace Choice

// The fragment with its code run out of tail position: the body of a try.
template <class T>
dps<T> not_in_tail(const dps<T>& d) {
  // Ignores the flag it is given and passes false on. A call in the body must return into the try
  // so that its handler stays in force, even when the whole try is in tail position.
  return {[code = d.code](const pending& p, bool, const destination& dst) { return code(p, false, dst); },
          d.use_count};
}

// ---- The search for the argument to transform ----

struct No_tmc_call {
  // No argument has a call; these are the direct codes of all of them, ready for the block.
  std::vector<term> args;
};
// One argument is chosen. Its neighbours are already reduced to direct code, while it remains a
// choice because the block may need either of its codes.
struct Nonambiguous {
  std::vector<term> before;
  term_choice<term> chosen;
  std::vector<term> after;
};
// Several arguments compete. `explicit_` tells whether they are the annotated ones, and `subterms`
// holds just the competitors, not every argument.
struct Ambiguous {
  bool explicit_;
  std::vector<term_choice<term>> subterms;
};
using tmc_search_result = std::variant<No_tmc_call, Nonambiguous, Ambiguous>;

// The first choice with calls (an explicit one in explicit mode): the direct codes of those
// before it produced as the walk passes them, those after it once it is found.
Nonambiguous nonambiguous(bool explicit_mode, std::span<const term_choice<term>> choices) {
  std::vector<term> before;
  size_t i = 0;
  for (; i < choices.size(); ++i) {
    const term_choice<term>& c = choices[i];
    if (Choice::has_tmc_calls(c) && (!explicit_mode || Choice::is_explicit(c))) break;
    before.push_back(Choice::direct(c));
  }
  if (i == choices.size()) Misc::fatal_error("Tmc.nonambiguous: no call to choose");
  std::vector<term> after;
  for (size_t j = i + 1; j < choices.size(); ++j) after.push_back(Choice::direct(choices[j]));
  return {std::move(before), choices[i], std::move(after)};
}

// Annotations matter only when several arguments have calls. With calls in the first and third
// arguments and no annotation, the result is ambiguous; if just the third has an explicit one, it
// is chosen and the first keeps its ordinary call.
tmc_search_result find_nonambiguous_tmc_call(std::span<const term_choice<term>> choices) {
  std::vector<term_choice<term>> with_calls;
  for (const term_choice<term>& c : choices)
    if (Choice::has_tmc_calls(c)) with_calls.push_back(c);
  if (with_calls.empty()) {
    std::vector<term> args;
    for (const term_choice<term>& c : choices) args.push_back(Choice::direct(c));
    return No_tmc_call{std::move(args)};
  }
  if (with_calls.size() == 1) return nonambiguous(false, choices);
  std::vector<term_choice<term>> explicit_ones;
  for (const term_choice<term>& c : with_calls)
    if (Choice::is_explicit(c)) explicit_ones.push_back(c);
  if (explicit_ones.empty()) return Ambiguous{false, std::move(with_calls)};
  if (explicit_ones.size() == 1) return nonambiguous(true, choices);
  return Ambiguous{true, std::move(explicit_ones)};
}

// ---- The examination ----

// More parameters than the destination-passing version can take with its two more.
bool over_native_arity(const Lambda::function_record& fn) {
  return static_cast<int64_t>(fn.params.size()) + 2 > Lambda::max_arity();
}

// Looks at the attribute alone, unlike `find_candidate`, so that `traverse_binding` can warn about
// a marked function that was refused.
bool marked(term t) {
  auto* f = dyn_as<Lambda::Lfunction>(t);
  return f && f->fn.attr.tail_mod_cons;
}

term_choice<term> choice(const context& ctx, bool tail, term t);

// A call is transformable when it names a specialized function, has exactly its arguments and is
// not annotated against it. Any other call becomes a plain value through `give_up`.
term_choice<term> choice_apply(const context& ctx, bool tail, const Lambda::Lapply& ap) {
  const Lambda::apply_record& r = ap.ap;
  auto give_up = [&] {
    Lambda::apply_record kept = r;
    // A negative annotation met in tail position is reset to the default; elsewhere the call keeps
    // its annotation as written.
    if (auto* e = std::get_if<Lambda::Tailcall_expected>(&r.tailcall); e && !e->expected && tail)
      kept.tailcall = Lambda::Default_tailcall{};
    return Choice::lambda(Lambda::make(Lambda::Lapply{.ap = kept}));
  };
  bool explicit_ = false;
  if (auto* e = std::get_if<Lambda::Tailcall_expected>(&r.tailcall)) {
    // A negative annotation leaves before the lookup, so such a call neither competes for a
    // constructor nor draws the warning below.
    if (!e->expected) return give_up();
    explicit_ = true;
  }
  auto* f = dyn_as<Lambda::Lvar>(r.func);
  if (!f) return give_up();
  const specialized_function* s = ctx.specialized.find_opt(f->id);
  if (!s) {
    // In the destination-passing version the result of this call must still be stored after it
    // returns, so a call that was in tail position no longer is.
    if (tail) Location::prerr_warning(location_of(r.loc), Warnings::Tmc_breaks_tailcall{});
    return give_up();
  }
  // The destination-passing version takes the destination along with the full argument list, so a
  // partial or excess application cannot be redirected to it.
  auto exact = Lambda::find_exact_application(s->kind, s->arity, r.args);
  if (!exact) return give_up();
  const Ident::t* dps_id = s->dps_id;
  // The tail flag comes from the place where the code is finally run, not from `tail`, since the
  // surrounding terms may change it, as `not_in_tail` does.
  auto dps_code = make([dps_id, r, args = *exact](bool code_tail, const destination& d) {
    std::vector<term> all = add_dst_args(d, args);
    return Lambda::make(Lambda::Lapply{.ap = {.func = Lambda::make(Lambda::Lvar{.id = dps_id}),
                                              .args = arena().make_list(all),
                                              .loc = r.loc,
                                              .tailcall = tailcall(code_tail),
                                              .inlined = r.inlined,
                                              .specialised = r.specialised}});
  });
  Lambda::apply_record direct = r;
  // The direct call stays where it was, so the position known during the examination decides its
  // attribute.
  direct.tailcall = tailcall(tail);
  return {std::move(dps_code),
          [direct] { return Lambda::make(Lambda::Lapply{.ap = direct}); },
          {tmc_call{r.loc, explicit_}},
          true,
          explicit_};
}

// A constructor is what lets a call in one of its arguments become a tail call: the block is
// allocated first with a hole, and the call fills it. At most one argument can be treated so,
// hence the search.
term_choice<term> choice_makeblock(const context& ctx, const Lambda::Pmakeblock& mb,
                              arena_list<term> args, const Debuginfo::scoped_location& loc) {
  std::vector<term_choice<term>> choices;
  // Arguments are computed before the block exists, so none of them is in tail position.
  for (term a : args) choices.push_back(choice(ctx, false, a));
  const Lambda::primitive* prim = &mb;
  auto rebuild = [prim, loc](std::vector<term> codes) {
    return Lambda::make(Lambda::Lprim{.prim = prim, .args = arena().make_list(codes), .loc = loc});
  };
  tmc_search_result r = find_nonambiguous_tmc_call(choices);
  if (auto* none = std::get_if<No_tmc_call>(&r)) return Choice::lambda(rebuild(none->args));
  if (auto* n = std::get_if<Nonambiguous>(&r)) {
    if (!Choice::has_tmc_calls(n->chosen)) Misc::fatal_error("Tmc.choice_makeblock: a chosen argument without call");
    block_with_hole b{.tag = mb.tag, .flag = mb.mut, .shape = mb.shape, .before = n->before,
                      .after = n->after, .loc = loc};
    term_choice<term> chosen = n->chosen;
    std::function<term()> direct;
    // For `x :: f l` the direct code allocates the block with a placeholder, runs the destination
    // version of `f` on it, then returns the block. That call is followed by the return of the
    // variable, so it gets false for tail.
    if (chosen.prefers_dps)
      direct = [b, chosen] {
        return with_placeholder(b, [&](const destination& d) {
          return Lambda::make(Lambda::Lseq{.first = Choice::dps(chosen, false, d),
                                           .second = Lambda::make(Lambda::Lvar{.id = d.var})});
        });
      };
    else
      direct = [b, chosen] { return apply(b, Choice::direct(chosen)); };
    // In destination-passing code the block is handed to `delay_constructor` along with the code
    // of the chosen argument. The preference is false, which gives the nested case above.
    return {delay_constructor(b, chosen.dps_code), std::move(direct), chosen.tmc_calls, false,
            chosen.explicit_};
  }
  auto& amb = std::get<Ambiguous>(r);
  // Direct code needs no choice among the arguments, so it is built as usual from all of them.
  term_choice<term> base = Choice::map(rebuild, Choice::list(choices));
  std::vector<std::vector<tmc_call>> arguments;
  for (const term_choice<term>& c : amb.subterms) arguments.push_back(c.tmc_calls);
  const Location::t where = location_of(loc);
  const bool explicit_ = amb.explicit_;
  // The error waits until destination-passing code is asked for. An ambiguous constructor that is
  // itself an argument passed over by the search yields just its direct code and raises nothing.
  base.dps_code = make([where, explicit_, arguments](bool, const destination&) -> term {
    throw Error(where, Ambiguous_constructor_application{explicit_, arguments});
  });
  return base;
}

term_choice<term> choice_prim(const context& ctx, bool tail, const Lambda::Lprim& p) {
  // The result of this primitive is its argument, so the argument keeps the tail position and its
  // calls stay candidates.
  if (p.prim->kind == Lambda::Popaque::kind_v) {
    if (p.args.size() != 1) throw Invalid_argument("choice_prim");
    const Lambda::primitive* prim = p.prim;
    const Debuginfo::scoped_location loc = p.loc;
    return Choice::map(
        [prim, loc](term a) {
          return Lambda::make(Lambda::Lprim{.prim = prim, .args = arena().make_list({a}), .loc = loc});
        },
        choice(ctx, tail, p.args[0]));
  }
  if (auto* mb = dyn_as<Lambda::Pmakeblock>(p.prim)) return choice_makeblock(ctx, *mb, p.args, p.loc);
  // Other primitives compute with their arguments, so no argument is in TMC position and calls
  // inside are left direct.
  std::vector<term> args = traverse_list(ctx, p.args);
  return Choice::lambda(Lambda::make(Lambda::Lprim{.prim = p.prim, .args = arena().make_list(args), .loc = p.loc}));
}

// The choices of the terms, in order, combined element by element.
term_choice<std::vector<term>> choice_list(const context& ctx, bool tail, std::span<const term> ts) {
  std::vector<term_choice<term>> cs;
  cs.reserve(ts.size());
  for (term t : ts) cs.push_back(choice(ctx, tail, t));
  return Choice::list(cs);
}

term_choice<std::optional<term>> choice_option(const context& ctx, bool tail, std::optional<term> t) {
  if (!t) return Choice::option(std::nullopt);
  return Choice::option(choice(ctx, tail, *t));
}

// The second term is examined first (the else branch of a conditional).
term_choice<std::pair<term, term>> choice_pair(const context& ctx, bool tail, term t1, term t2) {
  term_choice<term> c2 = choice(ctx, tail, t2);
  term_choice<term> c1 = choice(ctx, tail, t1);
  return Choice::pair(c1, c2);
}

template <class K>
std::vector<term> actions(arena_list<std::pair<K, term>> cases) {
  std::vector<term> r;
  r.reserve(cases.size());
  for (auto& [k, t] : cases) r.push_back(t);
  return r;
}

template <class K>
arena_list<std::pair<K, term>> with_actions(arena_list<std::pair<K, term>> cases,
                                            const std::vector<term>& actions) {
  std::vector<std::pair<K, term>> r;
  for (size_t i = 0; i < cases.size(); ++i) r.push_back({cases[i].first, actions[i]});
  return arena().make_list(r);
}

// Walks down through the positions whose value is the value of the whole term, keeping `tail` for
// them, and hands the other subterms to `traverse`. Each case rebuilds its node in a closure over
// the new parts, so the same node can be built around direct or destination-passing code.
term_choice<term> choice(const context& ctx, bool tail, term t) {
  using namespace Lambda;
  check_stack();
  switch (t->kind) {
    case Lvar::kind_v:
    case Lmutvar::kind_v:
    case Lconst::kind_v:
    case Lfunction::kind_v:
    case Lwhile::kind_v:
    case Lfor::kind_v:
    case Lassign::kind_v:
    case Lsend::kind_v:
      // These terms have no subterm in TMC position, but functions bound inside them may still be
      // candidates, which `traverse` finds.
      return Choice::lambda(traverse(ctx, t));
    case Lapply::kind_v:
      return choice_apply(ctx, tail, *as<Lapply>(t));
    case Lprim::kind_v:
      return choice_prim(ctx, tail, *as<Lprim>(t));
    case Llet::kind_v: {
      auto* x = as<Llet>(t);
      // One let may become two bindings when it defines a candidate, and the body is examined in
      // the extended context so that its calls can use the new version.
      auto traversed = traverse_let(ctx, x->id, x->arg);
      const let_kind k = x->lkind;
      const value_kind vk = x->vkind;
      // The closure moves the bindings out while `choice` reads only the context, so the order in
      // which the two arguments are evaluated does not matter.
      return Choice::map(
          [k, vk, bindings = std::move(traversed.second)](term body) { return llets(k, vk, bindings, body); },
          choice(traversed.first, tail, x->body));
    }
    case Lmutlet::kind_v: {
      auto* x = as<Lmutlet>(t);
      term arg = traverse(ctx, x->arg);
      return Choice::map(
          [x, arg](term body) {
            return make(Lmutlet{.vkind = x->vkind, .id = x->id, .arg = arg, .body = body});
          },
          choice(ctx, tail, x->body));
    }
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(t);
      std::vector<binding> bs(x->bindings.begin(), x->bindings.end());
      auto [inner, bindings] = traverse_letrec(ctx, bs);
      // Made once, outside the closure, so that both codes of the body share the same group.
      arena_list<binding> group = arena().make_list(bindings);
      return Choice::map([group](term body) { return make(Lletrec{.bindings = group, .body = body}); },
                         choice(inner, tail, x->body));
    }
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(t);
      term arg = traverse(ctx, x->arg);
      auto consts = choice_list(ctx, tail, actions(x->sw.consts));
      auto blocks = choice_list(ctx, tail, actions(x->sw.blocks));
      auto fail = choice_option(ctx, tail, x->sw.fail_action);
      // Pairs are binary, so the three parts travel as consts with (blocks with default), and the
      // lambda takes them apart in that shape.
      return Choice::map(
          [x, arg](std::pair<std::vector<term>, std::pair<std::vector<term>, std::optional<term>>> p) {
            // A copy, as the original node is not modified.
            switch_record sw = x->sw;
            sw.consts = with_actions(sw.consts, p.first);
            sw.blocks = with_actions(sw.blocks, p.second.first);
            sw.fail_action = p.second.second;
            return make(Lswitch{.arg = arg, .sw = sw, .loc = x->loc});
          },
          Choice::pair(consts, Choice::pair(blocks, fail)));
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(t);
      term arg = traverse(ctx, x->arg);
      auto cases = choice_list(ctx, tail, actions(x->cases));
      auto def = choice_option(ctx, tail, x->default_);
      return Choice::map(
          [x, arg](std::pair<std::vector<term>, std::optional<term>> p) {
            return make(Lstringswitch{
                .arg = arg, .cases = with_actions(x->cases, p.first), .default_ = p.second, .loc = x->loc});
          },
          Choice::pair(cases, def));
    }
    case Lexit::kind_v: {
      auto* x = as<Lexit>(t);
      // The arguments are values passed to the handler, not the result of the term. The handler is
      // examined with its `Lcatch`.
      std::vector<term> args = traverse_list(ctx, x->args);
      return Choice::lambda(make(Lexit{.exit = x->exit, .args = arena().make_list(args)}));
    }
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(t);
      // Both parts can give the result, and both keep the tail position, unlike the body of a
      // `Ltry`.
      term_choice<term> body = choice(ctx, tail, x->body);
      term_choice<term> handler = choice(ctx, tail, x->handler);
      return Choice::map(
          [x](std::pair<term, term> p) {
            return make(Lcatch{.body = p.first, .exit = x->exit, .params = x->params, .handler = p.second});
          },
          Choice::pair(body, handler));
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(t);
      // False here marks the direct calls; `not_in_tail` does the same for the destination-passing
      // code, whose flag arrives only when it is run.
      term_choice<term> body = choice(ctx, false, x->body);
      body.dps_code = not_in_tail(body.dps_code);
      // The handler runs once the try has been left, so it can keep the tail position.
      term_choice<term> handler = choice(ctx, tail, x->handler);
      return Choice::map(
          [x](std::pair<term, term> p) {
            return make(Ltry{.body = p.first, .id = x->id, .handler = p.second});
          },
          Choice::pair(body, handler));
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(t);
      // The condition is traversed before the branches are examined and is shared by both
      // versions.
      term cond = traverse(ctx, x->cond);
      return Choice::map(
          [cond](std::pair<term, term> p) { return make(Lif{.cond = cond, .ifso = p.first, .ifnot = p.second}); },
          choice_pair(ctx, tail, x->ifso, x->ifnot));
    }
    case Lseq::kind_v: {
      auto* x = as<Lseq>(t);
      // The value of the first term is dropped, so only the second one can hold a call to
      // transform.
      term first = traverse(ctx, x->first);
      return Choice::map([first](term second) { return make(Lseq{.first = first, .second = second}); },
                         choice(ctx, tail, x->second));
    }
    case Levent::kind_v: {
      auto* x = as<Levent>(t);
      return Choice::map([x](term body) { return make(Levent{.body = body, .ev = x->ev}); },
                         choice(ctx, tail, x->body));
    }
    case Lifused::kind_v: {
      auto* x = as<Lifused>(t);
      return Choice::map([x](term body) { return make(Lifused{.id = x->id, .body = body}); },
                         choice(ctx, tail, x->body));
    }
  }
  Misc::fatal_error("Tmc.choice");
}

void report(Format::formatter& ppf, const std::string& text) { Format::pp_print_text(ppf, text); }

}  // namespace

Lambda::tailcall_attribute tailcall(bool tail) {
  if (tail) return Lambda::Tailcall_expected{true};
  // A call out of tail position gets no annotation rather than a negative one, which would state a
  // demand nobody made.
  return Lambda::Default_tailcall{};
}

// The single test of what gets split. `declare_binding` and `traverse_binding` both rely on it, so
// that a function declared as specialized also gets its second version.
std::optional<const Lambda::function_record*> find_candidate(term t) {
  auto* f = dyn_as<Lambda::Lfunction>(t);
  if (!f || !f->fn.attr.tail_mod_cons || over_native_arity(f->fn)) return std::nullopt;
  return &f->fn;
}

// Makes the function known to `choice_apply`, with the arity and kind needed to recognise an exact
// application. For `map` the new identifier is a local `map_dps`; a binding that is no candidate
// leaves the context unchanged.
context declare_binding(const context& ctx, const Lambda::binding& b) {
  auto fn = find_candidate(b.second);
  if (!fn) return ctx;
  const Ident::t* dps_id = Ident::create_local(Ident::name(b.first).str() + "_dps");
  return {ctx.specialized.add(
      b.first, specialized_function{static_cast<int64_t>((*fn)->params.size()), dps_id, (*fn)->kind})};
}

// `outer` is the context in which the bound term is evaluated and `inner` the one with the binding
// declared. They differ for a plain let, whose function cannot call itself by this name, and
// coincide for a recursive group.
std::vector<Lambda::binding> traverse_binding(const context& outer, const context& inner,
                                              const Lambda::binding& b) {
  auto candidate = find_candidate(b.second);
  if (!candidate) {
    // A marked function whose destination-passing version would pass the native arity.
    if (marked(b.second))
      Location::prerr_warning(location_of(as<Lambda::Lfunction>(b.second)->fn.loc),
                              Warnings::Unused_tmc_attribute{});
    return {{b.first, traverse(outer, b.second)}};
  }
  const Lambda::function_record& f = **candidate;
  const specialized_function* s = inner.specialized.find_opt(b.first);
  // `declare_binding` must have run on `inner` first, because the identifier of the second version
  // is created there and used by the callers.
  if (!s) Misc::fatal_error("Tmc.traverse_binding: an undeclared candidate");
  // The body of a function is in tail position whatever surrounds the function.
  term_choice<term> c = choice(outer, true, f.body);
  // Only a warning: both versions are still produced, as the context already announces the second
  // one.
  if (c.tmc_calls.empty())
    Location::prerr_warning(location_of(f.loc), Warnings::Unused_tmc_attribute{});
  // The direct version keeps the name, parameters and kind, so code that does not know of the
  // split goes on calling it.
  term direct = Lambda::lfunction(f.kind, f.params, f.return_kind, Choice::direct(c), f.attr, f.loc);
  const Ident::t* offset = Ident::create_local("offset");
  const Ident::t* dst = Ident::create_local("dst");
  const formal_destination formal{.var = dst, .offset = offset, .loc = f.loc};
  // The same two variables seen from both sides: `formal` binds them as parameters and `actual`
  // uses them inside the body.
  const destination actual{.var = dst, .offset = Offset{Lambda::make(Lambda::Lvar{.id = offset})}, .loc = f.loc};
  term body = Choice::dps(c, true, actual);
  // Both versions are built from the same traversed subterms, so the second is duplicated rather
  // than left sharing them. It is curried whatever the kind of the original.
  term dps_fn = Lambda::duplicate(Lambda::lfunction(Lambda::function_kind::Curried,
                                                    add_dst_params(formal, f.params),
                                                    f.return_kind, body, f.attr, f.loc));
  return {{b.first, direct}, {s->dps_id, dps_fn}};
}

std::pair<context, std::vector<Lambda::binding>> traverse_let(const context& ctx, const Ident::t* id,
                                                              term l) {
  context inner = declare_binding(ctx, {id, l});
  // Passes the unextended context for the function itself; the extended one is returned for the
  // body of the let.
  std::vector<Lambda::binding> bs = traverse_binding(ctx, inner, {id, l});
  return {std::move(inner), std::move(bs)};
}

std::pair<context, std::vector<Lambda::binding>> traverse_letrec(
    const context& ctx, std::span<const Lambda::binding> bindings) {
  context inner = ctx;
  // Every function of the group is declared before a body is examined, so that calls between
  // mutually recursive functions are recognised in both directions.
  for (const Lambda::binding& b : bindings) inner = declare_binding(inner, b);
  std::vector<Lambda::binding> out;
  for (const Lambda::binding& b : bindings) {
    std::vector<Lambda::binding> bs = traverse_binding(inner, inner, b);
    // The direct version comes first and its companion right after it, in the order of the source
    // group.
    out.insert(out.end(), bs.begin(), bs.end());
  }
  return {std::move(inner), std::move(out)};
}

// Builds from the last binding outwards, so that the first one ends outermost and is in scope for
// the rest: f and f_dps give let f in let f_dps in body. Without bindings the body comes back
// unchanged.
term llets(Lambda::let_kind k, const Lambda::value_kind& vk, std::span<const Lambda::binding> bindings,
           term body) {
  for (size_t i = bindings.size(); i-- > 0;)
    body = Lambda::make(Lambda::Llet{.lkind = k, .vkind = vk, .id = bindings[i].first,
                                     .arg = bindings[i].second, .body = body});
  return body;
}

// Handles terms outside TMC position, where calls stay direct. It has its own cases for lets and
// recursive groups, as these can gain a binding and extend the context. A marked function that is
// not bound by one of them is merely traversed, not split.
term traverse(const context& ctx, term t) {
  check_stack();
  if (auto* x = dyn_as<Lambda::Llet>(t)) {
    auto [inner, bindings] = traverse_let(ctx, x->id, x->arg);
    return llets(x->lkind, x->vkind, bindings, traverse(inner, x->body));
  }
  if (auto* x = dyn_as<Lambda::Lletrec>(t)) {
    std::vector<Lambda::binding> bs(x->bindings.begin(), x->bindings.end());
    auto [inner, bindings] = traverse_letrec(ctx, bs);
    return Lambda::make(Lambda::Lletrec{.bindings = arena().make_list(bindings),
                                        .body = traverse(inner, x->body)});
  }
  return Lambda::shallow_map([&ctx](term sub) { return traverse(ctx, sub); }, t);
}

std::vector<term> traverse_list(const context& ctx, std::span<const term> ls) {
  std::vector<term> r;
  for (term t : ls) r.push_back(traverse(ctx, t));
  return r;
}

// Starts from an empty context, so only functions bound within the unit can be specialized.
term rewrite(term l) { return traverse(context{}, l); }

// Must run before errors are reported, or an ambiguity is shown only in the opaque form of
// `to_string`.
void init() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    const auto* err = dynamic_cast<const Error*>(&e);
    // Other exceptions are declined, leaving them to the other registered handlers.
    if (!err) return std::nullopt;
    const auto& amb = std::get<Ambiguous_constructor_application>(err->err());
    std::vector<Location::msg> sub;
    for (const std::vector<tmc_call>& calls : amb.arguments)
      for (const tmc_call& c : calls) {
        // Without annotations each competing call is listed as a place to put one. With
        // conflicting annotations the unannotated calls are left out, as they play no part in the
        // conflict.
        if (!amb.explicit_)
          sub.push_back(Location::msgf(location_of(c.loc), "This call could be annotated."));
        else if (c.explicit_)
          sub.push_back(Location::msgf(location_of(c.loc), "This call is explicitly annotated."));
      }
    const std::string text =
        amb.explicit_
            ? "[@tail_mod_cons]: this constructor application may be TMC-transformed in several "
              "different ways. Only one of the arguments may become a TMC call, but several "
              "arguments contain calls that are explicitly marked as tail-recursive. Please fix "
              "the conflict by reviewing and fixing the conflicting annotations."
            : "[@tail_mod_cons]: this constructor application may be TMC-transformed in several "
              "different ways. Please disambiguate by adding an explicit [@tailcall] attribute to "
              "the call that should be made tail-recursive, or a [@tailcall false] attribute on "
              "calls that should not be transformed.";
    // The text is captured by value because the report may print it after this handler has
    // returned.
    std::function<void(Format::formatter&)> main = [text](Format::formatter& ppf) { report(ppf, text); };
    return Location::errorf({.loc = err->loc(), .sub = std::move(sub)}, "%t", main);
  });
}

}  // namespace tavik::Tmc
