/*
 * Parses format strings into lists of nodes and derives from such a list the types of the
 * arguments it takes. fmt_ebb_of_string runs a reader whose main loop gathers literal characters
 * and hands '%' and '@' constructs to two sub-parsers; these append nodes and advance a shared
 * position. Nested formats and box descriptions re-enter the main loop on the same text with
 * another closing mark. Errors raise Failure, though legacy mode lets some constructs pass.
 * fmtty_of_fmt walks finished nodes, and the reader also calls it to type a nested format.
 */
#include "tavik/utils/veskinternal_format.h"

#include <utility>

#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::VeskinternalFormat {

using namespace VeskinternalFormatBasics;
// The format's node, not the layout's node template (utils/layout.h) that a file grouped with
// this one may bring in.
using VeskinternalFormatBasics::node;

namespace {

// Widths, precisions and break sizes stay within the integers every target represents.
constexpr long long max_format_int = (1LL << 30) - 1;

// What ends the format being read: the text, "%}", "%)", or the '>' of a box or tag opening.
enum class format_end { Text, Brace, Paren, Angle };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The flags, width and precision read before a conversion character.
struct conversion_spec {
  size_t start;  // of the '%'
  // Set by a '_' right after the '%'. The conversion then becomes an Ignored_param node, and
  // conversions that cannot be ignored raise an error.
  bool ignored = false;
  bool minus = false, zero = false, plus = false, space = false, hash = false;
  // Offsets of the flags, so that an error can point at the flag itself. Each one means something
  // only while its flag is set; a repeated flag leaves its last offset.
  size_t minus_at = 0, zero_at = 0, plus_at = 0, space_at = 0, hash_at = 0;
  // Lit is a number written in the format, Arg a '*' whose value comes from an argument.
  enum class width_kind { None, Lit, Arg } width = width_kind::None;
  size_t width_at = 0;
  int width_value = 0;
  enum class prec_kind { None, Lit, Arg } prec = prec_kind::None;
  size_t prec_at = 0;
  // Stays 0 when legacy mode accepts a '.' with no digits after it.
  int prec_value = 0;
};

// A recursive reader over one format text. It keeps only a view, so the text must outlive it. The
// position travels by reference instead of being a field, which lets a method try a longer form on
// a copy and commit it only on success.
class format_reader {
 public:
  format_reader(bool legacy, std::string_view text) : legacy_(legacy), text_(text) {}

  // Reads from pos up to the end given; pos ends after the closing text. `prefix` starts the
  // first literal run (the '<' of a box opening).
  fmt read(size_t& pos, format_end end, std::string prefix = {}) {
    // The nesting of "%{", "%(" and "@[<" in the text decides how deep this method recurses.
    check_stack();
    fmt out;
    std::string literal = std::move(prefix);
    // Turns the pending literal run into a node, or into nothing when it is empty. It must run
    // before any other node is appended, or the nodes would leave the order of the text.
    auto flush = [&] {
      if (literal.size() == 1) {
        out.push_back(node{.kind = node::kind_t::Char_literal, .c = literal[0]});
      } else if (!literal.empty()) {
        out.push_back(node{.kind = node::kind_t::String_literal, .text = std::move(literal)});
      }
      // A moved-from string has an unspecified value, so it is emptied explicitly before the next
      // run starts.
      literal.clear();
    };
    while (pos < text_.size()) {
      const char c = text_[pos];
      // Closing marks are looked for before conversions, since read_conversion would reject "%}"
      // and "%)" as unknown. A mark that does not match the format being read is an error in
      // legacy mode as well.
      if (c == '%' && pos + 1 < text_.size() && (text_[pos + 1] == '}' || text_[pos + 1] == ')')) {
        const bool brace = text_[pos + 1] == '}';
        if ((brace && end == format_end::Brace) || (!brace && end == format_end::Paren)) {
          flush();
          pos += 2;
          return out;
        }
        std::string m = brace ? "unexpected \"%}\"" : "unexpected \"%)\"";
        m += expecting(end);
        fail(pos, m);
      }
      // Outside a box or tag opening '>' is ordinary text. Here it both ends the read and stays in
      // the literal: after "@[", the text "<v 2>" yields the single literal "<v 2>", its '<'
      // coming from the prefix.
      if (c == '>' && end == format_end::Angle) {
        literal += '>';
        flush();
        ++pos;
        return out;
      }
      if (c == '%') {
        flush();
        read_conversion(pos, out);
      } else if (c == '@' && pos + 1 < text_.size()) {
        flush();
        read_formatting(pos, out);
      } else {
        // An '@' that ends the text arrives here as well, because read_formatting needs a
        // character after it.
        literal += c;
        ++pos;
      }
    }
    // Only the outermost format may stop where the text does; a nested one still lacks its closing
    // mark.
    if (end != format_end::Text) fail(pos, "unexpected end of format" + expecting(end));
    flush();
    return out;
  }

