// Analyses that look at a node's parents rather than its children: limited generalisation
// (generalise only what leads to a root or to generic nodes), the sets of universal variables
// free in each node of a type, and whether a type is generic throughout.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Types {
struct class_type;
}

namespace tavik::Ctype {

using Types::type_expr;

// Makes generic the nodes above the current level that are the root, are already generic, or
// contain such a node; brings every other node above the current level down to it.
void limited_generalize(type_expr* root, type_expr* ty);
void limited_generalize_class_type(type_expr* root, const Types::class_type* cty);

// A node of a type with the nodes that contain it, newest additions first.
struct inverted_node {
  type_expr* node;
  std::vector<inverted_node*> parents;
};
// The inverted graph of a type: a record per node, keyed by representative. The records live
// in `nodes` (stable addresses).
struct inverted_graph {
  Btype::Node_table::t<inverted_node*> table{17};
  std::deque<inverted_node> nodes;
};

// Adds ty and what it contains to the graph, with `parents` as ty's parents.
void inv_type(inverted_graph& graph, const std::vector<inverted_node*>& parents, type_expr* ty);
// For each node of ty, the universal variables inside it that no polymorphic type on the way
// binds; the empty set for a node that is not part of ty.
std::function<Btype::Node_set::t(type_expr*)> compute_univars(type_expr* ty);

// Whether every node reachable from ty is generic; leaves no mark.
bool fully_generic(type_expr* ty);

}  // namespace tavik::Ctype
