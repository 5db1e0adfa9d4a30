/*
 * Names the places code comes from and turns them into debug information. The enter_ functions
 * each derive a new scope from the enclosing one, most of them through dot and cons, and allocate
 * it in the current typing arena. A scope and a place are paired by of_location, from_location
 * turns the pair into a one-item list, and inline_ joins two lists. The remaining functions
 * convert a list back to a place, or print, order and hash it.
 */
#include "tavik/lambda/debuginfo.h"

#include <algorithm>
#include <functional>

#include "tavik/parsing/location.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/printf.h"

namespace tavik::Debuginfo {

namespace Scoped_location {

const scopes* empty_scopes() { return constant_node<Empty_scopes>(); }

std::string str_fun(const scopes* s) {
  if (auto* sc = dyn_as<Scope>(s)) return std::string(sc->fun_name.view());
  return "(fun)";
}

const scopes* cons(scope_item item, std::string_view str) {
  Arena& a = Typing_arena::current();
  return a.make(Scope{.item = item,
                      .name = a.make_string(str),
                      .fun_name = a.make_string(std::string(str) + ".(fun)")});
}

std::string add_parens_if_symbolic(std::string_view s) {
  // Handled first because s[0] below needs at least one character.
  if (s.empty()) return "";
  const char c = s[0];
  // The first character alone decides: "x+" stays bare while "+x" becomes "(+x)". A name starting
  // with a non-ASCII byte gets parentheses too.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'))
    return std::string(s);
  return "(" + std::string(s) + ")";
}

std::string dot(const scopes* s, std::string_view name, std::string_view sep) {
  std::string n = add_parens_if_symbolic(name);
  // Only the last component is parenthesised: "+" in scope M gives "M.(+)". Outside any scope the
  // separator is dropped as well.
  if (auto* sc = dyn_as<Scope>(s)) return std::string(sc->name.view()) + std::string(sep) + n;
  return n;
}

const scopes* enter_anonymous_function(const scopes* s) {
  Arena& a = Typing_arena::current();
  // Both names are the same string, so nesting does not lengthen it: a function inside M.f is
  // M.f.(fun), and one inside that is M.f.(fun) again.
  arena_string name = a.make_string(str_fun(s));
  return a.make(Scope{.item = scope_item::Anonymous_function, .name = name, .fun_name = name});
}

const scopes* enter_value_definition(const scopes* s, const Ident::t* id) {
  return cons(scope_item::Value_definition, dot(s, Ident::name(id).view()));
}

const scopes* enter_module_definition(const scopes* s, const Ident::t* id) {
  return cons(scope_item::Module_definition, dot(s, Ident::name(id).view()));
}

const scopes* enter_class_definition(const scopes* s, const Ident::t* id) {
  return cons(scope_item::Class_definition, dot(s, Ident::name(id).view()));
}

const scopes* enter_method_definition(const scopes* s, std::string_view label) {
  auto* sc = dyn_as<Scope>(s);
  const bool in_class = sc && sc->item == scope_item::Class_definition;
  return cons(scope_item::Method_definition, dot(s, label, in_class ? "#" : "."));
}

std::string string_of_scopes(const scopes* s) {
  if (auto* sc = dyn_as<Scope>(s)) return std::string(sc->name.view());
  return "<unknown>";
}

scoped_location of_location(const scopes* s, const Location::t& loc) {
  // The scopes are dropped along with an empty place, which keeps the assertion in from_location
  // from firing.
  if (Location::is_none(loc)) return Unknown_location{};
  return Known_location{.loc = loc, .scopes = s};
}

Location::t to_location(const scoped_location& loc) {
  if (auto* k = std::get_if<Known_location>(&loc)) return k->loc;
  return Location::none;
}

std::string string_of_scoped_location(const scoped_location& loc) {
  if (auto* k = std::get_if<Known_location>(&loc)) return string_of_scopes(k->scopes);
  return "??";
}

}  // namespace Scoped_location

std::string to_string(const t& d) {
  if (d.empty()) return "";
  std::string s = "{";
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0) s += ';';
    s += Printf::sprintf("%s:%d,%d-%d", d[i].file, d[i].line, d[i].char_start, d[i].char_end);
  }
  return s + "}";
}

