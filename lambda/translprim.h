// Built-in primitives: what an external declaration's primitive name stands for. A name that
// begins with "%" is an operation of the translator, found in a fixed table; any other name is a
// C function of the run time. Also the arity check of built-in names, the registry of the C
// primitives a unit uses through dotted paths, and the module's located errors. Then the
// translation of a primitive into a term: specialised by its type, applied to its arguments or
// wrapped in a stub function, with the debug events that expression translation also places.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}
namespace tavik::Typedtree {
struct expression;
}

namespace tavik::Translprim {

enum class loc_kind : uint8_t { Loc_FILE, Loc_LINE, Loc_MODULE, Loc_LOC, Loc_POS, Loc_FUNCTION };
TAVIK_ENUM_SIZE(loc_kind, 6)

enum class comparison : uint8_t {
  Equal,
  Not_equal,
  Less_equal,
  Less_than,
  Greater_equal,
  Greater_than,
  Compare,
};
TAVIK_ENUM_SIZE(comparison, 7)

// What the operands of a comparison are known to be, from their type.
enum class comparison_kind : uint8_t {
  Compare_generic,
  Compare_ints,
  Compare_floats,
  Compare_strings,
  Compare_bytes,
  Compare_nativeints,
  Compare_int32s,
  Compare_int64s,
};
TAVIK_ENUM_SIZE(comparison_kind, 8)

// ---- What a primitive name stands for ----

// Constant constructors first, then those with arguments.
// clang-format off
#define TAVIK_TRANSLPRIM_PRIM_CONSTRUCTORS(X)                                                  \
  X(Prim_raise_with_backtrace) X(Prim_lazy_force) X(Prim_send) X(Prim_send_self)              \
  X(Prim_send_cache) X(Prim_frame_pointers) X(Prim_identity) X(Prim_apply) X(Prim_revapply)   \
  X(Prim_primitive) X(Prim_external) X(Prim_comparison) X(Prim_raise) X(Prim_loc)
// clang-format on
struct prim {
  enum class kind_t : uint8_t { TAVIK_TRANSLPRIM_PRIM_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

// Raises an exception with a given backtrace.
struct Prim_raise_with_backtrace : node<prim, prim::kind_t::Prim_raise_with_backtrace> {};
struct Prim_lazy_force : node<prim, prim::kind_t::Prim_lazy_force> {};
struct Prim_send : node<prim, prim::kind_t::Prim_send> {};
struct Prim_send_self : node<prim, prim::kind_t::Prim_send_self> {};
struct Prim_send_cache : node<prim, prim::kind_t::Prim_send_cache> {};
// Whether frame pointers are on.
struct Prim_frame_pointers : node<prim, prim::kind_t::Prim_frame_pointers> {};
struct Prim_identity : node<prim, prim::kind_t::Prim_identity> {};
// f x
struct Prim_apply : node<prim, prim::kind_t::Prim_apply> {};
// x f: the argument first.
struct Prim_revapply : node<prim, prim::kind_t::Prim_revapply> {};
// One primitive of the intermediate language applied to exactly `arity` arguments.
struct Prim_primitive : node<prim, prim::kind_t::Prim_primitive> {
  const Lambda::primitive* primitive;
  int64_t arity = 0;
  TAVIK_FIELDS(primitive, arity)
};
// A call of a C function.
struct Prim_external : node<prim, prim::kind_t::Prim_external> {
  const Primitive::description* desc;
  TAVIK_FIELDS(desc)
};
struct Prim_comparison : node<prim, prim::kind_t::Prim_comparison> {
  comparison cmp;
  comparison_kind cmp_kind;
  TAVIK_FIELDS(cmp, cmp_kind)
};
struct Prim_raise : node<prim, prim::kind_t::Prim_raise> {
  Lambda::raise_mode mode;
  TAVIK_FIELDS(mode)
};
// A constant describing the source location.
struct Prim_loc : node<prim, prim::kind_t::Prim_loc> {
  loc_kind loc;
  TAVIK_FIELDS(loc)
};
TAVIK_FAMILY(prim, TAVIK_TRANSLPRIM_PRIM_CONSTRUCTORS)

// ---- Errors ----

struct Unknown_builtin_primitive {
  std::string name;
  TAVIK_FIELDS(name)
};
struct Wrong_arity_builtin_primitive {
  std::string name;
  TAVIK_FIELDS(name)
};
using error = std::variant<Unknown_builtin_primitive, Wrong_arity_builtin_primitive>;

// `Translprim.Error`, at the use of the primitive.
class Error : public Exn {
 public:
  Error(const Location::t& loc, error e) : loc_(loc), error_(std::move(e)) {}
  const Location::t& loc() const { return loc_; }
  const Translprim::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Translprim::error error_;
};

void report_error(Format::formatter& ppf, const error& e);

// ---- C functions the translation calls ----

// "vesk_sys_argv", arity 1, allocating.
const Primitive::description* prim_sys_argv();
// The polymorphic comparisons, arity 2, allocating.
const Primitive::description* vesk_equal();
const Primitive::description* vesk_notequal();
const Primitive::description* vesk_lessequal();
const Primitive::description* vesk_lessthan();
const Primitive::description* vesk_greaterequal();
const Primitive::description* vesk_greaterthan();
const Primitive::description* vesk_compare();
// Comparisons of strings and of bytes, arity 2, not allocating.
const Primitive::description* vesk_string_equal();
const Primitive::description* vesk_string_notequal();
const Primitive::description* vesk_string_lessequal();
const Primitive::description* vesk_string_lessthan();
const Primitive::description* vesk_string_greaterequal();
const Primitive::description* vesk_string_greaterthan();
const Primitive::description* vesk_string_compare();
const Primitive::description* vesk_bytes_equal();
const Primitive::description* vesk_bytes_notequal();
const Primitive::description* vesk_bytes_lessequal();
const Primitive::description* vesk_bytes_lessthan();
const Primitive::description* vesk_bytes_greaterequal();
const Primitive::description* vesk_bytes_greaterthan();
const Primitive::description* vesk_bytes_compare();
// Arity 2, not allocating.
const Primitive::description* vesk_restore_raw_backtrace();

// ---- Look-up ----

// The built-in names and what each stands for, in the order they were added.
std::vector<std::pair<std::string, const prim*>> primitives_table();

// The table's entry for the description's name; `Prim_external` of the description for a name
// that does not begin with "%"; Error (Unknown_builtin_primitive) for an unknown "%" name.
const prim* lookup_primitive(const Location::t& loc, const Primitive::description* desc);
// The same, recording a C primitive's path as `add_used_primitive` does.
const prim* lookup_primitive_and_mark_used(const Location::t& loc,
                                           const Primitive::description* desc, const Env::t* env,
                                           std::optional<const Path::t*> path);
// Error (Wrong_arity_builtin_primitive) when the declared arity does not fit the built-in
// operation; C functions take any arity.
void check_primitive_arity(const Location::t& loc, const Primitive::description* desc);

// ---- The C primitives a unit uses ----

// Records a dotted path to a primitive, normalised, when it leads to a compilation unit; the
// first use's location is kept. Plain identifiers and local modules are not recorded.
void add_used_primitive(const Location::t& loc, const Env::t* env,
                        std::optional<const Path::t*> path);
void clear_used_primitives();
std::vector<const Path::t*> get_used_primitives();

// ---- Specialisation by type ----

// The lower bound of the kind a primitive carries (k1) and the kind its type gives (k2): a float
// kind against an address or integer kind keeps k1.
Lambda::array_kind glb_array_type(Lambda::array_kind k1, Lambda::array_kind k2);
// Whether a comparison with a constant constructor may compare as integers: equality and
// inequality only.
bool simplify_constant_constructor(comparison c);
// A cheaper or more precise form of `p` for the primitive's type `ty` (a function type), and,
// for comparisons, for an application where one argument is a constant constructor; none when
// `p` stays as it is.
std::optional<const prim*> specialize_primitive(const Env::t* env, Types::type_expr* ty,
                                                bool has_constant_constructor, const prim* p);
// The primitive that performs the comparison on operands of that kind.
const Lambda::primitive* comparison_primitive(comparison c, comparison_kind k);

// ---- Terms ----

// Debug events, only in bytecode with debugging information; otherwise the term itself. No
// event goes before a static exit.
const Lambda::lambda* event_before(const Debuginfo::scoped_location& loc,
                                   const Typedtree::expression* exp, const Lambda::lambda* l);
const Lambda::lambda* event_after(const Debuginfo::scoped_location& loc,
                                  const Typedtree::expression* exp, const Lambda::lambda* l);

// The exception variables of the try handlers being translated: raising one of them re-raises.
void add_exception_ident(const Ident::t* id);
void remove_exception_ident(const Ident::t* id);

// The constant a location primitive stands for at `loc`.
const Lambda::lambda* lambda_of_loc(loc_kind kind, const Debuginfo::scoped_location& loc);

using argument_expressions = std::span<const Typedtree::expression* const>;
// The term of `p` (named `name`) applied to exactly the arguments it takes; Error
// (Wrong_arity_builtin_primitive) on any other count. The argument expressions, when given,
// place the event after a raised value.
const Lambda::lambda* lambda_of_prim(const std::string& name, const prim* p,
                                     const Debuginfo::scoped_location& loc,
                                     std::span<const Lambda::lambda* const> args,
                                     std::optional<argument_expressions> arg_exps);
// The primitive used as a value: a stub function of one "prim" parameter per declared argument
// (the term itself for none).
const Lambda::lambda* transl_primitive(const Debuginfo::scoped_location& loc,
                                       const Primitive::description* desc, const Env::t* env,
                                       Types::type_expr* ty, std::optional<const Path::t*> path);
// The primitive applied to all its arguments, followed by an event when `exp` is given and the
// operation may fail or allocate.
const Lambda::lambda* transl_primitive_application(
    const Debuginfo::scoped_location& loc, const Primitive::description* desc, const Env::t* env,
    Types::type_expr* ty, const Path::t* path, std::optional<const Typedtree::expression*> exp,
    std::span<const Lambda::lambda* const> args, argument_expressions arg_exps);
bool primitive_needs_event_after(const prim* p);
bool lambda_primitive_needs_event_after(const Lambda::primitive* p);

// Builds the descriptions and the table, the empty registry and handler table, and registers the
// report of Error.
void init();
// The registry and the handler table emptied; the report registered again.
void reset();

}  // namespace tavik::Translprim
