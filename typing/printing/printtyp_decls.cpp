// Outcome trees of type, extension and value declarations.
#include "tavik/typing/printing/printtyp_decls.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/types_variance.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::Printtyp {

namespace {

// Turns type, extension and value declarations into outcome trees and hands these to Oprint when
// they are to be printed. tree_of_type_decl does the largest share: it readies the parameters,
// manifest and kind before it builds the tree of any of them. The helpers for labels, constructors
// and constructor arguments neither reset names nor prepare types, so they count on their caller
// for both. The naming state and loop marks are shared with the rest of Printtyp, so the tree of
// one declaration has to be finished before the next is started.
O::ptr<O::out_type> tree(Types::type_expr* ty) {
  return tree_of_typexp(print_mode::Type_mode, ty);
}

// Parameters are named now, in order; later occurrences print as their variable.
void prepare_params(const std::vector<Types::type_expr*>& params) {
  // Every parameter is registered before the first is prepared, so one that occurs inside another
  // is already known when prepare_type walks that other one. Merging the loops would lose this for
  // parameters listed later.
  for (auto* p : params) add_alias(p);
  for (auto* p : params) prepare_type(p);
  for (auto* p : params) add_printed_alias(p);
}

// Reads the name off the printed form, not off the type. Call it after prepare_params, so that the
// name is the one the rest of the declaration uses.
std::string param_name(Types::type_expr* p) {
  auto t = tree(p);
  if (auto* v = dyn_as<O::Otype_var>(t.get())) return v->name;
  return "?";
}

void prepare_args_and_ret(const Types::constructor_arguments* args,
                          std::optional<Types::type_expr*> ret) {
  prepare_type_constructor_arguments(args);
  if (ret) prepare_type(*ret);
}

}  // namespace

// A tuple gives one tree per argument, in order; an inline record gives a single tree holding all
// its labels. So A of int * string yields two trees, and A of {x : int; y : string} yields one.
std::vector<O::ptr<O::out_type>> tree_of_constructor_arguments(
    const Types::constructor_arguments* args) {
  if (auto* t = dyn_as<Types::Args_tuple>(args))
    return tree_of_typlist(print_mode::Type_mode, to_vector(t->types));
  std::vector<O::out_label> labels;
  for (auto* l : as<Types::Args_record>(args)->labels) labels.push_back(tree_of_label(l));
  return {O::make(O::Otype_record{.labels = std::move(labels)})};
}

std::pair<std::vector<O::ptr<O::out_type>>, std::optional<O::ptr<O::out_type>>>
extension_constructor_args_and_ret_type_subtree(const Types::constructor_arguments* args,
                                                std::optional<Types::type_expr*> ret) {
  // Without an explicit return type the constructor's variables are those of the declaration, so
  // the names already in force are used.
  if (!ret) return {tree_of_constructor_arguments(args), std::nullopt};
  // With a return type the constructor's variables are its own, so its trees are built under local
  // names. Both belong in the same scope, or a variable shared by arguments and result could show
  // under two names.
  return with_local_names([&] {
    // The result goes first, so its variables take their names before those that occur only in the
    // arguments. Swapping the two lines can change the printed names.
    auto r = tree(*ret);
    auto a = tree_of_constructor_arguments(args);
    return std::pair<std::vector<O::ptr<O::out_type>>, std::optional<O::ptr<O::out_type>>>{
        std::move(a), r};
  });
}

// Goes through the helper shared with extension constructors, so both treat a return type alike.
// The types must have been prepared by the caller.
O::out_constr tree_of_constructor(const Types::constructor_declaration* cd) {
  auto [args, ret] = extension_constructor_args_and_ret_type_subtree(cd->cd_args, cd->cd_res);
  return O::out_constr{.constr_name = std::string(Ident::name(cd->cd_id).view()),
                       .constr_args = std::move(args),
                       .constr_return = std::move(ret)};
}

O::out_label tree_of_label(const Types::label_declaration* l) {
  return {std::string(Ident::name(l->ld_id).view()),
          l->ld_mutable == Asttypes::mutable_flag::Mutable, tree(l->ld_type)};
}