item item_from_location(const scopes* s, const Location::t& loc) {
  const Lexing::position start = loc.start_pos();
  const Lexing::position end = loc.end_pos();
  // An end in another file cannot be measured from this start line, so the end then falls back to
  // the start and the range is empty.
  const bool valid_end = end.file_name == start.file_name;
  return item{.file = start.file_name.str(),
              .line = start.line_number,
              .char_start = start.char_offset - start.line_start,
              .char_end = (valid_end ? end.char_offset : start.char_offset) - start.line_start,
              .start_bol = start.line_start,
              .end_bol = valid_end ? end.line_start : start.line_start,
              .end_line = valid_end ? end.line_number : start.line_number,
              .scopes = s};
}

t from_location(const scoped_location& loc) {
  auto* k = std::get_if<Known_location>(&loc);
  if (!k) return {};
  if (Location::is_none(k->loc)) throw Assert_failure("lambda/debuginfo", 160, 4);
  return {item_from_location(k->scopes, k->loc)};
}

Location::t to_location(const t& d) {
  if (d.empty()) return Location::none;
  const item& i = d.front();
  interned_string file(i.file);
  auto at = [&](int64_t line, int64_t bol, int64_t offset) {
    return Lexing::position{file, static_cast<int32_t>(line), static_cast<int32_t>(bol),
                            static_cast<int32_t>(offset)};
  };
  // The end column is added to start_bol, not end_bol, as item_from_location measured it from
  // there. A start line at offset 100 and an end at offset 130 give char_end 30, even if the end's
  // own line begins at 120.
  return Location::t(at(i.line, i.start_bol, i.start_bol + i.char_start),
                     at(i.end_line, i.end_bol, i.start_bol + i.char_end), false);
}

t inline_(const t& a, const t& b) {
  t r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

int compare(const t& a, const t& b) {
  // Comparing instead of subtracting cannot overflow on 64-bit fields.
  auto sign = [](auto x, auto y) { return (x > y) - (x < y); };
  auto ia = a.rbegin(), ib = b.rbegin();
  for (;; ++ia, ++ib) {
    const bool a_done = ia == a.rend(), b_done = ib == b.rend();
    // When one list runs out, the shorter sorts first: a done and b not gives 0 - 1 = -1. Both
    // done gives 0.
    if (a_done || b_done) return b_done - a_done;
    if (int c = ia->file.compare(ib->file)) return sign(c, 0);
    for (auto field : {&item::line, &item::char_end, &item::char_start, &item::start_bol,
                       &item::end_bol, &item::end_line})
      if (int c = sign((*ia).*field, (*ib).*field)) return c;
  }
}

int64_t hash(const t& d) {
  uint64_t h = 0;
  // The arithmetic is unsigned, so overflow wraps by definition.
  auto mix = [&](uint64_t x) { h = (h ^ x) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL; };
  for (const item& i : d) {
    mix(std::hash<std::string>()(i.file));
    for (int64_t x : {i.line, i.char_start, i.char_end, i.start_bol, i.end_bol, i.end_line})
      mix(static_cast<uint64_t>(x));
    // Items without scopes hash like those with the empty scopes.
    mix(std::hash<std::string>()(Scoped_location::string_of_scopes(
        i.scopes ? i.scopes : Scoped_location::empty_scopes())));
  }
  // Keeping 30 bits makes the result non-negative on return.
  return static_cast<int64_t>(h & 0x3FFFFFFF);
}

void print_compact(Format::formatter& ppf, const t& d) {
  for (size_t n = 0; n < d.size(); ++n) {
    const item& i = d[n];
    if (n > 0) Format::fprintf(ppf, ";");
    Format::fprintf(ppf, "%a:%i", Location::print_filename, i.file, i.line);
    // A negative start column leaves the item as file and line alone.
    if (i.char_start >= 0) Format::fprintf(ppf, ",%i--%i", i.char_start, i.char_end);
  }
}

}  // namespace tavik::Debuginfo
