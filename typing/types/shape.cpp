/*
 * Builds module shapes, resolves paths to them, reduces them to normal forms and prints them. The
 * builders put immutable records in the current types arena, and proj already simplifies where it
 * can. A reduction first evaluates a shape lazily into nf values, whose structure items and
 * functor bodies stay delayed together with their environment; read_back then forces those parts
 * and rebuilds ordinary shapes. Both stages draw on one reducer's fuel, environment and memo
 * tables. init must run before local_reduce or any use of the constants.
 */
#include "tavik/typing/types/shape.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "tavik/utils/hashtbl.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Shape {

// ---- Component kinds and items ----

std::string_view Sig_component_kind::to_string(t k) {
  // No default case, so that a compiler warning about unhandled enumerators can point here when a
  // kind is added; bad_kind takes values outside the enumeration.
  switch (k) {
    case t::Value: return "value";
    case t::Type: return "type";
    case t::Module: return "module";
    case t::Module_type: return "module type";
    case t::Extension_constructor: return "extension constructor";
    case t::Class: return "class";
    case t::Class_type: return "class type";
  }
  Layout::bad_kind();
}

bool Sig_component_kind::can_appear_in_types(t k) {
  switch (k) {
    case t::Value:
    case t::Extension_constructor: return false;
    case t::Type:
    case t::Module:
    case t::Module_type:
    case t::Class:
    case t::Class_type: return true;
  }
  Layout::bad_kind();
}

namespace Item {
using kind = Sig_component_kind::t;
t make(std::string_view name, kind k) { return {interned_string(name), k}; }
// Only the name of the identifier is kept, not its stamp: two distinct identifiers named `x` give
// the same item if the kind is the same. The six functions below do likewise.
t value(const Ident::t* id) { return {id->name, kind::Value}; }
t type_(const Ident::t* id) { return {id->name, kind::Type}; }
t module_(const Ident::t* id) { return {id->name, kind::Module}; }
t module_type(const Ident::t* id) { return {id->name, kind::Module_type}; }
t extension_constructor(const Ident::t* id) { return {id->name, kind::Extension_constructor}; }
t class_(const Ident::t* id) { return {id->name, kind::Class}; }
t class_type(const Ident::t* id) { return {id->name, kind::Class_type}; }

// Returns exactly -1, 0 or 1. The kind decides only between equal names: `a[value]` against
// `a[type]` gives (0 > 1) - (0 < 1) = -1. Structure bindings are sorted by this order and searched
// by it, so a change here must hold for both.
int compare(const t& a, const t& b) {
  if (a.name != b.name) {
    int c = a.name.view().compare(b.name.view());
    // string_view::compare promises only a sign, so its result is brought down to -1, 0 or 1.
    return (c > 0) - (c < 0);
  }
  return (a.kind > b.kind) - (a.kind < b.kind);
}

void print(Format::formatter& ppf, const t& item) {
  Format::fprintf(ppf, "%S[%s]", item.name, Sig_component_kind::to_string(item.kind));
}
}  // namespace Item

// ---- Builders ----

namespace {

// Pairs a uid with a description. The description is held by pointer, so several shapes can share
// one and differ only in their uid.
const t* make(std::optional<Uid::t> uid, const desc* d) {
  return Typing_arena::current().make(t{.uid = uid, .desc = d});
}
template <class D>
const desc* make_desc(D&& d) {
  return Typing_arena::current().make(std::forward<D>(d));
}

}  // namespace

const t* find_item(const Struct& s, const Item::t& item) {
  const auto& b = s.items.bindings;
  // Binary search for the first binding not below the item; it relies on the bindings being in
  // increasing item order. With `x[value]` and `x[type]` bound, a search for `x[module]` runs to
  // the end and gives null, hence the two tests before the result is used.
  auto it = std::lower_bound(b.begin(), b.end(), item, [](const auto& binding, const Item::t& i) {
    return Item::compare(binding.first, i) < 0;
  });
  return it != b.end() && Item::compare(it->first, item) == 0 ? it->second : nullptr;
}

const t* var(const Uid::t& uid, const Ident::t* id) {
  return make(uid, make_desc(Var{.ident = id}));
}

std::pair<const Ident::t*, const t*> fresh_var(std::optional<std::string_view> name,
                                               const Uid::t& uid) {
  const Ident::t* id = Ident::create_local(name.value_or("shape-var"));
  return {id, var(uid, id)};
}

const t* abs(std::optional<Uid::t> uid, const Ident::t* param, const t* body) {
  return make(uid, make_desc(Abs{.param = param, .body = body}));
}

