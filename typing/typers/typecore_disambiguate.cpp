/*
 * Decides which record label or variant constructor a written name stands for when several types
 * define it. One templated chooser, Name_choice, holds the search, and two constant instances near
 * the end plug in the accessors for labels and for constructors. Types are compared by path, after
 * their abbreviations are expanded. For a whole record, choose_record_labels settles how the
 * labels are qualified and disambiguate_lid_a_list runs the chooser on each with a filter on the
 * full set of written names, merging the warnings. The labels come back sorted by position, and
 * check_recordpat_labels looks for repeated and omitted ones in a pattern.
 */
#include "tavik/typing/typers/typecore_disambiguate.h"

#include <algorithm>
#include <string>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/env/env_fold.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

using Types::constructor_description;
using Types::label_description;

// ---- Type paths ----

const Path::t* expand_path(const Env::t* env, const Path::t* p) {
  // A cycle of abbreviations is refused when the declarations are typed; the bound only keeps a
  // corrupted environment from looping for ever.
  constexpr int max_expansions = 100000;
  // Each round takes one step: it follows a manifest if the declaration has one, and otherwise
  // normalizes the path. Only a path that has no manifest and that normalizing leaves alone is
  // returned. With t = M.u, and M.u normalizing to N.u, the path goes t, M.u, N.u, and one more
  // round confirms N.u.
  for (int n = 0; n < max_expansions; ++n) {
    const Env::type_data* data = Env::find_type_data_opt(p, env);
    if (data && data->declaration->type_manifest) {
      const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(*data->declaration->type_manifest));
      // A manifest such as a tuple or an arrow has no path to go on with, so callers may pass only
      // paths whose abbreviations end in a named type.
      if (!c) Misc::fatal_error("Typecore.expand_path");
      p = c->path;
      continue;
    }
    const Path::t* p2 = Env::normalize_type_path(std::nullopt, env, p);
    if (Path::same(p, p2)) return p;
    p = p2;
  }
  Misc::fatal_error("Typecore.expand_path: the abbreviations do not end");
}

bool compare_type_path(const Env::t* env, const Path::t* p1, const Path::t* p2) {
  // The same path expands to the same path: the common case of a label of the expected type.
  return Path::same(p1, p2) || Path::same(expand_path(env, p1), expand_path(env, p2));
}

// The type must already be a constructor application once its description is read; a variable,
// arrow or tuple is fatal. The chooser relies on this for the result type of each label and
// constructor it compares.
const Path::t* get_constr_type_path(type_expr* ty) {
  if (const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ty))) return c->path;
  Misc::fatal_error("Typecore.get_constr_type_path");
}

std::string Wrong_name_disambiguation::to_string() const {
  return exn_form("Typecore.Wrong_name_disambiguation", {Exn_arg::opaque(), Exn_arg::opaque()});
}

// Turns the exception of lookup_from_type into a typing error. The location and environment come
// from the exception, so the error points at the name itself; the opening is copied, so the view
// may die during the unwinding.
[[noreturn]] void raise_wrong_name(std::string_view opening, const type_expected& expected,
                                   const Wrong_name_disambiguation& e) {
  throw Error(e.name.name.loc, e.env,
              Wrong_name{.opening = std::string(opening), .expected = expected, .name = e.name});
}

// Appends to acc the paths of l that equal nothing kept so far, so the first of equal paths wins
// and order is preserved: acc {a} with l {b, a, b} gives {a, b}. What acc holds at the start is
// not compared with itself.
std::vector<const Path::t*> unique(function_ref<bool(const Path::t*, const Path::t*)> eq,
                                   std::vector<const Path::t*> acc,
                                   const std::vector<const Path::t*>& l) {
  for (const Path::t* p : l)
    if (std::none_of(acc.begin(), acc.end(), [&](const Path::t* q) { return eq(q, p); }))
      acc.push_back(p);
  return acc;
}

// ---- The chooser ----

namespace {

bool is_simple_lid(const Longident::t* lid) { return lid->kind == Longident::Lid_simple::kind_v; }

std::string last_name_of(const Longident::t* lid) { return std::string(Longident::last(lid).view()); }

// The receiver used when the caller of disambiguate gives none: warnings are printed at once
// instead of being gathered.
void prerr_choice_warning(const Location::t& loc, const Warnings::t& w) {
  Location::prerr_warning(loc, w);
}

}  // namespace

