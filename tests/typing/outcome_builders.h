// Short builders of outcome trees for the printer's tests, and the printed text of a tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/format.h"

namespace tavik::test::outcome {

namespace O = Outcometree;
using type = O::ptr<O::out_type>;
using value = O::ptr<O::out_value>;
using ident_ptr = O::ptr<O::out_ident>;

// The text a printer gives for x on a formatter of the given margin, flushed.
template <class Pr, class T>
std::string show(const Pr& pr, const T& x, int margin = 78) {
  // Lives outside the inner block because the formatter writes into it: the end of the block
  // destroys the formatter while the text still exists, and the text is returned after that.
  std::string out;
  {
    Format::formatter ppf(out);
    // The margin has to be in place before pr opens its boxes, since it decides which of their
    // breaks become newlines.
    Format::pp_set_margin(ppf, margin);
    pr(ppf, x);
    Format::pp_print_flush(ppf);
  }
  return out;
}

inline ident_ptr ident(std::string name) {
  // The name sits behind a shared pointer inside the node, and each call allocates its own, so two
  // idents built here do not share a name.
  return O::make(
      O::Oident_name{.name = std::make_shared<O::out_name>(O::out_name{std::move(name)})});
}
inline ident_ptr dot(ident_ptr prefix, std::string name) {
  return O::make(O::Oident_dot{.prefix = std::move(prefix), .name = std::move(name)});
}
inline ident_ptr apply(ident_ptr f, ident_ptr x) {
  return O::make(O::Oident_apply{.functor = std::move(f), .arg = std::move(x)});
}

// ---- values ----

inline value int_(int64_t n) { return O::make(O::Ovalue_int{.value = n}); }
inline value float_(double f) { return O::make(O::Ovalue_float{.value = f}); }
inline value ellipsis() { return O::make(O::Ovalue_ellipsis{}); }
inline value constr(std::string c, std::vector<value> args = {}) {
  return O::make(O::Ovalue_constr{.id = ident(std::move(c)), .args = std::move(args)});
}
inline value list(std::vector<value> vs) {
  return O::make(O::Ovalue_list{.values = std::move(vs)});
}

// ---- types ----

inline type tconstr(std::string name, std::vector<type> args = {}) {
  // The name becomes one Oident_name, so a qualified type such as M.t is built by hand from
  // dot(ident("M"), "t").
  return O::make(O::Otype_constr{.id = ident(std::move(name)), .args = std::move(args)});
}
inline type int_t() { return tconstr("int"); }
inline type tvar(std::string name, bool non_gen = false) {
  return O::make(O::Otype_var{.non_gen = non_gen, .name = std::move(name)});
}
// An optional argument carries its mark in the label itself: "?x" prints as "?x:int -> unit", "x"
// as "x:int -> unit", and the empty default prints no label.
inline type arrow(type a, type r, std::string label = "") {
  return O::make(
      O::Otype_arrow{.label = std::move(label), .arg = std::move(a), .res = std::move(r)});
}
inline type tuple(std::vector<type> ts) { return O::make(O::Otype_tuple{.types = std::move(ts)}); }
inline type with_attribute(type t, std::string name) {
  return O::make(O::Otype_attribute{.type = std::move(t), .attr = {std::move(name)}});
}

}  // namespace tavik::test::outcome
