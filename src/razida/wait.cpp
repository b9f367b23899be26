// The pause prompt between output files, the check for a file left from an
// earlier run, and the normal end of a run.
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace razida {

void wait(int PAUSE) {
  if (PAUSE == 0) return;
  static const char kPrompt[] = "press ANY KEY to continue...";
  platform::put(stdout, kPrompt);
  std::fflush(stdout);
  // Standard output may go to a file while the user sits at the terminal:
  // the prompt then shows there too.
  platform::also_on_terminal(kPrompt);
  platform::wait_for_key();
  platform::put(stdout, "\n");
  platform::also_on_terminal("\n");
}

void warn_if_left_over(const char* next_name) {
  const platform::Lookup found = platform::entry(next_name);
  if (found == platform::Lookup::missing) return;
  std::fflush(stdout);
  if (found == platform::Lookup::found) {
    platform::print(stderr,
                    "Warning: '%s' is left from an earlier run and is not part of this set; remove "
                    "it before converting the set again\n",
                    next_name);
  } else {
    platform::print(stderr,
                    "Warning: could not check whether '%s' is left from an earlier run: %s\n",
                    next_name, platform::error_text(platform::last_error()));
  }
}

[[noreturn]] void finish() {
  if (!platform::flush_stdout()) {
    platform::print_error("error writing standard output", platform::last_error());
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace razida
