// The generic walks of layout_walk.h over the typed tree and the types layer, instantiated once
// in typed_walks.cpp for what several test files compare and sample: a file that includes this
// header calls those instances instead of compiling its own (each is most of such a file's
// compile time). Another walk still compiles where it is used.
#pragma once

#include <utility>

#include "tavik/parsing/parsetree.h"
#include "tests/support/layout_walk.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/types.h"

// What a walk of the typed tree alone leaves out: the nodes and declarations of the types
// layer, environments, and the parse tree's attributes and patterns that the tree holds (null,
// or what a test provides to the sampler).
#define TAVIK_TEST_TYPED_TREE_LEAVES                                                            \
  tavik::Env::t, tavik::Parsetree::attribute, tavik::Parsetree::pattern,                        \
      tavik::Types::type_expr, tavik::Types::value_description,                                 \
      tavik::Types::constructor_description, tavik::Types::label_description,                   \
      tavik::Types::record_representation, tavik::Types::class_declaration,                     \
      tavik::Types::class_type_declaration, tavik::Types::class_type,                           \
      tavik::Types::class_signature, tavik::Types::module_type, tavik::Types::type_declaration, \
      tavik::Types::extension_constructor, tavik::Types::row_desc, tavik::Types::signature_item, \
      tavik::Primitive::description

namespace tavik::test {

// Samples and comparisons of typed trees (structures and signatures) without their leaves.
using typed_tree_sampler = layout_walk::basic_sampler<TAVIK_TEST_TYPED_TREE_LEAVES>;
using typed_tree_comparer = layout_walk::basic_comparer<TAVIK_TEST_TYPED_TREE_LEAVES>;

using label_pair = std::pair<const Types::label_description*, const Types::label_description*>;
}  // namespace tavik::test

// The values compared whole (leaves included) by the tests of the stored forms, and the trees
// sampled and compared without their leaves.
#define TAVIK_TEST_COMPARED_WHOLE(X)                                                        \
  X(tavik::Types::type_expr*) X(const tavik::Path::t*) X(const tavik::Shape::t*)            \
  X(const tavik::Env::summary*) X(const tavik::Types::signature_item*)                      \
  X(const tavik::Types::constructor_description*) X(const tavik::Types::label_description*) \
  X(tavik::test::label_pair) X(tavik::Zqt_format::binary_annots)
#define TAVIK_TEST_TYPED_TREES(X) \
  X(const tavik::Typedtree::structure*) X(const tavik::Typedtree::signature*)

#define TAVIK_TEST_WHOLE_INSTANCE(T) \
  template bool tavik::test::layout_walk::comparer::equal<T>(T const&, T const&);
#define TAVIK_TEST_TREE_INSTANCES(T)                                                     \
  template bool tavik::test::typed_tree_comparer::equal<T>(T const&, T const&);          \
  template void tavik::test::typed_tree_sampler::reach<T>();                             \
  template T tavik::test::typed_tree_sampler::sample<T>();
// Declared here (so their users do not compile them), defined in typed_walks.cpp.
#define TAVIK_TEST_EXTERN(T) extern TAVIK_TEST_WHOLE_INSTANCE(T)
TAVIK_TEST_COMPARED_WHOLE(TAVIK_TEST_EXTERN)
#undef TAVIK_TEST_EXTERN
#define TAVIK_TEST_EXTERN(T)                                                        \
  extern template bool tavik::test::typed_tree_comparer::equal<T>(T const&, T const&); \
  extern template void tavik::test::typed_tree_sampler::reach<T>();                 \
  extern template T tavik::test::typed_tree_sampler::sample<T>();
TAVIK_TEST_TYPED_TREES(TAVIK_TEST_EXTERN)
#undef TAVIK_TEST_EXTERN
