/*
 * Builds typed trees straight from parsed source with far less checking than a real typer: many
 * types are just fresh variables. Each entry point parses its text and hands the syntax tree to
 * one long-lived state, whose mutually recursive methods walk expressions, modules and classes.
 * Names are resolved through a scope stack kept by the state, while constructors, labels and
 * exceptions come from an environment that the state replaces as exceptions are declared. Patterns
 * and written types are left to the pattern_typer given at construction. Scope and free names
 * persist between calls, so one source can refer to what an earlier one bound.
 */
#include "tests/support/expression_typer.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/lexing.h"

namespace tavik::test {

namespace P = Parsetree;
namespace T = Typedtree;
using Types::type_expr;

// Named, not anonymous: the support sources are compiled as one unit.
namespace expression_typer_detail {

// Asked for anew on each use instead of being kept, so nodes go to whichever arena is current when
// they are made.
Arena& arena() { return Typing_arena::current(); }
template <class N>
const N* make(N&& n) {
  // Accepts temporaries only: for an lvalue N would be a reference type, and the return type, a
  // pointer to a reference, does not compile. The move is therefore never applied to a node the
  // caller still uses.
  return arena().make(std::move(n));
}

[[noreturn]] void unsupported(std::string_view what) {
  throw Failure("expression_typer: " + std::string(what) + " not supported");
}

Lexing::lexbuf source_buffer(std::string_view source) {
  Lexing::lexbuf lb = Lexing::from_string(std::string(source));
  // The file name must be set before the position is copied to lex_start_p; with the two lines
  // swapped, the start position would keep the buffer's former name.
  lb.lex_curr_p.file_name = interned_string("test.qx");
  lb.lex_start_p = lb.lex_curr_p;
  return lb;
}

const P::structure_item_desc* only_item(std::string_view source) {
  Lexing::lexbuf lb = source_buffer(source);
  P::structure items = Parse::implementation(lb);
  // An empty source is refused here too, since it has zero items; that makes the access to
  // items[0] below valid.
  if (items.size() != 1) unsupported("a source of several items");
  return items[0]->pstr_desc;
}

// The description for a value known only by its type: it has no location, and all such values
// share the internal uid, so the uid cannot tell two of them apart.
const Types::value_description* regular_value(type_expr* t) {
  return make(Types::value_description{.val_type = t,
                                       .val_kind = constant_node<Types::Val_regular>(),
                                       .val_loc = Location::none,
                                       .val_attributes = {},
                                       .val_uid = Shape::Uid::internal});
}

Asttypes::loc<arena_string> name_loc(const Ident::t* id, const Location::t& loc) {
  return {arena().make_string(Ident::name(id).view()), loc};
}

// Looks at the extension's name only; the payload is left for the caller to check.
bool is_extension(const P::expression* e, std::string_view name) {
  auto* x = dyn_as<P::Pexp_extension>(e->pexp_desc);
  return x && x->ext.first.txt == name;
}

// The walk's whole mutable state. Two mechanisms run side by side: scope holds the names bound by
// the source and is cut back by mark, while env is swapped for a larger one by exception and put
// back by hand. A new binding construct must decide which of the two it touches and undo exactly
// that.
struct state {
  // Each binding belongs to one space and lookups compare the space as well as the name, so a
  // class c and a value c can be in scope together without hiding each other.
  enum class space : uint8_t { Value, Instance_variable, Module, Class };
  struct binding {
    space ns;
    std::string name;
    const Ident::t* id;
    type_expr* type;
  };

  // Only a reference to the pattern_typer is kept, so it must outlive this object. Its env is read
  // once, here; from then on the state's own env is the one that changes and is passed to
  // pattern_of.
  explicit state(pattern_typer& types) : types(types), env(types.env) {}

  pattern_typer& types;
  const Env::t* env;
  // Innermost binding last. Shadowed entries stay below the newer ones and become visible again
  // when a mark cuts the vector back.
  std::vector<binding> scope;
  // One identifier per space and name for the state's whole life, so two uses of an unbound f,
  // even in separate sources, yield the same identifier and can be compared by pointer.
  std::map<std::pair<space, std::string>, const Ident::t*> free_names;
  // Keyed by name alone, across all spaces, and never cut back: it still answers after the scope
  // of the binding has closed. A later binding of the same name replaces the earlier one.
  std::map<std::string, const Ident::t*> last_bound;
  const Ident::t* self = nullptr;  // of the innermost object

  // ---- Scopes ----

  const Ident::t* push(space ns, const Ident::t* id, type_expr* type = nullptr) {
    const std::string name = Ident::name(id).str();
    // Without a type the binding gets a fresh variable, so the type in a binding is never null and
    // ident can use it unchecked.
    scope.push_back({ns, name, id, type ? type : Ctype::newvar()});
    last_bound[name] = id;
    return id;
  }
  // Creates a new identifier on every call, so a shadowing x is distinct from the x it hides.
  const Ident::t* push(space ns, std::string_view name) {
    return push(ns, Ident::create_local(name));
  }
  const binding* find(space ns, std::string_view name) const {
    // Walks from the innermost binding outwards: with x pushed twice, the second is found. The
    // result points into the vector, so it must be used before the next push or before a mark
    // ends, either of which may invalidate it.
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
      if (it->ns == ns && it->name == name) return &*it;
    return nullptr;
  }
  const Ident::t* free(space ns, std::string_view name) {
    // The null is only a placeholder for emplace; fresh tells whether the name was new, and only
    // then is an identifier created. Nothing goes to scope or last_bound, so a free name is not
    // reported by bound.
    auto [it, fresh] = free_names.emplace(std::pair(ns, std::string(name)), nullptr);
    if (fresh) it->second = Ident::create_local(name);
    return it->second;
  }
  // The scope's bindings from `mark` on are dropped when the guard goes.
  struct mark {
    state& self;
    size_t size;
    explicit mark(state& s) : self(s), size(s.scope.size()) {}
    // Only the scope shrinks. Changes to env are not undone here, which is why the structure and
    // exception cases save and restore env themselves. Marks are locals, so nested ones end in
    // reverse order and each resize can only drop entries.
    ~mark() { self.scope.resize(size); }
  };

  // The space applies to the last component only; whatever stands before a dot, and both sides of
  // an application, is resolved as a module. For the value A.B.x the result is dot(dot(A, B), x),
  // where A is the module in scope or, if there is none, a free identifier. Components after a dot
  // are never looked up.
  const Path::t* path_in(space ns, const Longident::t* lid) {
    if (auto* d = dyn_as<Longident::Lid_dot>(lid))
      return Path::dot(module_path(d->prefix), d->name.view());
    if (auto* a = dyn_as<Longident::Lid_apply>(lid))
      return Path::apply(module_path(a->functor), module_path(a->argument));
    const std::string name = Longident::last(lid).str();
    if (const binding* b = find(ns, name)) return Path::ident(b->id);
    return Path::ident(free(ns, name));
  }
  const Path::t* module_path(const Longident::t* lid) { return path_in(space::Module, lid); }

  // ---- Nodes ----

