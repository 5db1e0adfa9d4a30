/*
 * Types the body of a class or an immediate object in two passes over its fields. The first pass
 * types parents, instance variable values and constraints, adds the members to one shared
 * signature, and only approximates method types, leaving method and initializer bodies as
 * functions of self. Between the passes the signature is checked, completed, closed for an object,
 * and generalised. The second pass then types the delayed bodies against it, in an environment
 * where self, instance variables and ancestors are real values; in the first pass those names were
 * masked. The order matters: bodies may call methods defined further down, so the signature must
 * hold them all before a body is typed.
 */
#include "tavik/typing/typers/typeclass_structure.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typeclass_classexpr.h"
#include "tavik/typing/typers/typecore_expr.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Typeclass {

namespace P = Parsetree;
namespace T = Typedtree;
using Asttypes::override_flag;
using Asttypes::virtual_flag;
using field_kind_t = first_pass_field::kind_t;
using String_set = Misc::Stdlib::String::Set;

namespace {

// Orders by text and not by identity, so that walking the map gives the same order as the frozen
// maps, which are searched by text.
struct text_less {
  bool operator()(const interned_string& a, const interned_string& b) const {
    return compare_text(a, b) < 0;
  }
};
using ident_map = std::map<interned_string, const Ident::t*, text_less>;

// The pairs are copied in the order of the source map and not sorted again, so the result is a
// valid map only because `ident_map` is sorted by text.
Types::name_map freeze_names(const ident_map& m) {
  std::vector<std::pair<interned_string, const Ident::t*>> out(m.begin(), m.end());
  return {Typing_arena::current().make_list(out)};
}

const T::core_type* transl_field_type(const Env::t* env, const P::core_type* sty) {
  return Typetexp::transl_simple_type(env, std::nullopt, false, sty);
}

// Builds the description shared by instance variables, self and ancestors; they differ in `kind`.
// Each call makes a new description with a newly requested uid for the current unit.
const Types::value_description* class_value(type_expr* ty, const Types::value_kind* kind,
                                            const Location::t& loc,
                                            const P::attributes& attrs) {
  return Typing_arena::make(Types::value_description{.val_type = ty,
                                                     .val_kind = kind,
                                                     .val_loc = loc,
                                                     .val_attributes = attrs,
                                                     .val_uid = Shape::Uid::mk(
                                                         Env::Current_unit::name())});
}

// Names by identity (interned_string::identity).
using name_ids = std::unordered_set<const void*>;

// The names of the concrete entries of a method or variable map, in increasing order.
template <class V>
std::vector<interned_string> concrete_names(const arena_tree_map<interned_string, V>& m) {
  // Works for methods and variables alike because the second component of both entries is the
  // virtual flag. The bindings are already sorted, so the result needs no sorting.
  std::vector<interned_string> out;
  for (const auto& [name, v] : m.bindings)
    if (std::get<1>(v) == virtual_flag::Concrete) out.push_back(name);
  return out;
}

// The texts of those of `names` that are in `set`, in the order of `names`.
std::vector<std::string> names_in(const std::vector<interned_string>& names, const name_ids& set) {
  // The set is unordered, so the order of the answer must come from `names`; that keeps the
  // warnings' lists stable.
  std::vector<std::string> out;
  for (interned_string n : names)
    if (set.count(n.identity())) out.push_back(n.str());
  return out;
}

// The accumulator of the first pass.
struct first_pass_state {
  // The two environments grow side by side as members are met: `value_env` is for the field types
  // and variable values of this body, `parent_env` goes to the class expressions of its parents.
  std::vector<first_pass_field> fields;  // in source order
  const Env::t* value_env;
  const Env::t* parent_env;
  // Holds the concrete names so far, inherited and local. Meeting one of these again is an
  // override, which at most warns.
  name_ids concrete_methods, concrete_vars;
  // Holds only the names this body defines itself with a concrete field. Meeting one of these
  // again is an error, so the sets have to be kept apart from the ones above.
  String_set local_methods, local_vars;
  // The latest identifier of each instance variable, declared or inherited; it becomes the
  // variable table of self in the second pass.
  ident_map var_idents;
};

// What every field of the first pass reads. The fields' methods and variables are bound in the
// signature's tables when the pass ends.
struct first_pass_context {
  // The references point at objects of the running first pass, so a context must not be kept
  // beyond it.
  const Location::t& self_loc;
  std::string_view cl_num;
  Ctype::signature_additions& adds;
  int self_scope;
};

std::string name_text(const interned_string& s) { return std::string(s.view()); }

// In principal mode, f typed one level deeper and the structure of its type generalised.
template <class F, class G>
auto typed_if_principal(F&& f, G type_of) {
  // Outside principal mode `f` runs at the current level with nothing added. Otherwise the
  // generalisation comes after `end_def`, when the nodes `f` made lie above the current level and
  // can be told from older ones.
  if (!Clflags::principal) return f();
  Ctype::begin_def();
  auto r = f();
  Ctype::end_def();
  Ctype::generalize_structure(type_of(r));
  return r;
}
type_expr* type_of_core_type(const T::core_type* c) { return c->ctyp_type; }
type_expr* type_of_expression(const T::expression* e) { return e->exp_type; }

// The identifier of an instance variable: the one an earlier declaration made, or a fresh one
// with the name masked in the value and parent environments.
void instance_variable_ident(first_pass_state& st, first_pass_field& fp) {
  // For `val virtual x : int` followed by `val x = 1`, the first field creates the identifier and
  // the second finds it and is marked as already declared, so both name one variable and the
  // second pass binds it once.
  interned_string name(fp.name.txt.view());
  auto it = st.var_idents.find(name);
  if (it != st.var_idents.end()) {
    fp.id = it->second;
    fp.already_declared = true;
    return;
  }
  // From here on a plain use of the name in a later variable's value or a parent's arguments meets
  // the masked entry, not an outer variable of the same name.
  st.value_env = enter_instance_var_val(name.view(), st.value_env);
  st.parent_env = enter_instance_var_val(name.view(), st.parent_env);
  fp.id = Ident::create_local(name);
  st.var_idents.emplace(name, fp.id);
}

void inherit_first_pass(const first_pass_context& cx, first_pass_state& st,
                        const P::class_field* field, first_pass_field& fp) {
  const auto* d = as<P::Pcf_inherit>(field->pcf_desc);
  const Location::t& loc = field->pcf_loc;
  // The parent is typed as virtual even if this class is concrete, because its virtual members may
  // be defined by other fields. Whether any remain is checked on the whole signature after the
  // pass.
  const T::class_expr* parent = class_expr(cx.cl_num, st.value_env, st.parent_env,
                                           virtual_flag::Virtual, cx.self_scope, d->cl);
  // The parent's signature is completed, with its private methods hidden, before its members are
  // merged into this one.
  complete_class_type(parent->cl_loc, st.parent_env, virtual_flag::Virtual, kind::Class,
                      parent->cl_type);
  inherit_class_type(true, loc, st.value_env, cx.adds, parent->cl_type);
  const Types::class_signature* psign = Btype::signature_of_class_type(parent->cl_type);
  // The parent's concrete names in increasing order, and those this class already has.
  const std::vector<interned_string> parent_methods = concrete_names(psign->csig_meths);
  const std::vector<interned_string> parent_vars = concrete_names(psign->csig_vars);
  // The overlap must be computed before the parent's names join the sets further down; afterwards
  // each of them would count as overridden.
  const std::vector<std::string> over_meths = names_in(parent_methods, st.concrete_methods);
  const std::vector<std::string> over_vars = names_in(parent_vars, st.concrete_vars);
  if (d->override == override_flag::Fresh) {
    // The first name in the warning is the parent's path, or the word "inherited" when the parent
    // is not a named class. If the parent `M.c` brings a and b and b was already concrete here,
    // the list is `M.c`, b.
    const auto* c = dyn_as<Types::Cty_constr>(parent->cl_type);
    const std::string cname = c ? Path::name(c->path) : "inherited";
    if (!over_meths.empty()) {
      Warnings::Method_override w;
      w.names.push_back(cname);
      for (const std::string& m : over_meths) w.names.push_back(m);
      Location::prerr_warning(loc, w);
    }
    if (!over_vars.empty()) {
      Warnings::Instance_variable_override w;
      w.names.push_back(cname);
      for (const std::string& v : over_vars) w.names.push_back(v);
      Location::prerr_warning(loc, w);
    }
  } else if (over_meths.empty() && over_vars.empty()) {
    // An explicit override has to replace at least one concrete method or variable; the empty
    // strings mark the error as being about the whole inheritance.
    throw Error(loc, st.value_env, Nothing_to_override{.what = "", .name = ""});
  }
  // Only concrete names are recorded. A method the parent leaves virtual can be defined later in
  // this body without counting as an override.
  for (interned_string v : parent_vars) st.concrete_vars.insert(v.identity());
  for (interned_string m : parent_methods) st.concrete_methods.insert(m.identity());
  // Both lists end newest (greatest) name first.
  fp.inherited_vars.reserve(psign->csig_vars.bindings.size());
  // Walks all the parent's variables, virtual ones included, since method bodies may use them as
  // well.
  for (const auto& [name, _] : psign->csig_vars.bindings) {
    st.value_env = enter_instance_var_val(name.view(), st.value_env);
    st.parent_env = enter_instance_var_val(name.view(), st.parent_env);
    const Ident::t* id = Ident::create_local(name);
    fp.inherited_vars.emplace_back(name, id);
    // Replaces an earlier identifier of the same name, so a following `val` of that name, and the
    // table of self, use the one made for this parent.
    st.var_idents.insert_or_assign(name, id);
  }
  std::reverse(fp.inherited_vars.begin(), fp.inherited_vars.end());
  fp.inherited_meths.reserve(parent_methods.size());
  // Only concrete methods get an identifier: these are the ones that can be called through the
  // ancestor's name, and a virtual method has no body there.
  for (interned_string name : parent_methods)
    fp.inherited_meths.emplace_back(name, Ident::create_local(name));
  std::reverse(fp.inherited_meths.begin(), fp.inherited_meths.end());
  if (d->alias) {
    // In the first pass the ancestor's name is only masked; `fp.alias` lets the second pass bind
    // it as a real value for the methods that follow.
    st.value_env = enter_ancestor_val(d->alias->txt.view(), st.value_env);
    st.parent_env = enter_ancestor_val(d->alias->txt.view(), st.parent_env);
    fp.alias = d->alias->txt;
  }
  fp.override = d->override;
  fp.parent = parent;
}

void val_first_pass(const first_pass_context& cx, first_pass_state& st,
                    const P::class_field* field, first_pass_field& fp) {
  const auto& [name, mut, kind_] = as<P::Pcf_val>(field->pcf_desc)->value;
  const Location::t& loc = field->pcf_loc;
  const interned_string label(name.txt.view());
  fp.name = name;
  fp.mut = mut;
  // A virtual declaration skips the duplicate and override checks and is not recorded as concrete,
  // so a definition that follows it gives no warning. Its type still has to agree with the
  // signature.
  if (const auto* v = dyn_as<P::Field_virtual>(kind_)) {
    fp.kind = field_kind_t::Fp_virtual_val;
    fp.type = typed_if_principal([&] { return transl_field_type(st.value_env, v->type); },
                                 type_of_core_type);
    add_instance_variable(true, loc, st.value_env, label, mut, virtual_flag::Virtual,
                          fp.type->ctyp_type, cx.adds);
    instance_variable_ident(st, fp);
    return;
  }
  const auto* c = as<P::Field_concrete>(kind_);
  const std::string text = name_text(label);
  // Comes before the override test because a local name is also in `concrete_vars`: `val x = 1 val
  // x = 2` must be an error, not a warning.
  if (st.local_vars.mem(text))
    throw Error(loc, st.value_env, Defined_twice{.what = "instance variable", .name = text});
  // With an inherited concrete x, `val x` warns and `val! x` is silent; without one, `val x` is
  // silent and `val! x` raises.
  if (st.concrete_vars.count(label.identity())) {
    if (c->override == override_flag::Fresh) {
      Warnings::Instance_variable_override w;
      w.names = {text};
      Location::prerr_warning(name.loc, w);
    }
  } else if (c->override == override_flag::Override) {
    throw Error(loc, st.value_env, Nothing_to_override{.what = "instance variable", .name = text});
  }
  fp.kind = field_kind_t::Fp_concrete_val;
  fp.override = c->override;
  // The value is typed before the variable's own name is masked, so in `val x = x + 1` the
  // right-hand x is the one outside the class, unless an earlier field has already masked it.
  fp.value = typed_if_principal([&] { return Typecore::type_exp(st.value_env, c->exp); },
                                type_of_expression);
  add_instance_variable(true, loc, st.value_env, label, mut, virtual_flag::Concrete,
                        fp.value->exp_type, cx.adds);
  instance_variable_ident(st, fp);
  // Recorded only after the value is typed and the signature has accepted the variable.
  st.concrete_vars.insert(label.identity());
  st.local_vars = st.local_vars.add(text);
}

// The method's type in the signature gets the shape of its body: a monomorphic method type is
// made a polymorphic type without variables first, a polymorphic one is instantiated.
void approximate_method_type(const Env::t* env, const Location::t& loc,
                             interned_string label, type_expr* ty,
                             const P::expression* body) {
  try {
    // An annotated method arrives as `Tpoly`, because its type went through `force_poly`; a method
    // without annotation starts as a plain variable. The kind is read after the method was added
    // to the signature.
    const Types::type_desc* d = Types::get_desc(ty);
    if (d->kind == Types::Tvar::kind_v) {
      type_expr* v = Ctype::newvar();
      // The variable becomes a `Tpoly` with no bound variables, and the approximation goes into
      // its body `v`. Unifying `ty` with the bare approximation would leave a method type that is
      // not polymorphic, which the other code here does not accept.
      Ctype::unify(env, Ctype::newty(Types::make_desc(Types::Tpoly{.body = v, .univars = {}})),
                   ty);
      Ctype::unify(env, Typecore::type_approx(env, body), v);
    } else if (const auto* p = dyn_as<Types::Tpoly>(d)) {
      // The approximation is unified with an instance, so the type's bound variables are not
      // themselves tied to the shape of this one body.
      auto [vars, t] = Ctype::instance_poly(false, false, p->univars, p->body);
      Ctype::unify(env, Typecore::type_approx(env, body), t);
    } else {
      // Method types are built as a variable or through `force_poly`, so any other kind means a
      // broken signature, not a user error.
      Misc::fatal_error("Typeclass: a method type is neither a variable nor polymorphic");
    }
  } catch (const Ctype::Unify& e) {
    throw Error(loc, env,
                Field_type_clash{.what = "method", .name = name_text(label), .trace = e.error});
  }
}

void method_first_pass(const first_pass_context& cx, first_pass_state& st,
                       const P::class_field* field, first_pass_field& fp) {
  const auto& [name, priv, kind_] = as<P::Pcf_method>(field->pcf_desc)->value;
  const Location::t& loc = field->pcf_loc;
  const interned_string label(name.txt.view());
  fp.name = name;
  fp.priv = priv;
  if (const auto* v = dyn_as<P::Field_virtual>(kind_)) {
    fp.kind = field_kind_t::Fp_virtual_method;
    // `force_poly` gives `method virtual m : int` a polymorphic type without variables, the same
    // form as a concrete method's, so the two can be unified.
    fp.type = transl_field_type(st.value_env, Ast_helper::Core_type::force_poly(v->type));
    add_method(loc, st.value_env, label, priv, virtual_flag::Virtual, fp.type->ctyp_type,
               cx.adds);
    return;
  }
  const auto* c = as<P::Field_concrete>(kind_);
  const std::string text = name_text(label);
  // Same order as for variables: a second local definition is an error, and only after that does
  // an existing concrete name count as inherited.
  if (st.local_methods.mem(text))
    throw Error(loc, st.value_env, Defined_twice{.what = "method", .name = text});
  // An inherited concrete method redefined without the override mark warns; the mark without such
  // a method raises. Unlike for variables, the warning is placed on the whole field, not on the
  // name.
  if (st.concrete_methods.count(label.identity())) {
    if (c->override == override_flag::Fresh) {
      Warnings::Method_override w;
      w.names = {text};
      Location::prerr_warning(loc, w);
    }
  } else if (c->override == override_flag::Override) {
    throw Error(loc, st.value_env, Nothing_to_override{.what = "method", .name = text});
  }
  const P::expression* spoly = c->exp;
  // A body that is not yet a `Pexp_poly` is wrapped in one without a type, so the code below and
  // the second pass handle a single form.
  if (spoly->pexp_desc->kind != P::Pexp_poly::kind_v)
    spoly = Ast_helper::Expression::poly(spoly, std::nullopt, {.loc = spoly->pexp_loc});
  const auto* poly = as<P::Pexp_poly>(spoly->pexp_desc);
  type_expr* ty =
      poly->type ? transl_field_type(st.value_env, Ast_helper::Core_type::force_poly(*poly->type))
                       ->ctyp_type
                 : Ctype::newvar();
  // The method enters the signature with its declared type or a new variable first, and its shape
  // is filled in next. Each method thus has a type before any method body is typed, even when they
  // call each other.
  add_method(loc, st.value_env, label, priv, virtual_flag::Concrete, ty, cx.adds);
  approximate_method_type(st.value_env, loc, label, ty, poly->exp);
  fp.kind = field_kind_t::Fp_concrete_method;
  fp.override = c->override;
  // The wrapped expression is delayed, not its inner one, so a declared type is seen again when
  // the body is typed.
  fp.body = make_method(cx.self_loc, cx.cl_num, spoly);
  // The body is typed in the second pass, after this field's warning scope has ended, so the
  // settings in force here are kept with it.
  fp.warnings = Warnings::backup();
  st.concrete_methods.insert(label.identity());
  st.local_methods = st.local_methods.add(text);
}

void class_field_first_pass(const first_pass_context& cx, first_pass_state& st,
                            const P::class_field* field) {
  // Starts as an attribute field, which is what the first case below needs; the other kinds
  // overwrite it before the field is stored.
  first_pass_field fp{.kind = field_kind_t::Fp_attribute,
                      .loc = field->pcf_loc,
                      .attrs = field->pcf_attributes};
  switch (field->pcf_desc->kind) {
    case P::Pcf_attribute::kind_v: {
      fp.attr = as<P::Pcf_attribute>(field->pcf_desc)->attr;
      // Runs outside the scope used for other fields, so a floating warning attribute stays in
      // effect for the fields after it. The scope around the whole pass ends it.
      Builtin_attributes::warning_attribute({.ppwarning = true}, fp.attr);
      break;
    }
    case P::Pcf_extension::kind_v:
      // An extension left in the tree stops the pass with a ready report, so no field is stored
      // for it.
      throw Error_forward(
          Builtin_attributes::error_of_extension(as<P::Pcf_extension>(field->pcf_desc)->ext));
    default:
      // The field's own attributes apply while it is typed and are undone at the end of the
      // lambda.
      Builtin_attributes::warning_scope(field->pcf_attributes, [&] {
        switch (field->pcf_desc->kind) {
          case P::Pcf_inherit::kind_v:
            fp.kind = field_kind_t::Fp_inherit;
            inherit_first_pass(cx, st, field, fp);
            break;
          case P::Pcf_val::kind_v: val_first_pass(cx, st, field, fp); break;
          case P::Pcf_method::kind_v: method_first_pass(cx, st, field, fp); break;
          case P::Pcf_constraint::kind_v: {
            const auto& [t1, t2] = as<P::Pcf_constraint>(field->pcf_desc)->value;
            fp.kind = field_kind_t::Fp_constraint;
            // Unifies the two types at once, so what it fixes holds for the later fields and for
            // the delayed method bodies.
            fp.constraint = type_constraint(st.value_env, t1, t2, field->pcf_loc);
            break;
          }
          case P::Pcf_initializer::kind_v:
            fp.kind = field_kind_t::Fp_initializer;
            // An initializer is delayed as a method body is, because it too may use self and the
            // instance variables.
            fp.body = make_method(cx.self_loc, cx.cl_num,
                                  as<P::Pcf_initializer>(field->pcf_desc)->exp);
            fp.warnings = Warnings::backup();
            break;
          case P::Pcf_attribute::kind_v:
          case P::Pcf_extension::kind_v: break;
        }
      });
  }
  // Reached only when the field was accepted; the second pass walks the fields in this same order.
  st.fields.push_back(std::move(fp));
}

// ---- Second pass ----

template <class D>
const T::class_field* mkcf(D desc, const first_pass_field& fp) {
  // Description and field both go into the typing arena. Location and attributes come from the
  // first-pass record, so both passes describe the same source field.
  return Typing_arena::make(T::class_field{.cf_desc = Typing_arena::make(std::move(desc)),
                                           .cf_loc = fp.loc,
                                           .cf_attributes = fp.attrs});
}

template <class V>
arena_list<V> to_arena_list(const std::vector<V>& v) {
  return Typing_arena::current().make_list(v);
}

// `fun self -> body` typed against self's type to the result, one non-generalisable level up.
const T::expression* type_method_function(const Env::t* met_env, const first_pass_field& fp,
                                          type_expr* self, type_expr* res, bool generic) {
  // Restores the warning settings saved when the field was first met, for this body only.
  return Warnings::with_state(fp.warnings, [&] {
    auto arrow = Types::make_desc(Types::Tarrow{.label = constant_node<Asttypes::Nolabel>(),
                                                .arg = self,
                                                .res = res,
                                                .commu = Types::commu_ok});
    // The order around the level change matters. A method's arrow is made generic before the level
    // is raised, as its result type comes from the generalised signature; an initializer's arrow
    // is made after, so it belongs to the raised level.
    type_expr* expected = generic ? Btype::newgenty(arrow) : nullptr;
    // Closed by the `end_def` below, once the body is typed.
    Ctype::raise_nongen_level();
    if (!generic) expected = Ctype::newty(arrow);
    const T::expression* e =
        Typecore::type_expect(met_env, fp.body, Typecore::mk_expected(std::nullopt, expected));
    Ctype::end_def();
    return e;
  });
}

// `met_env` is a reference to the caller's variable: an inheritance or a new instance variable
// extends it, and the bodies of the following fields are typed with the additions.
const T::class_field* class_field_second_pass(std::string_view cl_num,
                                              const Types::class_signature* sign,
                                              const Env::t*& met_env,
                                              const first_pass_field& fp) {
  switch (fp.kind) {
    case field_kind_t::Fp_inherit: {
      met_env = add_instance_vars_met(fp.loc, fp.inherited_vars, sign, cl_num, met_env);
      if (fp.alias) {
        // `inherited_meths` is in decreasing order, so it goes through a sorted map before it is
        // frozen into a table that must be increasing.
        ident_map meths(fp.inherited_meths.begin(), fp.inherited_meths.end());
        // The ancestor's value has the parent's self type but refers to the signature of the class
        // being defined. Its new identifier is not needed here, so only the environment is kept.
        met_env = enter_ancestor_met(fp.loc, fp.alias->view(), sign, freeze_names(meths), cl_num,
                                     Btype::signature_of_class_type(fp.parent->cl_type)->csig_self,
                                     {}, met_env)
                      .second;
      }
      return mkcf(T::Tcf_inherit{.override = fp.override,
                                 .cl = fp.parent,
                                 .alias = fp.alias,
                                 .vars = to_arena_list(fp.inherited_vars),
                                 .meths = to_arena_list(fp.inherited_meths)},
                  fp);
    }
    case field_kind_t::Fp_virtual_val:
    case field_kind_t::Fp_concrete_val: {
      // A variable declared or inherited earlier is already in the environment under the same
      // identifier, so it is not bound again.
      if (!fp.already_declared)
        met_env = add_instance_var_met(fp.loc, interned_string(fp.name.txt.view()), fp.id, sign,
                                       cl_num, fp.attrs, met_env);
      // The cast gives both arms of the conditional the common base type.
      const T::class_field_kind* k =
          fp.kind == field_kind_t::Fp_virtual_val
              ? static_cast<const T::class_field_kind*>(
                    Typing_arena::make(T::Tcfk_virtual{.type = fp.type}))
              : Typing_arena::make(T::Tcfk_concrete{.override = fp.override, .exp = fp.value});
      return mkcf(T::Tcf_val{.name = fp.name,
                             .mut = fp.mut,
                             .id = fp.id,
                             .kind_ = k,
                             .declared = fp.already_declared},
                  fp);
    }
    case field_kind_t::Fp_virtual_method:
      return mkcf(T::Tcf_method{.name = fp.name,
                                .priv = fp.priv,
                                .kind_ = Typing_arena::make(T::Tcfk_virtual{.type = fp.type})},
                  fp);
    case field_kind_t::Fp_concrete_method: {
      // Read from the signature and not from the first-pass record, so it includes what other
      // fields and the completion of the signature have fixed.
      type_expr* meth_ty = Btype::method_type(fp.name.txt.view(), sign);
      const T::expression* body =
          type_method_function(met_env, fp, sign->csig_self, meth_ty, /*generic=*/true);
      return mkcf(T::Tcf_method{.name = fp.name,
                                .priv = fp.priv,
                                .kind_ = Typing_arena::make(
                                    T::Tcfk_concrete{.override = fp.override, .exp = body})},
                  fp);
    }
    case field_kind_t::Fp_constraint:
      return mkcf(T::Tcf_constraint{.left = fp.constraint.first, .right = fp.constraint.second},
                  fp);
    case field_kind_t::Fp_initializer: {
      // An initializer has no entry in the signature, so its result is required to be `unit`
      // directly.
      const T::expression* e = type_method_function(
          met_env, fp, sign->csig_self, Ctype::instance(Predef::type_unit), /*generic=*/false);
      return mkcf(T::Tcf_initializer{.exp = e}, fp);
    }
    case field_kind_t::Fp_attribute: return mkcf(T::Tcf_attribute{.attr = fp.attr}, fp);
  }
  // Reached only when the kind is none of the values handled above.
  Misc::fatal_error("Typeclass: unknown first-pass field");
}

}  // namespace

