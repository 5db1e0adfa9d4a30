// The language's format strings ("%d items@."): the description its library gives of a format
// text, and the parser that builds it. The expression typer rebuilds a literal's description as
// an expression of the library's constructors, so each kind below carries the name of the
// library constructor it stands for, and its fields are that constructor's arguments in order.
//
// A description is a chain: `fmt` lists the nodes of a format in order, the library's
// `End_of_format` closing it implied; a format type (`fmtty`) likewise lists the arguments a
// format takes, `End_of_fmtty` implied. The notation read by the parser is in
// docs/format_strings.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::VeskinternalFormatBasics {

enum class padty { Left, Right, Zeros };

struct padding {
  enum class kind_t { No_padding, Lit_padding, Arg_padding } kind = kind_t::No_padding;
  padty side = padty::Right;  // Lit_padding, Arg_padding
  int width = 0;              // Lit_padding
};

struct precision {
  enum class kind_t { No_precision, Lit_precision, Arg_precision } kind = kind_t::No_precision;
  int value = 0;  // Lit_precision
};

enum class int_conv {
  Int_d, Int_pd, Int_sd, Int_i, Int_pi, Int_si, Int_x, Int_Cx,
  Int_X, Int_CX, Int_o, Int_Co, Int_u, Int_Cd, Int_Ci, Int_Cu
};

enum class float_flag_conv { Float_flag_, Float_flag_p, Float_flag_s };
enum class float_kind_conv {
  Float_f, Float_e, Float_E, Float_g, Float_G, Float_F, Float_h, Float_H, Float_CF
};
struct float_conv {
  float_flag_conv flag = float_flag_conv::Float_flag_;
  float_kind_conv kind = float_kind_conv::Float_f;
};

enum class counter { Line_counter, Char_counter, Token_counter };

// ---- Format types ----

struct fmtty_item;
using fmtty = std::vector<fmtty_item>;

struct fmtty_item {
  enum class kind_t {
    Char_ty, String_ty, Int_ty, Int32_ty, Nativeint_ty, Int64_ty, Float_ty, Bool_ty, Alpha_ty,
    Theta_ty, Any_ty, Reader_ty, Ignored_reader_ty, Format_arg_ty, Format_subst_ty
  } kind;
  fmtty first;   // Format_arg_ty, Format_subst_ty
  fmtty second;  // Format_subst_ty
};

// ---- Formats ----

struct node;
using fmt = std::vector<node>;

// `Format (description, text)`: a sub-format and the text it was read from.
struct format {
  fmt description;
  std::string text;
};

// "@]", "@;<1 2>", ...
struct formatting_lit {
  enum class kind_t {
    Close_box, Close_tag, Break, FFlush, Force_newline, Flush_newline, Magic_size, Escaped_at,
    Escaped_percent, Scan_indic
  } kind;
  std::string text;     // Break, Magic_size: the indication as written
  int width = 0;        // Break (the space), Magic_size (the size)
  int offset = 0;       // Break
  char indic = '\0';    // Scan_indic
};

// "@[<hov 2>", "@{<tag>": the box or tag opened, with the format of its description.
struct formatting_gen {
  enum class kind_t { Open_tag, Open_box } kind;
  format sub;
};

// A conversion read and skipped ("%_d"): the argument it takes from the input, if any, is not
// passed on.
struct ignored {
  enum class kind_t {
    Ignored_char, Ignored_vesk_char, Ignored_string, Ignored_vesk_string, Ignored_int,
    Ignored_int32, Ignored_nativeint, Ignored_int64, Ignored_float, Ignored_bool,
    Ignored_format_arg, Ignored_format_subst, Ignored_reader, Ignored_scan_char_set,
    Ignored_scan_get_counter, Ignored_scan_next_char
  } kind;
  int_conv iconv = int_conv::Int_d;  // Ignored_int*
  // The width (every kind but the characters, the reader, the counter and the next character).
  std::optional<int> pad;
  std::optional<int> prec;  // Ignored_float
  fmtty ty;                 // Ignored_format_arg, Ignored_format_subst
  std::string char_set;     // Ignored_scan_char_set
  counter cnt = counter::Line_counter;  // Ignored_scan_get_counter
};

struct node {
  // The arguments of each kind, in the constructor's order (the rest of the chain last, implied):
  //   Char, Vesk_char, Flush, Alpha, Theta, Reader, Scan_next_char: none
  //   String, Vesk_string, Bool: pad
  //   Int, Int32, Nativeint, Int64: iconv, pad, prec;  Float: fconv, pad, prec
  //   String_literal: text;  Char_literal: c
  //   Format_arg, Format_subst: pad_opt, ty
  //   Formatting_lit: lit;  Formatting_gen: gen
  //   Scan_char_set: pad_opt (the width), text (the set: 32 bytes, bit c%8 of byte c/8 for c)
  //   Scan_get_counter: cnt;  Ignored_param: ign
  // `Custom` (a user's printer) never comes out of the parser.
  enum class kind_t {
    Char, Vesk_char, String, Vesk_string, Int, Int32, Nativeint, Int64, Float, Bool, Flush,
    String_literal, Char_literal, Format_arg, Format_subst, Alpha, Theta, Formatting_lit,
    Formatting_gen, Reader, Scan_char_set, Scan_get_counter, Scan_next_char, Ignored_param,
    Custom
  } kind;
  padding pad;
  precision prec;
  int_conv iconv = int_conv::Int_d;
  float_conv fconv;
  std::string text;
  char c = '\0';
  std::optional<int> pad_opt;
  fmtty ty;
  formatting_lit lit{};
  formatting_gen gen{};
  counter cnt = counter::Line_counter;
  ignored ign{};
};

}  // namespace tavik::VeskinternalFormatBasics

namespace tavik::VeskinternalFormat {

// The description of the format `text`. Raises Failure with a message naming the text and the
// position when it is not a valid format. `legacy_behavior` accepts what the notation tolerates
// for old code (flags, widths and precisions a conversion does not use, conflicting flags), as
// docs/format_strings.md lists; without it those are errors.
VeskinternalFormatBasics::fmt fmt_ebb_of_string(bool legacy_behavior, std::string_view text);

// The arguments the format takes, in order.
VeskinternalFormatBasics::fmtty fmtty_of_fmt(const VeskinternalFormatBasics::fmt& f);

}  // namespace tavik::VeskinternalFormat
