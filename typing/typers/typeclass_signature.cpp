/*
 * Turns the type algebra's signature operations into class-typing operations: a call goes to
 * `Ctype`, and a failure thrown there is caught and raised again as an `Error` with the caller's
 * location and environment. Methods, variables and parents are added through a
 * `signature_additions`, either one the caller shares over many additions or one made here for a
 * single call. Once a signature has its members, the completion functions settle its undeclared
 * and private methods, and the virtual checks refuse leftovers in a concrete class. The signatures
 * are updated in place, so a change shows through each pointer to the same signature. The
 * remaining functions build small syntax and typed nodes for the other parts of class typing.
 */
#include "tavik/typing/typers/typeclass_signature.h"

#include <string>
#include <variant>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typeclass {

namespace {

// Copies the names into strings the error or warning owns, in the order given, so the message
// lists them as the signature does.
std::vector<std::string> texts(const std::vector<interned_string>& names) {
  std::vector<std::string> r;
  r.reserve(names.size());
  for (interned_string n : names) r.push_back(n.str());
  return r;
}

// The class-typing error of a failed method addition to the signature whose self type is self.
[[noreturn]] void raise_method_failure(const Location::t& loc, const Env::t* env, type_expr* self,
                                       interned_string name,
                                       const Ctype::add_method_failure& failure) {
  // A type mismatch carries a trace and becomes a clash on the method. Any other alternative is
  // reported as the self type lacking the method, which is why that type is a parameter here and
  // not in the variable version.
  if (const auto* m = std::get_if<Ctype::Add_method::Method_type_mismatch>(&failure))
    throw Error(loc, env, Field_type_clash{.what = "method", .name = name.str(), .trace = m->error});
  throw Error(loc, env, Object_type_lacks_method{.type = self, .method = name.str()});
}

[[noreturn]] void raise_variable_failure(const Location::t& loc, const Env::t* env,
                                         interned_string name,
                                         const Ctype::add_instance_variable_failure& failure) {
  if (const auto* m = std::get_if<Ctype::Add_instance_variable::Mutability_mismatch>(&failure))
    throw Error(loc, env, Instance_variable_mutability_clash{.name = name.str(), .mut = m->mut});
  // With a mutability mismatch ruled out, the failure must be a type mismatch; `std::get` throws
  // `std::bad_variant_access` if the variant holds anything else, so a new alternative needs its
  // own branch above.
  const auto& v = std::get<Ctype::Add_instance_variable::Variable_type_mismatch>(failure);
  throw Error(loc, env,
              Field_type_clash{.what = "instance variable", .name = name.str(), .trace = v.error});
}

}  // namespace

// Gives only `Object` or `Class`; callers that work on a class type have to pass `Class_type`
// themselves.
kind kind_of_final(final f) { return f == final::Final ? kind::Object : kind::Class; }

// No copy is made: the result is the same object, so an update through it is seen by the class
// type that holds the const pointer.
Types::class_signature* signature_in_place(const Types::class_signature* sign) {
  return const_cast<Types::class_signature*>(sign);
}

void update_class_signature(const Location::t& loc, const Env::t* env, bool warn_implicit_public,
                            Asttypes::virtual_flag virt, kind k, Types::class_signature* sign) {
  // The signature is updated before anything is judged, so it stays changed even when the error
  // below is raised. Undeclared methods are an error only for a concrete class; in a virtual one
  // they are accepted silently. The error comes before the warning, so a signature with both
  // problems gives the error alone.
  auto [implicit_public, implicit_declared] = Ctype::update_class_signature(env, sign);
  if (!implicit_declared.empty() && virt == Asttypes::virtual_flag::Concrete)
    throw Error(loc, env, Undeclared_virtual_methods{.kind = k, .methods = texts(implicit_declared)});
  if (warn_implicit_public && !implicit_public.empty())
    Location::prerr_warning(loc, Warnings::Implicit_public_methods{.methods = texts(implicit_public)});
}

