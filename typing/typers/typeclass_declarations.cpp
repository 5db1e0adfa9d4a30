/*
 * Types whole groups of mutually recursive classes, class descriptions or class type definitions,
 * and also immediate objects. The three group entry points share group_typer::run and differ in
 * how they approximate a constructor type, type a body and whether they enter a class. run first
 * puts placeholders for the group in an environment, then types the bodies in order, each seeing
 * the finished versions of those before it. After the group's level is closed the declarations are
 * generalised and checked, their variances computed together, and the results entered in the
 * caller's environment. Coercions of self are checked last, against those final declarations.
 */
#include "tavik/typing/typers/typeclass_declarations.h"

#include <algorithm>
#include <forward_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_limited.h"
#include "tavik/typing/algebra/ctype_nondep.h"
#include "tavik/typing/algebra/ctype_normalize.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_subtype.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typedecl_transl.h"
#include "tavik/typing/declarations/typedecl_variance.h"
#include "tavik/typing/declarations/typetexp_errors.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/typers/typeclass.h"
#include "tavik/typing/typers/typecore_annotations.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Typeclass {

namespace P = Parsetree;
namespace T = Typedtree;
using Asttypes::virtual_flag;

namespace {

// The four names a class defines and the uid they share.
struct class_names {
  // For `class c`, cl_id, ty_id and obj_id are three separate identifiers all named c, and hash_id
  // is named #c. A group of class type definitions makes cl_id too, but does not enter it in an
  // environment; it serves in error messages and in the typed class_infos.
  const Ident::t* cl_id;
  const Ident::t* ty_id;
  const Ident::t* obj_id;
  const Ident::t* hash_id;
  Types::Uid uid;
};

// What the group's first environment holds of one class while the bodies are typed.
struct temporary_class {
  class_names names;
  // Its parameters and manifest are not thrown away: type_one unifies them with the closed self
  // type and builds the final object abbreviation on the same nodes.
  const Types::type_declaration* obj_temp;   // the temporary object abbreviation
  const Types::type_declaration* hash_temp;  // the temporary "#" abbreviation
  // The same node is the cty_new of the placeholder class, so each `new` in the group's bodies can
  // narrow it before the class itself is typed.
  type_expr* constr_approx;                  // the approximated type of `new`
  Types::class_declaration* dummy_class;     // given the body's class type once it is typed
};

// One class of the group, from its typed body to its typed declaration.
template <class PB, class B>
struct typed_class {
  class_names names;
  const P::class_infos<PB>* decl;
  T::type_parameters params;
  B body;
  // type_one fills the four declarations with unknown variances. run replaces all four pointers
  // once the variances of the group are known.
  const Types::class_declaration* cl_decl;
  const Types::class_type_declaration* clty_decl;
  const Types::type_declaration* obj_abbr;
  const Types::type_declaration* hash_abbr;
  int arity;
  std::vector<interned_string> pub_meths;
  std::vector<Location::t> coercions;  // oldest first
  // Null until final_decl has run; info_of and class_declarations read it after that.
  const T::class_infos<B>* info = nullptr;
};

const Types::class_type* empty_class_type() {
  return Typing_arena::make(Types::Cty_signature{.sign = Ctype::new_class_signature()});
}

// `temp_abbrev`: `arity` fresh parameters abbreviating an open object type of their own.
const Types::type_declaration* temp_abbrev(const Location::t& loc, int arity, Types::Uid uid) {
  // With arity 2 this gives two fresh parameters over `< .. >`. The open row lets the bodies of
  // the group use methods of the object before its real type is known.
  std::vector<type_expr*> params;
  params.reserve(arity);
  for (int i = 0; i < arity; ++i) params.push_back(Ctype::newvar());
  type_expr* ty = Ctype::newobj(Ctype::newvar());
  return Typing_arena::make(Typedecl::new_declaration({.params = Typing_arena::arena().make_list(params),
                                                       .kind = constant_node<Types::Type_abstract>(),
                                                       .priv = Asttypes::private_flag::Public,
                                                       .manifest = ty,
                                                       .loc = loc,
                                                       .attributes = {},
                                                       .unboxed_default = false,
                                                       .uid = uid}));
}

// The abbreviation of a class's answer: abstract, public, unknown variances, Deepsep.
const Types::type_declaration* class_abbrev(arena_list<type_expr*> params, type_expr* manifest,
                                            const Location::t& loc, Types::Uid uid) {
  return Typing_arena::make(Typedecl::new_declaration({.params = params,
                                                       .kind = constant_node<Types::Type_abstract>(),
                                                       .priv = Asttypes::private_flag::Public,
                                                       .manifest = manifest,
                                                       .loc = loc,
                                                       .attributes = {},
                                                       .unboxed_default = false,
                                                       .uid = uid}));
}

// The type of the object constructor before the body is typed: one arrow per class function,
// through lets and constraints, ending in a fresh variable. The arguments are made outermost
// first, then the result.
type_expr* approx_declaration(const P::class_expr* cl) {
  // For `fun ?x y -> object end` the walk collects ?x and y and yields `?x:'a option -> 'b -> 'c`.
  // Anything that is not a function, let or constraint ends the walk, so arrows hidden behind a
  // class name stay inside the final variable.
  std::vector<std::pair<const Asttypes::arg_label*, type_expr*>> args;
  for (;;) {
    if (const auto* f = dyn_as<P::Pcl_fun>(cl->pcl_desc)) {
      const Asttypes::arg_label* l = f->label;
      // An optional parameter gets an option type at once, so a `new` typed earlier in the group
      // already sees the argument as an option.
      args.emplace_back(l, Btype::is_optional(l) ? Ctype::instance(generic_option_type)
                                                 : Ctype::newvar());
      cl = f->body;
    } else if (const auto* l = dyn_as<P::Pcl_let>(cl->pcl_desc)) {
      cl = l->body;
    } else if (const auto* c = dyn_as<P::Pcl_constraint>(cl->pcl_desc)) {
      cl = c->cl;
    } else {
      break;
    }
  }
  type_expr* ty = Ctype::newvar();
  // Built from the innermost arrow outwards, hence the reverse walk: with arguments x then y, `y
  // -> result` is made first and becomes the result of x's arrow.
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    ty = Ctype::newty(Types::make_desc(Types::Tarrow{
        .label = it->first, .arg = it->second, .res = ty, .commu = Types::commu_ok}));
  return ty;
}

// The same approximation for a class type, which looks through arrows alone. A name, a signature
// or a local open ends the walk and is covered by the fresh result variable.
type_expr* approx_description(const P::class_type* ct) {
  std::vector<std::pair<const Asttypes::arg_label*, type_expr*>> args;
  while (const auto* a = dyn_as<P::Pcty_arrow>(ct->pcty_desc)) {
    args.emplace_back(a->label, Btype::is_optional(a->label) ? Ctype::instance(generic_option_type)
                                                             : Ctype::newvar());
    ct = a->res;
  }
  type_expr* ty = Ctype::newvar();
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    ty = Ctype::newty(Types::make_desc(Types::Tarrow{
        .label = it->first, .arg = it->second, .res = ty, .commu = Types::commu_ok}));
  return ty;
}

// ---- Body typers ----

std::pair<const T::class_expr*, const Types::class_type*> class_declaration(
    const Env::t* env, virtual_flag virt, const P::class_expr* sexpr) {
  // Raised before use, so this body's class number differs from those drawn earlier; type_object
  // takes its numbers from the same counter. The one environment serves both value and method
  // expressions at this outermost point.
  ++class_counter;
  const T::class_expr* expr = class_expr(std::to_string(class_counter), env, env, virt,
                                         Ctype::get_current_level(), sexpr);
  complete_class_type(expr->cl_loc, env, virt, kind::Class, expr->cl_type);
  return {expr, expr->cl_type};
}

std::pair<const T::class_type*, const Types::class_type*> class_description(
    const Env::t* env, virtual_flag virt, const P::class_type* sty) {
  // class_type has forced its pending method types by the time it returns, so complete_class_type
  // works on methods whose written types are already unified in.
  const T::class_type* ty = class_type(env, virt, Ctype::get_current_level(), sty);
  complete_class_type(ty->cltyp_loc, env, virt, kind::Class_type, ty->cltyp_type);
  return {ty, ty->cltyp_type};
}

// ---- The group ----

template <class PB, class B>
struct group_typer {
  // False for class type definitions: no class is entered in any environment, and errors about
  // unbound variables print the class type declaration instead of the class.
  bool define_class;
  type_expr* (*approx)(PB);
  std::pair<B, const Types::class_type*> (*type_body)(const Env::t*, virtual_flag, PB);

