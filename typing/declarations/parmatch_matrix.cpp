/*
 * Reduces a pattern matrix by its first column, which is how questions about a match's coverage
 * are broken into smaller ones. A column is first simplified into heads, arguments and a `rest`
 * index naming the source row. `discr_pat` then picks the head that drives the split,
 * `build_specialized_submatrices` groups rows by head, and `specialized` or `default_matrix` joins
 * the results back to the rows of the matrix that the indices refer to. The later functions go the
 * other way: they rebuild patterns from rows, name missing constructors and turn typed patterns
 * into parse-tree ones. `init` must run before the two shared patterns are used.
 */
#include "tavik/typing/declarations/parmatch_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/untypeast.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Parmatch {

namespace T = Typedtree;
using Patterns::head;
using Patterns::head_kind;

// Null until `init` sets it. `build_other_constrs` returns it when the missing constructors cannot
// be listed, so callers may compare against this one pointer.
const pattern* new_constructor_pat = nullptr;
// An integer 0 with a dummy type, filled in by `init`; it is kept as a view so that it can be
// deconstructed directly.
Patterns::simple_view zero_pat{};

namespace {

// The fresh-name counter of `conv`.
int fresh_name_counter = 0;

using Typing_arena::make;

using Typing_arena::arena;

const Longident::t* lident(interned_string name) {
  return make(Longident::Lid_simple{.name = arena_string(name.c_str(), name.size())});
}

}  // namespace

// ---- Simplification and coherence ----

void simplify_head_pat(const pattern* p, size_t rest, simplified_matrix& out) {
  // The recursion goes as deep as the or-patterns nest, so the stack is checked at each level.
  check_stack();
  Patterns::novar_view v = Patterns::strip_vars(Patterns::view(p));
  if (v.pat_desc.kind == Patterns::view_kind::Or) {
    // Both alternatives keep the same `rest`. A row 3 that starts with `A | B` yields (A, 3) then
    // (B, 3), so the output can have more rows than the matrix, and `rest` is not a position in
    // the output.
    auto* o = as<T::Tpat_or>(v.pat_desc.node);
    simplify_head_pat(o->left, rest, out);
    simplify_head_pat(o->right, rest, out);
    return;
  }
  auto [h, args] = Patterns::deconstruct(v);
  out.push_back({std::move(h), std::move(args), rest});
}

// Variables and aliases of wildcards count as wildcards, and an or-pattern does not, even `_ | _`.
// An empty row gives true.
bool all_wildcards(const row& r) {
  for (const pattern* p : r)
    if (Patterns::strip_vars(Patterns::view(p)).pat_desc.kind != Patterns::view_kind::Any)
      return false;
  return true;
}

// False for an empty matrix, but true for a matrix that has a row of width zero.
bool has_all_wildcards_row(const matrix& m) {
  return std::any_of(m.begin(), m.end(), [](const row& r) { return all_wildcards(r); });
}

// The result holds indices into m and not the remaining columns, so m must stay unchanged, rows in
// the same order, until `specialized` or `default_matrix` has consumed them. Rows keep their
// source order.
simplified_matrix simplify_first_col(const matrix& m, void (*simplify_head)(const pattern*, size_t,
                                                                            simplified_matrix&)) {
  simplified_matrix out;
  out.reserve(m.size());
  for (size_t i = 0; i < m.size(); ++i) {
    // A matrix of width zero has no first column; callers deal with that case before they
    // simplify.
    TAVIK_ASSERT(!m[i].empty());
    simplify_head(m[i][0], i, out);
  }
  return out;
}

// The pointers refer to heads stored inside m, so they dangle once m is destroyed or its storage
// grows.
std::vector<const head*> first_column(const simplified_matrix& m) {
  std::vector<const head*> column;
  column.reserve(m.size());
  for (const simplified_row& r : m) column.push_back(&r.head);
  return column;
}

namespace {

// Size of the whole record type, not of the labels written in the pattern. The label list must not
// be empty; `coherent_heads` tests for that first.
size_t record_size(const head& h) { return h.pat_desc.labels[0]->ldesc_all->size(); }

bool coherent_heads(const head& h1, const head& h2) {
  const Patterns::head_desc &d1 = h1.pat_desc, &d2 = h2.pat_desc;
  if (d1.kind == head_kind::Any || d2.kind == head_kind::Any) return true;
  if (d1.kind != d2.kind) return false;
  switch (d1.kind) {
    case head_kind::Construct:
      // Compares the number of constant and of non-constant constructors, not the types
      // themselves: two different types with 2 constant and 1 non-constant constructors pass as
      // coherent.
      return d1.constructor->cdesc_consts == d2.constructor->cdesc_consts &&
             d1.constructor->cdesc_nonconsts == d2.constructor->cdesc_nonconsts;
    // Compares the sort of constant and not its value: 1 and 2 are coherent, 1 and 'a' are not.
    case head_kind::Constant: return d1.constant->index() == d2.constant->index();
    case head_kind::Tuple: return d1.size == d2.size;
    case head_kind::Record:
      // A record head without labels has no description to read a size from, so it is coherent
      // just with another one like it.
      if (d1.labels.empty() || d2.labels.empty()) return d1.labels.empty() && d2.labels.empty();
      return record_size(h1) == record_size(h2);
    case head_kind::Variant:
    case head_kind::Array:
    case head_kind::Lazy: return true;
    case head_kind::Any: break;
  }
  return true;
}

}  // namespace

