// The choice of the definition a constructor or record label written in source stands for (part
// of `Typecore`): by the expected type when the typer knows one, otherwise the most recent
// definition in scope, with the warnings that tell when the choice rests on non-principal
// information (18), picks a name out of scope (40), is ambiguous (41) or is not the lexically
// latest definition (42).
//
// One chooser, `Name_choice`, over a small description of the kind of name; `Label_choice` and
// `Constructor_choice` are its two instances. On top of the label chooser: the choice for all
// labels of one record expression or pattern (warnings grouped per record), their ordering and
// typing in declaration order, and the check of the labels of a record pattern.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/env/env_errors.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/utils/function_ref.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/result.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Warnings {
struct t;
}

namespace tavik::Typecore {

using located_lid = Asttypes::loc<const Longident::t*>;

// ---- Type paths ----

// The path that the type finally abbreviates: manifests followed, module parts normalised.
const Path::t* expand_path(const Env::t* env, const Path::t* p);
// Whether both paths expand to the same path.
bool compare_type_path(const Env::t* env, const Path::t* p1, const Path::t* p2);
// The path of a type constructor application (an internal error for any other type).
const Path::t* get_constr_type_path(type_expr* ty);

// "Typecore.Wrong_name_disambiguation": the expected type does not define the name. Turned into
// Error (Wrong_name) by wrap_disambiguate.
class Wrong_name_disambiguation : public Exn {
 public:
  Wrong_name_disambiguation(const Env::t* env, wrong_name name)
      : env(env), name(std::move(name)) {}
  std::string to_string() const override;
  const Env::t* env;
  wrong_name name;
};

// ---- The chooser ----

// What the typer knows of the type the name must belong to: the declared path (for the report of
// Name_type_mismatch only), the path to search, and whether that knowledge is principal.
struct choice_expected {
  const Path::t* declared;
  const Path::t* path;
  bool principal;
};

// Where a chooser's warnings go; Location::prerr_warning unless a caller collects them.
using warning_receiver = function_ref<void(const Location::t&, const Warnings::t&)>;

// D: Types::label_description or Types::constructor_description; U: its usage (Env::label_usage
// or Env::constructor_usage).
template <class D, class U>
struct Name_choice {
  using candidates = Env::candidates<const D*>;
  // The candidates in scope: most recent definition first, or the lookup's failure.
  using lookup_result = result<candidates, Env::Lookup_failure>;
  // Candidates picked out of a list, in its order: pointers into it, so that filtering copies
  // no use action. The list outlives them.
  using picked = small_vector<const Env::candidate<const D*>*, 4>;
  using picked_span = std::span<const Env::candidate<const D*>* const>;
  // Filtered candidates: success or failure, each with a list.
  using filtered = result<picked, picked>;
  using filter_t = function_ref<filtered(const candidates&)>;
  // Every candidate of the list.
  static picked pick_all(const candidates& l) {
    picked out;
    out.reserve(l.size());
    for (const auto& c : l) out.push_back(&c);
    return out;
  }

  // The kind description.
  datatype_kind kind;
  std::string_view (*get_name)(const D* d);
  // The type whose path identifies the defining type.
  type_expr* (*get_type)(const D* d);
  // Every definition of the type at that path; none when the path has no declaration (Not_found).
  std::optional<candidates> (*lookup_all_from_type)(const Location::t& loc, U usage,
                                                    const Path::t* path, const Env::t* env);
  // Whether such a definition can be in scope by name.
  bool (*in_env)(const D* d);

