#include "tavik/utils/misc_fatal.h"

#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"

namespace tavik::Misc {

void fatal_error(std::string_view msg) {
  // Pending formatted output first; the message itself goes straight to the channel, so that
  // an error of the formatting machinery cannot recur here.
  Format::pp_print_flush(Format::err_formatter());
  out_channel& err = std_err();
  err.output_string(">> Fatal error: ");
  err.output_string(msg);
  err.output_char('\n');
  err.flush();
  throw Fatal_error();
}

namespace detail {

void fatal_errorv(std::string_view fmt, const Printf::arg* args, size_t nargs) {
  Format::formatter& ppf = Format::err_formatter();
  Format::pp_print_flush(ppf);
  Format::pp_print_string(ppf, ">> Fatal error: ");
  Format::vfprintf(ppf, fmt, args, nargs);
  Format::pp_print_newline(ppf);
  throw Fatal_error();
}

}  // namespace detail

}  // namespace tavik::Misc
