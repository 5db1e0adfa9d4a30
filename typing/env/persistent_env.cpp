/*
 * Implements the parts of the unit store that need no knowledge of the environment's data, so that
 * the templates in the header can pass in their sets and digest table by reference. A lookup goes
 * through the replaceable loader to a loaded signature, which is then checked for name, flags and,
 * on request, digests before the caller enters it in its table. Saving runs the other way: the
 * interface is assembled from the recorded imports, written, and its new digest recorded. The
 * functions in `detail` hold no store of their own, while the two hooks are globals shared by
 * every store.
 */
#include "tavik/typing/env/persistent_env.h"

#include "tavik/parsing/location.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/warnings.h"

namespace tavik::Persistent_env {

namespace {

std::optional<loaded_signature> load_from_load_path(const std::string& unit_name) {
  std::string filename;
  try {
    filename = Load_path::find_uncap(unit_name + ".zqi");
  } catch (const Not_found&) {
    // Only the search sits inside the try. A file that is found but cannot be read raises its own
    // error from the return below, instead of passing for a missing unit, which
    // `find_pers_struct_opt` would remember as `Unit_missing` until the table is cleared of it.
    return std::nullopt;
  }
  return loaded_signature{filename, Zqi_format::read_zqi_shared(filename)};
}

void delayed_check_placeholder(std::function<void()>) { TAVIK_ASSERT(false); }

}  // namespace

std::function<std::optional<loaded_signature>(const std::string&)> load_signature_ref =
    load_from_load_path;
std::function<void(std::function<void()>)> add_delayed_check_ref = delayed_check_placeholder;

// ---- Errors ----

std::string Error::to_string() const {
  return exn_form("Persistent_env.Error", {Exn_arg::opaque()});
}

void error_(error e) { throw Error(std::move(e)); }

void report_error(Format::formatter& ppf, const error& e) {
  using Format::fprintf;
  using Location::print_filename;
  if (auto* x = std::get_if<Wrong_file_name>(&e)) {
    fprintf(ppf, "Wrong file naming: %a@ contains the compiled interface for@ %s when %s was expected",
            print_filename, x->filename, x->found, x->expected);
  } else if (auto* x = std::get_if<Inconsistent_import>(&e)) {
    fprintf(ppf, "@[<hov>The files %a@ and %a@ make inconsistent assumptions@ over interface %s@]",
            print_filename, x->first_file, print_filename, x->disagreeing_file, x->unit_name);
  } else if (auto* x = std::get_if<Needs_recursive_types>(&e)) {
    fprintf(ppf, "@[<hov>Invalid import of %s, which uses recursive types.@ %s@]", x->unit_name,
            "The compilation flag -rectypes is required");
  } else {
    // The last alternative is taken without a test, so a new kind of `error` needs its own branch
    // above, or `std::get` throws here.
    fprintf(ppf, "@[<hov>Invalid import of %s, compiled with -unsafe-string.@ %s@]",
            std::get<Uses_unsafe_string>(e).unit_name,
            "This compiler has been configured in strict safe-string mode (-force-safe-string)");
  }
}

// Must run before expression typing installs its queue for delayed checks, since it puts the
// placeholder back.
void init() {
  load_signature_ref = load_from_load_path;
  add_delayed_check_ref = delayed_check_placeholder;
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer_file(report_error, err->err());
    return std::nullopt;
  });
}

// ---- The work that does not depend on the environment's data ----