// ---- The names a class body binds ----

const Env::t* enter_instance_var_val(std::string_view name, const Env::t* env) {
  // Enters the name as an unbound value with a reason, so a use of it is found and refused for
  // that reason and does not fall through to an outer binding. The two functions below differ only
  // in the reason.
  return Env::enter_unbound_value(name, constant_node<Env::Masked_instance_variable>(), env);
}
const Env::t* enter_self_val(std::string_view name, const Env::t* env) {
  return Env::enter_unbound_value(name, constant_node<Env::Masked_self_variable>(), env);
}
const Env::t* enter_ancestor_val(std::string_view name, const Env::t* env) {
  return Env::enter_unbound_value(name, constant_node<Env::Masked_ancestor_variable>(), env);
}

const Env::t* add_instance_var_met(const Location::t& loc, interned_string name,
                                   const Ident::t* id, const Types::class_signature* sign,
                                   std::string_view cl_num, const P::attributes& attrs,
                                   const Env::t* env) {
  // The search must use the text order, which is the order of the table's bindings.
  const Types::instance_variable* v = sign->csig_vars.find_opt(name, compare_text);
  // The first pass adds each variable to the signature before it creates the identifier, so a
  // missing name is an internal error.
  if (!v) Misc::fatal_error("Typeclass: an instance variable is missing from its signature");
  const auto& [mut, virt, ty] = *v;
  // Binds under the identifier made in the first pass, the same one the typed field and the table
  // of self carry.
  return Env::add_value(
      id,
      class_value(ty,
                  Typing_arena::make(Types::Val_instance_var{
                      .mut = mut, .class_name = interned_string(cl_num)}),
                  loc, attrs),
      env);
}

