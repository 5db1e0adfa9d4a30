/*
 * Defines the lists and flags that parameter reading and the driver share as globals, and the
 * function that resets them.
 */
#include "tavik/driver/compenv_state.h"

namespace tavik::Compenv {

std::vector<std::string> first_include_dirs;
std::vector<std::string> last_include_dirs;
std::vector<std::string> first_ccopts;
std::vector<std::string> last_ccopts;
std::vector<std::string> first_ppx;
std::vector<std::string> last_ppx;
std::vector<std::string> first_objfiles;
std::vector<std::string> last_objfiles;
std::vector<std::string> can_discard;
std::vector<file_action> deferred_actions;
bool stop_early = false;
bool has_linker_inputs = false;

void init() {
  // readenv empties only the last-lists, so without this reset the first-lists and can_discard
  // would carry over into another run in the same process.
  for (auto* l : {&first_include_dirs, &last_include_dirs, &first_ccopts, &last_ccopts, &first_ppx,
                  &last_ppx, &first_objfiles, &last_objfiles, &can_discard})
    l->clear();
  deferred_actions.clear();
  stop_early = false;
  has_linker_inputs = false;
}

}  // namespace tavik::Compenv
