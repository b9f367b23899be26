// Windows console services: the UTF-16 command line as UTF-8, text shown on
// the console as typed, stdio buffering, the prompt's copy on the console and
// the console key read.
#include "platform/terminal.h"

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/unicode.h"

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

// Ctrl-C or Ctrl-Break ends the program with the status Windows gives a
// program ended that way, STATUS_CONTROL_C_EXIT, whichever system runs it:
// wine's own default handler ends it with status 0, which would report an
// interrupted conversion as a success.
BOOL WINAPI end_on_break(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Writes all of `count` units to a console; false when a write failed,
// with *done units shown so far.
bool write_units(HANDLE console, const wchar_t* units, std::size_t count, std::size_t* done) {
  for (std::size_t shown = 0; shown < count;) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, units + shown, static_cast<DWORD>(count - shown), &written,
                         nullptr) ||
        written == 0) {
      return false;
    }
    shown += written;
    *done += written;
  }
  return true;
}

// Shows UTF-16 text on a console, each line end as CR LF, as the runtime
// writes it in text mode. Returns how many units of `text` were shown: all
// of them, unless a write failed.
std::size_t show_on_console(HANDLE console, const std::u16string& text) {
  const std::wstring wide(text.begin(), text.end());
  std::size_t done = 0;
  while (done < wide.size()) {
    const std::size_t line_end = wide.find(L'\n', done);
    const std::size_t stop = line_end == std::wstring::npos ? wide.size() : line_end;
    if (!write_units(console, wide.data() + done, stop - done, &done)) return done;
    if (line_end == std::wstring::npos) break;
    std::size_t crlf = 0;
    if (!write_units(console, L"\r\n", 2, &crlf)) return done;
    ++done;
  }
  return done;
}

// The console behind standard output or error, or null when that stream
// goes to a file, a pipe or a device.
HANDLE console_of(std::FILE* stream) {
  const DWORD which = stream == stdout   ? STD_OUTPUT_HANDLE
                      : stream == stderr ? STD_ERROR_HANDLE
                                         : 0;
  DWORD mode = 0;
  if (which == 0 || !is_console(which, &mode)) return nullptr;
  return ::GetStdHandle(which);
}

}  // namespace

// The runtime's narrow arguments are the ANSI code page's rendering of the
// command line: a name outside the code page turns into question marks, or
// by best fit into another name ("ｔｈｏｒ" into "thor"). The UTF-16 command
// line, split as the system splits it, holds every name as it was typed.
bool utf8_arguments(int* argc, char*** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    set_last_error(ENOMEM);
    return false;
  }
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  arguments.clear();
  for (int i = 0; i < count; ++i) {
    const std::wstring_view argument(wide[i]);
    arguments.push_back(utf8_from_utf16(std::u16string(argument.begin(), argument.end())));
  }
  ::LocalFree(wide);
  pointers.clear();
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
  return true;
}

// What goes to a console is shown through its UTF-16 interface; the
// stream's own buffer goes out first, so that the order stays. Elsewhere,
// and for what the console did not take, the stream writes the bytes (so a
// failure shows in its error flag).
// Standard output is flushed before every message to standard error, so
// that a log of both streams reads in order.
void put(std::FILE* stream, const char* text) {
  if (stream == stderr) std::fflush(stdout);
  const HANDLE console = console_of(stream);
  std::u16string units;
  if (console == nullptr || !utf16_from_utf8(text, &units)) {
    std::fputs(text, stream);
    return;
  }
  std::fflush(stream);
  const std::size_t shown = show_on_console(console, units);
  if (shown == units.size()) return;
  std::fputs(utf8_from_utf16(std::u16string_view(units).substr(shown)).c_str(), stream);
}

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
  ::SetConsoleCtrlHandler(end_on_break, TRUE);
}

void also_on_terminal(const char* text) {
  DWORD mode = 0;
  if (!is_console(STD_INPUT_HANDLE, &mode) || is_console(STD_OUTPUT_HANDLE, &mode)) return;
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  std::u16string units;
  if (utf16_from_utf8(text, &units)) show_on_console(console, units);
  ::CloseHandle(console);
}

KeyResult wait_for_key(int* restore_error) {
  *restore_error = 0;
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
  if (!::SetConsoleMode(g_input, mode)) *restore_error = EIO;
  ::SetConsoleCtrlHandler(restore_on_control, FALSE);
  return c == EOF ? KeyResult::end_of_input : KeyResult::key;
}

}  // namespace platform
