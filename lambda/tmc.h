// The tail-modulo-constructor rewriting (`Tmc`): functions marked as candidates get a
// destination-passing version that writes its result into a field of a block allocated by its
// caller, so that calls inside constructors become tail calls.
//
// This header holds the pieces destination-passing code is made of (tmc_dps.cpp): destinations,
// constructor applications with one hole, the placeholder stored in a hole until it is filled,
// and the code fragments that postpone enclosing constructors until the value of their hole is
// known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Tmc {

// The field index of an actual destination, as a term.
struct Offset {
  const Lambda::lambda* code;
};

// Where a value goes: field `offset` of block `var`. Actual destinations carry an `Offset`
// term, the formal ones (parameters of a destination-passing function) an identifier.
template <class O>
struct destination_of {
  const Ident::t* var;
  O offset;
  Debuginfo::scoped_location loc;  // given to the write
};
using destination = destination_of<Offset>;
using formal_destination = destination_of<const Ident::t*>;

const Lambda::lambda* offset_code(const Offset& o);
// dst and offset, then the parameters.
arena_list<Lambda::param> add_dst_params(const formal_destination& d,
                                         arena_list<Lambda::param> params);
// The block and the offset, then the arguments.
std::vector<const Lambda::lambda*> add_dst_args(const destination& d,
                                                std::span<const Lambda::lambda* const> args);
// The first write of a value into the field, after its block was allocated.
const Lambda::lambda* assign_to_dst(const destination& d, const Lambda::lambda* v);

// A constructor application with one argument missing, at index `before.size()`.
struct block_with_hole {
  int64_t tag;
  Asttypes::mutable_flag flag;
  Lambda::block_shape shape;
  std::vector<const Lambda::lambda*> before;
  std::vector<const Lambda::lambda*> after;
  Debuginfo::scoped_location loc;
};
// Constructors waiting for the value of their hole, innermost first.
using pending = std::vector<block_with_hole>;

// What a hole holds until it is filled: the integer 24029 (the word 0xBBBB).
const Lambda::lambda* placeholder();
// The block with `v` in its hole.
const Lambda::lambda* apply(const block_with_hole& b, const Lambda::lambda* v);
// `v` wrapped in the pending constructors, written into the destination.
const Lambda::lambda* write_to_dst(const destination& d, const pending& p, const Lambda::lambda* v);
// The block allocated mutable with the placeholder in its hole, bound to "block", around the
// body given the destination of the hole.
const Lambda::lambda* with_placeholder(const block_with_hole& b,
                                       function_ref<const Lambda::lambda*(const destination&)> body);
// The arguments of postponed constructor number `i` that are neither variables nor constants
// bound, in order, to "block<i>_arg<j>" (j its field index) around the code of `k`.
const Lambda::lambda* name_block_arguments(
    int64_t i, const block_with_hole& b,
    function_ref<const Lambda::lambda*(const block_with_hole&)> k);
const Lambda::lambda* bind_list(
    int64_t block, int64_t first_index, const std::vector<const Lambda::lambda*>& args,
    function_ref<const Lambda::lambda*(const std::vector<const Lambda::lambda*>&)> k);

// ---- Destination-passing code fragments ----

// Code writing a `T` into a destination, given the pending constructors and whether it ends
// the enclosing function; `use_count` is how many times it would apply the pending
// constructors (once per path that writes).
template <class T>
struct dps {
  std::function<T(const pending&, bool, const destination&)> code;
  int64_t use_count;
};

// Writes the term.
dps<const Lambda::lambda*> lambda(const Lambda::lambda* v);
// No term.
dps<std::monostate> unit();
template <class T, class F>
auto map(F f, const dps<T>& d) -> dps<decltype(f(std::declval<T>()))> {
  using R = decltype(f(std::declval<T>()));
  return {[f, code = d.code](const pending& p, bool tail, const destination& dst) -> R {
            return f(code(p, tail, dst));
          },
          d.use_count};
}
// Two fragments with the same pending constructors; the second's code is produced first.
template <class A, class B>
dps<std::pair<A, B>> pair(const dps<A>& a, const dps<B>& b) {
  return {[ca = a.code, cb = b.code](const pending& p, bool tail, const destination& dst) {
            B y = cb(p, tail, dst);
            A x = ca(p, tail, dst);
            return std::pair<A, B>(std::move(x), std::move(y));
          },
          a.use_count + b.use_count};
}
template <class T>
T run(const dps<T>& f, bool tail, const destination& d) {
  return f.code({}, tail, d);
}

using generator = std::function<const Lambda::lambda*(bool, const destination&)>;
// The generator's code; pending constructors are allocated first, the innermost with the
// placeholder, the others around it, and written into the destination.
dps<const Lambda::lambda*> reify_delay(generator g);
dps<const Lambda::lambda*> make(generator g);
// The fragment, or one that allocates the pending constructors once when it would copy them
// into several paths.
dps<const Lambda::lambda*> ensures_affine(const dps<const Lambda::lambda*>& f);
// The fragment with the constructor postponed around it, its arguments named in place.
dps<const Lambda::lambda*> delay_constructor(const block_with_hole& b,
                                             const dps<const Lambda::lambda*>& f);

// ---- The pass (tmc.cpp) ----

// A candidate in scope: its arity, the identifier of its destination-passing version, its kind.
struct specialized_function {
  int64_t arity;
  const Ident::t* dps_id;
  Lambda::function_kind kind;
};
struct context {
  Ident::Map::t<specialized_function> specialized;
};

// A call that could be made destination-passing; `explicit_` when annotated as a tail call.
struct tmc_call {
  Debuginfo::scoped_location loc;
  bool explicit_;
};

// A constructor application whose call to transform cannot be chosen: for each conflicting
// argument, its calls.
struct Ambiguous_constructor_application {
  bool explicit_;
  std::vector<std::vector<tmc_call>> arguments;
};
using error = std::variant<Ambiguous_constructor_application>;

class Error : public Exn {
 public:
  Error(const Location::t& loc, error e) : loc_(loc), error_(std::move(e)) {}
  const Location::t& loc() const { return loc_; }
  const Tmc::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Tmc::error error_;
};

// Every candidate (a function marked tail_mod_cons bound by a let or a recursive binding)
// split into its direct version and its destination-passing version "<name>_dps", which takes
// the block and the field to write into first.
const Lambda::lambda* rewrite(const Lambda::lambda* l);
const Lambda::lambda* traverse(const context& ctx, const Lambda::lambda* l);
std::vector<const Lambda::lambda*> traverse_list(const context& ctx,
                                                 std::span<const Lambda::lambda* const> ls);
std::pair<context, std::vector<Lambda::binding>> traverse_let(const context& ctx,
                                                              const Ident::t* id,
                                                              const Lambda::lambda* l);
std::pair<context, std::vector<Lambda::binding>> traverse_letrec(
    const context& ctx, std::span<const Lambda::binding> bindings);
std::vector<Lambda::binding> traverse_binding(const context& outer, const context& inner,
                                              const Lambda::binding& b);
context declare_binding(const context& ctx, const Lambda::binding& b);
std::optional<const Lambda::function_record*> find_candidate(const Lambda::lambda* l);
const Lambda::lambda* llets(Lambda::let_kind k, const Lambda::value_kind& vk,
                            std::span<const Lambda::binding> bindings, const Lambda::lambda* body);
// The tail-call attribute of a transformed call: expected to be one in tail position.
Lambda::tailcall_attribute tailcall(bool tail);

// Registers the report of Error.
void init();

}  // namespace tavik::Tmc
