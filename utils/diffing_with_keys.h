// Diffs of lists of named items, told in the terms a reader expects: items that changed, were
// inserted or deleted, two items that swapped places, and an item that moved.
//
// The fixed diff engine (utils/diffing.h) runs on the numbered lists; its patch is then read
// again: a deletion and an insertion of items with one key become a move, and two alterations
// whose keys cross become a swap, provided the caller's test accepts the items paired by key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/diffing.h"
#include "tavik/utils/map.h"

namespace tavik::Diffing_with_keys {

// An item and its position in its list, from 1.
template <class T>
struct positioned {
  int pos;
  T data;
};

template <class T>
std::vector<positioned<T>> with_pos(const std::vector<T>& l) {
  std::vector<positioned<T>> out;
  out.reserve(l.size());
  for (size_t i = 0; i < l.size(); ++i) out.push_back({static_cast<int>(i + 1), l[i]});
  return out;
}

// D: left and right (the items), eq (a successful test), diff (the caller's reason for a
// mismatch), state.
template <class D>
struct Make {
  using left = positioned<typename D::left>;
  using right = positioned<typename D::right>;

  // The difference reported for a changed item; the caller's test builds these.
  struct Name_differs {
    int pos;
    std::string got;       // the left item's name
    std::string expected;  // the right item's name
    bool types_match;      // the items agree apart from their names
  };
  struct Type_differs {
    int pos;
    typename D::left got;
    typename D::right expected;
    typename D::diff reason;
  };
  using mismatch = std::variant<Name_differs, Type_differs>;

  static int mismatch_pos(const mismatch& m) {
    return std::visit([](const auto& x) { return x.pos; }, m);
  }

  struct Keyed_mismatch {
    mismatch m;
  };
  struct Keyed_swap {
    std::pair<int, int> pos;  // the first and the second left position
    std::string first_key;
    std::string second_key;
  };
  struct Keyed_move {
    std::string key;
    int got;       // the left position
    int expected;  // the right position
  };
  struct Keyed_insert {
    int pos;
    typename D::right item;
  };
  struct Keyed_delete {
    int pos;
    typename D::left item;
  };
  using change = std::variant<Keyed_mismatch, Keyed_swap, Keyed_move, Keyed_insert, Keyed_delete>;

  // Mismatches, swaps and moves are modifications.
  static Diffing::change_class classify(const change& c) {
    if (std::holds_alternative<Keyed_insert>(c)) return Diffing::change_class::Insertion;
    if (std::holds_alternative<Keyed_delete>(c)) return Diffing::change_class::Deletion;
    return Diffing::change_class::Modification;
  }

  // The change's positions inside a Misc::Color::Style tag of its class: "%i. " for a
  // mismatch, an insertion or a deletion, "%i<->%i. " for a swap, "%i->%i. " (right position,
  // then left) for a move.
  static void prefix(Format::formatter& ppf, const change& c) {
    Format::pp_open_stag(ppf, std::make_shared<Misc::Color::Style>(Diffing::style(classify(c))));
    if (auto* m = std::get_if<Keyed_mismatch>(&c))
      Format::fprintf(ppf, "%i. ", mismatch_pos(m->m));
    else if (auto* s = std::get_if<Keyed_swap>(&c))
      Format::fprintf(ppf, "%i<->%i. ", s->pos.first, s->pos.second);
    else if (auto* v = std::get_if<Keyed_move>(&c))
      Format::fprintf(ppf, "%i->%i. ", v->expected, v->got);
    else if (auto* i = std::get_if<Keyed_insert>(&c))
      Format::fprintf(ppf, "%i. ", i->pos);
    else
      Format::fprintf(ppf, "%i. ", std::get<Keyed_delete>(c).pos);
    Format::pp_close_stag(ppf);
  }

  // The plain engine over numbered items, with mismatches as differences.
  struct plain_defs {
    using left = Make::left;
    using right = Make::right;
    using eq = typename D::eq;
    using diff = mismatch;
    using state = typename D::state;
  };
  using Plain = Diffing::Make<plain_defs>;

  // Ops: weight(const Plain::change&), test(state, left, right) giving result<eq, mismatch>,
  // update(const Plain::change&, state), key_left(const D::left&) and key_right(const
  // D::right&) giving texts.
  template <class Ops>
  struct Make_diff {
    static std::vector<change> diff(const typename D::state& s,
                                    const std::vector<typename D::left>& l,
                                    const std::vector<typename D::right>& r) {
      typename Plain::patch p = Plain::template Make_fixed<Ops>::diff(s, with_pos(l), with_pos(r));
      tables t = two_cycles(s, p);
      std::vector<change> out;
      for (const typename Plain::change& c : p)
        if (std::optional<change> k = refine(t, c)) out.push_back(std::move(*k));
      return out;
    }

   private:
    using State = typename D::state;
    using key_pair = std::pair<std::string, std::string>;

