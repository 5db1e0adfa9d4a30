// printf-style formatting with the language's conversions.
//
// Arguments are erased into a small array of `arg` so that the interpreter is one non-template
// function; a conversion whose argument has the wrong kind is an internal error, never undefined
// behaviour. Conversions: %d %i %u %x %X %o (with l, L, n size letters), %s %S %c %C %B %b
// %f %F %e %E %g %G, %% and %! (flush), with the flags - 0 + space #, widths and precisions,
// "*" taking an integer argument. The "@" notation of the pretty-printer is plain text here.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "utils/channels.h"

namespace tavik::Printf {

// One erased argument. Strings are held by view: arguments live until the call returns.
struct arg {
  enum class kind : unsigned char { integer, character, boolean, floating, string, other };
  kind k;
  union {
    long long i;
    double f;
    char c;
    bool b;
  };
  std::string_view s;
  // For `other`: the erased value and a tag identifying its type (used by "%a").
  const void* p = nullptr;
  const void* tag = nullptr;

  arg(bool v) : k(kind::boolean), b(v) {}
  arg(char v) : k(kind::character), c(v) {}
  template <std::integral T>
  arg(T v) : k(kind::integer), i(static_cast<long long>(v)) {}
  arg(double v) : k(kind::floating), f(v) {}
  arg(float v) : k(kind::floating), f(v) {}
  arg(const char* v) : k(kind::string), i(0), s(v) {}
  arg(std::string_view v) : k(kind::string), i(0), s(v) {}
  arg(const std::string& v) : k(kind::string), i(0), s(v) {}
  arg(kind kk, const void* ptr, const void* t) : k(kk), i(0), p(ptr), tag(t) {}
};

// A parsed conversion specification: "%-08.3ld" and the like.
struct conversion {
  bool minus = false, zero = false, plus = false, space = false, hash = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  char size = 0;       // 'l', 'L', 'n' or 0
  char conv = 0;       // the conversion letter
};

// Parses the conversion starting just after a '%' at fmt[pos]; star widths and precisions are
// taken from args[next] onwards (advancing next). Returns the position after the conversion.
size_t parse_conversion(std::string_view fmt, size_t pos, conversion& c, const arg* args,
                        size_t nargs, size_t& next);

// Appends the text of one value conversion (not %%, %!, %a, %t).
void render(std::string& out, const conversion& c, const arg& a);

// The whole format, with its arguments, as text; `flush` is set when "%!" was seen.
std::string format(std::string_view fmt, const arg* args, size_t nargs, bool* flush = nullptr);

template <class... A>
std::string sprintf(std::string_view fmt, const A&... a) {
  const arg args[] = {arg(a)..., arg(false)};
  return format(fmt, args, sizeof...(A));
}

void output_formatted(out_channel& oc, std::string_view fmt, const arg* args, size_t nargs);

template <class... A>
void fprintf(out_channel& oc, std::string_view fmt, const A&... a) {
  const arg args[] = {arg(a)..., arg(false)};
  output_formatted(oc, fmt, args, sizeof...(A));
}

template <class... A>
void printf(std::string_view fmt, const A&... a) {
  fprintf(std_out(), fmt, a...);
}
template <class... A>
void eprintf(std::string_view fmt, const A&... a) {
  fprintf(std_err(), fmt, a...);
}
}  // namespace tavik::Printf