bool all_coherent(std::span<const head* const> column) {
  // The reference must be a real head, since a wildcard is coherent with everything and would hide
  // a clash. Between real heads the test compares kinds and counts for equality, so checking all
  // against one reference covers every pair.
  const head* first = nullptr;
  for (const head* h : column)
    if (h->pat_desc.kind != head_kind::Any) {
      first = h;
      break;
    }
  if (!first) return true;
  for (const head* h : column)
    if (!coherent_heads(*first, *h)) return false;
  return true;
}

// ---- Specialisation ----

bool simple_match(const head& d, const head& h) {
  // The test is not symmetric. A wildcard h matches whatever d is, because its row also covers d's
  // values, while a wildcard d accepts just wildcard rows.
  const Patterns::head_desc &dd = d.pat_desc, &hd = h.pat_desc;
  if (hd.kind == head_kind::Any) return true;
  if (dd.kind != hd.kind) return false;
  switch (dd.kind) {
    case head_kind::Construct:
      return Types::equal_tag(dd.constructor->cdesc_tag, hd.constructor->cdesc_tag);
    case head_kind::Constant: return const_compare(*dd.constant, *hd.constant) == 0;
    // Compares the tag alone; whether the variant carries an argument plays no part, and `key_of`
    // follows the same rule.
    case head_kind::Variant: return dd.tag == hd.tag;
    case head_kind::Lazy:
    case head_kind::Record: return true;
    case head_kind::Tuple:
    case head_kind::Array: return dd.size == hd.size;
    case head_kind::Any: return false;  // a wildcard admits only wildcards
  }
  Layout::bad_kind();
}

namespace {

const arena_list<const Types::label_description*>& record_arg(const head& h) {
  static const arena_list<const Types::label_description*> none;
  switch (h.pat_desc.kind) {
    case head_kind::Record: return h.pat_desc.labels;
    case head_kind::Any: return none;
    default: Misc::fatal_error("Parmatch.as_record");
  }
}

}  // namespace

// Expects `simple_match(d, h)` to hold. The width of the result is set by d, so all rows
// specialised by one d line up in columns even when their own heads are wildcards or list other
// record labels.
row simple_match_args(const head& d, const head& h, const row& args) {
  switch (h.pat_desc.kind) {
    case head_kind::Constant: return {};
    case head_kind::Construct:
    case head_kind::Variant:
    case head_kind::Tuple:
    case head_kind::Array:
    case head_kind::Lazy: return args;
    case head_kind::Record: {
      // For each of d's labels, the argument of h's label at its position, or a wildcard.
      // (Indexed by position: a record of n fields costs n, not n^2.)
      const auto& mine = record_arg(h);
      // With h's labels at positions 2 and 0 and arguments p and q, this becomes [q, null, p]. If
      // d lists positions 0 and 1, the result is [q, _]. A label of h that d lacks is dropped,
      // which is why d should come from `discr_pat`, where the rows' labels are merged.
      std::vector<const pattern*> at_pos;
      for (size_t i = 0; i < mine.size(); ++i) {
        const auto pos = static_cast<size_t>(mine[i]->ldesc_pos);
        if (pos >= at_pos.size()) at_pos.resize(pos + 1, nullptr);
        // When a label occurs twice, the first occurrence wins.
        if (!at_pos[pos]) at_pos[pos] = args[i];
      }
      row out;
      out.reserve(record_arg(d).size());
      for (const Types::label_description* l : record_arg(d)) {
        const auto pos = static_cast<size_t>(l->ldesc_pos);
        out.push_back(pos < at_pos.size() && at_pos[pos] ? at_pos[pos] : Patterns::omega);
      }
      return out;
    }
    case head_kind::Any: {
      // A wildcard has no arguments of its own, so it is widened to as many wildcards as d has
      // arguments: three for a triple, none for a constant.
      const Patterns::head_desc& dd = d.pat_desc;
      switch (dd.kind) {
        case head_kind::Construct: return Patterns::omegas(dd.constructor->cdesc_arity);
        case head_kind::Variant: return Patterns::omegas(dd.has_arg ? 1 : 0);
        case head_kind::Lazy: return Patterns::omegas(1);
        case head_kind::Record: return Patterns::omegas(static_cast<int>(dd.labels.size()));
        case head_kind::Tuple:
        case head_kind::Array: return Patterns::omegas(dd.size);
        case head_kind::Any:
        case head_kind::Constant: return {};
      }
      break;
    }
  }
  Layout::bad_kind();
}