  using decl_t = P::class_infos<PB>;
  using result_t = typed_class<PB, B>;

  // Pairwise unification of two parameter lists; false on the first failure.
  static bool unify_params(const Env::t* env, arena_list<type_expr*> a, arena_list<type_expr*> b) {
    // Pairs before the failing one stay unified. The callers raise an error straight away on
    // false, so the half-unified lists are used for the message and nothing else. Both lists have
    // one entry per declared parameter.
    try {
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) Ctype::unify(env, a[i], b[i]);
      return true;
    } catch (const Ctype::Unify&) {
      return false;
    }
  }

  // The typed parameters (with their annotations) and their types; a name given twice is
  // refused at its second occurrence.
  static std::pair<T::type_parameters, arena_list<type_expr*>> type_params(const Env::t* env,
                                                                          const decl_t* cl) {
    Arena& a = Typing_arena::arena();
    std::vector<std::pair<const T::core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>
        typed;
    std::vector<type_expr*> types;
    // typed and types are filled in step, so entry i of each belongs to the i-th parameter as
    // written.
    for (const auto& [sty, var] : cl->pci_params) {
      const T::core_type* ct = nullptr;
      try {
        ct = Typetexp::transl_type_param(env, sty);
      } catch (const Typetexp::Already_bound&) {
        throw Error(sty->ptyp_loc, env, Type_parameter_repeated{});
      }
      typed.emplace_back(ct, var);
      types.push_back(ct->ctyp_type);
    }
    return {a.make_list(typed), a.make_list(types)};
  }

