// Least-weight edit scripts between two sequences.
//
// Diffing::Make<D> takes the definitions: D::left and D::right (the elements), D::eq (what a
// successful test of two elements gives), D::diff (what a failed one gives) and D::state (the
// caller's state, threaded through the script from its first change to its last). Its
// builders take the operations as a struct Ops of static functions:
//   int weight(const change&);
//   result<eq, diff> test(const state&, const left&, const right&);
//   update(const change&, const state&), giving the next state (Make_fixed), or the next state
//     and further left elements (Make_left_extensible) or right elements
//     (Make_right_extensible) to append to the sequences while the script is computed;
// and give `diff(state, left elements, right elements)`, the cheapest patch.
//
// The table has a cell per pair of prefixes; each cell is reached from above (a removal), from
// the left (an addition) or diagonally (a keep or an alteration, decided by `test`); on equal
// totals the diagonal wins, then the removal. Elements are copied into the changes of the
// patch: give cheap elements (pointers, small records).
//
// The table takes memory and tests in the product of the two lengths. Past `max_cells` cells
// (Ops::max_cells when Ops has one, else a million) no table is built: the patch is then the
// pairwise one, the elements tested two by two in order and the rest of the longer sequence
// removed or added, with the states threaded through it as through the table's script. It is a
// script that turns the one sequence into the other, though not always the cheapest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/misc_color.h"
#include "tavik/utils/result.h"

namespace tavik::Diffing {

enum class change_class { Deletion, Insertion, Modification, Unchanged };

// The colours of a class: deletions and insertions red and bold, modifications magenta and
// bold, unchanged parts green.
std::vector<Misc::Color::style> style(change_class c);

// The position as "%i. " inside a Misc::Color::Style tag of the class's styles.
void prefix(Format::formatter& ppf, const std::pair<int, change_class>& x);

template <class D>
struct Make {
  struct Removed {
    typename D::left left;
  };
  struct Added {
    typename D::right right;
  };
  struct Kept {
    typename D::left left;
    typename D::right right;
    typename D::eq eq;
  };
  struct Altered {
    typename D::left left;
    typename D::right right;
    typename D::diff diff;
  };
  using change = std::variant<Removed, Added, Kept, Altered>;
  // From the start of both sequences to their end.
  using patch = std::vector<change>;

  static change_class classify(const change& c) {
    switch (c.index()) {
      case 0: return change_class::Deletion;
      case 1: return change_class::Insertion;
      case 2: return change_class::Unchanged;
      default: return change_class::Modification;
    }
  }

 private:
  enum class growth { fixed, left, right };
  template <class Ops, growth G>
  class engine;
  template <class Ops, growth G>
  struct builder {
    static patch diff(const typename D::state& s, const std::vector<typename D::left>& l,
                      const std::vector<typename D::right>& r) {
      return engine<Ops, G>(s, l, r).run();
    }
  };

 public:
  template <class Ops>
  using Make_fixed = builder<Ops, growth::fixed>;
  template <class Ops>
  using Make_left_extensible = builder<Ops, growth::left>;
  template <class Ops>
  using Make_right_extensible = builder<Ops, growth::right>;
};

// The cost table and its filling. A cell (i, j) (i left and j right elements consumed) holds
// the state reached there, the least total weight and the change that led into it. The
// sequences a state knows are kept once in pools and named by number, since neighbouring
// states share them (and in the fixed variant all of them do).
template <class D>
template <class Ops, typename Make<D>::growth G>
class Make<D>::engine {
  using L = typename D::left;
  using R = typename D::right;
  using State = typename D::state;
  static constexpr int64_t no_weight = std::numeric_limits<int64_t>::max();

  // The sequences a cell's state knows, by number in the pools, and the caller's state. In the
  // fixed variant every state knows the given sequences, so only the caller's state is kept.
  struct growing_state {
    uint32_t left_array;
    uint32_t right_array;
    State user_state;
  };
  struct fixed_state {
    static constexpr uint32_t left_array = 0;
    static constexpr uint32_t right_array = 0;
    State user_state;
  };
  using cell_state = std::conditional_t<G == growth::fixed, fixed_state, growing_state>;
  // The change into a cell, without its elements: those are read again from the source
  // cell's arrays when the patch is built.
  struct step {
    static constexpr uint8_t none = 0xff;
    uint8_t kind = none;  // the index of the change in `change`
    std::variant<std::monostate, typename D::eq, typename D::diff> witness;
  };
  struct proposal {
    change c;
    int64_t total;
    size_t source;
  };

