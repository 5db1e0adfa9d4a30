/*
 * Parses short pieces of source text and types them with a small typer of its own, giving tests
 * typed patterns and cases. `declare` extends `env` item by item, and the other entry points
 * resolve names in it, so declarations have to come before the patterns and types that use them. A
 * type_translator turns written types into type nodes, while a case_typer walks a pattern against
 * an expected type and unifies on the way, which changes that type in place. Nodes are allocated
 * in the current typing arena. Syntax outside the supported subset ends in a Failure.
 */
#include "tests/support/pattern_typer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/misc_int_literals.h"

namespace tavik::test {

namespace P = Parsetree;
namespace T = Typedtree;
using Types::type_expr;

namespace pattern_typer_detail {

// Looked up at each call, so a node goes to the typing arena that is current at that moment.
Arena& arena() { return Typing_arena::current(); }
// For temporaries only: with an lvalue, `N` would be deduced as a reference and `const N*` would
// not be a valid type.
template <class N>
const N* make(N&& n) {
  return arena().make(std::move(n));
}

Lexing::lexbuf source_buffer(std::string_view source) {
  Lexing::lexbuf lb = Lexing::from_string(std::string(source));
  lb.lex_curr_p.file_name = interned_string("test.qx");
  // The start position is a separate copy, so it is set again once the file name is known;
  // otherwise it would keep the old name.
  lb.lex_start_p = lb.lex_curr_p;
  return lb;
}

// A predefined type at the current level: the shared nodes of Predef must not be unified.
type_expr* predef(const Path::t* path) { return Ctype::newconstr(path, {}); }

// `try_pat` and `candidate` catch Unify and `rejected` but not Failure, so unsupported syntax
// inside a candidate reaches the test instead of counting as a pattern that does not type.
[[noreturn]] void unsupported(std::string_view what) {
  throw Failure("pattern_typer: " + std::string(what) + " not supported");
}

// Drops the module path: `M.x` becomes "x". Variables, and the constructor and label tables of a
// candidate, are looked up by this bare name.
std::string simple_name(const Longident::t* lid) { return Longident::last(lid).str(); }

// ---- Type expressions ----

class type_translator {
 public:
  type_translator(const Env::t* env, int level) : env_(env), level_(level) {}

  type_expr* var(std::string_view name) {
    auto it = vars_.find(std::string(name));
    if (it != vars_.end()) return it->second;
    type_expr* v = node(Types::make_desc(Types::Tvar{.name = interned_string(name)}));
    vars_.emplace(std::string(name), v);
    return v;
  }

  type_expr* transl(const P::core_type* t) {
    const P::core_type_desc* d = t->ptyp_desc;
    switch (d->kind) {
      // Each `_` makes a new variable and is not recorded, so two of them in one type stay
      // independent.
      case P::Ptyp_any::kind_v: return node(Types::make_desc(Types::Tvar{.name = std::nullopt}));
      case P::Ptyp_var::kind_v: return var(as<P::Ptyp_var>(d)->name);
      case P::Ptyp_arrow::kind_v: {
        auto* a = as<P::Ptyp_arrow>(d);
        return node(Types::make_desc(Types::Tarrow{
            .label = a->label, .arg = transl(a->arg), .res = transl(a->res), .commu = Types::commu_ok}));
      }
      case P::Ptyp_tuple::kind_v: {
        std::vector<type_expr*> ts;
        for (const P::core_type* c : as<P::Ptyp_tuple>(d)->types) ts.push_back(transl(c));
        return node(Types::make_desc(Types::Ttuple{.types = arena().make_list(ts)}));
      }
      case P::Ptyp_constr::kind_v: {
        auto* c = as<P::Ptyp_constr>(d);
        // The name has to be in `env_` already. That is why the members of a recursive type group
        // are translated in an environment that holds all their names.
        const Path::t* path = Env::lookup_type(c->lid.loc, c->lid.txt, env_).first;
        std::vector<type_expr*> args;
        for (const P::core_type* a : c->args) args.push_back(transl(a));
        // Each node gets its own memo cell, empty at first, so no recorded expansion is shared
        // between two nodes.
        return node(Types::make_desc(
            Types::Tconstr{.path = path,
                           .args = arena().make_list(args),
                           .abbrev = arena().make<Types::abbrev_memo_cell>(
                               constant_node<Types::Memo_empty>())}));
      }
      case P::Ptyp_variant::kind_v: return variant(as<P::Ptyp_variant>(d));
      default: unsupported("this type expression");
    }
  }

 private:
  type_expr* node(const Types::type_desc* d) { return Types::newty2(level_, d); }

