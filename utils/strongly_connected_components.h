// Strongly connected components of a finite directed graph, numbered from roots to leaves:
// every component comes before each other component it has an edge to.
#pragma once

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/format.h"
#include "tavik/utils/misc.h"

namespace tavik::Strongly_connected_components {

// Kosaraju's two passes over graphs whose nodes are the integers 0 to n-1.
namespace Kosaraju {

// Entry i lists the successors of node i; duplicates and self-edges are allowed.
using graph = std::vector<std::vector<int>>;

struct condensed_graph {
  // The nodes of each component, in decreasing node number.
  std::vector<std::vector<int>> component_members;
  // The components reached by an edge from each component, increasing, without duplicates; a
  // component lists itself when one of its members has an edge to another (or to itself).
  std::vector<std::vector<int>> component_deps;
};

condensed_graph component_graph(const graph& g);

}  // namespace Kosaraju

// Over an identifiable node type (utils/identifiable.h): Id::t, Id::Set, Id::Map, Id::print.
template <class Id>
struct Make {
  using id = typename Id::t;
  using id_set = typename Id::Set::t;
  // Each node's successors; every successor must itself be a key.
  using dependency_graph = typename Id::Map::template t<id_set>;

  // Two or more nodes, or one node with an edge to itself; members in decreasing Id order.
  struct Cyclic {
    std::vector<id> members;
  };
  // One node without an edge to itself.
  struct Acyclic {
    id node;
  };
  using component = std::variant<Cyclic, Acyclic>;

  static std::vector<component> connected_components_sorted_from_roots_to_leaf(
      const dependency_graph& g) {
    std::vector<component> out;
    for (auto& [c, deps] : component_graph(g)) out.push_back(std::move(c));
    return out;
  }

  // Each component with the numbers of the components it has edges to.
  static std::vector<std::pair<component, std::vector<int>>> component_graph(
      const dependency_graph& g) {
    // Node i is the i-th smallest key; each successor list is in decreasing node number.
    std::vector<id> keys;
    g.iter([&](const id& k, const id_set&) { keys.push_back(k); });
    typename Id::Map::template t<int> numbers;
    for (size_t i = 0; i < keys.size(); ++i) numbers = numbers.add(keys[i], static_cast<int>(i));
    Kosaraju::graph ints(keys.size());
    size_t i = 0;
    g.iter([&](const id&, const id_set& succs) {
      succs.iter([&](const id& succ) {
        const int* n = numbers.find_opt(succ);
        if (!n)
          Misc::fatal_errorf("Strongly_connected_components: missing dependency %a", Id::print,
                             succ);
        ints[i].push_back(*n);
      });
      std::reverse(ints[i].begin(), ints[i].end());
      ++i;
    });
    Kosaraju::condensed_graph cg = Kosaraju::component_graph(ints);
    std::vector<std::pair<component, std::vector<int>>> out;
    out.reserve(cg.component_members.size());
    for (size_t c = 0; c < cg.component_members.size(); ++c) {
      const std::vector<int>& members = cg.component_members[c];
      TAVIK_ASSERT(!members.empty());
      component comp;
      if (members.size() == 1) {
        int v = members[0];
        bool self_loop = false;
        for (int s : ints[v]) self_loop |= s == v;
        if (self_loop)
          comp = Cyclic{{keys[v]}};
        else
          comp = Acyclic{keys[v]};
      } else {
        std::vector<id> ids;
        for (int v : members) ids.push_back(keys[v]);
        comp = Cyclic{std::move(ids)};
      }
      out.emplace_back(std::move(comp), std::move(cg.component_deps[c]));
    }
    return out;
  }
};

}  // namespace tavik::Strongly_connected_components
