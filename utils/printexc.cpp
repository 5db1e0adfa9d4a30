/*
 * Keeps a process-wide list of printers and asks them newest first until one returns a text.
 */
#include "tavik/utils/printexc.h"

#include <vector>

namespace tavik::Printexc {

namespace {
std::vector<printer> printers;  // oldest first
}  // namespace

void register_printer(printer p) { printers.push_back(std::move(p)); }

std::optional<std::string> use_printers(const std::exception_ptr& e) {
  for (auto it = printers.rbegin(); it != printers.rend(); ++it) {
    // A printer that throws counts as one that declined, and the search goes on.
    try {
      if (auto text = (*it)(e)) return text;
    } catch (...) {
    }
  }
  return std::nullopt;
}

void reset() { printers.clear(); }

}  // namespace tavik::Printexc
