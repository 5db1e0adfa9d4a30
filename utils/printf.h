// printf-style formatting with the language's conversions.
//
// Arguments are erased into a small array of `arg` so that the interpreter is one non-template
// function; a conversion whose argument has the wrong kind is an internal error, never undefined
// behaviour. Conversions: %d %i %u %x %X %o (with l, L, n size letters), %s %S %c %C %B %b
// %f %F %e %E %g %G, %% and %@ (the characters), %! (flush), with the flags - 0 + space #, widths
// and precisions, "*" taking an integer argument. The "@" notation of the pretty-printer is plain
// text here; its printer conversions "%a" and "%t" exist only there (utils/format.h), but their
// arguments are erased here too.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "utils/channels.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Printf {

namespace detail {
// One address per type: what "%a" compares to pair a printer with its value.
template <class T>
inline constexpr char type_tag = 0;

// The shape of a printer: arity 2 for void(formatter&, V) ("%a"), 1 for void(formatter&)
// ("%t"), 0 for anything else.
template <class F>
struct printer_traits {
  static constexpr int arity = 0;
};
template <class V>
struct printer_shape {
  static constexpr int arity = 2;
  using value = V;
};
template <>
struct printer_shape<void> {
  static constexpr int arity = 1;
};
template <class R, class V>
struct printer_traits<R (*)(Format::formatter&, V)> : printer_shape<V> {};
template <class R, class V>
struct printer_traits<R (*)(Format::formatter&, V) noexcept> : printer_shape<V> {};
template <class R>
struct printer_traits<R (*)(Format::formatter&)> : printer_shape<void> {};
template <class R>
struct printer_traits<R (*)(Format::formatter&) noexcept> : printer_shape<void> {};
template <class R, class C, class V>
struct printer_traits<R (C::*)(Format::formatter&, V) const> : printer_shape<V> {};
template <class R, class C, class V>
struct printer_traits<R (C::*)(Format::formatter&, V) const noexcept> : printer_shape<V> {};
template <class R, class C>
struct printer_traits<R (C::*)(Format::formatter&) const> : printer_shape<void> {};
template <class R, class C>
struct printer_traits<R (C::*)(Format::formatter&) const noexcept> : printer_shape<void> {};
// Lambdas and other function objects with one (non-template) call operator.
template <class F>
  requires std::is_class_v<F> && requires { &F::operator(); }
struct printer_traits<F> : printer_traits<decltype(&F::operator())> {};

template <class F>
inline constexpr int printer_arity = printer_traits<std::decay_t<F>>::arity;
}  // namespace detail

// One erased argument. Arguments live until the call returns, so strings, values and printers
// are held by address.
struct arg {
  // `value`: any other type, for "%a"; `printer`: a printer of a value ("%a"); `thunk`: a
  // printer of the formatter alone ("%t").
  enum class kind : unsigned char {
    integer,
    character,
    boolean,
    floating,
    string,
    value,
    printer,
    thunk
  };
  // Runs a printer argument on the formatter (and, for "%a", the value argument after it).
  using invoker = void (*)(Format::formatter&, const arg& printer, const arg* value);

  kind k;
  union {
    long long i;
    double f;
    char c;
    bool b;
  };
  std::string_view s;
  union {
    const void* p = nullptr;  // the value (`value`, a std::string) or a printer object
    void (*fn)();             // a printer that is a plain function
  };
  const void* tag = nullptr;  // detail::type_tag of the type at `p`, when there is one
  invoker call = nullptr;

  arg(bool v) : k(kind::boolean), b(v) {}
  arg(char v) : k(kind::character), c(v) {}
  template <std::integral T>
  arg(T v) : k(kind::integer), i(static_cast<long long>(v)) {}
  arg(double v) : k(kind::floating), f(v) {}
  arg(float v) : k(kind::floating), f(v) {}
  arg(const char* v) : k(kind::string), i(0), s(v) {}
  arg(std::string_view v) : k(kind::string), i(0), s(v) {}
  arg(const std::string& v)
      : k(kind::string), i(0), s(v), p(&v), tag(&detail::type_tag<std::string>) {}
  // A printer: void(Format::formatter&, const T&) for "%a", void(Format::formatter&) for "%t".
  template <class F>
    requires(detail::printer_arity<F> > 0)
  arg(const F& f) : k(detail::printer_arity<F> == 2 ? kind::printer : kind::thunk), i(0) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D>)
      fn = reinterpret_cast<void (*)()>(static_cast<D>(f));
    else
      p = &f;
    call = &invoke<D>;
  }
  // Any other value, printed by the "%a" printer before it.
  template <class T>
    requires(!std::is_arithmetic_v<T> && !std::is_array_v<T> && !std::is_function_v<T> &&
             !std::is_convertible_v<const T&, std::string_view> && detail::printer_arity<T> == 0)
  arg(const T& v) : k(kind::value), i(0), p(&v), tag(&detail::type_tag<T>) {}

 private:
  template <class D>
  static decltype(auto) callable(const arg& self) {
    if constexpr (std::is_pointer_v<D>)
      return reinterpret_cast<D>(self.fn);
    else
      return (*static_cast<const D*>(self.p));
  }
  template <class D>
  static void invoke(Format::formatter& ppf, const arg& self, const arg* value) {
    decltype(auto) f = callable<D>(self);
    if constexpr (detail::printer_traits<D>::arity == 1) {
      f(ppf);
    } else {
      using V = std::remove_cvref_t<typename detail::printer_traits<D>::value>;
      if (value->tag == &detail::type_tag<V>)
        return static_cast<void>(f(ppf, *static_cast<const V*>(value->p)));
      // Values of the built-in kinds reach a printer of a compatible type by conversion.
      if constexpr (std::is_same_v<V, bool>) {
        if (value->k == kind::boolean) return static_cast<void>(f(ppf, value->b));
      } else if constexpr (std::is_same_v<V, char>) {
        if (value->k == kind::character) return static_cast<void>(f(ppf, value->c));
      } else if constexpr (std::is_integral_v<V>) {
        if (value->k == kind::integer) return static_cast<void>(f(ppf, static_cast<V>(value->i)));
      } else if constexpr (std::is_floating_point_v<V>) {
        if (value->k == kind::floating) return static_cast<void>(f(ppf, static_cast<V>(value->f)));
      } else if constexpr (std::is_constructible_v<V, std::string_view>) {
        if (value->k == kind::string) return static_cast<void>(f(ppf, V(value->s)));
      }
      wrong_printer_value();
    }
  }
  [[noreturn]] static void wrong_printer_value();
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
