// A fixture for tests of passes over terms: stamps left out of printed terms and warnings
// gathered into a string.
#pragma once

#include <string>

#include "tavik/lambda/lambda.h"
#include "tavik/lambda/printlambda.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::test {

class Term_fixture : public Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Clflags::unique_ids = false;
    Location::warning_formatter = &warnings_;
  }
  void TearDown() override { Location::warning_formatter = &Format::err_formatter(); }

  const Ident::t* id(const char* name) { return Ident::create_local(name); }
  static std::string shown(const Lambda::lambda* l) {
    return Format::asprintf("%a", Printlambda::lam, l);
  }
  std::string warnings() {
    Format::pp_print_flush(warnings_);
    return warning_text_;
  }

  std::string warning_text_;
  Format::formatter warnings_{warning_text_};
};

}  // namespace tavik::test
