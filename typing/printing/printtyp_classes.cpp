// Outcome trees of class types and class declarations.
#include "tavik/typing/printing/printtyp_classes.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_variance.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Printtyp {

namespace {

// True for an empty list, so a class type printed without parameters is not forced to expand on
// their account.
bool all_vars(const std::vector<Types::type_expr*>& params) {
  return std::all_of(params.begin(), params.end(),
                     [](Types::type_expr* p) { return Btype::is_Tvar(p); });
}

// The proxy of the self row of the signature at the end of the class type.
Types::type_expr* self_proxy(const Types::class_type* cty) {
  return proxy(Btype::signature_of_class_type(cty)->csig_self_row);
}

// The positive flag is tested first: without it the mark is contravariant, even if the negative
// flag is missing too. With only the positive flag it is covariant, and with both there is no
// mark. Injectivity is never marked for a class.
std::pair<Asttypes::variance, Asttypes::injectivity> class_param_marks(Types::Variance::t v) {
  using Types::Variance::mem;
  Asttypes::variance var =
      !mem(Types::Variance::Flag_may_pos, v)   ? Asttypes::variance::Contravariant
      : !mem(Types::Variance::Flag_may_neg, v) ? Asttypes::variance::Covariant
                                               : Asttypes::variance::NoVariance;
  return {var, Asttypes::injectivity::NoInjectivity};
}

// Parameters are named first, then the self type when it is aliased; the trees read the names.
void prepare_and_name(const std::vector<Types::type_expr*>& params, const Types::class_type* cty) {
  for (Types::type_expr* p : params) add_alias(p);
  // This walk must come before the is_aliased_proxy test below, since it may itself alias the self
  // row when it meets that row again.
  prepare_class_type(params, cty);
  Types::type_expr* px = self_proxy(cty);
  for (Types::type_expr* p : params) prepare_type(p);
  for (Types::type_expr* p : params) add_printed_alias(p);
  if (is_aliased_proxy(px)) add_printed_alias_proxy(px);
}

// The size check also keeps the variance iterator in range, as the loop advances it once per
// parameter without testing for the end.
std::vector<O::out_type_param> tree_of_class_params(
    const std::vector<Types::type_expr*>& params, const arena_list<Types::Variance::t>& variance) {
  // One declared variance per parameter.
  if (params.size() != variance.size()) throw Invalid_argument("List.combine");
  std::vector<O::out_type_param> out;
  auto v = variance.begin();
  for (Types::type_expr* p : params) out.push_back(tree_of_class_param(p, class_param_marks(*v++)));
  return out;
}

}  // namespace

// Splits a public polymorphic method type into its body and its quantified variables, so the
// quantifier is left out of the printed type. Other methods keep their type whole, with an empty
// variable list.
std::pair<Types::type_expr*, std::vector<Types::type_expr*>> method_type(
    const Types::method_privacy* priv, Types::type_expr* ty) {
  if (priv->kind == Types::Meth_public::kind_v)
    if (auto* p = dyn_as<Types::Tpoly>(Types::get_desc(ty)))
      return {p->body, to_vector(p->univars)};
  return {ty, {}};
}

// Takes the same body from method_type as tree_of_method does, so the type that gets prepared is
// the one later turned into a tree.
void prepare_method(std::string_view, const Types::method_info& m) {
  prepare_type(method_type(std::get<0>(m), std::get<2>(m)).first);
}

O::ptr<O::out_class_sig_item> tree_of_method(print_mode mode, std::string_view name,
                                             const Types::method_info& m) {
  auto [priv, virt, ty] = m;
  auto [body, vars] = method_type(priv, ty);
  // The tree must be built before remove_names runs below, because building it reads the names of
  // the quantified variables. Removing them afterwards keeps those names from carrying over to the
  // next method.
  O::ptr<O::out_type> t = tree_of_typexp(mode, body);
  // The variables are replaced by their representatives first, so that remove_names receives the
  // nodes themselves and not links to them.
  for (Types::type_expr*& v : vars) v = Types::repr(v);
  remove_names(vars);
  return O::make(O::Oclassitem_method{.name = std::string(name),
                                      .private_ = priv->kind != Types::Meth_public::kind_v,
                                      .virtual_ = virt == Asttypes::virtual_flag::Virtual,
                                      .type = t});
}