 private:
  // Offsets count from 0 over the whole text, inside nested formats too. The text "%y" gives:
  // invalid format "%y": at character number 1, invalid conversion "%y".
  [[noreturn]] void fail(size_t pos, std::string_view message) const {
    std::string m = "invalid format \"";
    m += text_;
    m += "\": at character number ";
    m += std::to_string(pos);
    m += ", ";
    m += message;
    throw Failure(std::move(m));
  }

  static std::string expecting(format_end end) {
    switch (end) {
      case format_end::Text: return {};
      case format_end::Brace: return ", expecting \"%}\"";
      case format_end::Paren: return ", expecting \"%)\"";
      case format_end::Angle: return ", expecting '>'";
    }
    return {};
  }

  // A construct that only legacy formats may write: an error in strict mode, dropped otherwise.
  void legacy_only(size_t pos, std::string_view message) const {
    // In legacy mode this returns, so the caller must itself carry on without the rejected
    // construct, for instance by clearing a flag or passing over a width.
    if (!legacy_) fail(pos, message);
  }

  // A decimal number at pos (digits present), advancing pos.
  int read_int(size_t& pos) {
    const size_t start = pos;
    long long n = 0;
    while (pos < text_.size() && is_digit(text_[pos])) {
      n = n * 10 + (text_[pos] - '0');
      // Testing after each digit keeps n small enough that the next multiplication by ten cannot
      // overflow, however many digits follow. 1073741823 is accepted and 1073741824 is refused, in
      // both modes.
      if (n > max_format_int) fail(start, "integer too large");
      ++pos;
    }
    return static_cast<int>(n);
  }

  // The checked way to look at a character: a conversion cut short by the end of the text raises
  // Failure here instead of reading past the view.
  char at(size_t pos) const {
    if (pos >= text_.size()) fail(pos, "unexpected end of format");
    return text_[pos];
  }

  // ---- Conversions ----

