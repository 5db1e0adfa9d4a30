/*
 * Turns a format string and an array of erased arguments into text. The shared walk reads the
 * format and calls back an interpreter, which takes the integers for any "*" first, then one
 * argument per conversion, and hands both to the renderer. Arguments are used strictly from left
 * to right, and a format must use them all. A mismatch raises through one common function, and
 * channels receive text only once the whole of it has been built.
 */
#include "tavik/utils/printf.h"

#include <cmath>
#include <cstdio>

#include "tavik/utils/escape.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Printf {

namespace {

// Only the width and the "-" flag count here: text longer than the width is kept whole, a
// precision cuts nothing, and the "0" flag still pads with spaces. "abc" at width 5 gives "  abc".
void pad(std::string& out, const conversion& c, std::string_view text) {
  size_t len = text.size();
  size_t w = c.width > 0 ? static_cast<size_t>(c.width) : 0;
  if (len >= w) {
    out += text;
  } else if (c.minus) {
    out += text;
    out.append(w - len, ' ');
  } else {
    out.append(w - len, ' ');
    out += text;
  }
}

// A C format for one numeric conversion, e.g. "%-08.3lld".
std::string c_format(const conversion& c, const char* length, char letter) {
  // C wants flags, width, precision, length and letter in this order. A "*" has already been
  // replaced by its number, and c.size is not used: the caller picks the length from the erased
  // type.
  std::string f = "%";
  if (c.minus) f += '-';
  if (c.zero) f += '0';
  if (c.plus) f += '+';
  if (c.space) f += ' ';
  if (c.hash) f += '#';
  if (c.width >= 0) f += std::to_string(c.width);
  if (c.precision >= 0) f += '.' + std::to_string(c.precision);
  f += length;
  f += letter;
  return f;
}

void render_float_literal(std::string& out, const conversion& c, double v) {
  std::string text;
  if (std::isnan(v)) {
    text = "nan";
  } else if (std::isinf(v)) {
    text = v > 0 ? "infinity" : "neg_infinity";
  } else {
    char buf[64];
    int prec = c.precision >= 0 ? c.precision : 12;
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    text = buf;
    bool lexeme = false;
    for (char ch : text)
      if (ch == '.' || ch == 'e' || ch == 'E') lexeme = true;
    // "%g" writes 3.0 as "3", which the point turns into "3."; "1e+20" already reads as a float
    // and stays.
    if (!lexeme) text += '.';
  }
  pad(out, c, text);
}

}  // namespace

void fail(format_error e, char conv, std::string_view text, notation nt) {
  const std::string module = nt == notation::pretty ? "Format: " : "Printf: ";
  const std::string in_format = " in format \"" + std::string(text) + "\"";
  const std::string of_conv = std::string("argument of %") + conv;
  // The cases carry no break: each relies on Misc::fatal_error not returning, as this function is
  // itself declared noreturn.
  switch (e) {
    case format_error::incomplete_conversion:
      Misc::fatal_error("Printf: incomplete conversion" + in_format);
    case format_error::unknown_conversion:
      Misc::fatal_error(std::string("Printf: unknown conversion %") + conv);
    case format_error::wrong_argument:
      Misc::fatal_error("Printf: " + of_conv + " has the wrong type");
    case format_error::star_needs_int: Misc::fatal_error("Printf: '*' needs an int" + in_format);
    case format_error::not_a_printer:
      Misc::fatal_error("Format: " + of_conv + " is not a printer of a value");
    case format_error::printer_of_another_type:
      Misc::fatal_error("Printf: the argument after the printer of %a has the wrong type");
    case format_error::not_a_printer_of_the_formatter:
      Misc::fatal_error("Format: " + of_conv + " is not a printer of the formatter");
    case format_error::too_few_arguments:
      Misc::fatal_error(module + "too few arguments" + in_format);
    case format_error::too_many_arguments:
      Misc::fatal_error(module + "too many arguments" + in_format);
    case format_error::invalid_box:
      Misc::fatal_error("Format: invalid box description \"" + std::string(text) + "\"");
  }
  Misc::fatal_error("Printf: format error");
}

namespace detail {

void check_at_run_time(std::string_view fmt, notation nt, const arg_class* args, size_t nargs) {
  // Outside constant evaluation the checker reports through fail, so a mismatch raises while the
  // format object is being built.
  check(fmt, nt, args, nargs);
}

}  // namespace detail

