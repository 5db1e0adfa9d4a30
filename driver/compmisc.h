// What every compilation and typed-tree tool prepares before it reads a unit: the load path,
// the formatter of debugging dumps, and the colour and error-style settings from the
// environment. No state of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format
namespace tavik::Env {
struct t;
}  // namespace tavik::Env
namespace tavik::Clflags {
template <class T>
struct env_reader;
}  // namespace tavik::Clflags

namespace tavik::Compmisc {

// Sets the load path, in search order: dir (the empty name is the current directory), the
// first include directories of Compenv in the order they were added, the "-I" directories in
// command-line order, "+threads" when threads are on, Compenv's last include directories in
// the order they were added, then the standard library directory unless "-nostdlib". Names
// starting with '+' are read inside the standard library directory.
void init_path(const std::string& dir = "");

namespace detail {
std::optional<std::string> env_value(std::string_view var);
// Warning 46 at no location.
void bad_env_variable(std::string_view var, std::string_view usage);
void with_ppf_dump(std::string_view file_prefix, const std::function<void(Format::formatter&)>& f);
}  // namespace detail

// Fills an unset cell from the reader's environment variable; a value the reader does not
// accept gives warning 46 and leaves the cell as it was.
template <class T>
void set_from_env(std::optional<T>& cell, const Clflags::env_reader<T>& reader) {
  auto text = detail::env_value(reader.env_var);
  if (!text) return;
  auto value = reader.parse(*text);
  if (!value) return detail::bad_env_variable(reader.env_var, reader.usage);
  if (!cell) cell = std::move(*value);
}

// The colour (TAVIK_COLOR, then NO_COLOR) and the error style (TAVIK_ERROR_STYLE), where not
// set already.
void read_clflags_from_env();

// Runs f with the formatter of debugging dumps and returns its result: standard error; or,
// under "-dump-into-file", the file file_prefix.dump; or, under "-dump-dir", a new file
// <file_prefix>.<unique>.dump in that directory. A file is flushed and closed afterwards, also
// when f raises.
template <class F>
std::invoke_result_t<F, Format::formatter&> with_ppf_dump(std::string_view file_prefix, F&& f) {
  using R = std::invoke_result_t<F, Format::formatter&>;
  if constexpr (std::is_void_v<R>) {
    detail::with_ppf_dump(file_prefix, f);
  } else {
    std::optional<R> result;
    detail::with_ppf_dump(file_prefix, [&](Format::formatter& ppf) { result.emplace(f(ppf)); });
    return std::move(*result);
  }
}

// The environment a unit is typed in: the identifier stamps and the declaration uids start
// again, then the module-typing initial environment with "Stdlib" opened (unless
// "-nopervasives") and the "-open" modules in command-line order; its errors are located in the
// file "command line".
const Env::t* initial_env();

// Creates the directory and its missing parents; nothing when a file of that name exists.
void make_directory(const std::string& dir);

}  // namespace tavik::Compmisc