template <class D, class U>
const Path::t* Name_choice<D, U>::get_type_path(const D* d) const {
  return get_constr_type_path(get_type(d));
}

// Searches the expected type itself, whatever the scope holds. Null means that this search does
// not apply: the type gives no list, or the name is qualified. An unqualified name absent from the
// list throws instead, with the type's own names for the message, and that holds for an empty list
// too.
template <class D, class U>
const D* Name_choice<D, U>::lookup_from_type(const Env::t* env, const Path::t* path, U usage,
                                             const located_lid& lid) const {
  std::optional<candidates> all = lookup_all_from_type(lid.loc, usage, path, env);
  if (!all || !is_simple_lid(lid.txt)) return nullptr;
  const std::string_view s = as<Longident::Lid_simple>(lid.txt)->name.view();
  for (const auto& [d, use] : *all)
    if (get_name(d) == s) {
      // Only the candidate picked has its use callback run; those merely compared do not.
      use();
      return d;
    }
  std::vector<std::string> valid;
  valid.reserve(all->size());
  for (const auto& c : *all) valid.emplace_back(get_name(c.first));
  throw Wrong_name_disambiguation(
      env, wrong_name{.expected_type_path = path,
                      .kind = kind,
                      .name = {.txt = std::string(s), .loc = lid.loc},
                      .valid_names = std::move(valid)});
}

// The path of d is put first and the others are added only if they denote another type, so a
// single path left means that all agree. That case is returned as an empty list, which
// warn_if_ambiguous reads as "nothing to say".
template <class D, class U>
std::vector<std::string> Name_choice<D, U>::ambiguous_types(const Env::t* env, const D* d,
                                                            picked_span others) const {
  std::vector<const Path::t*> paths;
  paths.reserve(others.size());
  for (const auto* c : others) paths.push_back(get_type_path(c->first));
  const std::vector<const Path::t*> tpaths =
      unique([env](const Path::t* a, const Path::t* b) { return compare_type_path(env, a, b); },
             {get_type_path(d)}, paths);
  if (tpaths.size() == 1) return {};
  return Printtyp::wrap_printing_env(true, env, [&] {
    Printtyp::reset();
    return Printtyp::strings_of_paths(Printtyp::Namespace::Type, tpaths);
  });
}

// A failed lookup counts as no match rather than an error, because the name may still be found
// through the expected type. The result points into cands, which must outlive it.
template <class D, class U>
const Env::candidate<const D*>* Name_choice<D, U>::disambiguate_by_type(
    const Env::t* env, const Path::t* path, const lookup_result& cands) const {
  if (cands.is_error()) return nullptr;
  for (const auto& c : cands.value())
    if (compare_type_path(env, get_type_path(c.first), path)) return &c;
  return nullptr;
}

template <class D, class U>
void Name_choice<D, U>::warn_if_ambiguous(warning_receiver warn, const located_lid& lid,
                                          const Env::t* env, const D* d,
                                          picked_span others) const {
  // Tested first because expanding and printing the paths is wasted work when the warning is off.
  if (!Warnings::is_active(Warnings::Ambiguous_name{})) return;
  // The conflicts are cleared before the paths are printed and read after, so the explanations
  // concern these paths only. Moving either step would lose them or mix in older ones.
  Printtyp::Naming_conflicts::reset();
  std::vector<std::string> paths = ambiguous_types(env, d, others);
  std::string expansion = Format::asprintf("%t", Printtyp::Naming_conflicts::print_explanations);
  if (paths.empty()) return;
  warn(lid.loc, Warnings::Ambiguous_name{.names = {last_name_of(lid.txt)},
                                         .types = std::move(paths),
                                         .is_record = false,
                                         .expansion = std::move(expansion)});
}

template <class D, class U>
void Name_choice<D, U>::warn_non_principal(warning_receiver warn, const located_lid& lid) const {
  warn(lid.loc,
       Warnings::Not_principal{.what = std::string("this type-based ") + label_name(kind) +
                                       " disambiguation"});
}

