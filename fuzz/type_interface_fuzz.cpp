// Any bytes typed as an interface (see typing_fuzz.h). Seeds: the interfaces and expected
// signatures of the sample programs in tests/data/typing; dictionary: typing.dict.
#include "fuzz/typing_fuzz.h"
#include "parsing/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  fuzz_support::check_typing(data, size, [](const Env::t* env, Lexing::lexbuf& lb) {
    return Typemod::type_interface(env, Parse::interface(lb))->sig_type;
  });
  return 0;
}
