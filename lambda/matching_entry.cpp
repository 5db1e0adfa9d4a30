/*
 * Turns clause lists into one-column or multi-column matrices and hands them to toplevel_handler
 * with a callback that compiles the matrix from a start context of the same width. Pattern lets
 * first walk the bound term's return points, so that a tuple built there is bound component by
 * component and sent through a shared exit instead of being allocated. Matches on several values
 * start as a single tuple column, are simplified and split in that form, and are then flattened to
 * a column per value. String switches become chains or binary trees of comparisons, which read
 * file-level primitives and a zero constant that init_strings must have set up beforehand.
 */
#include "tavik/lambda/matching_entry.h"

#include <algorithm>

#include "tavik/lambda/matching_build.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using namespace Lambda;
using build::var;

namespace {

// Both descriptions stay default-constructed until init_strings assigns them. The accessors below
// return their addresses, so terms built from them point at these objects rather than at copies.
Primitive::description string_notequal;
Primitive::description string_compare;
// Null until init_strings runs; tree_way_test puts this same node into each test it builds.
const lambda* zero = nullptr;

// Each pattern becomes a row with that pattern first and an empty rest, in clause order. Order
// matters because earlier clauses take precedence.
std::vector<typed_clause> one_column(const case_list& clauses) {
  std::vector<typed_clause> out;
  out.reserve(clauses.size());
  for (const auto& [p, action] : clauses) out.push_back({{p, {}}, action});
  return out;
}

}  // namespace

// ---- Matching one value ----

const lambda* compile_matching(const Debuginfo::scopes* scopes, const Location::t& loc,
                               const failure_mode& mode, representative repr, const lambda* arg,
                               const case_list& clauses, T::partial partial) {
  // The partiality used from here on is the one check_partial returns for these clauses, not the
  // caller's own.
  const T::partial p = check_partial(clauses, partial);
  // The argument list has one entry and the rows one column, so the context starts at width 1; the
  // three must agree.
  return toplevel_handler<typed_clause>(
      scopes, loc, mode, p, {{arg, let_kind::Let_strict}}, one_column(clauses),
      [&](T::partial pp, const clause_matrix<typed_clause>& m) {
        return compile_match_nonempty(scopes, repr, pp, Context::start(1), m);
      });
}

const lambda* for_function(const Debuginfo::scopes* scopes, const Location::t& loc, representative repr,
                           const lambda* param, const case_list& clauses, T::partial partial) {
  return compile_matching(scopes, loc, Fail_with_match_failure{}, repr, param, clauses, partial);
}

// The exception is both the value matched and the one Fail_by_reraise carries. The match is passed
// as Partial because a handler need not cover all exceptions.
const lambda* for_trywith(const Debuginfo::scopes* scopes, const Location::t& loc, const lambda* param,
                          const case_list& clauses) {
  return compile_matching(scopes, loc, Fail_by_reraise{param}, std::nullopt, param, clauses,
                          T::partial::Partial);
}

// A match with a single clause whose action is the body. It is passed as Partial, so a refutable
// pattern ends in a match failure rather than being assumed to succeed.
const lambda* simple_for_let(const Debuginfo::scopes* scopes, const Location::t& loc, const lambda* param,
                             const pattern* pat, const lambda* body) {
  return compile_matching(scopes, loc, Fail_with_match_failure{}, std::nullopt, param, {{pat, body}},
                          T::partial::Partial);
}

const lambda* for_tupled_function(const Debuginfo::scopes* scopes, const Location::t& loc,
                                  const std::vector<const Ident::t*>& params, const row_case_list& clauses,
                                  T::partial partial) {
  // Rows here already hold a pattern per parameter, so the list form of the check is used and no
  // tuple value is formed.
  const T::partial p = check_partial_list(clauses, partial);
  arguments args;
  for (const Ident::t* id : params) args.push_back({var(id), let_kind::Let_strict});
  std::vector<initial_clause> rows;
  rows.reserve(clauses.size());
  for (const auto& [ps, action] : clauses) rows.push_back({ps, action});
  // The context width comes from the parameters, so each clause must supply exactly this many
  // patterns: with params a and b, n is 2 and each row holds two.
  const int64_t n = static_cast<int64_t>(params.size());
  return toplevel_handler<initial_clause>(
      scopes, loc, Fail_with_match_failure{}, p, args, std::move(rows),
      [&](T::partial pp, const clause_matrix<initial_clause>& m) {
        return compile_match(scopes, std::nullopt, pp, Context::start(n), m);
      });
}

