// printf-style formatting with the language's conversions, and the checked format strings that
// Printf and the pretty-printer (utils/format.h) share.
//
// Conversions: %d %i %u %x %X %o (with l, L, n size letters), %s %S %c %C %B %b %f %F %e %E %g
// %G, %% and %@ (the characters), %! (flush), with the flags - 0 + space #, widths and
// precisions, "*" taking an integer argument. The "@" notation of the pretty-printer is plain
// text here; its printer conversions "%a" (a printer and a value) and "%t" (a printer of the
// formatter alone) exist only there.
//
// A format string is checked against the types of its arguments: at compile time when it is a
// literal (the constructor of `basic_format_string` is consteval, and a mismatch calls one of the
// non-constexpr functions below, whose name is the build error), at run time, before anything
// is printed, when it is wrapped in `runtime(text)`. A printer argument is bound at compile time
// to the argument after it, the value "%a" gives it, so any value that converts to the
// printer's parameter is accepted. Arguments are then erased into an array of `arg`, so that
// the interpreters are non-template functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "tavik/utils/channels.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Printf {

// ---- The syntax of format strings ----

// Printf's notation, or the pretty-printer's, where "@" starts a directive.
enum class notation : unsigned char { plain, pretty };

// What an argument is, from its type; and what a value conversion takes.
enum class arg_kind : unsigned char { integer, character, boolean, floating, string, value };

// A parsed conversion specification: "%-08.3ld" and the like.
struct conversion {
  bool minus = false, zero = false, plus = false, space = false, hash = false;
  bool width_star = false, precision_star = false;  // "*": the next integer argument
  int width = -1;                                   // -1: none
  int precision = -1;                               // -1: none
  char size = 0;                                    // 'l', 'L', 'n' or 0
  char conv = 0;                                    // the conversion letter
};

// Parses the conversion whose flags start at fmt[pos], just after its '%'. Returns the position
// after its letter, or npos when the format ends first.
constexpr size_t parse_conversion(std::string_view fmt, size_t pos, conversion& c) {
  const size_t n = fmt.size();
  auto number = [&](int& out) {
    out = 0;
    while (pos < n && fmt[pos] >= '0' && fmt[pos] <= '9') out = out * 10 + (fmt[pos++] - '0');
  };
  for (; pos < n; ++pos) {
    char ch = fmt[pos];
    if (ch == '-')
      c.minus = true;
    else if (ch == '0')
      c.zero = true;
    else if (ch == '+')
      c.plus = true;
    else if (ch == ' ')
      c.space = true;
    else if (ch == '#')
      c.hash = true;
    else
      break;
  }
  if (pos < n && fmt[pos] == '*') {
    c.width_star = true;
    ++pos;
  } else if (pos < n && fmt[pos] >= '0' && fmt[pos] <= '9') {
    number(c.width);
  }
  if (pos < n && fmt[pos] == '.') {
    ++pos;
    if (pos < n && fmt[pos] == '*') {
      c.precision_star = true;
      ++pos;
    } else {
      number(c.precision);
    }
  }
  // A size letter precedes an integer conversion; a lone 'l'/'L'/'n' is not a size.
  if (pos + 1 < n && (fmt[pos] == 'l' || fmt[pos] == 'L' || fmt[pos] == 'n') &&
      std::string_view("diuxXo").find(fmt[pos + 1]) != std::string_view::npos)
    c.size = fmt[pos++];
  if (pos >= n) return std::string_view::npos;
  c.conv = fmt[pos];
  return pos + 1;
}

// The argument a value conversion takes; `value` for any letter that is not one ("%a", "%t" and
// unknown letters are told apart by the caller).
constexpr arg_kind takes(char conv) {
  // clang-format off
  switch (conv) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': return arg_kind::integer;
    case 's': case 'S': return arg_kind::string;
    case 'c': case 'C': return arg_kind::character;
    case 'B': case 'b': return arg_kind::boolean;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': return arg_kind::floating;
    default: return arg_kind::value;
  }
  // clang-format on
}

enum class box_kind : unsigned char { b, h, v, hv, hov };