  void read_conversion(size_t& pos, fmt& out) {
    // The parts are read in a fixed order: '_', flags, width, precision, conversion character.
    // "%-8.3f" sets minus, width 8 and precision 3.
    conversion_spec s{.start = pos};
    ++pos;
    if (at(pos) == '_') {
      s.ignored = true;
      ++pos;
    }
    // A '0' in front of the width is taken here as a flag, before any number is read: "%08d" gives
    // the zero flag and width 8, and "%00d" counts as a repeated flag.
    for (;;) {
      const char c = at(pos);
      bool* flag;
      size_t* where;
      switch (c) {
        case '-': flag = &s.minus, where = &s.minus_at; break;
        case '0': flag = &s.zero, where = &s.zero_at; break;
        case '+': flag = &s.plus, where = &s.plus_at; break;
        case ' ': flag = &s.space, where = &s.space_at; break;
        case '#': flag = &s.hash, where = &s.hash_at; break;
        default: flag = nullptr, where = nullptr; break;
      }
      if (flag == nullptr) break;
      if (*flag) legacy_only(pos, std::string("repeated flag '") + c + "'");
      *flag = true;
      *where = pos;
      ++pos;
    }
    if (at(pos) == '*') {
      s.width = conversion_spec::width_kind::Arg;
      s.width_at = pos++;
    } else if (is_digit(at(pos))) {
      s.width = conversion_spec::width_kind::Lit;
      s.width_at = pos;
      s.width_value = read_int(pos);
    }
    if (at(pos) == '.') {
      s.prec_at = pos++;
      if (at(pos) == '*') {
        s.prec = conversion_spec::prec_kind::Arg;
        ++pos;
      } else if (is_digit(at(pos))) {
        s.prec = conversion_spec::prec_kind::Lit;
        s.prec_value = read_int(pos);
      } else {
        // Only legacy mode gets past this call, and there "%.f" is read like "%.0f".
        legacy_only(pos, "expected a precision after '.'");
        s.prec = conversion_spec::prec_kind::Lit;
      }
    }
    // Errors about the conversion need this offset, as pos has moved on by the time they are
    // raised.
    const size_t conv_at = pos;
    const char conv = at(pos++);
    switch (conv) {
      case 'd': case 'i': case 'x': case 'X': case 'o': case 'u':
        return integer(s, conv_at, conv, node::kind_t::Int, ignored::kind_t::Ignored_int, out);
      case 'l': case 'n': case 'L': case 'N': {
        static constexpr std::string_view int_convs = "dixXou";
        // 'l', 'n' and 'L' are prefixes when an integer letter follows and counters otherwise:
        // "%ld" is an Int32 conversion, while "%l," is a line counter and then a comma. 'N' is no
        // prefix, so "%Nd" is a token counter and then the letter d.
        if (conv != 'N' && pos < text_.size() && int_convs.find(text_[pos]) != int_convs.npos) {
          const char c = text_[pos++];
          if (conv == 'l')
            return integer(s, conv_at, c, node::kind_t::Int32, ignored::kind_t::Ignored_int32, out);
          if (conv == 'n')
            return integer(s, conv_at, c, node::kind_t::Nativeint,
                           ignored::kind_t::Ignored_nativeint, out);
          return integer(s, conv_at, c, node::kind_t::Int64, ignored::kind_t::Ignored_int64, out);
        }
        no_flags(s, conv);
        no_padding(s, conv);
        no_precision(s, conv);
        const counter cnt = conv == 'l'   ? counter::Line_counter
                            : conv == 'n' ? counter::Char_counter
                                          : counter::Token_counter;
        if (s.ignored)
          return push_ignored(out, ignored{.kind = ignored::kind_t::Ignored_scan_get_counter,
                                           .cnt = cnt});
        out.push_back(node{.kind = node::kind_t::Scan_get_counter, .cnt = cnt});
        return;
      }
      case 'f': case 'e': case 'E': case 'g': case 'G': case 'F': case 'h': case 'H':
        return floating(s, conv, out);
      case 's': case 'S': case 'B': case 'b': {
        no_precision(s, conv);
        no_sign_flags(s, conv);
        // Reported for the ignored form as well, so it comes before the branch; the '0' check
        // differs, since ignored_width makes its own.
        if (s.hash) legacy_only(s.hash_at, flag_message('#', conv));
        if (s.ignored) {
          const auto k = conv == 's'   ? ignored::kind_t::Ignored_string
                         : conv == 'S' ? ignored::kind_t::Ignored_vesk_string
                                       : ignored::kind_t::Ignored_bool;
          return push_ignored(out, ignored{.kind = k, .pad = ignored_width(s, conv)});
        }
        if (s.zero) legacy_only(s.zero_at, flag_message('0', conv));
        const auto k = conv == 's'   ? node::kind_t::String
                       : conv == 'S' ? node::kind_t::Vesk_string
                                     : node::kind_t::Bool;
        // With zeros off, a '0' that legacy mode let through has no effect: "%05s" pads on the
        // right side setting with width 5.
        out.push_back(node{.kind = k, .pad = padding_of(s, /*zeros=*/false)});
        return;
      }
      case 'c': case 'C': {
        // "%0c" reads the next character without skipping anything.
        const bool next_char = conv == 'c' && s.zero;
        // The zero flag is legal for 'c' alone, where it selects another conversion; with 'C' it
        // is a flag error.
        if (!next_char && s.zero) legacy_only(s.zero_at, flag_message('0', conv));
        no_sign_flags(s, conv);
        if (s.minus) legacy_only(s.minus_at, flag_message('-', conv));
        if (s.hash) legacy_only(s.hash_at, flag_message('#', conv));
        no_padding(s, conv);
        no_precision(s, conv);
        if (s.ignored) {
          const auto k = next_char     ? ignored::kind_t::Ignored_scan_next_char
                         : conv == 'c' ? ignored::kind_t::Ignored_char
                                       : ignored::kind_t::Ignored_vesk_char;
          return push_ignored(out, ignored{.kind = k});
        }
        const auto k = next_char     ? node::kind_t::Scan_next_char
                       : conv == 'c' ? node::kind_t::Char
                                     : node::kind_t::Vesk_char;
        out.push_back(node{.kind = k});
        return;
      }
      case 'r':
        plain(s, conv);
        if (s.ignored) return push_ignored(out, ignored{.kind = ignored::kind_t::Ignored_reader});
        out.push_back(node{.kind = node::kind_t::Reader});
        return;
      case 'a': case 't': case '!': case '%': case '@': case ',': {
        // Refused in both modes. The '_' can only stand directly after the '%', hence start + 1.
        if (s.ignored) fail(s.start + 1, std::string("'_' cannot be used with conversion '") + conv + "'");
        plain(s, conv);
        switch (conv) {
          case 'a': out.push_back(node{.kind = node::kind_t::Alpha}); break;
          case 't': out.push_back(node{.kind = node::kind_t::Theta}); break;
          case '!': out.push_back(node{.kind = node::kind_t::Flush}); break;
          case '%':
          // The character gets a node of its own and does not join the literals around it: "a%%b"
          // gives three Char_literal nodes.
          case '@': out.push_back(node{.kind = node::kind_t::Char_literal, .c = conv}); break;
          default: break;  // "%," separates and prints nothing
        }
        return;
      }
      case '[': return char_set(s, conv_at, pos, out);
      case '{': case '(': return sub_format(s, conv, pos, out);
      default: {
        std::string m = "invalid conversion \"";
        // Quotes everything from the '%' to the offending character, flags and width included.
        m += text_.substr(s.start, pos - s.start);
        m += '"';
        fail(conv_at, m);
      }
    }
  }

