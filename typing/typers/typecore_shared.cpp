/*
 * Supplies the common steps of typing: literals, node building, declaration lookup and
 * error-raising unification. Literals pass through constant, which returns errors as data, and
 * constant_or_raise then attaches a location and environment. The option builders go through
 * predef_construct and mkexp, which place their nodes in the typing arena. The extract functions
 * sort an expanded type into three answers, so a caller can tell a type not known yet from one
 * that is no record or variant. expanded_head lets consecutive checks repeat an expansion without
 * paying for it twice.
 */
#include "tavik/typing/typers/typecore_shared.h"

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp_errors.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_int_literals.h"

namespace tavik::Typecore {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {
using Typing_arena::arena;
}  // namespace

// ---- Literal constants ----

type_expr* type_constant(const Asttypes::constant& c) {
  type_expr* predef = std::visit(
      [](const auto& k) -> type_expr* {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Asttypes::Const_int>) return Predef::type_int;
        if constexpr (std::is_same_v<K, Asttypes::Const_char>) return Predef::type_char;
        if constexpr (std::is_same_v<K, Asttypes::Const_string>) return Predef::type_string;
        if constexpr (std::is_same_v<K, Asttypes::Const_float>) return Predef::type_float;
        if constexpr (std::is_same_v<K, Asttypes::Const_int32>) return Predef::type_int32;
        if constexpr (std::is_same_v<K, Asttypes::Const_int64>) return Predef::type_int64;
        if constexpr (std::is_same_v<K, Asttypes::Const_nativeint>) return Predef::type_nativeint;
      },
      c);
  // The predefined types are shared, so callers get an instance suited to the current level
  // instead of the shared type as it stands.
  return Ctype::instance(predef);
}

result<Asttypes::constant, std::shared_ptr<const error>> constant(const P::constant* c) {
  // decltype(err) keeps the concrete error type, so each error is stored whole and only then seen
  // through a pointer to the base type.
  auto fail = [](auto err) -> result<Asttypes::constant, std::shared_ptr<const error>> {
    return tavik::Error(std::shared_ptr<const error>(std::make_shared<const decltype(err)>(err)));
  };
  switch (c->kind) {
    case P::PConst_int::kind_v: {
      auto* i = as<P::PConst_int>(c);
      std::string_view text = i->literal.view();
      // '\0' stands for a missing suffix, so plain and suffixed integers go through the same
      // selection below.
      char suffix = i->suffix.value_or('\0');
      // The name has two uses: null marks an unknown suffix, anything else names the type in an
      // overflow error. `12l` selects "int32", while `12x` selects null and returns
      // Unknown_literal before any conversion.
      const char* type = suffix == '\0' ? "int"
                         : suffix == 'l' ? "int32"
                         : suffix == 'L' ? "int64"
                         : suffix == 'n' ? "nativeint"
                                         : nullptr;
      if (!type) return fail(Unknown_literal{.literal = std::string(text), .modifier = suffix});
      namespace C = Misc::Int_literal_converter;
      // The converters report a value out of range by throwing Failure, which is caught here to
      // keep the promise of never raising. `3000000000l` exceeds the 32-bit maximum of 2147483647
      // and so becomes Literal_overflow for int32.
      try {
        switch (suffix) {
          case 'l': return Ok(Asttypes::constant(Asttypes::Const_int32{{C::int32(text)}}));
          case 'L': return Ok(Asttypes::constant(Asttypes::Const_int64{{C::int64(text)}}));
          case 'n': return Ok(Asttypes::constant(Asttypes::Const_nativeint{{C::nativeint(text)}}));
          // Only a missing suffix gets here, since unknown ones were refused above.
          default: return Ok(Asttypes::constant(Asttypes::Const_int{C::int_(text)}));
        }
      } catch (const Failure&) {
        return fail(Literal_overflow{.type_name = type});
      }
    }
    case P::PConst_char::kind_v:
      return Ok(Asttypes::constant(Asttypes::Const_char{as<P::PConst_char>(c)->value}));
    case P::PConst_string::kind_v: {
      auto* s = as<P::PConst_string>(c);
      // A missing delimiter stays missing and does not become an empty string, so the two written
      // forms remain distinguishable.
      std::optional<std::string> delimiter;
      if (s->delimiter) delimiter = std::string(s->delimiter->view());
      return Ok(Asttypes::constant(Asttypes::Const_string{
          .text = std::string(s->text.view()), .loc = s->loc, .delimiter = delimiter}));
    }
    case P::PConst_float::kind_v: {
      auto* f = as<P::PConst_float>(c);
      // No suffix is accepted on a float. The text is kept as written, without conversion, so no
      // range error can arise here.
      if (f->suffix)
        return fail(Unknown_literal{.literal = std::string(f->literal.view()), .modifier = *f->suffix});
      return Ok(Asttypes::constant(Asttypes::Const_float{std::string(f->literal.view())}));
    }
  }
  // Each case above returns, so this is reached only when the kind tag matches none of them.
  Layout::bad_kind();
}