// Reads a box description ("hov 2", "v", "", " b -1 "): a kind name, then an indentation.
// False when it is malformed.
constexpr bool parse_box(std::string_view spec, box_kind& kind, int& indent) {
  size_t i = 0;
  const size_t n = spec.size();
  auto spaces = [&] {
    while (i < n && spec[i] == ' ') ++i;
  };
  spaces();
  size_t w = i;
  while (i < n && spec[i] >= 'a' && spec[i] <= 'z') ++i;
  std::string_view name = spec.substr(w, i - w);
  spaces();
  indent = 0;
  size_t d = i;
  while (i < n && ((spec[i] >= '0' && spec[i] <= '9') || spec[i] == '-')) ++i;
  if (i > d) {
    bool negative = spec[d] == '-';
    size_t k = negative ? d + 1 : d;
    if (k == i) return false;
    long long v = 0;
    for (; k < i; ++k) {
      if (spec[k] == '-') return false;
      v = v * 10 + (spec[k] - '0');
      if (v > 2147483648LL) return false;
    }
    if (!negative && v > 2147483647LL) return false;
    indent = static_cast<int>(negative ? -v : v);
  }
  spaces();
  if (i != n) return false;
  if (name.empty() || name == "b")
    kind = box_kind::b;
  else if (name == "h")
    kind = box_kind::h;
  else if (name == "v")
    kind = box_kind::v;
  else if (name == "hv")
    kind = box_kind::hv;
  else if (name == "hov")
    kind = box_kind::hov;
  else
    return false;
  return true;
}

// What `walk` reports besides text and conversions.
enum class directive : unsigned char {
  flush,          // "%!", "@?"
  begin_bracket,  // what "@[" or "@{" opens follows: its "<...>", as text and conversions
  open_box,       // ends the bracket of "@["
  open_tag,       // ends the bracket of "@{"
  close_box,      // "@]"
  close_tag,      // "@}"
  cut,            // "@,"
  space,          // "@ "
  brk,            // "@;" with its width and offset
  force_newline,  // "@\n"
  newline,        // "@."
};

namespace detail {

template <class V>
constexpr size_t walk_conversion(std::string_view fmt, size_t pos, V& v) {
  conversion c;
  pos = parse_conversion(fmt, pos, c);
  if (pos == std::string_view::npos) {
    v.incomplete();
    return fmt.size();
  }
  v.conversion(c);
  return pos;
}

// The "<...>" of "@[" or "@{" at pos, if there is one (without a closing '>' the '<' is plain
// text). Returns the position after it.
template <class V>
constexpr size_t walk_bracket(std::string_view fmt, size_t pos, V& v) {
  if (pos >= fmt.size() || fmt[pos] != '<') return pos;
  size_t close = fmt.find('>', pos + 1);
  if (close == std::string_view::npos) return pos;
  std::string_view inside = fmt.substr(0, close);  // conversions end before the '>'
  for (size_t i = pos + 1; i < close;) {
    size_t j = inside.find('%', i);
    if (j == std::string_view::npos) j = close;
    if (j > i) {
      v.text(inside.substr(i, j - i));
      i = j;
    } else if (i + 1 < close && (inside[i + 1] == '%' || inside[i + 1] == '@')) {
      v.text(inside.substr(i + 1, 1));
      i += 2;
    } else {
      i = walk_conversion(inside, i + 1, v);
    }
  }
  return close + 1;
}

// "@;" just before pos, with an optional "<width offset>" or "<width>"; anything else after it is
// plain text and the break is "@;<1 0>". Returns the position after it.
template <class V>
constexpr size_t walk_break(std::string_view fmt, size_t pos, V& v) {
  const size_t n = fmt.size();
  auto spaces = [&](size_t i) {
    while (i < n && fmt[i] == ' ') ++i;
    return i;
  };
  auto integer = [&](size_t i, int& out) -> size_t {  // 0 when there is none
    bool negative = i < n && fmt[i] == '-';
    if (negative) ++i;
    size_t digits = i;
    long long v = 0;
    for (; i < n && fmt[i] >= '0' && fmt[i] <= '9'; ++i)
      if ((v = v * 10 + (fmt[i] - '0')) > 2147483648LL) return 0;
    if (i == digits || (!negative && v > 2147483647LL)) return 0;
    out = static_cast<int>(negative ? -v : v);
    return i;
  };
  if (pos < n && fmt[pos] == '<') {
    int w = 0, o = 0;
    size_t i = integer(spaces(pos + 1), w);
    if (i != 0) {
      i = spaces(i);
      if (i < n && fmt[i] == '>') {
        v.directive(directive::brk, w, 0);
        return i + 1;
      }
      i = integer(i, o);
      if (i != 0) {
        i = spaces(i);
        if (i < n && fmt[i] == '>') {
          v.directive(directive::brk, w, o);
          return i + 1;
        }
      }
    }
  }
  v.directive(directive::brk, 1, 0);
  return pos;
}

}  // namespace detail

