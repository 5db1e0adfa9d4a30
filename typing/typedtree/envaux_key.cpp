// The key of the cache of rebuilt environments: equality by structure over the declared layouts
// of everything a summary holds, and a hash that reads a bounded part of the key. Kept apart
// from the replay: the comparison is one template instantiated over the whole types layer.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/typedtree/envaux.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/layout_traits.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Envaux {

namespace {

using Layout::family;
using Layout::is_arena_array_ptr;
using Layout::is_list;
using Layout::is_optional;
using Layout::is_tree_map;
using Layout::is_tree_set;
using Layout::is_tuple;
using Layout::is_variant;
using Layout::stored_apart;

// Equality by structure. Objects held by pointer are the same when they are one object, or
// when their fields are; a pair of objects met again during one comparison counts as equal, so
// that cycles (type graphs have them) end. Summaries are compared entry by entry in a loop, not
// by recursion through `previous`: they are as long as the environments are big.
class structure {
 public:
  // Each round compares one pair of entries. The entry before is not descended into: `compare`
  // leaves it in `next_`, and the loop goes on from there. It ends with true once both cursors are
  // one object, which covers a shared tail and a pair of nulls.
  bool summaries(const Env::summary* a, const Env::summary* b) {
    while (a != b) {
      if (!seen_.insert({a, b}).second) return true;
      if (a->kind != b->kind) return false;
      // An entry without a predecessor leaves this pair null, which ends the loop. Two distinct
      // empty summaries thus compare equal.
      next_ = {nullptr, nullptr};
      tavik_dispatch(*a, [&](const auto& x) {
        using C = std::remove_cvref_t<decltype(x)>;
        // The cast is valid because the kinds were found equal just above.
        if constexpr (Layout::has_fields<C>) fields(x, static_cast<const C&>(*b));
      });
      if (differs_) return false;
      a = next_.first;
      b = next_.second;
    }
    return true;
  }

  // Must run on a fresh object: `differs_` is never set back to false, so an earlier difference
  // would count here too.
  bool substs(const Subst::t* a, const Subst::t* b) {
    if (a == b) return true;
    if (a->for_saving != b->for_saving) return false;
    // Copied into optionals so that locations compare by value, with null equal only to null.
    auto loc = [](const Location::t* l) {
      return l ? std::optional<Location::t>(*l) : std::nullopt;
    };
    compare(loc(a->loc_override), loc(b->loc_override));
    maps(a->module_map, b->module_map);
    maps(a->modtype_map, b->modtype_map);
    if (differs_) return false;
    // Bindings are paired by position, so both maps must list their keys in the same order.
    auto ra = a->type_map.bindings();
    auto rb = b->type_map.bindings();
    if (ra.size() != rb.size()) return false;
    for (size_t i = 0; i < ra.size() && !differs_; ++i) {
      compare(ra[i].first, rb[i].first);
      replacements(ra[i].second, rb[i].second);
    }
    return !differs_;
  }

 private:
  template <class V>
  void maps(const Subst::path_map<V>& a, const Subst::path_map<V>& b) {
    auto ba = a.bindings();
    auto bb = b.bindings();
    // This also keeps the loop from running, so with 3 bindings against 2 nothing is read past the
    // end of `bb`.
    if (ba.size() != bb.size()) differs_ = true;
    for (size_t i = 0; i < ba.size() && !differs_; ++i) {
      compare(ba[i].first, bb[i].first);
      compare(ba[i].second, bb[i].second);
    }
  }

  // Whatever is not a `Replace_path` is taken as a `Type_function`; a third kind would need its
  // own branch.
  void replacements(const Subst::type_replacement* a, const Subst::type_replacement* b) {
    if (a == b) return;
    if (a->kind != b->kind) {
      differs_ = true;
      return;
    }
    if (const auto* x = dyn_as<Subst::Replace_path>(a)) {
      compare(x->path, as<Subst::Replace_path>(b)->path);
    } else {
      const auto* f = as<Subst::Type_function>(a);
      const auto* g = as<Subst::Type_function>(b);
      compare(f->params, g->params);
      compare(f->body, g->body);
    }
  }

  template <class R>
  void fields(const R& a, const R& b) {
    // `zip_fields` still visits the remaining fields after a difference; the test makes those
    // visits do nothing.
    Layout::zip_fields(a, b, [this](size_t, const auto& x, const auto& y) {
      if (!differs_) compare(x, y);
    });
  }