  const T::expression* mke(const T::expression_desc* d, const Location::t& loc,
                           type_expr* t = nullptr) {
    // The node records env as it is at this moment, so whether a caller restores env before or
    // after calling mke decides which environment the node carries.
    return make(T::expression{.exp_desc = d,
                              .exp_loc = loc,
                              .exp_extra = {},
                              .exp_type = t ? t : Ctype::newvar(),
                              .exp_env = env,
                              .exp_attributes = {}});
  }
  // The module type is left null, so nothing that reads these nodes may follow mod_type. Where a
  // signature is needed, signature_of takes it from the structure itself.
  const T::module_expr* mkm(const T::module_expr_desc* d, const Location::t& loc) {
    return make(T::module_expr{
        .mod_desc = d, .mod_loc = loc, .mod_type = nullptr, .mod_env = env, .mod_attributes = {}});
  }
  const T::class_expr* mkc(const T::class_expr_desc* d, const Location::t& loc) {
    return make(T::class_expr{
        .cl_desc = d, .cl_loc = loc, .cl_type = nullptr, .cl_env = env, .cl_attributes = {}});
  }
  // Refers to an identifier already in hand, without a look-up by name. rebind depends on this: it
  // is about to bind the same name again, and a look-up could then give the wrong one of the two.
  const T::expression* ident_exp(const Ident::t* id, type_expr* t, const Location::t& loc) {
    return mke(make(T::Texp_ident{.path = Path::ident(id),
                                  .lid = {Longident::parse(arena(), Ident::name(id).view()), loc},
                                  .desc = regular_value(t)}),
               loc, t);
  }

  // A pattern whose variables are then in scope.
  const T::pattern* bind(const P::pattern* p, type_expr* expected) {
    // The pattern is typed before any of its variables is pushed, and only a bare variable takes
    // over the expected type. Matching x against int puts x in scope as int, while for (x, y) each
    // variable gets a fresh type in scope that is not linked to the pattern's.
    const T::pattern* typed = types.pattern_of(p, expected, env);
    const bool var = typed->pat_desc->kind == T::Tpat_var::kind_v;
    for (const Ident::t* id : T::pat_bound_idents(typed))
      push(space::Value, id, var ? expected : nullptr);
    return typed;
  }

  // ---- Expressions ----

  const T::case_* case_of(const P::case_* c, bool computation) {
    // One mark per case: the guard and the right-hand side see the pattern's variables, the next
    // case does not.
    mark m(*this);
    const T::pattern* lhs = bind(c->pc_lhs, Ctype::newvar());
    // The cases of a match hold computation patterns: a value pattern must be wrapped in
    // Tpat_value, while an exception pattern already is one and stays as it is. For function and
    // try the flag is false and the pattern is used unwrapped.
    if (computation && lhs->pat_desc->kind != T::Tpat_exception::kind_v)
      lhs = make(T::pattern{.pat_desc = make(T::Tpat_value{.pat = lhs}),
                            .pat_loc = lhs->pat_loc,
                            .pat_extra = {},
                            .pat_type = lhs->pat_type,
                            .pat_env = env,
                            .pat_attributes = {}});
    std::optional<const T::expression*> guard;
    if (c->pc_guard) guard = exp(*c->pc_guard);
    return make(T::case_{.c_lhs = lhs, .c_guard = guard, .c_rhs = exp(c->pc_rhs)});
  }
  arena_list<const T::case_*> cases(const arena_list<const P::case_*>& cs, bool computation) {
    std::vector<const T::case_*> out;
    for (const P::case_* c : cs) out.push_back(case_of(c, computation));
    return arena().make_list(out);
  }

  // The bindings of one `let`; their variables stay in scope.
  arena_list<const T::value_binding*> value_bindings(
      Asttypes::rec_flag rec, const arena_list<const P::value_binding*>& vbs) {
    std::vector<const T::pattern*> pats;
    std::vector<const T::expression*> exps;
    // In a recursive let every pattern is bound before any expression is typed, so in let rec f =
    // .. and g = .. both bodies find f and g. The pattern types are fresh variables here, as no
    // expression type exists yet.
    if (rec == Asttypes::rec_flag::Rec) {
      for (const P::value_binding* vb : vbs) pats.push_back(bind(vb->pvb_pat, Ctype::newvar()));
      for (const P::value_binding* vb : vbs) exps.push_back(exp(vb->pvb_expr));
    } else {
      // Without rec the order is reversed: all expressions come first, so in let x = x the
      // right-hand x is the outer one, and in let x = 1 and y = x so is the x that y reads. Each
      // pattern can then take its expression's type, which makes x an int in let x = 1.
      for (const P::value_binding* vb : vbs) exps.push_back(exp(vb->pvb_expr));
      for (size_t i = 0; i < vbs.size(); ++i)
        pats.push_back(bind(vbs[i]->pvb_pat, exps[i]->exp_type));
    }
    std::vector<const T::value_binding*> out;
    // Both branches fill pats and exps in source order, one entry per binding, so index i means
    // the same binding in all three lists.
    for (size_t i = 0; i < vbs.size(); ++i)
      out.push_back(make(T::value_binding{
          .vb_pat = pats[i], .vb_expr = exps[i], .vb_attributes = {}, .vb_loc = vbs[i]->pvb_loc}));
    return arena().make_list(out);
  }

  // A constructor of several arguments is written with a tuple that is not a value of its own.
  // With arity 2, C (1, 2) gives two arguments; with arity 1 the same text gives one argument, the
  // tuple. The number found is not compared with arity.
  std::vector<const T::expression*> constructor_args(std::optional<const P::expression*> arg,
                                                     size_t arity) {
    std::vector<const T::expression*> out;
    if (!arg) return out;
    if (arity > 1 && (*arg)->pexp_desc->kind == P::Pexp_tuple::kind_v)
      for (const P::expression* x : as<P::Pexp_tuple>((*arg)->pexp_desc)->exps)
        out.push_back(exp(x));
    else
      out.push_back(exp(*arg));
    return out;
  }

  // The operator is taken as a free name even if the source binds it, so a test can get its
  // identifier from free. Its description and bop_op_type share one type variable. The operand is
  // typed here as well, so letop must call this before it binds any pattern.
  const T::binding_op* binding_op(const P::binding_op* b) {
    const Ident::t* op = free(space::Value, b->pbop_op.txt.view());
    type_expr* t = Ctype::newvar();
    return make(T::binding_op{.bop_op_path = Path::ident(op),
                              .bop_op_name = b->pbop_op,
                              .bop_op_val = regular_value(t),
                              .bop_op_type = t,
                              .bop_exp = exp(b->pbop_exp),
                              .bop_loc = b->pbop_loc});
  }

