// The small functions that pattern, expression and class typing share (part of `Typecore`):
// literal constants, the option type, node builders, the record or variant declaration behind an
// expected type, the principality test, the unification of an expression's type with its
// expected type, the classification of constructor names, and the saving of typed fragments for
// units that fail to type. None keeps state.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/utils/result.h"

namespace tavik::Parsetree {
struct constant;
}

namespace tavik::Typecore {

// ---- Literal constants ----

// An instance of the predefined type of the constant's kind.
type_expr* type_constant(const Asttypes::constant& c);
// The constant, or the error of an integer out of range or an unknown suffix; never raises.
result<Asttypes::constant, std::shared_ptr<const error>> constant(const Parsetree::constant* c);
// The same, raising Error (loc, env, ...) on an error.
Asttypes::constant constant_or_raise(const Env::t* env, const Location::t& loc,
                                     const Parsetree::constant* c);

// ---- The option type ----

// `ty option`, a new node at the current level.
type_expr* type_option(type_expr* ty);
// `None` of type ty at loc.
const Typedtree::expression* option_none(const Env::t* env, type_expr* ty, const Location::t& loc);
// `Some e`, at e's location and in e's environment.
const Typedtree::expression* option_some(const Env::t* env, const Typedtree::expression* e);
// The argument of an option type (an internal assertion fails on any other type).
type_expr* extract_option_type(const Env::t* env, type_expr* ty);

// ---- Builders ----

type_expected mk_expected(std::optional<type_expected_explanation> explanation, type_expr* ty);
// No extras, no attributes.
const Typedtree::expression* mkexp(const Typedtree::expression_desc* desc, type_expr* ty,
                                   const Location::t& loc, const Env::t* env);
// A case without a guard.
const Typedtree::case_* case_(const Typedtree::pattern* lhs, const Typedtree::expression* rhs);

// ---- Declarations behind an expected type ----

struct No_record {};
struct Unknown_record {};  // there may be a declaration, but it cannot be seen
struct Concrete_record {
  const Path::t* path;  // as written in the type
  const Path::t* decl_path;
  arena_list<const Types::label_declaration*> labels;
};
using concrete_record = std::variant<No_record, Unknown_record, Concrete_record>;

struct No_variant {};
struct Unknown_variant {};
// `constructors` is empty for an extensible type.
struct Concrete_variant {
  const Path::t* path;
  const Path::t* decl_path;
  arena_list<const Types::constructor_declaration*> constructors;
};
using concrete_variant = std::variant<No_variant, Unknown_variant, Concrete_variant>;

concrete_record extract_concrete_record(const Env::t* env, type_expr* ty);
concrete_variant extract_concrete_variant(const Env::t* env, type_expr* ty);
// The identifiers of the record's labels, in declaration order (an internal assertion fails when
// the type is not a known record).
std::vector<const Ident::t*> extract_label_names(const Env::t* env, type_expr* ty);

// ---- Expansion ----

// Ctype::expand_head, remembering whether the expansion made a node. One that made none (the
// head expands no further, or through abbreviations already memoised) is repeated exactly by
// expanding the same type again at once in the same environment: the same reads, the levels
// and scopes already right, the same head. One that made nodes would make others (a path
// normalised through a module alias gives a new node each time, an escaping expansion is
// retried), so `again` then expands for real.
class expanded_head {
 public:
  expanded_head(const Env::t* env, type_expr* ty);
  type_expr* head() const { return head_; }
  // The expansion of the same type in the same environment, with nothing changed since.
  type_expr* again() const;

 private:
  const Env::t* env_;
  type_expr* ty_;
  type_expr* head_;
  bool repeatable_;
};

// ---- Principality, unification ----

// Without -principal, always; with it, whether the type is generic.
bool is_principal(type_expr* ty);
// Unifies; a clash raises Error (Expr_type_clash without explanation or expression), two tags of
// one hash raise Typetexp::Error (Tag_hash_collision).
void unify_exp_types(const Location::t& loc, const Env::t* env, type_expr* ty,
                     type_expr* expected);

// ---- Constructor names ----

// By the last name: "true" and "false" are boolean literals, "[]" and "::" list literals, "()" the
// unit literal; anything else, and a functor application, a constructor.
wrong_kind_sort wrong_kind_sort_of_constructor(const Longident::t* lid);

// ---- Saved typed parts ----

// Each puts one part in front of the saved typed parts and gives its argument back: an
// expression, a value pattern, a computation pattern.
const Typedtree::expression* re(const Typedtree::expression* e);
const Typedtree::pattern* rp(const Typedtree::pattern* p);
const Typedtree::pattern* rcp(const Typedtree::pattern* p);

}  // namespace tavik::Typecore
