// The store of loaded units (the persistent structures): the compilation units a unit refers to
// by name, found through the load path and read once (typing/env/zqi_format.h), with the checks
// that the file holds the unit asked for, that its flags are acceptable and that the interface
// digests it was compiled against agree with those seen before; the units imported, with their
// digests, for the compiled interface of the unit being compiled; and the writing of that
// interface.
//
// The store does not know what the environment makes of a unit: each loading operation takes
// `val_of`, a function from the loaded signature to the environment's data, and the store keeps
// what it returns. So the store is a template over that data (`t<Data>`, Data a small copyable
// value such as a pointer); the work that does not depend on it is compiled once, in
// persistent_env.cpp.
//
// Failures: "Persistent_env.Error" (wrong file, refused flag, inconsistent digests), the errors
// of Zqi_format while reading, and Not_found for a unit that cannot be found.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/consistbl.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/lazy_backtrack.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/misc_text.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Persistent_env {

// Interface digests by unit name, with the file each was first seen in.
using Consistbl = tavik::Consistbl::Make<Misc::Stdlib::String::Module>;

// A loaded unit: what its compiled interface says of it, and where it was read or written.
struct pers_struct {
  std::string unit_name;
  Zqi_format::crc_list crcs;  // own entry first
  std::string filename;
  std::vector<Zqi_format::pers_flags> flags;
};

// What a loader returns, and what val_of is given.
struct loaded_signature {
  std::string filename;
  Zqi_format::zqi_infos interface;
};

struct Loading_allowed {};
// Loading is forbidden; the lazy cells whose computation failed meanwhile are logged, so that
// they can be put back once it is allowed again.
struct Loading_forbidden {
  Lazy_backtrack::log log;
};
using load_state = std::variant<Loading_allowed, Loading_forbidden>;

// An entry of the table: the unit was searched for and not found, or it was loaded.
struct Unit_missing {};
template <class Data>
struct Unit_found {
  std::shared_ptr<const pers_struct> ps;  // shared with what find_pers_struct returns
  Data data;
};
template <class Data>
using unit_entry = std::variant<Unit_missing, Unit_found<Data>>;

// The store. The environment keeps one for the run.
template <class Data>
struct t {
  Misc::Stdlib::String::Tbl<unit_entry<Data>> loaded_units{17};
  Misc::Stdlib::String::Set imported_units;  // every unit asked for, loaded or checked
  Misc::Stdlib::String::Set opaque_units;    // imported units compiled in opaque mode
  Consistbl::t crc_table = Consistbl::create();
  Persistent_env::load_state load_state = Loading_allowed{};
};

// ---- Errors ----

struct Wrong_file_name {
  std::string expected;  // the unit asked for
  std::string found;     // the unit the file holds
  std::string filename;
};
struct Inconsistent_import {
  std::string unit_name;
  std::string first_file;        // where the digest recorded first came from
  std::string disagreeing_file;  // where the other digest came from
};
struct Needs_recursive_types {
  std::string unit_name;
};
struct Uses_unsafe_string {
  std::string unit_name;
};
using error =
    std::variant<Wrong_file_name, Inconsistent_import, Needs_recursive_types, Uses_unsafe_string>;

// "Persistent_env.Error".
class Error : public Exn {
 public:
  explicit Error(Persistent_env::error e) : error_(std::move(e)) {}
  const Persistent_env::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Persistent_env::error error_;
};

// Raises Error (the design's `error`; the type keeps the name).
[[noreturn]] void error_(error e);
void report_error(Format::formatter& ppf, const error& e);

// ---- Replaceable functions ----

// The loader: the compiled interface of a unit, or none when there is no file for it. Starts
// as the search of the load path for "<name>.zqi" (also with the first letter lowered), read
// with Zqi_format::read_zqi_shared, whose failures propagate.
extern std::function<std::optional<loaded_signature>(const std::string& unit_name)>
    load_signature_ref;
// Queues a check to run once typing of the unit is over. Filled at start-up by expression
// typing; until then a placeholder that fails an internal assertion.
extern std::function<void(std::function<void()> check)> add_delayed_check_ref;

// Start-up, also the module's reset: registers the report of Error, puts the loader and the
// placeholder back.
void init();

// ---- The work that does not depend on the environment's data ----