  // Tags are split into present ones and undecided ones (rf_either). With `A` and `B` written, the
  // row closed and `labels` holding just `A`, `A` is present, `B` is undecided and the row ends in
  // a variable. Closed without `labels`, both are present and the row ends in Tnil. An open row
  // has all its tags present and ends in a variable.
  type_expr* variant(const P::Ptyp_variant* v) {
    std::vector<std::pair<interned_string, const Types::row_field*>> fields;
    bool has_either = false;
    for (const P::row_field* f : v->fields) {
      auto* tag = dyn_as<P::Rtag>(f->prf_desc);
      if (!tag) unsupported("an inherited row");
      std::vector<type_expr*> args;
      for (const P::core_type* a : tag->types) args.push_back(transl(a));
      // Without a label list every written tag counts as present; with one, only the tags it names
      // do.
      const bool present =
          !v->labels ||
          std::ranges::any_of(*v->labels, [&](auto& l) { return l == tag->label.txt; });
      const Types::row_field* field;
      if (v->closed == Asttypes::closed_flag::Closed && v->labels && !present) {
        has_either = true;
        // An undecided tag keeps all its argument types and whether it may be constant. A present
        // tag, in the other branch, keeps at most the first type.
        field = Types::rf_either(std::nullopt, tag->constant, arena().make_list(args), false);
      } else {
        std::optional<type_expr*> arg;
        if (!args.empty()) arg = args[0];
        field = Types::rf_present(arg);
      }
      fields.emplace_back(interned_string(tag->label.txt.view()), field);
    }
    // Ordered by the text of the tag, so a row written with `B` before `A` gets the same field
    // order as one written the other way round.
    std::sort(fields.begin(), fields.end(),
              [](auto& a, auto& b) { return a.first.view() < b.first.view(); });
    const bool closed = v->closed == Asttypes::closed_flag::Closed;
    // Even a closed row needs a variable at its end while some tag is undecided; Tnil is used just
    // when all its tags are settled.
    type_expr* more = closed && !has_either
                          ? node(constant_node<Types::Tnil>())
                          : node(Types::make_desc(Types::Tvar{.name = std::nullopt}));
    const Types::row_desc* row =
        Types::create_row(arena().make_list(fields), more, closed, std::nullopt, std::nullopt);
    return node(Types::make_desc(Types::Tvariant{.row = row}));
  }