  static std::string flag_message(char flag, char conv) {
    return std::string("flag '") + flag + "' is incompatible with conversion '" + conv + "'";
  }

  // Like the other no_ checks below, this reports the first offender in strict mode and returns in
  // legacy mode with the flag still set in s, so later code must not act on that flag.
  void no_sign_flags(const conversion_spec& s, char conv) const {
    if (s.plus) legacy_only(s.plus_at, flag_message('+', conv));
    if (s.space) legacy_only(s.space_at, flag_message(' ', conv));
  }
  void no_flags(const conversion_spec& s, char conv) const {
    if (s.minus) legacy_only(s.minus_at, flag_message('-', conv));
    if (s.zero) legacy_only(s.zero_at, flag_message('0', conv));
    no_sign_flags(s, conv);
    if (s.hash) legacy_only(s.hash_at, flag_message('#', conv));
  }
  void no_padding(const conversion_spec& s, char conv) const {
    if (s.width != conversion_spec::width_kind::None)
      legacy_only(s.width_at, std::string("padding is incompatible with conversion '") + conv + "'");
  }
  void no_precision(const conversion_spec& s, char conv) const {
    if (s.prec != conversion_spec::prec_kind::None)
      legacy_only(s.prec_at,
                  std::string("precision is incompatible with conversion '") + conv + "'");
  }
  // A conversion without flags, padding or precision.
  void plain(const conversion_spec& s, char conv) const {
    no_flags(s, conv);
    no_padding(s, conv);
    no_precision(s, conv);
  }

  padding padding_of(const conversion_spec& s, bool zeros) const {
    // In legacy mode '-' wins over '0': "%-05d" is padded as Left with width 5. For conversions
    // without zero padding the pair raises nothing here.
    if (s.minus && s.zero && zeros)
      legacy_only(s.zero_at, "flag '0' is incompatible with flag '-'");
    const padty side = s.minus ? padty::Left : (s.zero && zeros) ? padty::Zeros : padty::Right;
    switch (s.width) {
      // Without a width the side is dropped, so "%-d" gets the same padding as "%d".
      case conversion_spec::width_kind::None: return {};
      case conversion_spec::width_kind::Lit:
        return {.kind = padding::kind_t::Lit_padding, .side = side, .width = s.width_value};
      case conversion_spec::width_kind::Arg:
        // The width stays unset, since the value comes from an argument; push_padding_ty adds the
        // integer type for it.
        return {.kind = padding::kind_t::Arg_padding, .side = side};
    }
    return {};
  }
  precision precision_of(const conversion_spec& s) const {
    switch (s.prec) {
      case conversion_spec::prec_kind::None: return {};
      case conversion_spec::prec_kind::Lit:
        return {.kind = precision::kind_t::Lit_precision, .value = s.prec_value};
      case conversion_spec::prec_kind::Arg: return {.kind = precision::kind_t::Arg_precision};
    }
    return {};
  }

  // The width of an ignored conversion: a number, since no argument is taken.
  std::optional<int> ignored_width(const conversion_spec& s, char conv) const {
    // A '*' is an error even in legacy mode, because an ignored conversion has no argument to take
    // the width from.
    if (s.width == conversion_spec::width_kind::Arg)
      fail(s.width_at, std::string("'*' cannot be used with '_' in conversion '") + conv + "'");
    if (s.minus) legacy_only(s.minus_at, flag_message('-', conv));
    if (s.zero) legacy_only(s.zero_at, flag_message('0', conv));
    // nullopt keeps "no width given" apart from a width that was written out.
    if (s.width == conversion_spec::width_kind::None) return std::nullopt;
    return s.width_value;
  }

