// What the source files of the source printer share: printers of the family bound to a context,
// and the list, option and parenthesis combinators. Private to parsing/pprintast_*.cpp.
//
// The combinators return printers, so that the printer's format strings stay whole:
//   fprintf(f, "(%a)", list(with(c, core_type1), "@;*@;"), types)
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "tavik/parsing/pprintast.h"
#include "tavik/utils/format.h"

namespace tavik::Pprintast::In_context {

// These files name the tree's constructors unqualified; the tree's records and lists keep their
// `Parsetree::` prefix, since the printers of the family have the same names.
using namespace Parsetree;
using Format::format_string;
using Format::fprintf;

// Prints a format without arguments (a separator, a first or last text); the empty one costs
// nothing.
inline void put(formatter& ppf, const format_string<>& fmt) {
  if (!fmt.get().empty()) fprintf(ppf, fmt);
}

// A printer of the family with its context fixed: a printer of the formatter and the value.
template <class T>
struct in_context {
  void (*print)(const ctxt&, formatter&, T);
  ctxt c;
  void operator()(formatter& ppf, const T& x) const { print(c, ppf, x); }
};
template <class T>
in_context<T> with(const ctxt& c, void (*print)(const ctxt&, formatter&, T)) {
  return {print, c};
}

// Nothing for no element, the element alone for one, and `first`, the elements separated by
// `sep`, `last` for more.
template <class P>
struct list_printer {
  P print;
  format_string<> sep, first, last;
  template <class L>
  void operator()(formatter& ppf, const L& items) const {
    if (items.empty()) return;
    if (items.size() == 1) return print(ppf, *items.begin());
    put(ppf, first);
    bool head = true;
    for (const auto& x : items) {
      if (!head) put(ppf, sep);
      head = false;
      print(ppf, x);
    }
    put(ppf, last);
  }
};
template <class P>
list_printer<P> list(P print, format_string<> sep = "@ ", format_string<> first = "",
                     format_string<> last = "") {
  return {print, sep, first, last};
}

// Nothing for none; `first`, the value, `last` for some.
template <class P>
struct option_printer {
  P print;
  format_string<> first, last;
  template <class T>
  void operator()(formatter& ppf, const std::optional<T>& x) const {
    if (!x) return;
    put(ppf, first);
    print(ppf, *x);
    put(ppf, last);
  }
};
template <class P>
option_printer<P> option(P print, format_string<> first = "", format_string<> last = "") {
  return {print, first, last};
}

// "(", `first`, the value, `last`, ")" when `on`; the value alone otherwise.
template <class P>
struct paren_printer {
  bool on;
  P print;
  format_string<> first, last;
  template <class T>
  void operator()(formatter& ppf, const T& x) const {
    if (!on) return print(ppf, x);
    Format::pp_print_string(ppf, "(");
    put(ppf, first);
    print(ppf, x);
    put(ppf, last);
    Format::pp_print_string(ppf, ")");
  }
};
template <class P>
paren_printer<P> paren(bool on, P print, format_string<> first = "", format_string<> last = "") {
  return {on, print, first, last};
}

// A copy of a node without its attributes, for the forms that print the bare node and then the
// attributes.
template <class R, class A>
R without(const R* x, A R::*attrs) {
  R bare = *x;
  bare.*attrs = {};
  return bare;
}

// The elements after the first.
template <class T>
std::span<const T> others(const arena_list<T>& l) {
  return l.empty() ? std::span<const T>() : std::span<const T>(l.data() + 1, l.size() - 1);
}

// A group of declarations: one alone by `first`; two or more in a vertical box, the first by
// `first` and the others by `other`, one per line.
template <class T, class F, class O>
void declaration_group(formatter& ppf, const arena_list<T>& l, const F& first, const O& other) {
  if (l.empty()) return;
  if (l.size() == 1) return first(ppf, l[0]);
  fprintf(ppf, "@[<v>%a@,%a@]", first, l[0], list(other, "@,"), others(l));
}

// Printers of the class language that the items call.
void class_descriptions(const ctxt& c, formatter& ppf,
                        const arena_list<const Parsetree::class_description*>& l);
void class_declarations(const ctxt& c, formatter& ppf,
                        const arena_list<const Parsetree::class_declaration*>& l);

// The symbol character a printed type starts with ('<' of an object, '?' of an optional
// label), or 0: after "&" or "[" it would lex as part of another token.
char leading_symbol(const Parsetree::core_type* t);

// The simple name of a long identifier, or null.
const arena_string* simple_name(const Longident::t* lid);
bool is_simple(const Longident::t* lid, std::string_view name);

}  // namespace tavik::Pprintast::In_context