  const Env::t* env_;
  int level_;
  std::map<std::string, type_expr*> vars_;
};

// ---- Declarations ----

using types::type_decl;

// The field types go through the caller's translator, so an `'a` in a field is the same node as
// the parameter `'a` of the declaration. Labels keep their source order.
arena_list<const Types::label_declaration*> labels(type_translator& tr,
                                                   const arena_list<const P::label_declaration*>& ls) {
  std::vector<const Types::label_declaration*> out;
  for (const P::label_declaration* l : ls)
    out.push_back(make(Types::label_declaration{.ld_id = Ident::create_local(l->pld_name.txt.view()),
                                                .ld_mutable = l->pld_mutable,
                                                .ld_type = tr.transl(l->pld_type),
                                                .ld_loc = l->pld_loc,
                                                .ld_attributes = {},
                                                .ld_uid = Shape::Uid::internal}));
  return arena().make_list(out);
}

// A constructor without arguments comes out as Args_tuple with an empty list. An inline record
// stays a record with its labels and is not flattened into a tuple.
const Types::constructor_arguments* constructor_args(type_translator& tr,
                                                      const P::constructor_arguments* a) {
  if (auto* r = dyn_as<P::Pcstr_record>(a))
    return make(Types::Args_record{.labels = labels(tr, r->labels)});
  std::vector<type_expr*> ts;
  for (const P::core_type* t : as<P::Pcstr_tuple>(a)->types) ts.push_back(tr.transl(t));
  return make(Types::Args_tuple{.types = arena().make_list(ts)});
}

// Needs the same translator as the body of the declaration, since that is what ties the parameter
// `'a` to the uses of `'a` in the body. The annotations on parameters are dropped.
std::vector<type_expr*> params_of(type_translator& tr, const P::type_parameters& ps) {
  std::vector<type_expr*> out;
  for (const auto& [t, annotations] : ps) out.push_back(tr.transl(t));
  return out;
}

bool unboxed(const P::type_declaration* decl) {
  return std::ranges::any_of(decl->ptype_attributes,
                             [](const P::attribute* a) { return a->attr_name.txt == "unboxed"; });
}

// Judged by the written name alone, without looking at the environment: a type constructor without
// arguments whose last component is `float`.
bool is_float(const P::core_type* t) {
  auto* c = dyn_as<P::Ptyp_constr>(t->ptyp_desc);
  return c && c->args.empty() && Longident::last(c->lid.txt).view() == "float";
}

const Types::record_representation* record_repr(const P::type_declaration* decl,
                                                const P::Ptype_record* r) {
  // Tested first, so a record with one float field and the `unboxed` attribute is unboxed and not
  // a float record. Without the attribute, fields `float` and `float` give Record_float, while
  // `float` and `int` give Record_regular.
  if (unboxed(decl)) return make(Types::Record_unboxed{.inlined = false});
  if (std::ranges::all_of(r->labels, [](auto* l) { return is_float(l->pld_type); }))
    return constant_node<Types::Record_float>();
  return constant_node<Types::Record_regular>();
}

}  // namespace pattern_typer_detail

using namespace pattern_typer_detail;

void pattern_typer::declare_external(const P::value_description* v) {
  type_translator tr(env, Btype::generic_level);
  type_expr* t = tr.transl(v->pval_type);
  int64_t arity = 0;
  // Counts the arrows along the result side only: `int -> int -> int` has arity 2 and `(int ->
  // int) -> int` has arity 1. The count is taken from the written type, so an arrow hidden behind
  // a type name is not included.
  for (const P::core_type* c = v->pval_type; auto* a = dyn_as<P::Ptyp_arrow>(c->ptyp_desc);
       c = a->res)
    ++arity;
  // Uses the first string of `pval_prim`, so that list must not be empty.
  auto* prim = arena().make(Primitive::simple(v->pval_prim[0].str(), arity, true));
  env = Env::add_value(Ident::create_local(v->pval_name.txt.view()),
                       make(Types::value_description{
                           .val_type = t,
                           .val_kind = make(Types::Val_primitive{.prim = prim}),
                           .val_loc = v->pval_loc,
                           .val_attributes = {},
                           .val_uid = Shape::Uid::internal}),
                       env);
}

// Each `add_` call returns an extended environment that is assigned back to `env`, so a later
// declaration sees the earlier ones.
pattern_typer::pattern_typer() : env(Env::initial_safe_string()) {}

void pattern_typer::declare(std::string_view source) {
  Lexing::lexbuf lb = source_buffer(source);
  for (const P::structure_item* item : Parse::implementation(lb)) {
    const P::structure_item_desc* d = item->pstr_desc;
    if (auto* group = dyn_as<P::Pstr_type>(d)) {
      // Each name first as an abstract type, so that the group's declarations see each other.
      std::vector<const Ident::t*> ids;
      // `inner` holds the abstract stubs and serves only to resolve names inside the group; `env`
      // receives the full declarations. Both use the identifiers in `ids`. With `type a = A of b
      // and b = B of a`, the path to `b` found through `inner` is therefore the path of the full
      // `b` added to `env` later. New identifiers in the second loop would break that link.
      const Env::t* inner = env;
      for (const P::type_declaration* decl : group->decls) {
        ids.push_back(Ident::create_local(decl->ptype_name.txt.view()));
        type_translator tr(env, Btype::generic_level);
        inner = Env::add_type(false, ids.back(),
                              type_decl(arena().make_list(params_of(tr, decl->ptype_params)),
                                        constant_node<Types::Type_abstract>(), std::nullopt,
                                        decl->ptype_loc),
                              inner);
      }
      for (size_t i = 0; i < ids.size(); ++i) {
        const P::type_declaration* decl = group->decls[i];
        // A translator for each declaration keeps the `'a` of one type apart from the `'a` of the
        // next. It reads `inner`, not `env`, because `env` lacks the group members that have not
        // been reached yet.
        type_translator tr(inner, Btype::generic_level);
        arena_list<type_expr*> params = arena().make_list(params_of(tr, decl->ptype_params));
        // Stays abstract when none of the branches below applies, as in `type t = int`, where only
        // the manifest gets set.
        const Types::type_kind* kind = constant_node<Types::Type_abstract>();
        const P::type_kind* k = decl->ptype_kind;
        if (auto* v = dyn_as<P::Ptype_variant>(k)) {
          std::vector<const Types::constructor_declaration*> cs;
          for (const P::constructor_declaration* c : v->constructors) {
            // The copy is taken after the parameters have been translated, so the constructor
            // shares those nodes, while a variable it introduces itself is new again in the next
            // constructor.
            type_translator ctr = tr;  // a constructor's own variables do not leak out
            const Types::constructor_arguments* args = constructor_args(ctr, c->pcd_args);
            std::optional<type_expr*> res;
            if (c->pcd_res) res = ctr.transl(*c->pcd_res);
            cs.push_back(make(Types::constructor_declaration{
                .cd_id = Ident::create_local(c->pcd_name.txt.view()),
                .cd_args = args,
                .cd_res = res,
                .cd_loc = c->pcd_loc,
                .cd_attributes = {},
                .cd_uid = Shape::Uid::internal}));
          }
          kind = make(Types::Type_variant{
              .cstrs = arena().make_list(cs),
              .repr = unboxed(decl) ? Types::variant_representation::Variant_unboxed
                                    : Types::variant_representation::Variant_regular});
        } else if (auto* r = dyn_as<P::Ptype_record>(k)) {
          kind = make(Types::Type_record{.labels = labels(tr, r->labels), .repr = record_repr(decl, r)});
        } else if (k->kind == P::Ptype_open::kind_v) {
          kind = constant_node<Types::Type_open>();
        }
        std::optional<type_expr*> manifest;
        // Goes through `tr` as well, so the manifest, the kind and the parameters agree on their
        // variables.
        if (decl->ptype_manifest) manifest = tr.transl(*decl->ptype_manifest);
        env = Env::add_type(false, ids[i], type_decl(params, kind, manifest, decl->ptype_loc), env);
      }
      continue;
    }
    if (auto* prim = dyn_as<P::Pstr_primitive>(d)) {
      declare_external(prim->decl);
      continue;
    }
    // These defaults describe an exception: a constructor added to `exn`, without parameters. A
    // type extension replaces the path and the parameters, and both then share the loop below.
    const Path::t* type_path = Predef::path_exn;
    arena_list<const P::extension_constructor*> constructors;
    const P::type_parameters* params = nullptr;
    if (auto* ext = dyn_as<P::Pstr_typext>(d)) {
      type_path = Env::lookup_type(ext->decl->ptyext_path.loc, ext->decl->ptyext_path.txt, env).first;
      constructors = ext->decl->ptyext_constructors;
      params = &ext->decl->ptyext_params;
    } else if (auto* exn = dyn_as<P::Pstr_exception>(d)) {
      constructors = arena().make_list({exn->decl->ptyext_constructor});
    } else {
      unsupported("this structure item");
    }
    for (const P::extension_constructor* c : constructors) {
      auto* decl = dyn_as<P::Pext_decl>(c->pext_kind);
      if (!decl) unsupported("a rebinding");
      // Each constructor translates the parameters anew with its own translator, so two
      // constructors of one extension share no variable nodes.
      type_translator tr(env, Btype::generic_level);
      std::vector<type_expr*> ps;
      if (params) ps = params_of(tr, *params);
      const Types::constructor_arguments* args = constructor_args(tr, decl->args);
      std::optional<type_expr*> res;
      if (decl->res) res = tr.transl(*decl->res);
      const Types::extension_constructor* e = make(Types::extension_constructor{
          .ext_type_path = type_path,
          .ext_type_params = arena().make_list(ps),
          .ext_args = args,
          .ext_ret_type = res,
          .ext_private = Asttypes::private_flag::Public,
          .ext_loc = c->pext_loc,
          .ext_attributes = {},
          .ext_uid = Shape::Uid::internal});
      env = Env::add_extension(false, false, Ident::create_local(c->pext_name.txt.view()), e, env);
    }
  }
}

type_expr* pattern_typer::type(std::string_view source) {
  Lexing::lexbuf lb = source_buffer(source);
  return type_of(Parse::core_type(lb));
}

// Works at the current level and not the generic one, so that unifying a pattern against the
// result can fill in its variables. Each call has its own scope: `'a` in two calls gives two
// variables.
type_expr* pattern_typer::type_of(const P::core_type* t) {
  type_translator tr(env, Ctype::get_current_level());
  return tr.transl(t);
}

namespace pattern_typer_detail {

// A candidate none of whose alternatives types.
struct rejected {};

// Types the patterns of one case: the names it binds, one identifier per name.
class case_typer {
 public:
  // The tables are passed only for a candidate. They are then searched before the environment, and
  // a non-null `constructors` also makes or-patterns drop the alternatives that do not type.
  explicit case_typer(const Env::t* env, const Parmatch::constructor_table* constructors = nullptr,
                      const Parmatch::label_table* labels = nullptr)
      : env_(env), constructors_(constructors), labels_(labels) {}