// Works in two phases: first the parameters, the manifest and the types inside the kind are
// prepared, then the marks, names, constraints and right-hand side are built. The phases must not
// be interleaved, since preparing a later type can still affect how an earlier one has to print.
// Besides giving decl_name, id serves to recognise the declaration's own name in its manifest.
O::out_type_decl tree_of_type_decl(const Ident::t* id, const Types::type_declaration* decl) {
  reset_names();
  reset_loop_marks();
  std::vector<Types::type_expr*> params = filter_params(to_vector(decl->type_params));
  if (decl->type_manifest) {
    std::vector<Types::type_expr*> vars = Ctype::free_variables(std::nullopt, *decl->type_manifest);
    for (Types::type_expr* p : params) {
      auto* v = dyn_as<Types::Tvar>(Types::get_desc(p));
      if (!v || !v->name || v->name->view() != "_") continue;
      if (std::any_of(vars.begin(), vars.end(), [&](auto* x) { return Types::eq_type(p, x); }))
        continue;
      Types::type_expr* r = Types::repr(p);
      Typing_arena::within(Typing_arena::owner_of(r),
                           [r] { Types::set_type_desc(r, Types::make_desc(Types::Tvar{})); });
    }
  }
  prepare_params(params);
  std::optional<Types::type_expr*> manifest;
  if (decl->type_manifest) {
    Types::type_expr* m = *decl->type_manifest;
    // The row of a polymorphic variant can carry the very name being declared. Printed as it is,
    // the manifest would read type t = t, so the row is put without its name into a fresh node at
    // generic level.
    if (auto* tv = dyn_as<Types::Tvariant>(Types::get_desc(m))) {
      auto name = Types::row_name(tv->row);
      // Only a plain identifier can be the type being declared; a row named through a module, such
      // as M.t, keeps its name.
      auto* pid = name ? dyn_as<Path::Path_ident>((*name)->path) : nullptr;
      if (pid && Ident::same(pid->ident, id))
        m = Types::newty3(Btype::generic_level, 0,
                          Types::make_desc(Types::Tvariant{
                              .row = Types::set_row_name(tv->row, std::nullopt)}));
    }
    // The possibly replaced node is the one prepared and kept, because the trees below are built
    // from it and not from decl->type_manifest.
    prepare_type(m);
    manifest = m;
  }
  const Types::type_kind* kind = decl->type_kind;
  bool is_private = decl->type_private == Asttypes::private_flag::Private;
  // Tells whether the printed definition leaves the variance of the parameters open. When it is
  // false, variable parameters get no marks below.
  bool abstr = false;
  switch (kind->kind) {
    // A public abbreviation shows its right-hand side, from which the variance follows; a private
    // one keeps its marks, as does a type with no manifest.
    case Types::Type_abstract::kind_v: abstr = !manifest || is_private; break;
    // Privacy is not consulted for an open type, unlike for the other kinds.
    case Types::Type_open::kind_v: abstr = !manifest; break;
    case Types::Type_record::kind_v:
      abstr = is_private;
      for (auto* l : as<Types::Type_record>(kind)->labels) prepare_type(l->ld_type);
      break;
    case Types::Type_variant::kind_v: {
      abstr = is_private;
      for (auto* cd : as<Types::Type_variant>(kind)->cstrs) {
        prepare_args_and_ret(cd->cd_args, cd->cd_res);
        // One constructor with an explicit return type is enough for the whole type to keep its
        // marks, even when the type is public.
        if (cd->cd_res) abstr = true;
      }
      break;
    }
  }
  // Puts the abbreviation in front of the kind's own tree, as in type t = M.t = A | B. The
  // abstract case does without it, since there the manifest is the whole right-hand side.
  auto tree_of_manifest = [&](O::ptr<O::out_type> t) -> O::ptr<O::out_type> {
    if (!manifest) return t;
    return O::make(O::Otype_manifest{.abbrev = tree(*manifest), .repr = std::move(t)});
  };
  // The parameter list and the variance list have one element each per parameter.
  TAVIK_ASSERT(decl->type_params.size() == decl->type_variance.size());
  // Filled from the declared parameters but read by position against params further down, so
  // filter_params must keep their number and order.
  std::vector<std::pair<Asttypes::variance, Asttypes::injectivity>> marks;
  auto var_it = decl->type_variance.begin();
  for (Types::type_expr* p : decl->type_params) {
    Types::Variance::t v = *var_it++;
    // A parameter that is not a variable falls through and gets its variance even when abstr is
    // false.
    if (!abstr && Btype::is_Tvar(p)) {
      marks.emplace_back(Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity);
      continue;
    }
    // Injectivity is shown only for an abstract type, and then only if it has no manifest or a
    // private one whose row passes is_constr_row.
    bool inj = kind->kind == Types::Type_abstract::kind_v && Types::Variance::mem(Types::Variance::Flag_inj, v) &&
               (!manifest || (is_private && Btype::is_constr_row(
                                                true, Btype::row_of_type(*decl->type_manifest))));
    // The pair says whether the parameter may occur positively and negatively: (true, false) gives
    // Covariant, (false, true) Contravariant and (true, true) NoVariance. (false, false) also
    // gives Covariant, because the negative side is tested first.
    auto [may_pos, may_neg] = Types::Variance::get_upper(v);
    Asttypes::variance var = !may_neg   ? Asttypes::variance::Covariant
                             : !may_pos ? Asttypes::variance::Contravariant
                                        : Asttypes::variance::NoVariance;
    marks.emplace_back(var, inj ? Asttypes::injectivity::Injective
                                : Asttypes::injectivity::NoInjectivity);
  }
  O::out_type_decl out;
  out.decl_name = std::string(Ident::name(id).view());
  for (size_t i = 0; i < params.size(); ++i) out.decl_params.emplace_back(param_name(params[i]), marks[i]);
  out.decl_constraints = tree_of_constraints(params);
  switch (kind->kind) {
    case Types::Type_abstract::kind_v:
      if (manifest) {
        out.decl_type = tree(*manifest);
        out.decl_private = decl->type_private;
      } else {
        out.decl_type = O::make(O::Otype_abstract{});
      }
      break;
    case Types::Type_variant::kind_v: {
      auto* v = as<Types::Type_variant>(kind);
      std::vector<O::out_constr> cs;
      for (auto* cd : v->cstrs) cs.push_back(tree_of_constructor(cd));
      out.decl_type = tree_of_manifest(O::make(O::Otype_sum{.constrs = std::move(cs)}));
      out.decl_private = decl->type_private;
      out.decl_unboxed = v->repr == Types::variant_representation::Variant_unboxed;
      break;
    }
    case Types::Type_record::kind_v: {
      auto* r = as<Types::Type_record>(kind);
      std::vector<O::out_label> ls;
      for (auto* l : r->labels) ls.push_back(tree_of_label(l));
      out.decl_type = tree_of_manifest(O::make(O::Otype_record{.labels = std::move(ls)}));
      out.decl_private = decl->type_private;
      out.decl_unboxed = r->repr->kind == Types::Record_unboxed::kind_v;
      break;
    }
    case Types::Type_open::kind_v:
      out.decl_type = tree_of_manifest(O::make(O::Otype_open{}));
      out.decl_private = decl->type_private;
      break;
  }
  out.decl_immediate = Type_immediacy::of_attributes(decl->type_attributes);
  return out;
}