head discr_pat(const Patterns::simple_view& q, const simplified_matrix& m) {
  head acc = Patterns::deconstruct(q).first;
  // A head that already decides the split is returned as it is. A record goes on, because later
  // rows may mention labels it does not have yet.
  if (acc.pat_desc.kind != head_kind::Any && acc.pat_desc.kind != head_kind::Record) return acc;
  for (const simplified_row& r : m) {
    switch (r.head.pat_desc.kind) {
      case head_kind::Any: continue;
      case head_kind::Tuple:
      // These kinds have a single possible head in a coherent column, so the first one found
      // settles the answer.
      case head_kind::Lazy: return r.head;
      case head_kind::Record: {
        // The row's labels not yet known by position, in the row's order, then the known ones.
        const auto& known = record_arg(acc);
        // If `acc` knows position 0 and the row lists positions 1 and 0, the result lists 1, then
        // 0. Without this merge, a row's pattern for an unlisted label would be lost in
        // `simple_match_args`.
        std::vector<const Types::label_description*> labels;
        for (const Types::label_description* l : r.head.pat_desc.labels) {
          bool seen = false;
          for (const Types::label_description* k : known) seen = seen || k->ldesc_pos == l->ldesc_pos;
          if (!seen) labels.push_back(l);
        }
        labels.insert(labels.end(), known.begin(), known.end());
        // Works on a copy, so the row's own head in m keeps the labels that its arguments are
        // paired with.
        head refined = r.head;
        refined.pat_desc.labels = arena().make_list(labels);
        acc = std::move(refined);
        continue;
      }
      // Such columns can hold several distinct heads, so no single one may stand for the column.
      // The wildcard in `acc` stays, and `build_specialized_submatrices` then makes a group per
      // head.
      case head_kind::Construct:
      case head_kind::Constant:
      case head_kind::Variant:
      case head_kind::Array: return acc;
    }
  }
  return acc;
}

// Keeps the rows that could match a value headed by d, in their source order. With a wildcard d
// this leaves the wildcard rows, with no arguments added.
std::vector<specialized_row> build_specialized_submatrix(const head& d,
                                                         const simplified_matrix& m) {
  std::vector<specialized_row> out;
  for (const simplified_row& r : m)
    if (simple_match(d, r.head)) out.push_back({simple_match_args(d, r.head, r.args), r.rest});
  return out;
}

