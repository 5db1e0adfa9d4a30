// The printer references, and the printing of identifiers, constants and values.
#include "tavik/typing/printing/oprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tavik/utils/sys.h"

namespace tavik::Oprint {

using Format::formatter;
using Format::fprintf;

namespace {

// Raises Failure with the reference's own name: a printer that is not set yet.
template <class T>
printer_ref<T> placeholder(const char* name) {
  // The lambda keeps the pointer, not a copy of the text, so the name must live as long as the
  // reference; the string literals passed below do. Nothing is thrown until the reference is
  // called, so static initialization can build placeholders freely.
  return [name](formatter&, const T&) { throw Failure(name); };
}

}  // namespace

// Seven references are created holding their printers; the other five hold a placeholder
// until init() stores their printers.
printer_ref<O::out_ident> out_ident = print_ident;
printer_ref<O::out_value> out_value = print_out_value;
printer_ref<O::out_label> out_label = print_out_label;
printer_ref<O::out_type> out_type = print_out_type;
printer_ref<O::out_constr> out_constr = print_out_constr;
printer_ref<O::out_class_type> out_class_type = print_out_class_type;
printer_ref<O::out_module_type> out_module_type =
    placeholder<O::out_module_type>("Oprint.out_module_type");
printer_ref<O::out_sig_item> out_sig_item = placeholder<O::out_sig_item>("Oprint.out_sig_item");
printer_ref<sig_items> out_signature = placeholder<sig_items>("Oprint.out_signature");
printer_ref<functor_params> out_functor_parameters =
    placeholder<functor_params>("Oprint.out_functor_parameters");
printer_ref<O::out_type_extension> out_type_extension =
    placeholder<O::out_type_extension>("Oprint.out_type_extension");
printer_ref<O::out_phrase> out_phrase = print_out_phrase;

// Also the module's reset: every reference gets its printer back.
void init() {
  // A plain assignment discards whatever a program had stored here, so a replacement printer has
  // to be installed after this call, not before it.
  out_ident = print_ident;
  out_value = print_out_value;
  out_label = print_out_label;
  out_type = print_out_type;
  out_constr = print_out_constr;
  out_class_type = print_out_class_type;
  out_module_type = print_out_module_type;
  out_sig_item = print_out_sig_item;
  out_signature = print_out_signature;
  out_functor_parameters = print_out_functor_parameters;
  out_type_extension = print_out_type_extension;
  out_phrase = print_out_phrase;
}

// ---- Identifiers ----

void print_lident(formatter& ppf, std::string_view s) {
  Format::pp_print_string(ppf, s == "::" ? "(::)" : s);
}

// The prefix is written before the dot, so a path prints from its outermost module inward. Just
// the last name goes through print_lident: prefix List with name "::" gives List.(::). Recursion
// is direct, so a printer stored in out_ident is not consulted for the parts of a path.
void print_ident(formatter& ppf, const O::out_ident& id) {
  switch (id.kind) {
    case O::Oident_apply::kind_v: {
      auto& a = as<O::Oident_apply>(id);
      fprintf(ppf, "%a(%a)", print_ident, *a.functor, print_ident, *a.arg);
      break;
    }
    case O::Oident_dot::kind_v: {
      auto& d = as<O::Oident_dot>(id);
      print_ident(ppf, *d.prefix);
      Format::pp_print_char(ppf, '.');
      print_lident(ppf, d.name);
      break;
    }
    case O::Oident_name::kind_v: print_lident(ppf, as<O::Oident_name>(id).name->name_text); break;
  }
}

bool is_ident_char(char c) {
  // Plain char may be signed, in which case byte 233 would be negative and fail the Latin-1
  // ranges; the cast makes the comparisons work on 0..255.
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '\'' || (u >= 192 && u <= 214) || (u >= 216 && u <= 246) || u >= 248;
}

// True for a name with no characters, as std::all_of is on an empty range.
bool all_ident_chars(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ident_char); }

bool parenthesized_ident(std::string_view s) {
  // These operators are spelled with letters, so the character test below cannot tell them from
  // ordinary names; "+" needs no entry because it fails that test.
  static constexpr std::string_view infixes[] = {"or",   "mod", "land", "lor",
                                                 "lxor", "lsl", "lsr",  "asr"};
  return std::find(std::begin(infixes), std::end(infixes), s) != std::end(infixes) ||
         !all_ident_chars(s);
}

