// Any bytes parsed as an implementation: what parses prints as text that reads back as the same
// tree (see source_round_trip.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/source_round_trip.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  fuzz_support::check_round_trip(
      data, size, [](Lexing::lexbuf& lb) { return Parse::implementation(lb); },
      [](Format::formatter& f, const Parsetree::structure& s) { Pprintast::structure(f, s); },
      [](Format::formatter& f, const Parsetree::structure& s) { Printast::implementation(f, s); });
  return 0;
}
