// Search paths, file names, copying between channels, and writing files safely. Part of Misc
// (utils/misc.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavik/utils/channels.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Misc {

// The first existing file for name: an implicit name is tried under each directory in order,
// any other name only as it is. Not_found if none exists.
std::string find_in_path(const std::vector<std::string>& path, std::string_view name);
// Every name is tried under each directory, the joined name simplified ("./lib/x.qx").
std::string find_in_path_rel(const std::vector<std::string>& path, std::string_view name);
// In each directory, the name with its first letter lowered, then the name as given.
std::string find_in_path_uncap(const std::vector<std::string>& path, std::string_view name);

// Removes the file if it exists, ignoring any system error.
void remove_file(const std::string& filename);

// "+name" is name under the standard directory std_dir; any other name is unchanged.
std::string expand_directory(std::string_view std_dir, std::string_view name);

// The directories of a search-path text, empty pieces included; none for the empty text. The
// separator defaults to the platform's (":").
std::vector<std::string> split_path_contents(std::string_view s,
                                             std::optional<char> sep = std::nullopt);

// The input to its end into the output.
void copy_file(in_channel& ic, out_channel& oc);
// Exactly len bytes (none when len <= 0); End_of_file, after writing what was read, when the
// input ends first.
void copy_file_chunk(in_channel& ic, out_channel& oc, int64_t len);
// The rest of the input as one text.
std::string string_of_file(in_channel& ic);

namespace detail {
void via_temporary(const std::string& filename, unsigned mode, int perms,
                   const std::function<void(const std::string&, out_channel&)>& writer);
}  // namespace detail

// Writes filename through a new temporary file in its directory, which replaces filename by a
// rename once writer(temporary name, channel) has returned; returns the writer's result. When
// the writer, the final flush and close, or the rename fails, the temporary file is removed and
// filename is untouched; a system error of creating or renaming the temporary names filename,
// not the temporary. The file is created with permissions `perms` less the process's mask.
template <class Writer>
std::invoke_result_t<Writer, const std::string&, out_channel&> output_to_file_via_temporary(
    const std::string& filename, Writer&& writer, unsigned mode = Open_text, int perms = 0666) {
  using R = std::invoke_result_t<Writer, const std::string&, out_channel&>;
  if constexpr (std::is_void_v<R>) {
    detail::via_temporary(filename, mode, perms, writer);
  } else {
    std::optional<R> result;
    detail::via_temporary(filename, mode, perms, [&](const std::string& name, out_channel& oc) {
      result.emplace(writer(name, oc));
    });
    return std::move(*result);
  }
}

// Opens filename for writing (binary, created, truncated, 0666 less the mask), runs writer on
// the channel and returns its result; the channel is always closed, and the file is removed
// when the writer or the closing fails.
template <class Writer>
std::invoke_result_t<Writer, out_channel&> protect_writing_to_file(const std::string& filename,
                                                                   Writer&& writer) {
  std::unique_ptr<out_channel> oc =
      open_out_gen(Open_wronly | Open_creat | Open_trunc | Open_binary, 0666, filename);
  return try_finally(
      {.always = [&] { oc->close(); }, .exceptionally = [&] { remove_file(filename); }},
      [&] { return writer(*oc); });
}

// name without everything from the first "." of its base part on.
std::string chop_extensions(std::string_view name);

}  // namespace tavik::Misc
