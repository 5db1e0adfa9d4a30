// Functors: nested functors merged into one curried function, the coercion of each level
// converting its parameter inside, the innermost result coercion converting the body.
#include <vector>

#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translmod_terms.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;

// Compiles a chain of directly nested functors into one curried function. merge_functors walks
// inwards, collecting the parameters, the innermost body with its path and result coercion, and an
// inline attribute combined level by level through merge_inline_attributes. compile_functor then
// translates the body and wraps it in one let per parameter. Merging runs first, so conflicting
// attributes raise their error before the body is translated.
Lambda::inline_attribute merge_inline_attributes(const Lambda::inline_attribute& a1,
                                                 const Lambda::inline_attribute& a2,
                                                 const Debuginfo::scoped_location& loc) {
  if (std::optional<Lambda::inline_attribute> a = Lambda::merge_inline_attributes(a1, a2)) return *a;
  throw Error(Debuginfo::Scoped_location::to_location(loc), Inline_attribute_conflict{});
}

merged_functor merge_functors(const Debuginfo::scopes* scopes, const T::module_expr* m,
                              const T::module_coercion* c, root_path root) {
  // The record describes the part still to be unwrapped. If m is not a functor the loop does not
  // run, and params stays empty.
  merged_functor r{.params = {}, .body = m, .body_path = root, .res_coercion = c,
                   .inline_ = Lambda::Default_inline{}};
  // One level per functor written directly inside the previous one's body.
  while (auto* f = dyn_as<T::Tmod_functor>(r.body->mod_desc)) {
    const Lambda::inline_attribute level_inline =
        Translattribute::get_inline_attribute(r.body->mod_attributes);
    // An identity coercion is also the identity on the parameter and on the result, so both start
    // as the coercion itself.
    const T::module_coercion* ca = r.res_coercion;
    const T::module_coercion* cr = r.res_coercion;
    if (auto* fc = dyn_as<T::Coerce_functor>(r.res_coercion)) {
      ca = fc->arg;
      cr = fc->res;
    } else if (r.res_coercion->kind != T::Coerce_identity::kind_v) {
      Misc::fatal_error("Translmod.merge_functors: bad coercion");
    }
    const Debuginfo::scoped_location loc =
        Debuginfo::Scoped_location::of_location(scopes, r.body->mod_loc);
    const Ident::t* id;
    root_path body_path;
    // Each level adds one parameter, even an unnamed one. Only a Named parameter extends the root
    // path; otherwise the body has none.
    if (auto* named = dyn_as<T::Named>(f->param)) {
      id = named->id ? *named->id : Ident::create_local("_");
      body_path = functor_path(r.body_path, id);
    } else {
      id = Ident::create_local("*");
      body_path = std::nullopt;
    }
    r.inline_ = merge_inline_attributes(r.inline_, level_inline, loc);
    r.params.insert(r.params.begin(), {.id = id, .loc = loc, .arg_coercion = ca});
    r.body = f->body;
    r.body_path = body_path;
    r.res_coercion = cr;
  }
  return r;
}

const lambda* compile_functor(const Debuginfo::scopes* scopes, const T::module_expr* m,
                              const T::module_coercion* c, root_path root,
                              const Debuginfo::scoped_location& loc) {
  check_stack();
  const merged_functor f = merge_functors(scopes, m, c, root);
  // The caller must pass a functor.
  if (f.params.empty()) assert_failure(__FILE__, __LINE__);
  const lambda* term = transl_module(scopes, f.res_coercion, f.body_path, f.body);
  std::vector<Lambda::param> params;
  params.reserve(f.params.size());
  // From the innermost level out: the outermost parameter ends up first, its binding outermost.
  for (const merged_parameter& p : f.params) {
    // The translated body already mentions p.id, so that name goes to the converted value and the
    // raw argument takes a fresh one. For parameters X then Y, the list holds Y, X: the let for Y
    // is wrapped first and the let for X goes around it, so Y's conversion is in the scope of X.
    const Ident::t* fresh = Ident::rename(p.id);
    params.insert(params.begin(), {fresh, Lambda::Generic_value{}});
    term = terms::let(Lambda::let_kind::Let_alias, p.id,
                      apply_coercion(p.loc, Lambda::let_kind::Let_alias, p.arg_coercion,
                                     terms::var(fresh)),
                      term);
  }
  Lambda::function_attribute attr = Lambda::default_function_attribute();
  attr.inline_ = f.inline_;
  attr.is_a_functor = true;
  return Lambda::lfunction(Lambda::function_kind::Curried,
                           Typing_arena::current().make_list(params), Lambda::Generic_value{},
                           term, attr, loc);
}

}  // namespace tavik::Translmod
