/*
 * Splits a signature into groups and rebuilds it with one item replaced. next_group cuts one item
 * with its trailing ghosts, next builds on it to gather row types in front and the members of a
 * recursive definition, and replace_in_place walks the groups with next until its callback gives a
 * patch. Input lists are left as they are: a changed signature is a new list in the current arena.
 */
#include "tavik/typing/types/signature_group.h"

#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Signature_group {

using namespace Types;

namespace {

signature drop(signature l, size_t n) { return Typing_arena::current().drop(l, n); }

void append_flat(std::vector<item>& out, const sig_item& x) {
  out.push_back(x.src);
  out.insert(out.end(), x.post_ghosts.begin(), x.post_ghosts.end());
}

// Values, extension constructors and module types have no status; their nullopt differs from
// Rec_next, so next ends a recursive group at them.
std::optional<rec_status> status_of(item x) {
  if (auto r = recursive_sigitem(x)) return r->second;
  return std::nullopt;
}

}  // namespace

std::vector<item> flatten(const sig_item& x) {
  std::vector<item> out;
  append_flat(out, x);
  return out;
}

std::vector<sig_item> rec_items(const rec_group& g) {
  if (auto* single = std::get_if<Not_rec>(&g)) return {single->single};
  return std::get<Rec_group>(g).items;
}

std::optional<std::pair<sig_item, signature>> next_group(signature items) {
  if (items.empty()) return std::nullopt;
  // The number of following items that belong to the first. A class needs four items in all: with
  // three left, 3 <= 3 raises the first assertion. For kinds with no ghosts the count stays 0,
  // which a non-empty list satisfies.
  size_t ghosts = 0;
  switch (items[0]->kind) {
    case Sig_class::kind_v: ghosts = 3; break;
    case Sig_class_type::kind_v: ghosts = 2; break;
    case Sig_value::kind_v:
    case Sig_type::kind_v:
    case Sig_typext::kind_v:
    case Sig_module::kind_v:
    case Sig_modtype::kind_v: break;
  }
  // The positions these assertions have in the design, which reports give.
  if (items.size() <= ghosts) {
    if (ghosts == 3) throw Assert_failure("typing/signature_group", 52, 19);
    throw Assert_failure("typing/signature_group", 59, 19);
  }
  sig_item x{items[0], std::vector<item>(items.begin() + 1, items.begin() + 1 + ghosts)};
  return std::pair{std::move(x), drop(items, 1 + ghosts)};
}

std::optional<std::pair<const Ident::t*, rec_status>> recursive_sigitem(item x) {
  switch (x->kind) {
    case Sig_type::kind_v: return std::pair{as<Sig_type>(x)->id, as<Sig_type>(x)->rec};
    case Sig_module::kind_v: return std::pair{as<Sig_module>(x)->id, as<Sig_module>(x)->rec};
    case Sig_class::kind_v: return std::pair{as<Sig_class>(x)->id, as<Sig_class>(x)->rec};
    case Sig_class_type::kind_v:
      return std::pair{as<Sig_class_type>(x)->id, as<Sig_class_type>(x)->rec};
    case Sig_value::kind_v:
    case Sig_typext::kind_v:
    case Sig_modtype::kind_v: return std::nullopt;
  }
  Layout::bad_kind();
}

std::optional<std::pair<group, signature>> next(signature items) {
  std::vector<item> pre_ghosts;
  for (;;) {
    auto first = next_group(items);
    if (!first) {
      // Row types announce a type that must follow them.
      if (!pre_ghosts.empty()) throw Assert_failure("typing/signature_group", 81, 8);
      return std::nullopt;
    }
    auto& [x, rest] = *first;
    auto rec = recursive_sigitem(x.src);
    // A row type is held back and reading goes on, so several in a row all land in pre_ghosts of
    // the group that follows them.
    if (rec && Btype::is_row_name(Ident::name(rec->first).view())) {
      pre_ghosts.push_back(x.src);
      items = rest;
      continue;
    }
    if (!rec || rec->second == rec_status::Rec_not)
      return std::pair{group{std::move(pre_ghosts), Not_rec{std::move(x)}}, rest};
    Rec_group g;
    g.items.push_back(std::move(x));
    // Statuses first, next, next, first give a group of three, and the fourth item stays in rest
    // to start another group. Reading through next_group keeps a class's ghosts with the class, so
    // they cannot cut the group short.
    while (auto following = next_group(rest)) {
      if (status_of(following->first.src) != rec_status::Rec_next) break;
      g.items.push_back(std::move(following->first));
      rest = following->second;
    }
    return std::pair{group{std::move(pre_ghosts), std::move(g)}, rest};
  }
}

void iter(function_ref<void(const group&)> f, signature sg) {
  for (const group& g : seq(sg)) f(g);
}

signature update_rec_next(rec_status rs, signature rem) {
  // rs is the status of the removed item. When a later member was removed, the first one is still
  // in place and nothing has to change.
  if (rs == rec_status::Rec_next || rem.empty()) return rem;
  item first = rem[0];
  item rebuilt = nullptr;
  if (auto* t = dyn_as<Sig_type>(first); t && t->rec == rec_status::Rec_next) {
    Sig_type n = *t;
    n.rec = rs;
    rebuilt = Typing_arena::current().make(std::move(n));
  } else if (auto* m = dyn_as<Sig_module>(first); m && m->rec == rec_status::Rec_next) {
    Sig_module n = *m;
    n.rec = rs;
    rebuilt = Typing_arena::current().make(std::move(n));
  }
  if (!rebuilt) return rem;
  // Items are const and may be shared with other lists, so the promoted copy goes into a new list.
  std::vector<item> out(rem.begin(), rem.end());
  out[0] = rebuilt;
  return Typing_arena::current().make_list(out);
}

namespace detail {

std::optional<signature> replace_in_place(
    function_ref<std::optional<in_place_patch>(const std::vector<item>&, item)> f, signature sg) {
  std::vector<item> before;  // in signature order
  signature rest = sg;
  while (auto read = next(rest)) {
    auto& [g, after] = *read;
    std::vector<sig_item> items = rec_items(g.body);
    for (size_t i = 0; i < items.size(); ++i) {
      std::optional<in_place_patch> patch = f(g.pre_ghosts, items[i].src);
      if (!patch) continue;
      std::vector<item> out = std::move(before);
      // The patch's ghosts stand in for the group's pre ghosts, so a callback that wants to keep
      // those must return them in the patch.
      out.insert(out.end(), patch->ghosts.begin(), patch->ghosts.end());
      for (size_t j = 0; j < i; ++j) append_flat(out, items[j]);
      if (patch->replace_by) out.push_back(*patch->replace_by);
      // a's own ghosts go with it.
      std::vector<item> tail;
      for (size_t j = i + 1; j < items.size(); ++j) append_flat(tail, items[j]);
      tail.insert(tail.end(), after.begin(), after.end());
      signature tail_list = Typing_arena::current().make_list(tail);
      // Only a removal can leave a group without its first item. Removing a from a (first), b
      // (next) turns b into first; a replacement keeps the status its maker gave it.
      if (auto rs = status_of(items[i].src); rs && !patch->replace_by)
        tail_list = update_rec_next(*rs, tail_list);
      out.insert(out.end(), tail_list.begin(), tail_list.end());
      return Typing_arena::current().make_list(out);
    }
    before.insert(before.end(), g.pre_ghosts.begin(), g.pre_ghosts.end());
    for (const sig_item& x : items) append_flat(before, x);
    rest = after;
  }
  return std::nullopt;
}

}  // namespace detail

}  // namespace tavik::Signature_group
