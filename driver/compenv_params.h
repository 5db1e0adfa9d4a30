// Compiler parameters: key=value settings from the environment variable TAVIKPARAM and from the
// per-installation file "tavik_compiler_internal_params" of the standard library directory,
// applied to the flag store, the warning settings and the parameter lists. A driver reads them
// before its arguments, before each compiled file and before linking. Part of Compenv
// (driver/compenv.h).
//
// TAVIKPARAM is "k=v,...,_,k=v,...": the items before "_" apply before the command line, those
// after it at the later positions. A leading ' ', ':', ';' or '|' replaces ',' as separator.
// Bad items are reported as warning 46 and skipped; they never stop the driver.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Compenv {

// The moment a driver reads its parameters.
struct Pos_args {};   // before the command-line arguments are applied
struct Pos_link {};   // before linking
struct Pos_compile {  // before compiling this source file
  std::string file;
};
using setting_position = std::variant<Pos_args, Pos_link, Pos_compile>;

// A TAVIKPARAM value outside the grammar; caught by read_TAVIKPARAM.
class SyntaxError : public Text_exn {
 public:
  explicit SyntaxError(std::string msg) : Text_exn("Compenv.SyntaxError", std::move(msg)) {}
};

using param_list = std::vector<std::pair<std::string, std::string>>;

// Applies the parameter file, then TAVIKPARAM, for the position, after emptying the
// last-lists; then rebuilds Clflags::c_compiler_options and ppx_commands from the lists.
// Raises Exit, after printing its report, when the parameter file cannot be read.
void readenv(Format::formatter& ppf, const setting_position& pos);
void read_TAVIKPARAM(Format::formatter& ppf, const setting_position& pos);
void apply_config_file(Format::formatter& ppf, const setting_position& pos);
// Applies one setting (the key compared whole, case included); an unknown key is reported
// once, unless in can_discard.
void read_one_param(Format::formatter& ppf, const setting_position& pos, const std::string& key,
                    const std::string& value);

// The items before and after "_", in text order.
std::pair<param_list, param_list> parse_args(std::string_view text);

// ---- The parameter file ----

// "pattern : key = value"; no pattern for "*".
struct config_entry {
  std::optional<std::string> pattern;
  std::string key;
  std::string value;
};

// What scan_line found: an entry, the end of the input, or a failure with its message and the
// offset where it was detected.
struct scan_end {};
struct scan_failure {
  std::string message;
  size_t offset;
};
using scan_result = std::variant<config_entry, scan_end, scan_failure>;
// Reads the entry starting at `pos` in `text` (the whole file) and moves `pos` past it and the
// white space after it.
scan_result scan_line(std::string_view text, size_t& pos);
// The entries of the file, the last one first. Reports "Cannot open file %s" or
// "Configuration file error %s" on ppf and raises Exit.
std::vector<config_entry> load_config(Format::formatter& ppf, const std::string& filename);
// Whether the entry applies to the file: every file for "*", else the file named as the
// pattern, ASCII case ignored.
bool matching_filename(const std::string& filename, const config_entry& entry);

// ---- Reporting and value setters ----

// Warning 46 for TAVIKPARAM with the message, at no location, on ppf.
void print_error(Format::formatter& ppf, const std::string& message);

// "0" and "1" into every cell, through conv; another value is reported.
void setter(Format::formatter& ppf, bool (*conv)(bool), const std::string& key,
            const std::vector<bool*>& cells, const std::string& value);
void int_setter(Format::formatter& ppf, const std::string& key, int& cell,
                const std::string& value);
void int_option_setter(Format::formatter& ppf, const std::string& key, std::optional<int>& cell,
                       const std::string& value);
// "0" false, "1" true; anything else reported, and false.
bool check_bool(Format::formatter& ppf, const std::string& key, const std::string& value);
using pass_filter = std::function<bool(Clflags::Compiler_pass::t)>;
std::optional<Clflags::Compiler_pass::t> decode_compiler_pass(Format::formatter& ppf,
                                                              const std::string& value,
                                                              const std::string& key,
                                                              const pass_filter& filter);
void set_compiler_pass(Format::formatter& ppf, const std::string& key, const std::string& value,
                       std::optional<Clflags::Compiler_pass::t>& cell, const pass_filter& filter);
// Applies a warning specification to the enabled set (or the error set); a deprecation alert
// it answers is printed on the warning formatter.
void parse_warnings(bool error, const std::string& value);

namespace detail {
// x before the list's elements (the sources' lists of files, kept newest first).
template <class T>
void push_front(std::vector<T>& list, T x) {
  list.insert(list.begin(), std::move(x));
}
}  // namespace detail

}  // namespace tavik::Compenv
