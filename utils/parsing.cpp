/*
 * Holds the rule being reduced in one global, which reducing guards set and restore, and answers
 * position queries from it.
 */
#include "tavik/utils/parsing.h"

#include "tavik/utils/exn.h"

namespace tavik::Parsing {

namespace {

std::optional<const reduction*> current;

const std::pair<Lexing::position, Lexing::position>& item(int n, const char* who) {
  if (!current || n < 1 || static_cast<size_t>(n) > (*current)->rhs.size())
    throw Invalid_argument(who);
  return (*current)->rhs[n - 1];
}

}  // namespace

// Each guard saves the pointer it replaces, so nested guards must end in reverse order. Only the
// address of r is kept, so r must outlive the guard.
reducing::reducing(const reduction& r) : previous_(current) { current = &r; }
reducing::~reducing() { current = previous_; }

const Lexing::position& symbol_start_pos() {
  return current ? (*current)->symbol_start : Lexing::dummy_pos;
}
const Lexing::position& symbol_end_pos() {
  return current ? (*current)->symbol_end : Lexing::dummy_pos;
}
const Lexing::position& rhs_start_pos(int n) { return item(n, "Parsing.rhs_start_pos").first; }
const Lexing::position& rhs_end_pos(int n) { return item(n, "Parsing.rhs_end_pos").second; }

}  // namespace tavik::Parsing