template <class D, class U>
void Name_choice<D, U>::warn_out_of_scope(warning_receiver warn, const located_lid& lid,
                                          const Env::t* env, const Path::t* path) const {
  if (!Warnings::is_active(Warnings::Name_out_of_scope{})) return;
  std::string type_name =
      Printtyp::wrap_printing_env(true, env, [&] { return Printtyp::string_of_path(path); });
  warn(lid.loc, Warnings::Name_out_of_scope{.type_name = std::move(type_name),
                                            .names = {last_name_of(lid.txt)},
                                            .is_record = false});
}

// Silent when the chosen description is the first candidate, since the name alone would have led
// there. The comparison is by address, not by name. A failed or empty lookup warns, as only the
// type made the choice possible.
template <class D, class U>
void Name_choice<D, U>::warn_if_disambiguated_name(warning_receiver warn, const located_lid& lid,
                                                   const D* d, const lookup_result& cands) const {
  if (cands.is_ok() && !cands.value().empty() && cands.value().front().first == d) return;
  warn(lid.loc, Warnings::Disambiguated_name{.name = std::string(get_name(d))});
}

// Raises the error that the lookup kept back. The chooser calls it only once the expected type has
// failed to settle the matter, or when there is none. The reference returned is into cands.
template <class D, class U>
auto Name_choice<D, U>::force_error(const lookup_result& cands) const -> const candidates& {
  if (cands.is_error()) throw Env::Error(cands.error());
  return cands.value();
}

// Without an expected type, the first candidate that passes the filter wins. With one, the order
// is: a candidate in scope of that type, then a search in the type's own declaration, then an
// error. The filter never overrides the expected type; there it only decides which warnings are
// due.
template <class D, class U>
const D* Name_choice<D, U>::disambiguate(std::optional<warning_receiver> warn_opt,
                                         std::optional<filter_t> filter_opt, U usage,
                                         const located_lid& lid, const Env::t* env,
                                         const std::optional<choice_expected>& expected,
                                         const lookup_result& cands) const {
  const warning_receiver warn = warn_opt ? *warn_opt : warning_receiver(prerr_choice_warning);
  // Ok carries the candidates that pass, Error the ones to fall back on when none does. Without a
  // filter everything passes.
  auto apply_filter = [&](const candidates& l) -> filtered {
    if (filter_opt) return (*filter_opt)(l);
    return Ok(pick_all(l));
  };
  const D* chosen = nullptr;
  if (!expected) {
    const filtered lbls = apply_filter(force_error(cands));
    if (lbls.is_ok()) {
      const picked& l = lbls.value();
      if (l.empty()) Misc::fatal_error("Typecore.disambiguate: no candidate");
      l.front()->second();
      warn_if_ambiguous(warn, lid, env, l.front()->first, picked_span(l).subspan(1));
      chosen = l.front()->first;
    } else {
      // No candidate fits, yet the first of the fallback list is still chosen. Its use callback is
      // not run and no ambiguity is reported.
      const picked& l = lbls.error();
      if (l.empty()) Misc::fatal_error("Typecore.disambiguate: no candidate");
      chosen = l.front()->first;
    }
  } else {
    const choice_expected& ex = *expected;
    if (const Env::candidate<const D*>* found = disambiguate_by_type(env, ex.path, cands)) {
      const D* d = found->first;
      found->second();
      // The expected type may not be principal, so the choice is replayed without it. If the
      // filter fails or its first candidate has another type, the result depended on that type and
      // a non-principal warning is due. If both agree, only a possible ambiguity among the
      // remaining candidates is reported.
      if (!ex.principal) {
        // The candidates succeeded here, or the search by type would have found nothing.
        const filtered lbls = apply_filter(cands.value());
        if (lbls.is_error()) {
          warn_non_principal(warn, lid);
        } else {
          const picked& l = lbls.value();
          if (l.empty()) Misc::fatal_error("Typecore.disambiguate: no candidate");
          if (!compare_type_path(env, get_type_path(l.front()->first), ex.path))
            warn_non_principal(warn, lid);
          else
            warn_if_ambiguous(warn, lid, env, d, picked_span(l).subspan(1));
        }
      }
      chosen = d;
    } else if (const D* d = lookup_from_type(env, ex.path, usage, lid)) {
      // Reaching this branch means that no candidate in scope had the expected type. Labels of
      // inline records are exempt, as they can never be in scope by name.
      if (in_env(d)) warn_out_of_scope(warn, lid, env, ex.path);
      if (!ex.principal) warn_non_principal(warn, lid);
      chosen = d;
    } else {
      // A failed lookup raises its own error here, so the mismatch below is reported only for a
      // name that does exist, but in other types. Both outcomes of the filter serve, since the
      // list is only shown.
      const filtered lbls = apply_filter(force_error(cands));
      const picked& l = lbls.is_ok() ? lbls.value() : lbls.error();
      std::vector<std::pair<const Path::t*, const Path::t*>> tpaths;
      tpaths.reserve(l.size());
      for (const auto* c : l) {
        const Path::t* p = get_type_path(c->first);
        // Each candidate's type is kept both as declared and as expanded, so the message can show
        // an abbreviation with its meaning.
        tpaths.emplace_back(p, expand_path(env, p));
      }
      throw Error(lid.loc, env,
                  Name_type_mismatch{.datatype = kind,
                                     .lid = lid.txt,
                                     .expected = {ex.declared, expand_path(env, ex.path)},
                                     .candidates = std::move(tpaths)});
    }
  }
  if (in_env(chosen)) warn_if_disambiguated_name(warn, lid, chosen, cands);
  return chosen;
}

