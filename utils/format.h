// The pretty-printing engine that every printer of the library writes through.
//
// A formatter queues text, boxes and break hints and decides line breaks as material arrives:
// a box is laid out on one line when its whole contents fit before the right margin, otherwise
// by its kind ("h" never breaks, "v" breaks at every hint, "hv" at all hints or none, "hov"
// fills lines, "b" fills lines and also breaks where the new line would be indented less).
// Break hints have a width (blanks when not taken) and an offset (added to the box's
// indentation when taken); opening a box beyond the maximum indentation first breaks the line.
// As in every engine of this family, material that would reach the margin exactly does not fit,
// and a hint directly in the outermost (system) box whose size is still unknown when the output
// is flushed breaks: put printed material in a box.
//
// The format notation: "@[<hov 2>" ... "@]" boxes ("@[<2>" and "@[" are kind "b"), "@ " "@,"
// "@;" "@;<1 -2>" break hints, "@\n" a forced newline, "@." close all boxes and end the line,
// "@?" flush, "@{<tag>" ... "@}" semantic tags, "@@" "%%" "%@" the characters, and the printf
// conversions of utils/printf.h plus "%a" (a printer `void(formatter&, const T&)` and a value)
// and "%t" (a printer `void(formatter&)`). Formats are checked against their arguments when the
// program is built (utils/printf.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tavik/utils/printf.h"

namespace tavik::Format {

// ---- Semantic tags ----

// A semantic tag. "@{<loc>" opens the string tag "loc"; other modules derive kinds of their own.
class stag {
 public:
  virtual ~stag() = default;
};

class String_tag final : public stag {
 public:
  explicit String_tag(std::string s) : name(std::move(s)) {}
  std::string name;
};

using stag_ptr = std::shared_ptr<const stag>;

// Markers are texts written where a tag opens and closes, taking no width; they are emitted only
// while marking is on. The print functions run as tags open and close, while printing is on.
// The defaults mark a string tag t as "<t>" and "</t>" and print nothing.
struct formatter_stag_functions {
  std::function<std::string(const stag&)> mark_open_stag;
  std::function<std::string(const stag&)> mark_close_stag;
  std::function<void(const stag&)> print_open_stag;
  std::function<void(const stag&)> print_close_stag;
};

// ---- Formatters ----

// Where a formatter's output goes. out_newline defaults to writing "\n" and out_spaces and
// out_indent to writing blanks, all through the formatter's out_string as it is when they run
// (so wrapping out_string later also catches line breaks and indentation).
struct formatter_out_functions {
  std::function<void(std::string_view)> out_string;
  std::function<void()> out_flush;
  std::function<void()> out_newline;
  std::function<void(int)> out_spaces;
  std::function<void(int)> out_indent;
};

class formatter {
 public:
  // Over any output function and flush function.
  formatter(std::function<void(std::string_view)> out_string, std::function<void()> out_flush);
  // Over a channel; flushing the formatter flushes the channel.
  explicit formatter(out_channel& oc);
  // Appends to `buffer`, which must outlive the formatter.
  explicit formatter(std::string& buffer);
  ~formatter();
  formatter(const formatter&) = delete;
  formatter& operator=(const formatter&) = delete;

  struct state;  // the engine, private to format.cpp
  state& engine() { return *state_; }