  // The node carries `expected` itself as its type. `desc` has by then unified it with what the
  // pattern demands, so no separate result type is computed.
  const T::pattern* pat(const P::pattern* p, type_expr* expected) {
    return mk(desc(p, expected), p->ppat_loc, expected);
  }

  // Builds the shape of a guard without checking it: each node gets a new type variable and
  // nothing is unified.
  const T::expression* exp(const P::expression* e) {
    const P::expression_desc* d = e->pexp_desc;
    switch (d->kind) {
      case P::Pexp_ident::kind_v: {
        auto* i = as<P::Pexp_ident>(d);
        const std::string name = simple_name(i->lid.txt);
        // A name bound by the pattern gives its identifier here, so the pattern must be typed
        // before the guard. Other names, operators included, get a new identifier at each
        // occurrence. In `x when x > y`, the `x` of the guard is the one in the pattern, while `>`
        // and `y` are new.
        auto it = vars_.find(name);
        const Ident::t* id = it != vars_.end() ? it->second : Ident::create_local(name);
        type_expr* t = Ctype::newvar();
        return mke(make(T::Texp_ident{.path = Path::ident(id),
                                      .lid = i->lid,
                                      .desc = make(Types::value_description{
                                          .val_type = t,
                                          .val_kind = constant_node<Types::Val_regular>(),
                                          .val_loc = Location::none,
                                          .val_attributes = {},
                                          .val_uid = Shape::Uid::internal})}),
                   e->pexp_loc, t);
      }
      case P::Pexp_constant::kind_v:
        return mke(make(T::Texp_constant{.value = constant(as<P::Pexp_constant>(d)->value).first}),
                   e->pexp_loc, Ctype::newvar());
      case P::Pexp_apply::kind_v: {
        auto* a = as<P::Pexp_apply>(d);
        std::vector<T::argument> args;
        for (const auto& [label, arg] : a->args) args.emplace_back(label, exp(arg));
        return mke(make(T::Texp_apply{.fn = exp(a->fn), .args = arena().make_list(args)}),
                   e->pexp_loc, Ctype::newvar());
      }
      case P::Pexp_tuple::kind_v: {
        std::vector<const T::expression*> es;
        for (const P::expression* x : as<P::Pexp_tuple>(d)->exps) es.push_back(exp(x));
        return mke(make(T::Texp_tuple{.exps = arena().make_list(es)}), e->pexp_loc,
                   Ctype::newvar());
      }
      case P::Pexp_unreachable::kind_v:
        return mke(constant_node<T::Texp_unreachable>(), e->pexp_loc, Ctype::newvar());
      default: unsupported("this guard");
    }
  }