  void push_ignored(fmt& out, ignored ign) {
    out.push_back(node{.kind = node::kind_t::Ignored_param, .ign = std::move(ign)});
  }

  // Serves all the integer types: kind and ignored_kind carry the type, so only the sign flag, the
  // base and the letter case are settled here.
  void integer(const conversion_spec& s, size_t conv_at, char conv, node::kind_t kind,
               ignored::kind_t ignored_kind, fmt& out) {
    int_conv ic = int_conv::Int_d;
    // Which of '+', ' ' and '#' the conversion reads; the first that applies wins in legacy mode.
    bool plus = s.plus, space = s.space, hash = s.hash;
    if (conv != 'd' && conv != 'i') {
      no_sign_flags(s, conv);
      // The flags were dropped in legacy mode, so the local copies are cleared: "%+x" then reads
      // as "%x". The copies exist because s is const.
      plus = space = false;
    }
    // In legacy mode "%+ d" keeps the '+' and becomes Int_pd.
    if (plus && space) {
      legacy_only(s.space_at, "flag ' ' is incompatible with flag '+'");
      space = false;
    }
    // At most one of plus and space is left by now, so the message can name the one in conflict.
    // In legacy mode '#' gives way: "%+#d" is Int_pd as well.
    if (hash && (plus || space)) {
      legacy_only(s.hash_at,
                  std::string("flag '#' is incompatible with flag '") + (plus ? '+' : ' ') + "'");
      hash = false;
    }
    switch (conv) {
      case 'd': ic = plus ? int_conv::Int_pd : space ? int_conv::Int_sd : hash ? int_conv::Int_Cd : int_conv::Int_d; break;
      case 'i': ic = plus ? int_conv::Int_pi : space ? int_conv::Int_si : hash ? int_conv::Int_Ci : int_conv::Int_i; break;
      case 'x': ic = hash ? int_conv::Int_Cx : int_conv::Int_x; break;
      case 'X': ic = hash ? int_conv::Int_CX : int_conv::Int_X; break;
      case 'o': ic = hash ? int_conv::Int_Co : int_conv::Int_o; break;
      case 'u': ic = hash ? int_conv::Int_Cu : int_conv::Int_u; break;
      default: fail(conv_at, "invalid integer conversion");
    }
    if (s.ignored) {
      // The ignored node is built without a precision, so writing one is an error, or is dropped
      // in legacy mode.
      no_precision(s, conv);
      out.push_back(node{.kind = node::kind_t::Ignored_param,
                         .ign = ignored{.kind = ignored_kind,
                                        .iconv = ic,
                                        .pad = ignored_width(s, conv)}});
      return;
    }
    out.push_back(node{.kind = kind,
                       .pad = padding_of(s, /*zeros=*/true),
                       .prec = precision_of(s),
                       .iconv = ic});
  }

  void floating(const conversion_spec& s, char conv, fmt& out) {
    float_conv fc;
    switch (conv) {
      case 'f': fc.kind = float_kind_conv::Float_f; break;
      case 'e': fc.kind = float_kind_conv::Float_e; break;
      case 'E': fc.kind = float_kind_conv::Float_E; break;
      case 'g': fc.kind = float_kind_conv::Float_g; break;
      case 'G': fc.kind = float_kind_conv::Float_G; break;
      // 'F' is the one float conversion for which '#' has a meaning; the check below the switch
      // rejects it for the others.
      case 'F': fc.kind = s.hash ? float_kind_conv::Float_CF : float_kind_conv::Float_F; break;
      case 'h': fc.kind = float_kind_conv::Float_h; break;
      default: fc.kind = float_kind_conv::Float_H; break;
    }
    if (s.hash && conv != 'F') legacy_only(s.hash_at, flag_message('#', conv));
    if (s.plus && s.space) legacy_only(s.space_at, "flag ' ' is incompatible with flag '+'");
    // Testing plus first settles "%+ f" for legacy mode, where both flags may still be set.
    fc.flag = s.plus    ? float_flag_conv::Float_flag_p
              : s.space ? float_flag_conv::Float_flag_s
                        : float_flag_conv::Float_flag_;
    if (s.ignored) {
      // The ignored node stores neither the sign flag nor the float kind, so signs are refused,
      // and "%_5.2f" and "%_5.2e" give equal nodes.
      no_sign_flags(s, conv);
      // As with an ignored width, no argument could supply the '*', so this fails in both modes.
      if (s.prec == conversion_spec::prec_kind::Arg)
        fail(s.prec_at, std::string("'*' cannot be used with '_' in conversion '") + conv + "'");
      // Left empty when no precision was written, so that "%_.0f" stays distinct from "%_f".
      std::optional<int> prec;
      if (s.prec == conversion_spec::prec_kind::Lit) prec = s.prec_value;
      push_ignored(out, ignored{.kind = ignored::kind_t::Ignored_float,
                                .pad = ignored_width(s, conv),
                                .prec = prec});
      return;
    }
    out.push_back(node{.kind = node::kind_t::Float,
                       .pad = padding_of(s, /*zeros=*/true),
                       .prec = precision_of(s),
                       .fconv = fc});
  }

