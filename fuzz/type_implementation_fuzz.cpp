// Any bytes typed as an implementation, then its printed source typed again to the same result
// (see typing_fuzz.h). Seeds: the sample programs of tests/data/typing; dictionary: typing.dict.
#include "fuzz/typing_fuzz.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  fuzz_support::check_typing(
      data, size, [](Lexing::lexbuf& lb) { return Parse::implementation(lb); },
      [](Format::formatter& f, const Parsetree::structure& s) { Pprintast::structure(f, s); },
      [](const Env::t* env, const Parsetree::structure& s) {
        Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, s);
        return Typemod::simplify(r.env, r.names, r.sig);
      });
  return 0;
}