// Used for inheritance: the variables all get the location of the inheriting field and no
// attributes.
const Env::t* add_instance_vars_met(const Location::t& loc, const first_pass_field::named& vars,
                                    const Types::class_signature* sign, std::string_view cl_num,
                                    const Env::t* env) {
  for (const auto& [name, id] : vars)
    env = add_instance_var_met(loc, name, id, sign, cl_num, {}, env);
  return env;
}

const Env::t* add_self_met(const Location::t& loc, const Ident::t* id,
                           const Types::class_signature* sign, const Types::self_meths* meths,
                           const Types::name_map& vars, std::string_view cl_num, bool is_as_var,
                           type_expr* ty, const P::attributes& attrs, const Env::t* env) {
  // The value carries the signature, the method table and the variable table, so an expression
  // that uses self has them at hand without a search for the class.
  const Types::value_kind* k = Typing_arena::make(Types::Val_self{
      .sign = sign, .meths = meths, .vars = vars, .class_name = interned_string(cl_num)});
  // A name bound as an alias gets the ordinary unused-variable check, any other the strict one.
  return Env::add_value(id, class_value(ty, k, loc, attrs), env,
                        is_as_var ? Env::unused_warning::Unused_var
                                  : Env::unused_warning::Unused_var_strict);
}

std::pair<const Ident::t*, const Env::t*> enter_ancestor_met(
    const Location::t& loc, std::string_view name, const Types::class_signature* sign,
    const Types::name_map& meths, std::string_view cl_num, type_expr* ty,
    const P::attributes& attrs, const Env::t* env) {
  // Unlike self, an ancestor carries no variable table, and its methods are the concrete ones of
  // the parent, passed in as `meths`.
  const Types::value_kind* k = Typing_arena::make(
      Types::Val_ancestor{.sign = sign, .meths = meths, .class_name = interned_string(cl_num)});
  return Env::enter_value(name, class_value(ty, k, loc, attrs), env,
                          Env::unused_warning::Unused_ancestor);
}