  // "%[a-z_]", "%[^,]": the set as a bitmap; a ']' first is a member, a '-' first or last too.
  void char_set(const conversion_spec& s, size_t conv_at, size_t& pos, fmt& out) {
    no_flags(s, '[');
    no_precision(s, '[');
    // One bit per byte value, 256 in all: character c is bit c % 8 of byte c / 8. The letter 'a',
    // 97, is bit 1 of byte 12.
    std::string set(32, '\0');
    // Takes an unsigned char, since a negative char above the ASCII range would index outside the
    // bitmap.
    auto add = [&](unsigned char c) { set[c / 8] = static_cast<char>(set[c / 8] | (1 << (c % 8))); };
    const bool complement = pos < text_.size() && text_[pos] == '^';
    if (complement) ++pos;
    bool first = true;
    for (;;) {
      if (pos >= text_.size()) fail(conv_at, "unexpected end of format, expecting ']'");
      const unsigned char c = static_cast<unsigned char>(text_[pos]);
      // A ']' closes the set only after the first member, so "%[]a]" holds ']' and 'a'. An empty
      // set therefore cannot be written: "%[]" runs on in search of another ']'.
      if (c == ']' && !first) break;
      first = false;
      // A '-' makes a range only with a character other than ']' behind it. "[a-z_]" takes "a-z"
      // in one step and then '_', while "[a-]" adds 'a' and '-' separately.
      if (pos + 2 < text_.size() && text_[pos + 1] == '-' && text_[pos + 2] != ']') {
        const unsigned char last = static_cast<unsigned char>(text_[pos + 2]);
        if (last < c) fail(pos, "invalid range in character set");
        // The counter is wider than a char, so a range ending at 255 terminates instead of
        // wrapping round to 0.
        for (unsigned v = c; v <= last; ++v) add(static_cast<unsigned char>(v));
        pos += 3;
      } else {
        add(c);
        ++pos;
      }
    }
    ++pos;  // the ']'
    // Flipped once all members are in, and over all 256 values: "%[^,]" accepts every byte but the
    // comma.
    if (complement)
      for (char& b : set) b = static_cast<char>(~b);
    std::optional<int> width;
    // A '*' that legacy mode lets through leaves the width empty, and no argument is taken for it.
    if (s.width == conversion_spec::width_kind::Arg)
      legacy_only(s.width_at, "padding is incompatible with conversion '['");
    else if (s.width == conversion_spec::width_kind::Lit)
      width = s.width_value;
    if (s.ignored) {
      push_ignored(out, ignored{.kind = ignored::kind_t::Ignored_scan_char_set,
                                .pad = width,
                                .char_set = std::move(set)});
      return;
    }
    out.push_back(
        node{.kind = node::kind_t::Scan_char_set, .text = std::move(set), .pad_opt = width});
  }

  // "%{ fmt %}" (a format argument of fmt's type) and "%( fmt %)" (a format substituted).
  void sub_format(const conversion_spec& s, char conv, size_t& pos, fmt& out) {
    no_flags(s, conv);
    no_precision(s, conv);
    std::optional<int> width;
    if (s.width == conversion_spec::width_kind::Arg)
      legacy_only(s.width_at, std::string("padding is incompatible with conversion '") + conv + "'");
    else if (s.width == conversion_spec::width_kind::Lit)
      width = s.width_value;
    const bool arg = conv == '{';
    // The nested read goes on from pos and leaves it after the closing mark. Only the type of the
    // nested format is kept and its nodes are dropped: "%{%d%}" stores a list with one Int_ty.
    fmtty ty = fmtty_of_fmt(read(pos, arg ? format_end::Brace : format_end::Paren));
    if (s.ignored) {
      push_ignored(out, ignored{.kind = arg ? ignored::kind_t::Ignored_format_arg
                                            : ignored::kind_t::Ignored_format_subst,
                                .pad = width,
                                .ty = std::move(ty)});
      return;
    }
    out.push_back(node{.kind = arg ? node::kind_t::Format_arg : node::kind_t::Format_subst,
                       .pad_opt = width,
                       .ty = std::move(ty)});
  }