// The member templates are defined in this source file, so other sources can link only against
// these two instances.
template struct Name_choice<label_description, Env::label_usage>;
template struct Name_choice<constructor_description, Env::constructor_usage>;

// ---- The two instances ----

namespace {

std::string_view label_choice_name(const label_description* d) { return d->ldesc_name.view(); }
type_expr* label_choice_type(const label_description* d) { return d->ldesc_res; }
std::optional<label_choice::candidates> label_choice_from_type(const Location::t& loc,
                                                               Env::label_usage usage,
                                                               const Path::t* path,
                                                               const Env::t* env) {
  return Env::lookup_all_labels_from_type(loc, usage, path, env, true);
}
// Tells whether a label can be reached by its bare name. Labels of an inline record belong to a
// constructor's argument and cannot, so warnings about scope would make no sense for them. An
// unboxed record can be either kind, hence the look at its flag.
bool label_choice_in_env(const label_description* d) {
  switch (d->ldesc_repres->kind) {
    case Types::record_representation::kind_t::Record_inlined:
    case Types::record_representation::kind_t::Record_extension:
      return false;
    case Types::record_representation::kind_t::Record_unboxed:
      return !as<Types::Record_unboxed>(d->ldesc_repres)->inlined;
    case Types::record_representation::kind_t::Record_regular:
    case Types::record_representation::kind_t::Record_float:
      return true;
  }
  return true;
}

std::string_view constructor_choice_name(const constructor_description* d) {
  return d->cdesc_name.view();
}
type_expr* constructor_choice_type(const constructor_description* d) { return d->cdesc_res; }
std::optional<constructor_choice::candidates> constructor_choice_from_type(
    const Location::t& loc, Env::constructor_usage usage, const Path::t* path,
    const Env::t* env) {
  constructor_choice::candidates found =
      Env::lookup_all_constructors_from_type(loc, usage, path, env, true);
  // Null and an empty list mean different things to lookup_from_type: null, for a type unknown to
  // the environment, lets the chooser go on to its mismatch error, while an empty list, as for an
  // abstract type, makes it throw with no valid names.
  if (!found.empty()) return found;
  const Env::type_data* data = Env::find_type_data_opt(path, env);
  if (!data) return std::nullopt;
  if (data->declaration->type_kind->kind != Types::Type_open::kind_v) return found;
  // The constructors of an open type are scattered over the environment: each kept in front.
  Env::detail::fold_constructors(
      [&](const constructor_description* cd) {
        // Only the constructor's type is expanded; path is compared as given, so it must already
        // be in expanded form to match. The use callback of these candidates does nothing.
        if (Path::same(expand_path(env, get_constr_type_path(cd->cdesc_res)), path))
          found.insert(found.begin(), {cd, [] {}});
      },
      nullptr, env);
  return found;
}
bool constructor_choice_in_env(const constructor_description*) { return true; }

}  // namespace