// ---- The two passes ----

std::pair<std::vector<first_pass_field>, var_idents_t> class_fields_first_pass(
    const Location::t& self_loc, std::string_view cl_num, Types::class_signature* sign,
    int self_scope, const Env::t* val_env, const Env::t* par_env,
    arena_list<const P::class_field*> fields) {
  // One additions object serves all the fields, so the signature's tables are not rebuilt for each
  // name.
  Ctype::signature_additions adds(sign);
  const first_pass_context cx{
      .self_loc = self_loc, .cl_num = cl_num, .adds = adds, .self_scope = self_scope};
  first_pass_state st{.fields = {}, .value_env = val_env, .parent_env = par_env};
  st.fields.reserve(fields.size());
  // Bounds the effect of floating warning attributes to this class body.
  Builtin_attributes::warning_scope({}, [&] {
    for (const P::class_field* f : fields) class_field_first_pass(cx, st, f);
  });
  // Binds the collected methods and variables in the signature before returning, as the caller
  // goes on to check and complete it.
  adds.flush();
  return {std::move(st.fields), freeze_names(st.var_idents)};
}

std::vector<const T::class_field*> class_fields_second_pass(
    std::string_view cl_num, const Types::class_signature* sign, const Env::t* met_env,
    const std::vector<first_pass_field>& fields) {
  std::vector<const T::class_field*> out;
  out.reserve(fields.size());
  // The parameter `met_env` is this function's own copy, updated field by field; the caller's
  // environment stays as it was.
  for (const first_pass_field& fp : fields)
    out.push_back(class_field_second_pass(cl_num, sign, met_env, fp));
  return out;
}