 public:
  engine(const State& s, const std::vector<L>& l, const std::vector<R>& r) {
    lefts_.push_back(l);
    rights_.push_back(r);
    if constexpr (G == growth::fixed)
      states_.push_back(cell_state{s});
    else
      states_.push_back(cell_state{0, 0, s});
    weights_.push_back(0);
    steps_.emplace_back();
  }

  patch run() {
    if (!compute_matrix()) return pairwise();
    return construct_patch(select_final_state());
  }

 private:
  static constexpr size_t max_cells() {
    if constexpr (requires { Ops::max_cells; })
      return Ops::max_cells;
    else
      return size_t{1} << 20;
  }

  size_t at(size_t i, size_t j) const { return i * (columns_ + 1) + j; }

  // The table grows until no state knows of elements beyond it; false when it would grow past
  // max_cells.
  bool compute_matrix() {
    for (;;) {
      size_t lines = lines_, columns = columns_;
      for (const std::vector<L>& a : lefts_) lines = std::max(lines, a.size());
      for (const std::vector<R>& a : rights_) columns = std::max(columns, a.size());
      if (lines == lines_ && columns == columns_) return true;
      if (lines >= max_cells() || (lines + 1) * (columns + 1) > max_cells()) return false;
      reshape(lines, columns);
      for (size_t i = 0; i <= lines_; ++i)
        for (size_t j = 0; j <= columns_; ++j) compute_cell(i, j);
    }
  }

  // The pairwise script from the initial state: a test while both sequences have elements
  // left, then removals or additions (the states may append elements on the way).
  patch pairwise() {
    patch out;
    cell_state s = *states_[0];
    size_t i = 0, j = 0;
    for (;;) {
      const std::vector<L>& ls = lefts_[s.left_array];
      const std::vector<R>& rs = rights_[s.right_array];
      std::optional<change> c;
      if (i < ls.size() && j < rs.size()) {
        c = tested(s.user_state, ls[i], rs[j]);
        ++i;
        ++j;
      } else if (i < ls.size()) {
        c = change(Removed{ls[i++]});
      } else if (j < rs.size()) {
        c = change(Added{rs[j++]});
      } else {
        return out;
      }
      s = after(*c, s);
      out.push_back(std::move(*c));
    }
  }

  // A larger table, the old cells copied to the same (i, j).
  void reshape(size_t lines, size_t columns) {
    const size_t cells = (lines + 1) * (columns + 1);
    std::vector<std::optional<cell_state>> states(cells);
    std::vector<int64_t> weights(cells, no_weight);
    std::vector<step> steps(cells);
    for (size_t i = 0; i <= lines_; ++i)
      for (size_t j = 0; j <= columns_; ++j) {
        size_t from = at(i, j), to = i * (columns + 1) + j;
        states[to] = std::move(states_[from]);
        weights[to] = weights_[from];
        steps[to] = std::move(steps_[from]);
      }
    states_ = std::move(states);
    weights_ = std::move(weights);
    steps_ = std::move(steps);
    lines_ = lines;
    columns_ = columns;
  }

  void compute_cell(size_t i, size_t j) {
    const size_t here = at(i, j);
    if (steps_[here].kind != step::none || (i == 0 && j == 0)) return;
    if (j == 0) {
      if (auto p = removal(i, j)) settle(here, std::move(*p));
      return;
    }
    if (i == 0) {
      if (auto p = addition(i, j)) settle(here, std::move(*p));
      return;
    }
    std::optional<proposal> rem = removal(i, j);
    std::optional<proposal> add = addition(i, j);
    std::optional<proposal> best = diagonal(i, j);
    // Compared diagonal first, then removal, then addition: a later one wins only when
    // strictly cheaper.
    for (std::optional<proposal>* p : {&rem, &add})
      if (*p && (!best || (*p)->total < best->total)) best = std::move(*p);
    if (best) settle(here, std::move(*best));
  }

  std::optional<proposal> removal(size_t i, size_t j) {
    const size_t src = at(i - 1, j);
    const std::optional<cell_state>& s = states_[src];
    if (!s || lefts_[s->left_array].size() < i) return std::nullopt;
    change c = Removed{lefts_[s->left_array][i - 1]};
    int64_t total = weights_[src] + Ops::weight(c);
    return proposal{std::move(c), total, src};
  }

  std::optional<proposal> addition(size_t i, size_t j) {
    const size_t src = at(i, j - 1);
    const std::optional<cell_state>& s = states_[src];
    if (!s || rights_[s->right_array].size() < j) return std::nullopt;
    change c = Added{rights_[s->right_array][j - 1]};
    int64_t total = weights_[src] + Ops::weight(c);
    return proposal{std::move(c), total, src};
  }