void complete_class_signature(const Location::t& loc, const Env::t* env,
                              Asttypes::virtual_flag virt, kind k, Types::class_signature* sign) {
  // The `false` drops the list of implicitly public methods. Hiding comes second so that it works
  // on the privacy the update has settled, and it is not reached if the update raises.
  update_class_signature(loc, env, false, virt, k, sign);
  Ctype::hide_private_methods(env, sign);
}

void complete_class_type(const Location::t& loc, const Env::t* env, Asttypes::virtual_flag virt,
                         kind k, const Types::class_type* cty) {
  // The signature is the one inside the class type, reached through its const pointer, so `cty`
  // itself is completed and nothing has to be returned.
  complete_class_signature(loc, env, virt, k,
                           signature_in_place(Btype::signature_of_class_type(cty)));
}

void check_virtual(const Location::t& loc, const Env::t* env, Asttypes::virtual_flag virt, kind k,
                   const Types::class_signature* sign) {
  // A virtual class may keep virtual members, so its signature is not even looked at.
  if (virt == Asttypes::virtual_flag::Virtual) return;
  // Both lists are collected before the test, so that one error names the missing methods and the
  // missing variables together.
  std::vector<interned_string> meths = Btype::virtual_methods(sign);
  std::vector<interned_string> vars = Btype::virtual_instance_vars(sign);
  if (!meths.empty() || !vars.empty())
    throw Error(loc, env,
                Unexpected_virtual_members{.kind = k, .methods = texts(meths), .vars = texts(vars)});
}

void check_virtual_clty(const Location::t& loc, const Env::t* env, Asttypes::virtual_flag virt,
                        kind k, const Types::class_type* cty) {
  // Each turn peels one layer and the loop ends at a signature. An abbreviation for `int -> object
  // ... end` goes `Cty_constr`, then `Cty_arrow`, then `Cty_signature`, whose signature is
  // checked.
  for (;;) {
    switch (cty->kind) {
      case Types::class_type::kind_t::Cty_constr:
        cty = as<Types::Cty_constr>(cty)->abbrev;
        continue;
      case Types::class_type::kind_t::Cty_arrow:
        cty = as<Types::Cty_arrow>(cty)->res;
        continue;
      case Types::class_type::kind_t::Cty_signature:
        check_virtual(loc, env, virt, k, as<Types::Cty_signature>(cty)->sign);
        return;
    }
  }
}

// Recurses down to the signature, which is replaced by `ret`, and rebuilds the arrows on the way
// back. With `ret` r, the class type `a -> b -> object ... end` gives `a -> (b -> r)`; labels and
// argument types are reused as they are, and an abbreviation adds no layer of its own.
type_expr* constructor_type(type_expr* ret, const Types::class_type* cty) {
  switch (cty->kind) {
    case Types::class_type::kind_t::Cty_constr:
      return constructor_type(ret, as<Types::Cty_constr>(cty)->abbrev);
    case Types::class_type::kind_t::Cty_signature: return ret;
    case Types::class_type::kind_t::Cty_arrow: {
      const auto* a = as<Types::Cty_arrow>(cty);
      type_expr* res = constructor_type(ret, a->res);
      return Ctype::newty(Types::make_desc(
          Types::Tarrow{.label = a->label, .arg = a->arg, .res = res, .commu = Types::commu_ok}));
    }
  }
  // Reached only when the kind is none of the three values above.
  Layout::bad_kind();
}

void add_method(const Location::t& loc, const Env::t* env, interned_string name,
                Asttypes::private_flag priv, Asttypes::virtual_flag virt, type_expr* ty,
                Ctype::signature_additions& adds) {
  try {
    Ctype::add_method(env, name, priv, virt, ty, adds);
  } catch (const Ctype::Add_method_failed& e) {
    // The self type is read from the signature at the moment of failure, not before the call,
    // because the additions may have replaced the self row by then.
    raise_method_failure(loc, env, adds.sign()->csig_self, name, *e.failure);
  }
}

