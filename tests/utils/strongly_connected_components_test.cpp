/*
 * Checks how a dependency graph is condensed into strongly connected components, listed from the
 * roots to the leaves. The small cases go through graph_of, are rendered by describe as one line
 * per component, and are compared as text. The case with an absent node runs in a forked child,
 * and the two graphs of a million nodes go straight to the Kosaraju layer on a worker thread.
 */
#include "tavik/utils/strongly_connected_components.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tavik/utils/numbers.h"

namespace tavik {
namespace {

using Int = Numbers::Int;
using Scc = Strongly_connected_components::Make<Int>;
using edges = std::vector<std::pair<int64_t, std::vector<int64_t>>>;

Scc::dependency_graph graph_of(const edges& es) {
  Scc::dependency_graph g;
  // add gives back the extended graph, so the result has to be assigned to g or the edge list is
  // lost.
  for (const auto& [k, succs] : es) g = g.add(k, Int::Set::of_list(succs));
  return g;
}

// "C[b a]" for Cyclic, "A[a]" for Acyclic, then the component numbers it depends on.
std::vector<std::string> describe(const Scc::dependency_graph& g) {
  std::vector<std::string> out;
  for (const auto& [c, deps] : Scc::component_graph(g)) {
    std::string s;
    if (auto* cyc = std::get_if<Scc::Cyclic>(&c)) {
      s = "C[";
      for (size_t i = 0; i < cyc->members.size(); ++i)
        s += (i ? " " : "") + std::to_string(cyc->members[i]);
    } else {
      s = "A[" + std::to_string(std::get<Scc::Acyclic>(c).node);
    }
    s += "] ->";
    // Dependencies are positions in the returned list, not node names. For 1->{2}, 2->{1,3}, 3->{}
    // the lines are "C[2 1] -> 0 1" and "A[3] ->": the cycle is component 0, depends on itself,
    // and also on component 1.
    for (int d : deps) s += " " + std::to_string(d);
    out.push_back(s);
  }
  return out;
}

TEST(StronglyConnectedComponents, OrderFromRootsToLeaves) {
  struct {
    edges graph;
    std::vector<std::string> components;
  } cases[] = {
      {{}, {}},
      {{{1, {}}}, {"A[1] ->"}},
      {{{1, {1}}}, {"C[1] -> 0"}},
      {{{1, {2}}, {2, {}}}, {"A[1] -> 1", "A[2] ->"}},
      {{{1, {2}}, {2, {1}}}, {"C[2 1] -> 0"}},
      {{{1, {2}}, {2, {1, 3}}, {3, {}}}, {"C[2 1] -> 0 1", "A[3] ->"}},
      // Unconnected nodes: the larger comes first.
      {{{1, {}}, {2, {}}}, {"A[2] ->", "A[1] ->"}},
      // Two cycles, the first reaching the second.
      {{{1, {2, 4}}, {2, {3}}, {3, {1}}, {4, {5}}, {5, {4}}}, {"C[3 2 1] -> 0 1", "C[5 4] -> 1"}},
      // A diamond.
      {{{1, {2, 3}}, {2, {4}}, {3, {4}}, {4, {}}},
       {"A[1] -> 1 2", "A[2] -> 3", "A[3] -> 3", "A[4] ->"}},
  };
  for (const auto& c : cases) {
    Scc::dependency_graph g = graph_of(c.graph);
    EXPECT_EQ(describe(g), c.components);
    EXPECT_EQ(Scc::connected_components_sorted_from_roots_to_leaf(g).size(), c.components.size());
  }
}

TEST(StronglyConnectedComponents, MissingDependency) {
  // Node 2 names 9, which has no entry of its own. The child swallows the exception, so what is
  // compared is the text written to its standard error.
  auto r = test::run_forked([] {
    try {
      Scc::component_graph(graph_of({{1, {2}}, {2, {9}}}));
    } catch (const Misc::Fatal_error&) {
    }
  });
  EXPECT_EQ(r.err, ">> Fatal error: Strongly_connected_components: missing dependency 9\n");
}

// A million-node chain and a million-node cycle, on a thread with an ordinary (8 MiB) stack,
// where a recursive search would overflow.
TEST(StronglyConnectedComponents, LongChainsNeedNoDeepStack) {
  const int n = 1000000;
  Strongly_connected_components::Kosaraju::graph chain(n), cycle(n);
  for (int i = 0; i < n; ++i) {
    if (i + 1 < n) chain[i].push_back(i + 1);
    // The modulo closes the ring: the last node, 999999, points back to 0.
    cycle[i].push_back((i + 1) % n);
  }
  Strongly_connected_components::Kosaraju::condensed_graph c1, c2;
  std::thread worker([&] {
    c1 = Strongly_connected_components::Kosaraju::component_graph(chain);
    c2 = Strongly_connected_components::Kosaraju::component_graph(cycle);
  });
  // c1 and c2 are filled by reference on the worker, so they may be read only after the join.
  worker.join();
  ASSERT_EQ(c1.component_members.size(), static_cast<size_t>(n));
  EXPECT_EQ(c1.component_members[0], std::vector<int>{0});
  EXPECT_EQ(c1.component_deps[0], std::vector<int>{1});
  EXPECT_EQ(c1.component_members[n - 1], std::vector<int>{n - 1});
  EXPECT_TRUE(c1.component_deps[n - 1].empty());
  ASSERT_EQ(c2.component_members.size(), 1u);
  EXPECT_EQ(c2.component_members[0].size(), static_cast<size_t>(n));
  EXPECT_EQ(c2.component_members[0].front(), n - 1);  // decreasing node numbers
  EXPECT_EQ(c2.component_deps[0], std::vector<int>{0});
}

}  // namespace
}  // namespace tavik