const t* app(std::optional<Uid::t> uid, const t* functor, const t* argument) {
  return make(uid, make_desc(App{.functor = functor, .argument = argument}));
}

// A leaf has no fields, so its uid is all that tells one leaf from another.
const t* leaf(const Uid::t& uid) { return make(uid, constant_node<Leaf>()); }

// The uid is used only when a projection node is really built; a simplified result keeps the uid
// it already had. A projection from an application is not worked out here but waits for the
// reducer.
const t* proj(std::optional<Uid::t> uid, const t* shape, const Item::t& item) {
  switch (shape->desc->kind) {
    case Leaf::kind_v: return shape;
    case Struct::kind_v: {
      const t* found = find_item(*as<Struct>(shape->desc), item);
      // A structure without the item stands in for the missing component. The reducer differs:
      // there such a projection stays a projection.
      return found ? found : shape;
    }
    case Var::kind_v:
    case Abs::kind_v:
    case App::kind_v:
    case Proj::kind_v:
    case Comp_unit::kind_v: return make(uid, make_desc(Proj{.shape = shape, .item = item}));
  }
  Layout::bad_kind();
}

std::optional<std::pair<const Ident::t*, const t*>> decompose_abs(const t* shape) {
  if (auto* a = dyn_as<Abs>(shape->desc)) return std::make_pair(a->param, a->body);
  return std::nullopt;
}

const t* for_persistent_unit(std::string_view unit) {
  interned_string name(unit);
  return make(Uid::of_compilation_unit_id(Ident::create_persistent(name)),
              make_desc(Comp_unit{.name = name}));
}

// A uid already present wins. Otherwise a new record is made around the same description, since
// the given shape may be shared and must not change.
const t* set_uid_if_none(const t* shape, const Uid::t& uid) {
  return shape->uid ? shape : make(uid, shape->desc);
}

// The map hands over its bindings in key order, which is the order Struct requires.
const t* str(std::optional<Uid::t> uid, const Map::t& items) {
  return make(uid, make_desc(Struct{.items = {items.bindings()}}));
}
// The order is taken as given. The binary searches in find_item and in the reducer, and the
// pairwise walk in equal_desc, all depend on it.
const t* str_of_sorted(std::optional<Uid::t> uid,
                       std::vector<std::pair<Item::t, const t*>> bindings) {
  return make(uid, make_desc(Struct{.items = {std::move(bindings)}}));
}

// ---- Structure maps ----

Map::t add(const Map::t& map, const Item::t& item, const t* shape) { return map.add(item, shape); }
// A declared value is a leaf that carries the uid of its declaration. The other adders that take a
// uid work the same way; add_module takes a whole shape instead, because a module has components
// of its own.
Map::t add_value(const Map::t& map, const Ident::t* id, const Uid::t& uid) {
  return map.add(Item::value(id), leaf(uid));
}
Map::t add_type(const Map::t& map, const Ident::t* id, const Uid::t& uid) {
  return map.add(Item::type_(id), leaf(uid));
}
Map::t add_module(const Map::t& map, const Ident::t* id, const t* shape) {
  return map.add(Item::module_(id), shape);
}
Map::t add_module_type(const Map::t& map, const Ident::t* id, const Uid::t& uid) {
  return map.add(Item::module_type(id), leaf(uid));
}
Map::t add_extcons(const Map::t& map, const Ident::t* id, const Uid::t& uid) {
  return map.add(Item::extension_constructor(id), leaf(uid));
}
Map::t add_class(const Map::t& map, const Ident::t* id, const Uid::t& uid) {
  return map.add(Item::class_(id), leaf(uid));
}
Map::t add_class_type(const Map::t& map, const Ident::t* id, const Uid::t& uid) {
  return map.add(Item::class_type(id), leaf(uid));
}

namespace {
// Binds the item to the component of the same name and kind in `shape`. For a variable M, adding
// value `x` binds `x[value]` to the projection `M . x[value]`; if M is a structure that holds
// `x[value]`, the component's own shape is bound directly.
Map::t add_proj(const Map::t& map, const Item::t& item, const t* shape) {
  return map.add(item, proj(std::nullopt, shape, item));
}
}  // namespace
Map::t add_value_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::value(id), shape);
}
Map::t add_type_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::type_(id), shape);
}
Map::t add_module_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::module_(id), shape);
}
Map::t add_module_type_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::module_type(id), shape);
}
Map::t add_extcons_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::extension_constructor(id), shape);
}
Map::t add_class_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::class_(id), shape);
}
Map::t add_class_type_proj(const Map::t& map, const Ident::t* id, const t* shape) {
  return add_proj(map, Item::class_type(id), shape);
}

