// The instances that typed_walks.h declares.
#include "tests/support/typed_walks.h"

TAVIK_TEST_COMPARED_WHOLE(TAVIK_TEST_WHOLE_INSTANCE)
TAVIK_TEST_TYPED_TREES(TAVIK_TEST_TREE_INSTANCES)