// ---- Pattern lets ----

const lambda* map_return(const std::function<const lambda*(const lambda*)>& f, const lambda* l) {
  // The recursion is as deep as the nesting of tail positions in the term, hence the stack check
  // on entry.
  check_stack();
  Arena& a = Typing_arena::current();
  auto mapped = [&](const lambda* t) { return map_return(f, t); };
  // Rebuilds a case list with the same keys and order, mapping just the actions.
  auto cases = [&](const arena_list<switch_case>& cs) {
    std::vector<switch_case> out;
    out.reserve(cs.size());
    for (const auto& [n, t] : cs) out.emplace_back(n, mapped(t));
    return a.make_list(out);
  };
  // Only subterms whose value is the value of the whole term are mapped. Bound arguments,
  // conditions, scrutinees and the first half of a sequence are kept as they are, since their
  // values go elsewhere. Nodes on the path are rebuilt, never changed in place.
  switch (l->kind) {
    case Llet::kind_v: {
      auto* x = as<Llet>(l);
      return make(Llet{.lkind = x->lkind, .vkind = x->vkind, .id = x->id, .arg = x->arg, .body = mapped(x->body)});
    }
    case Lmutlet::kind_v: {
      auto* x = as<Lmutlet>(l);
      return make(Lmutlet{.vkind = x->vkind, .id = x->id, .arg = x->arg, .body = mapped(x->body)});
    }
    // The recursive bindings are not return points, so just the body is mapped.
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(l);
      return make(Lletrec{.bindings = x->bindings, .body = mapped(x->body)});
    }
    case Lseq::kind_v: {
      auto* x = as<Lseq>(l);
      return make(Lseq{.first = x->first, .second = mapped(x->second)});
    }
    case Levent::kind_v: {
      auto* x = as<Levent>(l);
      return make(Levent{.body = mapped(x->body), .ev = x->ev});
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(l);
      return make(Lif{.cond = x->cond, .ifso = mapped(x->ifso), .ifnot = mapped(x->ifnot)});
    }
    // The term can finish in the body or in the handler, so both are mapped. The exit number and
    // parameters are kept, which keeps existing jumps to this handler valid.
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(l);
      return make(Lcatch{.body = mapped(x->body), .exit = x->exit, .params = x->params, .handler = mapped(x->handler)});
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(l);
      return make(Ltry{.body = mapped(x->body), .id = x->id, .handler = mapped(x->handler)});
    }
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(l);
      switch_record sw{.num_consts = x->sw.num_consts,
                       .consts = cases(x->sw.consts),
                       .num_blocks = x->sw.num_blocks,
                       .blocks = cases(x->sw.blocks),
                       .fail_action = std::nullopt};
      // An absent fail action stays absent; adding one would change what the switch says about its
      // uncovered keys.
      if (x->sw.fail_action) sw.fail_action = mapped(*x->sw.fail_action);
      return make(Lswitch{.arg = x->arg, .sw = sw, .loc = x->loc});
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(l);
      std::vector<string_case> cs;
      for (const auto& [s, t] : x->cases) cs.emplace_back(s, mapped(t));
      std::optional<const lambda*> d;
      if (x->default_) d = mapped(*x->default_);
      return make(Lstringswitch{.arg = x->arg, .cases = a.make_list(cs), .default_ = d, .loc = x->loc});
    }
    // A jump yields no value at this point, so f has nothing to receive. The result appears in the
    // handler it jumps to, which is mapped at its own Lcatch when that lies in the term.
    case Lexit::kind_v: return l;
    case Lprim::kind_v:
      // A raise does not return either, so it is left alone; any other primitive is a leaf whose
      // result is the returned value.
      if (as<Lprim>(l)->prim->kind == Praise::kind_v) return l;
      return f(l);
    // The remaining kinds are leaves: f receives the whole node, and a function's or loop's body
    // is not entered because its value is not the term's value.
    case Lvar::kind_v:
    case Lmutvar::kind_v:
    case Lconst::kind_v:
    case Lapply::kind_v:
    case Lfunction::kind_v:
    case Lsend::kind_v:
    case Lwhile::kind_v:
    case Lfor::kind_v:
    case Lassign::kind_v:
    case Lifused::kind_v: return f(l);
  }
  // Reached only for a kind that no case above lists; a new kind of term needs a decision here on
  // where it returns.
  Layout::bad_kind();
}

