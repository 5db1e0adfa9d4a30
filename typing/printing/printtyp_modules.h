// Outcome trees of module types and signatures, and their printers. A signature prints group by
// group (typing/types/signature_group.h), each group in the printing environment that holds the
// items before it, so that short paths name what is visible there; the types of a recursive group
// are hidden while the group prints, so that a type being defined never prints through an older
// type of the same name; a functor's result prints with its named parameter in the environment. The
// printing environment and the short-path cache are put back afterwards. Part of Printtyp
// (typing/printing/printtyp.h).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/typing/types/signature_group.h"
#include "tavik/utils/format.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Printtyp {

namespace O = Outcometree;

using env_transformer = std::function<const Env::t*(const Env::t*)>;

namespace detail {
void wrap_env_erased(const env_transformer& fenv, function_ref<void()> ftree);
// Clflags::full_paths, kept off this header's includes.
bool real_paths();
}  // namespace detail
// ftree() built in the printing environment fenv(printing_env); the printing environment is
// back afterwards and, with short paths on, the short-path cache too when ftree left it built
// for another environment. Nothing is put back when ftree raises.
template <class F>
auto wrap_env(const env_transformer& fenv, F&& ftree) {
  using R = std::invoke_result_t<F>;
  std::optional<R> r;
  detail::wrap_env_erased(fenv, [&] { r.emplace(ftree()); });
  return std::move(*r);
}

// ---- Hiding the identifiers of a recursive group ----

// Builds the dummy declaration hidden types are bound to, once (start-up).
void init_modules();

// (whether the item is a type, its identifier).
hide_record ident_sigitem(const Types::signature_item* item);
// For a type identifier that is neither global nor predefined, env with a fresh copy of it bound
// to an abstract dummy declaration; env otherwise.
const Env::t* hide_id(const hide_record& r, const Env::t* env);
// hide_id of every record, the last first.
const Env::t* hide(const std::vector<hide_record>& ids, const Env::t* env);
// f() with the names of ids ignored by the naming context and, with short paths on, the types
// among them shadowed in the printing environment.
template <class F>
auto with_hidden_items(const std::vector<hide_record>& ids, F&& f);
// env with the source item, then its ghosts.
const Env::t* add_sigitem(const Env::t* env, const Signature_group::sig_item& x);

// ---- Module types ----

O::ptr<O::out_module_type> tree_of_modtype(const Types::module_type* mty, bool ellipsis = false);
// The parameter's tree and how the environment of the functor's result differs: a named
// parameter is added as a functor argument.
std::pair<O::out_functor_param, env_transformer> tree_of_functor_parameter(
    const Types::functor_parameter* param);
O::ptr<O::out_sig_item> tree_of_modtype_declaration(const Ident::t* id,
                                                    const Types::modtype_declaration* decl);
O::ptr<O::out_sig_item> tree_of_module(const Ident::t* id, const Types::module_type* mty,
                                       Types::rec_status rs, bool ellipsis = false);

// ---- Signatures ----

// An item with its tree.
using sigitem_tree = std::pair<const Types::signature_item*, O::ptr<O::out_sig_item>>;
// The environment a group was printed in, and its items' trees.
using printed_group = std::pair<const Env::t*, std::vector<sigitem_tree>>;

std::vector<O::ptr<O::out_sig_item>> tree_of_signature(const Types::signature& sg);
// One entry per group; leaves the printing environment at the end of the signature.
std::vector<printed_group> tree_of_signature_rec(const Env::t* env, const Types::signature& sg);
// The environment before the group and its trees, built with the identifiers' names decided for
// this group only; the printing environment is then the one after the group.
printed_group collect_trees_of_rec_group(const Signature_group::group& group);
// The environment after the group and its trees. Every item prints in the printing environment
// as it was before the group.
printed_group trees_of_recursive_sigitem_group(const Env::t* env,
                                               const Signature_group::group& group);
sigitem_tree display(const Signature_group::sig_item& x);
O::ptr<O::out_sig_item> tree_of_sigitem(const Types::signature_item* item);

// ---- Printers ----

void modtype(Format::formatter& ppf, const Types::module_type* mty);
void modtype_declaration(const Ident::t* id, Format::formatter& ppf,
                         const Types::modtype_declaration* decl);

// The printer of a phrase's signature: each item's tree with what showval gives for it in the
// environment its group was printed in.
using value_shower =
    function_ref<std::optional<O::ptr<O::out_value>>(const Env::t*, const Types::signature_item*)>;
std::vector<std::pair<O::ptr<O::out_sig_item>, std::optional<O::ptr<O::out_value>>>> print_items(
    value_shower showval, const Env::t* env, const Types::signature& sg);

void print_signature(Format::formatter& ppf, const std::vector<O::ptr<O::out_sig_item>>& trees);
void signature(Format::formatter& ppf, const Types::signature& sg);
// With a fresh naming context; when identifiers had to be told apart and the warning
// "erroneous-printed-signature" is active, reports it at the source file first (raising when it
// is an error).
void printed_signature(std::string_view sourcefile, Format::formatter& ppf,
                       const Types::signature& sg);

// ---- Functor parameters ----

template <class P>
using functor_parameter_list = std::vector<std::pair<std::optional<const Ident::t*>, P>>;

// The printers of the parameters, each built after the printers of those that follow it and
// while the named parameters before it are in scope as functor parameters; sep between two.
template <class P>
printer functor_parameters(const printer& sep, const std::function<printer(const P&)>& custom,
                           std::span<const std::pair<std::optional<const Ident::t*>, P>> params);
template <class P>
printer functor_param(const printer& sep, const std::function<printer(const P&)>& custom,
                      std::optional<const Ident::t*> id,
                      std::span<const std::pair<std::optional<const Ident::t*>, P>> rest) {
  if (!id) return functor_parameters<P>(sep, custom, rest);
  return with_arg(*id, [&] { return functor_parameters<P>(sep, custom, rest); });
}

namespace detail {
void print_parameter(Format::formatter& ppf, const printer& custom, const printer& rest);
void print_parameter_sep(Format::formatter& ppf, const printer& custom, const printer& sep,
                         const printer& rest);
}  // namespace detail

template <class P>
printer functor_parameters(const printer& sep, const std::function<printer(const P&)>& custom,
                           std::span<const std::pair<std::optional<const Ident::t*>, P>> params) {
  if (params.empty()) return [](Format::formatter&) {};
  const auto& [id, param] = params.front();
  // Moved, not copied, into the printer: a copy would copy the whole chain of the parameters
  // after it, once per parameter.
  printer rest = functor_param<P>(sep, custom, id, params.subspan(1));
  printer p = custom(param);
  if (params.size() == 1)
    return [p = std::move(p), rest = std::move(rest)](Format::formatter& ppf) {
      detail::print_parameter(ppf, p, rest);
    };
  return [p = std::move(p), sep, rest = std::move(rest)](Format::formatter& ppf) {
    detail::print_parameter_sep(ppf, p, sep, rest);
  };
}
template <class P>
printer functor_parameters(const printer& sep, const std::function<printer(const P&)>& custom,
                           const functor_parameter_list<P>& params) {
  return functor_parameters<P>(
      sep, custom, std::span<const std::pair<std::optional<const Ident::t*>, P>>(params));
}

template <class F>
auto with_hidden_items(const std::vector<hide_record>& ids, F&& f) {
  if (detail::real_paths()) return with_hidden(ids, f);
  return wrap_env([&ids](const Env::t* env) { return hide(ids, env); },
                  [&] { return with_hidden(ids, f); });
}

}  // namespace tavik::Printtyp