  // `class_infos`: one body typed in the group's environment, its abbreviations checked, and
  // the class entered.
  std::pair<result_t, const Env::t*> type_one(const temporary_class& tc, const decl_t* cl,
                                              const Env::t* env) const {
    const Location::t& loc = cl->pci_loc;
    const class_names& n = tc.names;
    Arena& a = Typing_arena::arena();
    // Named type variables belong to one class: 'a in one member of the group is not the 'a of the
    // next. The reset has to precede type_params, which binds this class's names for use in its
    // body.
    Typetexp::reset_type_variables();
    // Opens a level inside the one run has opened for the group. It is closed once the body is
    // typed, so variables belonging to this class can be generalised while those shared by the
    // group cannot yet.
    Ctype::begin_class_def();
    auto [tparams, params] = type_params(env, cl);

    // Shared with the entry pushed below, so the locations of coercions to this class's object
    // type that expression typing records while the body is typed can still be read after the
    // entry is popped.
    auto found = std::make_shared<std::forward_list<Location::t>>();
    Typecore::self_coercions.push_front({Path::ident(n.obj_id), found});
    std::pair<B, const Types::class_type*> typed;
    try {
      typed = type_body(env, cl->pci_virt, cl->pci_expr);
    } catch (...) {
      // The whole stack is emptied, not just this entry, so that nothing of the abandoned typing
      // is seen by a later one.
      Typecore::self_coercions.clear();
      throw;
    }
    Typecore::self_coercions.pop_front();
    auto [body, typ] = typed;
    Ctype::end_def();

    // Generalising around the self row gives each instance_class call below a row of its own. That
    // is what allows one copy to be closed for the object abbreviation and another to stay open
    // for the "#" one.
    type_expr* self_row = Btype::signature_of_class_type(typ)->csig_self_row;
    for (type_expr* p : params) Ctype::limited_generalize(self_row, p);
    Ctype::limited_generalize_class_type(self_row, typ);

    // The object abbreviation: the closed self type of an instance.
    arena_list<type_expr*> obj_params = tc.obj_temp->type_params;
    type_expr* obj_temp_ty = *tc.obj_temp->type_manifest;
    const Path::t* obj_path = Path::ident(n.obj_id);
    auto [obj_params_i, obj_type] = Ctype::instance_class(params, typ);
    type_expr* constr = Ctype::newconstr(obj_path, obj_params);
    {
      // Closing the row turns a self type such as `< m : int; .. >` into `< m : int >`, the type
      // of a finished instance. It is done on the instance, so typ keeps its open row.
      type_expr* ty = Btype::self_type(obj_type);
      Ctype::unify(env, Btype::signature_of_class_type(obj_type)->csig_self_row,
                   Ctype::newty(constant_node<Types::Tnil>()));
      if (!unify_params(env, obj_params, obj_params_i))
        throw Error(loc, env,
                    Abbreviation_parameters_clash{.id = n.obj_id,
                                                  .used = constr,
                                                  .constraints = Ctype::newconstr(obj_path, obj_params_i)});
      try {
        // constr expands to the temporary abbreviation, so this unification gives obj_temp_ty the
        // real methods. It fails when another body of the group, or this one, has used the object
        // type in a way the class does not support.
        Ctype::unify(env, ty, constr);
      } catch (const Ctype::Unify&) {
        throw Error(loc, env,
                    Class_abbreviation_clash{
                        .abbrev = constr, .expansion = ty, .used = Ctype::expand_head(env, constr)});
      }
    }

    // Names the self type after the class and its parameters, so that it can be shown as an
    // instance of the class and not as a bare list of methods.
    Ctype::set_object_name(n.obj_id, params, Btype::self_type(typ));

    // The "#" abbreviation: the open self type of another instance.
    const Path::t* hash_path = Path::ident(n.hash_id);
    arena_list<type_expr*> hash_params = tc.hash_temp->type_params;
    type_expr* hash_temp_ty = *tc.hash_temp->type_manifest;
    {
      // A second instance is needed because the first one has had its row closed. Here the row
      // remains open, and hash_temp_ty takes on the methods of the class while still admitting
      // more.
      auto [cl_params, cl_ty] = Ctype::instance_class(params, typ);
      type_expr* ty = Btype::self_type(cl_ty);
      if (!unify_params(env, hash_params, cl_params))
        throw Error(loc, env,
                    Abbreviation_parameters_clash{.id = n.hash_id,
                                                  .used = Ctype::newconstr(hash_path, hash_params),
                                                  .constraints = Ctype::newconstr(hash_path, cl_params)});
      try {
        Ctype::unify(env, ty, hash_temp_ty);
      } catch (const Ctype::Unify&) {
        throw Error(loc, env,
                    Class_abbreviation_clash{.abbrev = Ctype::newconstr(hash_path, params),
                                             .expansion = ty,
                                             .used = hash_temp_ty});
      }
    }

    try {
      // Compares the real constructor with what the group has assumed so far. In `class a = object
      // method m = new b 1 end and b (s : string) = object end`, typing a fixes b's argument as
      // int; when b is typed, string does not match and this raises New_expression_clash.
      Ctype::unify(env, constructor_type(constr, obj_type), Ctype::instance(tc.constr_approx));
    } catch (const Ctype::Unify& e) {
      throw Error(loc, env,
                  New_expression_clash{.class_name = std::string(cl->pci_name.txt.view()),
                                       .trace = e.error});
    }

    const int nparams = static_cast<int>(params.size());
    // Nothing is known of the variances while other bodies are still untyped, so the declarations
    // start with unknown ones and run fills them in later.
    arena_list<Types::Variance::t> variance = a.make_list(Types::Variance::unknown_signature(false, nparams));
    const bool concrete = cl->pci_virt == virtual_flag::Concrete;
    // The class type keeps the body without the constructor's arrows, whereas the class
    // declaration below keeps typ whole. Both carry obj_path in place of the placeholder path,
    // which is how later bodies can tell that this class is defined.
    const auto* cltydef = a.make(Types::class_type_declaration{.clty_params = params,
                                                               .clty_type = Btype::class_body(typ),
                                                               .clty_path = obj_path,
                                                               .clty_variance = variance,
                                                               .clty_loc = loc,
                                                               .clty_attributes = cl->pci_attributes,
                                                               .clty_uid = n.uid});
    const auto* clty = a.make(Types::class_declaration{
        .cty_params = params,
        .cty_type = typ,
        .cty_path = obj_path,
        .cty_new = concrete ? std::optional<type_expr*>(tc.constr_approx) : std::nullopt,
        .cty_variance = variance,
        .cty_loc = loc,
        .cty_attributes = cl->pci_attributes,
        .cty_uid = n.uid});
    // Updated in place for the sake of what was handed the placeholder before this body was typed.
    // The additions below go into the environment returned to run and serve the bodies that
    // follow.
    tc.dummy_class->cty_type = typ;
    if (define_class) env = Env::add_class(n.cl_id, clty, env);
    env = Env::add_cltype(n.ty_id, cltydef, env);

    // Taken from typ itself: a class type with two arrows has arity 2, and a signature without
    // arrows has arity 0.
    const int arity = Btype::class_type_arity(typ);
    std::vector<interned_string> pub_meths =
        Btype::public_methods(Btype::signature_of_class_type(typ));

    // Fresh copies for the answer.
    auto [params_f, typ_f] = Ctype::instance_class(params, typ);
    // final_decl generalises these copies. The declarations entered above go on being used by the
    // remaining bodies of the group, so they are kept apart from the answer.
    const auto* cltydef_f = a.make(Types::class_type_declaration{
        .clty_params = params_f,
        .clty_type = Btype::class_body(typ_f),
        .clty_path = obj_path,
        .clty_variance = variance,
        .clty_loc = loc,
        .clty_attributes = cl->pci_attributes,
        .clty_uid = n.uid});
    const auto* clty_f = a.make(Types::class_declaration{
        .cty_params = params_f,
        .cty_type = typ_f,
        .cty_path = obj_path,
        .cty_new = concrete ? std::optional<type_expr*>(Ctype::instance(tc.constr_approx))
                            : std::nullopt,
        .cty_variance = variance,
        .cty_loc = loc,
        .cty_attributes = cl->pci_attributes,
        .cty_uid = n.uid});
    // Keeps the temporary abbreviation's own parameters and manifest instead of an instance, since
    // the types written in the group's bodies refer to those nodes and the unification above has
    // filled them in.
    const Types::type_declaration* obj_abbr = class_abbrev(obj_params, obj_temp_ty, loc, n.uid);
    auto [hash_params_f, hash_ty_f] =
        Ctype::instance_parameterized_type(false, params, Btype::self_type(typ));
    // The copy is named again with its own parameters; the name set on typ's self type mentions
    // the originals.
    Ctype::set_object_name(n.obj_id, hash_params_f, hash_ty_f);
    const Types::type_declaration* hash_abbr = class_abbrev(hash_params_f, hash_ty_f, loc, n.uid);

    std::vector<Location::t> coercions(found->begin(), found->end());
    // The list grows at its front, so it is newest first. Reversed, its first entry is the
    // earliest coercion, where check_coercions reports its errors.
    std::reverse(coercions.begin(), coercions.end());
    return {result_t{.names = n,
                     .decl = cl,
                     .params = tparams,
                     .body = body,
                     .cl_decl = clty_f,
                     .clty_decl = cltydef_f,
                     .obj_abbr = obj_abbr,
                     .hash_abbr = hash_abbr,
                     .arity = arity,
                     .pub_meths = std::move(pub_meths),
                     .coercions = std::move(coercions)},
            env};
  }