// ---- Paths ----

namespace {
// The namespace `ns` applies to the last component only, as whatever stands before a dot or takes
// part in an application is a module. For `M.N.x` as a value, M is looked up as a module, then
// `N[module]` is projected from it, then `x[value]` from that.
const t* shape_of_path(const finder& find, Sig_component_kind::t ns, const Path::t* p) {
  using kind = Sig_component_kind::t;
  switch (p->kind) {
    case Path::Path_ident::kind_v: return find(ns, as<Path::Path_ident>(p)->ident);
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      return proj(std::nullopt, shape_of_path(find, kind::Module, d->prefix), Item::t{d->name, ns});
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      // The argument is resolved before the functor, which fixes the order in which the caller's
      // finder is called.
      const t* argument = shape_of_path(find, kind::Module, a->argument);
      return app(std::nullopt, shape_of_path(find, kind::Module, a->functor), argument);
    }
  }
  Layout::bad_kind();
}
}  // namespace

const t* of_path(const finder& find, Sig_component_kind::t ns, const Path::t* p) {
  return shape_of_path(find, ns, p);
}

// The finder is moved into the returned function, which can therefore outlive the caller's copy.
std::function<const t*(const Path::t*)> of_path(finder find, Sig_component_kind::t ns) {
  return [find = std::move(find), ns](const Path::t* p) { return shape_of_path(find, ns, p); };
}

// ---- Constants ----

const t* empty_struct = nullptr;
// This constant, like its neighbours, is null until init has run.
const t* uidless_leaf = nullptr;
const Ident::t* unnamed_functor_param = nullptr;

namespace {
// Empty until init fills it; local_reduce dereferences it without a test.
std::optional<reduce_detail::parameters> local_parameters;
}

// The builders allocate in the current types arena, so a current arena must be in place when this
// runs, and the two constant shapes live as long as that arena.
void init() {
  empty_struct = str(std::nullopt, Map::empty);
  uidless_leaf = make(std::nullopt, constant_node<Leaf>());
  unnamed_functor_param = Ident::create_local("()");
  // The finder throws for every identifier before any fuel is spent, so with these parameters the
  // fuel stays at 10 and No_fuel_left does not arise. Units likewise stay as they are.
  local_parameters = reduce_detail::parameters{
      10, [](interned_string) { return std::optional<const t*>(); },
      [](const void*, const Ident::t*) -> const t* { throw Not_found(); }};
}

const t* local_reduce(const t* shape) {
  // The null environment is harmless because the local finder ignores it.
  return reduce_detail::reduce(*local_parameters, nullptr, shape);
}

// ---- Reduction ----
//
// Normal forms and delayed forms live in an arena of the reduction; the shapes read back from
// them live in the types layer's arena. Both memo tables key on structure, as the Part's
// reducer does: a key equal in structure to one already evaluated is not evaluated again, which
// saves the fuel an evaluation would spend.

namespace reduce_detail {
namespace {

struct delayed;
// The parameters bound around the shape being evaluated: null for a parameter bound to nothing
// (an abstraction being reduced under), else the delayed argument.
using local_env = Ident::Map::t<const delayed*>;

// A suspended evaluation: the shape together with the environment its variables must be resolved
// in. reducer::force runs it.
struct delayed {
  local_env env;
  const t* shape;
};

// A form evaluated only as far as its outermost constructor. `kind` decides which fields have a
// meaning, as noted beside each; the rest keep their defaults. The items of a Struct and the body
// of an Abs remain delayed until they are projected, applied or read back.
struct nf {
  enum class kind_t : uint8_t { Var, App, Abs, Struct, Proj, Comp_unit, No_fuel_left, Leaf };
  kind_t kind;
  std::optional<Uid::t> uid;
  const Ident::t* ident = nullptr;        // Var; Abs: the parameter
  const nf* first = nullptr;              // App: the functor; Proj: the projected form
  const nf* second = nullptr;             // App: the argument
  local_env env;                          // Abs: the closure's parameters
  const t* body = nullptr;                // Abs
  const delayed* delayed_body = nullptr;  // Abs
  std::vector<std::pair<Item::t, const delayed*>> items;  // Struct, in item order
  Item::t item{};                                         // Proj
  interned_string unit;                                   // Comp_unit
  const desc* unreduced = nullptr;                        // No_fuel_left
};

// ---- Structural equality and hashing ----

bool equal_uid(const std::optional<Uid::t>& a, const std::optional<Uid::t>& b) {
  // Two absent uids are equal, and an absent one differs from any present one.
  return a.has_value() == b.has_value() && (!a || Uid::equal(*a, *b));
}

bool equal_item(const Item::t& a, const Item::t& b) { return a.name == b.name && a.kind == b.kind; }

bool equal_shape(const t* a, const t* b);

// Compares two descriptions without their uids; equal_shape adds the uid at each level, which is
// why two leaves are simply equal here.
bool equal_desc(const desc* a, const desc* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Var::kind_v: return Ident::structurally_equal(as<Var>(a)->ident, as<Var>(b)->ident);
    case Abs::kind_v:
      return Ident::structurally_equal(as<Abs>(a)->param, as<Abs>(b)->param) &&
             equal_shape(as<Abs>(a)->body, as<Abs>(b)->body);
    case App::kind_v:
      return equal_shape(as<App>(a)->functor, as<App>(b)->functor) &&
             equal_shape(as<App>(a)->argument, as<App>(b)->argument);
    case Struct::kind_v: {
      const auto &x = as<Struct>(a)->items.bindings, &y = as<Struct>(b)->items.bindings;
      // With both sides sorted, comparing position by position is enough, provided the sizes match
      // first.
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!equal_item(x[i].first, y[i].first) || !equal_shape(x[i].second, y[i].second))
          return false;
      return true;
    }
    case Leaf::kind_v: return true;
    case Proj::kind_v:
      return equal_item(as<Proj>(a)->item, as<Proj>(b)->item) &&
             equal_shape(as<Proj>(a)->shape, as<Proj>(b)->shape);
    case Comp_unit::kind_v: return as<Comp_unit>(a)->name == as<Comp_unit>(b)->name;
  }
  Layout::bad_kind();
}