Asttypes::constant constant_or_raise(const Env::t* env, const Location::t& loc,
                                     const P::constant* c) {
  auto r = constant(c);
  if (r.is_error()) throw Error(loc, env, r.error());
  return std::move(r.value());
}

// ---- The option type ----

type_expr* type_option(type_expr* ty) {
  // The node gets a memo cell of its own, initially empty, so abbreviation memos are not shared
  // between option types.
  return Ctype::newty(make_desc(Tconstr{
      .path = Predef::path_option,
      .args = arena().make_list({ty}),
      .abbrev = arena().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
}

namespace {

// The predefined constructor `name` (its identifier id) applied to the arguments.
const T::expression* predef_construct(const Env::t* env, const Ident::t* id, const char* name,
                                      arena_list<const T::expression*> args, type_expr* ty,
                                      const Location::t& loc, const Env::t* exp_env) {
  // The name serves only as the written form, with no location because it has no source text. The
  // constructor itself is found by identifier, so a user's own `None` or `Some` in scope cannot
  // take its place.
  const Longident::t* lid = arena().make(Longident::Lid_simple{.name = arena().make_string(name)});
  return mkexp(arena().make(T::Texp_construct{.lid = {lid, Location::none},
                                              .desc = Env::find_ident_constructor(id, env),
                                              .args = args}),
               ty, loc, exp_env);
}

}  // namespace

// ty must already be the full option type, because it becomes the node's type unchanged: pass `int
// option`, not `int`.
const T::expression* option_none(const Env::t* env, type_expr* ty, const Location::t& loc) {
  return predef_construct(env, Predef::ident_none, "None", {}, ty, loc, env);
}

// Unlike option_none, this wraps the type itself. env serves only to find the constructor; the new
// node carries e's environment.
const T::expression* option_some(const Env::t* env, const T::expression* e) {
  return predef_construct(env, Predef::ident_some, "Some", arena().make_list({e}),
                          type_option(e->exp_type), e->exp_loc, e->exp_env);
}

type_expr* extract_option_type(const Env::t* env, type_expr* ty) {
  // The head is expanded first, so an abbreviation such as `type t = int option` also yields int.
  auto* c = dyn_as<Tconstr>(get_desc(Ctype::expand_head(env, ty)));
  TAVIK_ASSERT(c && c->args.size() == 1 && Path::same(c->path, Predef::path_option));
  return c->args[0];
}

// ---- Builders ----

type_expected mk_expected(std::optional<type_expected_explanation> explanation, type_expr* ty) {
  return {.ty = ty, .explanation = explanation};
}

const T::expression* mkexp(const T::expression_desc* desc, type_expr* ty, const Location::t& loc,
                           const Env::t* env) {
  return arena().make(T::expression{.exp_desc = desc,
                                    .exp_loc = loc,
                                    .exp_extra = {},
                                    .exp_type = ty,
                                    .exp_env = env,
                                    .exp_attributes = {}});
}

const T::case_* case_(const T::pattern* lhs, const T::expression* rhs) {
  return arena().make(T::case_{.c_lhs = lhs, .c_guard = std::nullopt, .c_rhs = rhs});
}

// ---- Declarations behind an expected type ----

concrete_record extract_concrete_record(const Env::t* env, type_expr* ty) {
  Ctype::typedecl_extraction x = Ctype::extract_concrete_typedecl(env, ty);
  if (std::holds_alternative<Ctype::Undetermined_declaration>(x)) return Unknown_record{};
  // A declaration that is found but is no record, such as a variant, falls through to No_record,
  // as does a type without any declaration.
  if (auto* d = std::get_if<Ctype::Concrete_declaration>(&x))
    if (auto* r = dyn_as<Type_record>(d->decl->type_kind))
      return Concrete_record{.path = d->path, .decl_path = d->decl_path, .labels = r->labels};
  return No_record{};
}

concrete_variant extract_concrete_variant(const Env::t* env, type_expr* ty) {
  Ctype::typedecl_extraction x = Ctype::extract_concrete_typedecl(env, ty);
  if (std::holds_alternative<Ctype::Undetermined_declaration>(x)) return Unknown_variant{};
  if (auto* d = std::get_if<Ctype::Concrete_declaration>(&x)) {
    if (auto* v = dyn_as<Type_variant>(d->decl->type_kind))
      return Concrete_variant{.path = d->path, .decl_path = d->decl_path, .constructors = v->cstrs};
    // An extensible type has no closed list of constructors, yet it must not be answered with
    // No_variant. An empty list alone does not prove a type extensible, since an ordinary variant
    // declared without constructors gives one too.
    if (d->decl->type_kind->kind == Type_open::kind_v)
      return Concrete_variant{.path = d->path, .decl_path = d->decl_path, .constructors = {}};
  }
  return No_variant{};
}

std::vector<const Ident::t*> extract_label_names(const Env::t* env, type_expr* ty) {
  // The result is kept in a local variable because c points into it.
  concrete_record r = extract_concrete_record(env, ty);
  auto* c = std::get_if<Concrete_record>(&r);
  TAVIK_ASSERT(c);
  std::vector<const Ident::t*> out;
  out.reserve(c->labels.size());
  for (const label_declaration* l : c->labels) out.push_back(l->ld_id);
  return out;
}

// ---- Principality, unification ----

bool is_principal(type_expr* ty) {
  // With -principal, a type below the generic level may owe its shape to the order of inference,
  // so it does not count as known for certain.
  return !Clflags::principal || get_level(ty) == Btype::generic_level;
}

void unify_exp_types(const Location::t& loc, const Env::t* env, type_expr* ty,
                     type_expr* expected) {
  // The two failures differ in kind: a clash is about this expression's type, whereas a tag
  // collision concerns two variant names with the same hash and is therefore raised as an error of
  // type expressions.
  try {
    Ctype::unify(env, ty, expected);
  } catch (const Ctype::Unify& e) {
    throw Error(loc, env,
                Expr_type_clash{
                    .trace = e.error, .explanation = std::nullopt, .expression = std::nullopt});
  } catch (const Ctype::Tags& e) {
    throw Typetexp::Error(loc, env, Typetexp::Tag_hash_collision{.label1 = e.l1, .label2 = e.l2});
  }
}

// ---- Expansion ----

expanded_head::expanded_head(const Env::t* env, type_expr* ty) : env_(env), ty_(ty) {
  // The counter has to be read before expanding, since the comparison afterwards detects new
  // nodes. If it is 41 both times, the head can be reused; if it moves to 42, again() must expand
  // anew.
  const int64_t before = Types::last_node_id();
  head_ = Ctype::expand_head(env, ty);
  repeatable_ = Types::last_node_id() == before;
}

type_expr* expanded_head::again() const {
  // head_ is left untouched, so head() keeps giving the first expansion, while an unrepeatable
  // type is expanded again on each call.
  return repeatable_ ? head_ : Ctype::expand_head(env_, ty_);
}

// ---- Constructor names ----

wrong_kind_sort wrong_kind_sort_of_constructor(const Longident::t* lid) {
  // Only the last component matters, so `M.Some` is judged by `Some` and `M.[]` still counts as a
  // list literal.
  std::string_view last;
  if (auto* s = dyn_as<Longident::Lid_simple>(lid))
    last = s->name.view();
  else if (auto* d = dyn_as<Longident::Lid_dot>(lid))
    last = d->name.view();
  else
    return wrong_kind_sort::Constructor;
  if (last == "true" || last == "false") return wrong_kind_sort::Boolean_literal;
  if (last == "[]" || last == "::") return wrong_kind_sort::List_literal;
  if (last == "()") return wrong_kind_sort::Unit_literal;
  return wrong_kind_sort::Constructor;
}

// ---- Saved typed parts ----

const T::expression* re(const T::expression* e) {
  // The argument is returned so that a typing function can save and return its result in one
  // expression. The pointer is what gets saved, so the node must outlive the saved list.
  Zqt_format::add_saved_type(Zqt_format::Partial_expression{.exp = e});
  return e;
}

const T::pattern* rp(const T::pattern* p) {
  Zqt_format::add_saved_type(
      Zqt_format::Partial_pattern{.category = T::pattern_category::Value, .pat = p});
  return p;
}

const T::pattern* rcp(const T::pattern* p) {
  // The category is the only difference from rp, and it tells readers of the saved parts which
  // kind of pattern the pointer leads to.
  Zqt_format::add_saved_type(
      Zqt_format::Partial_pattern{.category = T::pattern_category::Computation, .pat = p});
  return p;
}

}  // namespace tavik::Typecore
