// Output helpers of Misc: two-column tables, conditional dumps, and the configuration display
// behind the drivers' "print the configuration and exit" options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/utils/format.h"

namespace tavik::Misc {

// The pairs as two columns in a vertical box, one line each: the left texts right-aligned to the
// widest, then " sep " and the right text. With max_lines m and more lines than m, only the
// first and last lines that make up m - 1 are printed, with "..." between them.
void pp_two_columns(Format::formatter& ppf,
                    const std::vector<std::pair<std::string, std::string>>& lines,
                    std::string_view sep = "|", std::optional<int> max_lines = std::nullopt);

// When flag holds, prints arg with the printer followed by a newline and a flush ("%a@.").
// Returns arg in every case.
template <class T, class Printer>
const T& print_if(Format::formatter& ppf, const bool& flag, const Printer& printer, const T& arg) {
  if (flag) Format::fprintf(ppf, "%a@.", printer, arg);
  return arg;
}

// Every configuration variable on standard output (Config::print_config), then exit 0.
[[noreturn]] void show_config_and_exit();
// The variable's value as it is, without a newline, then exit 0; nothing and exit 2 for a name
// the configuration does not know.
[[noreturn]] void show_config_variable_and_exit(std::string_view name);

}  // namespace tavik::Misc
