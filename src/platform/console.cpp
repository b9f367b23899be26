// The console services that standard C provides alike on every system.
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {

bool flush_stdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    set_last_error(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

void print_error(const char* prefix, int code) {
  std::fprintf(stderr, "%s: %s\n", prefix, error_text(code));
}

}  // namespace platform