namespace detail {
// The loaded-unit record of psig, checked: name, flags (an opaque unit is recorded as such),
// and, when `check` is set, the digests. Raises Error.
std::shared_ptr<const pers_struct> checked_pers_struct(Misc::Stdlib::String::Set& imported_units,
                                                       Misc::Stdlib::String::Set& opaque_units,
                                                       Consistbl::t& crc_table, bool check,
                                                       const std::string& name,
                                                       const loaded_signature& psig);
void import_crcs(Misc::Stdlib::String::Set& imported_units, Consistbl::t& crc_table,
                 const std::string& source, const Zqi_format::crc_list& crcs);
void check_consistency(Misc::Stdlib::String::Set& imported_units, Consistbl::t& crc_table,
                       const pers_struct& ps);
Zqi_format::crc_list imports(const Misc::Stdlib::String::Set& imported_units,
                             const Consistbl::t& crc_table);
// Records a unit just written: opaque flag, digest (unconditionally) and import.
void record_saved(Misc::Stdlib::String::Set& imported_units,
                  Misc::Stdlib::String::Set& opaque_units, Consistbl::t& crc_table,
                  const Digest::t& crc, const pers_struct& ps);
// Writes the file through a temporary one; the unit's own digest.
Digest::t write_zqi(const std::string& filename, const Zqi_format::zqi_infos& infos);
// Turns the failure of a search made by check_pers_struct into warning 49 at loc, or raises it
// again when it is not one of the failures the warning reports.
void warn_no_zqi_file(const Location::t& loc, const std::string& name, std::exception_ptr e);
const std::string& predef_unit_name();  // "*predef*", never loaded
bool no_zqi_file_is_active();
Zqi_format::zqi_infos make_zqi(Zqi_format::crc_list imports, const std::string& name,
                               Types::signature sg,
                               const Misc::Stdlib::String::Map<std::string>& alerts);
}  // namespace detail

// ---- The store ----

template <class Data>
t<Data> empty() {
  return t<Data>();
}

// Forgets every unit, import, opaque unit and digest; loading is allowed again.
template <class Data>
void clear(t<Data>& penv) {
  penv.loaded_units.clear();
  penv.imported_units = {};
  penv.opaque_units = {};
  Consistbl::clear(penv.crc_table);
  penv.load_state = Loading_allowed{};
}

// Forgets the units searched for and not found, so that files created since can be found.
template <class Data>
void clear_missing(t<Data>& penv) {
  bool any = false;
  penv.loaded_units.iter([&](const std::string&, const unit_entry<Data>& e) {
    any = any || std::holds_alternative<Unit_missing>(e);
  });
  if (!any) return;
  // Only those entries go: a unit read or saved later over a missing one keeps its entry.
  std::vector<std::pair<std::string, Unit_found<Data>>> kept;
  penv.loaded_units.iter([&](const std::string& name, const unit_entry<Data>& e) {
    if (auto* f = std::get_if<Unit_found<Data>>(&e)) kept.emplace_back(name, *f);
  });
  penv.loaded_units.clear();
  for (auto& [name, f] : kept) penv.loaded_units.add(std::move(name), std::move(f));
}

template <class Data>
void add_import(t<Data>& penv, const std::string& name) {
  penv.imported_units = penv.imported_units.add(name);
}
template <class Data>
void register_import_as_opaque(t<Data>& penv, const std::string& name) {
  penv.opaque_units = penv.opaque_units.add(name);
}
template <class Data>
bool is_imported(const t<Data>& penv, const std::string& name) {
  return penv.imported_units.mem(name);
}
template <class Data>
bool is_imported_opaque(const t<Data>& penv, const std::string& name) {
  return penv.opaque_units.mem(name);
}

// Whether the unit was searched for (found or missing).
template <class Data>
bool looked_up(const t<Data>& penv, const std::string& name) {
  return penv.loaded_units.mem(name);
}

// The data of a loaded unit; never loads.
template <class Data>
std::optional<Data> find_in_cache(const t<Data>& penv, const std::string& name) {
  const unit_entry<Data>* e = penv.loaded_units.find_opt(name);
  if (!e) return std::nullopt;
  if (auto* f = std::get_if<Unit_found<Data>>(e)) return f->data;
  return std::nullopt;
}

// f(name, data, acc) over the loaded units, in the table's order (hidden bindings included).
template <class Data, class A, class F>
A fold(const t<Data>& penv, F&& f, A acc) {
  return penv.loaded_units.fold(
      [&](const std::string& name, const unit_entry<Data>& e, A a) {
        if (auto* u = std::get_if<Unit_found<Data>>(&e)) return f(name, u->data, std::move(a));
        return a;
      },
      std::move(acc));
}