// The spaces inside the parentheses matter for operators that begin or end with a star: without
// them, "*" would print as a comment opener.
void value_ident(formatter& ppf, std::string_view s) {
  if (parenthesized_ident(s))
    fprintf(ppf, "( %s )", s);
  else
    Format::pp_print_string(ppf, s);
}

// ---- Constants ----

std::string valid_float_lexeme(std::string_view s) {
  // A point, an exponent letter or a plus sign makes the text non-integral: "3" becomes "3." and
  // "-3" becomes "-3.", while "0.5" and "1e+20" stay unchanged.
  bool integral =
      std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
  std::string out(s);
  if (integral) out += '.';
  return out;
}

std::string float_repres(double f) {
  // NaN compares unequal to itself, so the read-back test below could not accept it; it and the
  // infinities get the names of the language's constants instead of the C library's spelling.
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "neg_infinity" : "infinity";
  char text[64];
  // Leaves its attempt in text even when it fails, so the caller must overwrite the buffer or try
  // again.
  auto exact = [&](int precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, f);
    return std::strtod(text, nullptr) == f;
  };
  // Short-circuiting keeps the first accepted attempt in the buffer. For 0.1, 12 digits read back
  // exactly and "0.1" stays. For 0.1 + 0.2, both 12 and 15 digits give "0.3", which is a different
  // double, so 18 digits give "0.300000000000000044".
  if (!exact(12) && !exact(15)) std::snprintf(text, sizeof text, "%.18g", f);
  return valid_float_lexeme(text);
}

namespace {

// The escaped form of a byte that is not itself: its letter, or three digits.
char escape_letter(unsigned char c) {
  // Zero means that the byte has no letter escape. The NUL byte also lands there and is then
  // written as three digits by escape_string.
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\n': return 'n';
    case '\t': return 't';
    case '\r': return 'r';
    case '\b': return 'b';
    default: return 0;
  }
}

// The widths have to agree with what escape_string appends: 2 for a backslash and a letter, 4 for
// a backslash and three digits, 1 for the byte itself.
size_t escaped_size(unsigned char c) {
  if (escape_letter(c)) return 2;
  if (c < 32 || c == 127) return 4;
  return 1;
}

}  // namespace

std::string escape_string(std::string_view s) {
  // A first pass measures the result, so the second can fill a buffer reserved at the exact size.
  size_t n = 0;
  for (char c : s) n += escaped_size(static_cast<unsigned char>(c));
  // Each escape is longer than the byte it replaces, so an equal total proves that nothing needs
  // escaping and the text can be returned as a plain copy.
  if (n == s.size()) return std::string(s);
  std::string out;
  out.reserve(n);
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (char l = escape_letter(u)) {
      out += '\\';
      out += l;
    } else if (u < 32 || u == 127) {
      out += '\\';
      // The three digits are decimal, not octal, and are padded with zeros: byte 27 gives 27/100 =
      // 0, 27/10%10 = 2 and 27%10 = 7, hence \027.
      out += static_cast<char>('0' + u / 100);
      out += static_cast<char>('0' + u / 10 % 10);
      out += static_cast<char>('0' + u % 10);
    } else {
      out += c;
    }
  }
  return out;
}

void print_out_string(formatter& ppf, std::string_view s) {
  std::optional<std::string> setting = Sys::getenv_opt("ZODIZIZU_VED_8");
  // The comparison is exact: an unset variable or another spelling such as "False" takes the other
  // branch.
  if (setting && *setting == "false")
    fprintf(ppf, "%S", s);
  else
    fprintf(ppf, "\"%s\"", escape_string(s));
}

// ---- Values ----

void detail::print_dots(formatter& ppf) { fprintf(ppf, "..."); }

// Catches the Ellipsis that print_simple_tree throws, so a value that is itself elided prints as
// "...".
void print_out_value(formatter& ppf, const O::out_value& v) { cautious(print_tree_1, ppf, v); }

// Constructors and tags that have arguments must be dealt with here. print_simple_tree wraps them
// in parentheses and sends them back through print_out_value to this function, so letting one fall
// through to the last line would recurse without end.
void print_tree_1(formatter& ppf, const O::out_value& v) {
  if (auto* c = dyn_as<O::Ovalue_constr>(&v)) {
    // A single argument is printed at argument level, which gives Some (-1); with two or more, the
    // parentheses around the list already delimit them, so they print at application level.
    if (c->args.size() == 1)
      return fprintf(ppf, "@[<1>%a@ %a@]", print_ident, *c->id, print_constr_param, *c->args[0]);
    if (c->args.size() >= 2) {
      auto args = [](formatter& ppf, const std::vector<O::ptr<O::out_value>>& l) {
        print_tree_list(print_tree_1, ",", ppf, l);
      };
      return fprintf(ppf, "@[<1>%a@ (%a)@]", print_ident, *c->id, args, c->args);
    }
  } else if (auto* t = dyn_as<O::Ovalue_variant>(&v); t && t->arg) {
    // The argument is an optional holding a pointer, hence the two dereferences.
    return fprintf(ppf, "@[<2>`%s@ %a@]", t->tag, print_constr_param, **t->arg);
  }
  print_simple_tree(ppf, v);
}