namespace detail {

using Misc::Stdlib::String::Set;

const std::string& predef_unit_name() {
  static const std::string name = "*predef*";
  return name;
}

// Stops at the first digest that disagrees, with Consistbl's own exception, and keeps what was
// recorded before it. With A:d1, B without digest and C:d2, A and C are imported and compared
// while B is skipped; if C disagrees, A stays recorded and C is already in the imported set.
void import_crcs(Set& imported_units, Consistbl::t& crc_table, const std::string& source,
                 const Zqi_format::crc_list& crcs) {
  for (const auto& [name, crc] : crcs) {
    if (!crc) continue;
    // `add` returns a new set, so the result has to be assigned back.
    imported_units = imported_units.add(name);
    Consistbl::check(crc_table, name, *crc, source);
  }
}

void check_consistency(Set& imported_units, Consistbl::t& crc_table, const pers_struct& ps) {
  try {
    import_crcs(imported_units, crc_table, ps.filename, ps.crcs);
  } catch (const Consistbl::Inconsistency& e) {
    error_(Inconsistent_import{.unit_name = e.unit_name,
                               .first_file = e.original_source,
                               .disagreeing_file = e.inconsistent_source});
  }
}

std::shared_ptr<const pers_struct> checked_pers_struct(Set& imported_units, Set& opaque_units,
                                                       Consistbl::t& crc_table, bool check,
                                                       const std::string& name,
                                                       const loaded_signature& psig) {
  const Zqi_format::zqi_infos& infos = psig.interface;
  // The record copies what it needs from `psig`, so it can outlive the signature it was built
  // from.
  auto ps = std::make_shared<pers_struct>(pers_struct{.unit_name = infos.unit_name,
                                                      .crcs = infos.crcs,
                                                      .filename = psig.filename,
                                                      .flags = infos.flags});
  // The name is tested first, so past this point `name` and `ps->unit_name` are the same string
  // and no flag of a wrong file is acted on.
  if (ps->unit_name != name)
    error_(Wrong_file_name{.expected = name, .found = ps->unit_name, .filename = psig.filename});
  for (const Zqi_format::pers_flags& flag : ps->flags) {
    if (std::holds_alternative<Zqi_format::Flag_rectypes>(flag)) {
      if (!Clflags::recursive_types) error_(Needs_recursive_types{ps->unit_name});
    } else if (std::holds_alternative<Zqi_format::Flag_unsafe_string>(flag)) {
      error_(Uses_unsafe_string{ps->unit_name});
    } else if (std::holds_alternative<Zqi_format::Flag_opaque>(flag)) {
      // This happens before the digest check, so the unit stays marked opaque even if that check
      // then raises.
      opaque_units = opaque_units.add(name);
    }  // the alerts concern the uses of the unit, not its loading
  }
  if (check) check_consistency(imported_units, crc_table, *ps);
  return ps;
}

// Names come from the imported set and not from the digest table, so a unit that was only asked
// for, by `check` for example, is passed on too.
Zqi_format::crc_list imports(const Set& imported_units, const Consistbl::t& crc_table) {
  std::vector<std::string> names;
  imported_units.iter([&](const std::string& n) { names.push_back(n); });
  return Consistbl::extract(std::move(names), crc_table);
}

void record_saved(Set& imported_units, Set& opaque_units, Consistbl::t& crc_table,
                  const Digest::t& crc, const pers_struct& ps) {
  for (const Zqi_format::pers_flags& flag : ps.flags)
    if (std::holds_alternative<Zqi_format::Flag_opaque>(flag))
      opaque_units = opaque_units.add(ps.unit_name);
  // Uses `set` where loading uses `check`: the unit has just been rewritten, and its new digest
  // must not be refused for differing from an earlier one.
  Consistbl::set(crc_table, ps.unit_name, crc, ps.filename);
  imported_units = imported_units.add(ps.unit_name);
}

Digest::t write_zqi(const std::string& filename, const Zqi_format::zqi_infos& infos) {
  return Misc::output_to_file_via_temporary(
      filename,
      [&](const std::string& temp, out_channel& oc) {
        // Must be given `temp`, not `filename`: `output_zqi` flushes the channel and computes the
        // digest by reading the file of that name, and at that moment the new contents are in the
        // temporary file.
        return Zqi_format::output_zqi(temp, oc, infos);
      },
      Open_binary);
}

// `check` asks this before queuing anything, so with the warning off the unit is not loaded merely
// to be checked.
bool no_zqi_file_is_active() {
  return Warnings::is_active(Warnings::No_zqi_file{.module_name = "", .message = std::nullopt});
}

void warn_no_zqi_file(const Location::t& loc, const std::string& name, std::exception_ptr e) {
  std::optional<std::string> text;
  try {
    // Rethrowing lets the handlers select on the type. `Not_found` leaves `text` unset, so the
    // warning carries no reason; a type with no handler here escapes to the caller of
    // `check_pers_struct`.
    std::rethrow_exception(e);
  } catch (const Not_found&) {
  } catch (const Zqi_format::Error& z) {
    text = Format::asprintf("%a", Zqi_format::report_error, z.err());
  } catch (const Error& p) {
    const error& err = p.err();
    if (auto* x = std::get_if<Wrong_file_name>(&err)) {
      text = Format::asprintf(" %a@ contains the compiled interface for @ %s when %s was expected",
                              Location::print_filename, x->filename, x->found, x->expected);
    } else if (auto* x = std::get_if<Needs_recursive_types>(&err)) {
      text = Format::asprintf("%s uses recursive types", x->unit_name);
    } else if (auto* x = std::get_if<Uses_unsafe_string>(&err)) {
      text = Format::asprintf("%s uses -unsafe-string", x->unit_name);
    } else {
      // No digest is checked on this way: an inconsistency cannot arise.
      TAVIK_ASSERT(false);
    }
  }
  Location::prerr_warning(loc, Warnings::No_zqi_file{.module_name = name, .message = text});
}

// The result lists only the imports: the unit's own digest depends on the written bytes, so
// `output_zqi` and `save_zqi` put it in front later. The alerts entry is always present and last,
// even with no alerts; with recursive types and opaque mode on, the flags are rectypes, opaque,
// alerts.
Zqi_format::zqi_infos make_zqi(Zqi_format::crc_list imports, const std::string& name,
                               Types::signature sg,
                               const Misc::Stdlib::String::Map<std::string>& alerts) {
  std::vector<Zqi_format::pers_flags> flags;
  if (Clflags::recursive_types) flags.emplace_back(Zqi_format::Flag_rectypes{});
  if (Clflags::opaque) flags.emplace_back(Zqi_format::Flag_opaque{});
  if (Clflags::unsafe_string) flags.emplace_back(Zqi_format::Flag_unsafe_string{});
  Zqi_format::Flag_alerts a;
  alerts.iter([&](const std::string& k, const std::string& v) { a.alerts.bindings.emplace_back(k, v); });
  flags.emplace_back(std::move(a));
  return {.unit_name = name, .signature = sg, .crcs = std::move(imports), .flags = std::move(flags)};
}

}  // namespace detail

}  // namespace tavik::Persistent_env