// The kind goes into errors and warnings to word them for records; the rest of the instance is how
// the chooser reads a label.
const label_choice Label_choice{
    .kind = datatype_kind::Record,
    .get_name = label_choice_name,
    .get_type = label_choice_type,
    .lookup_all_from_type = label_choice_from_type,
    .in_env = label_choice_in_env,
};
const constructor_choice Constructor_choice{
    .kind = datatype_kind::Variant,
    .get_name = constructor_choice_name,
    .get_type = constructor_choice_type,
    .lookup_all_from_type = constructor_choice_from_type,
    .in_env = constructor_choice_in_env,
};

// ---- The labels of one record ----

label_choice::filtered disambiguate_label_by_ids(bool closed,
                                                 const std::vector<std::string_view>& ids,
                                                 const label_choice::candidates& cands,
                                                 records_defining_ids* memo) {
  // Only presence in the table matters, not the value stored. An empty list of ids is defined by
  // every record.
  auto defines_all = [&](const label_description* d) {
    Hashtbl::t<std::string_view, bool> names(8);
    for (const label_description* l : *d->ldesc_all) names.add(l->ldesc_name.view(), true);
    return std::all_of(ids.begin(), ids.end(),
                       [&](std::string_view id) { return names.find_opt(id) != nullptr; });
  };
  label_choice::picked defining;
  for (const auto& c : cands) {
    bool defines;
    // The labels of one record share ldesc_all, so its address stands for the record and the test
    // runs once per record instead of once per label. The ids are not part of the key: a memo is
    // good for one list of ids only.
    if (memo) {
      auto [at, fresh] = memo->try_emplace(c.first->ldesc_all, false);
      if (fresh) at->second = defines_all(c.first);
      defines = at->second;
    } else {
      defines = defines_all(c.first);
    }
    if (defines) defining.push_back(&c);
  }
  // Say the ids are x and y, and the records {x, y, z}, {x, y} and {x}. The first two define both
  // names; if closed, only {x, y} is kept, having no other label. If no record defines them all,
  // every candidate goes back as the fallback.
  if (defining.empty()) return tavik::Error(label_choice::pick_all(cands));
  if (!closed) return Ok(std::move(defining));
  label_choice::picked exact;
  // All the ids are known to occur in the record, so for distinct ids equal sizes mean the same
  // set of names.
  for (const auto* c : defining)
    if (c->first->ldesc_all->size() == ids.size()) exact.push_back(c);
  // With {x, y, z} alone, a closed {x, y} ends here: the record is handed back as an Error, and
  // the chooser can still take its label.
  if (exact.empty()) return tavik::Error(std::move(defining));
  return Ok(std::move(exact));
}

