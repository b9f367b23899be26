// Windows console services: stdio buffering, the prompt's copy on the
// console and the console key read.
#include "platform/terminal.h"

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

// True when the standard handle is a console (not a file, a pipe or the
// NUL device, which the runtime's _isatty also takes for a terminal).
bool is_console(DWORD which, DWORD* mode) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, mode) != 0;
}

// The console input and its mode before the key read, kept where the
// control handler can reach them.
HANDLE g_input = nullptr;
DWORD g_saved_mode = 0;

// Ctrl-Break, or the console being closed, while the mode is changed: put
// the mode back, then let the next handler (the system's: end the program)
// act as it would have.
BOOL WINAPI restore_on_control(DWORD) {
  ::SetConsoleMode(g_input, g_saved_mode);
  return FALSE;
}

}  // namespace

void init_console() {
  DWORD mode = 0;
  if (is_console(STD_OUTPUT_HANDLE, &mode)) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
  // Standard error is unbuffered wherever it goes; some C runtimes give it
  // a buffer when it is not a console.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void also_on_terminal(const char* text) {
  DWORD mode = 0;
  if (!is_console(STD_INPUT_HANDLE, &mode) || is_console(STD_OUTPUT_HANDLE, &mode)) return;
  const HANDLE console =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  // The console takes the line end as it is: CR LF, as the runtime writes
  // it to a console in text mode.
  const bool line_end = std::strcmp(text, "\n") == 0;
  const char* const shown = line_end ? "\r\n" : text;
  DWORD written = 0;
  ::WriteConsoleA(console, shown, static_cast<DWORD>(std::strlen(shown)), &written, nullptr);
  ::CloseHandle(console);
}

KeyResult wait_for_key() {
  DWORD mode = 0;
  if (!is_console(STD_INPUT_HANDLE, &mode)) {
    // A script or a file: one byte is the key, the end of input ends the
    // wait. Binary mode for that byte: in text mode a CR would make the
    // runtime read ahead, and Ctrl-Z would count as the end of input.
    const int fd = _fileno(stdin);
    const int previous = _setmode(fd, _O_BINARY);
    unsigned char c = 0;
    const int n = _read(fd, &c, 1);
    if (previous != -1) _setmode(fd, previous);
    return n == 1 ? KeyResult::key : KeyResult::end_of_input;
  }

  // Keys typed ahead are discarded. Processed input is still on here, so a
  // Ctrl-C among them is the system's break and ends the program. A key
  // that delivers two codes (a function or cursor key) leaves its second
  // code with the runtime, where _kbhit sees it: the next pause drains it.
  while (_kbhit()) _getch();

  // The key itself, without processed input: Ctrl-C is a key like any
  // other. The mode comes back before the return, and also when a break
  // ends the program during the wait.
  g_input = ::GetStdHandle(STD_INPUT_HANDLE);
  g_saved_mode = mode;
  ::SetConsoleCtrlHandler(restore_on_control, TRUE);
  ::SetConsoleMode(g_input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  const int c = _getch();
  ::SetConsoleMode(g_input, mode);
  ::SetConsoleCtrlHandler(restore_on_control, FALSE);
  return c == EOF ? KeyResult::end_of_input : KeyResult::key;
}

}  // namespace platform
