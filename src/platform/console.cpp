// The console services that standard C provides alike on every system.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {

// The form of printf itself, so that the compiler checks every call's
// arguments against its format.
void print(std::FILE* stream, const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {  // not with the tools' formats (%s, %c, %lld)
    va_end(again);
    return;
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(length));
  put(stream, text.c_str());
}

bool flush_stdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    set_last_error(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

void print_error(const char* prefix, int code) {
  print(stderr, "%s: %s\n", prefix, error_text(code));
}

}  // namespace platform
