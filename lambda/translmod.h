// Module translation (`Translmod`): module expressions, structures and whole compilation units
// become intermediate-language terms. A unit is one block, its global, whose fields hold its
// run-time components in the order of its (coerced) signature; the unit's term builds that
// block and stores it into the global.
//
// Files: translmod.cpp (module expressions, structures item by item, units, required globals,
// the module's state, errors and start-up), translmod_coerce.cpp (applying and composing module
// coercions), translmod_functors.cpp (functors, nested ones merged into one function),
// translmod_recmodules.cpp (recursive modules: shapes, safe evaluation order, cycles) and
// translmod_packages.cpp (packs of units).
//
// Translation order is part of the result (identifier stamps, recorded primitives, which error
// comes first); each operation states it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}
namespace tavik::Location {
struct report;
}

namespace tavik::Translmod {

// ---- Errors ----

enum class unsafe_reason : uint8_t { Part_is_module, Part_is_functor, Part_is_value, Part_is_extension };
TAVIK_ENUM_SIZE(unsafe_reason, 4)

// Why a recursive binding has no shape: it has no name, or one of its parts prevents one.
struct Anonymous_binding {};
struct Unsafe_part {
  unsafe_reason reason;
  Location::t loc;
  const Ident::t* part;
};
using unsafety = std::variant<Anonymous_binding, Unsafe_part>;

struct Inline_attribute_conflict {};
// The members of a cycle of unsafe bindings, in dependency order.
struct Unsafe_module_cycle {
  std::vector<std::pair<const Ident::t*, unsafety>> cycle;
};
using error = std::variant<Inline_attribute_conflict, Unsafe_module_cycle>;

class Error : public Exn {
 public:
  Error(const Location::t& loc, error e) : loc_(loc), error_(std::move(e)) {}
  const Location::t& loc() const { return loc_; }
  const Translmod::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Translmod::error error_;
};

// Raised while a shape is computed; never leaves `init_shape`.
class Initialization_failure : public Exn {
 public:
  explicit Initialization_failure(unsafety u) : unsafety_(std::move(u)) {}
  const unsafety& why() const { return unsafety_; }
  std::string to_string() const override;