namespace {

// One piece of a pattern let at one return point: a part of the pattern with its variables
// renamed, the term it is matched against, and the pairs of original and fresh identifiers.
struct sub_binding {
  std::vector<std::pair<const Ident::t*, const Ident::t*>> renaming;
  const pattern* pat;
  const lambda* term;
};

// Walks pattern and term together as long as a tuple pattern faces a visible block, and appends a
// binding for each pair where that stops. For pattern (x, (y, z)) against a block of a and v, it
// yields x with a, and the still whole (y, z) with v. It sets split when at least one block was
// taken apart and never clears it, so the flag accumulates over all return points.
void collect(bool& split, const pattern* p, const lambda* t, std::vector<sub_binding>& acc) {
  check_stack();
  if (auto* tuple = dyn_as<T::Tpat_tuple>(p->pat_desc)) {
    // The block's arguments serve directly as the component terms, so this allocation disappears
    // from the result.
    if (auto* prim = dyn_as<Lprim>(t); prim && prim->prim->kind == Pmakeblock::kind_v) {
      split = true;
      TAVIK_ASSERT(tuple->pats.size() == prim->args.size());
      for (size_t k = 0; k < tuple->pats.size(); ++k) collect(split, tuple->pats[k], prim->args[k], acc);
      return;
    }
    // A constant tuple is not a primitive application but can be split too; each field is wrapped
    // as a constant term again so that the recursion can look inside nested constant blocks.
    if (auto* c = dyn_as<Lconst>(t)) {
      if (auto* block = dyn_as<Const_block>(c->constant)) {
        split = true;
        TAVIK_ASSERT(tuple->pats.size() == block->fields.size());
        for (size_t k = 0; k < tuple->pats.size(); ++k)
          collect(split, tuple->pats[k], make(Lconst{.constant = block->fields[k]}), acc);
        return;
      }
    }
  }
  // Each binding gets fresh copies of its variables. The same pattern is used at several return
  // points, and the originals are kept for the shared handler's parameters; reusing them would
  // bind one identifier in several places.
  sub_binding b{{}, nullptr, t};
  for (const Ident::t* v : T::rev_only_idents(T::rev_pat_bound_idents_full(p)))
    b.renaming.emplace_back(v, Ident::rename(v));
  b.pat = T::alpha_pat(b.renaming, p);
  acc.push_back(std::move(b));
}

}  // namespace

// Builds the code for one return point: bind the pieces of the pattern, then jump to exit with the
// copies of ids. The jump's arguments follow the order of ids, which must be the order of the
// handler's parameters.
const lambda* assign_pat(const Debuginfo::scopes* scopes, bool& split, int64_t exit,
                         const std::vector<const Ident::t*>& ids, const Location::t& loc, const pattern* pat,
                         const lambda* l) {
  std::vector<sub_binding> subs;  // left to right
  collect(split, pat, l, subs);
  // Finds the local copy of an original variable. Not_found means that ids holds a variable that
  // no piece of the pattern binds.
  auto copy_of = [&](const Ident::t* id) -> const Ident::t* {
    for (const sub_binding& s : subs)
      for (const auto& [v, c] : s.renaming)
        if (Ident::same(v, id)) return c;
    throw Not_found();
  };
  std::vector<const lambda*> args;
  for (const Ident::t* id : ids) args.push_back(var(copy_of(id)));
  const lambda* code = make(Lexit{.exit = exit, .args = Typing_arena::current().make_list(args)});
  // Each step wraps the code made so far, so the last component ends up outermost and is evaluated
  // first. With components a and b, b is bound, then a, then the jump is made. Fresh names keep an
  // outer binding from capturing a variable used in an inner term.
  for (const sub_binding& s : subs) code = simple_for_let(scopes, loc, s.term, s.pat, code);
  return code;
}