// `next` is the caller's position and moves past each integer taken. Width is read before
// precision, the order in which their "*" signs stand in the format.
void take_stars(conversion& c, const arg* args, size_t nargs, size_t& next, std::string_view fmt,
                notation nt) {
  auto take_int = [&]() -> int {
    if (next >= nargs) fail(format_error::too_few_arguments, 0, fmt, nt);
    if (args[next].k != arg_kind::integer) fail(format_error::star_needs_int, '*', fmt, nt);
    return static_cast<int>(args[next++].i);
  };
  if (c.width_star) {
    c.width = take_int();
    // As in C, a negative width asks for left alignment: -8 becomes the "-" flag with width 8.
    if (c.width < 0) {
      c.minus = true;
      c.width = -c.width;
    }
  }
  // A negative precision is stored as it is; the later tests for >= 0 treat it as none.
  if (c.precision_star) c.precision = take_int();
}

void render(std::string& out, const conversion& c, const arg& a) {
  auto need = [&](arg_kind k) {
    if (a.k != k) fail(format_error::wrong_argument, c.conv, {}, notation::plain);
  };
  char buf[512];
  switch (c.conv) {
    case 'd':
    case 'i':
      need(arg_kind::integer);
      // Integers of any type are erased to long long, so the length is "ll" whatever size letter
      // was written.
      std::snprintf(buf, sizeof buf, c_format(c, "ll", 'd').c_str(), a.i);
      out += buf;
      return;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      need(arg_kind::integer);
      // The cast makes negative numbers print in two's complement: -1 under %x gives sixteen "f".
      std::snprintf(buf, sizeof buf, c_format(c, "ll", c.conv).c_str(),
                    static_cast<unsigned long long>(a.i));
      out += buf;
      return;
    case 's':
      need(arg_kind::string);
      pad(out, c, a.s);
      return;
    case 'S':
      need(arg_kind::string);
      pad(out, c, string_literal(a.s));
      return;
    case 'c':
      need(arg_kind::character);
      pad(out, c, std::string_view(&a.c, 1));
      return;
    case 'C':
      need(arg_kind::character);
      pad(out, c, char_literal(a.c));
      return;
    case 'B':
    case 'b':
      need(arg_kind::boolean);
      pad(out, c, a.b ? "true" : "false");
      return;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      need(arg_kind::floating);
      std::snprintf(buf, sizeof buf, c_format(c, "", c.conv).c_str(), a.f);
      out += buf;
      return;
    case 'F':
      need(arg_kind::floating);
      render_float_literal(out, c, a.f);
      return;
    default: fail(format_error::unknown_conversion, c.conv, {}, notation::plain);
  }
}

namespace {

// Printf's interpreter: the text of a format, conversion by conversion.
class interpreter {
 public:
  interpreter(std::string_view fmt, const arg* args, size_t nargs)
      : fmt_(fmt), args_(args), nargs_(nargs) {}

  void text(std::string_view s) { out += s; }
  void incomplete() { fail(format_error::incomplete_conversion, 0, fmt_, notation::plain); }
  void conversion(Printf::conversion c) {
    // c is a private copy, since the stars change it. For "%*d" with 5 and 42, 5 becomes the width
    // and 42 is rendered as "   42".
    take_stars(c, args_, nargs_, next_, fmt_, notation::plain);
    if (next_ >= nargs_) fail(format_error::too_few_arguments, 0, fmt_, notation::plain);
    render(out, c, args_[next_++]);
  }
  void directive(Printf::directive d, int, int) {
    if (d == directive::flush) flush = true;  // the only one of this notation
  }
  void finish() {
    if (next_ != nargs_) fail(format_error::too_many_arguments, 0, fmt_, notation::plain);
  }

  std::string out;
  bool flush = false;

 private:
  std::string_view fmt_;
  const arg* args_;
  size_t nargs_;
  size_t next_ = 0;
};

}  // namespace

std::string format(std::string_view fmt, const arg* args, size_t nargs, bool* flush) {
  interpreter in(fmt, args, nargs);
  walk(fmt, notation::plain, in);
  in.finish();
  if (flush) *flush = in.flush;
  // out is a member, so returning it without the move would copy the text.
  return std::move(in.out);
}

void output_formatted(out_channel& oc, std::string_view fmt, const arg* args, size_t nargs) {
  bool flush = false;
  oc.output_string(format(fmt, args, nargs, &flush));
  // Wherever "%!" stands in the format, the flush comes once, after the whole text.
  if (flush) oc.flush();
}

}  // namespace tavik::Printf