bool equal_shape(const t* a, const t* b) {
  return a == b || (equal_uid(a->uid, b->uid) && equal_desc(a->desc, b->desc));
}

bool equal_env(const local_env& a, const local_env& b);

bool equal_delayed(const delayed* a, const delayed* b) {
  if (a == b) return true;
  // Null stands for a parameter bound to nothing and equals only another null.
  if (!a || !b) return false;
  return equal_shape(a->shape, b->shape) && equal_env(a->env, b->env);
}

// The trees themselves, as a structural comparison of the maps sees them.
bool equal_tree(const Balanced_tree::node<const Ident::t*, const delayed*>* a,
                const Balanced_tree::node<const Ident::t*, const delayed*>* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Heights and subtrees are compared, not just the bindings. Two maps with the same bindings but
  // differently balanced trees count as different, which costs a memo hit but cannot give a wrong
  // one.
  return a->height == b->height && Ident::structurally_equal(a->key, b->key) &&
         equal_delayed(a->value, b->value) && equal_tree(a->left.get(), b->left.get()) &&
         equal_tree(a->right.get(), b->right.get());
}

bool equal_env(const local_env& a, const local_env& b) {
  return equal_tree(a.root().get(), b.root().get());
}

// Used for the read-back memo. Equal forms must read back to equal shapes, so each case compares
// every field that build uses for that kind.
bool equal_nf(const nf* a, const nf* b) {
  if (a == b) return true;
  if (a->kind != b->kind || !equal_uid(a->uid, b->uid)) return false;
  switch (a->kind) {
    case nf::kind_t::Var: return Ident::structurally_equal(a->ident, b->ident);
    case nf::kind_t::App: return equal_nf(a->first, b->first) && equal_nf(a->second, b->second);
    case nf::kind_t::Abs:
      return Ident::structurally_equal(a->ident, b->ident) && equal_shape(a->body, b->body) &&
             equal_delayed(a->delayed_body, b->delayed_body) && equal_env(a->env, b->env);
    case nf::kind_t::Struct:
      if (a->items.size() != b->items.size()) return false;
      for (size_t i = 0; i < a->items.size(); ++i)
        if (!equal_item(a->items[i].first, b->items[i].first) ||
            !equal_delayed(a->items[i].second, b->items[i].second))
          return false;
      return true;
    case nf::kind_t::Proj: return equal_item(a->item, b->item) && equal_nf(a->first, b->first);
    case nf::kind_t::Comp_unit: return a->unit == b->unit;
    case nf::kind_t::No_fuel_left: return equal_desc(a->unreduced, b->unreduced);
    case nf::kind_t::Leaf: return true;
  }
  Layout::bad_kind();
}

// Hashes look at a few parts near the root only, so they stay cheap and agree with the
// structural equalities above.
uint64_t combine(uint64_t h, uint64_t v) { return Hashtbl::mix(h * 31 + v); }

uint64_t hash_ident(const Ident::t* id) {
  return combine(static_cast<uint64_t>(Hashtbl::hash_string(id->name.view())),
                 static_cast<uint64_t>(Ident::stamp(id)));
}

