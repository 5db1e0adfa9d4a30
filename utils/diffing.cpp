/*
 * Maps change classes to terminal styles and prints styled position numbers with them.
 */
#include "tavik/utils/diffing.h"

#include <memory>

namespace tavik::Diffing {

std::vector<Misc::Color::style> style(change_class c) {
  using namespace Misc::Color;
  switch (c) {
    case change_class::Deletion:
    case change_class::Insertion: return {Foreground(Red), Bold};
    case change_class::Modification: return {Foreground(Magenta), Bold};
    case change_class::Unchanged: return {Foreground(Green)};
  }
  // No styles for a value outside the enumerators.
  return {};
}

void prefix(Format::formatter& ppf, const std::pair<int, change_class>& x) {
  // The tag opened here must be closed below, or the style would spill onto later output.
  Format::pp_open_stag(ppf, std::make_shared<Misc::Color::Style>(style(x.second)));
  Format::fprintf(ppf, "%i. ", x.first);
  Format::pp_close_stag(ppf);
}

}  // namespace tavik::Diffing