  const T::Texp_letop* letop(const P::letop* l) {
    // All operands are typed before the mark and the patterns, so in let* x = a and* y = b neither
    // a nor b can see x or y.
    const T::binding_op* let_ = binding_op(l->let_);
    std::vector<const T::binding_op*> ands;
    for (const P::binding_op* b : l->ands) ands.push_back(binding_op(b));
    mark m(*this);
    std::vector<const T::pattern*> pats{bind(l->let_->pbop_pat, Ctype::newvar())};
    for (const P::binding_op* b : l->ands) pats.push_back(bind(b->pbop_pat, Ctype::newvar()));
    const T::pattern* pat = pats[0];
    // The body is a single case, so several patterns have to become one: let* x = a and* y = b
    // gives the pattern (x, y). With no and* the pattern is used as it is, not as a tuple of one.
    if (pats.size() > 1)
      pat = make(T::pattern{.pat_desc = make(T::Tpat_tuple{.pats = arena().make_list(pats)}),
                            .pat_loc = l->let_->pbop_loc,
                            .pat_extra = {},
                            .pat_type = Ctype::newvar(),
                            .pat_env = env,
                            .pat_attributes = {}});
    const T::case_* body =
        make(T::case_{.c_lhs = pat, .c_guard = std::nullopt, .c_rhs = exp(l->body)});
    return make(T::Texp_letop{.let_ = let_,
                              .ands = arena().make_list(ands),
                              .param = Ident::create_local("param"),
                              .body = body,
                              .partial = T::partial::Total});
  }

  // Declares an exception by replacing env with one that knows it. The old env is not kept here: a
  // caller for which the exception is local must save env first and put it back.
  const T::extension_constructor* exception(const P::extension_constructor* c) {
    auto* decl = dyn_as<P::Pext_decl>(c->pext_kind);
    if (!decl) unsupported("a rebinding");
    std::vector<type_expr*> args;
    if (auto* tuple = dyn_as<P::Pcstr_tuple>(decl->args))
      for (const P::core_type* t : tuple->types) args.push_back(types.type_of(t));
    const Types::extension_constructor* ext = make(Types::extension_constructor{
        .ext_type_path = Predef::path_exn,
        .ext_type_params = {},
        .ext_args = make(Types::Args_tuple{.types = arena().make_list(args)}),
        .ext_ret_type = std::nullopt,
        .ext_private = Asttypes::private_flag::Public,
        .ext_loc = c->pext_loc,
        .ext_attributes = {},
        .ext_uid = Shape::Uid::internal});
    const Ident::t* id = Ident::create_local(c->pext_name.txt.view());
    // Recorded by hand because the identifier does not go through push: constructors are looked up
    // in env, not in scope, yet bound should still find the exception by name.
    last_bound[c->pext_name.txt.str()] = id;
    env = Env::add_extension(false, false, id, ext, env);
    // The argument types are stored only in ext_type; the tuple in the Text_decl stays empty.
    return make(T::extension_constructor{
        .ext_id = id,
        .ext_name = c->pext_name,
        .ext_type = ext,
        .ext_kind = make(T::Text_decl{
            .vars = {}, .args = make(T::Cstr_tuple{.types = {}}), .res = std::nullopt}),
        .ext_loc = c->pext_loc,
        .ext_attributes = {}});
  }

  const T::expression* ident(const P::Pexp_ident* i, const Location::t& loc) {
    const Longident::t* lid = i->lid.txt;
    if (auto* s = dyn_as<Longident::Lid_simple>(lid)) {
      // A value in scope hides an instance variable of the same name: with val x in an object and
      // a method parameter x, the method body reads the parameter. Otherwise the node goes through
      // self, which is set as long as an instance variable can be found.
      if (const binding* b = find(space::Instance_variable, s->name.view());
          b && !find(space::Value, s->name.view()))
        return mke(make(T::Texp_instvar{.self = Path::ident(self),
                                        .var = Path::ident(b->id),
                                        .name = name_loc(b->id, loc)}),
                   loc);
      // Every use shares the binding's own type, with no instance taken, so unifying the type at
      // one use affects all the others.
      if (const binding* b = find(space::Value, s->name.view()))
        return mke(make(T::Texp_ident{
                       .path = Path::ident(b->id), .lid = i->lid, .desc = regular_value(b->type)}),
                   loc, b->type);
      try {
        // Names the source did not bind may still be known to the environment. The description
        // found holds the declared type, while the node itself gets a fresh variable. Not_found is
        // no error here: it only means that the name is treated as free below.
        auto [path, desc] = Env::find_value_by_name(lid, env);
        return mke(make(T::Texp_ident{.path = path, .lid = i->lid, .desc = desc}), loc);
      } catch (const Not_found&) {
      }
    }
    // Reached by dotted names and by simple names known nowhere. Repeated uses of a free name
    // share their identifier but not their type, which is a new variable each time.
    type_expr* t = Ctype::newvar();
    return mke(make(T::Texp_ident{
                   .path = path_in(space::Value, lid), .lid = i->lid, .desc = regular_value(t)}),
               loc, t);
  }

  // Instance variables are pushed only while class_structure walks an object's fields, and its
  // mark removes them at the end. Finding one therefore implies that self is set, which the
  // callers rely on when they build a path from it.
  const Ident::t* instance_variable(std::string_view name) {
    const binding* b = find(space::Instance_variable, name);
    if (!b) unsupported("an instance variable outside its object");
    return b->id;
  }

