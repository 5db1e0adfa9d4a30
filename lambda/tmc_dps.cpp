// Destinations, blocks with a hole and the destination-passing code fragments.
#include <string>

#include "tavik/lambda/tmc.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/printf.h"

namespace tavik::Tmc {

using namespace Lambda;

namespace {

using Typing_arena::arena;

// A fresh variable term for each use of the identifier, so callers keep passing identifiers around
// and build the read where it is needed.
const Lambda::lambda* var(const Ident::t* id) { return Lambda::make(Lvar{.id = id}); }

// Being strict, the binding evaluates `arg` before `body`; the fragments below rely on this to fix
// the order of argument evaluation and block allocation.
const Lambda::lambda* strict_let(const Ident::t* id, const Lambda::lambda* arg, const Lambda::lambda* body) {
  return Lambda::make(Llet{.lkind = let_kind::Let_strict, .vkind = Generic_value{}, .id = id, .arg = arg, .body = body});
}

}  // namespace

const Lambda::lambda* offset_code(const Offset& o) { return o.code; }

// The order here, block then offset, must stay the same as in `add_dst_args`, since calls match
// parameters by position.
arena_list<param> add_dst_params(const formal_destination& d, arena_list<param> params) {
  std::vector<param> ps{{d.var, Generic_value{}}, {d.offset, Int_value{}}};
  ps.insert(ps.end(), params.begin(), params.end());
  return arena().make_list(ps);
}

std::vector<const Lambda::lambda*> add_dst_args(const destination& d, std::span<const Lambda::lambda* const> args) {
  std::vector<const Lambda::lambda*> r{var(d.var), offset_code(d.offset)};
  r.insert(r.end(), args.begin(), args.end());
  return r;
}

// The offset is a term and may be a variable known only at run time, hence the computed form of
// the field write. The initialization mode fits only a field that has not been given its real
// value yet.
const Lambda::lambda* assign_to_dst(const destination& d, const Lambda::lambda* v) {
  return Lambda::make(Lprim{.prim = Lambda::make(Psetfield_computed{.ptr = immediate_or_pointer::Pointer,
                                                    .init = initialization_or_assignment::Heap_initialization}),
                    .args = arena().make_list({var(d.var), offset_code(d.offset), v}),
                    .loc = d.loc});
}

const Lambda::lambda* placeholder() { return Lambda::make(Lconst{.constant = const_int(24029)}); }

// With `before` = {a} and `after` = {c}, the block's fields are a, v, c, so `v` lands at index 1,
// which is `before.size()`.
const Lambda::lambda* apply(const block_with_hole& b, const Lambda::lambda* v) {
  std::vector<const Lambda::lambda*> args = b.before;
  args.push_back(v);
  args.insert(args.end(), b.after.begin(), b.after.end());
  return Lambda::make(Lprim{.prim = Lambda::make(Pmakeblock{.tag = b.tag, .mut = b.flag, .shape = b.shape}),
                    .args = arena().make_list(args),
                    .loc = b.loc});
}

// For pending {inner, outer} the loop builds inner(v), then outer(inner(v)). With nothing pending,
// `v` itself is written.
const Lambda::lambda* write_to_dst(const destination& d, const pending& p, const Lambda::lambda* v) {
  for (const block_with_hole& c : p) v = apply(c, v);
  return assign_to_dst(d, v);
}

const Lambda::lambda* with_placeholder(const block_with_hole& b,
                               function_ref<const Lambda::lambda*(const destination&)> body) {
  // The hole is written after allocation, so the block cannot keep an immutable flag. Only this
  // copy changes; `b` keeps its own flag.
  block_with_hole mutable_block = b;
  mutable_block.flag = Asttypes::mutable_flag::Mutable;
  const Lambda::lambda* k = apply(mutable_block, placeholder());
  const Ident::t* block = Ident::create_local("block");
  const destination d{
      .var = block,
      .offset = Offset{Lambda::make(Lconst{.constant = const_int(static_cast<int64_t>(b.before.size()))})},
      .loc = b.loc};
  return strict_let(block, k, body(d));
}

// Variables and constants are passed through unnamed, as moving them does not move any
// computation. The code of `k` is built first, then wrapped in the bindings.
const Lambda::lambda* bind_list(int64_t block, int64_t first_index, const std::vector<const Lambda::lambda*>& args,
                        function_ref<const Lambda::lambda*(const std::vector<const Lambda::lambda*>&)> k) {
  std::vector<const Lambda::lambda*> named;
  std::vector<std::pair<const Ident::t*, const Lambda::lambda*>> bound;
  for (size_t j = 0; j < args.size(); ++j) {
    const Lambda::lambda* a = args[j];
    if (a->kind == Lvar::kind_v || a->kind == Lconst::kind_v) {
      named.push_back(a);
      continue;
    }
    const Ident::t* id = Ident::create_local(
        Printf::sprintf("block%d_arg%d", block, first_index + static_cast<int64_t>(j)));
    bound.push_back({id, a});
    named.push_back(var(id));
  }
  const Lambda::lambda* r = k(named);
  // Wrapping goes from last to first so that the first argument ends up outermost and is evaluated
  // first. For block 0 and arguments {f x, y, g z} starting at 0, the result is block0_arg0 bound
  // around block0_arg2, with y left as it is.
  for (size_t i = bound.size(); i-- > 0;) r = strict_let(bound[i].first, bound[i].second, r);
  return r;
}

const Lambda::lambda* name_block_arguments(int64_t i, const block_with_hole& b,
                                   function_ref<const Lambda::lambda*(const block_with_hole&)> k) {
  return bind_list(i, 0, b.before, [&](const std::vector<const Lambda::lambda*>& before) {
    // The extra 1 skips the hole: with one argument before it, the names after it start at index
    // 2. Nesting this call inside the first places the bindings of `before` around those of
    // `after`.
    return bind_list(i, static_cast<int64_t>(b.before.size()) + 1, b.after,
                     [&](const std::vector<const Lambda::lambda*>& after) {
                       block_with_hole named = b;
                       named.before = before;
                       named.after = after;
                       return k(named);
                     });
  });
}

dps<const Lambda::lambda*> lambda(const Lambda::lambda* v) {
  return {[v](const pending& p, bool, const destination& d) { return write_to_dst(d, p, v); }, 1};
}

// A count of 0 means that pairing it with another fragment does not make that fragment look as if
// it copied the pending constructors.
dps<std::monostate> unit() {
  return {[](const pending&, bool, const destination&) { return std::monostate{}; }, 0};
}

dps<const Lambda::lambda*> reify_delay(generator g) {
  return {[g = std::move(g)](const pending& p, bool tail, const destination& d) -> const Lambda::lambda* {
            // With nothing postponed there is no block to allocate, and the generator writes
            // straight into the outer destination.
            if (p.empty()) return g(tail, d);
            const pending rest(p.begin() + 1, p.end());
            return with_placeholder(p.front(), [&](const destination& hole) {
              const Lambda::lambda* fill = g(tail, hole);
              // For pending {inner, outer} this gives: bind block to inner with its placeholder,
              // write outer(block) into `d`, then run the generator's code on the hole. The fill
              // must come last, because a call it ends with is in tail position only if no write
              // follows it.
              return Lambda::make(Lseq{.first = write_to_dst(d, rest, var(hole.var)), .second = fill});
            });
          },
          1};
}

dps<const Lambda::lambda*> make(generator g) { return reify_delay(std::move(g)); }

dps<const Lambda::lambda*> ensures_affine(const dps<const Lambda::lambda*>& f) {
  // A single use can build the constructors directly around the value, with no placeholder. With
  // two, say one per branch, each branch would repeat them, so they are allocated once and both
  // branches write into the hole.
  if (f.use_count <= 1) return f;
  return reify_delay([f](bool tail, const destination& d) { return run(f, tail, d); });
}

dps<const Lambda::lambda*> delay_constructor(const block_with_hole& b,
                                             const dps<const Lambda::lambda*>& f) {
  dps<const Lambda::lambda*> g = ensures_affine(f);
  return {[b, code = g.code](const pending& p, bool tail, const destination& d) {
            // The index is the number of constructors already pending, so the outermost is 0 and
            // the one nested in it is 1. Naming the arguments here evaluates them before the code
            // of `f`, even though the block itself is built later.
            return name_block_arguments(static_cast<int64_t>(p.size()), b,
                                        [&](const block_with_hole& named) {
                                          // The new constructor sits inside those already pending,
                                          // so it goes in front to keep the innermost-first order
                                          // that `write_to_dst` and `reify_delay` depend on.
                                          pending inner{named};
                                          inner.insert(inner.end(), p.begin(), p.end());
                                          return code(inner, tail, d);
                                        });
          },
          g.use_count};
}

}  // namespace tavik::Tmc