  // `final_decl`: generalised, checked for variables that cannot be generalised or are free,
  // and given its typed declaration.
  void final_decl(const Env::t* env, result_t& r) const {
    // Runs after run has closed the group's level; before that, variables the classes share could
    // not be generalised. The order inside matters too: parameters are collapsed, then everything
    // is generalised, and the two checks look at the generalised result.
    const Location::t& loc = r.decl->pci_loc;
    const Types::class_declaration* clty = r.cl_decl;
    try {
      // Conjunctions in the parameters, as in [< `A of int & string ], are unified into one type
      // here. If the parts do not agree, the class is refused.
      Ctype::collapse_conj_params(env, clty->cty_params);
    } catch (const Ctype::Unify& e) {
      throw Error(loc, env,
                  Conjunctive_constraint{.id = r.names.cl_id, .decl = clty, .trace = e.error});
    }
    for (type_expr* p : clty->cty_params) Ctype::generalize(p);
    Ctype::generalize_class_type(clty->cty_type);
    if (clty->cty_new) Ctype::generalize(*clty->cty_new);
    for (const Types::type_declaration* d : {r.obj_abbr, r.hash_abbr}) {
      for (type_expr* p : d->type_params) Ctype::generalize(p);
      if (d->type_manifest) Ctype::generalize(*d->type_manifest);
    }
    // Catches variables that stay weak after generalisation, as in `class c = let r = ref [] in
    // object method get = r end`, where the element type of r is undetermined.
    if (Ctype::nongen_class_declaration(clty))
      throw Error(loc, env, Class_not_generalizable{.id = r.names.cl_id, .decl = clty});
    // Catches variables that are generalised but are not parameters of the class. In `class c =
    // object method m x = x end`, the method has type `'a -> 'a` and 'a is bound nowhere, so the
    // class is refused with the method as the reason.
    if (std::optional<Ctype::closed_class_failure> reason = Ctype::closed_class(
            clty->cty_params, Btype::signature_of_class_type(clty->cty_type))) {
      const Ident::t* id = r.names.cl_id;
      const Types::class_type_declaration* cltydef = r.clty_decl;
      // The printer runs when the error is reported, after this call is gone, so the closures hold
      // the pointers by value.
      std::function<void(Format::formatter&)> printer;
      if (define_class)
        printer = [id, clty](Format::formatter& f) { Printtyp::class_declaration(id, f, clty); };
      else
        printer = [id, cltydef](Format::formatter& f) {
          Printtyp::cltype_declaration(id, f, cltydef);
        };
      throw Error(loc, env,
                  Unbound_class_type_variables{.declaration = std::move(printer), .reason = *reason});
    }
    // Points to the generalised declarations of r, which is why it is built after the checks.
    r.info = Typing_arena::make(T::class_infos<B>{.ci_virt = r.decl->pci_virt,
                                                  .ci_params = r.params,
                                                  .ci_id_name = r.decl->pci_name,
                                                  .ci_id_class = r.names.cl_id,
                                                  .ci_id_class_type = r.names.ty_id,
                                                  .ci_id_object = r.names.obj_id,
                                                  .ci_id_typehash = r.names.hash_id,
                                                  .ci_expr = r.body,
                                                  .ci_decl = clty,
                                                  .ci_type_decl = r.clty_decl,
                                                  .ci_loc = r.decl->pci_loc,
                                                  .ci_attributes = r.decl->pci_attributes});
  }

