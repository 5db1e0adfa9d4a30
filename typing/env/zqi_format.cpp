#include "tavik/typing/env/zqi_format.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "tavik/parsing/location.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_magic_number.h"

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

namespace {

// The interface on `ic`, from its start, with read_zqi's failures.
zqi_infos read_from(in_channel& ic, const std::string& filename) {
  try {
    std::string read = ic.really_input_string(magic.size());
    if (read != magic) {
      if (read.compare(0, Misc::Magic_number::kind_length, magic, 0,
                       Misc::Magic_number::kind_length) == 0)
        throw Error(Wrong_version_interface{filename, read < magic ? "an older" : "a newer"});
      throw Error(Not_an_interface{filename});
    }
    return input_zqi(ic);
  } catch (const End_of_file&) {
    throw Error(Corrupted_interface{filename});
  } catch (const Failure&) {
    // Damaged data, and data of another shape than an interface's (the typed reader checks
    // every shape): outside input, so an error of the file, never a crash.
    throw Error(Corrupted_interface{filename});
  }
}

}  // namespace

zqi_infos read_zqi(const std::string& filename) {
  // The channel closes when it goes, on every way out of here, an escaping exception included.
  std::unique_ptr<in_channel> ic = open_in_bin(filename);
  return read_from(*ic, filename);
}

size_t detail::shared_limit = size_t{256} << 20;

namespace {

// The files read_zqi_shared has decoded, by name: the bytes decoded and what they gave. The
// signatures live in one arena for the run, since what units built from them (paths,
// identifiers, texts shared by their copies) may outlive the entry; past `shared_limit` bytes
// there, files are read into the current arena as read_zqi reads them, but uncounted: a
// unit's memory bound sees an interface it loads the same way, whether it was decoded for the
// run or for the unit alone.
struct shared_entry {
  std::string bytes;
  zqi_infos infos;
};
std::unordered_map<std::string, shared_entry>& shared_files() {
  static std::unordered_map<std::string, shared_entry> files;
  return files;
}
// Its objects live for the run, as kept units may point into it: never destroyed.
Arena& shared_arena() {
  static Arena* arena = [] {
    auto* a = new Arena;
    Typing_arena::track(*a, Typing_arena::lasting::run);
    return a;
  }();
  return *arena;
}

// The bytes of the file being read; the buffer keeps its memory for the next read.
std::string file_bytes;

zqi_infos read_uncounted(in_channel& ic, const std::string& filename) {
  Arena::uncounted not_counted(Typing_arena::current());
  return read_from(ic, filename);
}

}  // namespace

zqi_infos read_zqi_shared(const std::string& filename) {
  std::unique_ptr<in_channel> ic = open_in_bin(filename);
  struct stat st;
  if (::fstat(ic->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return read_uncounted(*ic, filename);
  // The bytes are read from the descriptor the decoding reads, so they are the bytes decoded
  // even when the file is replaced meanwhile.
  std::string& bytes = file_bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = ic->input(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  auto& files = shared_files();
  auto found = files.find(filename);
  if (found != files.end() && found->second.bytes.size() == got &&
      std::memcmp(found->second.bytes.data(), bytes.data(), got) == 0)
    return found->second.infos;
  ic->seek(0);
  if (shared_arena().allocated_bytes() > detail::shared_limit) return read_uncounted(*ic, filename);
  zqi_infos infos;
  {
    Typing_arena::scope in(shared_arena());
    infos = read_from(*ic, filename);
  }
  shared_entry& e = files[filename];
  e.bytes = bytes;
  e.infos = infos;
  return infos;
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

void between_units() {
  if (file_bytes.capacity() > size_t{2} << 20) std::string().swap(file_bytes);
}

void init() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer_file(report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace tavik::Zqi_format