// Must run before tree_of_class_type on the same class type and with the same params: it fills
// visited_objects and the alias marks that the tree builder then reads.
void prepare_class_type(const std::vector<Types::type_expr*>& params,
                        const Types::class_type* cty) {
  check_stack();
  switch (cty->kind) {
    case Types::Cty_constr::kind_v: {
      auto* c = as<Types::Cty_constr>(cty);
      Types::type_expr* row = Btype::signature_of_class_type(cty)->csig_self_row;
      bool row_in_args = std::any_of(c->args.begin(), c->args.end(), [&](Types::type_expr* a) {
        return Ctype::deep_occur(row, a);
      });
      if (!memq(visited_objects, proxy(row)) && all_vars(params) && row_in_args) {
        for (Types::type_expr* a : c->args) prepare_type(a);
        return;
      }
      return prepare_class_type(params, c->abbrev);
    }
    case Types::Cty_signature::kind_v: {
      const Types::class_signature* sign = as<Types::Cty_signature>(cty)->sign;
      Types::type_expr* px = proxy(sign->csig_self_row);
      // The first visit records the self row; meeting it again means it is referred to from
      // elsewhere, so it gets an alias. The row is recorded before the members are walked, so
      // references to self inside them find it already there.
      if (memq(visited_objects, px))
        add_alias_proxy(px);
      else
        visited_objects.insert(visited_objects.begin(), px);
      for (const auto& [name, var] : sign->csig_vars.bindings) prepare_type(std::get<2>(var));
      for (const auto& [name, meth] : sign->csig_meths.bindings) prepare_method(name.view(), meth);
      return;
    }
    case Types::Cty_arrow::kind_v: {
      auto* a = as<Types::Cty_arrow>(cty);
      // Only the argument is prepared here; the recursion on the result continues until it reaches
      // a signature or a named class.
      prepare_type(a->arg);
      return prepare_class_type(params, a->res);
    }
  }
}

// Passes params unchanged through arrows and expansions, because the constraints on them are
// printed only once the signature is reached.
O::ptr<O::out_class_type> tree_of_class_type(print_mode mode,
                                             const std::vector<Types::type_expr*>& params,
                                             const Types::class_type* cty) {
  check_stack();
  switch (cty->kind) {
    case Types::Cty_constr::kind_v: {
      auto* c = as<Types::Cty_constr>(cty);
      // The class keeps its name only if its self row is not in visited_objects and every
      // parameter is still a variable. Otherwise the expanded body in abbrev is converted instead,
      // which gives the signature a place to show self and the constraints.
      if (memq(visited_objects, self_proxy(cty)) || !all_vars(params))
        return tree_of_class_type(mode, params, c->abbrev);
      auto id = tree_of_path(Namespace::best_class_namespace(c->path), c->path);
      // The arguments use Scheme_mode whatever mode the caller passed.
      return O::make(O::Oclass_constr{
          .id = id, .args = tree_of_typlist(print_mode::Scheme_mode, to_vector(c->args))});
    }
    case Types::Cty_signature::kind_v: {
      const Types::class_signature* sign = as<Types::Cty_signature>(cty)->sign;
      Types::type_expr* px = proxy(sign->csig_self_row);
      std::optional<O::ptr<O::out_type>> self;
      // Self is shown only if preparation left its row aliased; otherwise the field stays unset
      // and the printer writes a plain "object".
      if (is_aliased_proxy(px))
        self = O::make(O::Otype_var{.non_gen = false, .name = name_of_type(new_name, px)});
      std::vector<O::ptr<O::out_class_sig_item>> items;
      // Items are collected as constraints, then instance variables, then methods, and the printer
      // keeps this order.
      for (auto& [lhs, rhs] : tree_of_constraints(params))
        items.push_back(O::make(O::Oclassitem_constraint{.lhs = lhs, .rhs = rhs}));
      for (const auto& [name, var] : sign->csig_vars.bindings) {
        // The tuple holds mutability, virtuality and type in that order; prepare_class_type and
        // tree_of_cltype_declaration read it by position.
        auto [mut, virt, ty] = var;
        items.push_back(
            O::make(O::Oclassitem_value{.name = std::string(name.view()),
                                        .mutable_ = mut == Asttypes::mutable_flag::Mutable,
                                        .virtual_ = virt == Asttypes::virtual_flag::Virtual,
                                        .type = tree_of_typexp(mode, ty)}));
      }
      for (const auto& [name, meth] : sign->csig_meths.bindings)
        items.push_back(tree_of_method(mode, name.view(), meth));
      return O::make(O::Oclass_signature{.self = std::move(self), .items = std::move(items)});
    }
    case Types::Cty_arrow::kind_v: {
      auto* a = as<Types::Cty_arrow>(cty);
      // An optional argument keeps its label even when print_labels is off, as dropping it would
      // make the argument look mandatory. An ordinary label x then becomes an empty string, and
      // the printer leaves out the colon as well.
      bool optional = a->label->kind == Asttypes::Optional::kind_v;
      std::string lab = print_labels || optional ? string_of_label(a->label) : "";
      // An optional argument goes through its own conversion, because the type stored for it is
      // the option type and not the one written in the source.
      O::ptr<O::out_type> arg =
          optional ? tree_of_optional_argument(mode, a->arg) : tree_of_typexp(mode, a->arg);
      // Built after the argument, so variables are met from left to right as they will be read.
      O::ptr<O::out_class_type> res = tree_of_class_type(mode, params, a->res);
      return O::make(O::Oclass_arrow{.label = std::move(lab), .arg = arg, .res = res});
    }
  }
  // Reached only if the kind matches none of the cases, each of which returns.
  Misc::fatal_error("Printtyp.tree_of_class_type");
}

