// A signature read as groups of items that belong together. A class is followed by the three
// ghost items it implies and a class type by its two; the hidden row type of a private row type
// comes before the type that uses it; the items of one recursive definition of types, modules or
// classes carry their recursion status (first, then next). The type printer prints signatures a
// group at a time; module typing walks and patches them with `replace_in_place`, which replaces
// one item without breaking these ties.
//
// Signatures built by the type checker always have the ghosts; a damaged one (a class without
// its ghosts, row types with no item after them) raises Assert_failure. New lists are made in
// the types layer's current arena.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Signature_group {

using item = const Types::signature_item*;

// An item with the ghost items that follow it.
struct sig_item {
  item src;
  std::vector<item> post_ghosts;
};

// A single item outside any recursive definition, or the items of one, in signature order.
struct Not_rec {
  sig_item single;
};
struct Rec_group {
  std::vector<sig_item> items;
};
using rec_group = std::variant<Not_rec, Rec_group>;

struct group {
  // The hidden row types read before the group, in signature order.
  std::vector<item> pre_ghosts;
  rec_group body;
};

// The source item, then its ghosts.
std::vector<item> flatten(const sig_item& x);
std::vector<sig_item> rec_items(const rec_group& g);

// The first item with its ghosts, and the items after them.
std::optional<std::pair<sig_item, Types::signature>> next_group(Types::signature items);
// The identifier and recursion status of a type, module, class or class-type item.
std::optional<std::pair<const Ident::t*, Types::rec_status>> recursive_sigitem(item x);
// The first group and the items after it.
std::optional<std::pair<group, Types::signature>> next(Types::signature items);

// The groups of a signature, read as they are iterated.
class seq {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = group;
    using difference_type = std::ptrdiff_t;
    using pointer = const group*;
    using reference = const group&;

    iterator() = default;
    explicit iterator(Types::signature rest) : cur_(next(rest)) {}
    const group& operator*() const { return cur_->first; }
    const group* operator->() const { return &cur_->first; }
    iterator& operator++() {
      cur_ = next(cur_->second);
      return *this;
    }
    // Only the end compares: an iterator is at the end when no group is left.
    bool operator==(const iterator& o) const { return !cur_ && !o.cur_; }

   private:
    std::optional<std::pair<group, Types::signature>> cur_;
  };

  explicit seq(Types::signature sg) : sg_(sg) {}
  iterator begin() const { return iterator(sg_); }
  iterator end() const { return {}; }

 private:
  Types::signature sg_;
};

void iter(function_ref<void(const group&)> f, Types::signature sg);

template <class A, class F>
A fold(F&& f, A acc, Types::signature sg) {
  for (const group& g : seq(sg)) acc = f(std::move(acc), g);
  return acc;
}

// rem after the first item of a recursive group was removed: a type or module item with the
// next status in front becomes the first (unless rs is next itself).
Types::signature update_rec_next(Types::rec_status rs, Types::signature rem);

// What replaces an item and the pre ghosts of its group.
struct in_place_patch {
  std::vector<item> ghosts;
  std::optional<item> replace_by;
};

namespace detail {
std::optional<Types::signature> replace_in_place(
    function_ref<std::optional<in_place_patch>(const std::vector<item>&, item)> f,
    Types::signature sg);
}

// f (the pre ghosts of the item's group, the item) for each item in turn, until f gives
// (information, patch): then the information and the signature with the item and its ghosts
// replaced by the patch. None when f accepts no item. f's exceptions pass through.
template <class F>
auto replace_in_place(F&& f, Types::signature sg) {
  using result = std::invoke_result_t<F&, const std::vector<item>&, item>;
  using info_t = typename result::value_type::first_type;
  std::optional<info_t> info;
  std::optional<Types::signature> out = detail::replace_in_place(
      [&](const std::vector<item>& ghosts, item x) -> std::optional<in_place_patch> {
        result r = f(ghosts, x);
        if (!r) return std::nullopt;
        info.emplace(std::move(r->first));
        return std::move(r->second);
      },
      sg);
  std::optional<std::pair<info_t, Types::signature>> answer;
  if (out) answer.emplace(std::move(*info), *out);
  return answer;
}

}  // namespace tavik::Signature_group
