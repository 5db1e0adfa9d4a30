// Mappers over parse trees: a record of one operation per node kind, each taking the record
// itself and a node and returning the rebuilt node.
//
// `default_mapper` rebuilds every node it is given through the node builders, reaching each
// sub-node through the record it was called with, so a copy of it with some operations replaced
// applies them at every depth:
//
//   Ast_mapper::mapper m = Ast_mapper::default_mapper;
//   m.expression = [](const mapper& self, const expression* e) {
//     ...;  return Ast_mapper::default_mapper.expression(self, e);
//   };
//
// The default operations visit the fields of a constructor from the last to the first (a replaced
// operation that records what it sees observes that order), and lists first to last. The rebuilt
// tree equals the input but for two losses: the location stacks of core types, patterns and
// expressions come back empty, and a floating-attribute class field or class type field comes
// back without attributes of its own. Nodes are built in `Ast_helper::arena()`; texts, flags,
// locations and constants other than string constants are shared with the input.
//
// The second half of the module is the protocol of tree rewriters (programs that rewrite a tree
// file into another): see ast_mapper_rewriter.cpp and the declarations below.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/utils/location_t.h"

namespace tavik::Location {
struct report;
}

namespace tavik::Ast_mapper {

namespace P = Parsetree;

struct mapper {
  template <class T>
  using op = std::function<T(const mapper& self, T node)>;

