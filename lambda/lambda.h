// The intermediate language: the untyped terms that typed units translate to and that the match
// compiler emits, with their primitives, constants, records, attributes and small kinds.
//
// Terms are immutable arena nodes held by `const lambda*`, allocated in the types layer's current
// arena (the unit's, as the identifiers they hold); sub-terms may be shared. Every sum type has
// its constant constructors first and then those with arguments, so the order of a kind enum or
// of a variant's alternatives is the order in which terms compare as plain values
// (`Lambda::compare`): constants by number, then constructors with arguments by tag, field by
// field. Records of a constructor (`apply_record`, `function_record`, `switch_record`,
// `event_record`) are held by value in its node.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/debuginfo.h"
#include "tavik/parsing/asttypes.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/lambda_kinds.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/function_ref.h"
#include "tavik/utils/layout.h"

namespace tavik::Env {
struct t;
struct address;
}  // namespace tavik::Env
namespace tavik::Path {
struct t;
}  // namespace tavik::Path
namespace tavik::Types {
struct type_expr;
struct record_representation;
struct value_description;
}  // namespace tavik::Types

namespace tavik::Lambda {

// ---- Structured constants ----

// A constant of the intermediate language; also what the literal relocations of object files
// hold, so its constructor and field orders are file format.
#define TAVIK_STRUCTURED_CONSTANT_CONSTRUCTORS(X) \
  X(Const_base) X(Const_block) X(Const_float_array) X(Const_immstring)
struct structured_constant {
  enum class kind_t : uint8_t { TAVIK_STRUCTURED_CONSTANT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Const_base : node<structured_constant, structured_constant::kind_t::Const_base> {
  Asttypes::constant constant;
  TAVIK_FIELDS(constant)
};
struct Const_block : node<structured_constant, structured_constant::kind_t::Const_block> {
  int64_t tag = 0;
  std::vector<const structured_constant*> fields;
  TAVIK_FIELDS(tag, fields)
};
struct Const_float_array
    : node<structured_constant, structured_constant::kind_t::Const_float_array> {
  std::vector<std::string> literals;
  TAVIK_FIELDS(literals)
};
// A string the program never modifies.
struct Const_immstring : node<structured_constant, structured_constant::kind_t::Const_immstring> {
  std::string text;
  TAVIK_FIELDS(text)
};
TAVIK_FAMILY(structured_constant, TAVIK_STRUCTURED_CONSTANT_CONSTRUCTORS)

// ---- Small kinds ----

// Facts about the target that the back end supplies.
enum class compile_time_constant : uint8_t {
  Big_endian,
  Word_size,
  Int_size,
  Max_wosize,
  Ostype_unix,
  Ostype_win32,
  Ostype_cygwin,
  Backend_type,
};
TAVIK_ENUM_SIZE(compile_time_constant, 8)

// Whether a field store assigns an initialised field or initialises one.
enum class initialization_or_assignment : uint8_t {
  Assignment,
  Heap_initialization,
  Root_initialization,
};
TAVIK_ENUM_SIZE(initialization_or_assignment, 3)

// Whether a division or remainder checks for a zero divisor.
enum class is_safe : uint8_t { Safe, Unsafe };
TAVIK_ENUM_SIZE(is_safe, 2)

enum class integer_comparison : uint8_t { Cmp_eq, Cmp_ne, Cmp_lt, Cmp_gt, Cmp_le, Cmp_ge };
TAVIK_ENUM_SIZE(integer_comparison, 6)

// Each "n" form is the negation of the one before it (true when an operand is not a number).
enum class float_comparison : uint8_t {
  Fcmp_eq,
  Fcmp_neq,
  Fcmp_lt,
  Fcmp_nlt,
  Fcmp_gt,
  Fcmp_ngt,
  Fcmp_le,
  Fcmp_nle,
  Fcmp_ge,
  Fcmp_nge,
};
TAVIK_ENUM_SIZE(float_comparison, 10)

// A raise that starts a backtrace, continues the current one, or records none.
enum class raise_mode : uint8_t { Raise, Reraise, Raise_notrace };
TAVIK_ENUM_SIZE(raise_mode, 3)

// A send to the current object, an ordinary send, a send through a method cache.
enum class meth_kind : uint8_t { Self_method, Public_method, Cached_method };
TAVIK_ENUM_SIZE(meth_kind, 3)

// How a `Llet` binds: strictly in place; an alias that may be replaced by its bound term; a
// strict binding marked optional.
enum class let_kind : uint8_t { Let_strict, Let_alias, Let_strict_optional };
TAVIK_ENUM_SIZE(let_kind, 3)

// Parameters passed one at a time, or as one tuple.
enum class function_kind : uint8_t { Curried, Tupled };
TAVIK_ENUM_SIZE(function_kind, 2)

// The value kind of each field of a new block; absent when every field is generic.
using block_shape = std::optional<arena_list<value_kind>>;

// ---- Attributes ----

struct Always_inline {
  auto operator<=>(const Always_inline&) const = default;
};
struct Never_inline {
  auto operator<=>(const Never_inline&) const = default;
};
struct Hint_inline {
  auto operator<=>(const Hint_inline&) const = default;
};
struct Default_inline {
  auto operator<=>(const Default_inline&) const = default;
};
struct Unroll {
  int64_t count = 0;
  TAVIK_FIELDS(count)
  auto operator<=>(const Unroll&) const = default;
};
using inline_attribute =
    std::variant<Always_inline, Never_inline, Hint_inline, Default_inline, Unroll>;

enum class specialise_attribute : uint8_t {
  Always_specialise,
  Never_specialise,
  Default_specialise,
};
TAVIK_ENUM_SIZE(specialise_attribute, 3)

enum class local_attribute : uint8_t { Always_local, Never_local, Default_local };
TAVIK_ENUM_SIZE(local_attribute, 3)

enum class poll_attribute : uint8_t { Error_poll, Default_poll };
TAVIK_ENUM_SIZE(poll_attribute, 2)

// No attribute at the call.
struct Default_tailcall {
  auto operator<=>(const Default_tailcall&) const = default;
};
// What the call's attribute expects: true for a tail call, false for a call that is not one.
struct Tailcall_expected {
  bool expected = true;
  TAVIK_FIELDS(expected)
  auto operator<=>(const Tailcall_expected&) const = default;
};
using tailcall_attribute = std::variant<Default_tailcall, Tailcall_expected>;

struct function_attribute {
  inline_attribute inline_ = Default_inline{};
  specialise_attribute specialise = specialise_attribute::Default_specialise;
  local_attribute local = local_attribute::Default_local;
  poll_attribute poll = poll_attribute::Default_poll;
  bool is_a_functor = false;
  bool stub = false;  // a wrapper the translation generates
  bool tail_mod_cons = false;
  TAVIK_FIELDS(inline_, specialise, local, poll, is_a_functor, stub, tail_mod_cons)
  bool operator==(const function_attribute&) const = default;
};

// ---- Primitives ----

// Constant primitives first, in their order, then those with arguments by tag.
// clang-format off
#define TAVIK_LAMBDA_CONSTANT_PRIMITIVES(X) \
  X(Pbytes_to_string) X(Pbytes_of_string) X(Pignore) X(Pfield_computed) X(Psequand) X(Psequor) \
  X(Pnot) X(Pnegint) X(Paddint) X(Psubint) X(Pmulint) X(Pandint) X(Porint) X(Pxorint)          \
  X(Plslint) X(Plsrint) X(Pasrint) X(Pcompare_ints) X(Pcompare_floats) X(Pintoffloat)           \
  X(Pfloatofint) X(Pnegfloat) X(Pabsfloat) X(Paddfloat) X(Psubfloat) X(Pmulfloat) X(Pdivfloat)  \
  X(Pstringlength) X(Pstringrefu) X(Pstringrefs) X(Pbyteslength) X(Pbytesrefu) X(Pbytessetu)    \
  X(Pbytesrefs) X(Pbytessets) X(Pisint) X(Pisout) X(Pbswap16) X(Pint_as_pointer) X(Popaque)
#define TAVIK_LAMBDA_BLOCK_PRIMITIVES(X) \
  X(Pgetglobal) X(Psetglobal) X(Pmakeblock) X(Pfield) X(Psetfield) X(Psetfield_computed)        \
  X(Pfloatfield) X(Psetfloatfield) X(Pduprecord) X(Pccall) X(Praise) X(Pdivint) X(Pmodint)      \
  X(Pintcomp) X(Pcompare) X(Poffsetint) X(Poffsetref) X(Pfloatcomp) X(Pmakearray) X(Pduparray)  \
  X(Parraylength) X(Parrayrefu) X(Parraysetu) X(Parrayrefs) X(Parraysets) X(Pbintofint)         \
  X(Pintofbint) X(Pcvtbint) X(Pnegbint) X(Paddbint) X(Psubbint) X(Pmulbint) X(Pdivbint)         \
  X(Pmodbint) X(Pandbint) X(Porbint) X(Pxorbint) X(Plslbint) X(Plsrbint) X(Pasrbint)            \
  X(Pbintcomp) X(Pbigarrayref) X(Pbigarrayset) X(Pbigarraydim) X(Pstring_load_16)               \
  X(Pstring_load_32) X(Pstring_load_64) X(Pbytes_load_16) X(Pbytes_load_32) X(Pbytes_load_64)   \
  X(Pbytes_set_16) X(Pbytes_set_32) X(Pbytes_set_64) X(Pbigstring_load_16)                      \
  X(Pbigstring_load_32) X(Pbigstring_load_64) X(Pbigstring_set_16) X(Pbigstring_set_32)         \
  X(Pbigstring_set_64) X(Pctconst) X(Pbbswap)
// clang-format on
#define TAVIK_LAMBDA_PRIMITIVE_CONSTRUCTORS(X) \
  TAVIK_LAMBDA_CONSTANT_PRIMITIVES(X) TAVIK_LAMBDA_BLOCK_PRIMITIVES(X)

// Primitives are arena nodes held by `const primitive*`; a constant one is its shared node,
// `constant_node<Paddint>()`.
struct primitive {
  enum class kind_t : uint8_t { TAVIK_LAMBDA_PRIMITIVE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
inline constexpr int constant_primitive_count = 40;

#define TAVIK_PP_LAMBDA_CONSTANT_PRIMITIVE(C) \
  struct C : node<primitive, primitive::kind_t::C> {};
TAVIK_LAMBDA_CONSTANT_PRIMITIVES(TAVIK_PP_LAMBDA_CONSTANT_PRIMITIVE)
#undef TAVIK_PP_LAMBDA_CONSTANT_PRIMITIVE

// Primitives whose one argument is a boxed integer kind, or an unchecked flag.
#define TAVIK_PP_LAMBDA_BINT_PRIMITIVE(C)       \
  struct C : node<primitive, primitive::kind_t::C> { \
    boxed_integer kind;                              \
    TAVIK_FIELDS(kind)                               \
  };
#define TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(C)  \
  struct C : node<primitive, primitive::kind_t::C> { \
    bool unsafe;                                     \
    TAVIK_FIELDS(unsafe)                             \
  };
#define TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE(C)      \
  struct C : node<primitive, primitive::kind_t::C> { \
    array_kind kind;                                 \
    TAVIK_FIELDS(kind)                               \
  };

// The global block of a compilation unit.
struct Pgetglobal : node<primitive, primitive::kind_t::Pgetglobal> {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
struct Psetglobal : node<primitive, primitive::kind_t::Psetglobal> {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
struct Pmakeblock : node<primitive, primitive::kind_t::Pmakeblock> {
  int64_t tag = 0;
  Asttypes::mutable_flag mut = Asttypes::mutable_flag::Immutable;
  block_shape shape;
  TAVIK_FIELDS(tag, mut, shape)
};
struct Pfield : node<primitive, primitive::kind_t::Pfield> {
  int64_t index = 0;
  TAVIK_FIELDS(index)
};
struct Psetfield : node<primitive, primitive::kind_t::Psetfield> {
  int64_t index = 0;
  immediate_or_pointer ptr = immediate_or_pointer::Pointer;
  initialization_or_assignment init = initialization_or_assignment::Assignment;
  TAVIK_FIELDS(index, ptr, init)
};
struct Psetfield_computed : node<primitive, primitive::kind_t::Psetfield_computed> {
  immediate_or_pointer ptr = immediate_or_pointer::Pointer;
  initialization_or_assignment init = initialization_or_assignment::Assignment;
  TAVIK_FIELDS(ptr, init)
};
// A field of a record of unboxed floats.
struct Pfloatfield : node<primitive, primitive::kind_t::Pfloatfield> {
  int64_t index = 0;
  TAVIK_FIELDS(index)
};
struct Psetfloatfield : node<primitive, primitive::kind_t::Psetfloatfield> {
  int64_t index = 0;
  initialization_or_assignment init = initialization_or_assignment::Assignment;
  TAVIK_FIELDS(index, init)
};
struct Pduprecord : node<primitive, primitive::kind_t::Pduprecord> {
  const Types::record_representation* repr;
  int64_t size = 0;
  TAVIK_FIELDS(repr, size)
};
// A call of an external primitive.
struct Pccall : node<primitive, primitive::kind_t::Pccall> {
  const Primitive::description* prim;
  TAVIK_FIELDS(prim)
};
struct Praise : node<primitive, primitive::kind_t::Praise> {
  raise_mode mode = raise_mode::Raise;
  TAVIK_FIELDS(mode)
};
struct Pdivint : node<primitive, primitive::kind_t::Pdivint> {
  is_safe safety = is_safe::Safe;
  TAVIK_FIELDS(safety)
};
struct Pmodint : node<primitive, primitive::kind_t::Pmodint> {
  is_safe safety = is_safe::Safe;
  TAVIK_FIELDS(safety)
};
struct Pintcomp : node<primitive, primitive::kind_t::Pintcomp> {
  integer_comparison cmp;
  TAVIK_FIELDS(cmp)
};
// Three-way comparison of two boxed integers.
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pcompare)
struct Poffsetint : node<primitive, primitive::kind_t::Poffsetint> {
  int64_t n = 0;
  TAVIK_FIELDS(n)
};
// Adds n to the contents of a reference cell.
struct Poffsetref : node<primitive, primitive::kind_t::Poffsetref> {
  int64_t n = 0;
  TAVIK_FIELDS(n)
};
struct Pfloatcomp : node<primitive, primitive::kind_t::Pfloatcomp> {
  float_comparison cmp;
  TAVIK_FIELDS(cmp)
};
struct Pmakearray : node<primitive, primitive::kind_t::Pmakearray> {
  array_kind kind;
  Asttypes::mutable_flag mut = Asttypes::mutable_flag::Mutable;
  TAVIK_FIELDS(kind, mut)
};
struct Pduparray : node<primitive, primitive::kind_t::Pduparray> {
  array_kind kind;
  Asttypes::mutable_flag mut = Asttypes::mutable_flag::Mutable;
  TAVIK_FIELDS(kind, mut)
};
TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE(Parraylength)
TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE(Parrayrefu)
TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE(Parraysetu)
TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE(Parrayrefs)
TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE(Parraysets)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pbintofint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pintofbint)
struct Pcvtbint : node<primitive, primitive::kind_t::Pcvtbint> {
  boxed_integer src;
  boxed_integer dst;
  TAVIK_FIELDS(src, dst)
};
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pnegbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Paddbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Psubbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pmulbint)
struct Pdivbint : node<primitive, primitive::kind_t::Pdivbint> {
  boxed_integer kind;
  is_safe safety = is_safe::Safe;
  TAVIK_FIELDS(kind, safety)
};
struct Pmodbint : node<primitive, primitive::kind_t::Pmodbint> {
  boxed_integer kind;
  is_safe safety = is_safe::Safe;
  TAVIK_FIELDS(kind, safety)
};
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pandbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Porbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pxorbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Plslbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Plsrbint)
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pasrbint)
struct Pbintcomp : node<primitive, primitive::kind_t::Pbintcomp> {
  boxed_integer kind;
  integer_comparison cmp;
  TAVIK_FIELDS(kind, cmp)
};
// `unsafe` for the accesses that do not check bounds; `dims` from 1 to 3.
struct Pbigarrayref : node<primitive, primitive::kind_t::Pbigarrayref> {
  bool unsafe = false;
  int64_t dims = 1;
  bigarray_kind kind = bigarray_kind::Bigarray_unknown;
  bigarray_layout layout = bigarray_layout::Layout_unknown;
  TAVIK_FIELDS(unsafe, dims, kind, layout)
};
struct Pbigarrayset : node<primitive, primitive::kind_t::Pbigarrayset> {
  bool unsafe = false;
  int64_t dims = 1;
  bigarray_kind kind = bigarray_kind::Bigarray_unknown;
  bigarray_layout layout = bigarray_layout::Layout_unknown;
  TAVIK_FIELDS(unsafe, dims, kind, layout)
};
struct Pbigarraydim : node<primitive, primitive::kind_t::Pbigarraydim> {
  int64_t dim = 1;
  TAVIK_FIELDS(dim)
};
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pstring_load_16)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pstring_load_32)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pstring_load_64)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbytes_load_16)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbytes_load_32)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbytes_load_64)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbytes_set_16)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbytes_set_32)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbytes_set_64)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbigstring_load_16)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbigstring_load_32)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbigstring_load_64)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbigstring_set_16)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbigstring_set_32)
TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE(Pbigstring_set_64)
struct Pctconst : node<primitive, primitive::kind_t::Pctconst> {
  compile_time_constant c;
  TAVIK_FIELDS(c)
};
TAVIK_PP_LAMBDA_BINT_PRIMITIVE(Pbbswap)
#undef TAVIK_PP_LAMBDA_BINT_PRIMITIVE
#undef TAVIK_PP_LAMBDA_UNCHECKED_PRIMITIVE
#undef TAVIK_PP_LAMBDA_ARRAY_PRIMITIVE
TAVIK_FAMILY(primitive, TAVIK_LAMBDA_PRIMITIVE_CONSTRUCTORS)

