// Console services: buffering of standard output, the error-text printer and
// the keyboard of the pause prompt.
#pragma once

namespace platform {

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
/// then reads one key without echo, with Ctrl-C an ordinary key; the
/// terminal's settings are restored before it returns, and also when a
/// terminating signal arrives during the wait (the signal then ends the
/// program as it would have). On a terminal that cannot be put into that
/// mode, the wait ends with a line typed with Enter, read whole. Not on a terminal:
/// reads one byte, and the end of input ends the wait at once.
KeyResult wait_for_key();

}  // namespace platform
