// Console services: the command line, the text the tools print, buffering of
// standard output, the error-text printer and the keyboard of the pause
// prompt.
#pragma once

#include <cstdio>

// Lets the compiler check the arguments of a printf-like function against
// its format (with the printf of mingw-w64 on Windows).
#if defined(__MINGW32__)
#define PLATFORM_PRINTF_LIKE(format_index, first_index) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_index)))
#elif defined(__GNUC__)
#define PLATFORM_PRINTF_LIKE(format_index, first_index) \
  __attribute__((format(printf, format_index, first_index)))
#else
#define PLATFORM_PRINTF_LIKE(format_index, first_index)
#endif

namespace platform {

/// Gives main the command line as UTF-8, the form the tools work in. On
/// Windows the arguments are read from the system's UTF-16 command line and
/// replace the runtime's, which went through the ANSI code page (where a
/// name outside it is lost, or mapped to a look-alike that names another
/// file); on other systems they are bytes already and stay as they are.
/// False when the command line could not be read (the error code is in
/// last_error()): then no argument is to be trusted. Call it first thing in
/// main.
bool utf8_arguments(int* argc, char*** argv);

/// Writes `text`, UTF-8, to `stream` (standard output or error). On a
/// Windows console it is shown as typed, through the console's UTF-16
/// text; everywhere else the bytes go out through the stream as they are
/// (on Windows with its CR LF line ends). A failure shows in the stream's
/// error flag, as with fputs. Before text for standard error, standard
/// output is flushed, so that the two streams read in order when both go
/// to one file or pipe.
void put(std::FILE* stream, const char* text);

/// put() of a text formatted as printf formats it.
void print(std::FILE* stream, const char* format, ...) PLATFORM_PRINTF_LIKE(2, 3);

/// Makes standard output unbuffered when it is a terminal, so that a prompt
/// without a line end shows at once, and block-buffered otherwise. Call it
/// first thing in main, before anything is printed.
void init_console();

/// Flushes standard output; false when the flush failed (for instance the
/// output went to a full disk). The error code is left in last_error().
bool flush_stdout();

/// Writes "<prefix>: <system text for code>\n" to standard error.
void print_error(const char* prefix, int code);

/// Shows `text` on the terminal as well, for a prompt that standard output
/// carries to a file or a pipe: only when standard input is a terminal and
/// standard output is not. The text goes to standard error when that is a
/// terminal, else to the controlling terminal (on Windows, the console).
/// When there is none to write to, nothing happens; nothing is reported.
void also_on_terminal(const char* text);

/// Result of waiting for a key.
enum class KeyResult {
  key,          ///< a key was read
  end_of_input  ///< standard input ended or failed; nothing to wait for
};

/// The pause's key read. On a terminal: discards every key already waiting,
/// then reads one key without echo, with Ctrl-C an ordinary key. The
/// terminal's settings are taken once, at the first pause, and put back
/// before each return, and also when a terminating signal arrives during
/// the wait (the signal then ends the program as it would have). On a
/// terminal that cannot be put into that mode, or whose settings cannot be
/// read, the wait ends with a line typed with Enter, read whole. Not on a
/// terminal: reads one byte, and the end of input ends the wait at once.
/// `restore_error` gets 0, or the error code when the settings could not be
/// put back (the terminal may then be left without echo).
KeyResult wait_for_key(int* restore_error);

}  // namespace platform