 private:
  unsafety unsafety_;
};

Location::report report_error(const Location::t& loc, const error& e);
// The members' names separated by " -> ", then the first again: "A -> B -> A".
void print_cycle(Format::formatter& ppf, const std::vector<std::pair<const Ident::t*, unsafety>>& cycle);

// ---- Root paths: the module being translated, relative to the unit's global ----

using root_path = std::optional<const Path::t*>;
root_path global_path(const Ident::t* g);
root_path field_path(root_path r, const Ident::t* id);
root_path functor_path(root_path r, const Ident::t* id);

// ---- Module coercions ----

// The term of `arg` converted by `c`; a term that is not a variable is bound first with `k`.
const Lambda::lambda* apply_coercion(const Debuginfo::scoped_location& loc, Lambda::let_kind k,
                                     const Typedtree::module_coercion* c, const Lambda::lambda* arg);
// The term of one source field: `Lambda::lambda_unit()` for a negative position.
using field_getter = std::function<const Lambda::lambda*(int)>;
const Lambda::lambda* apply_coercion_field(const Debuginfo::scoped_location& loc,
                                           const field_getter& get_field,
                                           const std::pair<int, const Typedtree::module_coercion*>& pc);
// The wrapper function of a functor coercion: one function of every parameter of the chain of
// functor coercions, applying `f` to all the converted arguments at once. `params` and `args`
// hold the latest first.
const Lambda::lambda* apply_coercion_result(const Debuginfo::scoped_location& loc,
                                            Lambda::let_kind k, const Lambda::lambda* f,
                                            std::vector<Lambda::param> params,
                                            std::vector<const Lambda::lambda*> args,
                                            const Typedtree::module_coercion* cr);
// A source field named by its identifier, with its position and coercion.
using id_pos = std::tuple<const Ident::t*, int, const Typedtree::module_coercion*>;
// `lam` with a binding for each identifier of `ipl` free in it (renamed apart).
const Lambda::lambda* wrap_id_pos_list(const Debuginfo::scoped_location& loc,
                                       std::span<const id_pos> ipl, const field_getter& get_field,
                                       const Lambda::lambda* lam);
// Converting by c2, then by c1.
const Typedtree::module_coercion* compose_coercions(const Typedtree::module_coercion* c1,
                                                   const Typedtree::module_coercion* c2);

// ---- Module expressions, structures and units ----

// The identifiers of the components defined so far, in definition order.
using fields_list = std::vector<const Ident::t*>;
void cons_opt(std::optional<const Ident::t*> id, fields_list& fields);

const Lambda::lambda* transl_module(const Debuginfo::scopes* scopes,
                                    const Typedtree::module_coercion* cc, root_path root,
                                    const Typedtree::module_expr* mexp);
// (term, number of fields of the structure's block).
std::pair<const Lambda::lambda*, int64_t> transl_struct(const Debuginfo::scopes* scopes,
                                                        const Debuginfo::scoped_location& loc,
                                                        fields_list fields,
                                                        const Typedtree::module_coercion* cc,
                                                        root_path root,
                                                        const Typedtree::structure* str);
std::pair<const Lambda::lambda*, int64_t> transl_structure(
    const Debuginfo::scopes* scopes, const Debuginfo::scoped_location& loc, fields_list fields,
    const Typedtree::module_coercion* cc, root_path root, const Env::t* final_env,
    const arena_list<const Typedtree::structure_item*>& items);
const Lambda::lambda* transl_type_extension(const Debuginfo::scopes* scopes, const Env::t* env,
                                            root_path root, const Typedtree::type_extension* ext,
                                            const Lambda::lambda* body);
using class_list = arena_list<
    std::pair<const Typedtree::class_infos<const Typedtree::class_expr*>*, arena_list<interned_string>>>;
// The class identifiers in order, and each class's binding, for one `Lletrec`.
std::pair<std::vector<const Ident::t*>, std::vector<Lambda::binding>> transl_class_bindings(
    const Debuginfo::scopes* scopes, const class_list& classes);
// Checks an external's arity and records its declaration; other values are ignored.
void record_primitive(const Types::value_description* vd);
// The external declarations met, newest first.
const std::vector<const Primitive::description*>& primitive_declarations();

// Stores the unit's block into its global.
Lambda::program transl_implementation(std::string_view name, const Typedtree::structure* str,
                                      const Typedtree::module_coercion* cc);
// The same, the code evaluating to the block.
Lambda::program transl_implementation_vizedud(std::string_view name,
                                              const Typedtree::structure* str,
                                              const Typedtree::module_coercion* cc);

// Every unit read or written by `Pgetglobal` / `Psetglobal` in the term.
Ident::Set::t scan_used_globals(const Lambda::lambda* l);
// The units the code requires: with `flag`, those it mentions, those of its C primitives and the
// environment's; without, only those it does not mention already. Empties the last two sources.
Ident::Set::t required_globals(bool flag, const Lambda::lambda* code);

// ---- Functors ----

struct merged_parameter {
  const Ident::t* id;
  Debuginfo::scoped_location loc;
  const Typedtree::module_coercion* arg_coercion;
};
struct merged_functor {
  std::vector<merged_parameter> params;  // innermost level first
  const Typedtree::module_expr* body;
  root_path body_path;
  const Typedtree::module_coercion* res_coercion;
  Lambda::inline_attribute inline_;
};
merged_functor merge_functors(const Debuginfo::scopes* scopes, const Typedtree::module_expr* m,
                              const Typedtree::module_coercion* c, root_path root);
// Error (Inline_attribute_conflict) when the two conflict.
Lambda::inline_attribute merge_inline_attributes(const Lambda::inline_attribute& a1,
                                                 const Lambda::inline_attribute& a2,
                                                 const Debuginfo::scoped_location& loc);
const Lambda::lambda* compile_functor(const Debuginfo::scopes* scopes,
                                      const Typedtree::module_expr* m,
                                      const Typedtree::module_coercion* c, root_path root,
                                      const Debuginfo::scoped_location& loc);

// ---- Recursive modules ----

// The term of one right-hand side: (identifier, module expression, binding location).
using recmodule_rhs = std::function<const Lambda::lambda*(
    std::optional<const Ident::t*>, const Typedtree::module_expr*, const Location::t&)>;
// The group evaluated, then `cont`.
const Lambda::lambda* compile_recmodule(const Debuginfo::scopes* scopes, const recmodule_rhs& rhs,
                                        const arena_list<const Typedtree::module_binding*>& bindings,
                                        const Lambda::lambda* cont);

struct Named_binding {
  const Ident::t* id;
};
struct Unnamed_binding {
  Debuginfo::scoped_location loc;
};
using binding_name = std::variant<Named_binding, Unnamed_binding>;
// (location constant, shape): what `init_mod` is given.
using shape_terms = std::pair<const Lambda::lambda*, const Lambda::lambda*>;
using initial_shape = std::variant<shape_terms, unsafety>;
struct prepared_binding {
  binding_name name;
  Location::t loc;  // of the module expression
  initial_shape shape;
  const Lambda::lambda* term;
};
struct reordered_binding {
  binding_name name;
  std::optional<shape_terms> shape;
  const Lambda::lambda* term;
};

initial_shape init_shape(const Ident::t* id, const Typedtree::module_expr* m);
// The constant block (file name, line, column) of the location's start.
const Lambda::lambda* undefined_location(const Location::t& loc);
// Unsafe bindings after the bindings they mention; Error (Unsafe_module_cycle) on a cycle of
// unsafe bindings.
std::vector<reordered_binding> reorder_rec_bindings(const std::vector<prepared_binding>& bindings);
// Placeholders, then the direct bindings, then the updates, then `cont`.
const Lambda::lambda* eval_rec_bindings(const std::vector<reordered_binding>& bindings,
                                        const Lambda::lambda* cont);
// The value of that name in "VeskinternalMod".
const Lambda::lambda* mod_prim(std::string_view name);

// ---- Packages ----

// One entry per component unit, none for a component without a global of its own.
using package_components = std::vector<std::optional<const Ident::t*>>;
const Lambda::lambda* transl_package(const package_components& names, const Ident::t* target,
                                     const Typedtree::module_coercion* c);
std::pair<int64_t, const Lambda::lambda*> transl_package_vizedud(const package_components& names,
                                                                 const Typedtree::module_coercion* c);
std::pair<int64_t, const Lambda::lambda*> transl_store_package(const package_components& names,
                                                               const Ident::t* target,
                                                               const Typedtree::module_coercion* c);

// ---- Store mode (native code): each component stored into the unit's global when defined ----

// Where each identifier is stored: (position in the global, coercion applied when storing).
using ident_map = Ident::tbl<std::pair<int64_t, const Typedtree::module_coercion*>>;
// An external of the interface: its field and its coercion.
using primitive_field = std::pair<int64_t, const Typedtree::Coerce_primitive*>;
// A module alias of the interface: its field, environment, path and coercion.
struct alias_field {
  int64_t pos;
  const Env::t* env;
  const Path::t* path;
  const Typedtree::module_coercion* coercion;
};
struct ident_map_result {
  ident_map map;
  std::vector<primitive_field> prims;  // newest first
  std::vector<alias_field> aliases;    // newest first
  int64_t size;
};

// The identifiers of the components defined at the top of the items, in definition order.
std::vector<const Ident::t*> defined_idents(const arena_list<const Typedtree::structure_item*>& items);
// Those defined inside the structures of sub-modules, opened structures and included constrained
// structures.
std::vector<const Ident::t*> more_idents(const arena_list<const Typedtree::structure_item*>& items);
// Every identifier the items define, sub-structures included.
std::vector<const Ident::t*> all_idents(const arena_list<const Typedtree::structure_item*>& items);
// Positions along the coercion, then the unit's own unexported identifiers, then `more`.
ident_map_result build_ident_map(const Typedtree::module_coercion* c,
                                 const std::vector<const Ident::t*>& ids,
                                 const std::vector<const Ident::t*>& more);
// The items' term: primitive fields stored first, then the items, storing each component, then
// the alias fields.
const Lambda::lambda* transl_store_structure(const Debuginfo::scopes* scopes, const Ident::t* glob,
                                             const ident_map& map,
                                             const std::vector<primitive_field>& prims,
                                             const std::vector<alias_field>& aliases,
                                             const arena_list<const Typedtree::structure_item*>& items);
// The term of a field of a constrained sub-structure, by its (position, coercion) pair.
using coerced_field = std::pair<int, const Typedtree::module_coercion*>;
std::function<const Lambda::lambda*(const coerced_field&)> field_of_str(
    const Debuginfo::scoped_location& loc, const Typedtree::structure* str);
// (global, position) where a unit-level identifier was stored.
std::pair<const Ident::t*, int64_t> nat_toplevel_name(const Ident::t* id);
// The substitution the last item list translated in store mode ended with.
const Lambda::substitution& transl_store_subst();
// (size, term).
std::pair<int64_t, const Lambda::lambda*> transl_store_gen(const Debuginfo::scopes* scopes,
                                                           std::string_view name,
                                                           const Typedtree::structure* str,
                                                           const Typedtree::module_coercion* c,
                                                           bool toplevel);
std::pair<int64_t, const Lambda::lambda*> transl_store_phrases(std::string_view name,
                                                               const Typedtree::structure* str);
Lambda::program transl_store_implementation(std::string_view name, const Typedtree::structure* str,
                                            const Typedtree::module_coercion* c);

// ---- Toplevel phrases: values kept by name in the toplevel's table ----

// The name an identifier is stored under.
std::string toplevel_name(const Ident::t* id);
void set_toplevel_unique_name(const Ident::t* id);
const Lambda::lambda* ziridid_getvalue(const Ident::t* id);
const Lambda::lambda* ziridid_setvalue(const Ident::t* id, const Lambda::lambda* value);
const Lambda::lambda* ziridid_setvalue_id(const Ident::t* id);
// The free variables read from the table, the greatest identifier's binding outermost.
const Lambda::lambda* close_toplevel_term(const Lambda::lambda* lam);
const Lambda::lambda* transl_toplevel_item(const Debuginfo::scopes* scopes,
                                           const Typedtree::structure_item* item);
const Lambda::lambda* transl_toplevel_item_and_close(const Debuginfo::scopes* scopes,
                                                     const Typedtree::structure_item* item);
const Lambda::lambda* transl_toplevel_definition(const Typedtree::structure* str);

// ---- State ----

// Empties the declared primitives, the store-mode substitution, the toplevel's unique names, the
// environment's required globals and the used primitives.
void reset();
// Fills `Translcore::transl_module`, registers the error report; after `Translcore`.
void init();

}  // namespace tavik::Translmod
