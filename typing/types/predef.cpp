/*
 * Creates the identifiers, paths and type nodes of the predefined types, exceptions and
 * constructors, and enters their declarations into an environment the caller supplies. `init` has
 * to run first: it fills the globals, which start out null and which the environment builders then
 * read. The builders do not know how an environment is made; they build a declaration, pass it to
 * the add_type or add_ext callback and carry the returned env into the next step. `init` and the
 * two functions that build whole environments switch to the process arena, so what they allocate
 * there does not depend on the caller's arena.
 */
#include "tavik/typing/types/predef.h"

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Predef {

using namespace Types;

// These are null until `init` assigns them. Their order here has no effect on stamps, which follow
// the order of the calls in `init`.
const Ident::t* ident_int = nullptr;
const Ident::t* ident_char = nullptr;
const Ident::t* ident_bytes = nullptr;
const Ident::t* ident_float = nullptr;
const Ident::t* ident_bool = nullptr;
const Ident::t* ident_unit = nullptr;
const Ident::t* ident_exn = nullptr;
const Ident::t* ident_array = nullptr;
const Ident::t* ident_list = nullptr;
const Ident::t* ident_option = nullptr;
const Ident::t* ident_nativeint = nullptr;
const Ident::t* ident_int32 = nullptr;
const Ident::t* ident_int64 = nullptr;
const Ident::t* ident_lazy_t = nullptr;
const Ident::t* ident_string = nullptr;
const Ident::t* ident_extension_constructor = nullptr;
const Ident::t* ident_floatarray = nullptr;
const Ident::t* ident_match_failure = nullptr;
const Ident::t* ident_out_of_memory = nullptr;
const Ident::t* ident_invalid_argument = nullptr;
const Ident::t* ident_failure = nullptr;
const Ident::t* ident_not_found = nullptr;
const Ident::t* ident_sys_error = nullptr;
const Ident::t* ident_end_of_file = nullptr;
const Ident::t* ident_division_by_zero = nullptr;
const Ident::t* ident_stack_overflow = nullptr;
const Ident::t* ident_sys_blocked_io = nullptr;
const Ident::t* ident_assert_failure = nullptr;
const Ident::t* ident_undefined_recursive_module = nullptr;
const Ident::t* ident_false = nullptr;
const Ident::t* ident_true = nullptr;
const Ident::t* ident_void = nullptr;
const Ident::t* ident_nil = nullptr;
const Ident::t* ident_cons = nullptr;
const Ident::t* ident_none = nullptr;
const Ident::t* ident_some = nullptr;

// Like the identifiers, these are set by `init`. Of the exceptions, only the three whose argument
// is a position tuple have a path kept here.
const Path::t* path_int = nullptr;
const Path::t* path_char = nullptr;
const Path::t* path_bytes = nullptr;
const Path::t* path_float = nullptr;
const Path::t* path_bool = nullptr;
const Path::t* path_unit = nullptr;
const Path::t* path_exn = nullptr;
const Path::t* path_array = nullptr;
const Path::t* path_list = nullptr;
const Path::t* path_option = nullptr;
const Path::t* path_nativeint = nullptr;
const Path::t* path_int32 = nullptr;
const Path::t* path_int64 = nullptr;
const Path::t* path_lazy_t = nullptr;
const Path::t* path_string = nullptr;
const Path::t* path_extension_constructor = nullptr;
const Path::t* path_floatarray = nullptr;
const Path::t* path_match_failure = nullptr;
const Path::t* path_assert_failure = nullptr;
const Path::t* path_undefined_recursive_module = nullptr;

// One node for each listed type without parameters, built once by `init` and shared by its users.
// Types with a parameter have no global and are built on request by type_array, type_list,
// type_option and type_lazy_t.
type_expr* type_int = nullptr;
type_expr* type_char = nullptr;
type_expr* type_string = nullptr;
type_expr* type_bytes = nullptr;
type_expr* type_float = nullptr;
type_expr* type_bool = nullptr;
type_expr* type_unit = nullptr;
type_expr* type_exn = nullptr;
type_expr* type_nativeint = nullptr;
type_expr* type_int32 = nullptr;
type_expr* type_int64 = nullptr;
type_expr* type_extension_constructor = nullptr;
type_expr* type_floatarray = nullptr;

// Holds the exceptions in the order `init` creates them; builtin_values is derived from it.
std::vector<const Ident::t*> all_predef_exns;
std::vector<std::pair<interned_string, const Ident::t*>> builtin_values;
// Covers the predefined types and constructors as well as the exceptions, unlike builtin_values.
std::vector<std::pair<interned_string, const Ident::t*>> builtin_idents;

namespace {

using Typing_arena::arena;

// Every identifier made by `wrap`, in stamp order.
std::vector<std::pair<interned_string, const Ident::t*>> made;

// Predefined identifiers have to be created through this function, since one made directly by
// `create` would be missing from `made` and so from builtin_idents.
const Ident::t* wrap(const Ident::t* (*create)(std::string_view), std::string_view name) {
  const Ident::t* id = create(name);
  made.emplace_back(interned_string(name), id);
  return id;
}

// Applies a one-parameter type constructor to `arg`, with the argument list in the current arena.
// The path is read from a global at the time of the call, so `init` must have set it.
type_expr* unary(const Path::t* p, type_expr* arg) {
  return Datarepr::newgenconstr(p, arena().make_list({arg}));
}

// The kind for a type that declares neither constructors nor fields; both mk_add_type and
// add_type1 fall back on it.
const type_kind* abstract() { return constant_node<Type_abstract>(); }

}  // namespace

type_expr* type_array(type_expr* arg) { return unary(path_array, arg); }
type_expr* type_list(type_expr* arg) { return unary(path_list, arg); }
type_expr* type_option(type_expr* arg) { return unary(path_option, arg); }
type_expr* type_lazy_t(type_expr* arg) { return unary(path_lazy_t, arg); }

// ---- Declarations ----

const constructor_declaration* cstr(const Ident::t* id, std::initializer_list<type_expr*> args) {
  // Builds one constructor with positional arguments; an empty list gives a constant constructor
  // such as `true` or None. No explicit result type is recorded, so the constructor belongs
  // plainly to the type that lists it. The uid is derived from the identifier, which therefore has
  // to be a predefined one.
  return arena().make(
      constructor_declaration{.cd_id = id,
                              .cd_args = arena().make(Args_tuple{.types = arena().make_list(args)}),
                              .cd_res = std::nullopt,
                              .cd_loc = Location::none,
                              .cd_attributes = {},
                              .cd_uid = Shape::Uid::of_predef_id(id)});
}

// The constructors keep the order in which they are passed, so callers fix the declaration order:
// false before true, [] before ::, None before Some.
const type_kind* variant(std::initializer_list<const constructor_declaration*> cstrs) {
  return arena().make(Type_variant{.cstrs = arena().make_list(cstrs),
                                   .repr = variant_representation::Variant_regular});
}

namespace {

// A public declaration of the predefined type, no attributes, expansion scope 0.
const type_declaration* predef_decl(const Ident::t* id, arena_list<type_expr*> params,
                                    const type_kind* kind, std::optional<type_expr*> manifest,
                                    arena_list<Variance::t> variance,
                                    arena_list<Separability::t> separability,
                                    Type_immediacy::t immediate) {
  // The arity is computed from the parameter list, so the two cannot disagree. Variance and
  // separability are not checked against it: the caller passes one entry of each per parameter, as
  // add_type1 does with one and mk_add_type with none.
  return arena().make(type_declaration{.type_params = params,
                                       .type_arity = static_cast<int>(params.size()),
                                       .type_kind = kind,
                                       .type_private = Asttypes::private_flag::Public,
                                       .type_manifest = manifest,
                                       .type_variance = variance,
                                       .type_separability = separability,
                                       .type_is_newtype = false,
                                       .type_expansion_scope = 0,
                                       .type_loc = Location::none,
                                       .type_attributes = {},
                                       .type_immediate = immediate,
                                       .type_unboxed_default = false,
                                       .type_uid = Shape::Uid::of_predef_id(id)});
}

}  // namespace

// Enters a type without parameters. A null kind in the options means abstract, and a manifest
// makes the type an abbreviation, as build_initial_env does for bytes.
env mk_add_type(type_adder add_type, const Ident::t* id, env e, const type_options& o) {
  return add_type(
      id, predef_decl(id, {}, o.kind ? o.kind : abstract(), o.manifest, {}, {}, o.immediate), e);
}

// Enters a type with exactly one parameter, without a manifest and with unknown immediacy. `kind`
// is a callback and not a finished kind because the constructors have to mention the parameter,
// which does not exist until this function makes it.
env add_type1(type_adder add_type, const Ident::t* id, Variance::t variance,
              Separability::t separability, env e,
              std::optional<function_ref<const type_kind*(type_expr*)>> kind) {
  // The same node goes into the parameter list and to the callback. For option, the argument of
  // Some is this very variable; a second fresh variable would have no link to the declared
  // parameter.
  type_expr* param = Btype::newgenvar();
  const type_kind* k = kind ? (*kind)(param) : abstract();
  return add_type(
      id,
      predef_decl(id, arena().make_list({param}), k, std::nullopt, arena().make_list({variance}),
                  arena().make_list({separability}), Type_immediacy::t::Unknown),
      e);
}

// Declares an exception as a constructor that extends exn. An empty `args` makes a constant
// exception such as Not_found, and the extension has no type parameters because exn has none.
env add_extension(extension_adder add_ext, const Ident::t* id,
                  std::initializer_list<type_expr*> args, env e) {
  const Parsetree::attribute* warn;
  {
    // Makes the syntax helper allocate in the typing arena, because the extension built below
    // keeps a pointer to the attribute and must not outlive it. The block ends this redirection as
    // soon as the attribute is made.
    Ast_helper::arena_scope in_typing_arena(arena());
    // The attribute has an empty payload and is put on each exception declared here, whether or
    // not it takes a string.
    warn = Ast_helper::Attribute::mk(
        {.txt = arena().make_string("tavik.warn_on_literal_pattern"), .loc = Location::none},
        arena().make(Parsetree::Payload_structure{.items = {}}));
  }
  const extension_constructor* ext = arena().make(
      extension_constructor{.ext_type_path = path_exn,
                            .ext_type_params = {},
                            .ext_args = arena().make(Args_tuple{.types = arena().make_list(args)}),
                            .ext_ret_type = std::nullopt,
                            .ext_private = Asttypes::private_flag::Public,
                            .ext_loc = Location::none,
                            .ext_attributes = arena().make_list({warn}),
                            .ext_uid = Shape::Uid::of_predef_id(id)});
  return add_ext(id, ext, e);
}

// ---- Initial environments ----

namespace {

// A new generic node of string * int * int, one per exception that carries a position.
type_expr* position_tuple() {
  return Btype::newgenty(
      make_desc(Ttuple{.types = arena().make_list({type_string, type_int, type_int})}));
}

// Adds everything the initial environments have in common. The caller must already have entered
// the process arena, and each step has to assign its result back to `e`, or that declaration is
// lost. bytes is left out on purpose of this common part, since build_initial_env declares it in
// two different ways.
env common_in_process_arena(type_adder add_type, extension_adder add_ext, env e) {
  constexpr Type_immediacy::t Always = Type_immediacy::t::Always;
  // Array elements can be assigned, so the parameter cannot be covariant as it is for list, option
  // and lazy_t.
  e = add_type1(add_type, ident_array, Variance::full, Separability::t::Ind, e);
  // Both constructors are constant, so a bool is always an immediate value and never a pointer.
  // The same reasoning gives unit its flag below.
  e = mk_add_type(
      add_type, ident_bool, e,
      {.kind = variant({cstr(ident_false, {}), cstr(ident_true, {})}), .immediate = Always});
  e = mk_add_type(add_type, ident_char, e, {.immediate = Always});
  // An open kind lets constructors be added afterwards, which is what the add_extension calls
  // further down do by naming path_exn.
  e = mk_add_type(add_type, ident_exn, e, {.kind = constant_node<Type_open>()});
  e = mk_add_type(add_type, ident_extension_constructor, e);
  e = mk_add_type(add_type, ident_float, e);
  e = mk_add_type(add_type, ident_floatarray, e);
  e = mk_add_type(add_type, ident_int, e, {.immediate = Always});
  // The sized integers, like float and string, are not marked Always, in contrast to int and char:
  // their values can be pointers to heap blocks.
  e = mk_add_type(add_type, ident_int32, e);
  e = mk_add_type(add_type, ident_int64, e);
  e = add_type1(add_type, ident_lazy_t, Variance::covariant, Separability::t::Ind, e);
  // The callback receives the parameter a and gives :: the arguments a and a list. The recursive
  // occurrence refers to the type by its path, so it can be built before list itself has been
  // added.
  e = add_type1(add_type, ident_list, Variance::covariant, Separability::t::Ind, e,
                [](type_expr* a) {
                  return variant({cstr(ident_nil, {}), cstr(ident_cons, {a, type_list(a)})});
                });
  e = mk_add_type(add_type, ident_nativeint, e);
  e = add_type1(add_type, ident_option, Variance::covariant, Separability::t::Ind, e,
                [](type_expr* a) {
                  return variant({cstr(ident_none, {}), cstr(ident_some, {a})});
                });
  e = mk_add_type(add_type, ident_string, e);
  // A single constant constructor, whose identifier is called ident_void here but prints as "()".
  e = mk_add_type(add_type, ident_unit, e,
                  {.kind = variant({cstr(ident_void, {})}), .immediate = Always});

  // The exceptions are entered in another order than all_predef_exns lists them. That leaves their
  // stamps alone, as the identifiers already exist by now.
  e = add_extension(add_ext, ident_assert_failure, {position_tuple()}, e);
  e = add_extension(add_ext, ident_division_by_zero, {}, e);
  e = add_extension(add_ext, ident_end_of_file, {}, e);
  e = add_extension(add_ext, ident_failure, {type_string}, e);
  e = add_extension(add_ext, ident_invalid_argument, {type_string}, e);
  e = add_extension(add_ext, ident_match_failure, {position_tuple()}, e);
  e = add_extension(add_ext, ident_not_found, {}, e);
  e = add_extension(add_ext, ident_out_of_memory, {}, e);
  e = add_extension(add_ext, ident_stack_overflow, {}, e);
  e = add_extension(add_ext, ident_sys_blocked_io, {}, e);
  e = add_extension(add_ext, ident_sys_error, {type_string}, e);
  e = add_extension(add_ext, ident_undefined_recursive_module, {position_tuple()}, e);
  return e;
}

}  // namespace

// Gives the shared part alone, so the result has no bytes type. The arena scope also covers the
// callbacks, and the previous arena is current again on return.
env common_initial_env(type_adder add_type, extension_adder add_ext, env empty) {
  Typing_arena::scope in_process(Typing_arena::process());
  return common_in_process_arena(add_type, add_ext, empty);
}

// Builds the shared part once and extends it twice. This needs add_type to return an extended
// environment without altering the one it was given; otherwise the first bytes declaration would
// show up in the second result.
std::pair<env, env> build_initial_env(type_adder add_type, extension_adder add_ext, env empty) {
  Typing_arena::scope in_process(Typing_arena::process());
  env common = common_in_process_arena(add_type, add_ext, empty);
  // Here bytes is abstract and therefore distinct from string.
  env first = mk_add_type(add_type, ident_bytes, common);
  // Here bytes is an abbreviation of string, so the two types are interchangeable.
  env second = mk_add_type(add_type, ident_bytes, common, {.manifest = type_string});
  return {first, second};
}

// ---- Start-up ----

void init() {
  // The globals keep pointers to what is allocated below, so it must go into the process arena and
  // not into whichever arena the caller has current.
  Typing_arena::scope in_process(Typing_arena::process());
  // The calls through this helper fix the stamp order, so inserting or moving one changes the
  // stamps of the identifiers after it. A new identifier disturbs least at the end.
  auto predef = [](std::string_view name) { return wrap(Ident::create_predef, name); };
  ident_int = predef("int");
  ident_char = predef("char");
  ident_bytes = predef("bytes");
  ident_float = predef("float");
  ident_bool = predef("bool");
  ident_unit = predef("unit");
  ident_exn = predef("exn");
  ident_array = predef("array");
  ident_list = predef("list");
  ident_option = predef("option");
  ident_nativeint = predef("nativeint");
  ident_int32 = predef("int32");
  ident_int64 = predef("int64");
  ident_lazy_t = predef("lazy_t");
  ident_string = predef("string");
  ident_extension_constructor = predef("extension_constructor");
  ident_floatarray = predef("floatarray");

  // Has to follow the identifiers: a path node stores the pointer it is given, so a path built
  // earlier would hold null for good.
  path_int = Path::ident(ident_int);
  path_char = Path::ident(ident_char);
  path_bytes = Path::ident(ident_bytes);
  path_float = Path::ident(ident_float);
  path_bool = Path::ident(ident_bool);
  path_unit = Path::ident(ident_unit);
  path_exn = Path::ident(ident_exn);
  path_array = Path::ident(ident_array);
  path_list = Path::ident(ident_list);
  path_option = Path::ident(ident_option);
  path_nativeint = Path::ident(ident_nativeint);
  path_int32 = Path::ident(ident_int32);
  path_int64 = Path::ident(ident_int64);
  path_lazy_t = Path::ident(ident_lazy_t);
  path_string = Path::ident(ident_string);
  path_extension_constructor = Path::ident(ident_extension_constructor);
  path_floatarray = Path::ident(ident_floatarray);

  // For types without arguments. These nodes in turn need the paths above, and the exceptions'
  // argument types later need type_string and type_int.
  auto nullary = [](const Path::t* p) { return Datarepr::newgenconstr(p, {}); };
  type_int = nullary(path_int);
  type_char = nullary(path_char);
  type_string = nullary(path_string);
  type_bytes = nullary(path_bytes);
  type_float = nullary(path_float);
  type_bool = nullary(path_bool);
  type_unit = nullary(path_unit);
  type_exn = nullary(path_exn);
  type_nativeint = nullary(path_nativeint);
  type_int32 = nullary(path_int32);
  type_int64 = nullary(path_int64);
  type_extension_constructor = nullary(path_extension_constructor);
  type_floatarray = nullary(path_floatarray);

  ident_match_failure = predef("Match_failure");
  ident_out_of_memory = predef("Out_of_memory");
  ident_invalid_argument = predef("Invalid_argument");
  ident_failure = predef("Failure");
  ident_not_found = predef("Not_found");
  ident_sys_error = predef("Sys_error");
  ident_end_of_file = predef("End_of_file");
  ident_division_by_zero = predef("Division_by_zero");
  ident_stack_overflow = predef("Stack_overflow");
  ident_sys_blocked_io = predef("Sys_blocked_io");
  ident_assert_failure = predef("Assert_failure");
  ident_undefined_recursive_module = predef("Undefined_recursive_module");
  // Kept by hand: a new predefined exception must be added here too, or it would reach
  // builtin_idents but not builtin_values. It also needs its own add_extension call to appear in
  // the environments.
  all_predef_exns = {
      ident_match_failure,  ident_out_of_memory,    ident_invalid_argument,
      ident_failure,        ident_not_found,        ident_sys_error,
      ident_end_of_file,    ident_division_by_zero, ident_stack_overflow,
      ident_sys_blocked_io, ident_assert_failure,   ident_undefined_recursive_module};

  path_match_failure = Path::ident(ident_match_failure);
  path_assert_failure = Path::ident(ident_assert_failure);
  path_undefined_recursive_module = Path::ident(ident_undefined_recursive_module);

  // The strings are the spellings used in source programs, which is why ident_void, ident_nil and
  // ident_cons carry symbols and not words.
  ident_false = predef("false");
  ident_true = predef("true");
  ident_void = predef("()");
  ident_nil = predef("[]");
  ident_cons = predef("::");
  ident_none = predef("None");
  ident_some = predef("Some");

  builtin_values.clear();
  for (const Ident::t* id : all_predef_exns) builtin_values.emplace_back(Ident::name(id), id);
  // This is a copy, so it has to come after the last `predef` call. A first run leaves 36 entries:
  // 17 types, 12 exceptions and 7 constructors.
  builtin_idents = made;
}

}  // namespace tavik::Predef
