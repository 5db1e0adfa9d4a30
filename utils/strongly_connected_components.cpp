#include "tavik/utils/strongly_connected_components.h"

#include <algorithm>

namespace tavik::Strongly_connected_components::Kosaraju {

namespace {

// The nodes in the order a depth-first search finishes them: nodes are started in increasing
// number, successors visited in list order. An explicit stack of (node, next successor) frames
// keeps the visiting order of the recursive search without its depth.
std::vector<int> depth_first_order(const graph& g) {
  const size_t n = g.size();
  std::vector<bool> visited(n, false);
  std::vector<int> order;
  order.reserve(n);
  std::vector<std::pair<int, size_t>> stack;
  for (size_t root = 0; root < n; ++root) {
    if (visited[root]) continue;
    visited[root] = true;
    stack.emplace_back(static_cast<int>(root), 0);
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      if (next < g[v].size()) {
        int s = g[v][next++];
        if (!visited[s]) {
          visited[s] = true;
          stack.emplace_back(s, 0);
        }
      } else {
        order.push_back(v);
        stack.pop_back();
      }
    }
  }
  return order;
}

// Each node's predecessors (once per edge), as one array: the predecessors of v are
// sources[first[v]] to sources[first[v + 1] - 1].
struct transposed_graph {
  std::vector<size_t> first;
  std::vector<int> sources;
};

transposed_graph transpose(const graph& g) {
  transposed_graph t;
  t.first.assign(g.size() + 1, 0);
  for (const std::vector<int>& succs : g)
    for (int dst : succs) ++t.first[dst + 1];
  for (size_t v = 0; v < g.size(); ++v) t.first[v + 1] += t.first[v];
  t.sources.resize(t.first[g.size()]);
  std::vector<size_t> fill(t.first.begin(), t.first.end() - 1);
  for (size_t src = 0; src < g.size(); ++src)
    for (int dst : g[src]) t.sources[fill[dst]++] = static_cast<int>(src);
  return t;
}

// The component number of every node: nodes taken in reverse finishing order, each unvisited
// one numbering everything it reaches in the transposed graph through unvisited nodes. Which
// nodes a search reaches, not the order it reaches them in, decides the numbering, so the
// order of the predecessors does not matter here.
std::vector<int> mark(const transposed_graph& t, const std::vector<int>& order, int& count) {
  std::vector<int> component(order.size(), -1);
  std::vector<int> stack;
  count = 0;
  for (size_t i = order.size(); i-- > 0;) {
    int root = order[i];
    if (component[root] >= 0) continue;
    component[root] = count;
    stack.push_back(root);
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      for (size_t j = t.first[v]; j < t.first[v + 1]; ++j) {
        int p = t.sources[j];
        if (component[p] < 0) {
          component[p] = count;
          stack.push_back(p);
        }
      }
    }
    ++count;
  }
  return component;
}

}  // namespace

condensed_graph component_graph(const graph& g) {
  int count = 0;
  std::vector<int> component = mark(transpose(g), depth_first_order(g), count);
  condensed_graph cg;
  cg.component_members.resize(count);
  cg.component_deps.resize(count);
  for (size_t node = 0; node < g.size(); ++node) {
    int c = component[node];
    cg.component_members[c].push_back(static_cast<int>(node));
    for (int s : g[node]) cg.component_deps[c].push_back(component[s]);
  }
  // Members were met in increasing order; they are listed decreasing.
  for (std::vector<int>& members : cg.component_members)
    std::reverse(members.begin(), members.end());
  for (std::vector<int>& deps : cg.component_deps) {
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
  }
  return cg;
}

}  // namespace tavik::Strongly_connected_components::Kosaraju
