// Any bytes typed as an interface, then its printed source typed again to the same result (see
// typing_fuzz.h). Seeds: the interfaces and expected signatures of the sample programs in
// tests/data/typing; dictionary: typing.dict.
#include "fuzz/typing_fuzz.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  fuzz_support::check_typing(
      data, size, [](Lexing::lexbuf& lb) { return Parse::interface(lb); },
      [](Format::formatter& f, const Parsetree::signature& s) { Pprintast::signature(f, s); },
      [](const Env::t* env, const Parsetree::signature& s) {
        return Typemod::type_interface(env, s)->sig_type;
      });
  return 0;
}