const T::class_structure* class_structure(std::string_view cl_num, virtual_flag virt,
                                          int self_scope, final fin, const Env::t* val_env,
                                          const Env::t* met_env, const Location::t& loc,
                                          const P::class_structure* str) {
  const P::pattern* spat = str->pcstr_self;
  const Location::t self_loc = spat->ppat_loc.with_ghost(true);
  Types::class_signature* sign = Ctype::new_class_signature();
  // Must come before the self pattern and the fields touch the signature. An immediate object goes
  // without the dummy method, and its signature is closed further down.
  if (fin == final::Not_final) Ctype::add_dummy_method(val_env, self_scope, sign);
  auto [self_pat, self_vars] = Typecore::type_self_pattern(val_env, spat);
  const Env::t* value_env = val_env;
  const Env::t* parent_env = met_env;
  for (const Typecore::pattern_variable& v : self_vars) {
    // While the first pass runs, self is masked in both environments: a variable's value and a
    // parent's arguments are typed outside any object.
    value_env = enter_self_val(v.var_id->name.view(), value_env);
    parent_env = enter_self_val(v.var_id->name.view(), parent_env);
  }
  try {
    // Done before the fields, so that a type written on self already constrains the methods and
    // variables added to the signature.
    Ctype::unify(value_env, self_pat->pat_type, sign->csig_self);
  } catch (const Ctype::Unify&) {
    throw Error(spat->ppat_loc, value_env, Self_pattern_clash{.type = self_pat->pat_type});
  }
  auto [fields, var_idents] = class_fields_first_pass(self_loc, cl_num, sign, self_scope,
                                                      value_env, parent_env, str->pcstr_fields);
  const kind k = kind_of_final(fin);
  // Members declared virtual in a concrete class are reported ahead of methods that are used but
  // not declared, which the next call looks for.
  check_virtual(loc, val_env, virt, k, sign);
  // Completes the signature before the bodies are typed. The warning is held back with `false`,
  // since typing the bodies can still change the outcome; the call near the end gives it once.
  update_class_signature(loc, val_env, false, virt, k, sign);
  // One identifier for each method of the completed signature, virtual ones included, in the map's
  // order.
  std::vector<std::pair<interned_string, const Ident::t*>> meth_ids;
  meth_ids.reserve(sign->csig_meths.bindings.size());
  for (const auto& [name, _] : sign->csig_meths.bindings)
    meth_ids.emplace_back(name, Ident::create_local(name));
  const Types::name_map meths{Typing_arena::current().make_list(meth_ids)};
  // Only an immediate object is closed, and only after its signature is complete.
  if (fin == final::Final && !Ctype::close_class_signature(val_env, sign))
    throw Error(loc, val_env, Object_literal_not_closable{.sign = sign});
  // Comes before the second pass, whose method arrows are made generic and take their result types
  // from this signature.
  Ctype::generalize_class_signature_spine(val_env, sign);
  // For a virtual class the pointer is kept so that the method table can be read back from it
  // after the bodies are typed; a concrete class uses `meths` as built above.
  const Types::Self_virtual* cell = nullptr;
  const Types::self_meths* self_meths;
  if (virt == virtual_flag::Virtual) {
    cell = Typing_arena::make(Types::Self_virtual{.meths = meths});
    self_meths = cell;
  } else {
    self_meths = Typing_arena::make(Types::Self_concrete{.meths = meths});
  }
  // Starts from the method environment the caller gave, not from the masked one of the first pass.
  // All variables of the self pattern share the same method and variable tables.
  const Env::t* env = met_env;
  for (const Typecore::pattern_variable& v : self_vars)
    env = add_self_met(v.var_loc, v.var_id, sign, self_meths, var_idents, cl_num, v.var_is_alias,
                       v.var_type, v.var_attributes, env);
  std::vector<const T::class_field*> typed = class_fields_second_pass(cl_num, sign, env, fields);
  // Bodies may have called methods on self that no field declares or made a private method public,
  // so the signature is updated and checked again, this time with the warning.
  update_class_signature(loc, val_env, true, virt, k, sign);
  // `sign` is the object both passes updated in place, so the structure's type includes what the
  // bodies have fixed.
  return Typing_arena::make(T::class_structure{.cstr_self = self_pat,
                                               .cstr_fields = to_arena_list(typed),
                                               .cstr_type = sign,
                                               .cstr_meths = cell ? cell->meths : meths});
}

}  // namespace tavik::Typeclass
