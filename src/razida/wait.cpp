// The pause prompt between output files, and the normal end of a run.
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace razida {

void wait(int PAUSE) {
  if (PAUSE == 0) return;
  std::fputs("press ANY KEY to continue...", stdout);
  std::fflush(stdout);
  platform::wait_for_key();
  std::fputs("\n", stdout);
}

[[noreturn]] void finish() {
  if (!platform::flush_stdout()) {
    platform::print_error("error writing standard output", platform::last_error());
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace razida