O::ptr<O::out_sig_item> tree_of_type_declaration_unhidden(const Ident::t* id,
                                                          const Types::type_declaration* decl,
                                                          Types::rec_status rs) {
  return O::make(O::Oitem_type{.decl = tree_of_type_decl(id, decl), .rec = tree_of_rec(rs)});
}

void constructor(Format::formatter& ppf, const Types::constructor_declaration* cd) {
  reset_names();
  reset_loop_marks();
  prepare_args_and_ret(cd->cd_args, cd->cd_res);
  Oprint::out_constr(ppf, tree_of_constructor(cd));
}

void label(Format::formatter& ppf, const Types::label_declaration* l) {
  reset_names();
  reset_loop_marks();
  prepare_type(l->ld_type);
  Oprint::out_label(ppf, tree_of_label(l));
}

void type_declaration(const Ident::t* id, Format::formatter& ppf,
                      const Types::type_declaration* decl) {
  Oprint::out_sig_item(ppf, *tree_of_type_declaration_unhidden(id, decl, Types::rec_status::Rec_first));
}

// The trees are wrapped in a tuple node whatever their number, so an inline record reaches Oprint
// as a tuple of one element.
void constructor_arguments(Format::formatter& ppf, const Types::constructor_arguments* args) {
  Oprint::out_type(ppf, O::Otype_tuple{.types = tree_of_constructor_arguments(args)});
}