  // `check_coercions`: the coercions of self to the class's type, checked at the first one.
  static void check_coercions(const Env::t* env, const result_t& r) {
    if (r.coercions.empty()) return;
    const Location::t& loc = r.coercions.front();
    if (!r.hash_abbr->type_manifest || !r.obj_abbr->type_manifest)
      Misc::fatal_error("Typeclass.check_coercions: an abbreviation of a class has no manifest");
    // The first instance is the open type that self has inside the class, the second the closed
    // type of a finished object. Fresh instances keep the test from constraining the
    // abbreviations.
    auto [cl_params, cl_ty] = Ctype::instance_parameterized_type(false, r.hash_abbr->type_params,
                                                                 *r.hash_abbr->type_manifest);
    auto [obj_params, obj_ty] = Ctype::instance_parameterized_type(false, r.obj_abbr->type_params,
                                                                   *r.obj_abbr->type_manifest);
    // The two instances were made separately, so their parameters are tied together first: the
    // question is whether self of `int c` can become `int c`, not some other instance.
    for (size_t i = 0; i < cl_params.size() && i < obj_params.size(); ++i)
      Ctype::unify(env, cl_params[i], obj_params[i]);
    try {
      // subtype compares the types and returns a function that performs the unifications it put
      // off; the second pair of parentheses runs it. Without that call part of the relation would
      // go unchecked.
      Ctype::subtype(env, cl_ty, obj_ty)();
    } catch (const Ctype::Subtype& e) {
      throw Typecore::Error(loc, env, Typecore::Not_subtype{.error = e.error});
    }
    // The subtyping may succeed by closing the row of self. Such a coercion would not hold for a
    // subclass with more methods, so self must still be open afterwards.
    if (!Ctype::opened_object(cl_ty)) throw Error(loc, env, Self_not_coercible{.type = obj_ty});
  }