const lambda* for_let(const Debuginfo::scopes* scopes, const Location::t& loc, const lambda* param,
                      const pattern* pat, const lambda* body) {
  switch (pat->pat_desc->kind) {
    // The value is dropped, but the term still has to run for its effects, hence a sequence.
    case T::Tpat_any::kind_v: return make(Lseq{.first = param, .second = body});
    // A plain variable needs no matching, so the term is bound directly under the pattern's own
    // identifier.
    case T::Tpat_var::kind_v:
      return make(Llet{.lkind = let_kind::Let_strict,
                       .vkind = Typeopt::value_kind(pat->pat_env, pat->pat_type),
                       .id = as<T::Tpat_var>(pat->pat_desc)->id,
                       .arg = param,
                       .body = body});
    default: break;
  }
  bool split = false;
  // The number is reserved before the walk because each rewritten return point embeds it. If
  // nothing is split, it simply goes unused.
  const int64_t n = next_raise_count();
  std::vector<Lambda::param> params;
  std::vector<const Ident::t*> ids;
  // params and ids are filled in the same loop, which keeps the handler's parameters and the
  // arguments of each jump in step.
  for (const T::bound_ident& b : T::pat_bound_idents_full(pat)) {
    params.emplace_back(b.id, Typeopt::value_kind(pat->pat_env, b.type));
    ids.push_back(b.id);
  }
  // For "let (x, y) = if c then (a, b) else g ()", the first branch binds copies of x and y to a
  // and b and jumps; the second matches the result of g () as a whole and makes the same jump. The
  // walk must finish before split is read, since assign_pat sets it by reference.
  const lambda* bound =
      map_return([&](const lambda* t) { return assign_pat(scopes, split, n, ids, loc, pat, t); }, param);
  if (split)
    return make(Lcatch{.body = bound, .exit = n, .params = Typing_arena::current().make_list(params), .handler = body});
  // No tuple was visible at any return point, so the rewritten term is dropped and the untouched
  // param is matched once.
  return simple_for_let(scopes, loc, param, pat, body);
}

// ---- Matches on several values ----

std::vector<const pattern*> flatten_pattern(int64_t size, const pattern* p) {
  // The tuple's own components are returned without comparing their number with size, which is
  // used just for a wildcard.
  if (auto* t = dyn_as<T::Tpat_tuple>(p->pat_desc)) return {t->pats.begin(), t->pats.end()};
  if (p->pat_desc->kind == T::Tpat_any::kind_v)
    return Patterns::vector_of(Patterns::omegas(static_cast<int>(size)));
  throw Cannot_flatten();
}

// The counterpart of flatten_pattern for simplified heads. Here another shape is an internal
// error: it prints the pattern and stops instead of throwing Cannot_flatten.
std::vector<const pattern*> flatten_simple_pattern(int64_t size, const simple_view& p) {
  switch (p.pat_desc.kind) {
    case Patterns::view_kind::Tuple: {
      const auto& ps = as<T::Tpat_tuple>(p.pat_desc.node)->pats;
      return {ps.begin(), ps.end()};
    }
    case Patterns::view_kind::Any:
      return Patterns::vector_of(Patterns::omegas(static_cast<int>(size)));
    default: break;
  }
  Format::formatter& ppf = Format::str_formatter();
  Printpat::top_pretty(ppf, Patterns::erase(p));
  Misc::fatal_error("Matching.flatten_pattern: got '" + Format::flush_str_formatter() + "'");
}

std::vector<typed_clause> flatten_cases(int64_t size, const std::vector<view_clause>& cases) {
  std::vector<typed_clause> out;
  out.reserve(cases.size());
  for (const view_clause& c : cases) {
    // The tuple must still be the sole column; patterns after it would have no argument in the
    // flattened matrix.
    if (!c.row.rest.empty()) Misc::fatal_error("Matching.flatten_hc_cases");
    std::vector<const pattern*> ps = flatten_simple_pattern(size, c.row.first);
    // A typed clause needs a first pattern, so a tuple of zero components cannot be represented.
    TAVIK_ASSERT(!ps.empty());
    // With size 2, a row (p, q) becomes p followed by {q}, and a wildcard row becomes one wildcard
    // followed by another.
    out.push_back({{ps.front(), std::vector<const pattern*>(ps.begin() + 1, ps.end())}, c.action});
  }
  return out;
}

