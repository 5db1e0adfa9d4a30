// The generic walks of layout_walk.h, instantiated once for the parse tree: comparison.
#include "tests/support/layout_walk.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::test {

namespace {
// Walks both values with one comparer and returns its report, which is empty when nothing differs.
// When locations are ignored, the comparer is built to skip the type Location::t wherever it
// occurs.
template <class T>
std::string difference(const T& a, const T& b, location_check l) {
  layout_walk::comparer c = l == location_check::compared
                                ? layout_walk::comparer()
                                : layout_walk::comparer::skipping<Location::t>();
  c.equal(a, b);
  return c.difference();
}
}  // namespace

std::string tree_difference(const Parsetree::structure& a, const Parsetree::structure& b,
                            location_check l) {
  return difference(a, b, l);
}
std::string tree_difference(const Parsetree::signature& a, const Parsetree::signature& b,
                            location_check l) {
  return difference(a, b, l);
}
// `T` is deduced from `a` alone, as type_identity_t keeps `b` out of deduction. The body is
// visible only in this source file, so other files can link just against the instantiations made
// below.
template <class T>
std::string tree_difference(const T* a, const std::type_identity_t<T>* b, location_check l) {
  return difference(a, b, l);
}

namespace P = Parsetree;
// A record type added to the tree needs its name here before tests can pass it to
// `tree_difference`; without it the call compiles but does not link.
#define TAVIK_TREE_RECORDS(X)                                                                    \
  X(toplevel_phrase) X(constant) X(attribute) X(payload) X(core_type) X(row_field) X(object_field) X(pattern) \
  X(expression) X(case_) X(binding_op) X(value_binding) X(module_type) X(module_expr)             \
  X(signature_item) X(structure_item) X(value_description) X(module_declaration)                \
  X(module_substitution) X(module_type_declaration) X(module_binding) X(open_description)       \
  X(open_declaration) X(include_description) X(include_declaration) X(type_declaration)         \
  X(constructor_declaration) X(label_declaration) X(type_extension) X(type_exception)           \
  X(extension_constructor) X(class_type) X(class_signature) X(class_type_field) X(class_expr)    \
  X(class_structure) X(class_field) X(class_field_kind) X(class_declaration)                    \
  X(class_type_declaration)
// Puts `P::` before the name, so the list holds unqualified Parsetree names.
#define TAVIK_INSTANTIATE(T) \
  template std::string tree_difference<P::T>(const P::T*, const P::T*, location_check);
TAVIK_TREE_RECORDS(TAVIK_INSTANTIATE)

}  // namespace tavik::test