// Reads a format in order and reports its pieces to v: `text(string_view)`,
// `conversion(const conversion&)`, `directive(directive, int width, int offset)` and
// `incomplete()` for a conversion cut short by the end of the format. The checker and both
// interpreters read formats through it, so they cannot disagree on what a format means.
template <class V>
constexpr void walk(std::string_view fmt, notation nt, V& v) {
  const size_t n = fmt.size();
  size_t lit = 0;  // start of the literal text not yet reported
  size_t i = 0;
  auto literal = [&](size_t end) {
    if (end > lit) v.text(fmt.substr(lit, end - lit));
  };
  while (i < n) {
    i = nt == notation::pretty ? fmt.find_first_of("@%", i) : fmt.find('%', i);
    if (i == std::string_view::npos) break;
    literal(i);
    char d = i + 1 < n ? fmt[i + 1] : '\0';
    if (fmt[i] == '%') {
      if (d == '%' || d == '@') {
        lit = i + 1;
        i += 2;
      } else if (d == '!') {
        v.directive(directive::flush, 0, 0);
        i += 2;
        lit = i;
      } else {
        i = detail::walk_conversion(fmt, i + 1, v);
        lit = i;
      }
      continue;
    }
    // '@'
    if (i + 1 >= n) {
      lit = i;  // a final "@" is itself
      ++i;
      continue;
    }
    lit = i + 2;
    switch (d) {
      case '[':
      case '{':
        v.directive(directive::begin_bracket, 0, 0);
        lit = i = detail::walk_bracket(fmt, i + 2, v);
        v.directive(d == '[' ? directive::open_box : directive::open_tag, 0, 0);
        continue;
      case ']': v.directive(directive::close_box, 0, 0); break;
      case '}': v.directive(directive::close_tag, 0, 0); break;
      case ',': v.directive(directive::cut, 0, 0); break;
      case ' ': v.directive(directive::space, 0, 0); break;
      case ';': lit = i = detail::walk_break(fmt, i + 2, v); continue;
      case '?': v.directive(directive::flush, 0, 0); break;
      case '\n': v.directive(directive::force_newline, 0, 0); break;
      case '.': v.directive(directive::newline, 0, 0); break;
      case '@': lit = i + 1; break;  // "@@": the second one starts the literal
      case '%':
        if (i + 2 < n && fmt[i + 2] == '%') {
          lit = i + 2;  // "@%%" is "%"
          i += 3;
        } else {
          v.text("@");  // "@" then the conversion
          lit = ++i;
        }
        continue;
      default:
        lit = i;  // any other "@c" is itself
        break;
    }
    i += 2;
  }
  literal(n);
}

// ---- Checking a format against the types of its arguments ----

enum class format_error : unsigned char {
  incomplete_conversion,
  unknown_conversion,
  wrong_argument,
  star_needs_int,
  not_a_printer,
  printer_of_another_type,
  not_a_printer_of_the_formatter,
  too_few_arguments,
  too_many_arguments,
  invalid_box,
};

// Prints the message of e and raises Misc::Fatal_error. `text` is the format, or the box
// description for invalid_box; `conv` the conversion letter.
[[noreturn]] void fail(format_error e, char conv, std::string_view text, notation nt);