  // Types one expression by its kind. A node has an informative type only if its case passes one
  // to mke; elsewhere, as for an application or a field access, exp_type is a fresh variable
  // unrelated to the parts. Sub-expressions are typed in a fixed order, through locals or the
  // left-to-right order of braced initializers, and new cases should keep that, since typing has
  // side effects on the state.
  const T::expression* exp(const P::expression* e) {
    const P::expression_desc* d = e->pexp_desc;
    const Location::t& loc = e->pexp_loc;
    switch (d->kind) {
      case P::Pexp_ident::kind_v: return ident(as<P::Pexp_ident>(d), loc);
      case P::Pexp_constant::kind_v: {
        // The constant is wrapped in a pattern so that the pattern typer does the conversion and
        // finds the type; both are then taken back out of the typed pattern, which must be a
        // Tpat_constant.
        const T::pattern* c = types.pattern_of(
            make(P::pattern{
                .ppat_desc = make(P::Ppat_constant{.value = as<P::Pexp_constant>(d)->value}),
                .ppat_loc = loc,
                .ppat_loc_stack = {},
                .ppat_attributes = {}}),
            Ctype::newvar(), env);
        return mke(make(T::Texp_constant{.value = as<T::Tpat_constant>(c->pat_desc)->value}), loc,
                   c->pat_type);
      }
      case P::Pexp_let::kind_v: {
        auto* l = as<P::Pexp_let>(d);
        mark m(*this);
        arena_list<const T::value_binding*> vbs = value_bindings(l->rec, l->bindings);
        // The body is typed inside the return expression, which is evaluated before m is
        // destroyed, so it still sees the variables of the let. Other cases with a mark rely on
        // the same order.
        return mke(make(T::Texp_let{.rec = l->rec, .bindings = vbs, .body = exp(l->body)}), loc);
      }
      case P::Pexp_fun::kind_v: {
        auto* f = as<P::Pexp_fun>(d);
        mark m(*this);
        const T::pattern* pat = bind(f->pat, Ctype::newvar());
        const T::case_* c =
            make(T::case_{.c_lhs = pat, .c_guard = std::nullopt, .c_rhs = exp(f->body)});
        // A fun has exactly one case and is marked Total without an exhaustiveness check; function
        // below and match are marked Partial in the same unconditional way.
        return mke(make(T::Texp_function{.label = f->label,
                                         .param = Ident::create_local("param"),
                                         .cases = arena().make_list({c}),
                                         .partial = T::partial::Total}),
                   loc);
      }
      case P::Pexp_function::kind_v:
        return mke(make(T::Texp_function{.label = constant_node<Asttypes::Nolabel>(),
                                         .param = Ident::create_local("param"),
                                         .cases = cases(as<P::Pexp_function>(d)->cases, false),
                                         .partial = T::partial::Partial}),
                   loc);
      case P::Pexp_apply::kind_v: {
        auto* a = as<P::Pexp_apply>(d);
        const T::expression* fn = exp(a->fn);
        std::vector<T::argument> args;
        for (const auto& [label, x] : a->args) {
          // An argument written [%omitted] stands for one not supplied: f ~a:[%omitted] 1 gives a
          // with no expression, then 1. The label keeps its position in the list. Only arguments
          // of this kind of application are tested for it; anywhere else exp refuses the
          // extension.
          if (is_extension(x, "omitted"))
            args.emplace_back(label, std::nullopt);
          else
            args.emplace_back(label, exp(x));
        }
        return mke(make(T::Texp_apply{.fn = fn, .args = arena().make_list(args)}), loc);
      }
      case P::Pexp_match::kind_v: {
        auto* mt = as<P::Pexp_match>(d);
        const T::expression* scrutinee = exp(mt->exp);
        return mke(
            make(T::Texp_match{
                .exp = scrutinee, .cases = cases(mt->cases, true), .partial = T::partial::Partial}),
            loc);
      }
      case P::Pexp_try::kind_v: {
        auto* t = as<P::Pexp_try>(d);
        const T::expression* body = exp(t->exp);
        return mke(make(T::Texp_try{.exp = body, .cases = cases(t->cases, false)}), loc);
      }
      case P::Pexp_tuple::kind_v: {
        std::vector<const T::expression*> es;
        std::vector<type_expr*> ts;
        for (const P::expression* x : as<P::Pexp_tuple>(d)->exps) {
          es.push_back(exp(x));
          ts.push_back(es.back()->exp_type);
        }
        // The only type built from several parts: (1, "a") gets a tuple type made of the types of
        // its two components, in order.
        return mke(make(T::Texp_tuple{.exps = arena().make_list(es)}), loc,
                   Ctype::newty(Types::make_desc(Types::Ttuple{.types = arena().make_list(ts)})));
      }
      case P::Pexp_construct::kind_v: {
        auto* c = as<P::Pexp_construct>(d);
        const Types::constructor_description* cstr = Env::lookup_constructor(
            c->lid.loc, Env::constructor_usage::Constr_construct, c->lid.txt, env, false);
        // The instance has its own type variables, so two uses of a constructor do not share them.
        // Only the number of argument types is used, to split a tuple; the arguments are not
        // unified with them, so in Some 1 the parameter of the result type remains a variable.
        auto [arg_types, res, existentials] =
            Ctype::instance_constructor(Ctype::Keep_existentials_flexible{}, cstr);
        std::vector<const T::expression*> args = constructor_args(c->arg, arg_types.size());
        return mke(
            make(T::Texp_construct{.lid = c->lid, .desc = cstr, .args = arena().make_list(args)}),
            loc, res);
      }
      case P::Pexp_variant::kind_v: {
        auto* v = as<P::Pexp_variant>(d);
        std::optional<const T::expression*> arg;
        if (v->arg) arg = exp(*v->arg);
        return mke(make(T::Texp_variant{.tag = v->tag, .arg = arg}), loc);
      }
      case P::Pexp_record::kind_v: return record(as<P::Pexp_record>(d), loc);
      case P::Pexp_field::kind_v: {
        auto* f = as<P::Pexp_field>(d);
        const T::expression* r = exp(f->exp);
        return mke(make(T::Texp_field{.record = r, .lid = f->field, .label = label(f->field)}),
                   loc);
      }
      case P::Pexp_setfield::kind_v: {
        auto* s = as<P::Pexp_setfield>(d);
        const T::expression* r = exp(s->record);
        return mke(
            make(T::Texp_setfield{
                .record = r, .lid = s->field, .label = label(s->field), .value = exp(s->value)}),
            loc);
      }
      case P::Pexp_array::kind_v: {
        type_expr* elt = Ctype::newvar();
        std::vector<const T::expression*> es;
        for (const P::expression* x : as<P::Pexp_array>(d)->exps) {
          es.push_back(exp(x));
          // Each element is unified with the one element type, so [|1; 2|] is an int array and
          // mixing an int with a string fails here. An empty array leaves elt a variable.
          Ctype::unify(env, elt, es.back()->exp_type);
        }
        return mke(make(T::Texp_array{.exps = arena().make_list(es)}), loc,
                   Ctype::newconstr(Predef::path_array, arena().make_list({elt})));
      }
      case P::Pexp_ifthenelse::kind_v: {
        auto* i = as<P::Pexp_ifthenelse>(d);
        const T::expression* cond = exp(i->cond);
        const T::expression* then_exp = exp(i->then_exp);
        std::optional<const T::expression*> else_exp;
        if (i->else_exp) else_exp = exp(*i->else_exp);
        return mke(
            make(T::Texp_ifthenelse{.cond = cond, .then_exp = then_exp, .else_exp = else_exp}),
            loc);
      }
      case P::Pexp_sequence::kind_v: {
        auto* s = as<P::Pexp_sequence>(d);
        const T::expression* first = exp(s->first);
        return mke(make(T::Texp_sequence{.first = first, .second = exp(s->second)}), loc);
      }
      case P::Pexp_while::kind_v: {
        auto* w = as<P::Pexp_while>(d);
        const T::expression* cond = exp(w->cond);
        return mke(make(T::Texp_while{.cond = cond, .body = exp(w->body)}), loc);
      }
      case P::Pexp_for::kind_v: {
        auto* f = as<P::Pexp_for>(d);
        const T::expression* start = exp(f->start);
        const T::expression* stop = exp(f->stop);
        // The mark comes after the bounds, which must not see the loop variable: in for i = i to 9
        // the first bound is the outer i.
        mark m(*this);
        auto* v = dyn_as<P::Ppat_var>(f->pat->ppat_desc);
        // The node needs an identifier even if the pattern names nothing, as in for _ = 1 to 3; it
        // is then called _for.
        const Ident::t* id = push(space::Value, v ? v->name.txt.view() : "_for");
        return mke(make(T::Texp_for{.id = id,
                                    .pat = f->pat,
                                    .start = start,
                                    .stop = stop,
                                    .direction = f->direction,
                                    .body = exp(f->body)}),
                   loc);
      }
      case P::Pexp_constraint::kind_v: {
        auto* c = as<P::Pexp_constraint>(d);
        const T::expression* inner = exp(c->exp);
        // A constraint leaves no node of its own: the written type is unified into the inner
        // expression's type and that expression is returned, keeping its own narrower location.
        Ctype::unify(env, inner->exp_type, types.type_of(c->type));
        return inner;
      }
      // These three wrappers vanish from the result: (e :> t) gives just e, and the type written
      // in it is not even read, so an unknown type name there raises nothing.
      case P::Pexp_coerce::kind_v: return exp(as<P::Pexp_coerce>(d)->exp);
      case P::Pexp_poly::kind_v: return exp(as<P::Pexp_poly>(d)->exp);
      case P::Pexp_newtype::kind_v: return exp(as<P::Pexp_newtype>(d)->body);
      case P::Pexp_send::kind_v: {
        auto* s = as<P::Pexp_send>(d);
        return mke(
            make(T::Texp_send{
                .obj = exp(s->exp),
                .method = make(T::Tmeth_name{.name = arena().make_string(s->method.txt.view())})}),
            loc);
      }
      case P::Pexp_new::kind_v: {
        auto* n = as<P::Pexp_new>(d);
        // The class declaration is left null; only the path says which class is meant, be it one
        // in scope or a free identifier.
        return mke(make(T::Texp_new{
                       .path = path_in(space::Class, n->lid.txt), .lid = n->lid, .decl = nullptr}),
                   loc);
      }
      case P::Pexp_setinstvar::kind_v: {
        auto* s = as<P::Pexp_setinstvar>(d);
        // The variable is resolved before the assigned expression is typed, so a name that is no
        // instance variable in scope throws before the right-hand side is walked.
        const Ident::t* var = instance_variable(s->name.txt.view());
        return mke(make(T::Texp_setinstvar{.self = Path::ident(self),
                                           .var = Path::ident(var),
                                           .name = name_loc(var, s->name.loc),
                                           .value = exp(s->value)}),
                   loc);
      }
      case P::Pexp_override::kind_v: {
        std::vector<std::tuple<const Ident::t*, Asttypes::loc<arena_string>, const T::expression*>>
            fields;
        for (const auto& [name, x] : as<P::Pexp_override>(d)->fields) {
          const Ident::t* var = instance_variable(name.txt.view());
          fields.emplace_back(var, name_loc(var, name.loc), exp(x));
        }
        return mke(
            make(T::Texp_override{.self = Path::ident(self), .fields = arena().make_list(fields)}),
            loc);
      }
      case P::Pexp_letmodule::kind_v: {
        auto* l = as<P::Pexp_letmodule>(d);
        // The module is typed before its name is pushed, so let module M = M refers to the outer M
        // on the right. A module written as _ has no name: id stays empty and nothing is pushed.
        const T::module_expr* me = modexp(l->mod);
        mark m(*this);
        std::optional<const Ident::t*> id;
        if (l->name.txt) id = push(space::Module, l->name.txt->view());
        return mke(make(T::Texp_letmodule{.id = id,
                                          .name = l->name,
                                          .presence = Types::module_presence::Mod_present,
                                          .mod = me,
                                          .body = exp(l->body)}),
                   loc);
      }
      case P::Pexp_letexception::kind_v: {
        auto* l = as<P::Pexp_letexception>(d);
        const Env::t* outer = env;
        const T::extension_constructor* c = exception(l->constructor);
        const T::expression* body = exp(l->body);
        // The exception is known to the body only. env is put back before the node is made, so the
        // node itself carries the outer environment while the nodes of the body carry the extended
        // one.
        env = outer;
        return mke(make(T::Texp_letexception{.constructor = c, .body = body}), loc);
      }
      case P::Pexp_assert::kind_v:
        return mke(make(T::Texp_assert{.exp = exp(as<P::Pexp_assert>(d)->exp)}), loc);
      case P::Pexp_lazy::kind_v: {
        const T::expression* body = exp(as<P::Pexp_lazy>(d)->exp);
        return mke(make(T::Texp_lazy{.exp = body}), loc,
                   Ctype::newconstr(Predef::path_lazy_t, arena().make_list({body->exp_type})));
      }
      case P::Pexp_object::kind_v:
        return mke(make(T::Texp_object{.body = class_structure(as<P::Pexp_object>(d)->body),
                                       .methods = {}}),
                   loc);
      case P::Pexp_pack::kind_v:
        return mke(make(T::Texp_pack{.mod = modexp(as<P::Pexp_pack>(d)->mod)}), loc);
      case P::Pexp_open::kind_v: {
        auto* o = as<P::Pexp_open>(d);
        // The names that the opened module brings into scope last for the body only.
        mark m(*this);
        const T::open_declaration* decl = open(o->decl);
        return mke(make(T::Texp_open{.decl = decl, .body = exp(o->body)}), loc);
      }
      case P::Pexp_letop::kind_v: return mke(letop(as<P::Pexp_letop>(d)->op), loc);
      case P::Pexp_extension::kind_v: {
        // Accepts only [%extension_constructor C] whose payload is a single expression made of a
        // constructor. C must be an exception or another extension constructor, because the path
        // is read from its Tag_extension; an ordinary variant constructor such as Some has a
        // different tag and is refused.
        if (!is_extension(e, "extension_constructor")) unsupported("this extension");
        auto* payload = dyn_as<P::Payload_structure>(as<P::Pexp_extension>(d)->ext.second);
        auto* item = payload && payload->items.size() == 1
                         ? dyn_as<P::Pstr_eval>(payload->items[0]->pstr_desc)
                         : nullptr;
        auto* c = item ? dyn_as<P::Pexp_construct>(item->exp->pexp_desc) : nullptr;
        if (!c) unsupported("this extension constructor");
        const Types::constructor_description* cstr = Env::lookup_constructor(
            c->lid.loc, Env::constructor_usage::Constr_construct, c->lid.txt, env, false);
        auto* tag = dyn_as<Types::Tag_extension>(cstr->cdesc_tag);
        if (!tag) unsupported("a constructor of a variant type here");
        return mke(make(T::Texp_extension_constructor{.lid = c->lid, .path = tag->path}), loc);
      }
      case P::Pexp_unreachable::kind_v: return mke(constant_node<T::Texp_unreachable>(), loc);
    }
    Layout::bad_kind();
  }

