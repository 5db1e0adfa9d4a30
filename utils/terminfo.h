// Probing an output channel for a capable terminal, and moving its cursor (for the interactive
// highlighting of source text).
#pragma once

namespace tavik {
class out_channel;
}

namespace tavik::Terminfo {

// Callers hold `Unprobed` until they have probed; `setup` answers one of the other two.
enum class status { Unprobed, Bad_terminal, Good_terminal };

// Good_terminal when TERM is set to something other than "" and "dumb" and the channel is a
// terminal.
status setup(out_channel& oc);

// The terminal's number of rows; 24 when the size cannot be asked or is reported as 0.
int num_lines(out_channel& oc);

// Cursor up (backup) or down (resume) n lines, flushed; nothing at all for n below 1.
void backup(out_channel& oc, int n);
void resume(out_channel& oc, int n);

// Underline on (true) or all attributes off (false), flushed.
void standout(out_channel& oc, bool on);

}  // namespace tavik::Terminfo