uint64_t hash_uid(const std::optional<Uid::t>& u) {
  return u ? static_cast<uint64_t>(Uid::hash(*u)) : 0;
}

// `depth` bounds the descent. For `F(A)(B)` at depth 1, the root, the inner application and B
// contribute, while F and A are not reached. Leaving parts out is allowed; using something that
// equal_shape ignores would not be, since equal shapes must hash alike.
uint64_t hash_shape(const t* s, int depth) {
  uint64_t h = combine(hash_uid(s->uid), static_cast<uint64_t>(s->desc->kind));
  const desc* d = s->desc;
  switch (d->kind) {
    case Var::kind_v: return combine(h, hash_ident(as<Var>(d)->ident));
    case Abs::kind_v:
      h = combine(h, hash_ident(as<Abs>(d)->param));
      return depth > 0 ? combine(h, hash_shape(as<Abs>(d)->body, depth - 1)) : h;
    case App::kind_v:
      if (depth == 0) return h;
      h = combine(h, hash_shape(as<App>(d)->functor, depth - 1));
      return combine(h, hash_shape(as<App>(d)->argument, depth - 1));
    case Struct::kind_v: {
      const auto& b = as<Struct>(d)->items.bindings;
      h = combine(h, b.size());
      if (!b.empty()) h = combine(h, static_cast<uint64_t>(Hashtbl::hash_string(b[0].first.name)));
      return h;
    }
    case Leaf::kind_v: return h;
    case Proj::kind_v:
      h = combine(h, static_cast<uint64_t>(Hashtbl::hash_string(as<Proj>(d)->item.name)));
      return depth > 0 ? combine(h, hash_shape(as<Proj>(d)->shape, depth - 1)) : h;
    case Comp_unit::kind_v:
      return combine(h, static_cast<uint64_t>(Hashtbl::hash_string(as<Comp_unit>(d)->name)));
  }
  Layout::bad_kind();
}

uint64_t hash_env(const local_env& e) {
  auto* root = e.root().get();
  // Uses only the root's key and height, both of which equal_tree compares, so equal environments
  // agree.
  return root ? combine(hash_ident(root->key), static_cast<uint64_t>(root->height)) : 0;
}

// Hashes of whole shapes, each node hashed once, in agreement with equal_shape. The memo's keys
// are compared by structure: a hash of the few nodes near the root would give every shape of a
// long chain of applications, `F (A) (A) ... (A)`, the same bucket, and each look-up a walk
// down the chain for each of them.
class shape_hashes {
 public:
  uint64_t of(const t* s) {
    if (auto it = cache_.find(s); it != cache_.end()) return it->second;
    // The recursion goes as deep as the shape, so the stack is checked at each node not yet in the
    // cache.
    check_stack();
    uint64_t h = combine(hash_uid(s->uid), static_cast<uint64_t>(s->desc->kind));
    const desc* d = s->desc;
    switch (d->kind) {
      case Var::kind_v: h = combine(h, hash_ident(as<Var>(d)->ident)); break;
      case Abs::kind_v:
        h = combine(combine(h, hash_ident(as<Abs>(d)->param)), of(as<Abs>(d)->body));
        break;
      case App::kind_v:
        h = combine(combine(h, of(as<App>(d)->functor)), of(as<App>(d)->argument));
        break;
      case Struct::kind_v:
        for (const auto& [item, shape] : as<Struct>(d)->items.bindings) {
          h = combine(h, static_cast<uint64_t>(Hashtbl::hash_string(item.name)));
          h = combine(combine(h, static_cast<uint64_t>(item.kind)), of(shape));
        }
        break;
      case Leaf::kind_v: break;
      case Proj::kind_v:
        h = combine(h, static_cast<uint64_t>(Hashtbl::hash_string(as<Proj>(d)->item.name)));
        h = combine(combine(h, static_cast<uint64_t>(as<Proj>(d)->item.kind)),
                    of(as<Proj>(d)->shape));
        break;
      case Comp_unit::kind_v:
        h = combine(h, static_cast<uint64_t>(Hashtbl::hash_string(as<Comp_unit>(d)->name)));
        break;
    }
    // Inserted only now, as the recursive calls above may have added entries and rehashed the
    // table, which would invalidate an iterator from the look-up.
    cache_.emplace(s, h);
    return h;
  }

 private:
  std::unordered_map<const t*, uint64_t> cache_;
};