// Rows, arguments and default environment are changed together; a default matrix left at one
// column would no longer fit contexts of width size.
clause_matrix<typed_clause> flatten_pm(int64_t size, const arguments& args,
                                       const clause_matrix<view_clause>& pm) {
  return {flatten_cases(size, pm.cases), args, Default_environment::flatten(size, pm.default_)};
}

// Only the origin matrix is flattened; the handler's other fields are carried over unchanged.
or_handler flatten_handler(int64_t size, const or_handler& h) {
  or_handler out = h;
  out.origin = flatten_matrix(size, h.origin);
  return out;
}

// Accepts a plain group or an or-group and fails the assertion on any other alternative. An
// or-group's body and each of its handlers are flattened with the same size.
flat_group flatten_precompiled(int64_t size, const arguments& args, const half_compiled& g) {
  if (auto* plain = std::get_if<Pm_plain>(&g)) return Flat_plain{flatten_pm(size, args, plain->value)};
  auto* o = std::get_if<Pm_or>(&g);
  TAVIK_ASSERT(o);
  Flat_or out{flatten_pm(size, args, o->value.body), {}};
  for (const or_handler& h : o->value.handlers) out.handlers.push_back(flatten_handler(size, h));
  return out;
}

compiled compile_flattened(const Debuginfo::scopes* scopes, representative repr, T::partial partial,
                           const Context::t& ctx, const flat_group& g) {
  if (auto* plain = std::get_if<Flat_plain>(&g)) return compile_match_nonempty(scopes, repr, partial, ctx, plain->pm);
  const Flat_or& o = std::get<Flat_or>(g);
  // The body goes first because its jump summary is what compile_orhandlers uses to tell which
  // handlers can be reached.
  auto [term, jumps] = compile_match_nonempty(scopes, repr, partial, ctx, o.body);
  return compile_orhandlers(
      [=](const Context::t& c, const clause_matrix<initial_clause>& pm) {
        // Handler rows are initial clauses, so they go through compile_match rather than the
        // nonempty variant used for the body.
        return compile_match(scopes, repr, partial, c, pm);
      },
      term, jumps, ctx, o.handlers);
}

std::pair<const Ident::t*, std::optional<const lambda*>> param_to_var(const lambda* l) {
  if (auto* v = dyn_as<Lvar>(l)) return {v->id, std::nullopt};
  return {Ident::create_local("*match*"), l};
}

// A missing second part means that the identifier was already a variable in scope, so the body
// needs no binding.
const lambda* bind_opt(const std::pair<const Ident::t*, std::optional<const lambda*>>& b, const lambda* body) {
  if (!b.second) return body;
  return bind_with_value_kind(let_kind::Let_strict, {b.first, Generic_value{}}, *b.second, body);
}

