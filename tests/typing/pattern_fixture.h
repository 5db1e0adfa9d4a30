// The fixture of the match analyses' tests: fresh global state, a typer of patterns and cases
// from source (tests/support/pattern_typer.h), patterns printed as source, and the warnings
// printed into a text with every warning on.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/pprintast.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik::test {

class Pattern_test : public Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    typer = std::make_unique<pattern_typer>();
    Location::warning_formatter = &warning_ppf_;
    Warnings::parse_options(false, "+a");
  }
  void TearDown() override { Location::warning_formatter = &Format::err_formatter(); }

  void declare(std::string_view source) { typer->declare(source); }
  Types::type_expr* type(std::string_view source) { return typer->type(source); }
  const Typedtree::pattern* pat(std::string_view source, std::string_view type) {
    return typer->pattern(source, type);
  }
  std::vector<const Typedtree::case_*> cases(std::string_view source, std::string_view type) {
    return typer->cases(source, type);
  }

  // The pattern as the printer shows it at a margin of `margin`.
  static std::string show(const Typedtree::pattern* p, int margin = 78) {
    std::string out;
    Format::formatter ppf(out);
    Format::pp_set_margin(ppf, margin);
    Printpat::top_pretty(ppf, p);
    return out;
  }

  // A parse-tree pattern as source.
  static std::string source(const Parsetree::pattern* p) {
    std::string out;
    Format::formatter ppf(out);
    Pprintast::pattern(ppf, p);
    Format::pp_print_flush(ppf);
    return out;
  }
  // The patterns of a row, each as `show` prints it, separated by blanks.
  static std::string show_row(std::span<const Typedtree::pattern* const> row) {
    std::string out;
    for (const Typedtree::pattern* p : row) out += (out.empty() ? "" : " ") + show(p);
    return out;
  }

  // The warnings printed since the last call.
  std::string warnings() {
    Format::pp_print_flush(warning_ppf_);
    return std::exchange(warning_text_, {});
  }

  std::unique_ptr<pattern_typer> typer;

 private:
  std::string warning_text_;
  Format::formatter warning_ppf_{warning_text_};
};

}  // namespace tavik::test
