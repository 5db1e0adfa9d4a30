#include "typing/env/zqi_format.h"

#include <memory>

#include "parsing/location.h"
#include "typing/types/typing_arena.h"
#include "utils/channels.h"
#include "utils/config.h"
#include "utils/format.h"
#include "utils/misc_magic_number.h"

namespace tavik::Zqi_format {

namespace {
constexpr std::string_view magic = Config::zqi_magic_number;
}  // namespace

std::string Error::to_string() const { return exn_form("Zqi_format.Error", {Exn_arg::opaque()}); }

void report_error(Format::formatter& ppf, const error& e) {
  if (auto* x = std::get_if<Not_an_interface>(&e)) {
    Format::fprintf(ppf, "%a@ is not a compiled interface", Location::print_filename, x->filename);
  } else if (auto* x = std::get_if<Wrong_version_interface>(&e)) {
    Format::fprintf(ppf,
                    "%a@ is not a compiled interface for this version of Tavik.@.It seems to be "
                    "for %s version of Tavik.",
                    Location::print_filename, x->filename, x->age);
  } else {
    Format::fprintf(ppf, "Corrupted compiled interface@ %a", Location::print_filename,
                    std::get<Corrupted_interface>(e).filename);
  }
}

zqi_infos input_zqi(in_channel& ic) {
  Arena& a = Typing_arena::current();
  auto [unit_name, sg] = io::input_name_and_signature(ic, a);
  crc_list crcs = io::input_crcs(ic, a);
  std::vector<pers_flags> flags = io::input_flags(ic, a);
  return {.unit_name = std::move(unit_name),
          .signature = sg,
          .crcs = std::move(crcs),
          .flags = std::move(flags)};
}

zqi_infos read_zqi(const std::string& filename) {
  // The channel closes when it goes, on every way out of here, an escaping exception included.
  std::unique_ptr<in_channel> ic = open_in_bin(filename);
  try {
    std::string read = ic->really_input_string(magic.size());
    if (read != magic) {
      if (read.compare(0, Misc::Magic_number::kind_length, magic, 0,
                       Misc::Magic_number::kind_length) == 0)
        throw Error(Wrong_version_interface{filename, read < magic ? "an older" : "a newer"});
      throw Error(Not_an_interface{filename});
    }
    return input_zqi(*ic);
  } catch (const End_of_file&) {
    throw Error(Corrupted_interface{filename});
  } catch (const Failure&) {
    // Damaged data, and data of another shape than an interface's (the typed reader checks
    // every shape): outside input, so an error of the file, never a crash.
    throw Error(Corrupted_interface{filename});
  }
}

Digest::t output_zqi(const std::string& filename, out_channel& oc, const zqi_infos& infos) {
  oc.output_string(magic);
  io::output_name_and_signature(oc, infos.unit_name, infos.signature);
  oc.flush();
  Digest::t crc = Digest::file(filename);
  crc_list crcs;
  crcs.reserve(infos.crcs.size() + 1);
  crcs.emplace_back(infos.unit_name, crc);
  crcs.insert(crcs.end(), infos.crcs.begin(), infos.crcs.end());
  io::output_crcs(oc, crcs);
  io::output_flags(oc, infos.flags);
  return crc;
}

void init() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer_file(report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace tavik::Zqi_format