const lambda* do_for_multiple_match(const Debuginfo::scopes* scopes, const Location::t& loc,
                                    const std::vector<const lambda*>& params, const case_list& clauses,
                                    T::partial partial) {
  // This tuple term describes the value being matched: it is the argument of the one-column matrix
  // and what simplification sees. The code compiled after flattening reads the separate variables
  // instead.
  const lambda* arg = make(Lprim{.prim = make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = std::nullopt}),
                                 .args = Typing_arena::current().make_list(params),
                                 .loc = Debuginfo::Scoped_location::of_location(scopes, loc)});
  const T::partial p = check_partial(clauses, partial);
  const int64_t size = static_cast<int64_t>(params.size());
  return toplevel_handler<typed_clause>(
      scopes, loc, Fail_with_match_failure{}, p, {{arg, let_kind::Let_strict}}, one_column(clauses),
      [&](T::partial pp, const clause_matrix<typed_clause>& m1) -> compiled {
        // Simplification and splitting happen while the tuple is still one column, because they
        // need arg as the whole value; flattening follows, once the groups are settled.
        clause_matrix<view_clause> hs{{}, m1.args, m1.default_};
        for (const typed_clause& c : m1.cases) hs.cases.push_back(half_simplify_nonempty(arg, c));
        auto [first, following] = split_and_precompile_half_simplified(arg, hs);
        std::vector<const Ident::t*> idl;
        arguments args;
        for (const lambda* param : params) {
          // Just the identifier is kept here; the binding to the parameter's term is added around
          // the finished code below.
          const Ident::t* id = param_to_var(param).first;
          idl.push_back(id);
          args.push_back({var(id), let_kind::Let_alias});
        }
        // All groups share the same args, so first and following must be flattened with the same
        // size. Each following group keeps its exit number e, by which earlier groups jump to it.
        flat_group flat_first = flatten_precompiled(size, args, *first);
        std::vector<std::pair<int64_t, flat_group>> flat_following;
        for (const auto& [e, g] : following) flat_following.emplace_back(e, flatten_precompiled(size, args, *g));
        // The start context now has size columns, matching the flattened rows instead of the tuple
        // column that toplevel_handler was given.
        auto [term, jumps] = comp_match_handlers<flat_group>(
            [&](T::partial ppp, const Context::t& c, const flat_group& g) {
              return compile_flattened(scopes, std::nullopt, ppp, c, g);
            },
            pp, Context::start(size), std::move(flat_first), std::move(flat_following));
        // Going from the last to the first leaves the first parameter's binding outermost.
        for (size_t k = idl.size(); k-- > 0;)
          term = bind_with_value_kind(let_kind::Let_strict, {idl[k], Generic_value{}}, params[k], term);
        return {term, jumps};
      });
}

// Names each parameter that is not a variable before matching, so that its term is evaluated once
// however often the match reads it. For (f x, y), f x is bound to a fresh "*match*" and y is used
// as it is.
const lambda* for_multiple_match(const Debuginfo::scopes* scopes, const Location::t& loc,
                                 const std::vector<const lambda*>& params, const case_list& clauses,
                                 T::partial partial) {
  std::vector<std::pair<const Ident::t*, std::optional<const lambda*>>> bindings;
  std::vector<const lambda*> vars;
  for (const lambda* param : params) {
    bindings.push_back(param_to_var(param));
    vars.push_back(var(bindings.back().first));
  }
  const lambda* body = do_for_multiple_match(scopes, loc, vars, clauses, partial);
  // Wrapping from the last to the first makes the first parameter outermost, so the bound terms
  // are evaluated from left to right.
  for (size_t k = bindings.size(); k-- > 0;) body = bind_opt(bindings[k], body);
  return body;
}

// ---- String switches ----

const Primitive::description* prim_string_notequal() { return &string_notequal; }
const Primitive::description* prim_string_compare() { return &string_compare; }

// Must run before string switches are expanded.
void init_strings() {
  string_notequal = Primitive::simple("vesk_string_notequal", 2, false);
  string_compare = Primitive::simple("vesk_string_compare", 2, false);
  // The zero node is shared by terms built later, so it is allocated in the process arena rather
  // than in whichever arena is current; the scope object covers the rest of this function.
  Typing_arena::scope in_process(Typing_arena::process());
  zero = make(Lconst{.constant = const_int(0)});
}

// The callback may use its argument several times, so a term that is not a variable is bound first
// and evaluated once.
const lambda* bind_sw(const lambda* arg, const std::function<const lambda*(const lambda*)>& k) {
  if (arg->kind == Lvar::kind_v) return k(arg);
  const Ident::t* id = Ident::create_local("switch");
  return make(Llet{.lkind = let_kind::Let_strict, .vkind = Generic_value{}, .id = id, .arg = arg, .body = k(var(id))});
}

namespace {
const lambda* ccall(const Primitive::description* p, const lambda* a, const std::string& s,
                    const Debuginfo::scoped_location& loc) {
  Arena& ar = Typing_arena::current();
  return make(Lprim{.prim = make(Pccall{.prim = p}),
                    .args = ar.make_list({a, make(Lconst{.constant = make(Const_immstring{.text = s})})}),
                    .loc = loc});
}
}  // namespace

