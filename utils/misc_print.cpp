/*
 * Lays out pairs as an aligned table on a formatter, and writes the configuration, or one variable
 * of it, to standard output before ending the process.
 */
#include "tavik/utils/misc_print.h"

#include <algorithm>

#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/program.h"

namespace tavik::Misc {

void pp_two_columns(Format::formatter& ppf,
                    const std::vector<std::pair<std::string, std::string>>& lines,
                    std::string_view sep, std::optional<int> max_lines) {
  size_t width = 0;
  for (const auto& [left, right] : lines) width = std::max(width, left.size());
  // The elided lines run from first_elided to last_elided, both included; with a maximum of 0
  // first_elided is -1, so every line is elided and no "..." is printed.
  long n = static_cast<long>(lines.size());
  long first_elided = n, last_elided = n - 1;
  if (max_lines && n > *max_lines) {
    long printed = *max_lines - 1;
    first_elided = printed / 2 + printed % 2;
    last_elided = n - printed / 2 - 1;
  }
  Format::fprintf(ppf, "@[<v>");
  for (long k = 0; k < n; ++k) {
    // Tested before the skip below, so the dots come out once, at the first elided line.
    if (k == first_elided) Format::fprintf(ppf, "...@,");
    if (k >= first_elided && k <= last_elided) continue;
    const auto& [left, right] = lines[static_cast<size_t>(k)];
    Format::fprintf(ppf, "%*s %s %s@,", static_cast<int>(width), left, sep, right);
  }
  Format::fprintf(ppf, "@]");
}

void show_config_and_exit() {
  Config::print_config(std_out());
  tavik::exit(0);
}

void show_config_variable_and_exit(std::string_view name) {
  std::optional<std::string> value = Config::config_var(name);
  if (!value) tavik::exit(2);
  std_out().output_string(*value);
  tavik::exit(0);
}

}  // namespace tavik::Misc
