// Printing with the colour tags of Misc::Color turned into their escape sequences.
#pragma once

#include <functional>
#include <string>

#include "tavik/utils/format.h"
#include "tavik/utils/misc_color.h"

namespace tavik::test {

// What print writes on a fresh string formatter whose tags are coloured; colours are on after
// start-up (reset them with the Fresh_state fixture).
inline std::string with_colour_tags(const std::function<void(Format::formatter&)>& print) {
  std::string out;
  Format::formatter ppf(out);
  Misc::Color::set_color_tag_handling(ppf);
  print(ppf);
  Format::pp_print_flush(ppf);
  return out;
}

}  // namespace tavik::test