namespace {

// The second field keeps the numberings apart: constant constructor 0 and block constructor 0 are
// different keys. Extension constructors have no key and are compared through `Types::equal_tag`
// instead.
std::optional<head_key> constructor_key(const Types::constructor_description* c) {
  const Types::constructor_tag* t = c->cdesc_tag;
  switch (t->kind) {
    case Types::Tag_constant::kind_v:
      return head_key{head_kind::Construct, 0, as<Types::Tag_constant>(t)->n, {}};
    case Types::Tag_block::kind_v:
      return head_key{head_kind::Construct, 1, as<Types::Tag_block>(t)->n, {}};
    case Types::Tag_unboxed::kind_v: return head_key{head_kind::Construct, 2, 0, {}};
    case Types::Tag_extension::kind_v: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<head_key> constant_key(const Asttypes::constant& c) {
  using namespace Asttypes;
  // The alternative's index is part of the key, so an int 1 and an int32 1 do not collide.
  const auto sub = static_cast<uint8_t>(c.index());
  const head_kind k = head_kind::Constant;
  switch (c.index()) {
    case 0: return head_key{k, sub, std::get<Const_int>(c).value, {}};
    // Going through unsigned char keeps the number within 0 to 255 whether or not plain char is
    // signed.
    case 1: return head_key{k, sub, static_cast<unsigned char>(std::get<Const_char>(c).value), {}};
    case 2: return head_key{k, sub, 0, std::get<Const_string>(c).text};
    case 3: {
      // Equal by const_compare: numerically, -0 as 0, every NaN as one.
      const double v = float_of_literal(std::get<Const_float>(c).literal);
      double canonical = std::isnan(v) ? std::nan("") : v == 0 ? 0.0 : v;
      int64_t bits;
      // The bits are compared as an integer, so values that are numerically equal need identical
      // bits. `1.0` and `1e0` read as the same double and so share a key.
      std::memcpy(&bits, &canonical, sizeof bits);
      return head_key{k, sub, bits, {}};
    }
    case 4: return head_key{k, sub, std::get<Const_int32>(c).value.value, {}};
    case 5: return head_key{k, sub, std::get<Const_int64>(c).value.value, {}};
    case 6: return head_key{k, sub, std::get<Const_nativeint>(c).value.value, {}};
    default: return std::nullopt;
  }
}

}  // namespace

size_t head_key_hash::operator()(const head_key& k) const {
  // `sub` is at most 6 in the keys built here, so multiplying the kind by 131 gives each pair of
  // kind and `sub` its own number before mixing.
  uint64_t h = Hashtbl::mix(static_cast<uint64_t>(k.kind) * 131 + k.sub);
  h = Hashtbl::mix(h ^ static_cast<uint64_t>(k.n));
  return h ^ std::hash<std::string_view>()(k.text);
}

// Must agree with `simple_match`: two heads that both have a key match exactly when the keys are
// equal. A new head kind, or a change in how heads are compared, has to be made in both places.
std::optional<head_key> key_of(const head& h) {
  const Patterns::head_desc& d = h.pat_desc;
  switch (d.kind) {
    case head_kind::Construct: return constructor_key(d.constructor);
    case head_kind::Constant: return constant_key(*d.constant);
    case head_kind::Variant: return head_key{d.kind, 0, 0, d.tag.view()};
    case head_kind::Array: return head_key{d.kind, 0, d.size, {}};
    case head_kind::Tuple:
    case head_kind::Record:
    case head_kind::Lazy:
    case head_kind::Any: return std::nullopt;
  }
  return std::nullopt;
}

// Reads the key from a raw pattern without simplifying it. Wildcards, variables, or-patterns and
// also arrays give none, which `keys_apart` treats as unknown.
std::optional<head_key> pattern_key(const pattern* p) {
  const T::pattern_desc* d = unalias(p)->pat_desc;
  switch (d->kind) {
    case T::Tpat_construct::kind_v: return constructor_key(as<T::Tpat_construct>(d)->desc);
    case T::Tpat_constant::kind_v: return constant_key(as<T::Tpat_constant>(d)->value);
    case T::Tpat_variant::kind_v:
      return head_key{head_kind::Variant, 0, 0, as<T::Tpat_variant>(d)->tag.view()};
    default: return std::nullopt;
  }
}

// True means that the two are known to differ; false means merely that this is not known. Keys for
// 1 and 2 are apart, while a missing key or two different kinds give false.
bool keys_apart(const std::optional<head_key>& a, const std::optional<head_key>& b) {
  return a && b && a->kind == b->kind && !(*a == *b);
}

specialized_submatrices build_specialized_submatrices(const head& d, const simplified_matrix& m) {
  specialized_submatrices out;
  std::vector<group>& groups = out.groups;
  // These kinds get their group from d itself, before any row is read. For a record this makes the
  // group use the merged labels of d and not those of the first row, and a column of wildcards
  // still yields one group.
  if (d.pat_desc.kind == head_kind::Tuple || d.pat_desc.kind == head_kind::Record ||
      d.pat_desc.kind == head_kind::Lazy)
    groups.push_back({d, {}});
  // Groups are found by the key of their head, those without one searched in turn; small
  // matrices never build the index.
  // A head with a key matches exactly the group of the same key (a group is made only when no
  // earlier one matches, so there is one per key); a head without one only a group without one.
  constexpr size_t kIndexFrom = 8;
  bool indexed = false;
  std::unordered_map<head_key, size_t, head_key_hash> index;
  std::vector<size_t> unindexed;  // groups without a key, in group order
  auto remember = [&](size_t g) {
    if (auto k = key_of(groups[g].head))
      index.emplace(*k, g);
    else
      unindexed.push_back(g);
  };
  auto find_group = [&](const head& h) -> std::optional<size_t> {
    if (!indexed && groups.size() < kIndexFrom) {
      for (size_t g = 0; g < groups.size(); ++g)
        if (simple_match(groups[g].head, h)) return g;
      return std::nullopt;
    }
    if (!indexed) {
      // The index is built once, when a search finds eight groups or more, and takes in the groups
      // made so far; later ones are added as they are created.
      for (size_t g = 0; g < groups.size(); ++g) remember(g);
      indexed = true;
    }
    if (auto k = key_of(h)) {
      auto it = index.find(*k);
      if (it == index.end()) return std::nullopt;
      return it->second;
    }
    for (size_t g : unindexed)
      if (simple_match(groups[g].head, h)) return g;
    return std::nullopt;
  };
  for (const simplified_row& r : m) {
    if (r.head.pat_desc.kind == head_kind::Any) {
      // Wildcard rows belong to every group, including ones not made yet, so they are set aside
      // until all groups are known.
      out.default_rows.push_back(r.rest);
      continue;
    }
    if (auto g = find_group(r.head)) {
      group& gr = groups[*g];
      gr.rows.push_back({simple_match_args(gr.head, r.head, r.args), r.rest});
    } else {
      // The new group's head is the row's own, so its arguments are taken against itself.
      groups.push_back({r.head, {{simple_match_args(r.head, r.head, r.args), r.rest}}});
      if (indexed) remember(groups.size() - 1);
    }
  }
  // For a column A, _, B with rests 0, 1, 2, the default rows are {1}, group A gets rests 0, 1 and
  // group B gets 2, 1. Wildcard rows thus come last in a group; code that needs source order
  // within one should use `build_specialized_submatrix`.
  for (group& g : groups) {
    if (out.default_rows.empty()) break;
    const row wildcards = simple_match_args(g.head, Patterns::omega_head, {});
    for (size_t rest : out.default_rows) g.rows.push_back({wildcards, rest});
  }
  return out;
}

// `from` is the number of leading columns of r to drop and must not exceed its width: 1 for a full
// matrix row, whose first column the arguments replace, and 0 for a row already cut.
row extend(const row& args, const row& r, size_t from) {
  row out;
  out.reserve(args.size() + r.size() - from);
  out.insert(out.end(), args.begin(), args.end());
  out.insert(out.end(), r.begin() + static_cast<std::ptrdiff_t>(from), r.end());
  return out;
}

// The indices must refer to m. A row [A(x), y] with arguments [x] becomes [x, y]; the width is the
// number of arguments plus the old width less one.
matrix specialized(const std::vector<specialized_row>& rows, const matrix& m) {
  matrix out;
  out.reserve(rows.size());
  for (const specialized_row& r : rows) out.push_back(extend(r.args, m[r.rest], 1));
  return out;
}

// The rows named here start with a wildcard, so cutting the first column loses no condition on the
// values they match.
matrix default_matrix(const std::vector<size_t>& rows, const matrix& m) {
  matrix out;
  out.reserve(rows.size());
  for (size_t i : rows) out.emplace_back(m[i].begin() + 1, m[i].end());
  return out;
}

bool full_match(bool closing, const std::vector<group>& groups) {
  // The groups must not be empty, and their heads must be distinct, because several cases below
  // merely count them.
  const head& first = groups.front().head;
  switch (first.pat_desc.kind) {
    case head_kind::Any: TAVIK_ASSERT(false && "full_match of a wildcard"); break;
    case head_kind::Construct: {
      const Types::constructor_description* c = first.pat_desc.constructor;
      // An extensible type can gain constructors elsewhere, so no set of them is complete.
      if (c->cdesc_tag->kind == Types::Tag_extension::kind_v) return false;
      // For a type with one constant and one non-constant constructor, such as a list, two groups
      // are complete.
      return groups.size() == static_cast<size_t>(c->cdesc_consts + c->cdesc_nonconsts);
    }
    case head_kind::Variant: {
      const Types::row_desc* row = Patterns::type_row(first);
      auto used = [&](interned_string tag) {
        for (const group& g : groups)
          if (g.head.pat_desc.tag == tag.view()) return true;
        return false;
      };
      // Asks whether the groups would be complete once the row is closed. Take a closed row with A
      // present and B an either-field not yet matched, and a group for A alone: true here, since B
      // can still become absent, but false by the stricter test below. A row with a fixed
      // explanation takes the stricter test.
      if (closing && !Btype::has_fixed_explanation(row)) {
        for (const auto& [tag, field] : Types::row_fields(row)) {
          Types::row_field_view f = Types::row_field_repr(field);
          if (std::holds_alternative<Types::Row_absent>(f)) continue;
          if (auto* e = std::get_if<Types::Row_either>(&f); e && !e->matched) continue;
          if (!used(tag)) return false;
        }
        return true;
      }
      // An open row may hold tags that are not listed, so it cannot be covered by naming tags.
      if (!Types::row_closed(row)) return false;
      for (const auto& [tag, field] : Types::row_fields(row))
        if (!std::holds_alternative<Types::Row_absent>(Types::row_field_repr(field)) && !used(tag))
          return false;
      return true;
    }
    case head_kind::Constant:
      // Alternative 1 is the character constant, as in `constant_key`. Groups hold distinct
      // characters, so 256 of them are all there are; the other sorts of constant are treated as
      // endless.
      return first.pat_desc.constant->index() == 1 && groups.size() == 256;
    case head_kind::Array: return false;
    case head_kind::Tuple:
    case head_kind::Record:
    case head_kind::Lazy: return true;
  }
  Layout::bad_kind();
}

// ---- Rebuilding a pattern from a row ----

row do_set_args(bool erase_mutable, const pattern* q, const row& r) {
  // `taken` counts the patterns at the front of r that become arguments of q's head. With q a pair
  // and r = [a, b, c], two are taken and the result is [(a, b), c], which undoes a specialisation.
  size_t taken = 0;
  auto read_args = [&](size_t k) {
    // A row shorter than the head's arity means that it was not built from this head, so this
    // stops instead of reading past the end.
    if (r.size() - taken < k) Misc::fatal_error("Parmatch.read_args");
    arena_list<const pattern*> args = arena().make_list(r.data() + taken, k);
    taken += k;
    return args;
  };
  const T::pattern_desc* d = q->pat_desc;
  const T::pattern_desc* rebuilt = nullptr;
  switch (d->kind) {
    case T::Tpat_tuple::kind_v:
      rebuilt = make(T::Tpat_tuple{.pats = read_args(as<T::Tpat_tuple>(d)->pats.size())});
      break;
    case T::Tpat_array::kind_v:
      rebuilt = make(T::Tpat_array{.pats = read_args(as<T::Tpat_array>(d)->pats.size())});
      break;
    case T::Tpat_construct::kind_v: {
      auto* c = as<T::Tpat_construct>(d);
      rebuilt = make(T::Tpat_construct{.lid = c->lid,
                                       .desc = c->desc,
                                       .args = read_args(c->args.size()),
                                       .existentials = std::nullopt});
      break;
    }
    case T::Tpat_record::kind_v: {
      auto* rec = as<T::Tpat_record>(d);
      // Arguments are read for all fields, even those about to be erased, so that `taken` stays
      // right for the columns that follow.
      arena_list<const pattern*> args = read_args(rec->fields.size());
      std::vector<std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                             const pattern*>>
          fields;
      for (size_t i = 0; i < rec->fields.size(); ++i) {
        const auto& [lid, label, old] = rec->fields[i];
        // The value of a mutable field may change after it was tested, so with `erase_mutable`
        // what was learnt about it is replaced by a wildcard.
        const bool erased = erase_mutable && label->ldesc_mut == Asttypes::mutable_flag::Mutable;
        fields.emplace_back(lid, label, erased ? Patterns::omega : args[i]);
      }
      rebuilt = make(T::Tpat_record{.fields = arena().make_list(fields), .closed = rec->closed});
      break;
    }
    case T::Tpat_variant::kind_v: {
      auto* v = as<T::Tpat_variant>(d);
      std::optional<const pattern*> arg;
      if (v->arg) {
        TAVIK_ASSERT(taken < r.size());
        arg = r[taken++];
      }
      rebuilt = make(T::Tpat_variant{.tag = v->tag, .arg = arg, .row = v->row});
      break;
    }
    case T::Tpat_lazy::kind_v:
      if (r.empty()) Misc::fatal_error("Parmatch.do_set_args (lazy)");
      rebuilt = make(T::Tpat_lazy{.pat = r[taken++]});
      break;
    case T::Tpat_any::kind_v:
    case T::Tpat_constant::kind_v: {
      // These have no arguments, so q itself goes in front of the whole row, unrebuilt.
      row out;
      out.reserve(r.size() + 1);
      out.push_back(q);
      out.insert(out.end(), r.begin(), r.end());
      return out;
    }
    // Variables, aliases and or-patterns must have been simplified away before a row is rebuilt;
    // meeting one here is a fatal error.
    case T::Tpat_var::kind_v:
    case T::Tpat_alias::kind_v:
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v:
    case T::Tpat_or::kind_v: Misc::fatal_error("Parmatch.set_args");
  }
  row out;
  out.reserve(r.size() - taken + 1);
  out.push_back(make_pat(rebuilt, q->pat_type, q->pat_env));
  out.insert(out.end(), r.begin() + static_cast<std::ptrdiff_t>(taken), r.end());
  return out;
}

row set_args(const pattern* q, const row& r) { return do_set_args(false, q, r); }
row set_args_erase_mutable(const pattern* q, const row& r) { return do_set_args(true, q, r); }

// ---- Missing constructors ----

constructor_pattern constructor_pattern_of(const head& h) {
  // h must be a constructor head, since its `constructor` field is read without a check.
  return {h.pat_desc.constructor, h.pat_loc, h.pat_extra, h.pat_type, h.pat_env, h.pat_attributes};
}

namespace {

// The type itself at the generic level, else a copy through the identity substitution.
Types::type_expr* copy_unless_generic(Types::type_expr* ty) {
  if (Types::repr(ty)->level == Btype::generic_level) return ty;
  return Subst::type_expr(Subst::identity, ty);
}

}  // namespace

// Looks for a declaration that lists constructors, expanding abbreviations one step at a time.
// Each declaration is tested before its manifest is followed, so a type that both equals another
// and lists constructors answers with its own list. Reaching a type without constructors, or a
// path missing from the environment, is a fatal error.
std::vector<const Types::constructor_description*> get_variant_constructors(
    T::environment env, Types::type_expr* ty) {
  for (;;) {
    auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ty));
    if (!c) break;
    const Env::type_data* data = nullptr;
    try {
      data = Env::find_type_data(c->path, env);
    } catch (const Not_found&) {
      break;
    }
    if (auto* v = dyn_as<Env::Type_variant>(data->descriptions))
      return {v->cstrs.begin(), v->cstrs.end()};
    if (!data->declaration->type_manifest) break;
    ty = Ctype::expand_head_once(env, copy_unless_generic(ty));
  }
  Misc::fatal_error("Parmatch.get_variant_constructors");
}

