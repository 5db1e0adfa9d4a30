// The types, exceptions and constructors that no source declares (`int`, `list`, `Not_found`,
// `::`, ...): their identifiers, paths and shared type nodes, made once by `init()` in the
// process arena, and the builder of the two initial environments.
//
// The environment module comes later in the layering, so the builders here take its adders as
// arguments and pass environments through untouched: `env` is whatever the caller's adders take
// and give. The declarations they add live in the process arena, as the environments do.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/function_ref.h"
#include "tavik/utils/interned_string.h"

namespace tavik {
namespace Ident {
struct t;
}
namespace Path {
struct t;
}
namespace Types {
struct type_declaration;
struct type_kind;
struct constructor_declaration;
struct extension_constructor;
}  // namespace Types
}  // namespace tavik

namespace tavik::Predef {

using Types::type_expr;

// ---- Identifiers: stamps 1 to 36 from the predefined counter, in this order ----

// Types (1-17).
extern const Ident::t* ident_int;
extern const Ident::t* ident_char;
extern const Ident::t* ident_bytes;
extern const Ident::t* ident_float;
extern const Ident::t* ident_bool;
extern const Ident::t* ident_unit;
extern const Ident::t* ident_exn;
extern const Ident::t* ident_array;
extern const Ident::t* ident_list;
extern const Ident::t* ident_option;
extern const Ident::t* ident_nativeint;
extern const Ident::t* ident_int32;
extern const Ident::t* ident_int64;
extern const Ident::t* ident_lazy_t;
extern const Ident::t* ident_string;
extern const Ident::t* ident_extension_constructor;
extern const Ident::t* ident_floatarray;
// Exceptions (18-29).
extern const Ident::t* ident_match_failure;
extern const Ident::t* ident_out_of_memory;
extern const Ident::t* ident_invalid_argument;
extern const Ident::t* ident_failure;
extern const Ident::t* ident_not_found;
extern const Ident::t* ident_sys_error;
extern const Ident::t* ident_end_of_file;
extern const Ident::t* ident_division_by_zero;
extern const Ident::t* ident_stack_overflow;
extern const Ident::t* ident_sys_blocked_io;
extern const Ident::t* ident_assert_failure;
extern const Ident::t* ident_undefined_recursive_module;
// Constructors (30-36): "false", "true", "()", "[]", "::", "None", "Some".
extern const Ident::t* ident_false;
extern const Ident::t* ident_true;
extern const Ident::t* ident_void;
extern const Ident::t* ident_nil;
extern const Ident::t* ident_cons;
extern const Ident::t* ident_none;
extern const Ident::t* ident_some;

// ---- Paths: the identifier path of each type and of three exceptions ----

extern const Path::t* path_int;
extern const Path::t* path_char;
extern const Path::t* path_bytes;
extern const Path::t* path_float;
extern const Path::t* path_bool;
extern const Path::t* path_unit;
extern const Path::t* path_exn;
extern const Path::t* path_array;
extern const Path::t* path_list;
extern const Path::t* path_option;
extern const Path::t* path_nativeint;
extern const Path::t* path_int32;
extern const Path::t* path_int64;
extern const Path::t* path_lazy_t;
extern const Path::t* path_string;
extern const Path::t* path_extension_constructor;
extern const Path::t* path_floatarray;
extern const Path::t* path_match_failure;
extern const Path::t* path_assert_failure;
extern const Path::t* path_undefined_recursive_module;

// ---- Type nodes ----

// One generic node each (scope 0, no arguments), shared by every user.
extern type_expr* type_int;
extern type_expr* type_char;
extern type_expr* type_string;
extern type_expr* type_bytes;
extern type_expr* type_float;
extern type_expr* type_bool;
extern type_expr* type_unit;
extern type_expr* type_exn;
extern type_expr* type_nativeint;
extern type_expr* type_int32;
extern type_expr* type_int64;
extern type_expr* type_extension_constructor;
extern type_expr* type_floatarray;

// A new generic node (scope 0, a fresh memo cell) of the type applied to `arg` at every call, in
// the current arena.
type_expr* type_array(type_expr* arg);
type_expr* type_list(type_expr* arg);
type_expr* type_option(type_expr* arg);
type_expr* type_lazy_t(type_expr* arg);

// ---- Lists ----

// The twelve exception identifiers, in stamp order.
extern std::vector<const Ident::t*> all_predef_exns;
// (name, identifier) of the twelve exceptions, in stamp order.
extern std::vector<std::pair<interned_string, const Ident::t*>> builtin_values;
// (name, identifier) of all thirty-six identifiers, in stamp order.
extern std::vector<std::pair<interned_string, const Ident::t*>> builtin_idents;

// ---- Declarations ----

// A constructor of the tuple of `args`, no result type, the predefined uid of its name.
const Types::constructor_declaration* cstr(const Ident::t* id,
                                           std::initializer_list<type_expr*> args);
// A regular variant kind of the constructors.
const Types::type_kind* variant(std::initializer_list<const Types::constructor_declaration*> cstrs);

// ---- Initial environments ----

// The caller's environment, passed through.
using env = const void*;
using type_adder = function_ref<env(const Ident::t*, const Types::type_declaration*, env)>;
using extension_adder =
    function_ref<env(const Ident::t*, const Types::extension_constructor*, env)>;

struct type_options {
  std::optional<type_expr*> manifest;
  const Types::type_kind* kind = nullptr;  // none: abstract
  Type_immediacy::t immediate = Type_immediacy::t::Unknown;
};
// Adds a type without parameters: public, no variance, the predefined uid.
env mk_add_type(type_adder add_type, const Ident::t* id, env e, const type_options& o = {});
// Adds a type of one new generic unnamed parameter with that variance and mode; its kind is
// kind(parameter), abstract when no function is given.
env add_type1(type_adder add_type, const Ident::t* id, Types::Variance::t variance,
              Types::Separability::t separability, env e,
              std::optional<function_ref<const Types::type_kind*(type_expr*)>> kind = std::nullopt);
// Adds an exception of `exn` with the tuple of `args`, marked "tavik.warn_on_literal_pattern"
// (the attribute's own location is the parse-tree builders' default location at the call).
env add_extension(extension_adder add_extension, const Ident::t* id,
                  std::initializer_list<type_expr*> args, env e);

// Every predefined type but bytes, then every exception, each in alphabetical order.
env common_initial_env(type_adder add_type, extension_adder add_extension, env empty);
// The common environment with bytes abstract, and with bytes an abbreviation of string.
std::pair<env, env> build_initial_env(type_adder add_type, extension_adder add_extension,
                                      env empty);

// The same for an environment held by `const E*`: the adders take and give `const E*`.
template <class E, class AddType, class AddExtension>
std::pair<const E*, const E*> build_initial_env(AddType&& add_type, AddExtension&& add_ext,
                                                const E* empty) {
  auto types = [&](const Ident::t* id, const Types::type_declaration* d, env e) -> env {
    return add_type(id, d, static_cast<const E*>(e));
  };
  auto exts = [&](const Ident::t* id, const Types::extension_constructor* x, env e) -> env {
    return add_ext(id, x, static_cast<const E*>(e));
  };
  auto [first, second] =
      build_initial_env(type_adder(types), extension_adder(exts), static_cast<env>(empty));
  return {static_cast<const E*>(first), static_cast<const E*>(second)};
}

// Start-up: the identifiers, paths, shared nodes and lists, in the process arena.
void init();

}  // namespace tavik::Predef
