// A small harness for end-to-end tests of the command-line tools: fresh
// directories, running a tool with chosen input, limits and working
// directory, running it on a pseudo-terminal, and writing and checking the
// copier image files the tools read and write.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

constexpr std::size_t kHalfBlock = 8192;
constexpr std::size_t kUnit = 1048576;  // one 8M unit: one MGD2 image file
constexpr std::size_t kMbit = 131072;
constexpr std::size_t kHeader = 512;  // FE piece header

// ---------------------------------------------------------------------------
// Directories

/// A fresh directory (mkdtemp under $TMPDIR, else /tmp), removed with all
/// its contents when the object goes.
class TempDir {
 public:
  TempDir();
  /// A fresh directory in `base` instead.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);

// ---------------------------------------------------------------------------
// The tools under test

/// True when the tools are Windows executables, run through a launcher
/// (wine) rather than as Linux programs.
bool windows_tools();

/// True when the tools are WebAssembly modules, run under node by the
/// launcher of the web build (web-run.js) over this system's files.
bool web_tools();

/// The program that starts each tool (the tool's path is its first
/// argument), or empty when the tools run directly.
const std::string& launcher();

/// Skips the rest of a test that the Windows tools cannot run under wine,
/// with the reason. For use in a test body.
#define E2E_SKIP_FOR_WINDOWS_TOOLS(why) \
  if (::e2e::windows_tools()) GTEST_SKIP() << "not with the Windows tools under wine: " << why

/// Skips the rest of a test that the WebAssembly tools cannot run under
/// node, with the reason. For use in a test body.
#define E2E_SKIP_FOR_WEB_TOOLS(why) \
  if (::e2e::web_tools()) GTEST_SKIP() << "not with the WebAssembly tools under node: " << why

/// Skips the rest of a test that the tools cannot run through an emulator
/// (qemu-user, wine), with the reason. For use in a test body.
#define E2E_SKIP_UNDER_AN_EMULATOR(why) \
  if (!::e2e::launcher().empty()) GTEST_SKIP() << "not through an emulator: " << why

/// Skips the rest of a test that needs the Windows tools. For use in a test body.
#define E2E_ONLY_FOR_WINDOWS_TOOLS(why) \
  if (!::e2e::windows_tools()) GTEST_SKIP() << "only with the Windows tools: " << why

/// The directory of wine's drive `letter` ('c', 'z', ...) in the prefix
/// the Windows tools run in ($WINEPREFIX, else ~/.wine), as a path of this
/// system; empty when the prefix has no such drive.
std::string wine_drive_root(char letter);

/// The Windows name under wine of `path`, a path of this system inside the
/// directory of drive `letter`: the drive, a colon and the rest of the path
/// with backslashes ("Z:\\tmp\\x" for /tmp/x on drive Z:, the root
/// directory). Empty (and a test failure) when the path is not on that drive.
std::string wine_name(const std::string& path, char letter = 'z');

/// The system's text for a symbolic link that leads to itself when a tool
/// opens it: "Too many levels of symbolic links" on Linux; on Windows the
/// name cannot be resolved, which the C runtime reports as EINVAL; the
/// WebAssembly module's file system reports every name it cannot resolve
/// as missing.
std::string symlink_loop_text();

/// The system's text when a tool opens a directory in place of a file for
/// writing: "Is a directory" on Linux, "Permission denied" on Windows.
std::string directory_write_text();

/// The system's text when a tool is to read a directory in place of a file:
/// "Is a directory" on Linux, where the open succeeds and the read fails;
/// "Permission denied" on Windows, where the open fails.
std::string directory_read_text();

/// The output of a Windows tool captured as it was written, in text mode:
/// with CR LF turned into line feeds. A test failure when a line feed came
/// without its carriage return. Other tools' output is returned unchanged.
std::string text_output(const std::string& raw, const char* stream);

// ---------------------------------------------------------------------------
// Running a tool

struct RunOptions {
  std::string cwd;                         ///< working directory; empty: the test's own
  std::optional<std::string> stdin_bytes;  ///< standard input through a pipe; none: /dev/null
  std::optional<std::string> stdout_file;  ///< standard output to this file instead of a pipe
  bool stderr_to_stdout = false;           ///< standard error into standard output's pipe or file
  long long fsize_limit = -1;              ///< RLIMIT_FSIZE in bytes; -1: none
  long long nofile_limit = -1;             ///< RLIMIT_NOFILE; -1: none (not with the Windows tools)
  int timeout_seconds = 20;                ///< then SIGKILL and a test failure
  std::vector<std::string> env;            ///< "NAME=value" entries added to the environment
  bool through_launcher = true;            ///< false: a program of this system, run as it is
  /// RLIMIT_NOFILE's soft limit alone, below a hard limit of nofile_limit
  /// (or, when that is -1, the test's own); -1: as nofile_limit says.
  long long nofile_soft_limit = -1;
  /// Standard descriptors (0, 1, 2) closed when the tool starts, as a
  /// careless parent may leave them.
  std::vector<int> closed_fds;
};

/// Options with only the working directory set.
RunOptions in_dir(const std::string& cwd);

struct RunResult {
  int exit_code = -1;  ///< the exit status, or -1 when ended by a signal
  int signal = 0;      ///< the signal that ended it, or 0
  bool timed_out = false;
  std::string out;  ///< standard output (empty when redirected to a file)
  std::string err;  ///< standard error
};

/// Runs `exe` with `args` (argv[1] on) and waits for it to end; through the
/// launcher when there is one. The output of a Windows tool is text: every
/// line end must be CR LF (a failure otherwise), and `out` and `err` hold
/// them as line feeds, so that expectations are the same for both systems.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options = {});

/// The command line that starts tool `exe` with `args`: the launcher first
/// when there is one.
std::vector<std::string> tool_command(const std::string& exe, const std::vector<std::string>& args);

/// Prints a result for a failure message.
std::ostream& operator<<(std::ostream& os, const RunResult& r);

/// The process id of this process's child that runs `exe` (a Linux
/// program, found through /proc), or -1 unless there is exactly one.
pid_t child_running(const std::string& exe);

// ---------------------------------------------------------------------------
// Running a tool on a pseudo-terminal

/// The program runs with a new pseudo-terminal as its controlling terminal
/// and its standard input, output and error. It starts stopped, just before
/// it is executed, so that a test can type ahead deterministically; resume()
/// lets it go. Every wait keeps reading the output, so the program never
/// blocks on a full terminal, and fails the test after its timeout.
class PtySession {
 public:
  /// Runs `exe` with `args`: a tool through the launcher when there is one,
  /// as run() does, or (`through_launcher` false) any program of this system
  /// as it is. A Windows tool only with `on_wine_console`: wine then gives it
  /// a console of its own on the terminal, which translates what the tool
  /// writes (and adds its own cursor controls), so only text shown, not the
  /// terminal's settings, can be checked.
  PtySession(const std::string& exe, const std::vector<std::string>& args,
             const std::string& cwd = "", bool through_launcher = true,
             bool on_wine_console = false);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// The terminal settings before the program ran.
  const termios& settings_before() const { return before_; }
  /// The terminal settings now, as the master side reports them for the slave.
  termios settings_now() const;