// The parameter names are collected before the argument and result trees are built, because a
// constructor with a return type builds those under local names, while the parameters belong to
// the outer naming.
O::ptr<O::out_sig_item> tree_of_extension_constructor(const Ident::t* id,
                                                      const Types::extension_constructor* ext,
                                                      Types::ext_status es) {
  reset_names();
  reset_loop_marks();
  std::string ty_name = Path::name(ext->ext_type_path);
  std::vector<Types::type_expr*> params = filter_params(to_vector(ext->ext_type_params));
  prepare_params(params);
  prepare_args_and_ret(ext->ext_args, ext->ext_ret_type);
  std::vector<std::string> names;
  for (auto* p : params) names.push_back(param_name(p));
  auto [args, ret] = extension_constructor_args_and_ret_type_subtree(ext->ext_args, ext->ext_ret_type);
  O::out_ext_status status = es == Types::ext_status::Ext_first  ? O::out_ext_status::Oextension_first
                             : es == Types::ext_status::Ext_next ? O::out_ext_status::Oextension_next
                                                                 : O::out_ext_status::Oextension_exception;
  return O::make(O::Oitem_type_extension{
      .ext = O::out_extension_constructor{.ext_name = std::string(Ident::name(id).view()),
                                          .ext_type_name = std::move(ty_name),
                                          .ext_type_params = std::move(names),
                                          .ext_args = std::move(args),
                                          .ext_return = std::move(ret),
                                          .ext_private = ext->ext_private},
      .status = status});
}

void extension_constructor(const Ident::t* id, Format::formatter& ppf,
                           const Types::extension_constructor* ext) {
  Oprint::out_sig_item(ppf, *tree_of_extension_constructor(id, ext, Types::ext_status::Ext_first));
}

// Prints the constructor alone, without the type it extends, so the type's parameters are neither
// prepared nor named.
void extension_only_constructor(const Ident::t* id, Format::formatter& ppf,
                                const Types::extension_constructor* ext) {
  reset_names();
  reset_loop_marks();
  prepare_args_and_ret(ext->ext_args, ext->ext_ret_type);
  auto [args, ret] = extension_constructor_args_and_ret_type_subtree(ext->ext_args, ext->ext_ret_type);
  O::out_constr c{.constr_name = std::string(Ident::name(id).view()),
                  .constr_args = std::move(args),
                  .constr_return = std::move(ret)};
  Format::fprintf(ppf, "@[<hv>%a@]", Oprint::out_constr, c);
}

O::ptr<O::out_sig_item> tree_of_value_description(const Ident::t* id,
                                                  const Types::value_description* decl) {
  O::out_val_decl vd{.val_name = std::string(Ident::name(id).view()),
                     .val_type = tree_of_type_scheme(decl->val_type),
                     .val_prims = {},
                     .val_attributes = {}};
  // Primitive::print is given the record with name and type filled in and returns the one to use,
  // so this has to follow the construction of vd. Other values keep empty lists of primitives and
  // attributes.
  if (auto* prim = dyn_as<Types::Val_primitive>(decl->val_kind)) vd = Primitive::print(*prim->prim, vd);
  return O::make(O::Oitem_value{.decl = std::move(vd)});
}

void value_description(const Ident::t* id, Format::formatter& ppf,
                       const Types::value_description* decl) {
  Oprint::out_sig_item(ppf, *tree_of_value_description(id, decl));
}

}  // namespace tavik::Printtyp