    // One side of a pairing, or both once they met. A later record on the same side replaces
    // an earlier one.
    template <class Lp, class Rp>
    struct half {
      enum kind_t { Left_half, Right_half, Both_halves } kind;
      int pos;  // for one side only
      State state;
      std::optional<Lp> left_payload;
      std::optional<Rp> right_payload;
    };
    using edge = half<std::pair<left, right>, std::pair<left, right>>;
    using move_half = half<left, right>;

    struct tables {
      Map::t<key_pair, edge> swaps;  // keyed by the two keys in ascending order
      Map::t<std::string, move_half> moves;
    };

    static key_pair ordered(const std::string& a, const std::string& b) {
      return a <= b ? key_pair{a, b} : key_pair{b, a};
    }

    template <class H>
    static H merge_edge(H n, const H* e) {
      if (!e || e->kind == n.kind) return n;
      if (e->kind == H::Both_halves) return *e;
      const H& l = n.kind == H::Left_half ? n : *e;
      const H& r = n.kind == H::Left_half ? *e : n;
      // The state of the later half (the left one on equal positions).
      return H{H::Both_halves, 0, r.pos > l.pos ? r.state : l.state, l.left_payload,
               r.right_payload};
    }

    template <class K, class H>
    static Map::t<K, H> file(const Map::t<K, H>& m, const K& k, H n) {
      return m.add(k, merge_edge(std::move(n), m.find_opt(k)));
    }

    // Files every deletion and insertion by key, and every alteration by its pair of keys,
    // with the state reached before the change.
    static tables two_cycles(State s, const typename Plain::patch& p) {
      tables t;
      for (const typename Plain::change& c : p) {
        if (auto* x = std::get_if<typename Plain::Removed>(&c)) {
          t.moves = file(t.moves, Ops::key_left(x->left.data),
                         move_half{move_half::Left_half, x->left.pos, s, x->left, std::nullopt});
        } else if (auto* y = std::get_if<typename Plain::Added>(&c)) {
          t.moves = file(t.moves, Ops::key_right(y->right.data),
                         move_half{move_half::Right_half, y->right.pos, s, std::nullopt, y->right});
        } else if (auto* a = std::get_if<typename Plain::Altered>(&c)) {
          std::string kx = Ops::key_left(a->left.data), ky = Ops::key_right(a->right.data);
          std::pair<left, right> items{a->left, a->right};
          if (kx <= ky)
            t.swaps = file(t.swaps, key_pair{kx, ky},
                           edge{edge::Left_half, a->left.pos, s, items, std::nullopt});
          else
            t.swaps = file(t.swaps, key_pair{ky, kx},
                           edge{edge::Right_half, a->left.pos, s, std::nullopt, items});
        }
        s = Ops::update(c, s);
      }
      return t;
    }

    static std::optional<Keyed_move> move(const tables& t, const std::string& key) {
      const move_half* h = t.moves.find_opt(key);
      if (!h || h->kind != move_half::Both_halves) return std::nullopt;
      const left& l = *h->left_payload;
      const right& r = *h->right_payload;
      if (!Ops::test(h->state, l, r).is_ok()) return std::nullopt;
      return Keyed_move{key, l.pos, r.pos};
    }

    static std::optional<Keyed_swap> swap(const tables& t, const left& x, const right& y) {
      std::string kx = Ops::key_left(x.data), ky = Ops::key_right(y.data);
      const edge* h = t.swaps.find_opt(ordered(kx, ky));
      if (!h || h->kind != edge::Both_halves) return std::nullopt;
      const auto& [x1, y1] = *h->left_payload;
      const auto& [x2, y2] = *h->right_payload;
      if (!Ops::test(h->state, x1, y2).is_ok() || !Ops::test(h->state, x2, y1).is_ok())
        return std::nullopt;
      return Keyed_swap{{x1.pos, x2.pos}, kx, ky};
    }

    // A move is told where the item was inserted, a swap at its first alteration. A deletion
    // or insertion gives way to a move only when it is one of the move's two ends: with a key
    // repeated in a list, the other items of that key are still reported, once each.
    static std::optional<change> refine(const tables& t, const typename Plain::change& c) {
      if (auto* x = std::get_if<typename Plain::Removed>(&c)) {
        auto m = move(t, Ops::key_left(x->left.data));
        if (m && m->got == x->left.pos) return std::nullopt;
        return Keyed_delete{x->left.pos, x->left.data};
      }
      if (auto* y = std::get_if<typename Plain::Added>(&c)) {
        auto m = move(t, Ops::key_right(y->right.data));
        if (m && m->expected == y->right.pos) return *m;
        return Keyed_insert{y->right.pos, y->right.data};
      }
      if (auto* a = std::get_if<typename Plain::Altered>(&c)) {
        if (auto s = swap(t, a->left, a->right)) {
          if (s->pos.first == a->left.pos) return *s;
          return std::nullopt;
        }
        return Keyed_mismatch{a->diff};
      }
      return std::nullopt;  // kept
    }
  };
};

}  // namespace tavik::Diffing_with_keys