  // Picks the comparison from the static type and reports through `differs_` rather than a result.
  // The order of the branches matters: the summary pointer must come before the general pointer
  // branch, which would otherwise recurse once per entry.
  template <class T>
  void compare(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, const Env::summary*>) {
      // The entry before: the loop of `summaries` goes on with it.
      next_ = {a, b};
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      if (a != b) differs_ = true;
    } else if constexpr (std::is_same_v<T, arena_string> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, interned_string>) {
      if (std::string_view(a) != std::string_view(b)) differs_ = true;
    } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint>) {
      if (a.value != b.value) differs_ = true;
    } else if constexpr (is_list<T>::value) {
      // Equal sizes let the loop test only the end of `a`.
      if (a.size() != b.size()) {
        differs_ = true;
        return;
      }
      auto x = a.begin();
      auto y = b.begin();
      for (; x != a.end() && !differs_; ++x, ++y) compare(*x, *y);
    } else if constexpr (is_optional<T>::value) {
      if (a.has_value() != b.has_value()) differs_ = true;
      else if (a) compare(*a, *b);
    } else if constexpr (is_tree_map<T>::value) {
      compare(a.bindings, b.bindings);
    } else if constexpr (is_tree_set<T>::value) {
      compare(a.elements, b.elements);
    } else if constexpr (is_tuple<T>::value) {
      std::apply(
          [&](const auto&... x) {
            // The fold visits every element even after a difference, which does no harm since
            // `differs_` only ever turns true.
            std::apply([&](const auto&... y) { (compare(x, y), ...); }, b);
          },
          a);
    } else if constexpr (is_variant<T>::value) {
      // With equal indexes, `std::get` below finds the same alternative in `b`. Alternatives
      // without fields are then equal already.
      if (a.index() != b.index()) {
        differs_ = true;
        return;
      }
      std::visit(
          [&](const auto& x) {
            using C = std::remove_cvref_t<decltype(x)>;
            if constexpr (Layout::has_fields<C>) fields(x, std::get<C>(b));
          },
          a);
    } else if constexpr (std::is_pointer_v<T>) {
      using P = std::remove_cv_t<std::remove_pointer_t<T>>;
      if (a == b) return;
      if (!a || !b) {
        differs_ = true;
        return;
      }
      // Recorded before the descent, so a cycle ends: for A pointing to itself and B to itself,
      // (A, B) is inserted, its field leads to (A, B) again, and the second insertion fails.
      if (!seen_.insert({a, b}).second) return;
      check_stack();
      if constexpr (is_arena_array_ptr<T>::value) {
        // Different sizes set `differs_`, so the loop does not start and `b` is not indexed out of
        // range.
        if (a->size() != b->size()) differs_ = true;
        for (size_t i = 0; i < a->size() && !differs_; ++i) compare((*a)[i], (*b)[i]);
      } else if constexpr (family<P>) {
        if (a->kind != b->kind) {
          differs_ = true;
          return;
        }
        tavik_dispatch(*a, [&](const auto& x) {
          using C = std::remove_cvref_t<decltype(x)>;
          if constexpr (Layout::has_fields<C>) fields(x, static_cast<const C&>(*b));
        });
      } else if constexpr (stored_apart<P>()) {
        fields(P::tavik_store(*a), P::tavik_store(*b));
      } else {
        fields(*a, *b);
      }
    } else if constexpr (Layout::stored_as_record<T>) {
      fields(a.tavik_store(), b.tavik_store());
    } else if constexpr (Layout::has_fields<T>) {
      fields(a, b);
    } else {
      // The condition depends on `T`, so it fails only when this branch is instantiated, naming
      // the type that needs a layout.
      static_assert(sizeof(T) == 0, "no declared layout for this type");
    }
  }

  // Holds ordered pairs of addresses, the one from `a` first, kept for the whole comparison of two
  // keys.
  std::set<std::pair<const void*, const void*>> seen_;
  std::pair<const Env::summary*, const Env::summary*> next_{nullptr, nullptr};
  bool differs_ = false;
};

// How much of a key the hash reads.
constexpr int hashed_entries = 8;
// For A.B.C.D.E the hash reads the nodes E, D, C and B and stops before A, so paths that differ
// only in A collide and are told apart by `key_equal`.
constexpr int hashed_path_nodes = 4;

