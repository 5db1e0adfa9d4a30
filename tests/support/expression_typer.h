// Typed expressions, structures and classes from source, for the tests of checks that read the
// shape of a typed tree (which names are used where, constructor tags, record representations,
// array element types) rather than its types, until the expression typer exists.
//
// Names are resolved by scope: the variables of patterns, `let`s, `fun`s and cases, modules,
// classes and the instance variables of the enclosing object; then the externals and constructors
// declared through the pattern typer; a name bound nowhere is one free identifier per name
// (`free`). Constructors and labels come from the declarations, patterns from the pattern typer.
// Types are only as precise as the checks need: constants, constructors, records, arrays (their
// elements' types unified) and written constraints have theirs; everything else is a fresh
// variable. Module types are not typed (null), a written module constraint gets the identity
// coercion, a method's body is the expression written (no self parameter), and `[%omitted]` as
// an argument stands for an argument the application leaves out. A form it does not know raises
// Failure naming it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "tests/support/pattern_typer.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::test {

class expression_typer {
 public:
  explicit expression_typer(pattern_typer& types);
  ~expression_typer();

  const Typedtree::expression* expression(std::string_view source);
  // The bindings of `let [rec] ... and ...`, as a structure item.
  arena_list<const Typedtree::value_binding*> bindings(std::string_view source);
  // The classes of `class c1 = ... and ...`, each name bound in every class expression.
  std::vector<const Typedtree::class_infos<const Typedtree::class_expr*>*> classes(
      std::string_view source);
  // The module expression of `module M = ...`.
  const Typedtree::module_expr* module(std::string_view source);

  // The identifier of a value (module) name free in everything typed so far, one per name.
  const Ident::t* free(std::string_view name);
  const Ident::t* free_module(std::string_view name);
  // The identifier last bound to a value, module or class name.
  const Ident::t* bound(std::string_view name);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tavik::test