// The environment is part of the key because the same shape means different things under different
// parameters: the variable `x` gives A where x is bound to A, and itself where x is bound to null.
struct key {
  local_env env;
  const t* shape;
};
struct key_hash {
  shape_hashes* shapes;
  int64_t operator()(const key& k) const {
    // The shift clears the top bit, so the signed result is not negative.
    return static_cast<int64_t>(combine(hash_env(k.env), shapes->of(k.shape)) >> 1);
  }
};
struct key_equal {
  bool operator()(const key& a, const key& b) const {
    return equal_shape(a.shape, b.shape) && equal_env(a.env, b.env);
  }
};

struct nf_hash {
  int64_t operator()(const nf* n) const {
    uint64_t h = combine(hash_uid(n->uid), static_cast<uint64_t>(n->kind));
    switch (n->kind) {
      case nf::kind_t::Var: h = combine(h, hash_ident(n->ident)); break;
      // Parameter, environment and delayed body are left to equal_nf; depth 1 covers the body's
      // root and its direct children.
      case nf::kind_t::Abs: h = combine(h, hash_shape(n->body, 1)); break;
      case nf::kind_t::Struct: h = combine(h, n->items.size()); break;
      case nf::kind_t::Proj: h = combine(h, Hashtbl::hash_string(n->item.name)); break;
      case nf::kind_t::Comp_unit: h = combine(h, Hashtbl::hash_string(n->unit)); break;
      case nf::kind_t::App:
      case nf::kind_t::No_fuel_left:
      case nf::kind_t::Leaf: break;
    }
    return static_cast<int64_t>(h >> 1);
  }
};
struct nf_equal {
  bool operator()(const nf* a, const nf* b) const { return equal_nf(a, b); }
};

// ---- The reducer ----

class reducer {
 public:
  reducer(const parameters& p, const void* global_env)
      : p_(p), global_env_(global_env), fuel_(p.fuel) {}

  // Gives the form of a shape in the current env_. The memo is consulted before compute tests the
  // fuel, so a shape evaluated earlier still yields its full form after the fuel has run out.
  // No_fuel_left results are stored like the others.
  const nf* evaluate(const t* shape) {
    key k{env_, shape};
    if (const nf* const* hit = memo_.find_opt(k)) return *hit;
    const nf* r = compute(shape);
    memo_.replace(k, r);
    return r;
  }

  // Turns a form back into a shape. It is not a passive copy: build forces delayed parts, which
  // can evaluate further, spend fuel and add to memo_.
  const t* read_back(const nf* n) {
    if (const t* const* hit = read_back_memo_.find_opt(n)) return *hit;
    const t* r = build(n);
    read_back_memo_.replace(n, r);
    return r;
  }

 private:
  nf* fresh(nf::kind_t kind, const std::optional<Uid::t>& uid) {
    nf* n = arena_.make<nf>();
    n->kind = kind;
    n->uid = uid;
    return n;
  }
  const delayed* delay(local_env env, const t* shape) {
    return arena_.make<delayed>(std::move(env), shape);
  }

  // Evaluates under the delayed shape's own environment, then puts the caller's back; without
  // that, the caller's next variable would be looked up among the wrong parameters. Forcing the
  // same thing twice is cheap, since evaluate memoises.
  const nf* force(const delayed& d) {
    local_env saved = std::exchange(env_, d.env);
    const nf* r = evaluate(d.shape);
    env_ = std::move(saved);
    return r;
  }

  // r, with its uid replaced by `uid` when there is one.
  const nf* with_uid(const nf* r, const std::optional<Uid::t>& uid) {
    if (!uid) return r;
    // Copied, not changed in place: `r` may be held by the memo and by other forms, which must
    // keep their own uid.
    nf* copy = arena_.make<nf>(*r);
    copy->uid = uid;
    return copy;
  }