 private:
  std::unique_ptr<state> state_;
};

// The formatters of standard output and standard error, and one over an internal buffer.
formatter& std_formatter();
formatter& err_formatter();
formatter& str_formatter();
// Flushes str_formatter and returns (and empties) its buffer.
std::string flush_str_formatter();

// Registers the flush of the standard formatters at program exit.
void init();

// ---- Boxes ----

void pp_open_box(formatter& ppf, int indent);  // kind "b"
void pp_open_hbox(formatter& ppf);
void pp_open_vbox(formatter& ppf, int indent);
void pp_open_hvbox(formatter& ppf, int indent);
void pp_open_hovbox(formatter& ppf, int indent);
void pp_close_box(formatter& ppf);

// Tabulation boxes: pp_set_tab marks the current column, pp_print_tbreak moves to the next mark
// (width blanks past it) or, when there is none further right, to a new line at the first mark
// plus offset.
void pp_open_tbox(formatter& ppf);
void pp_close_tbox(formatter& ppf);
void pp_set_tab(formatter& ppf);
void pp_print_tab(formatter& ppf);  // pp_print_tbreak(ppf, 0, 0)
void pp_print_tbreak(formatter& ppf, int width, int offset);

// ---- Material ----

void pp_print_string(formatter& ppf, std::string_view s);
void pp_print_int(formatter& ppf, long long n);
void pp_print_char(formatter& ppf, char c);
// Spaces become break hints and newlines forced newlines.
void pp_print_text(formatter& ppf, std::string_view s);

void pp_print_space(formatter& ppf);  // pp_print_break(ppf, 1, 0)
void pp_print_cut(formatter& ppf);    // pp_print_break(ppf, 0, 0)
void pp_print_break(formatter& ppf, int width, int offset);
void pp_force_newline(formatter& ppf);
// Close every open box and tag, print all pending material; then a newline for
// pp_print_newline. Both flush the output.
void pp_print_newline(formatter& ppf);
void pp_print_flush(formatter& ppf);

// The elements with pp_sep (a cut by default) between each two.
template <class List, class Pv, class Sep = void (*)(formatter&)>
void pp_print_list(formatter& ppf, const List& list, const Pv& pp_v,
                   const Sep& pp_sep = pp_print_cut) {
  bool first = true;
  for (const auto& v : list) {
    if (!first) pp_sep(ppf);
    first = false;
    pp_v(ppf, v);
  }
}

// ---- Tags ----

void pp_open_stag(formatter& ppf, stag_ptr tag);
void pp_close_stag(formatter& ppf);
void pp_set_mark_tags(formatter& ppf, bool on);
bool pp_get_mark_tags(formatter& ppf);
void pp_set_print_tags(formatter& ppf, bool on);
bool pp_get_print_tags(formatter& ppf);
void pp_set_formatter_stag_functions(formatter& ppf, formatter_stag_functions fns);
formatter_stag_functions pp_get_formatter_stag_functions(formatter& ppf);

// ---- Geometry and output ----

// The right margin (78 by default). Changing it keeps the maximum indentation when it still
// fits; pending material is printed first. Setting the geometry prints nothing of its own.
void pp_set_margin(formatter& ppf, int n);
int pp_get_margin(formatter& ppf);
// Boxes opened further right than this (68 by default) start on a new line; must be below the
// margin, other values are ignored.
void pp_set_max_indent(formatter& ppf, int n);
int pp_get_max_indent(formatter& ppf);

void pp_set_formatter_out_functions(formatter& ppf, formatter_out_functions out);
formatter_out_functions pp_get_formatter_out_functions(formatter& ppf);

// ---- Formatted output ----

// A format in the notation above, checked against the types of its arguments: at compile time
// for a literal, when the call is made for `runtime(text)` (utils/printf.h).
template <class... A>
using format_string = Printf::pretty_format_string<A...>;
using Printf::runtime;

// The interpreter of the notation over erased arguments.
void vfprintf(formatter& ppf, std::string_view fmt, const Printf::arg* args, size_t nargs);
// The same for a format whose characters live, unchanged, as long as the program (a checked
// literal): its notation is read on its first use only, and what it says kept by its address.
void vfprintf_constant(formatter& ppf, std::string_view fmt, const Printf::arg* args, size_t nargs);
// The same on a fresh buffer formatter (margin 78), flushed; returns the text.
std::string vasprintf(std::string_view fmt, const Printf::arg* args, size_t nargs,
                      bool constant = false);

template <class... A>
void fprintf(formatter& ppf, format_string<A...> fmt, const A&... a) {
  (fmt.constant() ? vfprintf_constant : vfprintf)(
      ppf, fmt.get(), Printf::detail::arguments<A...>(a...).items, sizeof...(A));
}
template <class... A>
void printf(format_string<A...> fmt, const A&... a) {
  fprintf(std_formatter(), fmt, a...);
}
template <class... A>
void eprintf(format_string<A...> fmt, const A&... a) {
  fprintf(err_formatter(), fmt, a...);
}
template <class... A>
std::string asprintf(format_string<A...> fmt, const A&... a) {
  return vasprintf(fmt.get(), Printf::detail::arguments<A...>(a...).items, sizeof...(A),
                   fmt.constant());
}
// As asprintf: the notation is laid out on a fresh formatter and the text returned.
template <class... A>
std::string sprintf(format_string<A...> fmt, const A&... a) {
  return asprintf(fmt, a...);
}
// Print, then pass the formatter (the text) to k.
template <class K, class... A>
decltype(auto) kfprintf(K&& k, formatter& ppf, format_string<A...> fmt, const A&... a) {
  fprintf(ppf, fmt, a...);
  return k(ppf);
}
template <class K, class... A>
decltype(auto) kasprintf(K&& k, format_string<A...> fmt, const A&... a) {
  return k(asprintf(fmt, a...));
}

}  // namespace tavik::Format