  // ---- Formatting indications ("@..."), pos at the '@' with a character after it ----

  void read_formatting(size_t& pos, fmt& out) {
    const size_t start = pos;
    const char c = text_[pos + 1];
    // The '@' and its character are consumed at once. Forms with a "<...>" part move pos further
    // only when that part is complete.
    pos += 2;
    auto lit = [&](formatting_lit::kind_t k) {
      out.push_back(node{.kind = node::kind_t::Formatting_lit, .lit = formatting_lit{.kind = k}});
    };
    using K = formatting_lit::kind_t;
    switch (c) {
      case ']': return lit(K::Close_box);
      case '}': return lit(K::Close_tag);
      case '?': return lit(K::FFlush);
      case '\n': return lit(K::Force_newline);
      case '.': return lit(K::Flush_newline);
      case '@': return lit(K::Escaped_at);
      // The '%' is used up here, so "@%d" is an escaped percent and then the literal letter d, not
      // a conversion.
      case '%': return lit(K::Escaped_percent);
      case ',': return push_break(out, "@,", 0, 0);
      case ' ': return push_break(out, "@ ", 1, 0);
      case ';': {
        // Tries the long form on a copy. "@;<1 2>" becomes a break of width 1 and offset 2; in
        // "@;<1>" the offset is missing, so the break is the plain "@;" and "<1>" is read again as
        // literal text. A number that is too large still raises.
        size_t p = pos;
        std::optional<int> width, offset;
        // The tests are on optionals, not on the numbers, so "@;<0 0>" counts as complete. They
        // must run left to right, each starting where the one before stopped.
        if (p < text_.size() && text_[p] == '<' && (width = angle_int(++p)) &&
            (offset = angle_int(p)) && closes_angle(p)) {
          pos = p;
          return push_break(out, std::string(text_.substr(start, pos - start)), *width, *offset);
        }
        return push_break(out, "@;", 1, 0);
      }
      case '<': {
        size_t p = pos;
        // "@<10>" gives a Magic_size of 10. Without a number and a closing '>', as in "@<a", only
        // "@<" is consumed and it becomes a Scan_indic node.
        std::optional<int> size = angle_int(p);
        if (size && closes_angle(p)) {
          pos = p;
          out.push_back(node{.kind = node::kind_t::Formatting_lit,
                             .lit = formatting_lit{.kind = K::Magic_size,
                                                   .text = std::string(text_.substr(start, pos - start)),
                                                   .width = *size}});
          return;
        }
        break;  // an indication for the reader
      }
      case '[':
      case '{': {
        formatting_gen g{.kind = c == '[' ? formatting_gen::kind_t::Open_box
                                          : formatting_gen::kind_t::Open_tag};
        if (pos < text_.size() && text_[pos] == '<') {
          // Steps over the '<' and gives it back as the prefix, so description and text both begin
          // with it. The description is a full format and may hold conversions, as in "@[<v %d>".
          const size_t from = pos++;
          g.sub.description = read(pos, format_end::Angle, "<");
          g.sub.text = std::string(text_.substr(from, pos - from));
        }
        out.push_back(node{.kind = node::kind_t::Formatting_gen, .gen = std::move(g)});
        return;
      }
      default: break;
    }
    // An unknown character after '@' is no error, in either mode: "@x" is kept with its character
    // for whoever interprets the nodes.
    out.push_back(node{.kind = node::kind_t::Formatting_lit,
                       .lit = formatting_lit{.kind = K::Scan_indic, .indic = c}});
  }

  void push_break(fmt& out, std::string text, int width, int offset) {
    out.push_back(node{.kind = node::kind_t::Formatting_lit,
                       .lit = formatting_lit{.kind = formatting_lit::kind_t::Break,
                                             .text = std::move(text),
                                             .width = width,
                                             .offset = offset}});
  }