void add_method(const Location::t& loc, const Env::t* env, interned_string name,
                Asttypes::private_flag priv, Asttypes::virtual_flag virt, type_expr* ty,
                Types::class_signature* sign) {
  // The additions object lives for this one call, and the tables are bound when it goes out of
  // scope. Adding many names this way binds them once per name; a class body shares one object
  // instead.
  Ctype::signature_additions adds(sign);
  add_method(loc, env, name, priv, virt, ty, adds);
}

void add_instance_variable(bool strict, const Location::t& loc, const Env::t* env,
                           interned_string name, Asttypes::mutable_flag mut,
                           Asttypes::virtual_flag virt, type_expr* ty,
                           Ctype::signature_additions& adds) {
  try {
    // `strict` is handed on unchanged; only the failure is translated here.
    Ctype::add_instance_variable(strict, env, name, mut, virt, ty, adds);
  } catch (const Ctype::Add_instance_variable_failed& e) {
    raise_variable_failure(loc, env, name, *e.failure);
  }
}

void add_instance_variable(bool strict, const Location::t& loc, const Env::t* env,
                           interned_string name, Asttypes::mutable_flag mut,
                           Asttypes::virtual_flag virt, type_expr* ty,
                           Types::class_signature* sign) {
  // As for a single method, the new entry reaches the signature's table when `adds` ends, so it
  // can be read as soon as this returns.
  Ctype::signature_additions adds(sign);
  add_instance_variable(strict, loc, env, name, mut, virt, ty, adds);
}

void inherit_class_signature(bool strict, const Location::t& loc, const Env::t* env,
                             Ctype::signature_additions& adds,
                             const Types::class_signature* parent) {
  namespace I = Ctype::Inherit_class_signature;
  try {
    Ctype::inherit_class_signature(strict, env, adds, parent);
  } catch (const Ctype::Inherit_class_signature_failed& e) {
    const Ctype::inherit_class_signature_failure& f = *e.failure;
    // A self type mismatch concerns the two signatures as a whole. The other two failures wrap the
    // failure of one member, which goes to the same functions as a direct addition, so an
    // inherited clash and a local one give the same error kinds.
    if (const auto* s = std::get_if<I::Self_type_mismatch>(&f))
      throw Error(loc, env, Self_type_clash{.trace = s->error});
    if (const auto* m = std::get_if<I::Inherited_method_failed>(&f))
      raise_method_failure(loc, env, adds.sign()->csig_self, m->label, m->failure);
    // The last alternative left; its label names the parent's variable that could not be added.
    const auto& v = std::get<I::Inherited_variable_failed>(f);
    raise_variable_failure(loc, env, v.label, v.failure);
  }
}

void inherit_class_signature(bool strict, const Location::t& loc, const Env::t* env,
                             Types::class_signature* sign, const Types::class_signature* parent) {
  Ctype::signature_additions adds(sign);
  inherit_class_signature(strict, loc, env, adds, parent);
}

void inherit_class_type(bool strict, const Location::t& loc, const Env::t* env,
                        Ctype::signature_additions& adds, const Types::class_type* parent) {
  const Types::class_type* scraped = parent;
  // Only a parent given by name is scraped. A class that still takes arguments, such as `int ->
  // object ... end`, remains an arrow after scraping and is refused below.
  if (parent->kind == Types::class_type::kind_t::Cty_constr)
    scraped = Btype::scrape_class_type(as<Types::Cty_constr>(parent)->abbrev);
  if (const auto* s = dyn_as<Types::Cty_signature>(scraped))
    return inherit_class_signature(strict, loc, env, adds, s->sign);
  // Carries `parent`, not `scraped`, so that the message shows the class type as the class body
  // refers to it.
  throw Error(loc, env, Not_a_class_structure{.type = parent});
}

void inherit_class_type(bool strict, const Location::t& loc, const Env::t* env,
                        Types::class_signature* sign, const Types::class_type* parent) {
  Ctype::signature_additions adds(sign);
  inherit_class_type(strict, loc, env, adds, parent);
}

