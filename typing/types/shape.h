// Module shapes: for a module or a declaration, where its components come from, so that a name
// can be traced to the uid of its declaration. Shapes are immutable arena records held by
// `const Shape::t*`; the reducer evaluates one to a normal form by strong call-by-need reduction
// with memoisation and a bound (fuel) on the unfolding of identifiers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape_uid.h"

namespace tavik::Shape {

// ---- Component kinds and items ----

namespace Sig_component_kind {
enum class t : uint8_t {
  Value,
  Type,
  Module,
  Module_type,
  Extension_constructor,
  Class,
  Class_type
};
TAVIK_ENUM_SIZE(t, 7)
std::string_view to_string(t k);
// False for values and extension constructors.
bool can_appear_in_types(t k);
}  // namespace Sig_component_kind

namespace Item {
// A component name within a structure.
struct t {
  interned_string name;
  Sig_component_kind::t kind;
  TAVIK_FIELDS(name, kind)
};
t make(std::string_view name, Sig_component_kind::t kind);
t value(const Ident::t* id);
t type_(const Ident::t* id);
t module_(const Ident::t* id);
t module_type(const Ident::t* id);
t extension_constructor(const Ident::t* id);
t class_(const Ident::t* id);
t class_type(const Ident::t* id);
// Names byte by byte, then kinds in their declaration order.
int compare(const t& a, const t& b);
// "%S[%s]": the quoted name, then the kind.
void print(Format::formatter& ppf, const t& item);

struct compare_items {
  int operator()(const t& a, const t& b) const { return Item::compare(a, b); }
};
namespace Map {
template <class V>
using t = ::tavik::Map::t<Item::t, V, compare_items>;
}
}  // namespace Item

// ---- Shapes ----

struct t;

// The kinds' order gives the stored tags (the leaf is the one constant).
#define TAVIK_SHAPE_DESC_CONSTRUCTORS(X) X(Var) X(Abs) X(App) X(Struct) X(Leaf) X(Proj) X(Comp_unit)
struct desc {
  enum class kind_t : uint8_t { TAVIK_SHAPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// A functor parameter, or a global identifier not yet expanded.
struct Var : node<desc, desc::kind_t::Var> {
  const Ident::t* ident;
  TAVIK_FIELDS(ident)
};
// The shape of a functor.
struct Abs : node<desc, desc::kind_t::Abs> {
  const Ident::t* param;
  const t* body;
  TAVIK_FIELDS(param, body)
};
struct App : node<desc, desc::kind_t::App> {
  const t* functor;
  const t* argument;
  TAVIK_FIELDS(functor, argument)
};
// The bindings in increasing item order (stored as the language's balanced map).
struct Struct : node<desc, desc::kind_t::Struct> {
  tree_map<Item::t, const t*> items;
  TAVIK_FIELDS(items)
};
// A declaration whose shape has no components; its uid is the declaration's.
struct Leaf : node<desc, desc::kind_t::Leaf> {};
// Component `item` of `shape`.
struct Proj : node<desc, desc::kind_t::Proj> {
  const t* shape;
  Item::t item;
  TAVIK_FIELDS(shape, item)
};
// Another compilation unit, loaded on demand.
struct Comp_unit : node<desc, desc::kind_t::Comp_unit> {
  interned_string name;
  TAVIK_FIELDS(name)
};
TAVIK_FAMILY(desc, TAVIK_SHAPE_DESC_CONSTRUCTORS)

struct t {
  std::optional<Uid::t> uid;
  const Shape::desc* desc;
  TAVIK_FIELDS(uid, desc)
};

// The item of a structure's bindings, or null.
const t* find_item(const Struct& s, const Item::t& item);

// ---- Builders (in the types layer's current arena) ----

const t* var(const Uid::t& uid, const Ident::t* id);
// A new local identifier named `name` ("shape-var" by default) and its variable.
std::pair<const Ident::t*, const t*> fresh_var(std::optional<std::string_view> name,
                                               const Uid::t& uid);
const t* abs(std::optional<Uid::t> uid, const Ident::t* param, const t* body);
const t* app(std::optional<Uid::t> uid, const t* functor, const t* argument);
const t* leaf(const Uid::t& uid);
// Simplifies at once: from a leaf, the leaf; from a structure, the item's shape, or the structure
// itself when it lacks the item; otherwise a projection.
const t* proj(std::optional<Uid::t> uid, const t* shape, const Item::t& item);
std::optional<std::pair<const Ident::t*, const t*>> decompose_abs(const t* shape);
// The compilation-unit shape of the unit, with its compilation-unit uid.
const t* for_persistent_unit(std::string_view unit);
const t* set_uid_if_none(const t* shape, const Uid::t& uid);

// ---- Structure maps ----

namespace Map {
using t = Item::Map::t<const Shape::t*>;
inline const t empty{};
}  // namespace Map

const t* str(std::optional<Uid::t> uid, const Map::t& items);
// The same from bindings already in increasing item order, each item once.
const t* str_of_sorted(std::optional<Uid::t> uid,
                       std::vector<std::pair<Item::t, const t*>> bindings);

Map::t add(const Map::t& map, const Item::t& item, const t* shape);
Map::t add_value(const Map::t& map, const Ident::t* id, const Uid::t& uid);
Map::t add_type(const Map::t& map, const Ident::t* id, const Uid::t& uid);
Map::t add_module(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_module_type(const Map::t& map, const Ident::t* id, const Uid::t& uid);
Map::t add_extcons(const Map::t& map, const Ident::t* id, const Uid::t& uid);
Map::t add_class(const Map::t& map, const Ident::t* id, const Uid::t& uid);
Map::t add_class_type(const Map::t& map, const Ident::t* id, const Uid::t& uid);
Map::t add_value_proj(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_type_proj(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_module_proj(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_module_type_proj(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_extcons_proj(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_class_proj(const Map::t& map, const Ident::t* id, const t* shape);
Map::t add_class_type_proj(const Map::t& map, const Ident::t* id, const t* shape);

// ---- Paths ----

// The caller's look-up of an identifier in a namespace.
using finder = std::function<const t*(Sig_component_kind::t, const Ident::t*)>;
// The shape of a path: an identifier through the finder, a dot as a projection of the prefix's
// module shape, an application of the functor's and argument's module shapes.
std::function<const t*(const Path::t*)> of_path(finder find, Sig_component_kind::t ns);
// The same for one path at once, without a function object to hold the finder.
const t* of_path(const finder& find, Sig_component_kind::t ns, const Path::t* p);

// ---- Constants made at start-up ----

extern const t* empty_struct;
extern const t* uidless_leaf;
// The local identifier "()": the parameter of a functor whose parameter has no identifier.
extern const Ident::t* unnamed_functor_param;

// ---- Reduction ----

namespace reduce_detail {
struct parameters {
  int64_t fuel;
  std::function<std::optional<const t*>(interned_string unit)> read_unit;
  // Raises Not_found when the identifier has no known shape.
  std::function<const t*(const void* env, const Ident::t* id)> find_shape;
};
const t* reduce(const parameters& p, const void* env, const t* shape);
}  // namespace reduce_detail

// A reducer over the caller's global environment `Env`: fuel (the unfoldings of identifiers
// allowed, plus one), a reader of compilation units' shapes, and a finder of identifiers' shapes
// that raises Not_found for an identifier it does not know.
template <class Env>
class Make_reduce {
 public:
  using read_unit_fn = std::function<std::optional<const t*>(std::string_view unit)>;
  using find_shape_fn = std::function<const t*(const Env& env, const Ident::t* id)>;

  Make_reduce(int64_t fuel, read_unit_fn read_unit, find_shape_fn find_shape)
      : p_{fuel, [read_unit](interned_string unit) { return read_unit(unit.view()); },
           [find_shape](const void* env, const Ident::t* id) {
             return find_shape(*static_cast<const Env*>(env), id);
           }} {}

  // The normal form of the shape, read back as a shape.
  const t* reduce(const Env& env, const t* shape) const {
    return reduce_detail::reduce(p_, &env, shape);
  }

 private:
  reduce_detail::parameters p_;
};

// The module's own reducer: fuel 10, no unit is known, no identifier is known.
const t* local_reduce(const t* shape);

// ---- Printing ----

// The shape in a box, followed by a break hint.
void print(Format::formatter& ppf, const t* shape);

// Start-up: the constants.
void init();

}  // namespace tavik::Shape