// The build errors of literal formats: these are called only during constant evaluation, where
// a call to a non-constexpr function is an error that names it.
namespace format_check {
inline void a_conversion_is_incomplete() {}
inline void a_conversion_letter_is_unknown() {}
inline void an_argument_has_the_wrong_type_for_its_conversion() {}
inline void a_star_width_or_precision_needs_an_integer_argument() {}
inline void the_argument_of_percent_a_is_not_a_printer() {}
inline void the_printer_of_percent_a_cannot_print_the_argument_after_it() {}
inline void the_argument_of_percent_t_is_not_a_printer_of_the_formatter() {}
inline void the_format_needs_more_arguments() {}
inline void the_format_has_too_many_arguments() {}
inline void a_box_description_is_invalid() {}
}  // namespace format_check

namespace detail {

// What the checker knows of an argument.
struct arg_class {
  arg_kind kind;
  bool prints_next;  // a printer of the argument after it ("%a")
  bool thunk;        // a printer of the formatter alone ("%t")
  bool callable;     // a function or function object
};

template <class T>
constexpr arg_kind kind_of() {
  if constexpr (std::is_same_v<T, bool>)
    return arg_kind::boolean;
  else if constexpr (std::is_same_v<T, char>)
    return arg_kind::character;
  else if constexpr (std::is_integral_v<T>)
    return arg_kind::integer;
  else if constexpr (std::is_floating_point_v<T>)
    return arg_kind::floating;
  else if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return arg_kind::string;
  else
    return arg_kind::value;
}

// The class of an argument of type T followed by one of type Next (void for the last).
template <class T, class Next>
constexpr arg_class class_of() {
  arg_class c{kind_of<T>(), false, std::is_invocable_v<const T&, Format::formatter&>, false};
  if constexpr (!std::is_void_v<Next>)
    c.prints_next = std::is_invocable_v<const T&, Format::formatter&, const Next&>;
  constexpr bool has_call_operator = requires { &T::operator(); };
  c.callable =
      c.prints_next || c.thunk || std::is_function_v<std::remove_pointer_t<T>> || has_call_operator;
  return c;
}

template <size_t N>
struct class_table {
  arg_class items[N + 1];
};

class checker {
 public:
  constexpr checker(std::string_view fmt, notation nt, const arg_class* args, size_t nargs)
      : fmt_(fmt), nt_(nt), args_(args), nargs_(nargs) {}

  constexpr void text(std::string_view s) {
    if (!in_bracket_) return;
    ++bracket_pieces_;
    bracket_ = s;
  }
  constexpr void incomplete() { error(format_error::incomplete_conversion, 0); }
  constexpr void conversion(const Printf::conversion& c) {
    if (c.width_star) star();
    if (c.precision_star) star();
    if (nt_ == notation::pretty && !in_bracket_ && (c.conv == 'a' || c.conv == 't'))
      return printer(c.conv);
    dynamic_bracket_ = in_bracket_;
    arg_kind k = takes(c.conv);
    if (k == arg_kind::value) return error(format_error::unknown_conversion, c.conv);
    if (arg_class a{}; take(a) && a.kind != k) error(format_error::wrong_argument, c.conv);
  }
  constexpr void directive(Printf::directive d, int, int) {
    if (d == directive::begin_bracket) {
      in_bracket_ = true;
      dynamic_bracket_ = false;
      bracket_pieces_ = 0;
      bracket_ = {};
    } else if (d == directive::open_tag) {
      in_bracket_ = false;
    } else if (d == directive::open_box) {
      in_bracket_ = false;
      // A description made by conversions is known only when printed.
      box_kind kind{};
      int indent = 0;
      if (!dynamic_bracket_ && (bracket_pieces_ > 1 || !parse_box(bracket_, kind, indent)))
        error(format_error::invalid_box, 0);
    }
  }
  constexpr void finish() {
    if (next_ != nargs_) error(format_error::too_many_arguments, 0);
  }