// The order is fixed: reset clears the state of earlier printing, preparation fills it anew, and
// the tree reads it. With no parameters given, no constraints on them come into play.
void class_type(Format::formatter& ppf, const Types::class_type* cty) {
  reset();
  prepare_class_type({}, cty);
  Oprint::out_class_type(ppf, *tree_of_class_type(print_mode::Type_mode, {}, cty));
}

O::out_type_param tree_of_class_param(Types::type_expr* param,
                                      std::pair<Asttypes::variance, Asttypes::injectivity> marks) {
  O::ptr<O::out_type> t = tree_of_typexp(print_mode::Scheme_mode, param);
  auto* v = dyn_as<O::Otype_var>(t.get());
  // A parameter whose tree is not a variable has no name to show, so a question mark takes its
  // place.
  std::string name = v ? v->name : "?";
  if (!Btype::is_Tvar(param))
    marks = {Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity};
  return {std::move(name), marks};
}

O::ptr<O::out_sig_item> tree_of_class_declaration(const Ident::t* id,
                                                  const Types::class_declaration* cl,
                                                  Types::rec_status rs) {
  std::vector<Types::type_expr*> params = filter_params(to_vector(cl->cty_params));
  // Both resets must precede prepare_and_name, whose names and marks they would otherwise wipe
  // out.
  reset_names();
  reset_loop_marks();
  prepare_and_name(params, cl->cty_type);
  // A class without a type for new cannot be instantiated, so it is shown as virtual.
  bool is_virtual = !cl->cty_new.has_value();
  auto cty = tree_of_class_type(print_mode::Scheme_mode, params, cl->cty_type);
  return O::make(O::Oitem_class{.virtual_ = is_virtual,
                                .name = std::string(Ident::name(id).view()),
                                .params = tree_of_class_params(params, cl->cty_variance),
                                .type = cty,
                                .rec = tree_of_rec(rs)});
}

// A declaration printed by itself counts as the first of its recursive group.
void class_declaration(const Ident::t* id, Format::formatter& ppf,
                       const Types::class_declaration* cl) {
  Oprint::out_sig_item(ppf, *tree_of_class_declaration(id, cl, Types::rec_status::Rec_first));
}

O::ptr<O::out_sig_item> tree_of_cltype_declaration(const Ident::t* id,
                                                   const Types::class_type_declaration* cl,
                                                   Types::rec_status rs) {
  // The parameters are taken as they stand, without the filter_params step used for class
  // declarations.
  std::vector<Types::type_expr*> params = to_vector(cl->clty_params);
  reset_names();
  reset_loop_marks();
  prepare_and_name(params, cl->clty_type);
  const Types::class_signature* sign = Btype::signature_of_class_type(cl->clty_type);
  auto is_virtual_flag = [](Asttypes::virtual_flag v) {
    return v == Asttypes::virtual_flag::Virtual;
  };
  // A class type has no cty_new to consult, so virtuality comes from the members of its final
  // signature: one virtual instance variable or method is enough, and a signature with no members
  // is not virtual.
  bool is_virtual =
      std::any_of(sign->csig_vars.bindings.begin(), sign->csig_vars.bindings.end(),
                  [&](const auto& b) { return is_virtual_flag(std::get<1>(b.second)); }) ||
      std::any_of(sign->csig_meths.bindings.begin(), sign->csig_meths.bindings.end(),
                  [&](const auto& b) { return is_virtual_flag(std::get<1>(b.second)); });
  // Uses the same params as prepare_and_name above, so the choice between name and expansion sees
  // the same list.
  auto cty = tree_of_class_type(print_mode::Scheme_mode, params, cl->clty_type);
  return O::make(O::Oitem_class_type{.virtual_ = is_virtual,
                                     .name = std::string(Ident::name(id).view()),
                                     .params = tree_of_class_params(params, cl->clty_variance),
                                     .type = cty,
                                     .rec = tree_of_rec(rs)});
}

void cltype_declaration(const Ident::t* id, Format::formatter& ppf,
                        const Types::class_type_declaration* cl) {
  Oprint::out_sig_item(ppf, *tree_of_cltype_declaration(id, cl, Types::rec_status::Rec_first));
}

}  // namespace tavik::Printtyp
