#include "utils/printf.h"

#include <cmath>
#include <cstdio>

#include "utils/escape.h"
#include "utils/misc.h"

namespace tavik::Printf {

namespace {

[[noreturn]] void bad_format(std::string_view fmt, const char* why) {
  Misc::fatal_error("Printf: " + std::string(why) + " in format \"" + std::string(fmt) + "\"");
}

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
    if (!lexeme) text += '.';
  }
  pad(out, c, text);
}

}  // namespace

size_t parse_conversion(std::string_view fmt, size_t pos, conversion& c, const arg* args,
                        size_t nargs, size_t& next) {
  auto take_int = [&]() -> int {
    if (next >= nargs || args[next].k != arg::kind::integer) bad_format(fmt, "'*' needs an int");
    return static_cast<int>(args[next++].i);
  };
  for (; pos < fmt.size(); ++pos) {
    char ch = fmt[pos];
    if (ch == '-') c.minus = true;
    else if (ch == '0') c.zero = true;
    else if (ch == '+') c.plus = true;
    else if (ch == ' ') c.space = true;
    else if (ch == '#') c.hash = true;
    else break;
  }
  if (pos < fmt.size() && fmt[pos] == '*') {
    c.width = take_int();
    if (c.width < 0) {
      c.minus = true;
      c.width = -c.width;
    }
    ++pos;
  } else {
    while (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9') {
      c.width = (c.width < 0 ? 0 : c.width * 10) + (fmt[pos] - '0');
      ++pos;
    }
  }
  if (pos < fmt.size() && fmt[pos] == '.') {
    ++pos;
    c.precision = 0;
    if (pos < fmt.size() && fmt[pos] == '*') {
      c.precision = take_int();
      ++pos;
    } else {
      while (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9') {
        c.precision = c.precision * 10 + (fmt[pos] - '0');
        ++pos;
      }
    }
  }
  if (pos < fmt.size() && (fmt[pos] == 'l' || fmt[pos] == 'L' || fmt[pos] == 'n')) {
    // A size letter followed by an integer conversion; a lone 'l'/'L'/'n' is not a size.
    if (pos + 1 < fmt.size() && std::string_view("diuxXo").find(fmt[pos + 1]) != std::string_view::npos)
      c.size = fmt[pos++];
  }
  if (pos >= fmt.size()) bad_format(fmt, "incomplete conversion");
  c.conv = fmt[pos];
  return pos + 1;
}

void arg::wrong_printer_value() {
  Misc::fatal_error("Printf: the argument after the printer of %a has the wrong type");
}

void render(std::string& out, const conversion& c, const arg& a) {
  auto need = [&](arg::kind k) {
    if (a.k != k) Misc::fatal_error(std::string("Printf: argument of %") + c.conv + " has the wrong type");
  };
  char buf[512];
  switch (c.conv) {
    case 'd':
    case 'i':
      need(arg::kind::integer);
      std::snprintf(buf, sizeof buf, c_format(c, "ll", 'd').c_str(), a.i);
      out += buf;
      return;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      need(arg::kind::integer);
      std::snprintf(buf, sizeof buf, c_format(c, "ll", c.conv).c_str(),
                    static_cast<unsigned long long>(a.i));
      out += buf;
      return;
    case 's':
      need(arg::kind::string);
      pad(out, c, a.s);
      return;
    case 'S':
      need(arg::kind::string);
      pad(out, c, string_literal(a.s));
      return;
    case 'c':
      need(arg::kind::character);
      pad(out, c, std::string_view(&a.c, 1));
      return;
    case 'C':
      need(arg::kind::character);
      pad(out, c, char_literal(a.c));
      return;
    case 'B':
    case 'b':
      need(arg::kind::boolean);
      pad(out, c, a.b ? "true" : "false");
      return;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      need(arg::kind::floating);
      std::snprintf(buf, sizeof buf, c_format(c, "", c.conv).c_str(), a.f);
      out += buf;
      return;
    case 'F':
      need(arg::kind::floating);
      render_float_literal(out, c, a.f);
      return;
    default:
      Misc::fatal_error(std::string("Printf: unknown conversion %") + c.conv);
  }
}

std::string format(std::string_view fmt, const arg* args, size_t nargs, bool* flush) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size();) {
    char ch = fmt[i];
    if (ch != '%') {
      size_t j = fmt.find('%', i);
      if (j == std::string_view::npos) j = fmt.size();
      out.append(fmt.substr(i, j - i));
      i = j;
      continue;
    }
    if (i + 1 < fmt.size() && (fmt[i + 1] == '%' || fmt[i + 1] == '@')) {
      out += fmt[i + 1];
      i += 2;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '!') {
      if (flush) *flush = true;
      i += 2;
      continue;
    }
    conversion c;
    i = parse_conversion(fmt, i + 1, c, args, nargs, next);
    if (next >= nargs) bad_format(fmt, "too few arguments");
    render(out, c, args[next++]);
  }
  if (next != nargs) bad_format(fmt, "too many arguments");
  return out;
}

void output_formatted(out_channel& oc, std::string_view fmt, const arg* args, size_t nargs) {
  bool flush = false;
  oc.output_string(format(fmt, args, nargs, &flush));
  if (flush) oc.flush();
}

}  // namespace tavik::Printf