  const Types::label_description* label(const Asttypes::loc<const Longident::t*>& lid) {
    return Env::lookup_label(lid.loc, Env::label_usage::Label_construct, lid.txt, env, false);
  }

  const T::expression* record(const P::Pexp_record* r, const Location::t& loc) {
    // The record's type, its full list of fields and its representation are all taken from the
    // first label given, so there must be at least one.
    if (r->fields.empty()) unsupported("an empty record");
    std::vector<std::pair<const Types::label_description*, const T::expression*>> given;
    for (const auto& [lid, x] : r->fields) given.emplace_back(label(lid), exp(x));
    const Types::label_description* first = given[0].first;
    auto* fields =
        arena()
            .make_array<
                std::pair<const Types::label_description*, const T::record_label_definition*>>(
                first->ldesc_all->size());
    // The array has one slot per field of the type, in declaration order, and starts out all Kept.
    // The given fields then replace slots by position: for fields a, b, c and {r with b = 1} the
    // result is Kept, Overridden, Kept, with r as the extended record. A label given twice ends up
    // with its later definition.
    for (size_t i = 0; i < fields->size(); ++i)
      (*fields)[i] = {(*first->ldesc_all)[i], make(T::Kept{.type = Ctype::newvar()})};
    for (size_t i = 0; i < given.size(); ++i)
      (*fields)[given[i].first->ldesc_pos] = {
          given[i].first, make(T::Overridden{.lid = r->fields[i].first, .exp = given[i].second})};
    std::optional<const T::expression*> extended;
    if (r->base) extended = exp(*r->base);
    // Only the result type is used. The values are not unified with the types of their labels.
    auto [vars, arg, res] = Ctype::instance_label(false, first);
    return mke(make(T::Texp_record{
                   .fields = fields, .representation = first->ldesc_repres, .extended = extended}),
               loc, res);
  }

