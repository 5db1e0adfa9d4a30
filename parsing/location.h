// Source locations and every diagnostic's layout.
//
// The record itself, with `none`, `in_file` and `is_none`, is in utils/location_t.h. This module
// adds what all of it shares: the current input (its name, lexer buffer and interactive
// phrase), the printing of locations in the one textual form every diagnostic uses
// ("File "a.qx", line 3, characters 4-9"), error reports with their replaceable printer, the
// quoting of the source lines a report points at, the registry that turns exceptions into
// reports, and the reporters of warnings and alerts. `init()` sets the state up and registers
// the module's own converters; it is also the module's reset.
//
// A report prints, in the contextual error style:
//
//   File "a.qx", line 3, characters 8-11:
//   3 | let x = foo
//               ^^^
//   Error: Unbound value foo
//
// and without the two quoted lines in the short style.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/terminfo.h"

namespace tavik::Misc::Error_style {
enum class setting;
}  // namespace tavik::Misc::Error_style

namespace tavik::Warnings {
struct t;
struct alert;
struct reporting_information;
class Errors;
}  // namespace tavik::Warnings

namespace tavik::Location {

// ---- Located values ----

template <class T>
struct loc {
  T txt;
  t loc;
  TAVIK_FIELDS(txt, loc)
};

template <class T>
loc<T> mkloc(T txt, const t& l) {
  return {std::move(txt), l};
}
template <class T>
loc<T> mknoloc(T txt) {
  return {std::move(txt), none};
}

// ---- The current input ----

// The name of the file being read ("_none_" at first; "//toplevel//" for interactive input).
extern std::string input_name;
// The lexer buffer of the current input, and the text of the current interactive phrase. The
// readers of source input set them; they must outlive their use here.
extern std::optional<Lexing::lexbuf*> input_lexer_buffer;
extern std::optional<const std::string*> input_phrase_text;

// ---- Locations and positions ----

// From the buffer's start position to its current position.
t curr(const Lexing::lexbuf& lb);
// Starts the buffer's current position at line 1 of the file `fname`.
void init(Lexing::lexbuf& lb, std::string_view fname);

// The symbol being reduced by the table-driven parser with one global state (utils/parsing.h),
// and its right-hand-side items, numbered from 1. symbol_gloc is ghost, the others are not.
t symbol_rloc();
t symbol_gloc();
t rhs_loc(int n);
t rhs_interval(int m, int n);

struct pos_info {
  std::string_view file_name;
  int64_t line_number;
  int64_t column;
};
pos_info get_pos_info(const Lexing::position& p);

// ---- Interactive counters ----

// Standard output's terminal status: Unprobed until setup_terminal probes it.
extern Terminfo::status terminal_status;
// Lines printed since the current interactive phrase was read.
extern int printed_line_count;

void setup_terminal();
// Forgets the printed lines (before a new phrase is read).
void reset();
// A newline on standard output, counted.
void echo_eof();
// Runs `print` on ppf, counting the newlines that reach ppf's output into printed_line_count.
void print_updating_num_loc_lines(Format::formatter& ppf,
                                  const std::function<void(Format::formatter&)>& print);
template <class Printer, class T>
void print_updating_num_loc_lines(Format::formatter& ppf, const Printer& printer, const T& arg) {
  print_updating_num_loc_lines(ppf, [&](Format::formatter& f) { printer(f, arg); });
}
// Applies the flag store's colour setting; only the first call of the process counts.
void setup_colors();

// ---- File names and locations ----

// Through BUILD_PATH_PREFIX_MAP, when it is set; unchanged otherwise.
std::string rewrite_absolute_path(std::string_view path);
// Absolute and without "." and ".." components; relative paths are made absolute from the
// working directory and then rewritten through the prefix map. Sys_error when the working
// directory cannot be read.
std::string absolute_path(std::string_view path);
// absolute_path of the name under "-absname", the name itself otherwise.
std::string show_filename(std::string_view fname);
void print_filename(Format::formatter& ppf, std::string_view fname);

// "File "a.qx", line 3, characters 4-9", in the tag "loc" (see the .cpp for the variants).
void print_loc(Format::formatter& ppf, const t& loc);
// Separated by ",@ ".
void print_locs(Format::formatter& ppf, const std::vector<t>& locs);

// ---- Reports ----

// Prints a message; called only when the report is printed.
using text_printer = std::function<void(Format::formatter&)>;
using msg = loc<text_printer>;

struct report_kind {
  enum tag_t : uint8_t {
    Report_error,
    Report_warning,           // id: the warning's id, "26 [unused-var]"
    Report_warning_as_error,  // id: likewise
    Report_alert,             // id: the alert's name
    Report_alert_as_error,    // id: likewise
  };
  tag_t tag;
  std::string id;  // empty for Report_error
};

struct report {
  report_kind kind;
  msg main;
  std::vector<msg> sub;  // in printing order
};

// The report printer: each operation gets the printer itself first, so that a printer made
// from another by replacing some operations is called through its own operations.
struct report_printer_ops {
  template <class X>
  using op = std::function<void(const report_printer_ops& self, const report&, Format::formatter&,
                                const X&)>;
  std::function<void(const report_printer_ops& self, Format::formatter&, const report&)> pp;
  op<report_kind> pp_report_kind;
  op<t> pp_main_loc;
  op<text_printer> pp_main_txt;
  op<std::vector<msg>> pp_submsgs;
  op<msg> pp_submsg;
  op<t> pp_submsg_loc;
  op<text_printer> pp_submsg_txt;
};

// The optional arguments of the report builders.
struct report_opts {
  t loc = none;
  std::vector<msg> sub = {};
};

namespace detail {
// Captures the arguments; formats them when the printer runs.
template <class... A>
text_printer deferred(Format::format_string<A...> fmt, const A&... a) {
  return [text = std::string(fmt.get()), ... a = a](Format::formatter& ppf) {
    Format::fprintf(ppf, Format::runtime(text), a...);
  };
}
}  // namespace detail

// Builders of error reports. The formatting of errorf and msgf is deferred: the arguments are
// kept and printed when the report is, inside its boxes.
report mkerror(const t& loc, std::vector<msg> sub, text_printer txt);
template <class... A>
report errorf(report_opts o, Format::format_string<A...> fmt, const A&... a) {
  return mkerror(o.loc, std::move(o.sub), detail::deferred<A...>(fmt, a...));
}
template <class... A>
report errorf(Format::format_string<A...> fmt, const A&... a) {
  return mkerror(none, {}, detail::deferred<A...>(fmt, a...));
}
report error(report_opts o, std::string text);
report error(std::string text);
template <class Printer, class T>
report error_of_printer(report_opts o, Printer printer, T value) {
  return mkerror(o.loc, std::move(o.sub),
                 [printer = std::move(printer), value = std::move(value)](Format::formatter& f) {
                   printer(f, value);
                 });
}
template <class Printer, class T>
report error_of_printer(Printer printer, T value) {
  return error_of_printer({}, std::move(printer), std::move(value));
}
// Located at the whole current input file.
template <class Printer, class T>
report error_of_printer_file(Printer printer, T value) {
  return error_of_printer({.loc = in_file(input_name)}, std::move(printer), std::move(value));
}
// A located message ("msg" in the design; the name stays with the type).
template <class... A>
msg msgf(const t& loc, Format::format_string<A...> fmt, const A&... a) {
  return {detail::deferred<A...>(fmt, a...), loc};
}
template <class... A>
msg msgf(Format::format_string<A...> fmt, const A&... a) {
  return {detail::deferred<A...>(fmt, a...), none};
}

// The printer of ordinary output, built by init().
extern report_printer_ops batch_report_printer;
// Gives the printer that print_report uses; default_report_printer at first.
extern std::function<report_printer_ops()> report_printer;

// Prints the report with the printer report_printer gives.
void print_report(Format::formatter& ppf, const report& r);
void report_error(Format::formatter& ppf, const report& r);

// The flag store's error style, Contextual when it is unset.
Misc::Error_style::setting error_style();
// best_toplevel_printer for interactive input, the batch printer otherwise.
report_printer_ops default_report_printer();
// The terminal printer when standard output is a capable terminal and a lexer buffer is
// recorded, the batch printer otherwise.
report_printer_ops best_toplevel_printer();
// The batch printer that shows locations by highlighting them in the phrase echoed on the
// terminal. The buffer must outlive the printer.
report_printer_ops terminfo_toplevel_printer(const Lexing::lexbuf& lb);

// ---- Source-line quoting ----

// One source line: its text without end-of-line characters (carriage returns inside it
// dropped) and the offset of its first character from the start of the input.
struct input_line {
  std::string text;
  int64_t start_offset;
};

// A start or end offset is unknown (-1).
bool is_dummy_loc(const t& loc);
// Not dummy, and both ends in the current input file.
bool is_quotable_loc(const t& loc);

// Non-overlapping intervals in increasing order; both bounds belong to their interval.
class interval_set {
 public:
  // A bound: a position (the payload) and an offset.
  using bound = std::pair<Lexing::position, int64_t>;
  using interval = std::pair<bound, bound>;