  // One evaluation step, called through evaluate so that its result is memoised. Only the
  // unfolding of a global identifier costs fuel; applying functors, projecting and reading units
  // cost none.
  const nf* compute(const t* shape) {
    const std::optional<Uid::t>& uid = shape->uid;
    if (fuel_ < 0) {
      nf* n = fresh(nf::kind_t::No_fuel_left, uid);
      n->unreduced = shape->desc;
      return n;
    }
    const desc* d = shape->desc;
    switch (d->kind) {
      case Leaf::kind_v: return fresh(nf::kind_t::Leaf, uid);
      case Var::kind_v: {
        const Ident::t* x = as<Var>(d)->ident;
        auto variable = [&] {
          nf* n = fresh(nf::kind_t::Var, uid);
          n->ident = x;
          return n;
        };
        // Two levels of pointer tell three cases apart. No entry means a global identifier,
        // handled below; an entry holding null is a parameter under reduction and stays a
        // variable; any other entry is the argument, forced here on first use.
        if (const delayed* const* bound = env_.find_opt(x))
          return *bound ? force(**bound) : variable();
        // The try block covers the look-up alone, so a Not_found raised while evaluating the shape
        // that was found is not mistaken for an unknown identifier.
        const t* found;
        try {
          found = p_.find_shape(global_env_, x);
        } catch (const Not_found&) {
          return variable();
        }
        // An identifier whose shape is itself would otherwise unfold into itself until the fuel
        // was gone.
        if (equal_shape(found, shape)) return variable();
        // With fuel 1, the first unfolding leaves 0 and its target is still evaluated; the second
        // leaves -1, and its target becomes No_fuel_left unless the memo already has it.
        --fuel_;
        return evaluate(found);
      }
      case Abs::kind_v: {
        auto* a = as<Abs>(d);
        nf* n = fresh(nf::kind_t::Abs, uid);
        // Two views of the body are kept. env and body serve an application, which binds the
        // parameter to an argument; delayed_body serves read-back, where binding the parameter to
        // null keeps it a variable and hides any outer binding of the same identifier.
        n->env = env_;
        n->ident = a->param;
        n->body = a->body;
        n->delayed_body = delay(env_.add(a->param, nullptr), a->body);
        return n;
      }
      case App::kind_v: {
        auto* a = as<App>(d);
        const nf* f = evaluate(a->functor);
        if (f->kind == nf::kind_t::Abs) {
          // The body runs in the environment where the functor was made, extended with the
          // parameter, while the argument is delayed in the caller's. This must be built before
          // env_ is exchanged, or the argument would capture the wrong one. For `(Abs(x, x))(A)`,
          // evaluating the body finds x bound to the delayed A and forces it.
          local_env inner = f->env.add(f->ident, delay(env_, a->argument));
          local_env saved = std::exchange(env_, std::move(inner));
          const nf* r = evaluate(f->body);
          env_ = std::move(saved);
          return with_uid(r, uid);
        }
        // The head is not a functor abstraction, so the application is stuck. Its argument is
        // evaluated all the same, to give a normal form.
        const nf* argument = evaluate(a->argument);
        nf* n = fresh(nf::kind_t::App, uid);
        n->first = f;
        n->second = argument;
        return n;
      }
      case Struct::kind_v: {
        nf* n = fresh(nf::kind_t::Struct, uid);
        // Nothing is evaluated yet. The items keep their order, which the binary search under Proj
        // needs.
        for (const auto& [item, s] : as<Struct>(d)->items.bindings)
          n->items.emplace_back(item, delay(env_, s));
        return n;
      }
      case Proj::kind_v: {
        auto* p = as<Proj>(d);
        const nf* projected = evaluate(p->shape);
        if (projected->kind == nf::kind_t::Struct) {
          const auto& items = projected->items;
          auto it = std::lower_bound(items.begin(), items.end(), p->item,
                                     [](const auto& binding, const Item::t& i) {
                                       return Item::compare(binding.first, i) < 0;
                                     });
          if (it != items.end() && equal_item(it->first, p->item))
            return with_uid(force(*it->second), uid);
        }
        // Reached when the form is no structure or lacks the item.
        nf* n = fresh(nf::kind_t::Proj, uid);
        n->first = projected;
        n->item = p->item;
        return n;
      }
      case Comp_unit::kind_v: {
        interned_string unit = as<Comp_unit>(d)->name;
        // A unit that can be read is replaced by its shape, with that shape's uid; the uid of the
        // reference survives only when the unit is not found.
        if (std::optional<const t*> s = p_.read_unit(unit)) return evaluate(*s);
        nf* n = fresh(nf::kind_t::Comp_unit, uid);
        n->unit = unit;
        return n;
      }
    }
    Layout::bad_kind();
  }

  const t* build(const nf* n) {
    switch (n->kind) {
      case nf::kind_t::Var: return make(n->uid, make_desc(Var{.ident = n->ident}));
      case nf::kind_t::App: {
        // Argument before functor: both may force delayed parts that draw on the same fuel, so the
        // order settles which of them runs out first.
        const t* argument = read_back(n->second);
        const t* functor = read_back(n->first);
        return make(n->uid, make_desc(App{.functor = functor, .argument = argument}));
      }
      case nf::kind_t::Abs: {
        // Reduces under the abstraction, with the parameter left as a variable.
        const t* body = read_back(force(*n->delayed_body));
        return make(n->uid, make_desc(Abs{.param = n->ident, .body = body}));
      }
      case nf::kind_t::Struct: {
        tree_map<Item::t, const t*> items;
        items.bindings.reserve(n->items.size());
        for (const auto& [item, d] : n->items)
          items.bindings.emplace_back(item, read_back(force(*d)));
        return make(n->uid, make_desc(Struct{.items = std::move(items)}));
      }
      case nf::kind_t::Proj: {
        const t* shape = read_back(n->first);
        return make(n->uid, make_desc(Proj{.shape = shape, .item = n->item}));
      }
      case nf::kind_t::Comp_unit: return make(n->uid, make_desc(Comp_unit{.name = n->unit}));
      // The description goes back as it stood, shared rather than copied.
      case nf::kind_t::No_fuel_left: return make(n->uid, n->unreduced);
      case nf::kind_t::Leaf: return make(n->uid, constant_node<Leaf>());
    }
    Layout::bad_kind();
  }