  // ---- Modules ----

  // The values a structure binds, as its signature.
  static Types::signature values_of(const arena_list<const T::structure_item*>& items) {
    std::vector<const Types::signature_item*> sig;
    // Only let items count: what an inner module, an exception or an include binds is left out.
    // The identifiers are those the patterns bound, so a name found through the signature is the
    // same node as in the structure, but its type here is a fresh variable.
    for (const T::structure_item* item : items)
      if (auto* v = dyn_as<T::Tstr_value>(item->str_desc))
        for (const Ident::t* id : T::let_bound_idents(v->bindings))
          sig.push_back(make(Types::Sig_value{.id = id,
                                              .decl = regular_value(Ctype::newvar()),
                                              .vis = Types::visibility::Vis_exported}));
    return arena().make_list(sig);
  }
  static Types::signature signature_of(const T::module_expr* me) {
    // A signature is known only for a structure written out in place. For a module name, an
    // application or even a constrained structure it is empty, so open M adds nothing to the scope
    // and the names used after it are looked up elsewhere or become free.
    if (auto* s = dyn_as<T::Tmod_structure>(me->mod_desc)) return s->str->str_type;
    return {};
  }
  void bring_into_scope(const Types::signature& sig) {
    // Typing the structure has already dropped its names from the scope, so they are pushed again,
    // with the same identifiers but fresh types. Without this, a body after open struct let x = 1
    // end would not find x.
    for (const Types::signature_item* item : sig)
      push(space::Value, Types::signature_item_id(item));
  }

  const T::open_declaration* open(const P::open_declaration* o) {
    const T::module_expr* me = modexp(o->popen_expr);
    const Types::signature sig = signature_of(me);
    bring_into_scope(sig);
    return make(T::open_declaration{.open_expr = me,
                                    .open_bound_items = sig,
                                    .open_override = o->popen_override,
                                    .open_env = env,
                                    .open_loc = o->popen_loc,
                                    .open_attributes = {}});
  }

  // The identifier is passed in because its moment of creation differs: after the module is typed
  // for a plain binding, before it for recursive ones.
  const T::module_binding* module_binding(const P::module_binding* mb, const T::module_expr* me,
                                          std::optional<const Ident::t*> id) {
    return make(T::module_binding{.mb_id = id,
                                  .mb_name = mb->pmb_name,
                                  .mb_presence = Types::module_presence::Mod_present,
                                  .mb_expr = me,
                                  .mb_attributes = {},
                                  .mb_loc = mb->pmb_loc});
  }

  // Whatever an item pushes or adds to env remains for the items after it; nothing is undone here.
  // The enclosing structure case in modexp does that once for all items.
  const T::structure_item_desc* structure_item(const P::structure_item_desc* d) {
    switch (d->kind) {
      case P::Pstr_eval::kind_v:
        return make(T::Tstr_eval{.exp = exp(as<P::Pstr_eval>(d)->exp), .attrs = {}});
      case P::Pstr_value::kind_v: {
        auto* v = as<P::Pstr_value>(d);
        return make(T::Tstr_value{.rec = v->rec, .bindings = value_bindings(v->rec, v->bindings)});
      }
      case P::Pstr_module::kind_v: {
        const P::module_binding* mb = as<P::Pstr_module>(d)->binding;
        const T::module_expr* me = modexp(mb->pmb_expr);
        std::optional<const Ident::t*> id;
        if (mb->pmb_name.txt) id = push(space::Module, mb->pmb_name.txt->view());
        return make(T::Tstr_module{.binding = module_binding(mb, me, id)});
      }
      case P::Pstr_recmodule::kind_v: {
        const auto& mbs = as<P::Pstr_recmodule>(d)->bindings;
        std::vector<std::optional<const Ident::t*>> ids;
        // All names are pushed before any of the modules is typed, so each can refer to itself and
        // to the others. An unnamed module keeps an empty entry, so ids and mbs stay aligned by
        // index.
        for (const P::module_binding* mb : mbs)
          ids.push_back(mb->pmb_name.txt
                            ? std::optional(push(space::Module, mb->pmb_name.txt->view()))
                            : std::nullopt);
        std::vector<const T::module_binding*> out;
        for (size_t i = 0; i < mbs.size(); ++i)
          out.push_back(module_binding(mbs[i], modexp(mbs[i]->pmb_expr), ids[i]));
        return make(T::Tstr_recmodule{.bindings = arena().make_list(out)});
      }
      case P::Pstr_open::kind_v: return make(T::Tstr_open{.decl = open(as<P::Pstr_open>(d)->decl)});
      case P::Pstr_include::kind_v: {
        auto* i = as<P::Pstr_include>(d);
        const T::module_expr* me = modexp(i->decl->pincl_mod);
        const Types::signature sig = signature_of(me);
        // The included values serve twice: as the declaration's type and as names that later items
        // can use.
        bring_into_scope(sig);
        return make(
            T::Tstr_include{.decl = make(T::include_declaration{.incl_mod = me,
                                                                .incl_type = sig,
                                                                .incl_loc = i->decl->pincl_loc,
                                                                .incl_attributes = {}})});
      }
      case P::Pstr_exception::kind_v: {
        auto* x = as<P::Pstr_exception>(d);
        return make(T::Tstr_exception{
            .decl =
                make(T::type_exception{.tyexn_constructor = exception(x->decl->ptyext_constructor),
                                       .tyexn_loc = x->decl->ptyexn_loc,
                                       .tyexn_attributes = {}})});
      }
      case P::Pstr_class::kind_v: {
        std::vector<
            std::pair<const T::class_infos<const T::class_expr*>*, arena_list<interned_string>>>
            decls;
        for (auto* ci : class_declarations(as<P::Pstr_class>(d)->decls))
          decls.emplace_back(ci, arena_list<interned_string>{});
        return make(T::Tstr_class{.decls = arena().make_list(decls)});
      }
      case P::Pstr_attribute::kind_v:
        return make(T::Tstr_attribute{.attr = as<P::Pstr_attribute>(d)->attr});
      default: unsupported("this structure item");
    }
  }