// Tests the strings one after another. Without a default, the first case's action becomes the
// fallback and its string is not tested, which relies on the cases covering all values. For "a" to
// A and "b" to B this gives: if v differs from "b" then A, else B.
const lambda* make_string_test_sequence(const Debuginfo::scoped_location& loc, const lambda* arg,
                                        string_cases cases, std::optional<const lambda*> default_) {
  if (!default_) {
    TAVIK_ASSERT(!cases.empty());
    default_ = cases.front().second;
    cases.erase(cases.begin());
  }
  return bind_sw(arg, [&](const lambda* v) {
    const lambda* c = *default_;
    // The chain is built from its end, so the first remaining case is tested first. The test is
    // for inequality, so the true branch continues the chain and the false branch is the action.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it)
      c = make(Lif{.cond = ccall(prim_string_notequal(), v, it->first, loc), .ifso = c, .ifnot = it->second});
    return c;
  });
}

string_split split(int64_t k, const string_cases& l) {
  // Each step while k is 2 or more moves one element before the pivot, k going down by 2.
  size_t pivot = 0;
  // The pivot is at index k / 2: with k = 9, k runs 7, 5, 3, 1 and the pivot is 4, leaving four
  // cases on each side; with k = 10 it is 5, leaving five before and four after.
  for (; k > 1; k -= 2) ++pivot;
  TAVIK_ASSERT(pivot < l.size());
  return {string_cases(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(pivot)), l[pivot],
          string_cases(l.begin() + static_cast<std::ptrdiff_t>(pivot) + 1, l.end())};
}

// Picks a branch by the sign of r: negative gives lt, positive gt, and zero falls through both
// tests to eq.
const lambda* tree_way_test(const Debuginfo::scoped_location& loc, const lambda* r, const lambda* lt,
                            const lambda* eq, const lambda* gt) {
  Arena& a = Typing_arena::current();
  auto less = [&](const lambda* x, const lambda* y) {
    return make(Lprim{.prim = make(Pintcomp{.cmp = integer_comparison::Cmp_lt}), .args = a.make_list({x, y}), .loc = loc});
  };
  return make(Lif{.cond = less(r, zero), .ifso = lt, .ifnot = make(Lif{.cond = less(zero, r), .ifso = gt, .ifnot = eq})});
}

// Binary search over sorted cases, ending in a sequence once few are left. Since arg appears in
// the comparison and again in both subtrees, it should be a variable, as expand_stringswitch
// ensures.
const lambda* do_make_string_test_tree(const Debuginfo::scoped_location& loc, const lambda* arg,
                                       const string_cases& cases, int64_t delta,
                                       std::optional<const lambda*> default_) {
  check_stack();
  const int64_t n = static_cast<int64_t>(cases.size());
  // With delta 0, up to 8 cases form a sequence; with delta 1, up to 9. A split therefore starts
  // from at least 9 cases and leaves at least 4 on each side, so a sequence without default never
  // comes out empty here.
  if (n <= 8 + delta) return make_string_test_sequence(loc, arg, cases, default_);
  string_split s = split(n, cases);
  // The comparison result is bound because tree_way_test reads it twice. A negative result means
  // that arg sorts before the pivot, which is why the earlier cases go to lt; unsorted cases would
  // send a string to the wrong half.
  return bind_sw(ccall(prim_string_compare(), arg, s.pivot.first, loc), [&](const lambda* r) {
    const lambda* gt = do_make_string_test_tree(loc, arg, s.after, delta, default_);
    const lambda* lt = do_make_string_test_tree(loc, arg, s.before, delta, default_);
    return tree_way_test(loc, r, lt, s.pivot.second, gt);
  });
}

const lambda* expand_stringswitch(const Debuginfo::scoped_location& loc, const lambda* arg,
                                  const string_cases& cases, std::optional<const lambda*> default_) {
  return bind_sw(arg, [&](const lambda* v) -> const lambda* {
    if (!default_) return do_make_string_test_tree(loc, v, cases, 0, std::nullopt);
    // The default is repeated in each leaf sequence of the tree, so the tree is given the term d
    // supplied by make_catch instead of the default's own code.
    return make_catch(*default_, [&](const lambda* d) { return do_make_string_test_tree(loc, v, cases, 1, d); });
  });
}

}  // namespace tavik::Matching