// Gives the constructors not in `used`, compared by name, those without arguments first. For `A of
// int | B | C of int | D` with B used, the result is D, A, C. It is empty when all are used.
std::vector<const Types::constructor_description*> complete_constrs(
    const constructor_pattern& c, const std::vector<const Types::constructor_description*>& used) {
  std::vector<const Types::constructor_description*> all =
      get_variant_constructors(c.pat_env, c.pat_desc->cdesc_res);
  auto is_used = [&](const Types::constructor_description* x) {
    for (const Types::constructor_description* u : used)
      if (u->cdesc_name == x->cdesc_name) return true;
    return false;
  };
  std::vector<const Types::constructor_description*> constants, others;
  for (const Types::constructor_description* x : all) {
    if (is_used(x)) continue;
    (x->cdesc_arity == 0 ? constants : others).push_back(x);
  }
  constants.insert(constants.end(), others.begin(), others.end());
  return constants;
}

const pattern* pat_of_constr(const pattern* example, const Types::constructor_description* c) {
  // Starts from a copy of the example, so the new pattern keeps its type, environment and
  // location, and just the description changes.
  T::pattern p = *example;
  p.pat_desc = make(T::Tpat_construct{.lid = {lident(c->cdesc_name), Location::none},
                                      .desc = c,
                                      .args = arena().make_list(Patterns::omegas(c->cdesc_arity)),
                                      .existentials = std::nullopt});
  return make(std::move(p));
}

