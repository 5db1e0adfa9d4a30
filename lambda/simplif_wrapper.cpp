// The split of a function whose body starts with the defaults of its optional parameters into a
// wrapper computing them and an inner function taking their values.
#include <algorithm>
#include <utility>
#include <vector>

#include "tavik/lambda/simplif.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::Simplif {

using namespace Lambda;

// Returns either one binding, the function as given, or two: a wrapper under `id` and an inner
// function under a fresh local name. With parameters `*opt*` and `y` and a body `let x = if isint
// *opt* then .. else .. in b`, the wrapper computes `x` and applies the inner function to `x` and
// `y`.
std::vector<binding> split_default_wrapper(const Ident::t* id, function_kind kind,
                                           arena_list<param> params, const value_kind& return_kind,
                                           const lambda* body, const function_attribute& attr,
                                           const Debuginfo::scoped_location& loc) {
  auto is_param = [&](const Ident::t* p) {
    return std::any_of(params.begin(), params.end(), [&](const param& q) { return Ident::same(q.first, p); });
  };
  // The default lets, and each optional parameter with the identifier of its default.
  std::vector<const Llet*> peeled;
  std::vector<std::pair<const Ident::t*, const Ident::t*>> defaults;
  auto has_default = [&](const Ident::t* p) -> const Ident::t* {
    for (auto& [q, x] : defaults)
      if (Ident::same(q, p)) return x;
    return nullptr;
  };
  const lambda* b = body;
  // Peels strict lets from the top while each tests one `*opt*` parameter of this function not
  // peeled before. The first let of another form ends the walk, and everything from there on goes
  // to the inner function.
  for (;;) {
    auto* let = dyn_as<Llet>(b);
    if (!let || let->lkind != let_kind::Let_strict) break;
    auto* test = dyn_as<Lif>(let->arg);
    auto* isint = test ? dyn_as<Lprim>(test->cond) : nullptr;
    if (!isint || isint->prim->kind != Pisint::kind_v || isint->args.size() != 1) break;
    auto* p = dyn_as<Lvar>(isint->args[0]);
    if (!p || Ident::name(p->id) != "*opt*" || !is_param(p->id) || has_default(p->id)) break;
    peeled.push_back(let);
    defaults.push_back({p->id, let->id});
    b = let->body;
  }
  // The inner function receives the value of the default, not the optional parameter itself, so a
  // remaining body that still mentions the parameter rules out the split.
  const Ident::Set::t free = defaults.empty() ? Ident::Set::t() : free_variables(b);
  const bool split =
      !defaults.empty() && std::none_of(defaults.begin(), defaults.end(), [&](auto& d) { return free.mem(d.first); });
  // Uses `body`, not `b`, so lets already peeled stay in the function.
  if (!split) return {{id, lfunction(kind, params, return_kind, body, attr, loc)}};

  Arena& a = Typing_arena::current();
  const Ident::t* inner_id = Ident::create_local(Ident::name(id).str() + "_inner");
  std::vector<const lambda*> args;
  std::vector<param> inner_params;
  Ident::Map::t<const Ident::t*> copies;
  for (auto& [p, k] : params) {
    const Ident::t* x = has_default(p);
    const Ident::t* stands = x ? x : p;
    args.push_back(make(Lvar{.id = stands}));
    // The wrapper keeps the original identifiers, so the inner function needs fresh ones, and
    // `copies` renames its body to match.
    const Ident::t* copy = Ident::rename(stands);
    inner_params.push_back({copy, Generic_value{}});
    copies = copies.add(stands, copy);
  }
  const lambda* w = make(Lapply{.ap = {.func = make(Lvar{.id = inner_id}),
                                       .args = a.make_list(args),
                                       .loc = Debuginfo::Unknown_location{}}});
  const lambda* inner = lfunction(function_kind::Curried, a.make_list(inner_params), return_kind,
                                  rename(copies, b), attr, loc);
  // Wraps from last to first, leaving the first let outermost, because a later default may use an
  // earlier one.
  for (size_t i = peeled.size(); i-- > 0;) {
    const Llet* let = peeled[i];
    w = make(Llet{.lkind = let->lkind, .vkind = let->vkind, .id = let->id, .arg = let->arg, .body = w});
  }
  return {{id, lfunction(kind, params, return_kind, w, default_stub_attribute(), loc)},
          {inner_id, inner}};
}

}  // namespace tavik::Simplif
