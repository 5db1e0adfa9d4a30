// The check of recursive value definitions: which right-hand sides of a `let rec` (and which
// class expressions of a recursive class definition) may be evaluated before the values they
// define exist.
//
// A right-hand side is first classified by the size of its value (`size_class`): `Static` when
// a block of the right size can be allocated before the right-hand side is evaluated and filled
// in afterwards, `Dynamic` otherwise. Then every identifier it mentions is given the mode in
// which it is used (`Mode::t`): not at all, under a function (delayed), stored into a new block
// (guarded), returned as the value itself, or inspected (dereferenced). A static right-hand side
// may use the defined names delayed or guarded; a dynamic one may not use them at all.
//
// A judgement maps the mode in which a term's value is used by its context to the modes of the
// identifiers it uses (a usage environment). Each judgement below comes in two forms: applied to
// a mode (`expression(e, m)`, what the walk runs) and as a value (`expression(e)`, a
// `term_judgement`, for composing with the combinators). Everything here is pure and stateless.
//
// Start with `is_valid_recursive_expression` at the bottom.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/ident.h"

namespace tavik::Rec_check {

// ---- Modes ----

namespace Mode {
// In increasing rank; the rank is the enumerator's value.
enum class t : uint8_t { Unused, Delayed, Guarded, Returned, Dereferenced };

constexpr int rank(t m) { return static_cast<int>(m); }
constexpr bool equal(t a, t b) { return a == b; }
// The one of higher rank.
constexpr t join(t a, t b) { return rank(a) >= rank(b) ? a : b; }
// How a term used in mode `outer` uses what one of its sub-terms uses in mode `inner`.
t compose(t outer, t inner);
}  // namespace Mode

// ---- Usage environments ----

namespace Usage_env {
// An identifier absent from the map is unused; one may also be bound to `Unused` (composing
// with `Unused` keeps the identifiers), which `equal` tells apart from absence.
using t = Ident::Map::t<Mode::t>;
using ident = const Ident::t*;

inline t empty() { return t(); }
inline t single(ident id, Mode::t m) { return t::singleton(id, m); }
Mode::t find(ident id, const t& env);
// Each identifier at the join of its modes on both sides.
t join(const t& a, const t& b);
t join_list(const std::vector<t>& envs);
// Each mode composed under `m` (outer).
t compose(Mode::t m, const t& env);
// The identifiers of `ids`, in their order, used in mode `Returned` or `Dereferenced`.
std::vector<ident> unguarded(const t& env, const std::vector<ident>& ids);
// The identifiers of `ids`, in their order, used in any mode but `Unused`.
std::vector<ident> dependent(const t& env, const std::vector<ident>& ids);
inline t remove(ident id, const t& env) { return env.remove(id); }
t remove_list(const std::vector<ident>& ids, const t& env);
// The identifier's mode, and the environment without it.
std::pair<Mode::t, t> take(ident id, const t& env);
bool equal(const t& a, const t& b);
}  // namespace Usage_env

// ---- Judgements and their combinators ----

// From the mode of the context to the uses the term makes.
using term_judgement = std::function<Usage_env::t(Mode::t)>;
// From the mode of the context and the uses made in the binding's scope to the uses of the whole
// construct.
using binding_judgement = std::function<Usage_env::t(Mode::t, const Usage_env::t&)>;

term_judgement empty();
term_judgement join(std::vector<term_judgement> js);
term_judgement remove_id(const Ident::t* id, term_judgement j);
term_judgement remove_ids(std::vector<const Ident::t*> ids, term_judgement j);
// `j << inner`: j used in mode `inner` by its parent.
term_judgement operator<<(term_judgement j, Mode::t inner);
// `b >> j`: the binding b over the judgement j of its scope.
term_judgement operator>>(binding_judgement b, term_judgement j);

// f (an item to its judgement) over an optional item, or over the items of a list or array,
// joined from the first to the last.
template <class F, class T>
term_judgement option(F f, std::optional<T> item) {
  if (!item) return empty();
  return f(*item);
}
template <class F, class Items>
term_judgement list(F f, Items items) {
  return [f = std::move(f), items = std::move(items)](Mode::t m) {
    Usage_env::t env;
    for (const auto& x : items) env = Usage_env::join(env, f(x)(m));
    return env;
  };
}
template <class F, class Items>
term_judgement array(F f, Items items) {
  return list(std::move(f), std::move(items));
}

Usage_env::t remove_pat(const Typedtree::pattern* p, const Usage_env::t& env);
Usage_env::t remove_patlist(const std::vector<const Typedtree::pattern*>& ps,
                            const Usage_env::t& env);

// ---- Size classes ----

enum class size_class : uint8_t { Static, Dynamic };
// The classes of the identifiers bound by variable patterns of the `let`s met so far.
using size_env = Ident::tbl<size_class>;

size_class classify_expression(const Typedtree::expression* e);
size_class classify_expression(const size_env& env, const Typedtree::expression* e);
// Every binding is classified in `env` as given: no binding of one `let` sees another, even
// under `rec`.
size_env classify_value_bindings(Asttypes::rec_flag rec, const size_env& env,
                                 const arena_list<const Typedtree::value_binding*>& bindings);
size_class classify_path(const size_env& env, const Path::t* path);
// A primitive "%makemutable" of one argument: a reference cell.
bool is_ref(const Types::value_description* vd);
// An omitted argument: the application builds a closure.
bool is_abstracted_arg(const Typedtree::argument& arg);

// ---- Judgements of expressions, bindings and cases ----

Usage_env::t expression(const Typedtree::expression* e, Mode::t m);
term_judgement expression(const Typedtree::expression* e);
Usage_env::t path(const Path::t* p, Mode::t m);
term_judgement path(const Path::t* p);
Usage_env::t binding_op(const Typedtree::binding_op* bop, Mode::t m);
term_judgement binding_op(const Typedtree::binding_op* bop);
// The uses of the case without its pattern's variables, and the mode in which it uses the
// value it matches.
std::pair<Usage_env::t, Mode::t> case_(const Typedtree::case_* c, Mode::t m);
Usage_env::t case_env(const Typedtree::case_* c, Mode::t m);
term_judgement case_env(const Typedtree::case_* c);
// The mode in which p uses the value it matches, given the uses made in its scope.
Mode::t pattern(const Typedtree::pattern* p, const Usage_env::t& scope);
bool is_destructuring_pattern(const Typedtree::pattern* p);
Usage_env::t value_bindings(Asttypes::rec_flag rec,
                            const arena_list<const Typedtree::value_binding*>& bindings, Mode::t m,
                            const Usage_env::t& scope);
binding_judgement value_bindings(Asttypes::rec_flag rec,
                                 arena_list<const Typedtree::value_binding*> bindings);
Usage_env::t arg(const Typedtree::argument& a, Mode::t m);
term_judgement arg(const Typedtree::argument& a);
Usage_env::t field(const Typedtree::record_label_definition* def, Mode::t m);
term_judgement field(const Typedtree::record_label_definition* def);

// ---- Judgements of modules and classes ----

Usage_env::t modexp(const Typedtree::module_expr* me, Mode::t m);
term_judgement modexp(const Typedtree::module_expr* me);
// The judgement of a module under coercion c: k of the mode the coercion uses the module in,
// or, under an alias coercion, the aliased path in that mode instead.
term_judgement coercion(const Typedtree::module_coercion* c,
                        std::function<term_judgement(Mode::t)> k);
Usage_env::t structure(const Typedtree::structure* s, Mode::t m);
Usage_env::t structure_item(const Typedtree::structure_item* item, Mode::t m,
                            const Usage_env::t& scope);
binding_judgement structure_item(const Typedtree::structure_item* item);
Usage_env::t module_binding(std::optional<const Ident::t*> id, const Typedtree::module_expr* me,
                            Mode::t m, const Usage_env::t& scope);
binding_judgement module_binding(std::optional<const Ident::t*> id,
                                 const Typedtree::module_expr* me);
Usage_env::t open_declaration(const Typedtree::open_declaration* od, Mode::t m,
                              const Usage_env::t& scope);
binding_judgement open_declaration(const Typedtree::open_declaration* od);
using module_pair = std::pair<std::optional<const Ident::t*>, const Typedtree::module_expr*>;
Usage_env::t recursive_module_bindings(const std::vector<module_pair>& bindings, Mode::t m,
                                       const Usage_env::t& scope);
binding_judgement recursive_module_bindings(std::vector<module_pair> bindings);
// One pair of a recursive module definition binding the identifiers `ids`.
Usage_env::t binding(const std::vector<const Ident::t*>& ids, const module_pair& b, Mode::t m,
                     const Usage_env::t& scope);
Usage_env::t class_expr(const Typedtree::class_expr* ce, Mode::t m);
term_judgement class_expr(const Typedtree::class_expr* ce);
Usage_env::t class_structure(const Typedtree::class_structure* cs, Mode::t m);
Usage_env::t class_field(const Typedtree::class_field* cf, Mode::t m);
Usage_env::t class_field_kind(const Typedtree::class_field_kind* k, Mode::t m);
Usage_env::t extension_constructor(const Typedtree::extension_constructor* ext, Mode::t m);
const Ident::t* class_id(const Typedtree::class_infos<const Typedtree::class_expr*>* ci);
// One class of a structure item whose classes are `ids`, without them.
Usage_env::t class_declaration(const std::vector<const Ident::t*>& ids,
                               const Typedtree::class_infos<const Typedtree::class_expr*>* ci,
                               Mode::t m);

// ---- Acceptance ----

// Whether `e`, a right-hand side of a `let rec` defining `ids`, may be evaluated first.
bool is_valid_recursive_expression(const std::vector<const Ident::t*>& ids,
                                   const Typedtree::expression* e);
// Whether `ce`, a class expression of a recursive definition of the classes `ids`, may be.
bool is_valid_class_expr(const std::vector<const Ident::t*>& ids, const Typedtree::class_expr* ce);

}  // namespace tavik::Rec_check