  const T::structure* structure(const P::structure& items) {
    std::vector<const T::structure_item*> out;
    for (const P::structure_item* item : items) {
      // str_env is the environment the item started from. For an exception item it lacks the
      // exception, which appears in the next item's str_env, or in str_final_env when no item
      // follows.
      const Env::t* before = env;
      out.push_back(make(T::structure_item{.str_desc = structure_item(item->pstr_desc),
                                           .str_loc = item->pstr_loc,
                                           .str_env = before}));
    }
    arena_list<const T::structure_item*> typed = arena().make_list(out);
    return make(
        T::structure{.str_items = typed, .str_type = values_of(typed), .str_final_env = env});
  }

  const T::module_expr* modexp(const P::module_expr* me) {
    const P::module_expr_desc* d = me->pmod_desc;
    const Location::t& loc = me->pmod_loc;
    switch (d->kind) {
      case P::Pmod_ident::kind_v: {
        auto* i = as<P::Pmod_ident>(d);
        return mkm(make(T::Tmod_ident{.path = module_path(i->lid.txt), .lid = i->lid}), loc);
      }
      case P::Pmod_structure::kind_v: {
        // A structure has to undo both mechanisms: the mark drops the names it bound, and outer
        // removes its exceptions from env. The str_final_env stored in the structure still has
        // them.
        mark m(*this);
        const Env::t* outer = env;
        const T::structure* s = structure(as<P::Pmod_structure>(d)->items);
        env = outer;
        return mkm(make(T::Tmod_structure{.str = s}), loc);
      }
      case P::Pmod_functor::kind_v: {
        auto* f = as<P::Pmod_functor>(d);
        mark m(*this);
        // The parameter of a functor written with () stays Unit. A named one is in scope for the
        // body only; its module type is not translated and stays null.
        const T::functor_parameter* param = constant_node<T::Unit>();
        if (auto* named = dyn_as<P::Named>(f->param)) {
          std::optional<const Ident::t*> id;
          if (named->name.txt) id = push(space::Module, named->name.txt->view());
          param = make(T::Named{.id = id, .name = named->name, .mty = nullptr});
        }
        return mkm(make(T::Tmod_functor{.param = param, .body = modexp(f->body)}), loc);
      }
      case P::Pmod_apply::kind_v: {
        auto* a = as<P::Pmod_apply>(d);
        const T::module_expr* functor = modexp(a->functor);
        return mkm(make(T::Tmod_apply{.functor = functor,
                                      .argument = modexp(a->argument),
                                      .coercion = constant_node<T::Coerce_identity>()}),
                   loc);
      }
      case P::Pmod_constraint::kind_v:
        // The written module type is ignored and both mty fields are null; only the constrained
        // module is typed.
        return mkm(make(T::Tmod_constraint{.mod = modexp(as<P::Pmod_constraint>(d)->mod),
                                           .mty = nullptr,
                                           .constraint = make(T::Tmodtype_explicit{.mty = nullptr}),
                                           .coercion = constant_node<T::Coerce_identity>()}),
                   loc);
      case P::Pmod_unpack::kind_v:
        return mkm(make(T::Tmod_unpack{.exp = exp(as<P::Pmod_unpack>(d)->exp), .mty = nullptr}),
                   loc);
      case P::Pmod_extension::kind_v: unsupported("an extension");
    }
    Layout::bad_kind();
  }

  // ---- Classes ----

  // Each variable of a class's parameter or `let` again as an identifier of its own, the one
  // the class body sees (as the typer binds them).
  T::class_bindings rebind(const T::pattern* p) {
    // Returns pairs of a new identifier and an expression that reads the old one. For class c x
    // the pattern binds a first x; this pushes a second x paired with a reference to the first.
    // The body then finds the second, because look-ups start at the innermost binding.
    std::vector<std::pair<const Ident::t*, const T::expression*>> out;
    for (const Ident::t* id : T::pat_bound_idents(p)) {
      const T::expression* e = ident_exp(id, Ctype::newvar(), p->pat_loc);
      out.emplace_back(push(space::Value, Ident::name(id).view()), e);
    }
    return arena().make_list(out);
  }

  const T::class_expr* class_expr(const P::class_expr* ce) {
    const P::class_expr_desc* d = ce->pcl_desc;
    const Location::t& loc = ce->pcl_loc;
    switch (d->kind) {
      case P::Pcl_constr::kind_v: {
        auto* c = as<P::Pcl_constr>(d);
        return mkc(make(T::Tcl_ident{
                       .path = path_in(space::Class, c->lid.txt), .lid = c->lid, .args = {}}),
                   loc);
      }
      case P::Pcl_structure::kind_v:
        return mkc(make(T::Tcl_structure{.body = class_structure(as<P::Pcl_structure>(d)->body)}),
                   loc);
      case P::Pcl_fun::kind_v: {
        auto* f = as<P::Pcl_fun>(d);
        mark m(*this);
        // The order matters: bind puts the pattern's variables in scope, rebind covers them with
        // the identifiers meant for the body, and only then is the body typed. The same holds for
        // the let case below.
        const T::pattern* pat = bind(f->pat, Ctype::newvar());
        T::class_bindings bound = rebind(pat);
        return mkc(make(T::Tcl_fun{.label = f->label,
                                   .pat = pat,
                                   .bound = bound,
                                   .body = class_expr(f->body),
                                   .partial = T::partial::Total}),
                   loc);
      }
      case P::Pcl_apply::kind_v: {
        auto* a = as<P::Pcl_apply>(d);
        const T::class_expr* cl = class_expr(a->fn);
        std::vector<T::argument> args;
        for (const auto& [label, x] : a->args) args.emplace_back(label, exp(x));
        return mkc(make(T::Tcl_apply{.cl = cl, .args = arena().make_list(args)}), loc);
      }
      case P::Pcl_let::kind_v: {
        auto* l = as<P::Pcl_let>(d);
        mark m(*this);
        arena_list<const T::value_binding*> vbs = value_bindings(l->rec, l->bindings);
        std::vector<std::pair<const Ident::t*, const T::expression*>> bound;
        // Runs after all bindings of the let are typed, so their expressions refer to the first
        // identifiers and only the class body sees the new ones.
        for (const T::value_binding* vb : vbs)
          for (const auto& b : rebind(vb->vb_pat)) bound.push_back(b);
        return mkc(make(T::Tcl_let{.rec = l->rec,
                                   .bindings = vbs,
                                   .bound = arena().make_list(bound),
                                   .body = class_expr(l->body)}),
                   loc);
      }
      case P::Pcl_constraint::kind_v:
        // The class type is dropped: type is empty and only the class expression inside is typed.
        return mkc(make(T::Tcl_constraint{.cl = class_expr(as<P::Pcl_constraint>(d)->cl),
                                          .type = std::nullopt,
                                          .vars = {},
                                          .meths = {},
                                          .concrete_meths = {}}),
                   loc);
      default: unsupported("this class expression");
    }
  }

  const T::class_field_kind* field_kind(const P::class_field_kind* k) {
    if (auto* c = dyn_as<P::Field_concrete>(k))
      return make(T::Tcfk_concrete{.override = c->override, .exp = exp(c->exp)});
    return make(T::Tcfk_virtual{.type = nullptr});
  }

