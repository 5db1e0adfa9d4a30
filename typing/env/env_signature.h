// Compiled interfaces as whole files (part of `Env`): the signature of a given interface file,
// the units a load-path directory holds, and the writing of the interface of a signature.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tavik/typing/env/env_core.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/misc_text.h"

namespace tavik {
namespace Zqi_format {
struct zqi_infos;
}
namespace Load_path::Dir {
struct t;
}
}  // namespace tavik

namespace tavik::Env {

// The signature of the unit `unit_name` read from `filename`, its bound identifiers fresh; the
// unit enters the store of loaded units (its digests checked).
Types::signature read_signature(const std::string& unit_name, const std::string& filename);
// "foo.zqi" and "Foo.zqi" give "Foo"; none for another extension or a name of other bytes.
std::optional<std::string> unit_name_of_filename(const std::string& filename);
// 'A'-'Z', 'a'-'z', '0'-'9', '_', the quote, and the bytes 192 to 255 but 215 and 247.
bool is_identchar_latin1(unsigned char c);
Misc::Stdlib::String::Set persistent_structures_of_dir(const Load_path::Dir::t& dir);

// Writes the compiled interface of sg as the unit `unit_name` (abbreviation memos emptied, the
// signature copied for saving, its ids from -2), through `transform`, and enters the unit as
// loaded; the record written.
Zqi_format::zqi_infos save_signature_with_transform(
    const std::function<Zqi_format::zqi_infos(Zqi_format::zqi_infos)>& transform,
    const Misc::Stdlib::String::Map<std::string>& alerts, Types::signature sg,
    const std::string& unit_name, const std::string& filename);
Zqi_format::zqi_infos save_signature(const Misc::Stdlib::String::Map<std::string>& alerts,
                                     Types::signature sg, const std::string& unit_name,
                                     const std::string& filename);
// With exactly `imports` as the record's digest list.
Zqi_format::zqi_infos save_signature_with_imports(
    const Misc::Stdlib::String::Map<std::string>& alerts, Types::signature sg,
    const std::string& unit_name, const std::string& filename,
    const std::vector<std::pair<std::string, std::optional<Digest::t>>>& imports);

}  // namespace tavik::Env