// Chooses each label separately, but with a filter that sees all the names, so that one label can
// rule out types for another. The result keeps the order and the payloads of the list.
template <class P>
std::vector<labelled<P>> disambiguate_lid_a_list(const Location::t& loc, bool closed,
                                                 const Env::t* env, Env::label_usage usage,
                                                 const std::optional<choice_expected>& expected,
                                                 written_labels<P> list) {
  // Only last components count here: M.x and x both ask for a record with a label x.
  std::vector<std::string_view> ids;
  ids.reserve(list.size());
  for (const auto& [lid, _] : list) ids.push_back(Longident::last(lid.txt).view());
  // The warnings of the labels, gathered to be given once for the record.
  struct ambiguity {
    std::string name;
    std::vector<std::string> paths;
    std::string expansion;
  };
  bool non_principal = false;
  std::vector<ambiguity> ambiguities;
  std::vector<std::string> out_of_scope;
  std::string out_of_scope_type;
  // Stands in for the printing receiver while the labels are chosen. Warnings that can be merged
  // are stored; the others, such as a disambiguated name, are printed at once at their own label.
  auto gather = [&](const Location::t& wloc, const Warnings::t& w) {
    if (w.kind == Warnings::t::kind_t::Not_principal) {
      non_principal = true;
      return;
    }
    if (const auto* a = dyn_as<Warnings::Ambiguous_name>(&w); a && a->names.size() == 1) {
      ambiguities.push_back({a->names[0], a->types, a->expansion});
      return;
    }
    if (const auto* o = dyn_as<Warnings::Name_out_of_scope>(&w); o && o->names.size() == 1) {
      out_of_scope.push_back(o->names[0]);
      // Overwriting is harmless: the chooser gives this warning only for the expected type, which
      // is the same for the whole list.
      out_of_scope_type = o->type_name;
      return;
    }
    Location::prerr_warning(wloc, w);
  };
  records_defining_ids memo;
  auto filter = [&](const label_choice::candidates& cands) {
    return disambiguate_label_by_ids(closed, ids, cands, &memo);
  };
  std::vector<labelled<P>> out;
  out.reserve(list.size());
  for (const auto& [lid, payload] : list) {
    const label_choice::lookup_result cands =
        Env::lookup_all_labels(lid.loc, usage, lid.txt, env, true);
    const label_description* d =
        Label_choice.disambiguate(warning_receiver(gather), label_choice::filter_t(filter),
                                  usage, lid, env, expected, cands);
    out.push_back({lid, d, payload});
  }
  // One non-principal choice hides the ambiguities, which are then not printed at all.
  if (non_principal) {
    Location::prerr_warning(loc,
                            Warnings::Not_principal{.what = "this type-based record disambiguation"});
  } else if (!ambiguities.empty()) {
    // There is an ambiguity here, hence at least one label, so front() is valid. If all chosen
    // labels are of one type, a single warning names every ambiguous label and borrows the types
    // of the first. Otherwise each ambiguity has its own warning, as the types may differ.
    const Path::t* first = Label_choice.get_type_path(out.front().label);
    const bool one_type = std::all_of(out.begin(), out.end(), [&](const labelled<P>& l) {
      return compare_type_path(env, Label_choice.get_type_path(l.label), first);
    });
    if (one_type) {
      std::vector<std::string> names;
      for (const ambiguity& a : ambiguities) names.push_back(a.name);
      Location::prerr_warning(loc, Warnings::Ambiguous_name{.names = std::move(names),
                                                            .types = ambiguities.front().paths,
                                                            .is_record = true,
                                                            .expansion = ambiguities.front().expansion});
    } else {
      for (const ambiguity& a : ambiguities)
        Location::prerr_warning(loc, Warnings::Ambiguous_name{.names = {a.name},
                                                              .types = a.paths,
                                                              .is_record = false,
                                                              .expansion = a.expansion});
    }
  }
  // Independent of the two cases above, so it can follow either of them.
  if (!out_of_scope.empty())
    Location::prerr_warning(loc, Warnings::Name_out_of_scope{.type_name = out_of_scope_type,
                                                             .names = std::move(out_of_scope),
                                                             .is_record = true});
  return out;
}

// The first qualified label gives the prefix: {x; M.y; N.z} yields M. Nothing is returned if all
// labels are unqualified.
template <class P>
std::optional<const Longident::t*> find_record_qual(written_labels<P> list) {
  for (const auto& [lid, _] : list)
    if (const auto* d = dyn_as<Longident::Lid_dot>(lid.txt)) return d->prefix;
  return std::nullopt;
}