 private:
  // The next argument's class; false when there is none. (Classes are copied, not pointed to: a
  // pointer compared with null is no constant expression under the sanitizers' flags.)
  constexpr bool take(arg_class& a) {
    if (next_ < nargs_) {
      a = args_[next_++];
      return true;
    }
    error(format_error::too_few_arguments, 0);
    return false;
  }
  constexpr void star() {
    if (arg_class a{}; take(a) && a.kind != arg_kind::integer)
      error(format_error::star_needs_int, '*');
  }
  constexpr void printer(char conv) {
    arg_class p{};
    if (!take(p)) return;
    if (conv == 't') {
      if (!p.thunk) error(format_error::not_a_printer_of_the_formatter, conv);
      return;
    }
    if (next_ >= nargs_) return error(format_error::too_few_arguments, 0);
    if (!p.prints_next)
      error(p.callable ? format_error::printer_of_another_type : format_error::not_a_printer, conv);
    ++next_;
  }

  constexpr void error(format_error e, char conv) {
    if (!std::is_constant_evaluated())
      fail(e, conv, e == format_error::invalid_box ? bracket_ : fmt_, nt_);
    using namespace format_check;
    switch (e) {
      case format_error::incomplete_conversion: a_conversion_is_incomplete(); break;
      case format_error::unknown_conversion: a_conversion_letter_is_unknown(); break;
      case format_error::wrong_argument: an_argument_has_the_wrong_type_for_its_conversion(); break;
      case format_error::star_needs_int:
        a_star_width_or_precision_needs_an_integer_argument();
        break;
      case format_error::not_a_printer: the_argument_of_percent_a_is_not_a_printer(); break;
      case format_error::printer_of_another_type:
        the_printer_of_percent_a_cannot_print_the_argument_after_it();
        break;
      case format_error::not_a_printer_of_the_formatter:
        the_argument_of_percent_t_is_not_a_printer_of_the_formatter();
        break;
      case format_error::too_few_arguments: the_format_needs_more_arguments(); break;
      case format_error::too_many_arguments: the_format_has_too_many_arguments(); break;
      case format_error::invalid_box: a_box_description_is_invalid(); break;
    }
  }

  std::string_view fmt_;
  notation nt_;
  const arg_class* args_;
  size_t nargs_;
  size_t next_ = 0;
  bool in_bracket_ = false;
  bool dynamic_bracket_ = false;  // the bracket holds a conversion
  int bracket_pieces_ = 0;
  std::string_view bracket_;  // its last piece of text
};

constexpr void check(std::string_view fmt, notation nt, const arg_class* args, size_t nargs) {
  checker c(fmt, nt, args, nargs);
  walk(fmt, nt, c);
  c.finish();
}

// The same for formats made at run time, compiled once.
void check_at_run_time(std::string_view fmt, notation nt, const arg_class* args, size_t nargs);

}  // namespace detail

// ---- Erased arguments ----

// One erased argument. Arguments live until the call returns, so strings, values and printers
// are held by address.
struct arg {
  // Runs a printer: "%t" passes no value, "%a" the argument after the printer.
  using invoker = void (*)(Format::formatter&, const arg& printer, const arg* value);

  arg_kind k = arg_kind::value;
  union {
    long long i = 0;
    double f;
    char c;
    bool b;
  };
  std::string_view s;
  union {
    const void* p = nullptr;  // the argument itself
    void (*fn)();             // or, for a function, its address
  };
  invoker print = nullptr;       // a printer of the formatter alone
  invoker print_next = nullptr;  // a printer of the argument after it
};

