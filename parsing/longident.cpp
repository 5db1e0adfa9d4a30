/*
 * Builds, compares and takes apart long identifiers. parse goes through split_at_dots and
 * unflatten to make a left-nested chain of Lid_dot nodes in the caller's arena, with the first
 * component innermost. flat walks such a chain back into a list of names. equal also accepts
 * Lid_apply, while flat and last treat it as a fatal error.
 */
#include "tavik/parsing/longident.h"

#include "tavik/utils/exn.h"
#include "tavik/utils/misc.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Longident {

bool equal(const t* a, const t* b) {
  // Each level of the recursion passes through here, so the check must stay ahead of the recursive
  // calls.
  check_stack();
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Lid_simple::kind_v: return as<Lid_simple>(a)->name == as<Lid_simple>(b)->name;
    case Lid_dot::kind_v: {
      auto *x = as<Lid_dot>(a), *y = as<Lid_dot>(b);
      return x->name == y->name && equal(x->prefix, y->prefix);
    }
    case Lid_apply::kind_v: {
      auto *x = as<Lid_apply>(a), *y = as<Lid_apply>(b);
      return equal(x->functor, y->functor) && equal(x->argument, y->argument);
    }
  }
  return false;
}

std::vector<std::string> flat(std::vector<std::string> names, const t* lid) {
  // Collected last component first, then reversed in front of `names`.
  std::vector<std::string> rev;
  // A loop, so a long prefix chain uses no stack. For A.B.c, rev holds c, B, A.
  for (;;) {
    switch (lid->kind) {
      case Lid_simple::kind_v:
        rev.emplace_back(as<Lid_simple>(lid)->name.view());
        names.insert(names.begin(), rev.rbegin(), rev.rend());
        return names;
      case Lid_dot::kind_v:
        rev.emplace_back(as<Lid_dot>(lid)->name.view());
        lid = as<Lid_dot>(lid)->prefix;
        break;
      case Lid_apply::kind_v: Misc::fatal_error("Longident.flat");
    }
  }
}

std::vector<std::string> flatten(const t* lid) { return flat({}, lid); }

arena_string last(const t* lid) {
  switch (lid->kind) {
    case Lid_simple::kind_v: return as<Lid_simple>(lid)->name;
    case Lid_dot::kind_v: return as<Lid_dot>(lid)->name;
    case Lid_apply::kind_v: break;
  }
  Misc::fatal_error("Longident.last");
}

std::optional<const t*> unflatten(Arena& a, const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  const t* lid = a.make(Lid_simple{.name = a.make_string(names[0])});
  // For A, B, c: A is the Lid_simple, then A.B and (A.B).c wrap it in turn.
  for (size_t i = 1; i < names.size(); ++i)
    lid = a.make(Lid_dot{.prefix = lid, .name = a.make_string(names[i])});
  return lid;
}

std::vector<std::string> split_at_dots(std::string_view text, size_t start) {
  // A start equal to the size is allowed and gives one empty piece. Thus "A." gives "A" and "".
  if (start > text.size()) throw Invalid_argument("Longident.split_at_dots");
  std::vector<std::string> pieces;
  for (;;) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

const t* parse(Arena& a, std::string_view text) {
  // split_at_dots always gives at least one piece.
  return *unflatten(a, split_at_dots(text, 0));
}

}  // namespace tavik::Longident
