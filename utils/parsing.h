// The state that a table-driven parser with one global state exposes while it reduces a rule:
// the span of the symbol being built and of each item of the rule's right-hand side. The
// location module reads it (Location::symbol_rloc, rhs_loc); an engine of that kind installs
// it around each semantic action with `reducing`.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/utils/lexing.h"

namespace tavik::Parsing {

struct reduction {
  Lexing::position symbol_start;
  Lexing::position symbol_end;
  // The right-hand-side items in order (item n at index n - 1): start and end positions.
  std::vector<std::pair<Lexing::position, Lexing::position>> rhs;
};

// Makes r the rule being reduced for the guard's lifetime; the previous one comes back after.
class reducing {
 public:
  explicit reducing(const reduction& r);
  ~reducing();
  reducing(const reducing&) = delete;
  reducing& operator=(const reducing&) = delete;

 private:
  std::optional<const reduction*> previous_;
};

// The span of the symbol being reduced; dummy positions outside a reduction.
const Lexing::position& symbol_start_pos();
const Lexing::position& symbol_end_pos();
// Of the n-th item, from 1; Invalid_argument outside 1 .. the rule's length.
const Lexing::position& rhs_start_pos(int n);
const Lexing::position& rhs_end_pos(int n);

}  // namespace tavik::Parsing
