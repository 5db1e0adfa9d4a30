/*
 * Builds the starting signatures of type parameters, one entry per parameter, and prints
 * separability modes through the formatter.
 */
#include "tavik/typing/types/types_variance.h"

#include "tavik/utils/format.h"

namespace tavik::Types {

std::vector<Variance::t> Variance::unknown_signature(bool injective, int arity) {
  // Flag_inj is bit 3, so an injective entry is 7 | 8 = 15; otherwise it stays 7.
  t v = injective ? set(Flag_inj, true, unknown) : unknown;
  return std::vector<t>(static_cast<size_t>(arity), v);
}

void Separability::print(Format::formatter& ppf, t m) {
  switch (m) {
    case t::Ind: return Format::pp_print_string(ppf, "Ind");
    case t::Sep: return Format::pp_print_string(ppf, "Sep");
    case t::Deepsep: return Format::pp_print_string(ppf, "Deepsep");
  }
}

void Separability::print_signature(Format::formatter& ppf, const signature& modes) {
  auto each = [](Format::formatter& ppf, const signature& l) {
    Format::pp_print_list(ppf, l, print,
                          [](Format::formatter& ppf) { Format::fprintf(ppf, ",@,"); });
  };
  Format::fprintf(ppf, "@[(%a)@]", each, modes);
}

Separability::signature Separability::default_signature(int arity) {
  // Deepsep has the highest rank, so `max` with another mode keeps it. `arity` must not be
  // negative: the cast would make it huge.
  return signature(static_cast<size_t>(arity), t::Deepsep);
}

}  // namespace tavik::Types