const pattern* orify_many(std::span<const pattern* const> ps) {
  TAVIK_ASSERT(!ps.empty());
  // Right-nested: the last alternatives first.
  const pattern* acc = ps.back();
  // [a, b, c] becomes a | (b | c), and a single pattern is returned as it is. Each or-node takes
  // its type and environment from its left side, so the alternatives should share a type.
  for (size_t i = ps.size() - 1; i > 0; --i) {
    const pattern* x = ps[i - 1];
    acc = make_pat(make(T::Tpat_or{.left = x, .right = acc, .row = std::nullopt}), x->pat_type,
                   x->pat_env);
  }
  return acc;
}

const pattern* pat_of_constrs(const head& example,
                              const std::vector<const Types::constructor_description*>& cs) {
  const pattern* p = Patterns::to_omega_pattern(example);
  // No constructor left means that no pattern can be built; callers must be ready for `Empty`,
  // which also passes through `build_other_constrs` when the groups cover the whole type.
  if (cs.empty()) throw Empty();
  std::vector<const pattern*> alternatives;
  alternatives.reserve(cs.size());
  for (const Types::constructor_description* c : cs) alternatives.push_back(pat_of_constr(p, c));
  return orify_many(alternatives);
}

const pattern* build_other_constrs(const std::vector<group>& groups, const head& h) {
  if (h.pat_desc.kind != head_kind::Construct ||
      h.pat_desc.constructor->cdesc_tag->kind == Types::Tag_extension::kind_v)
    return new_constructor_pat;
  // All groups must have constructor heads, as they do when they come from one coherent column
  // together with h.
  std::vector<const Types::constructor_description*> used;
  for (const group& g : groups) {
    if (g.head.pat_desc.kind != head_kind::Construct) Misc::fatal_error("Parmatch.get_constr");
    used.push_back(g.head.pat_desc.constructor);
  }
  return pat_of_constrs(h, complete_constrs(constructor_pattern_of(h), used));
}