// ---- Terms ----

struct lambda;

// The integer cell an event may carry; copies of the event share it.
struct repr_cell {
  mutable int64_t contents = 0;
  TAVIK_FIELDS(contents)
};

struct Event_before {};
struct Event_function {};
struct Event_pseudo {};
// After a value of this type is computed.
struct Event_after {
  Types::type_expr* type;
  TAVIK_FIELDS(type)
};
struct Event_module_definition {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
using event_kind = std::variant<Event_before, Event_function, Event_pseudo, Event_after,
                                Event_module_definition>;

struct apply_record {
  const lambda* func;
  arena_list<const lambda*> args;
  Debuginfo::scoped_location loc;
  tailcall_attribute tailcall = Default_tailcall{};
  inline_attribute inlined = Default_inline{};
  specialise_attribute specialised = specialise_attribute::Default_specialise;
  TAVIK_FIELDS(func, args, loc, tailcall, inlined, specialised)
};

using param = std::pair<const Ident::t*, value_kind>;

// Built only by `Lambda::lfunction`, which checks the arity.
struct function_record {
  function_kind kind = function_kind::Curried;
  arena_list<param> params;
  value_kind return_kind = Generic_value{};
  const lambda* body;
  function_attribute attr;
  Debuginfo::scoped_location loc;
  TAVIK_FIELDS(kind, params, return_kind, body, attr, loc)
};

using switch_case = std::pair<int64_t, const lambda*>;

// Immediates 0 to num_consts - 1 and block tags 0 to num_blocks - 1; values that no case lists
// take the failure action, which only a switch that lists every case may lack.
struct switch_record {
  int64_t num_consts = 0;
  arena_list<switch_case> consts;
  int64_t num_blocks = 0;
  arena_list<switch_case> blocks;
  std::optional<const lambda*> fail_action;
  TAVIK_FIELDS(num_consts, consts, num_blocks, blocks, fail_action)
};

struct event_record {
  Debuginfo::scoped_location loc;
  event_kind kind;
  std::optional<const repr_cell*> repr;  // a fresh cell for function entries
  const Env::t* env;
  TAVIK_FIELDS(loc, kind, repr, env)
};

// clang-format off
#define TAVIK_LAMBDA_CONSTRUCTORS(X) \
  X(Lvar) X(Lmutvar) X(Lconst) X(Lapply) X(Lfunction) X(Llet) X(Lmutlet) X(Lletrec) X(Lprim)   \
  X(Lswitch) X(Lstringswitch) X(Lexit) X(Lcatch) X(Ltry) X(Lif) X(Lseq) X(Lwhile) X(Lfor)       \
  X(Lassign) X(Lsend) X(Levent) X(Lifused)
// clang-format on
struct lambda {
  enum class kind_t : uint8_t { TAVIK_LAMBDA_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct Lvar : node<lambda, lambda::kind_t::Lvar> {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
// Reads a variable bound by `Lmutlet`.
struct Lmutvar : node<lambda, lambda::kind_t::Lmutvar> {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
struct Lconst : node<lambda, lambda::kind_t::Lconst> {
  const structured_constant* constant;
  TAVIK_FIELDS(constant)
};
struct Lapply : node<lambda, lambda::kind_t::Lapply> {
  apply_record ap;
  TAVIK_FIELDS(ap)
};
struct Lfunction : node<lambda, lambda::kind_t::Lfunction> {
  function_record fn;
  TAVIK_FIELDS(fn)
};
// Binds `id` in the body only.
struct Llet : node<lambda, lambda::kind_t::Llet> {
  let_kind lkind;
  value_kind vkind;
  const Ident::t* id;
  const lambda* arg;
  const lambda* body;
  TAVIK_FIELDS(lkind, vkind, id, arg, body)
};
struct Lmutlet : node<lambda, lambda::kind_t::Lmutlet> {
  value_kind vkind;
  const Ident::t* id;
  const lambda* arg;
  const lambda* body;
  TAVIK_FIELDS(vkind, id, arg, body)
};
using binding = std::pair<const Ident::t*, const lambda*>;
// Binds every identifier in every bound term and in the body.
struct Lletrec : node<lambda, lambda::kind_t::Lletrec> {
  arena_list<binding> bindings;
  const lambda* body;
  TAVIK_FIELDS(bindings, body)
};
struct Lprim : node<lambda, lambda::kind_t::Lprim> {
  const primitive* prim;
  arena_list<const lambda*> args;
  Debuginfo::scoped_location loc;
  TAVIK_FIELDS(prim, args, loc)
};
struct Lswitch : node<lambda, lambda::kind_t::Lswitch> {
  const lambda* arg;
  switch_record sw;
  Debuginfo::scoped_location loc;
  TAVIK_FIELDS(arg, sw, loc)
};
using string_case = std::pair<arena_string, const lambda*>;
struct Lstringswitch : node<lambda, lambda::kind_t::Lstringswitch> {
  const lambda* arg;
  arena_list<string_case> cases;
  std::optional<const lambda*> default_;
  Debuginfo::scoped_location loc;
  TAVIK_FIELDS(arg, cases, default_, loc)
};
// A jump to the handler of the `Lcatch` numbered `exit`, its arguments the handler's parameters.
struct Lexit : node<lambda, lambda::kind_t::Lexit> {
  int64_t exit = 0;
  arena_list<const lambda*> args;
  TAVIK_FIELDS(exit, args)
};
// The handler's number and parameters are one pair of the term; they are two fields here, in
// that order, which compares alike.
struct Lcatch : node<lambda, lambda::kind_t::Lcatch> {
  const lambda* body;
  int64_t exit = 0;
  arena_list<param> params;  // bound in the handler only
  const lambda* handler;
  TAVIK_FIELDS(body, exit, params, handler)
};
// Binds `id`, the exception, in the handler only.
struct Ltry : node<lambda, lambda::kind_t::Ltry> {
  const lambda* body;
  const Ident::t* id;
  const lambda* handler;
  TAVIK_FIELDS(body, id, handler)
};
struct Lif : node<lambda, lambda::kind_t::Lif> {
  const lambda* cond;
  const lambda* ifso;
  const lambda* ifnot;
  TAVIK_FIELDS(cond, ifso, ifnot)
};
struct Lseq : node<lambda, lambda::kind_t::Lseq> {
  const lambda* first;
  const lambda* second;
  TAVIK_FIELDS(first, second)
};
struct Lwhile : node<lambda, lambda::kind_t::Lwhile> {
  const lambda* cond;
  const lambda* body;
  TAVIK_FIELDS(cond, body)
};
// Binds `id` in the body only.
struct Lfor : node<lambda, lambda::kind_t::Lfor> {
  const Ident::t* id;
  const lambda* start;
  const lambda* end;
  Asttypes::direction_flag dir = Asttypes::direction_flag::Up;
  const lambda* body;
  TAVIK_FIELDS(id, start, end, dir, body)
};
// Writes a variable bound by `Lmutlet`.
struct Lassign : node<lambda, lambda::kind_t::Lassign> {
  const Ident::t* id;
  const lambda* value;
  TAVIK_FIELDS(id, value)
};
struct Lsend : node<lambda, lambda::kind_t::Lsend> {
  meth_kind mkind;
  const lambda* met;
  const lambda* obj;
  arena_list<const lambda*> args;
  Debuginfo::scoped_location loc;
  TAVIK_FIELDS(mkind, met, obj, args, loc)
};
struct Levent : node<lambda, lambda::kind_t::Levent> {
  const lambda* body;
  event_record ev;
  TAVIK_FIELDS(body, ev)
};
// Ties the term to the identifier; its own mention is no use of it.
struct Lifused : node<lambda, lambda::kind_t::Lifused> {
  const Ident::t* id;
  const lambda* body;
  TAVIK_FIELDS(id, body)
};
TAVIK_FAMILY(lambda, TAVIK_LAMBDA_CONSTRUCTORS)

// What the translation of a unit gives.
struct program {
  const Ident::t* unit_ident;  // global
  int64_t main_block_size = 0;
  Ident::Set::t required_globals;
  const lambda* code;
};

// ---- Building ----

// A node in the types layer's current arena: `make(Lvar{.id = x})`.
template <class C>
  requires(!std::is_reference_v<C>)
const typename C::tavik_family* make(C&& c) {
  return Typing_arena::current().make(std::move(c));
}

// ---- Constants of the module (made by `init`) ----

inline constexpr int64_t max_key_size = 32;
// The integer 0.
const structured_constant* const_unit();
// `Lconst` of `const_unit`: the unit value, and the sequence of no terms.
const lambda* lambda_unit();
// The placeholder jump of a guard, exit 0, which `patch_guarded` replaces.
const lambda* static_fail();
function_attribute default_function_attribute();
// The same, `stub` set.
function_attribute default_stub_attribute();

// ---- Comparison as plain values ----
//
// Constructor position first, then the fields in order. Identifiers, paths, locations,
// primitive descriptions and constants compare by structure; typing environments and type
// nodes by identity (type nodes by their ids).
int compare(const lambda* a, const lambda* b);
int compare(const primitive* a, const primitive* b);
int compare(const structured_constant* a, const structured_constant* b);
bool equal(const lambda* a, const lambda* b);
// Consistent with `compare`: terms equal as values hash alike. Reads a bounded part of big terms.
int64_t hash(const lambda* l);
int64_t hash(const primitive* p);

// ---- Building terms ----

const structured_constant* const_int(int64_t n);
// 126 when compiling to native code, else no practical limit; read at each call.
int64_t max_arity();
// The one builder of function terms; more parameters than `max_arity()` is an internal error.
const lambda* lfunction(function_kind kind, arena_list<param> params, value_kind return_kind,
                        const lambda* body, const function_attribute& attr,
                        const Debuginfo::scoped_location& loc);
// `f` of the term's identifier when it is a variable; else of a fresh "let" bound to it.
const lambda* name_lambda(let_kind k, const lambda* arg,
                          function_ref<const lambda*(const Ident::t*)> f);
// `f` of the terms, each one that is not a variable bound to a fresh "let", the first outermost.
const lambda* name_lambda_list(std::span<const lambda* const> args,
                               function_ref<const lambda*(std::span<const lambda* const>)> f);
// The terms in sequence; `lambda_unit()` for none, the term itself for one.
const lambda* make_sequence_of(std::span<const lambda* const> terms);
// The sequence of `f` of each item, `f` applied in order; `lambda_unit()` for none.
template <class R, class F>
const lambda* make_sequence(F&& f, const R& items) {
  std::vector<const lambda*> terms;
  for (const auto& x : items) terms.push_back(f(x));
  return make_sequence_of(terms);
}
// The body itself when `arg` is the variable `id`.
const lambda* bind_with_value_kind(let_kind k, const param& id, const lambda* arg,
                                   const lambda* body);
const lambda* bind(let_kind k, const Ident::t* id, const lambda* arg, const lambda* body);

// ---- Walks ----

// The direct sub-terms, those in tail position to `tail`, the others to `non_tail`.
void shallow_iter(function_ref<void(const lambda*)> tail,
                  function_ref<void(const lambda*)> non_tail, const lambda* l);
void iter_head_constructor(function_ref<void(const lambda*)> f, const lambda* l);
void iter_opt(function_ref<void(const lambda*)> f, const std::optional<const lambda*>& l);
Ident::Set::t free_variables(const lambda* l);
Ident::Set::t free_variables_list(Ident::Set::t set, std::span<const lambda* const> ls);

// The key of a small term for the match compiler's action store: a copy normalised so that
// actions equal but for the names of their bound variables get equal keys; none for terms of
// more than `max_key_size` nodes and for the kinds never shared.
std::optional<const lambda*> make_key(const lambda* l);

// ---- Substitution and rebuilding ----

// What a debug event's environment becomes when an identifier it knows, bound to this value,
// is replaced.
using env_updater = function_ref<const Env::t*(const Ident::t*, const Types::value_description*,
                                               const Env::t*)>;
using substitution = Ident::Map::t<const lambda*>;
// Free variables replaced by the terms `s` gives (inserted as they are); with `freshen`, every
// binder a fresh copy of itself. Event environments learn the identifiers introduced.
const lambda* subst(env_updater upd, const substitution& s, const lambda* l,
                    bool freshen = false);
// Free occurrences of each identifier of `m` replaced by its image.
const lambda* rename(const Ident::Map::t<const Ident::t*>& m, const lambda* l);
// A copy with a fresh identifier for every binder.
const lambda* duplicate(const lambda* l);
// `f` applied to each direct sub-term, from the last field to the first (list elements in
// order); a variable or constant is returned itself.
const lambda* shallow_map(function_ref<const lambda*(const lambda*)> f, const lambda* l);
// Bottom-up rewriting: `f` of each node rebuilt from its rewritten sub-terms.
const lambda* map(function_ref<const lambda*(const lambda*)> f, const lambda* l);

// ---- Static exits and guards ----

// The global counter of static-exit numbers; the first number is 1.
int64_t next_raise_count();
// The counter back to 0.
void reset();
// Whether the term's failure branch is still `static_fail()`.
bool is_guarded(const lambda* l);
// That placeholder replaced by `patch`; "Lambda.patch_guarded" on other terms.
const lambda* patch_guarded(const lambda* patch, const lambda* l);

// ---- Run-time addresses and paths ----

const lambda* transl_address(const Debuginfo::scoped_location& loc, const Env::address* a);
using address_finder = const Env::address* (*)(const Path::t*, const Env::t*);
const lambda* transl_path(address_finder find, const Debuginfo::scoped_location& loc,
                          const Env::t* env, const Path::t* path);
const lambda* transl_module_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                 const Path::t* path);
const lambda* transl_value_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                const Path::t* path);
const lambda* transl_extension_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                    const Path::t* path);
const lambda* transl_class_path(const Debuginfo::scoped_location& loc, const Env::t* env,
                                const Path::t* path);
// Value `v` of the run-time library unit `m`.
const lambda* transl_prim(std::string_view m, std::string_view v);

// ---- Small operations ----

integer_comparison negate_integer_comparison(integer_comparison c);
integer_comparison swap_integer_comparison(integer_comparison c);
float_comparison negate_float_comparison(float_comparison c);
float_comparison swap_float_comparison(float_comparison c);
std::string raise_kind(raise_mode m);
// None when the two conflict.
std::optional<inline_attribute> merge_inline_attributes(const inline_attribute& a,
                                                        const inline_attribute& b);
bool function_is_curried(const function_record& r);
// The arguments of a call that supplies exactly the parameters of such a function.
std::optional<std::vector<const lambda*>> find_exact_application(
    function_kind kind, int64_t arity, std::span<const lambda* const> args);
bool equal_primitive(const primitive* a, const primitive* b);
bool equal_value_kind(const value_kind& a, const value_kind& b);
bool equal_boxed_integer(boxed_integer a, boxed_integer b);
bool equal_inline_attribute(const inline_attribute& a, const inline_attribute& b);
bool equal_specialise_attribute(specialise_attribute a, specialise_attribute b);
bool equal_meth_kind(meth_kind a, meth_kind b);

// Builds the constants; after `Ident` and the types layer's arenas.
void init();

}  // namespace tavik::Lambda