  // Merges overlapping and touching intervals; drops those that end before they start.
  static interval_set of_intervals(const std::vector<interval>& intervals);

  bool mem(int64_t offset) const;
  // The first bound, in order, lying within a..b.
  std::optional<bound> find_bound_in(int64_t a, int64_t b) const;
  // The payload of the interval starting, or ending, exactly at the offset.
  std::optional<Lexing::position> is_start(int64_t offset) const;
  std::optional<Lexing::position> is_end(int64_t offset) const;
  // The first start bound and the last end bound.
  std::optional<interval> extrema() const;

  const std::vector<interval>& intervals() const { return intervals_; }

 private:
  std::vector<interval> intervals_;
};

// Given the leftmost start and the rightmost end of what is to be quoted, the lines covering it.
using line_getter = std::function<std::vector<input_line>(const Lexing::position& start,
                                                          const Lexing::position& end)>;

// Quotes the lines the locations cover with their characters marked, in the semantic tag
// `highlight_tag`: one line underlined with carets, several as numbered lines in which the
// unmarked characters are dots, at most max_lines of them.
void highlight_quote(Format::formatter& ppf, const line_getter& get_lines,
                     const std::string& highlight_tag, const std::vector<t>& locs,
                     int max_lines = 10);

// Fills in missing line numbers from the known ones when those agree with their places.
using numbered_line = std::pair<std::optional<int64_t>, input_line>;
std::vector<numbered_line> infer_line_numbers(std::vector<numbered_line> lines);

// The lines from the start position's line to the end position's, read with `read_char`
// (nothing at the end of the input) after `seek` to an absolute offset.
std::vector<input_line> lines_around(const Lexing::position& start, const Lexing::position& end,
                                     const std::function<void(int64_t)>& seek,
                                     const std::function<std::optional<char>()>& read_char);
// From what the buffer still holds (none when it no longer holds the start's line).
std::vector<input_line> lines_around_from_lexbuf(const Lexing::position& start,
                                                 const Lexing::position& end,
                                                 const Lexing::lexbuf& lb);
std::vector<input_line> lines_around_from_phrasebuf(const Lexing::position& start,
                                                    const Lexing::position& end,
                                                    const std::string& phrase);
// None when the file cannot be read.
std::vector<input_line> lines_around_from_file(const Lexing::position& start,
                                               const Lexing::position& end,
                                               const std::string& fname);
// From the interactive phrase, the lexer buffer or the file of the current input.
std::vector<input_line> lines_around_from_current_input(const Lexing::position& start,
                                                        const Lexing::position& end);

// Re-prints the phrase in the lexer buffer on the terminal (standard output) with the
// locations in standout mode; gives up silently when the phrase is gone or too long.
void highlight_terminfo(const Lexing::lexbuf& lb, Format::formatter& ppf,
                        const std::vector<t>& locs);

// ---- Exceptions to reports ----

// An error meant for users, with its report.
class Error : public Exn {
 public:
  explicit Error(report r) : report_(std::move(r)) {}
  const report& get() const { return report_; }
  std::string to_string() const override;