const Path::t* get_constructor_type_path(Types::type_expr* ty, T::environment env) {
  Types::type_expr* t = Ctype::expand_head(env, copy_unless_generic(ty));
  auto* c = dyn_as<Types::Tconstr>(Types::get_desc(t));
  // The type must expand to a named type; a variable, arrow or tuple type fails the assertion.
  TAVIK_ASSERT(c != nullptr);
  return c->path;
}

bool is_absent_pat(const head& h) {
  if (h.pat_desc.kind != head_kind::Variant) return false;
  // Looks the tag up in the row as it stands now, so the answer can change after a field of the
  // row is linked to absent.
  const Types::row_field* f =
      Types::get_row_field(interned_string(h.pat_desc.tag.view()), h.pat_desc.cstr_row->contents);
  return std::holds_alternative<Types::Row_absent>(Types::row_field_repr(f));
}

// ---- Parse-tree patterns ----

namespace {

std::string fresh(std::string_view name) {
  // The counter makes every occurrence unique: two uses of `Some` may become `#$Some0` and
  // `#$Some1`. Each name can then be looked up in the tables of `converted` and leads to one exact
  // description, whatever is in scope.
  return "#$" + std::string(name) + std::to_string(fresh_name_counter++);
}

const Parsetree::pattern* conv_pat(const pattern* p, converted& out) {
  check_stack();
  namespace AP = Ast_helper::Pattern;
  // The new nodes and their names go to the parse-tree arena and not to the typing arena that
  // holds p.
  Arena& pa = Ast_helper::arena();
  auto each = [&](const arena_list<const pattern*>& ps) {
    std::vector<const Parsetree::pattern*> out_ps;
    out_ps.reserve(ps.size());
    for (const pattern* q : ps) out_ps.push_back(conv_pat(q, out));
    return pa.make_list(out_ps);
  };
  const T::pattern_desc* d = p->pat_desc;
  switch (d->kind) {
    case T::Tpat_any::kind_v: return AP::any();
    case T::Tpat_var::kind_v: {
      auto* v = as<T::Tpat_var>(d);
      // The one variable kept as a variable is the one with this name; the others bind nothing
      // that matters here and become wildcards.
      if (v->name.txt == "*extension*") return AP::var({pa.make_string(v->name.txt), v->name.loc});
      return AP::any();
    }
    case T::Tpat_alias::kind_v: return conv_pat(as<T::Tpat_alias>(d)->pat, out);
    case T::Tpat_constant::kind_v:
      return AP::constant(Untypeast::constant(as<T::Tpat_constant>(d)->value));
    case T::Tpat_tuple::kind_v: return AP::tuple(each(as<T::Tpat_tuple>(d)->pats));
    case T::Tpat_construct::kind_v: {
      auto* c = as<T::Tpat_construct>(d);
      const std::string name = fresh(c->desc->cdesc_name.view());
      out.constructors.add(name, c->desc);
      const Longident::t* lid = pa.make(Longident::Lid_simple{.name = pa.make_string(name)});
      std::optional<std::pair<arena_list<Ast_helper::str>, const Parsetree::pattern*>> arg;
      // The parse tree gives a constructor at most one argument, so two or more are wrapped in a
      // tuple, and none leaves `arg` empty.
      if (c->args.size() == 1)
        arg = std::make_pair(arena_list<Ast_helper::str>{}, conv_pat(c->args[0], out));
      else if (c->args.size() > 1)
        arg = std::make_pair(arena_list<Ast_helper::str>{}, AP::tuple(each(c->args)));
      return AP::construct({lid, c->lid.loc}, arg);
    }
    case T::Tpat_variant::kind_v: {
      auto* v = as<T::Tpat_variant>(d);
      std::optional<const Parsetree::pattern*> arg;
      if (v->arg) arg = conv_pat(*v->arg, out);
      return AP::variant(pa.make_string(v->tag), arg);
    }
    case T::Tpat_record::kind_v: {
      std::vector<std::pair<Ast_helper::lid, const Parsetree::pattern*>> fields;
      for (const auto& [lid, label, q] : as<T::Tpat_record>(d)->fields) {
        const std::string name = fresh(label->ldesc_name.view());
        out.labels.add(name, label);
        const Longident::t* l = pa.make(Longident::Lid_simple{.name = pa.make_string(name)});
        fields.emplace_back(Ast_helper::lid{l, Location::none}, conv_pat(q, out));
      }
      // Left open because the typed pattern need not list all the labels of the record.
      return AP::record(pa.make_list(fields), Asttypes::closed_flag::Open);
    }
    case T::Tpat_array::kind_v: return AP::array(each(as<T::Tpat_array>(d)->pats));
    case T::Tpat_lazy::kind_v: return AP::lazy_(conv_pat(as<T::Tpat_lazy>(d)->pat, out));
    case T::Tpat_or::kind_v: {
      auto* o = as<T::Tpat_or>(d);
      // The right side is converted first, which fixes the numbering: from a counter at 0, `A | B`
      // names B `#$B0` and A `#$A1`. Swapping the two lines would change the generated names.
      const Parsetree::pattern* right = conv_pat(o->right, out);
      const Parsetree::pattern* left = conv_pat(o->left, out);
      return AP::or_(left, right);
    }
    // Patterns split into value and exception parts are not handled; the caller passes plain value
    // patterns.
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: break;
  }
  Misc::fatal_error("Parmatch.conv");
}

}  // namespace

converted conv(const pattern* p) {
  converted out;
  // One walk fills the tables and builds the pattern, so the names in `pat` have their entries in
  // the tables returned with it.
  out.pat = conv_pat(p, out);
  return out;
}

// ---- Start-up ----

void init() {
  // Both patterns are globals, so they are made in the process arena; in a shorter-lived one they
  // would dangle once it was released.
  Typing_arena::scope in_process(Typing_arena::process());
  const Ident::t* id = Ident::create_local("+");
  new_constructor_pat = make_pat(make(T::Tpat_var{.id = id, .name = {arena().make_string("+"), Location::none}}),
                                 Ctype::dummy_type, Env::empty());
  zero_pat = Patterns::view(make_pat(make(T::Tpat_constant{.value = Asttypes::Const_int{0}}),
                                     Ctype::dummy_type, Env::empty()));
}

// Numbering starts again from 0, so names made before a reset can occur again after it. Tables
// from both sides of a reset must not be mixed.
void reset() { fresh_name_counter = 0; }

}  // namespace tavik::Parmatch