template <class Data>
const load_state& can_load_zqis(const t<Data>& penv) {
  return penv.load_state;
}
template <class Data>
void set_can_load_zqis(t<Data>& penv, load_state s) {
  penv.load_state = std::move(s);
}

// f(x) with loading forbidden; the previous state is back afterwards, also when f raises. When
// f returns, the lazy cells logged meanwhile are put back to compute again.
template <class Data, class F, class X>
auto without_zqis(t<Data>& penv, F&& f, X&& x) {
  Lazy_backtrack::log log;
  if constexpr (std::is_void_v<decltype(f(std::forward<X>(x)))>) {
    Misc::with_temporary_refs({{penv.load_state, load_state(Loading_forbidden{log})}},
                              [&] { f(std::forward<X>(x)); });
    Lazy_backtrack::backtrack(log);
  } else {
    auto r = Misc::with_temporary_refs({{penv.load_state, load_state(Loading_forbidden{log})}},
                                       [&] { return f(std::forward<X>(x)); });
    Lazy_backtrack::backtrack(log);
    return r;
  }
}

// Checks the digests of a unit's interface against those recorded (recording the new ones);
// raises the digest table's Inconsistency.
template <class Data>
void import_crcs(t<Data>& penv, const std::string& source, const Zqi_format::crc_list& crcs) {
  detail::import_crcs(penv.imported_units, penv.crc_table, source, crcs);
}
// The same over a loaded unit's digests, raising Error (Inconsistent_import).
template <class Data>
void check_consistency(t<Data>& penv, const pers_struct& ps) {
  detail::check_consistency(penv.imported_units, penv.crc_table, ps);
}

// Checks a loaded signature and enters it, with its data, as the unit `name`. A failure leaves
// no entry (but the import stays).
template <class Data>
std::shared_ptr<const pers_struct> acknowledge_pers_struct(t<Data>& penv, bool check,
                                                           const std::string& name,
                                                           const loaded_signature& psig,
                                                           Data data) {
  std::shared_ptr<const pers_struct> ps = detail::checked_pers_struct(
      penv.imported_units, penv.opaque_units, penv.crc_table, check, name, psig);
  // The unit's data stays for the rest of the unit being typed, whatever attempt loaded it.
  Typing_arena::current().pin();
  penv.loaded_units.add(name, Unit_found<Data>{ps, std::move(data)});
  return ps;
}

// Reads the unit `name` from a given file, whatever the table holds (a newer binding).
template <class Data, class ValOf>
std::pair<std::shared_ptr<const pers_struct>, Data> read_pers_struct(t<Data>& penv,
                                                                      ValOf&& val_of, bool check,
                                                                      const std::string& name,
                                                                      const std::string& filename) {
  add_import(penv, name);
  loaded_signature psig{filename, Zqi_format::read_zqi_shared(filename)};
  Data data = val_of(psig);
  auto ps = acknowledge_pers_struct(penv, check, name, psig, data);
  return {std::move(ps), std::move(data)};
}

// find_pers_struct without the exception: none where it raises Not_found (a miss is the
// common case of some callers).
template <class Data, class ValOf>
std::optional<std::pair<std::shared_ptr<const pers_struct>, Data>> find_pers_struct_opt(
    t<Data>& penv, ValOf&& val_of, bool check, const std::string& name) {
  if (name == detail::predef_unit_name()) return std::nullopt;
  if (const unit_entry<Data>* e = penv.loaded_units.find_opt(name)) {
    if (auto* f = std::get_if<Unit_found<Data>>(e)) return std::pair(f->ps, f->data);
    return std::nullopt;
  }
  if (std::holds_alternative<Loading_forbidden>(penv.load_state)) return std::nullopt;
  std::optional<loaded_signature> psig = load_signature_ref(name);
  if (!psig) {
    penv.loaded_units.add(name, Unit_missing{});
    return std::nullopt;
  }
  add_import(penv, name);
  Data data = val_of(*psig);
  auto ps = acknowledge_pers_struct(penv, check, name, *psig, data);
  return std::pair(std::move(ps), std::move(data));
}