template <class P>
std::vector<labelled<P>> choose_record_labels(const label_table* table, const Location::t& loc,
                                              bool closed, const Env::t* env,
                                              Env::label_usage usage,
                                              const std::optional<choice_expected>& expected,
                                              written_labels<P> list) {
  std::vector<labelled<P>> chosen;
  // The first label alone decides whether the table is used. From then on every label must be
  // unqualified and in the table, and neither the environment nor the expected type is consulted.
  if (table && !list.empty() && is_simple_lid(list.front().first.txt) &&
      table->find_opt(std::string(as<Longident::Lid_simple>(list.front().first.txt)->name.view()))) {
    chosen.reserve(list.size());
    for (const auto& [lid, payload] : list) {
      const auto* s = dyn_as<Longident::Lid_simple>(lid.txt);
      if (!s) Misc::fatal_error("Typecore.type_label_a_list");
      chosen.push_back({lid, table->find(std::string(s->name.view())), payload});
    }
  } else if (std::optional<const Longident::t*> m = find_record_qual(list)) {
    // A qualifier on one label serves for the unqualified ones: {x; M.y} is treated as {M.x; M.y},
    // while a label with its own prefix keeps it. Being qualified, the completed names are no
    // longer searched for in the expected type's declaration, only among the candidates of the
    // lookup.
    std::vector<std::pair<located_lid, P>> qualified;
    qualified.reserve(list.size());
    for (const auto& [lid, payload] : list) {
      if (const auto* s = dyn_as<Longident::Lid_simple>(lid.txt))
        qualified.push_back(
            {{Typing_arena::arena().make(Longident::Lid_dot{.prefix = *m, .name = s->name}),
              lid.loc},
             payload});
      else
        qualified.push_back({lid, payload});
    }
    chosen = disambiguate_lid_a_list<P>(loc, closed, env, usage, expected,
                                        written_labels<P>(qualified));
  } else {
    chosen = disambiguate_lid_a_list<P>(loc, closed, env, usage, expected, list);
  }
  // Order of declaration, whatever was written: with x at 0 and z at 2, {z; x} comes out as x, z.
  // A label given twice ends up side by side, in the order written.
  std::stable_sort(chosen.begin(), chosen.end(), [](const labelled<P>& a, const labelled<P>& b) {
    return a.label->ldesc_pos < b.label->ldesc_pos;
  });
  return chosen;
}

// All labels must belong to the record of the first, because their positions index its table. An
// empty list has no label to find the record from and is accepted as is.
template <class P>
void check_recordpat_labels(const Location::t& loc, std::span<const labelled<P>> labels,
                            Asttypes::closed_flag closed) {
  if (labels.empty()) return;
  const auto& all = *labels.front().label->ldesc_all;
  std::vector<bool> defined(all.size(), false);
  for (const labelled<P>& l : labels) {
    const int pos = l.label->ldesc_pos;
    // Checked before the test on closed, so a repeated label is an error in open patterns too, and
    // whatever warnings are active.
    if (defined[pos])
      throw Error(loc, Env::empty(),
                  Label_multiply_defined{.label = std::string(l.label->ldesc_name.view())});
    defined[pos] = true;
  }
  if (closed != Asttypes::closed_flag::Closed ||
      !Warnings::is_active(Warnings::Missing_record_field_pattern{}))
    return;
  // For a record {x; y; z} and the closed pattern {x; z}, defined is true, false, true and the
  // warning lists y. An open pattern has returned already, since it admits that fields are left
  // out.
  std::string missing;
  for (size_t i = 0; i < all.size(); ++i) {
    if (defined[i]) continue;
    if (!missing.empty()) missing += ", ";
    missing += all[i]->ldesc_name.view();
  }
  if (!missing.empty())
    Location::prerr_warning(loc, Warnings::Missing_record_field_pattern{.labels = missing});
}

#define TAVIK_RECORD_LABEL_FUNCTIONS(P)                                                           \
  template std::vector<labelled<P>> disambiguate_lid_a_list<P>(                                   \
      const Location::t&, bool, const Env::t*, Env::label_usage,                                  \
      const std::optional<choice_expected>&, written_labels<P>);                                  \
  template std::optional<const Longident::t*> find_record_qual<P>(written_labels<P>);             \
  template std::vector<labelled<P>> choose_record_labels<P>(                                      \
      const label_table*, const Location::t&, bool, const Env::t*, Env::label_usage,              \
      const std::optional<choice_expected>&, written_labels<P>);
// The definitions above are visible to this source alone, so each payload type used elsewhere
// needs an instance here: source expressions and patterns for the choice of labels, typed patterns
// for the check.
TAVIK_RECORD_LABEL_FUNCTIONS(const Parsetree::expression*)
TAVIK_RECORD_LABEL_FUNCTIONS(const Parsetree::pattern*)
#undef TAVIK_RECORD_LABEL_FUNCTIONS
template void check_recordpat_labels<const Typedtree::pattern*>(
    const Location::t&, std::span<const labelled<const Typedtree::pattern*>>, Asttypes::closed_flag);

}  // namespace tavik::Typecore