  // The right-hand side: `.` as it is, anything else `()`.
  const T::expression* rhs(const P::expression* e) {
    // Of an ordinary right-hand side only the location is kept. It is never walked, so it may
    // contain syntax that `exp` refuses.
    if (e->pexp_desc->kind == P::Pexp_unreachable::kind_v) return exp(e);
    return mke(make(T::Texp_constant{.value = Asttypes::Const_int{0}}), e->pexp_loc,
               predef(Predef::path_unit));
  }

 private:
  const T::pattern* mk(const T::pattern_desc* d, const Location::t& loc, type_expr* t) {
    return make(T::pattern{.pat_desc = d,
                           .pat_loc = loc,
                           .pat_extra = {},
                           .pat_type = t,
                           .pat_env = env_,
                           .pat_attributes = {}});
  }
  const T::expression* mke(const T::expression_desc* d, const Location::t& loc, type_expr* t) {
    return make(T::expression{.exp_desc = d,
                              .exp_loc = loc,
                              .exp_extra = {},
                              .exp_type = t,
                              .exp_env = env_,
                              .exp_attributes = {}});
  }

  void unify(type_expr* a, type_expr* b) { Ctype::unify(env_, a, b); }

  // p typed, or null with every change undone when it does not type.
  const T::pattern* try_pat(const P::pattern* p, type_expr* expected) {
    // Taken before typing starts, since a failing pattern may already have unified part of
    // `expected`, and the next alternative must not see that.
    const Btype::snapshot snap = Btype::snapshot_now();
    try {
      return pat(p, expected);
    } catch (const Ctype::Unify&) {
    } catch (const rejected&) {
    }
    // This undoes changes to types. Names bound on the way stay in `vars_`, where a later `bind`
    // of the same name finds the same identifier.
    Btype::backtrack(snap);
    return nullptr;
  }

  const Ident::t* bind(std::string_view name) {
    // The null placeholder is filled only when the name is new. Both sides of `A x | B x`
    // therefore get one identifier for `x`.
    auto [it, fresh] = vars_.emplace(std::string(name), nullptr);
    if (fresh) it->second = Ident::create_local(name);
    return it->second;
  }