  /// Lets the stopped program run.
  void resume();
  /// Sends bytes as if typed on the keyboard.
  void type(const std::string& bytes);

  /// Waits until `text` shows in the output at or after offset `from`;
  /// false (and a test failure) on timeout or when the program has ended
  /// without showing it.
  bool wait_for_text(const std::string& text, std::size_t from = 0, double timeout = 20);
  /// Waits until the terminal has left canonical mode and echo is off.
  bool wait_for_raw_mode(double timeout = 20);
  /// Waits until the program waits for a key: the terminal out of canonical
  /// mode with echo off, and the program asleep (not still busy discarding
  /// keys typed ahead). A key typed after this is the one it reads.
  bool wait_for_key_wait(double timeout = 20);
  /// Keeps reading the output for a while.
  void pump_for(double seconds);
  /// True while the program has not ended.
  bool running();
  /// Waits for the end of the program and of its output; the exit status,
  /// or 128 + the signal that ended it, or -1 after a timeout (a failure).
  int wait_exit(double timeout = 20);

  /// Everything the terminal showed so far (line ends as the terminal sends
  /// them: "\r\n").
  const std::string& output() const { return output_; }

 private:
  void read_available(int wait_ms);
  char process_state() const;
  void kill_child();

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  bool master_eof_ = false;
  termios before_{};
  std::string output_;
};

/// What a terminal shows of `output`, as lines of text: without carriage
/// returns and without the control sequences (ESC [ ... letter) that wine's
/// console adds to show and hide the cursor.
std::string shown_text(const std::string& output);

/// True when the two settings agree in their input and local modes and
/// their control characters.
::testing::AssertionResult same_terminal_settings(const termios& before, const termios& after);

// ---------------------------------------------------------------------------
// Fixtures

/// Writes a file holding exactly `bytes`.
void write_file(const std::string& path, const std::string& bytes);
/// Reads a whole file, in large pieces; a test failure when it cannot be
/// read.
std::string read_file(const std::string& path);
/// True when a file (or a symlink) of that name exists.
bool exists(const std::string& path);
/// True when `path` itself is a symbolic link (not followed).
bool is_symlink(const std::string& path);
/// The length of a file, or -1.
long long file_size(const std::string& path);

/// FE image data of `half_blocks` half-blocks, each carrying a pattern of its
/// own index: 4-byte little-endian word w of half-block h holds
/// h * 2048 + w (which is also the word's index in the whole image).
std::string fe_image(std::size_t half_blocks);

/// A 512-byte piece header of arbitrary content, different for every piece
/// and unlike any image pattern, so that a header read as payload shows.
std::string piece_header(int number);

/// Writes the FE pieces prefix.1, prefix.2, ... : piece n is a header and
/// the next payload_sizes[n-1] bytes of `image`. All of `image` must be used.
void write_pieces(const std::string& prefix, const std::string& image,
                  const std::vector<std::size_t>& payload_sizes);

/// `total` cut into payloads of `each` bytes, the last one shorter if need be.
std::vector<std::size_t> split(std::size_t total, std::size_t each);

/// A sparse file of `length` bytes (ftruncate), cheap even when large.
void write_sparse(const std::string& path, long long length);

/// Compares two images half-block by half-block; on a difference the
/// message names the first differing half-block and which FE half-block
/// each side holds there.
::testing::AssertionResult same_image(const std::string& what, const std::string& actual,
                                      const std::string& expected);

/// Which FE half-block (by its pattern) `data` holds at half-block position
/// `j`, or a short description when it holds no pattern.
std::string describe_half_block(const std::string& data, std::size_t j);

}  // namespace e2e