namespace detail {

template <class T>
const T& object_of(const arg& a) {
  if constexpr (std::is_function_v<T>)
    return *reinterpret_cast<T*>(a.fn);
  else
    return *static_cast<const T*>(a.p);
}

template <class T>
void print_thunk(Format::formatter& ppf, const arg& self, const arg*) {
  object_of<T>(self)(ppf);
}

// The value's type is fixed here, where the printer meets it, so that conversions to the
// printer's parameter (a derived node, a non-const pointer) are the compiler's.
template <class T, class V>
void print_value(Format::formatter& ppf, const arg& self, const arg* value) {
  object_of<T>(self)(ppf, object_of<V>(*value));
}

template <class T, class Next>
arg erase(const T& a) {
  constexpr arg_class c = class_of<T, Next>();
  arg r;
  r.k = c.kind;
  if constexpr (std::is_function_v<T>)
    r.fn = reinterpret_cast<void (*)()>(&a);
  else
    r.p = &a;
  if constexpr (c.kind == arg_kind::integer)
    r.i = static_cast<long long>(a);
  else if constexpr (c.kind == arg_kind::floating)
    r.f = static_cast<double>(a);
  else if constexpr (c.kind == arg_kind::character)
    r.c = a;
  else if constexpr (c.kind == arg_kind::boolean)
    r.b = a;
  else if constexpr (c.kind == arg_kind::string)
    r.s = std::string_view(a);
  if constexpr (c.thunk) r.print = &print_thunk<T>;
  if constexpr (c.prints_next) r.print_next = &print_value<T, Next>;
  return r;
}

// The argument types A, each with the type after it (Next, void after the last).
template <class... Next>
struct followed_by {
  template <class... A>
  static constexpr class_table<sizeof...(A)> classes() {
    return {{class_of<A, Next>()...}};
  }
  template <class... A>
  static void erase_all(arg* out, const A&... a) {
    size_t k = 0;
    ((out[k++] = erase<A, Next>(a)), ...);
  }
};
template <class... A>
struct with_next {
  using type = followed_by<>;
};
template <class A0, class... Rest>
struct with_next<A0, Rest...> {
  using type = followed_by<Rest..., void>;
};

template <class... A>
inline constexpr class_table<sizeof...(A)> classes =
    with_next<A...>::type::template classes<A...>();

// The erased arguments of one call; a temporary that lives as long as the call.
template <class... A>
struct arguments {
  explicit arguments(const A&... a) { with_next<A...>::type::erase_all(items, a...); }
  arg items[sizeof...(A) + 1];
};

}  // namespace detail

// ---- Format strings ----

struct runtime_format {
  std::string_view text;
};
// A format built at run time: checked when the call is made, before anything is printed.
inline runtime_format runtime(std::string_view text) { return {text}; }

// A format checked against argument types A.
template <notation N, class... A>
class basic_format_string {
 public:
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval basic_format_string(const S& s) : text_(s), constant_(true) {
    detail::check(text_, N, detail::classes<A...>.items, sizeof...(A));
  }
  basic_format_string(runtime_format r) : text_(r.text) {
    detail::check_at_run_time(text_, N, detail::classes<A...>.items, sizeof...(A));
  }
  std::string_view get() const { return text_; }
  // Whether the text was checked when the program was built: a constant expression can only
  // point to static storage, so its characters live, unchanged, as long as the program.
  bool constant() const { return constant_; }

 private:
  std::string_view text_;
  bool constant_ = false;
};

// The format of Printf's functions, and of the pretty-printer's (Format::format_string).
template <class... A>
using format_string = basic_format_string<notation::plain, std::type_identity_t<A>...>;
template <class... A>
using pretty_format_string = basic_format_string<notation::pretty, std::type_identity_t<A>...>;

// ---- Formatting ----

// Takes the integer arguments of c's "*" width and precision from args[next] onwards.
void take_stars(conversion& c, const arg* args, size_t nargs, size_t& next, std::string_view fmt,
                notation nt);

// Appends the text of one value conversion (not %%, %!, %a, %t).
void render(std::string& out, const conversion& c, const arg& a);

// The whole format, with its arguments, as text; `flush` is set when "%!" was seen.
std::string format(std::string_view fmt, const arg* args, size_t nargs, bool* flush = nullptr);

template <class... A>
std::string sprintf(format_string<A...> fmt, const A&... a) {
  return format(fmt.get(), detail::arguments<A...>(a...).items, sizeof...(A));
}

void output_formatted(out_channel& oc, std::string_view fmt, const arg* args, size_t nargs);

template <class... A>
void fprintf(out_channel& oc, format_string<A...> fmt, const A&... a) {
  output_formatted(oc, fmt.get(), detail::arguments<A...>(a...).items, sizeof...(A));
}

template <class... A>
void printf(format_string<A...> fmt, const A&... a) {
  fprintf(std_out(), fmt, a...);
}
template <class... A>
void eprintf(format_string<A...> fmt, const A&... a) {
  fprintf(std_err(), fmt, a...);
}

}  // namespace tavik::Printf