  std::pair<Asttypes::constant, type_expr*> constant(const P::constant* c) {
    using namespace Asttypes;
    namespace I = Misc::Int_literal_converter;
    switch (c->kind) {
      case P::PConst_int::kind_v: {
        auto* i = as<P::PConst_int>(c);
        const std::string_view text = i->literal.view();
        // The suffix picks both the value and its type: `42` gives a Const_int of type int, `42L`
        // a Const_int64 of type int64.
        if (!i->suffix) return {Const_int{I::int_(text)}, predef(Predef::path_int)};
        switch (*i->suffix) {
          case 'l': return {Const_int32{{I::int32(text)}}, predef(Predef::path_int32)};
          case 'L': return {Const_int64{{I::int64(text)}}, predef(Predef::path_int64)};
          case 'n': return {Const_nativeint{{I::nativeint(text)}}, predef(Predef::path_nativeint)};
          default: unsupported("this integer suffix");
        }
      }
      case P::PConst_char::kind_v:
        return {Const_char{as<P::PConst_char>(c)->value}, predef(Predef::path_char)};
      case P::PConst_string::kind_v: {
        auto* s = as<P::PConst_string>(c);
        std::optional<std::string> delim;
        if (s->delimiter) delim = s->delimiter->str();
        return {Const_string{s->text.str(), s->loc, delim}, predef(Predef::path_string)};
      }
      case P::PConst_float::kind_v:
        return {Const_float{as<P::PConst_float>(c)->literal.str()}, predef(Predef::path_float)};
    }
    Layout::bad_kind();
  }

  // The constructor named `lid`, among those of the expected type when it has it.
  const Types::constructor_description* constructor(const Asttypes::loc<const Longident::t*>& lid,
                                                    type_expr* expected) {
    // A table entry wins over any constructor of the same name in the environment. A name missing
    // from the table goes through the ordinary search.
    if (constructors_)
      if (auto* c = constructors_->find_opt(simple_name(lid.txt))) return *c;
    // The head is expanded first, so an expected type that is an abbreviation leads to the
    // constructors of the type it stands for.
    type_expr* t = Types::repr(Ctype::expand_head(env_, expected));
    if (auto* c = dyn_as<Types::Tconstr>(Types::get_desc(t))) {
      // With `type a = X` and `type b = X`, an `X` expected to have type `a` is taken from `a`,
      // whichever was declared last.
      for (auto& [cstr, use] :
           Env::lookup_all_constructors_from_type(lid.loc, Env::constructor_usage::Constr_pattern,
                                                  c->path, env_, false))
        if (cstr->cdesc_name == simple_name(lid.txt)) return cstr;
    }
    // Reached when the expected type is still a variable or has no such constructor. The name
    // alone decides here, and the unification in `desc` then tells whether the result fits.
    return Env::lookup_constructor(lid.loc, Env::constructor_usage::Constr_pattern, lid.txt, env_,
                                   false);
  }

  // Searches in the same order as `constructor`: the table, the labels of the expected type, then
  // the environment by name.
  const Types::label_description* label(const Asttypes::loc<const Longident::t*>& lid,
                                        type_expr* expected) {
    if (labels_)
      if (auto* l = labels_->find_opt(simple_name(lid.txt))) return *l;
    type_expr* t = Types::repr(Ctype::expand_head(env_, expected));
    if (auto* c = dyn_as<Types::Tconstr>(Types::get_desc(t))) {
      for (auto& [l, use] : Env::lookup_all_labels_from_type(
               lid.loc, Env::label_usage::Label_read, c->path, env_, false))
        if (l->ldesc_name == simple_name(lid.txt)) return l;
    }
    return Env::lookup_label(lid.loc, Env::label_usage::Label_read, lid.txt, env_, false);
  }

