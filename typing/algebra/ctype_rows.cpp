#include "tavik/typing/algebra/ctype_rows.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "tavik/typing/types/path.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Ctype {

using namespace Types;

namespace {
// Byte order (char_traits compares as unsigned char).
bool name_less(interned_string a, interned_string b) {
  return std::string_view(a) < std::string_view(b);
}

// Walks two lists sorted by name (the first component): on_pair for each common name, the
// other elements into left and right, in order.
template <class T, class Pair>
void merge_sorted(std::span<const T> l1, std::span<const T> l2, Pair&& on_pair,
                  std::vector<T>& left, std::vector<T>& right) {
  size_t i = 0, j = 0;
  while (i < l1.size() && j < l2.size()) {
    interned_string n1 = std::get<0>(l1[i]), n2 = std::get<0>(l2[j]);
    if (n1 == n2) on_pair(l1[i++], l2[j++]);
    else if (name_less(n1, n2)) left.push_back(l1[i++]);
    else right.push_back(l2[j++]);
  }
  left.insert(left.end(), l1.begin() + static_cast<ptrdiff_t>(i), l1.end());
  right.insert(right.end(), l2.begin() + static_cast<ptrdiff_t>(j), l2.end());
}
}  // namespace

type_expr* object_fields(type_expr* ty) {
  auto* o = dyn_as<Tobject>(get_desc(ty));
  TAVIK_ASSERT(o);
  return o->fields;
}

std::pair<std::vector<field>, type_expr*> flatten_fields(type_expr* ty) {
  std::vector<field> fields;
  type_expr* rest = ty;
  while (auto* f = dyn_as<Tfield>(get_desc(rest))) {
    fields.emplace_back(f->name, f->kind, f->type);
    rest = f->rest;
  }
  std::reverse(fields.begin(), fields.end());
  // Stably sorted by name. Chains are mostly a few runs in name order, one way or the other
  // (a sorted chain, a method added at its end): the list is cut into runs, each in order or
  // strictly against it (turned round: having no two equal names, that moves no equal names
  // past each other), and the runs are merged stably, left to right. A stable sort has one
  // result, so this is the general sort's; more runs, and the general sort runs.
  auto less = [](const field& a, const field& b) {
    return name_less(std::get<0>(a), std::get<0>(b));
  };
  constexpr size_t few_runs = 8;
  std::array<size_t, few_runs + 1> ends{};
  size_t runs = 0;
  for (size_t i = 0; i < fields.size() && runs <= few_runs;) {
    size_t j = i + 1;
    if (j < fields.size() && less(fields[j], fields[j - 1])) {
      while (j < fields.size() && less(fields[j], fields[j - 1])) ++j;
      std::reverse(fields.begin() + static_cast<ptrdiff_t>(i), fields.begin() + static_cast<ptrdiff_t>(j));
    } else {
      while (j < fields.size() && !less(fields[j], fields[j - 1])) ++j;
    }
    if (runs < ends.size()) ends[runs] = j;
    ++runs;
    i = j;
  }
  if (runs > few_runs) {
    std::stable_sort(fields.begin(), fields.end(), less);
  } else {
    for (size_t k = 1; k < runs; ++k)
      std::inplace_merge(fields.begin(), fields.begin() + static_cast<ptrdiff_t>(ends[k - 1]),
                         fields.begin() + static_cast<ptrdiff_t>(ends[k]), less);
  }
  return {std::move(fields), rest};
}

type_expr* build_fields(int level, std::span<const field> fields, type_expr* rest) {
  for (size_t i = fields.size(); i-- > 0;) {
    auto& [name, kind, type] = fields[i];
    rest = newty3(level, 0, make_desc(Tfield{.name = name, .kind = kind, .type = type, .rest = rest}));
  }
  return rest;
}

std::tuple<std::vector<field_pair>, std::vector<field>, std::vector<field>> associate_fields(
    std::span<const field> fields1, std::span<const field> fields2) {
  std::vector<field_pair> pairs;
  std::vector<field> left, right;
  merge_sorted(
      fields1, fields2,
      [&](const field& f1, const field& f2) {
        auto& [n, k1, t1] = f1;
        pairs.emplace_back(n, k1, t1, std::get<1>(f2), std::get<2>(f2));
      },
      left, right);
  return {std::move(pairs), std::move(left), std::move(right)};
}

type_expr* object_row(type_expr* ty) {
  for (;;) {
    const type_desc* d = get_desc(ty);
    if (auto* o = dyn_as<Tobject>(d)) ty = o->fields;
    else if (auto* f = dyn_as<Tfield>(d)) ty = f->rest;
    else return ty;
  }
}

