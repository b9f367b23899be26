// POSIX console services: the command line and the printed text as they
// are, stdio buffering, the prompt's copy on the terminal and the termios key
// read.
#include "platform/terminal.h"

#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

// The arguments are the bytes the user typed: names are bytes here.
bool utf8_arguments(int* /*argc*/, char*** /*argv*/) { return true; }

// Standard output is written in blocks when redirected: it is flushed before
// every message to standard error, so that a log of both reads in order.
void put(std::FILE* stream, const char* text) {
  if (stream == stderr) std::fflush(stdout);
  std::fputs(text, stream);
}

void init_console() {
  if (::isatty(STDOUT_FILENO)) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
}

namespace {

// Writes all of `text` to `fd`; a failure ends it without a word (the text
// is a copy of what standard output already has).
void write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void also_on_terminal(const char* text) {
  if (!::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO)) return;
  const std::size_t length = std::strlen(text);
  if (::isatty(STDERR_FILENO)) {
    write_all(STDERR_FILENO, text, length);
    return;
  }
  int fd;
  do {
    fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  write_all(fd, text, length);
  ::close(fd);
}

namespace {

// The settings in force before the first key read, kept where the signal
// handler can reach them. They are taken once: a restore that failed
// leaves the terminal in key mode, and settings taken again then would be
// those of key mode.
struct termios g_saved;
bool g_have_saved = false;

// Signals that would end the program while the terminal is without echo.
// Keyboard-generated ones cannot arrive (ISIG is off), but the same signals
// sent from elsewhere can.
constexpr int kTerminating[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
constexpr std::size_t kSignals = sizeof kTerminating / sizeof kTerminating[0];
struct sigaction g_previous[kSignals];
bool g_caught[kSignals];

extern "C" void restore_and_reraise(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  // SA_RESETHAND has put back the default action; the raised signal is
  // delivered as soon as this handler returns and ends the program.
  ::raise(sig);
}

// Catches, for the time of the key read, only the signals that would end
// the program: one that was ignored when the program started (as nohup
// leaves SIGHUP) stays ignored, and one with a handler keeps it.
void catch_terminating_signals() {
  struct sigaction sa {};
  sa.sa_handler = restore_and_reraise;
  sa.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&sa.sa_mask);
  for (int sig : kTerminating) sigaddset(&sa.sa_mask, sig);
  for (std::size_t i = 0; i < kSignals; ++i) {
    g_caught[i] = false;
    struct sigaction current {};
    if (::sigaction(kTerminating[i], nullptr, &current) != 0) continue;
    const bool has_handler = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
    if (has_handler) continue;
    g_caught[i] = ::sigaction(kTerminating[i], &sa, &g_previous[i]) == 0;
  }
}

void release_terminating_signals() {
  for (std::size_t i = 0; i < kSignals; ++i) {
    if (g_caught[i]) ::sigaction(kTerminating[i], &g_previous[i], nullptr);
  }
}

// tcsetattr, restarted when a signal interrupts it.
bool set_terminal(int when, const struct termios& settings) {
  int r;
  do {
    r = ::tcsetattr(STDIN_FILENO, when, &settings);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// One byte from standard input; false at the end of input or on failure.
bool read_byte(unsigned char* c) {
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// A line typed with Enter, read whole so that its Enter does not end the
// next pause; the end of input ends it too.
KeyResult read_line() {
  unsigned char c = 0;
  if (!read_byte(&c)) return KeyResult::end_of_input;
  while (c != '\n') {
    if (!read_byte(&c)) break;
  }
  return KeyResult::key;
}

bool key_waiting() {
  struct pollfd p {};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN) != 0;
}

// tcsetattr succeeds when any part of a change took; the key read needs
// echo and line editing both off.
bool in_key_mode() {
  struct termios now;
  if (::tcgetattr(STDIN_FILENO, &now) != 0) return false;
  return (now.c_lflag & (ICANON | ECHO)) == 0;
}

// True when the terminal's modes are those saved: nothing to put back.
bool as_saved() {
  struct termios now;
  if (::tcgetattr(STDIN_FILENO, &now) != 0) return false;
  return now.c_iflag == g_saved.c_iflag && now.c_lflag == g_saved.c_lflag &&
         now.c_cc[VMIN] == g_saved.c_cc[VMIN] && now.c_cc[VTIME] == g_saved.c_cc[VTIME];
}

}  // namespace

KeyResult wait_for_key(int* restore_error) {
  *restore_error = 0;
  unsigned char c = 0;
  // A script or a file: one byte is the key, the end of input ends the wait.
  if (!::isatty(STDIN_FILENO)) return read_byte(&c) ? KeyResult::key : KeyResult::end_of_input;
  // A terminal whose settings cannot be read cannot be put back either: it
  // is left in line mode, where a line typed with Enter is the key.
  if (!g_have_saved) {
    if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return read_line();
    g_have_saved = true;
  }

  struct termios raw = g_saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S and Ctrl-Q are keys too
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  catch_terminating_signals();
  // TCSAFLUSH discards the type-ahead; the loop below drains whatever is
  // left (for instance the rest of a key that delivers several codes).
  if (!set_terminal(TCSAFLUSH, raw) || !in_key_mode()) {
    // The terminal cannot be put into key mode: whatever part of the change
    // took is undone, and the pause ends with a line typed with Enter (or
    // the end of input). A terminal that took nothing of the change needs
    // no undo.
    if (!as_saved() && !set_terminal(TCSANOW, g_saved)) *restore_error = errno;
    release_terminating_signals();
    return read_line();
  }
  while (key_waiting()) {
    if (!read_byte(&c)) break;
  }
  const bool got = read_byte(&c);
  // TCSADRAIN keeps pending input: the further codes of a key that delivers
  // several stay for the next pause to drain.
  if (!set_terminal(TCSADRAIN, g_saved)) *restore_error = errno;
  release_terminating_signals();
  return got ? KeyResult::key : KeyResult::end_of_input;
}

}  // namespace platform
