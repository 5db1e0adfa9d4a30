#include "tavik/typing/algebra/ctype_limited.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;
using Btype::generic_level;

// ---- Limited generalisation ----

namespace {
// Nodes reached get renumbered levels -1, -2, ... stored in their level field (logged); entry k
// of the graph is the node numbered -1 - k with its parents. The parents of all nodes are links
// of one pool, each node's newest first, so that a node costs no allocation of its own.
class limited_generalization {
 public:
  explicit limited_generalization(type_expr* root) : root_(root) {}

  void invert(type_expr* n, type_expr* parent) {
    // A loop along the fields of an object, each the parent of its rest.
    while (n) {
      check_stack();
      int level = get_level(n);
      if (level > *current_level || level == generic_level) {
        int number = -1 - static_cast<int>(graph_.size());
        graph_.push_back({n, level, no_parent});
        if (parent) add_parent(graph_.back(), parent);
        if (level == generic_level || eq_type(n, root_)) roots_.push_back(n);
        set_level(n, number);
        type_expr* self = n;
        n = Btype::iter_type_expr_but_rest([&](type_expr* t) { invert(t, self); }, self);
        parent = self;
      } else {
        if (level < 0 && parent) add_parent(entry(level), parent);
        return;
      }
    }
  }

  void run(type_expr* ty) {
    try {
      invert(ty, nullptr);
      if (get_level(root_) < 0)
        Btype::iter_type_expr([&](type_expr* t) { invert(t, nullptr); }, root_);
      for (size_t i = roots_.size(); i-- > 0;) generalize_parents(roots_[i]);
    } catch (...) {
      // Out of stack on a deep type: no node keeps a number of this walk for a level.
      for (const node_entry& e : graph_) set_level(e.node, e.level);
      throw;
    }
    for (const node_entry& e : graph_)
      if (get_level(e.node) != generic_level) set_level(e.node, *current_level);
  }

 private:
  static constexpr uint32_t no_parent = UINT32_MAX;
  struct node_entry {
    type_expr* node;
    int level;              // before the walk
    uint32_t last_parent;   // the newest link of the node's parents in the pool
  };
  struct parent_link {
    type_expr* parent;
    uint32_t previous;  // the link of the parent added before, no_parent for the oldest
  };
  // A node of generalize_parents whose parents from next_parent on are still to do.
  struct generalize_frame {
    type_expr* node;
    uint32_t next_parent;
  };

  node_entry& entry(int number) {
    size_t k = static_cast<size_t>(-1 - static_cast<int64_t>(number));
    TAVIK_ASSERT(k < graph_.size());  // only nodes renumbered by this call
    return graph_[k];
  }
  void add_parent(node_entry& e, type_expr* parent) {
    parents_.push_back({parent, e.last_parent});
    e.last_parent = static_cast<uint32_t>(parents_.size() - 1);
  }

  // The recursion over the parents, newest first, with its pending parents on a stack of its
  // own: the fields of an object are each other's parents, as long a chain as the object has
  // methods.
  void generalize_parents(type_expr* root) {
    std::vector<generalize_frame>& pending = pending_;
    pending.clear();
    auto enter = [&](type_expr* n) {
      int number = get_level(n);
      if (number == generic_level) return;
      set_level(n, generic_level);
      pending.push_back({n, entry(number).last_parent});
    };
    enter(root);
    while (!pending.empty()) {
      if (uint32_t i = pending.back().next_parent; i != no_parent) {
        pending.back().next_parent = parents_[i].previous;
        enter(parents_[i].parent);
        continue;
      }
      type_expr* n = pending.back().node;
      pending.pop_back();
      if (auto* v = dyn_as<Tvariant>(get_desc(n))) {
        type_expr* more = row_more(v->row);
        int level = get_level(more);
        if ((level < 0 || level > *current_level) && level != generic_level)
          set_level(more, generic_level);
      }
    }
  }