  const T::class_field_desc* class_field(const P::class_field_desc* d) {
    switch (d->kind) {
      case P::Pcf_inherit::kind_v: {
        auto* i = as<P::Pcf_inherit>(d);
        std::optional<arena_string> alias;
        if (i->alias) alias = i->alias->txt;
        // Neither the alias nor the inherited instance variables are pushed, as vars and meths
        // stay empty. After inherit c as super, a use of super is resolved like any name the
        // source has not bound.
        return make(T::Tcf_inherit{.override = i->override,
                                   .cl = class_expr(i->cl),
                                   .alias = alias,
                                   .vars = {},
                                   .meths = {}});
      }
      case P::Pcf_val::kind_v: {
        const auto& [name, mut, kind] = as<P::Pcf_val>(d)->value;
        // The definition is typed before the variable is pushed, so val x = x reads an outer x.
        // Fields that follow find the variable, those before it do not.
        const T::class_field_kind* k = field_kind(kind);
        const Ident::t* id = push(space::Instance_variable, name.txt.view());
        return make(T::Tcf_val{.name = name, .mut = mut, .id = id, .kind_ = k, .declared = false});
      }
      case P::Pcf_method::kind_v: {
        const auto& [name, priv, kind] = as<P::Pcf_method>(d)->value;
        // Methods are not names in scope: they are reached through Texp_send by their text, so
        // nothing is pushed here.
        return make(T::Tcf_method{.name = name, .priv = priv, .kind_ = field_kind(kind)});
      }
      case P::Pcf_initializer::kind_v:
        return make(T::Tcf_initializer{.exp = exp(as<P::Pcf_initializer>(d)->exp)});
      case P::Pcf_attribute::kind_v:
        return make(T::Tcf_attribute{.attr = as<P::Pcf_attribute>(d)->attr});
      default: unsupported("this class field");
    }
  }

  const T::class_structure* class_structure(const P::class_structure* cs) {
    mark m(*this);
    const Ident::t* outer_self = self;
    // This identifier stands for the object in paths to instance variables. It is separate from
    // the variable a source may name in object (s), which bind puts in scope next, and it is not
    // recorded in last_bound.
    self = Ident::create_local("self");
    const T::pattern* self_pat = bind(cs->pcstr_self, Ctype::newvar());
    std::vector<const T::class_field*> fields;
    for (const P::class_field* f : cs->pcstr_fields)
      fields.push_back(make(T::class_field{
          .cf_desc = class_field(f->pcf_desc), .cf_loc = f->pcf_loc, .cf_attributes = {}}));
    // With an object nested in a method, the fields after that method must refer to the outer
    // object again. The mark does not cover self, so it is put back by hand.
    self = outer_self;
    return make(T::class_structure{.cstr_self = self_pat,
                                   .cstr_fields = arena().make_list(fields),
                                   .cstr_type = nullptr,
                                   .cstr_meths = {}});
  }

  std::vector<const T::class_infos<const T::class_expr*>*> class_declarations(
      const arena_list<const P::class_declaration*>& decls) {
    // All class names are pushed first, so classes joined by and can refer to each other and to
    // themselves. There is no mark: the names stay in scope for later items and, at the top level,
    // for later calls.
    std::vector<const Ident::t*> ids;
    for (const P::class_declaration* c : decls)
      ids.push_back(push(space::Class, c->pci_name.txt.view()));
    std::vector<const T::class_infos<const T::class_expr*>*> out;
    for (size_t i = 0; i < decls.size(); ++i) {
      const P::class_declaration* c = decls[i];
      const std::string_view name = c->pci_name.txt.view();
      // Each class gets four distinct identifiers with the same name. Only ci_id_class is in scope
      // and returned by bound; the other three are reachable through this node alone.
      out.push_back(
          make(T::class_infos<const T::class_expr*>{.ci_virt = c->pci_virt,
                                                    .ci_params = {},
                                                    .ci_id_name = c->pci_name,
                                                    .ci_id_class = ids[i],
                                                    .ci_id_class_type = Ident::create_local(name),
                                                    .ci_id_object = Ident::create_local(name),
                                                    .ci_id_typehash = Ident::create_local(name),
                                                    .ci_expr = class_expr(c->pci_expr),
                                                    .ci_decl = nullptr,
                                                    .ci_type_decl = nullptr,
                                                    .ci_loc = c->pci_loc,
                                                    .ci_attributes = {}}));
    }
    return out;
  }
};

}  // namespace expression_typer_detail

namespace detail = expression_typer_detail;

// Deriving from state lets this class be named in the header without showing the parser and typed
// tree types that state uses.
struct expression_typer::impl : detail::state {
  using state::state;
};

expression_typer::expression_typer(pattern_typer& types) : impl_(std::make_unique<impl>(types)) {}
// Defined here, where impl is complete, because destroying impl_ needs its full definition.
expression_typer::~expression_typer() = default;

// Leaves the scope as it found it, since the cases that bind names hold a mark, but the
// identifiers remain available from bound.
const T::expression* expression_typer::expression(std::string_view source) {
  Lexing::lexbuf lb = detail::source_buffer(source);
  return impl_->exp(Parse::expression(lb));
}

arena_list<const T::value_binding*> expression_typer::bindings(std::string_view source) {
  auto* v = dyn_as<P::Pstr_value>(detail::only_item(source));
  if (!v) detail::unsupported("a source that is not a let");
  // Called with no mark, so the variables stay in scope: after bindings("let x = 1"),
  // expression("x") finds that same x.
  return impl_->value_bindings(v->rec, v->bindings);
}

std::vector<const T::class_infos<const T::class_expr*>*> expression_typer::classes(
    std::string_view source) {
  auto* c = dyn_as<P::Pstr_class>(detail::only_item(source));
  if (!c) detail::unsupported("a source that is not a class definition");
  return impl_->class_declarations(c->decls);
}

const T::module_expr* expression_typer::module(std::string_view source) {
  auto* m = dyn_as<P::Pstr_module>(detail::only_item(source));
  if (!m) detail::unsupported("a source that is not a module binding");
  // Only the right-hand side is typed. The module's name is not pushed, so a later source that
  // uses it gets a free module.
  return impl_->modexp(m->binding->pmb_expr);
}

const Ident::t* expression_typer::free(std::string_view name) {
  // Creates the identifier if no source has used the name yet, so a test may ask before or after
  // typing and gets the same pointer.
  return impl_->free(detail::state::space::Value, name);
}

const Ident::t* expression_typer::free_module(std::string_view name) {
  return impl_->free(detail::state::space::Module, name);
}

const Ident::t* expression_typer::bound(std::string_view name) {
  // Gives the most recent binding of the name in any space, even one whose scope has ended. To
  // reach a shadowed binding, ask before the source that rebinds the name is typed.
  auto it = impl_->last_bound.find(std::string(name));
  if (it == impl_->last_bound.end())
    throw Failure("expression_typer: " + std::string(name) + " is not bound");
  return it->second;
}

}  // namespace tavik::test
