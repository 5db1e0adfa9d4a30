// The raw dumps of trees (parsing/printast.cpp, typing/typedtree/printtyped.cpp) recurse per level
// of nesting, but follow a node's last child in a loop: the long chains that source writes flat
// (the statements of a sequence, the parameters of a function or functor, the elements of a list
// literal, the arrows of a type, the alternatives of an or-pattern) then cost no stack frame per
// link. What the links still have to print after the node the loop goes on with, the "]" of a
// list whose last element it is, a line after that or a sibling that comes after it, waits in a
// dump_chain.
//
// `Line` prints a line of the dump without arguments at a level (its indentation, the text).
#pragma once

#include <optional>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"

namespace tavik {

template <class Node, void (*Line)(int, Format::formatter&, const Format::format_string<>&)>
class dump_chain {
 public:
  // After the node the loop goes on with: `node` at `level`.
  void then(int level, const Node* node) { rest_.push_back({level, node, ""}); }
  // After the node the loop goes on with: the line `text` at `level`.
  void then_line(int level, const Format::format_string<>& text) {
    rest_.push_back({level, nullptr, text});
  }

  // "[" and the elements of a list but the last, which the caller dumps next at level i + 1,
  // leaving the "]" to the chain; "[]" and null for an empty list.
  template <class T, class F>
  const T* list_but_last(int i, const F& print, Format::formatter& f, const arena_list<T>& l) {
    if (l.empty()) {
      Line(i, f, "[]\n");
      return nullptr;
    }
    Line(i, f, "[\n");
    for (size_t k = 0; k + 1 < l.size(); ++k) print(i + 1, f, l[k]);
    then_line(i, "]\n");
    return &l.back();
  }

  // The same for a list of nodes of the chain's kind: its last node, to be dumped at `at`.
  template <class F>
  const Node* last_element(int i, const F& print, Format::formatter& f,
                           const arena_list<const Node*>& l, int& at) {
    const Node* const* last = list_but_last(i, print, f, l);
    at = i + 1;
    return last ? *last : nullptr;
  }

  // "None", or "Some" before the value, which the caller dumps next at `at`.
  const Node* option_last(int i, Format::formatter& f, const std::optional<const Node*>& x,
                          int& at) {
    at = i + 1;
    Line(i, f, x ? Format::format_string<>("Some\n") : Format::format_string<>("None\n"));
    return x ? *x : nullptr;
  }

  // The next node to dump and its level, once the lists that end before it are closed; false
  // when the chain is done.
  bool next(Format::formatter& f, int& level, const Node*& node) {
    while (!rest_.empty()) {
      const rest r = rest_.back();
      rest_.pop_back();
      if (r.node) {
        level = r.level;
        node = r.node;
        return true;
      }
      Line(r.level, f, r.text);
    }
    return false;
  }

 private:
  struct rest {
    int level;
    const Node* node;  // or null, for
    Format::format_string<> text;
  };
  std::vector<rest> rest_;
};

}  // namespace tavik