// Depends on the order of the calls: h = 2 and x = 5 mix 67, h = 5 and x = 2 mix 157. Overflow
// wraps, as the type is unsigned.
uint64_t combine(uint64_t h, uint64_t x) { return Hashtbl::mix(h * 31 + x); }

uint64_t hash_ident(const Ident::t* id) {
  return combine(static_cast<uint64_t>(Hashtbl::hash_string(id->name.view())),
                 static_cast<uint64_t>(Ident::hash(id)));
}

uint64_t hash_path(const Path::t* p) {
  uint64_t h = 0;
  for (int n = 0; p && n < hashed_path_nodes; ++n) {
    h = combine(h, static_cast<uint64_t>(p->kind));
    switch (p->kind) {
      case Path::Path_ident::kind_v:
        return combine(h, hash_ident(as<Path::Path_ident>(p)->ident));
      case Path::Path_dot::kind_v: {
        const auto* d = as<Path::Path_dot>(p);
        h = combine(h, static_cast<uint64_t>(Hashtbl::hash_string(d->name.view())));
        p = d->prefix;
        break;
      }
      // Only the functor is followed; the argument does not influence the hash.
      case Path::Path_apply::kind_v:
        p = as<Path::Path_apply>(p)->functor;
        break;
    }
  }
  return h;
}

// What an entry adds to the hash besides its kind: its identifier, path or name.
uint64_t hash_entry(const Env::summary* s) {
  using namespace Env;
  switch (s->kind) {
    case Summary_value::kind_v: return hash_ident(as<Summary_value>(s)->id);
    case Summary_type::kind_v: return hash_ident(as<Summary_type>(s)->id);
    case Summary_extension::kind_v: return hash_ident(as<Summary_extension>(s)->id);
    case Summary_module::kind_v: return hash_ident(as<Summary_module>(s)->id);
    case Summary_modtype::kind_v: return hash_ident(as<Summary_modtype>(s)->id);
    case Summary_class::kind_v: return hash_ident(as<Summary_class>(s)->id);
    case Summary_cltype::kind_v: return hash_ident(as<Summary_cltype>(s)->id);
    case Summary_open::kind_v: return hash_path(as<Summary_open>(s)->path);
    case Summary_functor_arg::kind_v: return hash_ident(as<Summary_functor_arg>(s)->id);
    case Summary_persistent::kind_v: return hash_ident(as<Summary_persistent>(s)->id);
    case Summary_value_unbound::kind_v:
      return static_cast<uint64_t>(
          Hashtbl::hash_string(as<Summary_value_unbound>(s)->name.view()));
    case Summary_module_unbound::kind_v:
      return static_cast<uint64_t>(
          Hashtbl::hash_string(as<Summary_module_unbound>(s)->name.view()));
    // Nothing further is read from these; `key_hash` still mixes in their kind.
    case Summary_empty::kind_v:
    case Summary_constraints::kind_v:
    case Summary_copy_types::kind_v:
      return 0;
  }
  Layout::bad_kind();
}

}  // namespace

int64_t key_hash::operator()(const key& k) const {
  uint64_t h = 0;
  const Env::summary* s = k.summary;
  // Starts from the newest entry. Summaries that differ only in their 20th newest entry hash alike
  // and are left to `key_equal`.
  for (int n = 0; s && n < hashed_entries; ++n) {
    h = combine(combine(h, static_cast<uint64_t>(s->kind)), hash_entry(s));
    s = Env::previous_summary(s);
  }
  const Subst::t* sub = k.subst;
  // Four flags in one number; whether a map is empty counts, not how many bindings it has. Three
  // empty maps without `for_saving` give 1 + 2 + 4 = 7.
  h = combine(h, sub->type_map.is_empty() | (sub->module_map.is_empty() << 1) |
                     (sub->modtype_map.is_empty() << 2) | (sub->for_saving << 3));
  // The shift clears the top bit, so the result is never negative.
  return static_cast<int64_t>(h >> 1);
}

bool key_equal::operator()(const key& a, const key& b) const {
  if (a.summary == b.summary && a.subst == b.subst) return true;
  structure s;
  // One object serves both halves, so pairs met in the substitutions are not compared again in the
  // summaries. `&&` keeps the summaries from being compared after a difference was recorded.
  return s.substs(a.subst, b.subst) && s.summaries(a.summary, b.summary);
}

}  // namespace tavik::Envaux