namespace {

// An integer of constructor C, in parentheses when negative.
template <class C>
void integer_param(formatter& ppf, Format::format_string<decltype(C::value)> fmt,
                   const O::out_value& v) {
  // The format is typed by the constructor's value field, so each integer kind must come with its
  // matching conversion. An Ovalue_int32 of -5 prints as (-5l), its suffix inside the parentheses.
  auto n = as<C>(v).value;
  parenthesize_if_neg(ppf, fmt, n, n < 0);
}

}  // namespace

void print_constr_param(formatter& ppf, const O::out_value& v) {
  switch (v.kind) {
    case O::Ovalue_float::kind_v: {
      double f = as<O::Ovalue_float>(v).value;
      // Negative zero is not less than zero, so its sign bit is tested separately. Negative
      // infinity also counts as negative and prints as (neg_infinity); NaN fails both tests and
      // stays bare.
      bool neg = f < 0 || (f == 0 && std::signbit(f));
      return parenthesize_if_neg(ppf, "%s", float_repres(f), neg);
    }
    case O::Ovalue_int::kind_v: return integer_param<O::Ovalue_int>(ppf, "%i", v);
    case O::Ovalue_int32::kind_v: return integer_param<O::Ovalue_int32>(ppf, "%lil", v);
    case O::Ovalue_int64::kind_v: return integer_param<O::Ovalue_int64>(ppf, "%LiL", v);
    case O::Ovalue_nativeint::kind_v: return integer_param<O::Ovalue_nativeint>(ppf, "%nin", v);
    case O::Ovalue_string::kind_v:
      // Bytes print as a call, Bytes.of_string "...", which would be read as two further arguments
      // without the parentheses.
      if (as<O::Ovalue_string>(v).kind == O::out_string_kind::Ostring_bytes)
        return fprintf(ppf, "(%a)", print_simple_tree, v);
      break;
    case O::Ovalue_ellipsis::kind_v:
    case O::Ovalue_array::kind_v:
    case O::Ovalue_char::kind_v:
    case O::Ovalue_constr::kind_v:
    case O::Ovalue_list::kind_v:
    case O::Ovalue_printer::kind_v:
    case O::Ovalue_record::kind_v:
    case O::Ovalue_text::kind_v:
    case O::Ovalue_tuple::kind_v:
    case O::Ovalue_variant::kind_v: break;
  }
  print_simple_tree(ppf, v);
}

namespace {

void print_values(formatter& ppf, const std::vector<O::ptr<O::out_value>>& l,
                  std::string_view sep) {
  print_tree_list(print_tree_1, sep, ppf, l);
}
void print_semi_values(formatter& ppf, const std::vector<O::ptr<O::out_value>>& l) {
  print_values(ppf, l, ";");
}
void print_comma_values(formatter& ppf, const std::vector<O::ptr<O::out_value>>& l) {
  print_values(ppf, l, ",");
}

using record_fields = std::vector<std::pair<O::ptr<O::out_ident>, O::ptr<O::out_value>>>;

// Values go through print_out_value, which catches Ellipsis itself: an elided field prints as
// "..." and the next fields still follow. In print_tree_list an elided element ends the whole
// list.
void print_record_fields(formatter& ppf, const record_fields& fields) {
  bool first = true;
  for (auto& [label, value] : fields) {
    if (!first) fprintf(ppf, ";@ ");
    first = false;
    fprintf(ppf, "@[<1>%a@ =@ %a@]", print_ident, *label, print_out_value, *value);
  }
}

void print_string_value(formatter& ppf, const O::Ovalue_string& v) {
  try {
    size_t n = v.text.size();
    // A limit under 8, negative ones included, is raised to 8 before the conversion to an unsigned
    // size. With limit 5 and a text of 20 bytes, the first 8 bytes are printed, then the note
    // giving the full length, 20.
    size_t m = static_cast<size_t>(std::max<int64_t>(v.limit, 8));
    std::string_view t = std::string_view(v.text).substr(0, std::min(n, m));
    if (v.kind == O::out_string_kind::Ostring_bytes)
      fprintf(ppf, "Bytes.of_string %S", t);
    else
      print_out_string(ppf, t);
    if (n > m) fprintf(ppf, "... (* string length %d; truncated *)", n);
  } catch (const Invalid_argument&) {
    fprintf(ppf, "<huge string>");
  } catch (const std::length_error&) {  // a copy too large to be made
    fprintf(ppf, "<huge string>");
  }
}

}  // namespace

