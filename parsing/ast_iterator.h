// The default parse-tree iterator: a record of 46 operations, one per kind of node, that walks
// a tree without building anything. It exists to be specialised: copy default_iterator, replace
// the operations for the node kinds of interest, and call the copy. Every operation gets the
// record it was called through as its first argument and reaches sub-nodes through it, so a
// replaced operation sees its nodes at every depth; a replacement runs the default behaviour
// through default_iterator:
//
//   Ast_iterator::iterator it = Ast_iterator::default_iterator;
//   it.data = &count;
//   it.expression = [](const Ast_iterator::iterator& self, const Parsetree::expression* e) {
//     ++*static_cast<int*>(self.data);
//     Ast_iterator::default_iterator.expression(self, e);
//   };
//   it.structure(it, str);
//
// The defaults visit a node's fields first to last, except that a node with a description
// visits its location, then its attributes, then its description, a declaration its location
// and then its attributes after all its other fields, and a type extension its constructors
// before its parameters. Texts, labels, flags and constants are not visited; a located name or
// identifier is visited as its location, but for these names, which are not visited at all:
// variant tags, method names of object types and of `#` calls, locally abstract type names,
// the variables of a polymorphic type, value and method labels of class types and `inherit`
// aliases. Location stacks and the location of a string constant are not visited either.
#pragma once

#include <optional>

#include "tavik/parsing/parsetree.h"

namespace tavik::Ast_iterator {

struct iterator;

// An operation: the record it is called through, and the node.
template <class Node>
using op = void (*)(const iterator& self, Node node);

struct iterator {
  op<const Parsetree::attribute*> attribute;
  op<Parsetree::attributes> attributes;
  op<const Parsetree::binding_op*> binding_op;
  op<const Parsetree::case_*> case_;
  op<arena_list<const Parsetree::case_*>> cases;
  op<const Parsetree::class_declaration*> class_declaration;
  op<const Parsetree::class_description*> class_description;
  op<const Parsetree::class_expr*> class_expr;
  op<const Parsetree::class_field*> class_field;
  op<const Parsetree::class_signature*> class_signature;
  op<const Parsetree::class_structure*> class_structure;
  op<const Parsetree::class_type*> class_type;
  op<const Parsetree::class_type_declaration*> class_type_declaration;
  op<const Parsetree::class_type_field*> class_type_field;
  op<const Parsetree::constructor_declaration*> constructor_declaration;
  op<const Parsetree::expression*> expression;
  op<const Parsetree::extension&> extension;
  op<const Parsetree::extension_constructor*> extension_constructor;
  op<const Parsetree::include_declaration*> include_declaration;
  op<const Parsetree::include_description*> include_description;
  op<const Parsetree::label_declaration*> label_declaration;
  op<const Location::t&> location;
  op<const Parsetree::module_binding*> module_binding;
  op<const Parsetree::module_declaration*> module_declaration;
  op<const Parsetree::module_substitution*> module_substitution;
  op<const Parsetree::module_expr*> module_expr;
  op<const Parsetree::module_type*> module_type;
  op<const Parsetree::module_type_declaration*> module_type_declaration;
  op<const Parsetree::open_declaration*> open_declaration;
  op<const Parsetree::open_description*> open_description;
  op<const Parsetree::pattern*> pattern;
  op<const Parsetree::payload*> payload;
  op<Parsetree::signature> signature;
  op<const Parsetree::signature_item*> signature_item;
  op<Parsetree::structure> structure;
  op<const Parsetree::structure_item*> structure_item;
  op<const Parsetree::core_type*> core_type;
  op<const Parsetree::row_field*> row_field;
  op<const Parsetree::object_field*> object_field;
  op<const Parsetree::type_declaration*> type_declaration;
  op<const Parsetree::type_extension*> type_extension;
  op<const Parsetree::type_exception*> type_exception;
  op<const Parsetree::type_kind*> type_kind;
  op<const Parsetree::value_binding*> value_binding;
  op<const Parsetree::value_description*> value_description;
  op<const Parsetree::with_constraint*> with_constraint;

  // For the replaced operations' own state; the defaults never read it.
  void* data = nullptr;
};

// Built before start-up and never changed.
extern const iterator default_iterator;

// A located name or identifier: its location, through `location`.
template <class T>
void iter_loc(const iterator& self, const Parsetree::loc<T>& l) {
  self.location(self, l.loc);
}

// f(*o) when o holds a value.
template <class T, class F>
void iter_opt(F&& f, const std::optional<T>& o) {
  if (o) f(*o);
}

// The walks of the parts that have no operation of their own.
void iter_functor_param(const iterator& self, const Parsetree::functor_parameter* p);
void iter_constructor_arguments(const iterator& self, const Parsetree::constructor_arguments* a);
void iter_extension_constructor_kind(const iterator& self,
                                     const Parsetree::extension_constructor_kind* k);
// A class field's kind.
void iter_kind(const iterator& self, const Parsetree::class_field_kind* k);
// A class declaration, or a class description or class type declaration.
void class_infos(const iterator& self, const Parsetree::class_declaration* ci);
void class_infos(const iterator& self, const Parsetree::class_description* ci);

}  // namespace tavik::Ast_iterator
