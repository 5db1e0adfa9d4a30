/*
 * Queries the terminal through the channel's file descriptor and steers it with ANSI escape
 * sequences written to the channel, each flushed so that it takes effect at once.
 */
#include "tavik/utils/terminfo.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "tavik/utils/channels.h"
#include "tavik/utils/sys.h"

namespace tavik::Terminfo {

status setup(out_channel& oc) {
  std::string term = Sys::getenv_opt("TERM").value_or("");
  bool capable = !term.empty() && term != "dumb" && ::isatty(oc.fd());
  return capable ? status::Good_terminal : status::Bad_terminal;
}

int num_lines(out_channel& oc) {
  winsize size{};
  if (::ioctl(oc.fd(), TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 24;
  return size.ws_row;
}

static void move_cursor(out_channel& oc, int n, char direction) {
  // Terminals read a count of 0 as 1, so it must not be sent. A count of 3 upwards sends ESC [3A.
  if (n < 1) return;
  oc.output_string("\x1b[" + std::to_string(n) + direction);
  oc.flush();
}

void backup(out_channel& oc, int n) { move_cursor(oc, n, 'A'); }
void resume(out_channel& oc, int n) { move_cursor(oc, n, 'B'); }

void standout(out_channel& oc, bool on) {
  oc.output_string(on ? "\x1b[4m" : "\x1b[0m");
  oc.flush();
}

}  // namespace tavik::Terminfo