  std::pair<std::vector<result_t>, const Env::t*> run(const Env::t* env,
                                                      arena_list<const decl_t*> decls) const {
    Arena& a = Typing_arena::arena();
    // Identifiers and uids.
    const int scope = Ctype::create_scope();
    std::vector<temporary_class> temps;
    temps.reserve(decls.size());
    // One uid is drawn per class and shared by its four names, and the temporary and the final
    // declarations carry the same one.
    for (const decl_t* cl : decls) {
      const std::string_view name = cl->pci_name.txt.view();
      const std::string hash_name = "#" + std::string(name);
      class_names n;
      n.hash_id = Ident::create_scoped(scope, std::string_view(hash_name));
      n.obj_id = Ident::create_scoped(scope, name);
      n.ty_id = Ident::create_scoped(scope, name);
      n.cl_id = Ident::create_scoped(scope, name);
      n.uid = Typedecl::fresh_uid();
      temps.push_back({.names = n});
    }

    // The level of the whole group, closed after the last body. Variables made for the
    // placeholders live here, so they stay shared by the bodies until every one of them has been
    // typed.
    Ctype::begin_class_def();

    // The group's first environment: temporary abbreviations and placeholder declarations.
    const Env::t* group_env = env;
    // The entire group is entered before any body is typed, so a body can mention classes that
    // come after it, within the limits the placeholders set.
    for (size_t i = 0; i < decls.size(); ++i) {
      const decl_t* cl = decls[i];
      temporary_class& tc = temps[i];
      const int arity = static_cast<int>(cl->pci_params.size());
      tc.obj_temp = temp_abbrev(cl->pci_loc, arity, tc.names.uid);
      group_env = Env::add_type(true, tc.names.obj_id, tc.obj_temp, group_env);
      tc.hash_temp = temp_abbrev(cl->pci_loc, arity, tc.names.uid);
      group_env = Env::add_type(true, tc.names.hash_id, tc.hash_temp, group_env);
      // In principal mode the approximation is made one level deeper and its arrows are
      // generalised, while its variables stay shared. The bodies can then still refine argument
      // and result types through it.
      if (Clflags::principal) Ctype::begin_def();
      tc.constr_approx = approx(cl->pci_expr);
      if (Clflags::principal) {
        Ctype::end_def();
        Ctype::generalize_structure(tc.constr_approx);
      }
      const Types::class_type* empty = empty_class_type();
      // unbound_class marks the class as not yet defined. Object types and `new` work already,
      // through the temporary abbreviations and cty_new; a virtual class gets no cty_new.
      tc.dummy_class = a.make(Types::class_declaration{
          .cty_params = {},
          .cty_type = empty,
          .cty_path = unbound_class,
          .cty_new = cl->pci_virt == virtual_flag::Virtual
                         ? std::nullopt
                         : std::optional<type_expr*>(tc.constr_approx),
          .cty_variance = {},
          .cty_loc = Location::none,
          .cty_attributes = {},
          .cty_uid = tc.names.uid});
      // Unlike the placeholder class, this one is not updated in place: the entry type_one adds
      // for the same identifier takes over for later bodies.
      const auto* dummy_cltype = a.make(Types::class_type_declaration{.clty_params = {},
                                                                      .clty_type = empty,
                                                                      .clty_path = unbound_class,
                                                                      .clty_variance = {},
                                                                      .clty_loc = Location::none,
                                                                      .clty_attributes = {},
                                                                      .clty_uid = tc.names.uid});
      if (define_class) group_env = Env::add_class(tc.names.cl_id, tc.dummy_class, group_env);
      group_env = Env::add_cltype(tc.names.ty_id, dummy_cltype, group_env);
    }

    // The bodies, each under its own warning attributes.
    std::vector<result_t> results;
    // Results follow the order of decls, and the variance entries below follow the order of
    // results, so an index means the same class in each list.
    results.reserve(decls.size());
    for (size_t i = 0; i < decls.size(); ++i) {
      const decl_t* cl = decls[i];
      Builtin_attributes::warning_scope(cl->pci_attributes, [&] {
        auto [r, next] = type_one(temps[i], cl, group_env);
        // Hands the environment on from body to body. The second class of a group is typed with
        // the first one's finished declaration, the first with a placeholder for the second.
        group_env = next;
        results.push_back(std::move(r));
      });
    }

    // Has to come before final_decl: once the level is closed, the variables made for the group
    // lie above the current level and can be generalised.
    Ctype::end_def();
    for (result_t& r : results) final_decl(env, r);

    // Variances, computed over the group and stored in all four declarations.
    std::vector<Typedecl_variance::class_entry> entries;
    entries.reserve(results.size());
    for (const result_t& r : results)
      entries.push_back({.id = r.names.obj_id,
                         .obj_abbr = r.obj_abbr,
                         .cl_abbr = r.hash_abbr,
                         .cl_decl = r.cl_decl,
                         .clty_decl = r.clty_decl,
                         .params = r.decl->pci_params});
    try {
      // The group is handed over as a whole because the variance of a parameter may depend on how
      // other classes of the group use theirs.
      entries = Typedecl_variance::update_class_decls(env, entries);
    } catch (const Typedecl_variance::Error& e) {
      // Re-raised as an error of type declarations, so a variance violation in a class is reported
      // in the same way as one in a type.
      throw Typedecl::Error(e.loc(), Typedecl::Variance_violation{.err = e.err()});
    }
    for (size_t i = 0; i < results.size(); ++i) {
      results[i].obj_abbr = entries[i].obj_abbr;
      results[i].hash_abbr = entries[i].cl_abbr;
      results[i].cl_decl = entries[i].cl_decl;
      results[i].clty_decl = entries[i].clty_decl;
    }

    // The final environment, from the one given.
    const Env::t* final_env = env;
    // Starting from env leaves the group's placeholders and temporary abbreviations behind. The
    // declarations are copied with the identity substitution, so the environment does not share
    // its nodes with the returned results.
    for (const result_t& r : results) {
      // The class and its class type hold the same class type: copied in one scope, the second
      // copy shares the first one's nodes instead of copying the signature again.
      auto [cl_decl, clty_decl] = Btype::with_scope([&](Btype::For_copy::copy_scope& scope) {
        return std::pair{
            define_class ? Subst::class_declaration_(scope, Subst::identity, r.cl_decl) : nullptr,
            Subst::cltype_declaration_(scope, Subst::identity, r.clty_decl)};
      });
      if (define_class) final_env = Env::add_class(r.names.cl_id, cl_decl, final_env);
      final_env = Env::add_cltype(r.names.ty_id, clty_decl, final_env);
      final_env = Env::add_type(true, r.names.obj_id,
                                Subst::type_declaration(Subst::identity, r.obj_abbr), final_env);
      final_env = Env::add_type(true, r.names.hash_id,
                                Subst::type_declaration(Subst::identity, r.hash_abbr), final_env);
    }

    // Left until the end because subtyping needs the abbreviations of the group as they finally
    // are, variances included.
    for (const result_t& r : results) check_coercions(final_env, r);
    return {std::move(results), final_env};
  }
};

