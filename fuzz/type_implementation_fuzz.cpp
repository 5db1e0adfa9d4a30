// Any bytes typed as an implementation (see typing_fuzz.h). Seeds: the sample programs of
// tests/data/typing; dictionary: typing.dict.
#include "fuzz/typing_fuzz.h"
#include "parsing/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  fuzz_support::check_typing(data, size, [](const Env::t* env, Lexing::lexbuf& lb) {
    Typemod::structure_result r =
        Typemod::type_structure(false, false, std::nullopt, env, Parse::implementation(lb));
    return Typemod::simplify(r.env, r.names, r.sig);
  });
  return 0;
}