void unify_delayed_method_type(const Location::t& loc, const Env::t* env, interned_string name,
                               type_expr* ty, type_expr* expected) {
  try {
    // The method's own type goes first and the expected one second; swapping them would swap the
    // two sides of the trace in the message.
    Ctype::unify(env, ty, expected);
  } catch (const Ctype::Unify& e) {
    throw Error(loc, env, Field_type_clash{.what = "method", .name = name.str(), .trace = e.error});
  }
}

std::pair<const Typedtree::core_type*, const Typedtree::core_type*> type_constraint(
    const Env::t* env, const Parsetree::core_type* sty1, const Parsetree::core_type* sty2,
    const Location::t& loc) {
  // Both sides are translated outside the `try`, so an error inside either type keeps its own kind
  // and location; only a failure to unify them becomes an inconsistent constraint.
  const Typedtree::core_type* cty1 = Typetexp::transl_simple_type(env, std::nullopt, false, sty1);
  const Typedtree::core_type* cty2 = Typetexp::transl_simple_type(env, std::nullopt, false, sty2);
  try {
    Ctype::unify(env, cty1->ctyp_type, cty2->ctyp_type);
  } catch (const Ctype::Unify& e) {
    throw Error(loc, env, Inconsistent_class_constraints{.trace = e.error});
  }
  // After unification the two hold equal types, but both are returned because the typed tree keeps
  // the left and right sides as written.
  return {cty1, cty2};
}

const Parsetree::expression* make_method(const Location::t& self_loc, std::string_view cl_num,
                                         const Parsetree::expression* body) {
  namespace H = Ast_helper;
  // The tree outlives this call, so the names go through the arena; the local `alias` string is
  // gone on return.
  Arena& a = H::arena();
  const Parsetree::pattern* self_var =
      H::Pattern::var({.txt = a.make_string("self-*"), .loc = self_loc}, {.loc = self_loc});
  // The class number tells the selves of nested classes apart: `cl_num` "3" gives the alias
  // `self-3`, while the inner variable is `self-*` whatever the class.
  std::string alias = "self-" + std::string(cl_num);
  const Parsetree::pattern* self =
      H::Pattern::alias(self_var, {.txt = a.make_string(alias), .loc = self_loc}, {.loc = self_loc});
  // An unlabelled parameter without a default. The function takes the body's location, so errors
  // about the whole method point at its source text.
  return H::Expression::fun_(constant_node<Asttypes::Nolabel>(), std::nullopt, self, body,
                             {.loc = body->pexp_loc});
}

constraints extract_constraints(const Types::class_type* cty) {
  const Types::class_signature* sign = Btype::signature_of_class_type(cty);
  std::vector<interned_string> concrete;
  // Keeps the map's order, which the set built below relies on since it is not sorted again. For
  // methods a (concrete), b (virtual) and c (concrete) the set is a, c.
  for (const auto& [name, m] : sign->csig_meths.bindings)
    if (std::get<1>(m) == Asttypes::virtual_flag::Concrete) concrete.push_back(name);
  return {.vars = Btype::instance_vars(sign),
          .meths = Btype::methods(sign),
          .concrete_meths = {Typing_arena::current().make_list(concrete)}};
}

const Typedtree::core_type* ctyp(const Typedtree::core_type_desc* desc, type_expr* ty,
                                 const Env::t* env, const Location::t& loc) {
  // The node stores `desc` and `ty` as pointers, so both must live as long as the current typing
  // arena.
  return Typing_arena::current().make(Typedtree::core_type{.ctyp_desc = desc,
                                                           .ctyp_type = ty,
                                                           .ctyp_env = env,
                                                           .ctyp_loc = loc,
                                                           .ctyp_attributes = {}});
}

// Answers its argument so that a typing function can wrap the node it is about to return in one
// call.
const Typedtree::class_expr* rc(const Typedtree::class_expr* node) {
  Zqt_format::add_saved_type(Zqt_format::Partial_class_expr{.cl = node});
  return node;
}

}  // namespace tavik::Typeclass