// Valid for results that have been through run, as it passes on the info that final_decl sets.
template <class PB, class B>
class_info<B> info_of(const typed_class<PB, B>& r) {
  std::vector<std::string> meths;
  meths.reserve(r.pub_meths.size());
  for (interned_string m : r.pub_meths) meths.emplace_back(m.view());
  return {.cls_id = r.names.cl_id,
          .cls_name = r.decl->pci_name,
          .cls_decl = r.cl_decl,
          .cls_ty_id = r.names.ty_id,
          .cls_ty_decl = r.clty_decl,
          .cls_obj_id = r.names.obj_id,
          .cls_obj_abbr = r.obj_abbr,
          .cls_typesharp_id = r.names.hash_id,
          .cls_abbr = r.hash_abbr,
          .cls_arity = r.arity,
          .cls_pub_methods = std::move(meths),
          .cls_info = r.info};
}

}  // namespace

std::pair<std::vector<class_info<const T::class_expr*>>, const Env::t*> class_declarations(
    const Env::t* env, arena_list<const P::class_declaration*> decls) {
  const group_typer<const P::class_expr*, const T::class_expr*> typer{
      .define_class = true, .approx = approx_declaration, .type_body = class_declaration};
  auto [results, final_env] = typer.run(env, decls);
  std::vector<const Ident::t*> ids;
  std::vector<const T::class_expr*> exprs;
  for (const auto& r : results) {
    ids.push_back(r.names.cl_id);
    exprs.push_back(r.info->ci_expr);
  }
  // ids and exprs run parallel, entry i of both belonging to the same class. The check concerns
  // class expressions evaluated while the group is being defined, so the two entry points below,
  // whose bodies are class types, have no use for it.
  Typecore::check_recursive_class_bindings(final_env, ids, exprs);
  std::vector<class_info<const T::class_expr*>> infos;
  infos.reserve(results.size());
  for (const auto& r : results) infos.push_back(info_of(r));
  return {std::move(infos), final_env};
}