// The unit `name`, loaded on first use (and checked when `check` is set); Not_found when it
// cannot be found or loading is forbidden.
template <class Data, class ValOf>
std::pair<std::shared_ptr<const pers_struct>, Data> find_pers_struct(t<Data>& penv,
                                                                      ValOf&& val_of, bool check,
                                                                      const std::string& name) {
  auto r = find_pers_struct_opt(penv, std::forward<ValOf>(val_of), check, name);
  if (!r) throw Not_found();
  return std::move(*r);
}

template <class Data, class ValOf>
Data read(t<Data>& penv, ValOf&& val_of, const std::string& name, const std::string& filename) {
  return read_pers_struct(penv, std::forward<ValOf>(val_of), true, name, filename).second;
}

template <class Data, class ValOf>
Data find(t<Data>& penv, ValOf&& val_of, const std::string& name) {
  return find_pers_struct(penv, std::forward<ValOf>(val_of), true, name).second;
}

// Finds the unit without checking digests; a failure to find or accept it becomes warning 49
// ("no-zqi-file") at loc.
template <class Data, class ValOf>
void check_pers_struct(t<Data>& penv, ValOf&& val_of, const Location::t& loc,
                       const std::string& name) {
  try {
    find_pers_struct(penv, std::forward<ValOf>(val_of), false, name);
  } catch (...) {
    detail::warn_no_zqi_file(loc, name, std::current_exception());
  }
}

// Records the unit as imported without loading it; when warning 49 is enabled, queues a
// check_pers_struct for after typing. The store must outlive the queued check.
template <class Data, class ValOf>
void check(t<Data>& penv, ValOf val_of, const Location::t& loc, const std::string& name) {
  if (looked_up(penv, name)) return;
  add_import(penv, name);
  if (detail::no_zqi_file_is_active())
    add_delayed_check_ref([&penv, val_of = std::move(val_of), loc, name] {
      check_pers_struct(penv, val_of, loc, name);
    });
}

// The unit's own interface digest.
template <class Data, class ValOf>
Digest::t crc_of_unit(t<Data>& penv, ValOf&& val_of, const std::string& name) {
  std::shared_ptr<const pers_struct> ps =
      find_pers_struct(penv, std::forward<ValOf>(val_of), true, name).first;
  for (const auto& [unit, crc] : ps->crcs)
    if (unit == name) {
      TAVIK_ASSERT(crc.has_value());
      return *crc;
    }
  TAVIK_ASSERT(false);
  return {};
}

// The imported units with their recorded digests, in decreasing name order.
template <class Data>
Zqi_format::crc_list imports(const t<Data>& penv) {
  return detail::imports(penv.imported_units, penv.crc_table);
}

// The compiled interface of the unit being compiled: its imports, and the flags of the current
// settings followed by its alerts (alert name to message).
template <class Data>
Zqi_format::zqi_infos make_zqi(const t<Data>& penv, const std::string& name, Types::signature sg,
                               const Misc::Stdlib::String::Map<std::string>& alerts) {
  return detail::make_zqi(imports(penv), name, sg, alerts);
}

// Enters a unit just written as loaded, with its own digest recorded.
template <class Data>
void save_pers_struct(t<Data>& penv, const Digest::t& crc, const pers_struct& ps, Data data) {
  auto shared = std::make_shared<const pers_struct>(ps);
  penv.loaded_units.add(ps.unit_name, Unit_found<Data>{shared, std::move(data)});
  detail::record_saved(penv.imported_units, penv.opaque_units, penv.crc_table, crc, ps);
}

// Writes the compiled interface psig.interface to psig.filename (through a temporary file) and
// enters the unit as loaded. On any failure the target file is removed.
template <class Data>
void save_zqi(t<Data>& penv, const loaded_signature& psig, Data data) {
  Misc::try_finally({.exceptionally = [&] { Misc::remove_file(psig.filename); }}, [&] {
    const Zqi_format::zqi_infos& infos = psig.interface;
    Digest::t crc = detail::write_zqi(psig.filename, infos);
    pers_struct ps{.unit_name = infos.unit_name, .crcs = {}, .filename = psig.filename,
                   .flags = infos.flags};
    ps.crcs.reserve(infos.crcs.size() + 1);
    ps.crcs.emplace_back(infos.unit_name, crc);
    ps.crcs.insert(ps.crcs.end(), infos.crcs.begin(), infos.crcs.end());
    save_pers_struct(penv, crc, ps, std::move(data));
  });
}

}  // namespace tavik::Persistent_env