  type_expr* root_;
  std::vector<node_entry> graph_;
  std::vector<parent_link> parents_;
  std::vector<type_expr*> roots_;  // oldest first
  std::vector<generalize_frame> pending_;
};
}  // namespace

void limited_generalize(type_expr* root, type_expr* ty) {
  limited_generalization(root).run(ty);
}

void limited_generalize_class_type(type_expr* root, const class_type* cty) {
  generalize_class_type_([root](type_expr* ty) { limited_generalize(root, ty); }, cty);
}

// ---- Universal variables ----

void inv_type(inverted_graph& graph, const std::vector<inverted_node*>& parents, type_expr* ty) {
  // A loop along the fields of an object, each the parent of its rest.
  std::vector<inverted_node*> self;
  const std::vector<inverted_node*>* ps = &parents;
  while (ty) {
    check_stack();
    if (inverted_node** known = graph.table.find_opt(repr(ty))) {
      (*known)->parents.insert((*known)->parents.begin(), ps->begin(), ps->end());
      return;
    }
    inverted_node* record = &graph.nodes.emplace_back(inverted_node{ty, *ps});
    Btype::Node_table::add(graph.table, ty, record);
    self.assign(1, record);
    ps = &self;
    ty = Btype::iter_type_expr_but_rest([&](type_expr* t) { inv_type(graph, self, t); }, ty);
  }
}

namespace {
using univar_sets = Btype::Node_table::t<Btype::Node_set::t>;

// u added to the set of every node above r up to the Tpoly nodes that bind it; the nodes still
// to do on a stack of their own, since the fields of an object are each other's parents.
void add_univar(univar_sets& sets, type_expr* u, const inverted_node* r) {
  std::vector<const inverted_node*> todo{r};
  while (!todo.empty()) {
    r = todo.back();
    todo.pop_back();
    if (auto* p = dyn_as<Tpoly>(get_desc(r->node))) {
      bool binds = false;
      for (type_expr* v : p->univars) binds = binds || get_id(v) == get_id(u);
      if (binds) continue;
    }
    if (Btype::Node_set::t* s = sets.find_opt(repr(r->node))) {
      if (Btype::Node_set::mem(u, *s)) continue;
      *s = Btype::Node_set::add(u, *s);
    } else {
      Btype::Node_table::add(sets, r->node, Btype::Node_set::singleton(u));
    }
    for (auto it = r->parents.rbegin(); it != r->parents.rend(); ++it) todo.push_back(*it);
  }
}
}  // namespace

std::function<Btype::Node_set::t(type_expr*)> compute_univars(type_expr* ty) {
  inverted_graph graph;
  inv_type(graph, {}, ty);
  auto sets = std::make_shared<univar_sets>(17);
  Btype::Node_table::iter(
      [&](type_expr* node, inverted_node* record) {
        if (Btype::is_Tunivar(node)) add_univar(*sets, node, record);
      },
      graph.table);
  return [sets](type_expr* t) -> Btype::Node_set::t {
    if (const Btype::Node_set::t* s = sets->find_opt(repr(t))) return *s;
    return {};
  };
}

// ---- Full genericity ----

namespace {
// Marks the generic nodes it meets; false at the first node that is not generic.
bool all_generic(type_expr* ty) {
  // A loop along the fields of an object.
  while (ty) {
    check_stack();
    type_expr* t = repr(ty);
    if (t->level < 0) return true;
    if (t->level != generic_level) return false;
    Btype::flip_mark_node(t);
    bool ok = true;
    ty = Btype::iter_type_expr_but_rest(
        [&](type_expr* s) {
          if (ok) ok = all_generic(s);
        },
        t);
    if (!ok) return false;
  }
  return true;
}
}  // namespace

bool fully_generic(type_expr* ty) {
  bool r;
  try {
    r = all_generic(ty);
  } catch (...) {
    Btype::unmark_type(ty);
    throw;
  }
  Btype::unmark_type(ty);
  return r;
}

}  // namespace tavik::Ctype
