// Module types, signatures, with-constraints, recursive module types and opens (part of
// `Typemod`): parse-tree module types and signatures turned into typed ones, each carrying the
// module type or signature of the type graph it denotes.
//
// - `transl_modtype` is the entry of module-type typing; `extract_sig` and `extract_sig_open`
//   demand a signature of a module type.
// - `transl_signature` walks the items of a signature (iteratively), recording every bound name
//   in a repeated-name table (typemod_names.h) and simplifying the result.
// - `transl_with` applies one `with` constraint to a signature (`merge_constraint`).
// - `transl_recmodule_modtypes` types the declared module types of `module rec`: approximated,
//   then translated twice.
// - `type_open_` and `type_open_descr` open a module; `initial_env` builds the environment a unit
//   is typed in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typemod {

// ---- Module types ----

const Typedtree::module_type* transl_modtype(const Env::t* env, const Parsetree::module_type* smty);
// Module aliases inside the parameter's module type replaced by their module types.
const Typedtree::module_type* transl_modtype_functor_arg(const Env::t* env,
                                                         const Parsetree::module_type* smty);
const Path::t* transl_modtype_longident(const Location::t& loc, const Env::t* env,
                                        const Longident::t* lid);
const Path::t* transl_module_alias(const Location::t& loc, const Env::t* env,
                                   const Longident::t* lid);
// Builders that also save the node among the typed parts of a failing unit.
const Typedtree::module_type* mkmty(const Typedtree::module_type_desc* desc,
                                    const Types::module_type* mty, const Env::t* env,
                                    const Location::t& loc, Typedtree::attributes attrs);
const Typedtree::signature_item* mksig(const Typedtree::signature_item_desc* desc,
                                       const Env::t* env, const Location::t& loc);
bool has_remove_aliases_attribute(const Parsetree::attributes& attrs);

// The signature of the module type, expanded at its head: Not_a_signature for a named module
// type or a functor, Alias_target_missing for an alias to a missing module.
Types::signature extract_sig(const Env::t* env, const Location::t& loc,
                             const Types::module_type* mty);
// The same, with Not_a_structure instead of Not_a_signature.
Types::signature extract_sig_open(const Env::t* env, const Location::t& loc,
                                  const Types::module_type* mty);

struct modtype_decl_result {
  const Env::t* env;
  const Typedtree::module_type_declaration* tdecl;
  const Types::modtype_declaration* decl;
};
modtype_decl_result transl_modtype_decl(const Env::t* env,
                                        const Parsetree::module_type_declaration* pmtd);

// `module type of`, typed by module-expression typing: the typed expression and its type. A
// placeholder that fails an internal assertion until module typing's start-up fills it.
using type_module_type_of_fn = std::pair<const Typedtree::module_expr*, const Types::module_type*> (*)(
    const Env::t* env, const Parsetree::module_expr* smod);
extern type_module_type_of_fn type_module_type_of_ref;

// ---- Signatures ----

const Typedtree::signature* transl_signature(const Env::t* env, const Parsetree::signature& sg);

// The recursion statuses of a group: `f(status, x)` for each x, the first with Rec_first (or
// Rec_not for map_rec_type of a non-recursive group), the others with Rec_next; the results are
// appended to `out`.
template <class X, class F>
void map_rec(F&& f, const std::vector<X>& xs, std::vector<const Types::signature_item*>& out) {
  for (size_t i = 0; i < xs.size(); ++i)
    f(xs[i], i == 0 ? Types::rec_status::Rec_first : Types::rec_status::Rec_next, out);
}
template <class X, class F>
void map_rec_type(Asttypes::rec_flag rec, F&& f, const std::vector<X>& xs,
                  std::vector<const Types::signature_item*>& out) {
  for (size_t i = 0; i < xs.size(); ++i)
    f(xs[i],
      i > 0                                ? Types::rec_status::Rec_next
      : rec == Asttypes::rec_flag::Nonrec ? Types::rec_status::Rec_not
                                           : Types::rec_status::Rec_first,
      out);
}
// Type items: the leading row types ("#row") are not recursive; map_rec_type from the first
// other declaration on.
void map_rec_type_with_row_types(Asttypes::rec_flag rec,
                                 const std::vector<const Typedtree::type_declaration*>& decls,
                                 std::vector<const Types::signature_item*>& out);
// Extension constructors: Ext_first for the first, Ext_next for the others.
void map_ext(const Typedtree::type_extension* ext, std::vector<const Types::signature_item*>& out);

// ---- With-constraints ----

using typed_constraint =
    std::tuple<const Path::t*, Parsetree::loc<const Longident::t*>, const Typedtree::with_constraint*>;

// The constraint applied to sg; the typed constraint is put at the end of `constraints`.
Types::signature transl_with(const Location::t& loc, const Env::t* env, bool remove_aliases,
                             std::vector<typed_constraint>& constraints, Types::signature sg,
                             const Parsetree::with_constraint* constr);
// Parameters that are not distinct type variables.
bool has_constrained_params(arena_list<Types::type_expr*> params);

// ---- Recursive module types ----

struct recmodule_decl {
  const Typedtree::module_declaration* tdecl;
  Types::Uid uid;
  std::optional<const Shape::t*> shape;
};
std::pair<std::vector<recmodule_decl>, const Env::t*> transl_recmodule_modtypes(
    const Env::t* env, const std::vector<const Parsetree::module_declaration*>& sdecls);
// The module type approximated from the parse tree alone (types abstract), warnings off.
const Types::module_type* approx_modtype(const Env::t* env, const Parsetree::module_type* smty);

// ---- Opens and the initial environment ----

// The path of the opened module and the environment with its components.
std::pair<const Path::t*, const Env::t*> type_open_(std::shared_ptr<bool> used,
                                                    std::optional<bool> toplevel,
                                                    Asttypes::override_flag ovf,
                                                    const Env::t* env, const Location::t& loc,
                                                    const Parsetree::loc<const Longident::t*>& lid);
std::pair<const Typedtree::open_description*, const Env::t*> type_open_descr(
    std::shared_ptr<bool> used, std::optional<bool> toplevel, const Env::t* env,
    const Parsetree::open_description* sod);
// The predefined environment, the units of the load path, the initially opened module and the
// "-open" modules, in that order.
const Env::t* initial_env(const Location::t& loc, bool safe_string,
                          std::optional<std::string> initially_opened_module,
                          const std::vector<std::string>& open_implicit_modules);

}  // namespace tavik::Typemod