bool opened_object(type_expr* ty) {
  type_desc::kind_t k = get_desc(object_row(ty))->kind;
  return k == Tvar::kind_v || k == Tunivar::kind_v || k == Tconstr::kind_v;
}

bool concrete_object(type_expr* ty) { return get_desc(object_row(ty))->kind != Tvar::kind_v; }

type_expr* fields_row_variable(type_expr* ty) {
  for (;;) {
    const type_desc* d = get_desc(ty);
    if (auto* f = dyn_as<Tfield>(d)) ty = f->rest;
    else {
      TAVIK_ASSERT(d->kind == Tvar::kind_v);
      return ty;
    }
  }
}

void set_object_name(const Ident::t* id, std::span<type_expr* const> params, type_expr* ty) {
  const type_desc* d = get_desc(ty);
  if (auto* o = dyn_as<Tobject>(d)) {
    std::vector<type_expr*> args{fields_row_variable(o->fields)};
    args.insert(args.end(), params.begin(), params.end());
    Arena& arena = Typing_arena::current();
    set_name(o->name,
             arena.make(abbrev_name{.path = Path::ident(id), .args = arena.make_list(args)}));
  } else if (d->kind != Tconstr::kind_v) {
    Misc::fatal_error("Ctype.set_object_name");
  }
}

void remove_object_name(type_expr* ty) {
  const type_desc* d = get_desc(ty);
  if (auto* o = dyn_as<Tobject>(d)) set_name(o->name, std::nullopt);
  else if (d->kind != Tconstr::kind_v) Misc::fatal_error("Ctype.remove_object_name");
}

std::vector<row_field_entry> sort_fields_by_label(std::span<const row_field_entry> fields) {
  auto by_label = [](const row_field_entry& a, const row_field_entry& b) {
    return name_less(a.first, b.first);
  };
  std::vector<row_field_entry> sorted(fields.begin(), fields.end());
  // Rows are mostly sorted already (a unification's result keeps the order it merged in): one
  // pass then instead of a sort per unification of a large row.
  if (!std::is_sorted(sorted.begin(), sorted.end(), by_label))
    std::stable_sort(sorted.begin(), sorted.end(), by_label);
  return sorted;
}

namespace {
bool bound_in(interned_string tag, std::span<const row_field_entry> fields) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const row_field_entry& f) { return f.first == tag; });
}

// The merge of two lists sorted by tag. Pairs are found in ascending order and given in
// descending order, the last common tag first.
std::tuple<std::vector<row_field_entry>, std::vector<row_field_entry>,
           std::vector<row_field_pair>>
merge_rf(const std::vector<row_field_entry>& fields1,
         const std::vector<row_field_entry>& fields2) {
  std::vector<row_field_entry> left, right;
  std::vector<row_field_pair> pairs;
  merge_sorted<row_field_entry>(
      fields1, fields2,
      [&](const row_field_entry& f1, const row_field_entry& f2) {
        pairs.emplace_back(f1.first, f1.second, f2.second);
      },
      left, right);
  std::reverse(pairs.begin(), pairs.end());
  return {std::move(left), std::move(right), std::move(pairs)};
}
}  // namespace

std::tuple<std::vector<row_field_entry>, std::vector<row_field_entry>,
           std::vector<row_field_pair>>
merge_row_fields(std::span<const row_field_entry> fields1,
                 std::span<const row_field_entry> fields2) {
  auto as_given = [&] {
    return std::tuple<std::vector<row_field_entry>, std::vector<row_field_entry>,
                      std::vector<row_field_pair>>{
        std::vector<row_field_entry>(fields1.begin(), fields1.end()),
        std::vector<row_field_entry>(fields2.begin(), fields2.end()), {}};
  };
  if (fields1.empty() || fields2.empty()) return as_given();
  if (fields1.size() == 1 && !bound_in(fields1[0].first, fields2)) return as_given();
  if (fields2.size() == 1 && !bound_in(fields2[0].first, fields1)) return as_given();
  return merge_rf(sort_fields_by_label(fields1), sort_fields_by_label(fields2));
}

std::vector<row_field_entry> filter_row_fields(bool erase, std::span<const row_field_entry> fields) {
  // From the end: the rest of the list is filtered before its head.
  std::vector<row_field_entry> kept;
  for (size_t i = fields.size(); i-- > 0;) {
    const row_field* f = fields[i].second;
    row_field_view v = row_field_repr(f);
    if (std::holds_alternative<Row_absent>(v)) continue;
    if (auto* e = std::get_if<Row_either>(&v); e && !e->matched && erase) {
      link_row_field_ext(f, rf_absent);
      continue;
    }
    kept.push_back(fields[i]);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace tavik::Ctype
