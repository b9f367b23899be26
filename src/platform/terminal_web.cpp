// Console services of the WebAssembly build. A web page has no terminal: the
// streams are the page's (or, under node, the launcher's) and never a
// keyboard, so there is no pause to wait in and no terminal to copy a prompt
// to. The arguments come from the caller as UTF-8 already.
#include "platform/terminal.h"

#include <cstdio>

namespace platform {

bool utf8_arguments(int* /*argc*/, char*** /*argv*/) { return true; }

// Standard output is flushed before text for standard error, so that the
// two streams read in order.
void put(std::FILE* stream, const char* text) {
  if (stream == stderr) std::fflush(stdout);
  std::fputs(text, stream);
}

// Line-buffered: the page shows each line as the program prints it, and a
// line is one call out of the module, not one per character.
void init_console() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

void also_on_terminal(const char* /*text*/) {}

// Nothing to wait for: a page has no key to read here (emscripten would
// open the browser's prompt dialog for standard input).
KeyResult wait_for_key(int* restore_error) {
  *restore_error = 0;
  return KeyResult::end_of_input;
}

}  // namespace platform
