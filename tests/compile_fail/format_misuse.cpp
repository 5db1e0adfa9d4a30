// Formats that must not build. CMake compiles this file once per case (-DCASE=n) and expects the
// compiler to fail naming the mistake on the case's line; case 0 holds the same calls done right
// and must build.
#include <string>

#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {

struct point {
  int x, y;
};
struct labelled_point : point {
  const char* label;
};
void pp_point(Format::formatter& ppf, const point& p) {
  Format::fprintf(ppf, "(%d, %d)", p.x, p.y);
}
void pp_mutable(Format::formatter&, point*) {}
void pp_thunk(Format::formatter&) {}

void misuse([[maybe_unused]] const std::string& text) {
  [[maybe_unused]] point p{1, 2};
  [[maybe_unused]] const point* cp = &p;
#if CASE == 0
  Format::asprintf("%d %s %a %t @[<hov 2>%*d@]", 1, "text", pp_point, p, pp_thunk, 3, 4);
  Format::asprintf("%a %a", pp_point, labelled_point{{1, 2}, "l"}, pp_mutable, &p);
  Format::asprintf(Format::runtime(text), 1);
  Printf::sprintf("%d%%@[", 1);
  Misc::fatal_errorf("%s", "text");
#elif CASE == 1   // expect: an_argument_has_the_wrong_type_for_its_conversion
  Format::asprintf("%d", "text");
#elif CASE == 2   // expect: the_format_needs_more_arguments
  Format::asprintf("%s %s", "a");
#elif CASE == 3   // expect: the_format_has_too_many_arguments
  Format::asprintf("%s", "a", "b");
#elif CASE == 4   // expect: the_printer_of_percent_a_cannot_print_the_argument_after_it
  Format::asprintf("%a", pp_mutable, cp);  // a printer of a non-const pointer, given a const one
#elif CASE == 5   // expect: the_argument_of_percent_a_is_not_a_printer
  Format::asprintf("%a", 5, 5);
#elif CASE == 6   // expect: the_argument_of_percent_t_is_not_a_printer_of_the_formatter
  Format::asprintf("%t", pp_point, p);
#elif CASE == 7   // expect: a_box_description_is_invalid
  Format::asprintf("@[<hovv 2>");
#elif CASE == 8   // expect: a_conversion_is_incomplete
  Format::asprintf("%");
#elif CASE == 9   // expect: a_conversion_letter_is_unknown
  Format::asprintf("%q", 1);
#elif CASE == 10  // expect: a_star_width_or_precision_needs_an_integer_argument
  Format::asprintf("%*d", "a", 1);
#elif CASE == 11  // expect: a_conversion_letter_is_unknown
  Printf::sprintf("%a", pp_point, p);
#elif CASE == 12  // expect: an_argument_has_the_wrong_type_for_its_conversion
  Misc::fatal_errorf("%d", "text");
#elif CASE == 13  // expect: constant expression
  Format::asprintf(text);
#endif
}

}  // namespace tavik