  // Blanks, then a signed number inside "<...>"; p advances past it when there is one.
  std::optional<int> angle_int(size_t& p) {
    while (p < text_.size() && text_[p] == ' ') ++p;
    // The sign and digits are read with a second cursor, so a lone '-' is not consumed. On failure
    // p may still have passed blanks, which is why callers hand in a copy of their position.
    size_t q = p;
    const bool negative = q < text_.size() && text_[q] == '-';
    if (negative) ++q;
    if (q >= text_.size() || !is_digit(text_[q])) return std::nullopt;
    const int n = read_int(q);
    p = q;
    // Negating cannot overflow, as read_int bounds n well inside int.
    return negative ? -n : n;
  }
  bool closes_angle(size_t& p) {
    while (p < text_.size() && text_[p] == ' ') ++p;
    // Running out of text counts as not closed and raises nothing, which lets the caller fall back
    // to the short form.
    if (p >= text_.size() || text_[p] != '>') return false;
    ++p;
    return true;
  }

  bool legacy_;
  std::string_view text_;
};

void append_fmtty(fmtty& to, fmtty from) {
  for (auto& item : from) to.push_back(std::move(item));
}

// A '*' width takes an integer argument ahead of the value; a literal width adds no type.
void push_padding_ty(fmtty& out, const padding& pad) {
  if (pad.kind == padding::kind_t::Arg_padding)
    out.push_back(fmtty_item{.kind = fmtty_item::kind_t::Int_ty});
}
void push_precision_ty(fmtty& out, const precision& prec) {
  if (prec.kind == precision::kind_t::Arg_precision)
    out.push_back(fmtty_item{.kind = fmtty_item::kind_t::Int_ty});
}

}  // namespace

fmt fmt_ebb_of_string(bool legacy_behavior, std::string_view text) {
  format_reader reader(legacy_behavior, text);
  size_t pos = 0;
  // Reading with the Text end lets the format run to the end of the text and makes any stray "%}"
  // or "%)" an error.
  return reader.read(pos, format_end::Text);
}

fmtty fmtty_of_fmt(const fmt& f) {
  // Box and tag descriptions hold formats of their own, so this recurses as deep as they nest.
  check_stack();
  using K = node::kind_t;
  using TK = fmtty_item::kind_t;
  fmtty out;
  auto push = [&out](TK k) { out.push_back(fmtty_item{.kind = k}); };
  for (const node& n : f) {
    switch (n.kind) {
      case K::Char:
      case K::Vesk_char:
      case K::Scan_next_char: push(TK::Char_ty); break;
      case K::String:
      case K::Vesk_string:
        push_padding_ty(out, n.pad);
        push(TK::String_ty);
        break;
      case K::Bool:
        push_padding_ty(out, n.pad);
        push(TK::Bool_ty);
        break;
      case K::Int:
      case K::Int32:
      case K::Nativeint:
      case K::Int64:
      case K::Float:
        // Width, precision, value is the order in which the arguments are taken: "%*.*f" gives
        // Int_ty, Int_ty, Float_ty.
        push_padding_ty(out, n.pad);
        push_precision_ty(out, n.prec);
        push(n.kind == K::Int       ? TK::Int_ty
             : n.kind == K::Int32   ? TK::Int32_ty
             : n.kind == K::Nativeint ? TK::Nativeint_ty
             : n.kind == K::Int64   ? TK::Int64_ty
                                    : TK::Float_ty);
        break;
      case K::Format_arg: out.push_back(fmtty_item{.kind = TK::Format_arg_ty, .first = n.ty}); break;
      case K::Format_subst:
        // The nested format's type fills both halves of the item.
        out.push_back(fmtty_item{.kind = TK::Format_subst_ty, .first = n.ty, .second = n.ty});
        break;
      case K::Alpha: push(TK::Alpha_ty); break;
      case K::Theta: push(TK::Theta_ty); break;
      case K::Reader: push(TK::Reader_ty); break;
      case K::Scan_char_set: push(TK::String_ty); break;
      case K::Scan_get_counter: push(TK::Int_ty); break;
      // The arguments of a description take their place where the box opens: "@[<v %d>%s" gives
      // Int_ty and then String_ty.
      case K::Formatting_gen: append_fmtty(out, fmtty_of_fmt(n.gen.sub.description)); break;
      case K::Ignored_param:
        // Ignored conversions take no argument and add nothing, except for the reader, which
        // leaves an item of its own kind.
        if (n.ign.kind == ignored::kind_t::Ignored_reader) push(TK::Ignored_reader_ty);
        break;
      // format_reader builds no Custom nodes, so one found here comes from a list made by other
      // code.
      case K::Custom: Misc::fatal_error("VeskinternalFormat.fmtty_of_fmt: a custom printer node");
      case K::Flush:
      case K::String_literal:
      case K::Char_literal:
      case K::Formatting_lit: break;
    }
  }
  return out;
}

}  // namespace tavik::VeskinternalFormat