// Bodies are class types, as in class_type_declarations, but a class is entered for each name, so
// `new` and inheritance can refer to it.
std::pair<std::vector<class_info<const T::class_type*>>, const Env::t*> class_descriptions(
    const Env::t* env, arena_list<const P::class_description*> decls) {
  const group_typer<const P::class_type*, const T::class_type*> typer{
      .define_class = true, .approx = approx_description, .type_body = class_description};
  auto [results, final_env] = typer.run(env, decls);
  std::vector<class_info<const T::class_type*>> infos;
  infos.reserve(results.size());
  for (const auto& r : results) infos.push_back(info_of(r));
  return {std::move(infos), final_env};
}

std::pair<std::vector<class_type_info>, const Env::t*> class_type_declarations(
    const Env::t* env, arena_list<const P::class_type_declaration*> decls) {
  const group_typer<const P::class_type*, const T::class_type*> typer{
      .define_class = false, .approx = approx_description, .type_body = class_description};
  auto [results, final_env] = typer.run(env, decls);
  std::vector<class_type_info> infos;
  infos.reserve(results.size());
  for (const auto& r : results)
    infos.push_back({.clsty_ty_id = r.names.ty_id,
                     .clsty_name = r.decl->pci_name,
                     .clsty_ty_decl = r.clty_decl,
                     .clsty_obj_id = r.names.obj_id,
                     .clsty_obj_abbr = r.obj_abbr,
                     .clsty_typesharp_id = r.names.hash_id,
                     .clsty_abbr = r.hash_abbr,
                     .clsty_info = r.info});
  return {std::move(infos), final_env};
}

// Gives the names, parameters and identifiers of the definitions with their bodies left out:
// `class type c = object method m : int end` is typed as if it were `class type c = object end`.
// The environment that results is dropped, and the infos alone are returned.
std::vector<class_type_info> approx_class_declarations(
    const Env::t* env, arena_list<const P::class_type_declaration*> decls) {
  namespace H = Ast_helper;
  std::vector<const P::class_type_declaration*> emptied;
  emptied.reserve(decls.size());
  for (const P::class_type_declaration* d : decls) {
    // A shallow copy with a replaced body, so the parsed definition stays untouched for its real
    // typing. The empty body keeps the location of the one it replaces.
    P::class_type_declaration copy = *d;
    copy.pci_expr = H::Class_type::signature(H::Class_signature::mk(H::Core_type::any(), {}),
                                             {.loc = d->pci_expr->pcty_loc});
    emptied.push_back(H::arena().make(std::move(copy)));
  }
  return class_type_declarations(env, H::arena().make_list(emptied)).first;
}

// Types an immediate `object ... end`. It has no name, so there are no abbreviations, no group and
// no generalisation here: the structure is typed as concrete and final, with its self type made at
// the lowest level instead of the current one.
std::pair<const T::class_structure*, arena_list<interned_string>> type_object(
    const Env::t* env, const Location::t& loc, const P::class_structure* str) {
  ++class_counter;
  const T::class_structure* desc =
      class_structure(std::to_string(class_counter), virtual_flag::Concrete, Btype::lowest_level,
                      final::Final, env, env, loc, str);
  // Completed before the public methods are listed below, so the list is read from the finished
  // signature.
  complete_class_signature(loc, env, virtual_flag::Concrete, kind::Object,
                           signature_in_place(desc->cstr_type));
  return {desc, Typing_arena::arena().make_list(Btype::public_methods(desc->cstr_type))};
}

}  // namespace tavik::Typeclass
