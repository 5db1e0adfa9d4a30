// The command-line parser of the programs.
//
// Arguments are taken in order: an option acts when it is met and every other argument goes to
// the anonymous handler at once, so an option affects only what follows it. An `Expand` option
// inserts the words its handler returns right after its own argument ("-args", "-args0").
// "-help" and "--help" print the usage on standard output and end with status 0; an unknown
// option, a missing or a wrong argument, or an expansion met again among the words it inserted
// (an argument file that names itself, directly or through others) prints a message and the
// usage on standard error and ends with status 2.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Arg {

// What an option takes, with its handler.
struct spec {
  enum Tag : unsigned char {
    Unit,    // no argument
    Bool,    // "true" or "false"
    String,  // the next word
    Int,     // the next word, read as an integer
    Float,   // the next word, read as a float
    Symbol,  // one of the listed words
    Rest,    // every remaining word, each to the handler
    Expand,  // the next word; the handler's words are read next
    Help,    // print the usage and end with status 0
  };
  Tag tag;
  std::function<void()> on_unit;
  std::function<void(bool)> on_bool;
  std::function<void(const std::string&)> on_string;  // String, Symbol, Rest
  std::function<void(long)> on_int;
  std::function<void(double)> on_float;
  std::function<std::vector<std::string>(const std::string&)> on_expand;
  std::vector<std::string> symbols;
};

spec Unit(std::function<void()> f);
spec Set(bool& cell);
spec Clear(bool& cell);
spec Bool(std::function<void(bool)> f);
spec String(std::function<void(const std::string&)> f);
spec Set_string(std::string& cell);
spec Int(std::function<void(long)> f);
spec Set_int(int& cell);
spec Float(std::function<void(double)> f);
spec Symbol(std::vector<std::string> choices, std::function<void(const std::string&)> f);
spec Rest(std::function<void(const std::string&)> f);
spec Expand(std::function<std::vector<std::string>(const std::string&)> f);

// The run time's reading of a float, as Float options take it: the C library's syntax
// (decimal, hexadecimal, "inf", "nan") with "_" allowed anywhere, nothing after. Nothing for any
// other text.
std::optional<double> float_of_string_opt(std::string_view s);

// An option: its name, what it takes and its documentation text.
struct option {
  std::string key;
  spec action;
  std::string doc;
};

// Raised by a handler to reject its argument: reported as "<program>: <message>." with the usage.
class Bad : public Text_exn {
 public:
  explicit Bad(std::string msg) : Text_exn("Stdlib.Arg.Bad", std::move(msg)) {}
};

// A help request met by parse_and_expand_argv: the usage text to print.
class Help : public Text_exn {
 public:
  explicit Help(std::string usage) : Text_exn("Stdlib.Arg.Help", std::move(usage)) {}
};

// The list with "-help" and "--help" added at its end unless present.
std::vector<option> add_help(std::vector<option> options);

// The usage text, then one line per option ("  key doc"), the help options included.
std::string usage_string(const std::vector<option>& options, std::string_view usage);

// The documentation texts aligned so that descriptions start in one column; "-help" and
// "--help" are added first.
std::vector<option> align(std::vector<option> options);

// The words of a file: one per line (a carriage return ending a line is dropped), or separated
// by NUL bytes. Sys_error when the file cannot be read.
std::vector<std::string> read_arg(const std::string& file);
std::vector<std::string> read_arg0(const std::string& file);

// The programs' "-args" and "-args0" options: read more arguments from a file, one per line or
// separated by NUL bytes.
option args_option();
option args0_option();

// Parses `args` from index `next`, advancing it past each word taken, and growing `args` as
// Expand options insert words. A help request raises Help with the usage text; a parse failure
// or a handler's Bad raises Bad with the whole message ("<program>: <error>.\n" and the usage).
void parse_and_expand_argv(size_t& next, std::vector<std::string>& args,
                           const std::vector<option>& options,
                           const std::function<void(const std::string&)>& anonymous,
                           std::string_view usage);

// Parses `args` from index `first`, growing it as Expand options insert words. On a parse
// failure or a help request prints what is due and ends the program (status 2 or 0); `program`
// names the program in messages.
void parse_argv(std::vector<std::string>& args, size_t first, const std::vector<option>& options,
                const std::function<void(const std::string&)>& anonymous, std::string_view usage);

// parse_argv over the process's command line (Sys::argv), after the program name.
void parse_expand(const std::vector<option>& options,
                  const std::function<void(const std::string&)>& anonymous,
                  std::string_view usage);

}  // namespace tavik::Arg