  std::optional<proposal> diagonal(size_t i, size_t j) {
    const size_t src = at(i - 1, j - 1);
    const std::optional<cell_state>& s = states_[src];
    if (!s || lefts_[s->left_array].size() < i || rights_[s->right_array].size() < j)
      return std::nullopt;
    change c = tested(s->user_state, lefts_[s->left_array][i - 1], rights_[s->right_array][j - 1]);
    int64_t total = weights_[src] + Ops::weight(c);
    return proposal{std::move(c), total, src};
  }

  // The change of a diagonal step: kept when the test succeeds, else altered.
  static change tested(const State& s, const L& l, const R& r) {
    auto t = Ops::test(s, l, r);
    return t.is_ok() ? change(Kept{l, r, std::move(t.value())})
                     : change(Altered{l, r, std::move(t.error())});
  }

  // Stores the winning change, its total and the source's state after the change.
  void settle(size_t here, proposal p) {
    cell_state next = after(p.c, *states_[p.source]);
    step s{static_cast<uint8_t>(p.c.index()), {}};
    if (auto* k = std::get_if<Kept>(&p.c)) s.witness.template emplace<1>(std::move(k->eq));
    if (auto* a = std::get_if<Altered>(&p.c)) s.witness.template emplace<2>(std::move(a->diff));
    states_[here] = std::move(next);
    weights_[here] = p.total;
    steps_[here] = std::move(s);
  }

  cell_state after(const change& c, const cell_state& s) {
    if constexpr (G == growth::fixed) {
      return {Ops::update(c, s.user_state)};
    } else {
      auto [user, extra] = Ops::update(c, s.user_state);
      uint32_t left = s.left_array, right = s.right_array;
      if (!extra.empty()) {
        if constexpr (G == growth::left)
          left = extend(lefts_, left, std::move(extra));
        else
          right = extend(rights_, right, std::move(extra));
      }
      return {left, right, std::move(user)};
    }
  }

  template <class E>
  static uint32_t extend(std::vector<std::vector<E>>& pool, uint32_t from, std::vector<E> extra) {
    std::vector<E> grown = pool[from];
    for (E& e : extra) grown.push_back(std::move(e));
    pool.push_back(std::move(grown));
    return static_cast<uint32_t>(pool.size() - 1);
  }

  // The cheapest complete cell (one whose state's arrays have exactly i and j elements), the
  // first in row order among equals.
  std::optional<std::pair<size_t, size_t>> select_final_state() const {
    std::optional<std::pair<size_t, size_t>> best;
    int64_t best_weight = no_weight;
    for (size_t i = 0; i <= lines_; ++i)
      for (size_t j = 0; j <= columns_; ++j) {
        const std::optional<cell_state>& s = states_[at(i, j)];
        if (!s || lefts_[s->left_array].size() != i || rights_[s->right_array].size() != j)
          continue;
        if (!best || weights_[at(i, j)] < best_weight) {
          best = {i, j};
          best_weight = weights_[at(i, j)];
        }
      }
    return best;
  }

  // Walks back from the end to the origin. Two empty sequences (the origin itself) give the
  // empty patch.
  patch construct_patch(std::optional<std::pair<size_t, size_t>> end) const {
    patch out;
    if (!end) return out;
    auto [i, j] = *end;
    while (i != 0 || j != 0) {
      const step& s = steps_[at(i, j)];
      switch (s.kind) {
        case 0: {
          const cell_state& src = *states_[at(i - 1, j)];
          out.push_back(Removed{lefts_[src.left_array][i - 1]});
          --i;
          break;
        }
        case 1: {
          const cell_state& src = *states_[at(i, j - 1)];
          out.push_back(Added{rights_[src.right_array][j - 1]});
          --j;
          break;
        }
        default: {
          const cell_state& src = *states_[at(i - 1, j - 1)];
          const L& l = lefts_[src.left_array][i - 1];
          const R& r = rights_[src.right_array][j - 1];
          if (s.kind == 2)
            out.push_back(Kept{l, r, std::get<1>(s.witness)});
          else
            out.push_back(Altered{l, r, std::get<2>(s.witness)});
          --i;
          --j;
        }
      }
    }
    return patch(std::make_move_iterator(out.rbegin()), std::make_move_iterator(out.rend()));
  }

  std::vector<std::vector<L>> lefts_;
  std::vector<std::vector<R>> rights_;
  size_t lines_ = 0, columns_ = 0;
  std::vector<std::optional<cell_state>> states_;
  std::vector<int64_t> weights_;
  std::vector<step> steps_;
};

}  // namespace tavik::Diffing