  op<const P::attribute*> attribute;
  op<P::attributes> attributes;
  op<const P::binding_op*> binding_op;
  op<const P::case_*> case_;
  op<arena_list<const P::case_*>> cases;
  op<const P::class_declaration*> class_declaration;
  op<const P::class_description*> class_description;
  op<const P::class_expr*> class_expr;
  op<const P::class_field*> class_field;
  op<const P::class_signature*> class_signature;
  op<const P::class_structure*> class_structure;
  op<const P::class_type*> class_type;
  op<const P::class_type_declaration*> class_type_declaration;
  op<const P::class_type_field*> class_type_field;
  op<const P::constant*> constant;
  op<const P::constructor_declaration*> constructor_declaration;
  op<const P::expression*> expression;
  op<P::extension> extension;
  op<const P::extension_constructor*> extension_constructor;
  op<const P::include_declaration*> include_declaration;
  op<const P::include_description*> include_description;
  op<const P::label_declaration*> label_declaration;
  op<Location::t> location;
  op<const P::module_binding*> module_binding;
  op<const P::module_declaration*> module_declaration;
  op<const P::module_substitution*> module_substitution;
  op<const P::module_expr*> module_expr;
  op<const P::module_type*> module_type;
  op<const P::module_type_declaration*> module_type_declaration;
  op<const P::open_declaration*> open_declaration;
  op<const P::open_description*> open_description;
  op<const P::pattern*> pattern;
  op<const P::payload*> payload;
  op<P::signature> signature;
  op<const P::signature_item*> signature_item;
  op<P::structure> structure;
  op<const P::structure_item*> structure_item;
  op<const P::core_type*> core_type;
  op<const P::type_declaration*> type_declaration;
  op<const P::type_extension*> type_extension;
  op<const P::type_exception*> type_exception;
  op<const P::type_kind*> type_kind;
  op<const P::value_binding*> value_binding;
  op<const P::value_description*> value_description;
  op<const P::with_constraint*> with_constraint;
};

// The default record, built by init() and never changed after.
extern const mapper& default_mapper;

// ---- Fixed routines of the default operations ----
//
// Parts that have no operation of their own; a record cannot replace them, but they call the
// record's operations for what they hold.

// The same value with its location through `location`.
template <class T>
Asttypes::loc<T> map_loc(const mapper& m, const Asttypes::loc<T>& l) {
  Location::t loc = m.location(m, l.loc);
  return {l.txt, loc};
}
// f of a present value; nothing stays nothing.
template <class F, class T>
auto map_opt(F&& f, const std::optional<T>& x) -> std::optional<decltype(f(*x))> {
  if (!x) return std::nullopt;
  return f(*x);
}
// Pairs and triples, the components mapped last to first.
template <class F, class A, class B>
auto map_fst(F&& f, const std::pair<A, B>& p) {
  return std::pair{f(p.first), p.second};
}
template <class F, class A, class B>
auto map_snd(F&& f, const std::pair<A, B>& p) {
  return std::pair{p.first, f(p.second)};
}
template <class F1, class F2, class A, class B>
auto map_tuple(F1&& f1, F2&& f2, const std::pair<A, B>& p) {
  auto b = f2(p.second);
  auto a = f1(p.first);
  return std::pair{a, b};
}
template <class F1, class F2, class F3, class A, class B, class C>
auto map_tuple3(F1&& f1, F2&& f2, F3&& f3, const std::tuple<A, B, C>& t) {
  auto c = f3(std::get<2>(t));
  auto b = f2(std::get<1>(t));
  auto a = f1(std::get<0>(t));
  return std::tuple{a, b, c};
}

const P::row_field* row_field(const mapper& m, const P::row_field* f);
const P::object_field* object_field(const mapper& m, const P::object_field* f);
const P::functor_parameter* map_functor_param(const mapper& m, const P::functor_parameter* p);
const P::constructor_arguments* map_constructor_arguments(const mapper& m,
                                                          const P::constructor_arguments* a);
const P::extension_constructor_kind* map_extension_constructor_kind(
    const mapper& m, const P::extension_constructor_kind* k);
// Of a class field (`val` or `method`).
const P::class_field_kind* map_kind(const mapper& m, const P::class_field_kind* k);
// A class declaration, description or class type declaration, its body through `body`.
const P::class_declaration* class_infos(
    const mapper& m, const P::class_declaration* ci,
    const std::function<const P::class_expr*(const P::class_expr*)>& body);
const P::class_type_declaration* class_infos(
    const mapper& m, const P::class_type_declaration* ci,
    const std::function<const P::class_type*(const P::class_type*)>& body);

// ---- Tree rewriters ----
//
// A rewriter is a program that reads a tree file, maps the tree and writes the result to another
// tree file. The tree travels with a first attribute item, "tavik.ppx.context", whose record
// carries the driver's settings and the cookie table; see ast_mapper_rewriter.cpp.

// Makes the mapper once the input's context is restored.
using mapper_constructor = std::function<mapper()>;
// Makes the mapper from the extra arguments of a rewriter's command line.
using rewriter = std::function<mapper(const std::vector<std::string>& extra_args)>;

// The tool name the context carried in ("_none_" at start-up).
extern std::string tool_name_ref;
std::string tool_name();
// What `register_` calls; at start-up, one that ignores the name and runs `run_main`.
extern std::function<void(const std::string& name, const rewriter& r)> register_function_ref;

// The cookie table, handed from one rewriter run to the next through the driver. Values are
// copied into memory that lasts for the run.
std::optional<const P::expression*> get_cookie(const std::string& name);
void set_cookie(const std::string& name, const P::expression* value);

// An error as an extension node "tavik.error": the main message as a string, then each
// sub-message as a nested "tavik.error" extension item. Invalid_argument for a report that is not
// an error.
P::extension extension_of_error(const Location::report& r);
// A "tavik.ppwarning" attribute holding the text, at loc.
const P::attribute* attribute_of_warning(const Location::t& loc, const std::string& text);

// The tree with the context item in front, made from the current settings.
P::structure add_ppx_context_str(const std::string& tool_name, const P::structure& str);
P::signature add_ppx_context_sig(const std::string& tool_name, const P::signature& sg);
// The tree without a leading context item; with `restore`, its settings and cookies are applied
// first (all or, on a malformed field, none: a Location::Error).
P::structure drop_ppx_context_str(bool restore, const P::structure& str);
P::signature drop_ppx_context_sig(bool restore, const P::signature& sg);

// Rewrites the tree file `source` into `target`, with the mapper made after the input's context
// is restored. A damaged input fails (Failure, End_of_file, Location::Error) before anything is
// written.
void apply_lazy(const std::string& source, const std::string& target,
                const mapper_constructor& make_mapper);
void apply(const std::string& source, const std::string& target, const mapper& m);
// A rewriter program's main: "[extra_args] <infile> <outfile>" from Sys::argv(). Ends the process
// with status 2 on a usage error or any failure.
void run_main(const rewriter& r);
// Calls register_function_ref.
void register_(const std::string& name, const rewriter& r);

namespace detail {
void init_rewriter();
}

// Start-up: builds the default record; the cookie table, tool name and registration hook get
// their starting values (also the reset of the rewriter state).
void init();

}  // namespace tavik::Ast_mapper