 private:
  report report_;
};

// The warnings' own failure: what caused it was reported already.
using Already_displayed_error = Warnings::Errors;

// A converter answers a report for the exceptions it knows, nothing for the others.
using error_converter = std::function<std::optional<report>(const Exn&)>;
// The registered converters, newest first.
extern std::vector<error_converter> error_printers;
void register_error_of_exn(error_converter f);

struct Already_displayed {};
using error_of_exn_result = std::variant<Already_displayed, report>;
// Already_displayed for Warnings::Errors; otherwise the first report a converter gives, or
// nothing.
std::optional<error_of_exn_result> error_of_exn(const Exn& e);

// Prints the exception's report on ppf. When a converter raises, the search starts again with
// the new exception, five times at most; the sixth propagates. An exception that no converter
// knows is raised again; Warnings::Errors prints nothing.
void report_exception(Format::formatter& ppf, const std::exception_ptr& e);

template <class... A>
[[noreturn]] void raise_errorf(report_opts o, Format::format_string<A...> fmt, const A&... a) {
  throw Error(errorf<A...>(std::move(o), fmt, a...));
}
template <class... A>
[[noreturn]] void raise_errorf(Format::format_string<A...> fmt, const A&... a) {
  throw Error(errorf<A...>(fmt, a...));
}

// ---- Warnings and alerts ----

// Replaceable by a host; nothing in the programs replaces them.
extern std::function<std::optional<report>(const t&, const Warnings::t&)> warning_reporter;
extern std::function<std::optional<report>(const t&, const Warnings::alert&)> alert_reporter;
// Where prerr_warning and prerr_alert print: standard error at first.
extern Format::formatter* warning_formatter;

// Makes a report's kind from a warning's or alert's error flag and id.
using kind_maker = report_kind (*)(bool is_error, const std::string& id);
template <class Item>
using describer = std::optional<Warnings::reporting_information> (*)(const Item&);

// No report for an inactive item; otherwise the message at loc with the item's sub-locations.
template <class Item>
std::optional<report> default_warning_alert_reporter(describer<Item> describe, kind_maker mk,
                                                     const t& loc, const Item& x);
extern template std::optional<report> default_warning_alert_reporter(describer<Warnings::t>,
                                                                     kind_maker, const t&,
                                                                     const Warnings::t&);
extern template std::optional<report> default_warning_alert_reporter(describer<Warnings::alert>,
                                                                     kind_maker, const t&,
                                                                     const Warnings::alert&);
std::optional<report> default_warning_reporter(const t& loc, const Warnings::t& w);
std::optional<report> default_alert_reporter(const t& loc, const Warnings::alert& a);

// Prints the text verbatim.
text_printer msg_of_str(std::string text);

std::optional<report> report_warning(const t& loc, const Warnings::t& w);
// Prints the warning's report, if it has one.
void print_warning(const t& loc, Format::formatter& ppf, const Warnings::t& w);
void prerr_warning(const t& loc, const Warnings::t& w);

std::optional<report> report_alert(const t& loc, const Warnings::alert& a);
void print_alert(const t& loc, Format::formatter& ppf, const Warnings::alert& a);
void prerr_alert(const t& loc, const Warnings::alert& a);

// The definition and use locations of an alert.
struct alert_opts {
  t def = none;
  t use = none;
};
// Reports the alert `kind` at loc with its message on the warning formatter.
void alert(alert_opts o, const std::string& kind, const t& loc, const std::string& message);
void alert(const std::string& kind, const t& loc, const std::string& message);
void deprecated(alert_opts o, const t& loc, const std::string& message);
void deprecated(const t& loc, const std::string& message);

// ---- Start-up ----

// Sets up the state above, the printers and reporters, and registers the converters of
// Location::Error and of system errors. Also the module's reset.
void init();

}  // namespace tavik::Location