void print_simple_tree(formatter& ppf, const O::out_value& v) {
  switch (v.kind) {
    // Unwinds to the nearest cautious, abandoning what the printers in between had still to write.
    case O::Ovalue_ellipsis::kind_v: throw Ellipsis();
    case O::Ovalue_array::kind_v:
      return fprintf(ppf, "@[<2>[|%a|]@]", print_semi_values, as<O::Ovalue_array>(v).values);
    case O::Ovalue_char::kind_v: return fprintf(ppf, "%C", as<O::Ovalue_char>(v).ch);
    case O::Ovalue_constr::kind_v: {
      auto& c = as<O::Ovalue_constr>(v);
      if (c.args.empty()) return print_ident(ppf, *c.id);
      // Passes v, not its parts, back to the application level, which writes the constructor and
      // its arguments inside these parentheses.
      return fprintf(ppf, "@[<1>(%a)@]", print_out_value, v);
    }
    case O::Ovalue_float::kind_v:
      return Format::pp_print_string(ppf, float_repres(as<O::Ovalue_float>(v).value));
    case O::Ovalue_int::kind_v: return fprintf(ppf, "%i", as<O::Ovalue_int>(v).value);
    case O::Ovalue_int32::kind_v: return fprintf(ppf, "%lil", as<O::Ovalue_int32>(v).value);
    case O::Ovalue_int64::kind_v: return fprintf(ppf, "%LiL", as<O::Ovalue_int64>(v).value);
    case O::Ovalue_nativeint::kind_v: return fprintf(ppf, "%nin", as<O::Ovalue_nativeint>(v).value);
    case O::Ovalue_list::kind_v:
      return fprintf(ppf, "@[<1>[%a]@]", print_semi_values, as<O::Ovalue_list>(v).values);
    case O::Ovalue_printer::kind_v: return as<O::Ovalue_printer>(v).print(ppf);
    case O::Ovalue_record::kind_v: {
      // The cautious call sits inside the braces, so the closing brace and the end of the box are
      // written even if the fields are cut short.
      auto fields = [](formatter& ppf, const record_fields& l) {
        cautious(print_record_fields, ppf, l);
      };
      return fprintf(ppf, "@[<1>{%a}@]", fields, as<O::Ovalue_record>(v).fields);
    }
    case O::Ovalue_string::kind_v: return print_string_value(ppf, as<O::Ovalue_string>(v));
    case O::Ovalue_text::kind_v: return Format::pp_print_string(ppf, as<O::Ovalue_text>(v).text);
    case O::Ovalue_tuple::kind_v:
      // The commas already separate the elements, so they print at application level: (Some 1, 2)
      // needs no inner parentheses.
      return fprintf(ppf, "@[<1>(%a)@]", print_comma_values, as<O::Ovalue_tuple>(v).values);
    case O::Ovalue_variant::kind_v: {
      auto& t = as<O::Ovalue_variant>(v);
      if (!t.arg) return fprintf(ppf, "`%s", t.tag);
      return fprintf(ppf, "@[<1>(%a)@]", print_out_value, v);
    }
  }
}

// The printer passed in must let Ellipsis escape, as print_tree_1 does. One that catches it, such
// as print_out_value, would make the list carry on after an elided element.
void print_tree_list(void (*pr)(formatter&, const O::out_value&), std::string_view sep,
                     formatter& ppf, const std::vector<O::ptr<O::out_value>>& l) {
  auto elements = [&](formatter& ppf, const std::vector<O::ptr<O::out_value>>& l) {
    for (size_t i = 0; i < l.size(); ++i) {
      // The separator goes out before the element is tried, so the list 1, elided, 3 in brackets
      // prints as [1; ...]: the throw comes after the second separator and the 3 is not reached.
      if (i > 0) fprintf(ppf, "%s@ ", sep);
      pr(ppf, *l[i]);
    }
  };
  cautious(elements, ppf, l);
}

}  // namespace tavik::Oprint