  const T::pattern_desc* desc(const P::pattern* p, type_expr* expected) {
    const P::pattern_desc* d = p->ppat_desc;
    switch (d->kind) {
      case P::Ppat_any::kind_v: return constant_node<T::Tpat_any>();
      case P::Ppat_var::kind_v: {
        auto* v = as<P::Ppat_var>(d);
        return make(T::Tpat_var{.id = bind(v->name.txt.view()), .name = v->name});
      }
      case P::Ppat_alias::kind_v: {
        auto* a = as<P::Ppat_alias>(d);
        const T::pattern* inner = pat(a->pat, expected);
        return make(T::Tpat_alias{.pat = inner, .id = bind(a->name.txt.view()), .name = a->name});
      }
      case P::Ppat_constant::kind_v: {
        auto [value, t] = constant(as<P::Ppat_constant>(d)->value);
        unify(expected, t);
        return make(T::Tpat_constant{.value = std::move(value)});
      }
      case P::Ppat_tuple::kind_v: {
        std::vector<type_expr*> ts;
        for (size_t i = 0; i < as<P::Ppat_tuple>(d)->pats.size(); ++i) ts.push_back(Ctype::newvar());
        // Done before the components are typed, so that they see what is known. Against `int *
        // bool`, `(x, true)` first links `ts[0]` to int and `ts[1]` to bool. A tuple of another
        // length makes this throw Unify.
        unify(expected, Ctype::newty(Types::make_desc(Types::Ttuple{.types = arena().make_list(ts)})));
        std::vector<const T::pattern*> ps;
        for (size_t i = 0; i < ts.size(); ++i) ps.push_back(pat(as<P::Ppat_tuple>(d)->pats[i], ts[i]));
        return make(T::Tpat_tuple{.pats = arena().make_list(ps)});
      }
      case P::Ppat_construct::kind_v: {
        auto* c = as<P::Ppat_construct>(d);
        const Types::constructor_description* cstr = constructor(c->lid, expected);
        auto [args, res, existentials] =
            Ctype::instance_constructor(Ctype::Keep_existentials_flexible{}, cstr);
        // The instance has fresh variables, and unifying its result type first fixes the argument
        // types: for `Some x` against `int option`, `args[0]` is int by the time `x` is typed.
        unify(expected, res);
        std::vector<const P::pattern*> written;
        if (c->arg) {
          const P::pattern* a = c->arg->second;
          // Spreads the written argument over the declared ones. With two arguments, `C (p, q)`
          // gives p and q, and `C _` gives `_` twice. With a single argument, `C (p, q)` passes
          // the whole tuple pattern as that argument.
          if (args.size() > 1 && a->ppat_desc->kind == P::Ppat_tuple::kind_v)
            for (const P::pattern* x : as<P::Ppat_tuple>(a->ppat_desc)->pats) written.push_back(x);
          else if (args.size() > 1 && a->ppat_desc->kind == P::Ppat_any::kind_v)
            written.assign(args.size(), a);
          else
            written.push_back(a);
        }
        if (written.size() != args.size()) unsupported("a constructor of another arity");
        std::vector<const T::pattern*> ps;
        for (size_t i = 0; i < args.size(); ++i) ps.push_back(pat(written[i], args[i]));
        return make(T::Tpat_construct{
            .lid = c->lid, .desc = cstr, .args = arena().make_list(ps), .existentials = std::nullopt});
      }
      case P::Ppat_variant::kind_v: {
        auto* v = as<P::Ppat_variant>(d);
        type_expr* t = Types::repr(Ctype::expand_head(env_, expected));
        auto* variant = dyn_as<Types::Tvariant>(Types::get_desc(t));
        // The expected type must already be known to be a variant, since a tag builds no row of
        // its own and does not change the expected one.
        if (!variant) unsupported("a variant tag against a type that is not a variant");
        std::optional<const T::pattern*> arg;
        if (v->arg) {
          // Stays a free variable when the row gives no argument type for the tag. An undecided
          // tag with several types contributes its first.
          type_expr* arg_type = Ctype::newvar();
          Types::row_field_view f =
              Types::row_field_repr(Types::get_row_field(interned_string(v->tag.view()), variant->row));
          if (auto* present = std::get_if<Types::Row_present>(&f); present && present->type)
            arg_type = *present->type;
          else if (auto* either = std::get_if<Types::Row_either>(&f); either && !either->arg_types.empty())
            arg_type = either->arg_types[0];
          arg = pat(*v->arg, arg_type);
        }
        return make(T::Tpat_variant{
            .tag = v->tag, .arg = arg, .row = arena().make<T::row_cell>(T::row_cell{variant->row})});
      }
      case P::Ppat_record::kind_v: {
        auto* r = as<P::Ppat_record>(d);
        std::vector<std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                               const T::pattern*>>
            fields;
        for (const auto& [lid, q] : r->fields) {
          const Types::label_description* l = label(lid, expected);
          auto [vars, arg, res] = Ctype::instance_label(false, l);
          // Repeated for each field: every label comes with its own instance of the record type,
          // and this ties its argument type to the parameters of `expected`.
          unify(expected, res);
          fields.emplace_back(lid, l, pat(q, arg));
        }
        // Puts the fields in declaration order, so `{b; a}` and `{a; b}` give the same list. The
        // subpatterns were typed in written order before this.
        std::stable_sort(fields.begin(), fields.end(), [](auto& a, auto& b) {
          return std::get<1>(a)->ldesc_pos < std::get<1>(b)->ldesc_pos;
        });
        return make(T::Tpat_record{.fields = arena().make_list(fields), .closed = r->closed});
      }
      case P::Ppat_array::kind_v: {
        // One variable serves all elements, so a type fixed by the first element binds the rest.
        type_expr* elt = Ctype::newvar();
        unify(expected, Ctype::newconstr(Predef::path_array, arena().make_list({elt})));
        std::vector<const T::pattern*> ps;
        for (const P::pattern* q : as<P::Ppat_array>(d)->pats) ps.push_back(pat(q, elt));
        return make(T::Tpat_array{.pats = arena().make_list(ps)});
      }
      case P::Ppat_or::kind_v: {
        auto* o = as<P::Ppat_or>(d);
        // Outside candidates both sides must type, and a Unify from either goes to the caller.
        if (!constructors_) {
          const T::pattern* left = pat(o->left, expected);
          const T::pattern* right = pat(o->right, expected);
          return make(T::Tpat_or{.left = left, .right = right, .row = std::nullopt});
        }
        // A candidate keeps the alternatives that type.
        const T::pattern* left = try_pat(o->left, expected);
        // Typed after the left side, whose unifications are kept if it succeeded, so the right
        // side must agree with them.
        const T::pattern* right = try_pat(o->right, expected);
        // Neither side types, so the whole or-pattern fails. An enclosing or-pattern may still
        // drop it and keep its other side; otherwise `candidate` returns nothing.
        if (!left && !right) throw rejected();
        // Only the descriptor of the surviving side is returned, so the node built around it
        // carries the location of the whole or-pattern.
        if (!left || !right) return (left ? left : right)->pat_desc;
        return make(T::Tpat_or{.left = left, .right = right, .row = std::nullopt});
      }
      case P::Ppat_lazy::kind_v: {
        type_expr* inner = Ctype::newvar();
        unify(expected, Ctype::newconstr(Predef::path_lazy_t, arena().make_list({inner})));
        return make(T::Tpat_lazy{.pat = pat(as<P::Ppat_lazy>(d)->pat, inner)});
      }
      case P::Ppat_exception::kind_v:
        // The inner pattern is typed against `exn`; `expected` is neither used nor changed.
        return make(T::Tpat_exception{.pat = pat(as<P::Ppat_exception>(d)->pat, predef(Predef::path_exn))});
      default: unsupported("this pattern");
    }
  }