  // Held by reference, so the parameters must outlive the reducer.
  const parameters& p_;
  const void* global_env_;
  int64_t fuel_;
  local_env env_;
  // Declared before the memo tables, which point into it, and so destroyed after them.
  Arena arena_;  // normal and delayed forms, for this reduction only
  shape_hashes shape_hashes_;
  // The hash keeps the address of shape_hashes_, so a copied or moved reducer would still hash
  // through the cache of the old one.
  Hashtbl::t<key, const nf*, key_hash, key_equal> memo_{42, key_hash{&shape_hashes_}};
  Hashtbl::t<const nf*, const t*, nf_hash, nf_equal> read_back_memo_{42};
};

}  // namespace

const t* reduce(const parameters& p, const void* env, const t* shape) {
  // A new reducer for each call: fuel starts full and no memo carries over. The result can outlive
  // it because read_back builds in the types arena.
  reducer r(p, env);
  return r.read_back(r.evaluate(shape));
}

}  // namespace reduce_detail

// ---- Printing ----

namespace {

// Prints nothing without a uid, whereas a leaf always prints its brackets and shows `<>` when it
// has none.
void print_uid_mark(Format::formatter& ppf, const std::optional<Uid::t>& uid) {
  if (uid) Format::fprintf(ppf, "<%a>", Uid::print, *uid);
}
void print_uid_inside(Format::formatter& ppf, const std::optional<Uid::t>& uid) {
  if (uid) Uid::print(ppf, *uid);
}

void aux(Format::formatter& ppf, const t* s);

void print_items(Format::formatter& ppf, const Struct* s) {
  for (const auto& [item, shape] : s->items.bindings)
    Format::fprintf(ppf, "@[<hv 4>%a ->@ %a;@]@,", Item::print, item, aux, shape);
}

// Recursive printer behind print. An application with a uid comes out as the functor, the argument
// in parentheses, then the uid in angle brackets; a compilation unit shows its name only, not its
// uid.
void aux(Format::formatter& ppf, const t* s) {
  const desc* d = s->desc;
  switch (d->kind) {
    case Var::kind_v:
      return Format::fprintf(ppf, "%a%a", Ident::print, as<Var>(d)->ident, print_uid_mark, s->uid);
    case Abs::kind_v:
      return Format::fprintf(ppf, "Abs@[%a@,(@[%a,@ @[%a@]@])@]", print_uid_mark, s->uid,
                             Ident::print, as<Abs>(d)->param, aux, as<Abs>(d)->body);
    case App::kind_v:
      return Format::fprintf(ppf, "@[%a(@,%a)%a@]", aux, as<App>(d)->functor, aux,
                             as<App>(d)->argument, print_uid_mark, s->uid);
    case Struct::kind_v:
      return Format::fprintf(ppf, "{@[<v>%a@,%a@]}", print_uid_mark, s->uid, print_items,
                             as<Struct>(d));
    case Leaf::kind_v: return Format::fprintf(ppf, "<%a>", print_uid_inside, s->uid);
    case Proj::kind_v: {
      auto* p = as<Proj>(d);
      if (!s->uid)
        return Format::fprintf(ppf, "@[%a@ .@ %a@]", aux, p->shape, Item::print, p->item);
      // The parentheses make it clear that the uid belongs to the whole projection and not to its
      // item.
      return Format::fprintf(ppf, "@[(%a@ .@ %a)<%a>@]", aux, p->shape, Item::print, p->item,
                             Uid::print, *s->uid);
    }
    case Comp_unit::kind_v: return Format::fprintf(ppf, "CU %s", as<Comp_unit>(d)->name);
  }
  Layout::bad_kind();
}

}  // namespace

void print(Format::formatter& ppf, const t* shape) { Format::fprintf(ppf, "@[%a@]@;", aux, shape); }

}  // namespace tavik::Shape