  const Path::t* get_type_path(const D* d) const;
  // The type's own definition of the written name, its use action run; null for Not_found (a
  // qualified name, or a type without declaration); Wrong_name_disambiguation when the type has
  // no definition of that name.
  const D* lookup_from_type(const Env::t* env, const Path::t* path, U usage,
                            const located_lid& lid) const;
  // The paths of the description and of the others when they name several types (expanded
  // comparison), printed in one naming context; empty otherwise.
  std::vector<std::string> ambiguous_types(const Env::t* env, const D* d,
                                           picked_span others) const;
  // The first candidate of the type at path (expanded comparison); null when none or when the
  // lookup failed.
  const Env::candidate<const D*>* disambiguate_by_type(const Env::t* env, const Path::t* path,
                                                       const lookup_result& cands) const;
  void warn_if_ambiguous(warning_receiver warn, const located_lid& lid, const Env::t* env,
                         const D* d, picked_span others) const;
  void warn_non_principal(warning_receiver warn, const located_lid& lid) const;
  void warn_out_of_scope(warning_receiver warn, const located_lid& lid, const Env::t* env,
                         const Path::t* path) const;
  void warn_if_disambiguated_name(warning_receiver warn, const located_lid& lid, const D* d,
                                  const lookup_result& cands) const;
  // The success list; a failure raised as the environment's lookup error.
  const candidates& force_error(const lookup_result& cands) const;
  // The definition chosen for the written name. The receiver defaults to
  // Location::prerr_warning, the filter to accepting the list.
  const D* disambiguate(std::optional<warning_receiver> warn, std::optional<filter_t> filter,
                        U usage, const located_lid& lid, const Env::t* env,
                        const std::optional<choice_expected>& expected,
                        const lookup_result& cands) const;
};

using label_choice = Name_choice<Types::label_description, Env::label_usage>;
using constructor_choice = Name_choice<Types::constructor_description, Env::constructor_usage>;
extern const label_choice Label_choice;
extern const constructor_choice Constructor_choice;

// Appends to acc, in order, each element of l not equal (eq) to one already kept.
std::vector<const Path::t*> unique(function_ref<bool(const Path::t*, const Path::t*)> eq,
                                   std::vector<const Path::t*> acc,
                                   const std::vector<const Path::t*>& l);

// f(x); a Wrong_name_disambiguation from it becomes Error (Wrong_name) at the name's location,
// `opening` being the words before the expected type ("This variant expression is expected to
// have").
template <class F>
decltype(auto) wrap_disambiguate(std::string_view opening, const type_expected& expected, F&& f);
[[noreturn]] void raise_wrong_name(std::string_view opening, const type_expected& expected,
                                   const Wrong_name_disambiguation& e);

template <class F>
decltype(auto) wrap_disambiguate(std::string_view opening, const type_expected& expected, F&& f) {
  try {
    return f();
  } catch (const Wrong_name_disambiguation& e) {
    raise_wrong_name(opening, expected, e);
  }
}

// ---- The labels of one record ----

// The candidates (in order) whose record defines every name of ids; when closed, only those
// with exactly as many labels as ids has entries. With `memo`, each record's answer is kept
// there (by its label array) for the next call with the same ids: a record written with n
// labels filters n times.
using records_defining_ids = std::unordered_map<const void*, bool>;
label_choice::filtered disambiguate_label_by_ids(bool closed, const std::vector<std::string_view>& ids,
                                                 const label_choice::candidates& cands,
                                                 records_defining_ids* memo = nullptr);

// One written label with its chosen description and what it labels.
template <class P>
struct labelled {
  located_lid lid;
  const Types::label_description* label;
  P payload;
};
template <class P>
using written_labels = std::span<const std::pair<located_lid, P>>;

// Each label chosen with the expected type; warnings 18, 40 and 41 given once for the whole
// record at loc. In the input order. P is a parse expression or pattern.
template <class P>
std::vector<labelled<P>> disambiguate_lid_a_list(const Location::t& loc, bool closed,
                                                 const Env::t* env, Env::label_usage usage,
                                                 const std::optional<choice_expected>& expected,
                                                 written_labels<P> list);

// The module part M of the first label written M.l; none when every label is simple.
template <class P>
std::optional<const Longident::t*> find_record_qual(written_labels<P> list);

// The labels of a record counter-example: name to description.
using label_table = Hashtbl::t<std::string, const Types::label_description*>;

// The labels chosen (from the table when one is given and holds the first label, else by
// disambiguate_lid_a_list with the simple labels qualified as the first dotted one), sorted by
// position (stable). Steps before the typing of type_label_a_list.
template <class P>
std::vector<labelled<P>> choose_record_labels(const label_table* table, const Location::t& loc,
                                              bool closed, const Env::t* env,
                                              Env::label_usage usage,
                                              const std::optional<choice_expected>& expected,
                                              written_labels<P> list);

// f applied to each element in order, in continuation-passing style (f gets the element and the
// function to call with its result); k gets the results in the same order.
template <class A, class B, class R>
R map_fold_cont(function_ref<R(const A&, function_ref<R(B)>)> f, std::span<const A> l,
                function_ref<R(std::vector<B>&)> k) {
  std::vector<B> done;
  done.reserve(l.size());
  struct step {
    function_ref<R(const A&, function_ref<R(B)>)> f;
    std::span<const A> l;
    function_ref<R(std::vector<B>&)> k;
    std::vector<B>& done;
    R go(size_t i) const {
      if (i == l.size()) return k(done);
      return f(l[i], [&](B b) -> R {
        // An earlier alternative of this one whose rest failed left its result behind.
        while (done.size() > i) done.pop_back();
        done.push_back(std::move(b));
        return go(i + 1);
      });
    }
  };
  return step{f, l, k, done}.go(0);
}

// The labels chosen and sorted (choose_record_labels), then typed in that order by f in
// continuation-passing style, k receiving the results.
template <class P, class B, class R>
R type_label_a_list(const label_table* table, const Location::t& loc, bool closed,
                    const Env::t* env, Env::label_usage usage,
                    function_ref<R(const labelled<P>&, function_ref<R(B)>)> f,
                    const std::optional<choice_expected>& expected, written_labels<P> list,
                    function_ref<R(std::vector<B>&)> k) {
  const std::vector<labelled<P>> sorted =
      choose_record_labels<P>(table, loc, closed, env, usage, expected, list);
  return map_fold_cont<labelled<P>, B, R>(f, std::span<const labelled<P>>(sorted), k);
}

// A label written twice is Label_multiply_defined at loc; a closed pattern missing labels gives
// warning 9 naming them in declaration order. Over the labels of one record.
template <class P>
void check_recordpat_labels(const Location::t& loc, std::span<const labelled<P>> labels,
                            Asttypes::closed_flag closed);

}  // namespace tavik::Typecore