  const Env::t* env_;
  const Parmatch::constructor_table* constructors_;
  const Parmatch::label_table* labels_;
  // Filled by the pattern and read by the guard of the same case, so a case_typer must not be
  // reused for another case.
  std::map<std::string, const Ident::t*> vars_;
};

}  // namespace pattern_typer_detail

// Each call has its own names, so `x` in two patterns gives two identifiers. Unifications made on
// `expected` remain after the call.
const T::pattern* pattern_typer::pattern(std::string_view source, type_expr* expected) {
  Lexing::lexbuf lb = source_buffer(source);
  return case_typer(env).pat(Parse::pattern(lb), expected);
}

const T::pattern* pattern_typer::pattern_of(const P::pattern* p, type_expr* expected,
                                            const Env::t* in) {
  // A null `in` means the typer's own `env`.
  return case_typer(in ? in : env).pat(p, expected);
}

std::optional<const T::pattern*> pattern_typer::candidate(
    const P::pattern* p, type_expr* expected, const Parmatch::constructor_table& constructors,
    const Parmatch::label_table& labels) {
  const Btype::snapshot snap = Btype::snapshot_now();
  std::optional<const T::pattern*> typed;
  try {
    typed = case_typer(env, &constructors, &labels).pat(p, expected);
  } catch (const Ctype::Unify&) {
  } catch (const rejected&) {
  }
  // Runs after success too, so that one candidate leaves no trace in `expected` for the next. The
  // returned pattern keeps its structure, but the unifications behind its types are undone. The
  // result is empty when typing failed.
  Btype::backtrack(snap);
  return typed;
}

std::vector<const T::case_*> pattern_typer::cases(std::string_view source, type_expr* expected) {
  Lexing::lexbuf lb = source_buffer(source);
  const P::expression* e = Parse::expression(lb);
  arena_list<const P::case_*> cs;
  // Only the cases are used; what a `match` or `try` is applied to is not typed.
  if (auto* m = dyn_as<P::Pexp_match>(e->pexp_desc))
    cs = m->cases;
  else if (auto* f = dyn_as<P::Pexp_function>(e->pexp_desc))
    cs = f->cases;
  else if (auto* t = dyn_as<P::Pexp_try>(e->pexp_desc))
    cs = t->cases;
  else
    unsupported("an expression without cases");
  std::vector<const T::case_*> out;
  for (const P::case_* c : cs) {
    // A new typer per case keeps the names of the cases apart. `expected` is shared, so what one
    // case fixes in it holds for those after it.
    case_typer ct(env);
    const T::pattern* lhs = ct.pat(c->pc_lhs, expected);
    std::optional<const T::expression*> guard;
    if (c->pc_guard) guard = ct.exp(*c->pc_guard);
    out.push_back(make(T::case_{.c_lhs = lhs, .c_guard = guard, .c_rhs = ct.rhs(c->pc_rhs)}));
  }
  return out;
}

}  // namespace tavik::test
