// Compiled interfaces (".zqi"): the signature of one compilation unit with the digests of the
// interfaces it was checked against and a few flags. This module reads and writes the format and
// owns its errors; where files lie and whether their digests agree is the store of loaded units'
// business (typing/env/persistent_env.h).
//
// A file is the magic number "Vesk1999I031" followed by three serialised values, nothing
// between them: the pair (unit name, signature), the digest list (own entry first), the flags.
// The unit's own digest is the MD5 digest of the magic number and the first value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"

namespace tavik {
class Arena;
class in_channel;
class out_channel;
namespace Format {
class formatter;
}
}  // namespace tavik

namespace tavik::Zqi_format {

// One flag of an interface. The constant ones are the integers 0, 1, 2; Flag_alerts a tag-0
// block holding the map.
struct Flag_rectypes {};       // compiled with recursive types allowed ("-rectypes")
struct Flag_opaque {};         // compiled in opaque mode: importers record an opaque import
struct Flag_unsafe_string {};  // compiled with unsafe strings: always refused
struct Flag_alerts {
  // The unit's alerts, alert name to message, in name order; stored as the language's map
  // (a balanced tree of the bindings).
  tree_map<std::string, std::string> alerts;
  TAVIK_FIELDS(alerts)
};
using pers_flags = std::variant<Flag_rectypes, Flag_opaque, Flag_unsafe_string, Flag_alerts>;

// Unit names with their interface digests, when known.
using crc_list = std::vector<std::pair<std::string, std::optional<Digest::t>>>;

// The content of one compiled interface. The signature lives in the arena it was built or read
// in.
struct zqi_infos {
  std::string unit_name;  // capitalised module name
  Types::signature signature;
  crc_list crcs;  // read from a file: the unit's own entry first
  std::vector<pers_flags> flags;
  TAVIK_FIELDS(unit_name, signature, crcs, flags)
};

// ---- Errors ----

struct Not_an_interface {
  std::string filename;
};
struct Wrong_version_interface {
  std::string filename;
  std::string age;  // "an older" or "a newer"
};
struct Corrupted_interface {
  std::string filename;
};
using error = std::variant<Not_an_interface, Wrong_version_interface, Corrupted_interface>;

// "Zqi_format.Error".
class Error : public Exn {
 public:
  explicit Error(Zqi_format::error e) : error_(std::move(e)) {}
  const Zqi_format::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Zqi_format::error error_;
};

void report_error(Format::formatter& ppf, const error& e);

// ---- Reading and writing ----

// The three values after the magic number, in order; the signature is read into the types
// layer's current arena. Checks nothing: End_of_file when the channel ends before a value, a
// Failure when a value is damaged or of another shape.
zqi_infos input_zqi(in_channel& ic);

// The interface in the named file. A missing or unreadable file fails with the Sys_error of
// opening it; a file that is not a compiled interface of this version, or whose contents end
// early or cannot be decoded, with Error. The file is closed on every path.
zqi_infos read_zqi(const std::string& filename);

// read_zqi for the store of loaded units: a file that holds the very bytes it held when this
// last decoded it gives the same record again, so that the units of a run decode a library's
// interface once. Such signatures live for the run, in an arena of the reader's: the
// environment only reads them (what it binds are copies made by substitution). Anything else
// (a file read for the first time or changed, a file that is not a regular one) is decoded as
// read_zqi decodes it, with the same failures; only what decodes is kept. Once the reader's
// arena holds detail::shared_limit bytes, files are decoded into the current arena, as read_zqi
// does. Decoding never counts against the current arena's limit (Arena::uncounted): a unit's
// memory bound sees an interface loaded the same way whatever units loaded before it.
zqi_infos read_zqi_shared(const std::string& filename);

namespace detail {
// What the shared reader's arena may hold before files are decoded for their unit alone:
// 256 MB; tests lower it.
extern size_t shared_limit;
}  // namespace detail

// Writes the interface on `oc`, which writes to the file `filename` from its start, and returns
// the unit's own digest: the magic number and the pair (unit name, signature), flushed, then
// digested from the file; then the digest list with (unit name, own digest) in front of
// `infos.crcs`, then the flags. The channel stays open.
Digest::t output_zqi(const std::string& filename, out_channel& oc, const zqi_infos& infos);

// Registers the report of Error (located at the current input file).
void init();
// Between units: gives back the shared reader's buffer of a file's bytes when a large file grew
// it (the files it keeps decoded stay).
void between_units();

// The typed converter of the three values (typing/env/zqi_format_io.cpp, the one file that
// instantiates it). Readers allocate the signature in `a`; they fail as input_zqi does.
namespace io {
std::pair<std::string, Types::signature> input_name_and_signature(in_channel& ic, Arena& a);
crc_list input_crcs(in_channel& ic, Arena& a);
std::vector<pers_flags> input_flags(in_channel& ic, Arena& a);
void output_name_and_signature(out_channel& oc, const std::string& unit_name,
                               const Types::signature& sg);
void output_crcs(out_channel& oc, const crc_list& crcs);
void output_flags(out_channel& oc, const std::vector<pers_flags>& flags);
}  // namespace io

}  // namespace tavik::Zqi_format
