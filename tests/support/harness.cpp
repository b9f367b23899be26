/*
 * Runs a tool as a child process and gathers what it shows, reporting trouble of the harness
 * itself mostly as test failures. run() uses pipes: it starts the child with posix_spawn or fork,
 * serves its streams from one poll loop, then reaps it. PtySession uses a pseudo-terminal: its
 * child stops before the exec until resume(), and the waiting methods keep moving terminal output
 * into output_ while they watch for text, terminal settings or the end. The remaining functions
 * supply names and error texts that differ by system, and make, read and compare the files a job
 * works on.
 */
#include "harness.h"

#include "test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time from stretching or cutting a timeout. The
// cast is needed because fractions of a second are allowed.
Clock::time_point deadline_after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// At most 1000, so a loop polling with it looks at its deadline at least once a second. Less than
// a millisecond left rounds down to 0, which is why callers raise the result to 1 rather than
// spin.
int ms_until(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// argv for execv; the strings live as long as `args`.
std::vector<char*> make_argv(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The exec functions take pointers to non-const char but do not write through them, so the casts
  // are sound; the null pointer at the end closes the list.
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In a forked child: a message on standard error (async-signal-safe) and exit.
[[noreturn]] void child_fail(const char* what) {
  // The text is fetched before the first write, which could change errno. _exit leaves without
  // running the test's exit handlers or flushing stdio buffers copied by the fork, which would
  // print the test's pending output twice.
  const char* text = std::strerror(errno);
  ssize_t ignored = ::write(2, what, std::strlen(what));
  ignored = ::write(2, ": ", 2);
  ignored = ::write(2, text, std::strlen(text));
  ignored = ::write(2, "\n", 1);
  (void)ignored;
  ::_exit(127);
}

// Starts `program` as the forked child of run() does, for the runs that set
// no resource limit, without copying the test's memory: posix_spawn shares
// it with the child until the exec, where a fork copies the page tables of
// all of it (hundreds of megabytes in a sanitizer build), run after run.
// The pipes are those of run(); -1 where there is none. Returns 0 with the
// child's id in `pid`, or the error code of the failed start.
int spawn_child(const std::string& program, char* const argv[], char* const envp[],
                const RunOptions& options, int in_read, int out_write, int err_write, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. The directory change comes first so that a
  // relative stdout_file is created in the tool's directory, as it is after the chdir in run()'s
  // forked child.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  if (options.stdin_bytes) {
    posix_spawn_file_actions_adddup2(&actions, in_read, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.stdout_file) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_write, 1);
  }
  // Descriptor 1 must already be in place here: with stderr_to_stdout, standard error becomes a
  // copy of it and goes wherever it goes, pipe or file.
  posix_spawn_file_actions_adddup2(&actions, options.stderr_to_stdout ? 1 : err_write, 2);
  // By now the pipe ends have been copied to 0, 1 and 2, so the originals can go. The closed_fds
  // follow last, because an earlier close would be undone by the dup2 and open actions above.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  for (const int fd : options.closed_fds) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // run() ignores SIGPIPE in the test, and an ignored signal stays ignored across an exec. The
  // tool gets the default action back, which takes effect only with the POSIX_SPAWN_SETSIGDEF flag
  // set below.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int error = ::posix_spawn(pid, program.c_str(), &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Reads until nothing more is waiting. The descriptor must be non-blocking, or the last read would
// hang. `open` is only ever cleared here, so the caller sets it to true beforehand and closes the
// descriptor when it comes back false.
void append_available(int fd, std::string& into, bool& open) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    open = false;  // end of file, or EIO from a pty whose slave is closed
    return;
  }
}

// The present flags are read first and kept, since F_SETFL replaces the whole set.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string describe_status(int status) {
  std::ostringstream os;
  if (WIFEXITED(status)) {
    os << "exit status " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    os << "signal " << WTERMSIG(status);
  } else {
    os << "status " << status;
  }
  return os.str();
}

// Reads four bytes, low byte first: 02 08 00 00 gives 0x0802, or 2050. The casts to unsigned char
// stop a byte of 0x80 or more from being sign-extended over the others. The caller makes sure that
// offset + 3 is inside `data`.
std::uint32_t word_at(const std::string& data, std::size_t offset) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + 3])) << 24;
}

// A Windows tool writes its standard output and error as text: CR LF at
// every line end. Gives the text with line feeds alone, and false when a
// line feed came without its carriage return.
bool from_text_mode(std::string& text) {
  std::string lf;
  lf.reserve(text.size());
  bool all_crlf = true;
  // "a\r\nb\n" becomes "a\nb\n" and gives false, because the second line feed follows a 'b'. A
  // carriage return without a line feed after it is kept, so it still shows up in a comparison.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) all_crlf = false;
    lf += text[i];
  }
  text = std::move(lf);
  return all_crlf;
}

}  // namespace

// ---------------------------------------------------------------------------
// The tools under test

// Set by the build: the launcher of the tools and the system they are for.
#ifndef E2E_LAUNCHER
#define E2E_LAUNCHER ""
#endif
#ifndef E2E_TOOLS_SYSTEM
#define E2E_TOOLS_SYSTEM ""
#endif

bool windows_tools() { return std::strcmp(E2E_TOOLS_SYSTEM, "Windows") == 0; }

bool web_tools() { return std::strcmp(E2E_TOOLS_SYSTEM, "Emscripten") == 0; }

// The string is static, so the reference stays valid for the whole run; run() holds on to it as
// the program's name.
const std::string& launcher() {
  static const std::string path = E2E_LAUNCHER;
  return path;
}

// Follows the link dosdevices/<letter>: in wine's prefix to the real directory. A WINEPREFIX that
// is set and not empty wins over .wine in the home directory. Gives an empty string when the link
// cannot be resolved, which wine_name() turns into a test failure.
std::string wine_drive_root(char letter) {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  std::string dir;
  if (prefix != nullptr && *prefix != '\0') {
    dir = prefix;
  } else if (home != nullptr) {
    dir = std::string(home) + "/.wine";
  }
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(
      std::filesystem::path(dir) / "dosdevices" / (std::string(1, letter) + ":"), ec);
  return ec ? std::string() : root.string();
}

// With drive c at /home/u/.wine/drive_c, the path /home/u/.wine/drive_c/a/b becomes C:\a\b, and
// the root itself becomes C:\. Paths are compared as text against a root with its links resolved,
// so `path` must be absolute and resolved as well.
std::string wine_name(const std::string& path, char letter) {
  const std::string root = wine_drive_root(letter);
  if (root.empty()) {
    ADD_FAILURE() << "wine's prefix has no drive " << letter << ":";
    return {};
  }
  std::string rest;
  // A drive at "/" is a case of its own: cutting one character off the path would lose its leading
  // slash. For other roots the character after the match must be a slash or the end, so that
  // drive_c does not match a path in drive_c2.
  if (root == "/") {
    rest = path;
  } else if (path.compare(0, root.size(), root) == 0 &&
             (path.size() == root.size() || path[root.size()] == '/')) {
    rest = path.substr(root.size());
  } else {
    ADD_FAILURE() << path << " is not on wine's drive " << letter << ": (" << root << ")";
    return {};
  }
  if (rest.empty()) rest = "/";
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":" +
         rest;
}

// The same mistake gives a different error on each system. The wording is taken from this host's
// strerror, so a test compares with that text and not with a fixed one.
std::string symlink_loop_text() {
  if (web_tools()) return std::strerror(ENOENT);
  return windows_tools() ? std::strerror(EINVAL) : std::strerror(ELOOP);
}

std::string directory_write_text() {
  return windows_tools() ? std::strerror(EACCES) : std::strerror(EISDIR);
}

std::string directory_read_text() {
  return windows_tools() ? std::strerror(EACCES) : std::strerror(EISDIR);
}

std::string text_output(const std::string& raw, const char* stream) {
  // Output of other tools is passed on untouched, so a stray carriage return in it stays visible
  // to the test.
  if (!windows_tools()) return raw;
  std::string text = raw;
  if (!from_text_mode(text)) ADD_FAILURE() << stream << " has a line feed without CR";
  return text;
}

// ---------------------------------------------------------------------------
// Directories

namespace {

// A TMPDIR that is set but empty counts as not set.
std::string temp_base() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(temp_base()) {}

// mkdtemp replaces the XXXXXX in place, hence the writable copy with its own terminating null.
// After a failure path_ stays empty, which tells the destructor that there is nothing to remove.
TempDir::TempDir(const std::string& base) {
  std::string templ = base + "/e2e-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << templ << ": " << std::strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error code remove_all does not throw for a file it cannot delete, which would end the
  // program here in a destructor. A directory left behind does not fail the test.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // symlinks are removed, not followed
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  if (ec) ADD_FAILURE() << "cannot list " << dir << ": " << ec.message();
  // A directory lists its entries in no fixed order; sorted names can be compared directly with an
  // expected list. Hidden files and subdirectories are included, the contents of subdirectories
  // are not.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Running a tool

RunOptions in_dir(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

// Runs the tool to its end and returns its output with an exit code or a signal. The start takes
// one of two ways: spawn_child() normally, or a fork when a resource limit is asked for, since
// posix_spawn has no action to set one. Both must prepare the child alike, so a change to
// descriptors, directory or signals in one belongs in the other too.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options) {
  // A tool that ends without reading its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);

  RunResult result;
  if ((options.nofile_limit >= 0 || options.nofile_soft_limit >= 0) && windows_tools()) {
    ADD_FAILURE() << "a handle limit would starve wine itself, not the Windows tool";
    return result;
  }
  // -1 marks a pipe that is not wanted: no input pipe without stdin_bytes, no output pipe with
  // stdout_file. The cleanup after a failed spawn relies on that mark.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps these ends out of programs started elsewhere in the test. A stray copy of a
  // write end in another process would hold the stream open, and its reader would never see the
  // end.
  if ((options.stdin_bytes && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (!options.stdout_file && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  // Through the launcher, the tool is its first argument.
  const bool launched = options.through_launcher && !launcher().empty();
  const std::string& program = launched ? launcher() : exe;
  std::vector<std::string> all_args = args;
  if (launched) all_args.insert(all_args.begin(), exe);
  std::vector<char*> argv = make_argv(program, all_args);
  // The environment: the test's own, with the given entries replacing
  // those of the same name.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name is compared with its '=' included, so a given "FAULT=1" replaces "FAULT=0" but
    // leaves "FAULT_X=1" alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(options.env.begin(), options.env.end(),
                                      [&](const std::string& o) { return o.rfind(name, 0) == 0; });
    if (!replaced) env_strings.push_back(entry);
  }
  env_strings.insert(env_strings.end(), options.env.begin(), options.env.end());
  // These pointers lead into env_strings, which must not change from here until the child has
  // started.
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (options.fsize_limit < 0 && options.nofile_limit < 0 && options.nofile_soft_limit < 0) {
    const int error = spawn_child(program, argv.data(), envp.data(), options, in_pipe[0],
                                  out_pipe[1], err_pipe[1], &pid);
    if (error != 0) {
      // What the forked child reports when its exec fails.
      for (const int fd :
           {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
        if (fd >= 0) ::close(fd);
      }
      // A failed start looks the same to the test whichever way it was made: code 127 and a line
      // of the form child_fail() writes. It is not a test failure by itself, so a test can expect
      // it.
      result.exit_code = 127;
      result.err = program + ": " + std::strerror(error) + "\n";
      return result;
    }
  } else {
    pid = ::fork();
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // The order matters as in spawn_child(): the directory first, for a relative stdout_file; then
    // descriptors 0, 1 and 2, with 2 after 1 because it may copy it; then everything from 3 up is
    // closed, and only then the closed_fds.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) child_fail("chdir");
    int in = options.stdin_bytes ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0) child_fail("standard input");
    int out = options.stdout_file
                  ? ::open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                  : out_pipe[1];
    if (out < 0 || ::dup2(out, 1) < 0) child_fail("standard output");
    if (::dup2(options.stderr_to_stdout ? 1 : err_pipe[1], 2) < 0) child_fail("standard error");
    ::close_range(3, ~0U, 0);
    for (const int fd : options.closed_fds) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    if (options.fsize_limit >= 0) {
      // SIGXFSZ as a shell's "ulimit -f" leaves it, at its default action
      // (ending the program): the tools themselves must turn a write past
      // the limit into a reported failure. Wine is not made for that
      // signal, so for the Windows tools a write past the limit just fails.
      ::signal(SIGXFSZ, windows_tools() ? SIG_IGN : SIG_DFL);
      // The limit counts bytes. Soft and hard limit are both set, so an ordinary process cannot
      // raise it again.
      const rlimit lim{static_cast<rlim_t>(options.fsize_limit),
                       static_cast<rlim_t>(options.fsize_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) child_fail("RLIMIT_FSIZE");
    }
    if (options.nofile_limit >= 0 || options.nofile_soft_limit >= 0) {
      // Starting from the present limits leaves the hard one alone when only a soft one is asked
      // for: nofile_soft_limit 64 lets the tool raise itself up to the inherited hard limit, while
      // nofile_limit 64 sets both to 64. With both given, the soft one must not be the larger, or
      // setrlimit refuses. This comes after the descriptors are set up, as a low limit could make
      // those steps fail.
      rlimit lim{};
      if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) child_fail("RLIMIT_NOFILE");
      if (options.nofile_limit >= 0) lim.rlim_max = static_cast<rlim_t>(options.nofile_limit);
      lim.rlim_cur = static_cast<rlim_t>(options.nofile_soft_limit >= 0 ? options.nofile_soft_limit
                                                                        : options.nofile_limit);
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) child_fail("RLIMIT_NOFILE");
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    child_fail(program.c_str());
  }

  // Parent: feed standard input and collect both outputs until they close.
  if (options.stdin_bytes) ::close(in_pipe[0]);
  // The parent gives up its copies of the child's ends. While it held a write end itself, reading
  // would never reach the end of file and the loop below would not finish.
  if (!options.stdout_file) ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  int in_fd = options.stdin_bytes ? in_pipe[1] : -1;
  int out_fd = options.stdout_file ? -1 : out_pipe[0];
  int err_fd = err_pipe[0];
  std::size_t written = 0;
  if (in_fd >= 0) {
    // Feeding and collecting must not block each other. With a blocking write of a large input,
    // the test could wait for the tool to read while the tool waits for the test to empty its full
    // output pipe.
    set_nonblocking(in_fd);
    // Input that is given but empty still comes through a pipe, closed at once, so the tool meets
    // the end of input on its first read.
    if (options.stdin_bytes->empty()) {
      ::close(in_fd);
      in_fd = -1;
    }
  }
  if (out_fd >= 0) set_nonblocking(out_fd);
  set_nonblocking(err_fd);

  const auto deadline = deadline_after(options.timeout_seconds);
  // Each descriptor is set to -1 once it is closed, and the loop ends when all three are. The
  // outputs close only when every process holding them has ended or closed them, including any the
  // tool started itself.
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    // The timed_out flag makes the kill and the failure happen once. The loop then goes on without
    // the input, so that what the tool wrote before it was killed still reaches the result and the
    // failure report.
    if (Clock::now() >= deadline && !result.timed_out) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << exe << " did not end within " << options.timeout_seconds
                    << " s and was killed";
      if (in_fd >= 0) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // At least 1 ms while the deadline is ahead, so that the last fraction of a millisecond does
    // not turn into a busy loop. After the kill the deadline no longer sets the wait.
    const int r = ::poll(fds, n, result.timed_out ? 1000 : std::max(1, ms_until(deadline)));
    if (r < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up or an error shows in revents even though it was not asked for. Both are handled
      // like readiness: the read then delivers what is left and the end of file, and the write
      // fails, which closes the input.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const std::string& bytes = *options.stdin_bytes;
        // A pipe may take only part of the bytes; `written` remembers how far it got. EAGAIN and
        // EINTR only mean trying again in the next round. A tool that stops reading early gives
        // EPIPE, which ends the input without failing the test.
        const ssize_t w = ::write(in_fd, bytes.data() + written, bytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == bytes.size()) {
          ::close(in_fd);  // all given, or the tool closed its end
          in_fd = -1;
        }
      } else if (fds[i].fd == out_fd) {
        bool open = true;
        append_available(out_fd, result.out, open);
        if (!open) {
          ::close(out_fd);
          out_fd = -1;
        }
      } else if (fds[i].fd == err_fd) {
        bool open = true;
        append_available(err_fd, result.err, open);
        if (!open) {
          ::close(err_fd);
          err_fd = -1;
        }
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // At most one of these two applies; the other field keeps its initial value.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Converted only when complete: a single read could end between a carriage return and its line
  // feed.
  result.out = text_output(result.out, "standard output");
  result.err = text_output(result.err, "standard error");
  return result;
}

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
  os << "exit code " << r.exit_code;
  if (r.signal != 0) os << ", signal " << r.signal;
  if (r.timed_out) os << ", timed out";
  return os << "\n--- stdout ---\n" << r.out << "\n--- stderr ---\n" << r.err << "\n---";
}

namespace {

// The contents of a file in /proc, or what could be read of it: a process
// that ends while it is read makes the read fail (ESRCH), which is no error
// of the test. A stream would throw there.
std::string read_proc(const std::string& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[4096];
  // Files in /proc report a size of 0, so the length cannot be asked for beforehand and the file
  // is read until it ends. After an error the part already read is returned.
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

// Finds the tool among the direct children of the test by looking through /proc, and gives its
// process id only when exactly one matches. None, or two copies running at once, gives -1, so a
// test does not signal the wrong one. `exe` must exist: canonical() throws otherwise, and it is
// needed because the exe link in /proc shows the resolved path.
pid_t child_running(const std::string& exe) {
  const std::string want = std::filesystem::canonical(exe).string();
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_proc("/proc/" + name + "/stat");
    // The program's name stands in parentheses and may itself contain spaces and parentheses, so
    // the fields are counted from the last one: "12 (a) b) S 7" leaves " S 7", state S and parent
    // 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (!(rest >> state >> ppid) || ppid != static_cast<long>(::getpid())) continue;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/" + name + "/exe", ec);
    bool match = !ec && target.string() == want;
    if (!match && !launcher().empty()) {
      // Under an emulator the process is the emulator's; the tool is one
      // of its arguments.
      std::istringstream c(read_proc("/proc/" + name + "/cmdline"));
      // The arguments in cmdline are separated by null bytes, hence the delimiter. The tool may be
      // named there as the test gave it or by its resolved path, and either counts.
      std::string arg;
      while (!match && std::getline(c, arg, '\0')) match = arg == exe || arg == want;
    }
    if (match) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(proc);
  return found.size() == 1 ? found[0] : -1;
}

// ---------------------------------------------------------------------------
// Running a tool on a pseudo-terminal

std::vector<std::string> tool_command(const std::string& exe,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (!launcher().empty()) command.push_back(launcher());
  command.push_back(exe);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Starts the child on a new pseudo-terminal but holds it just before the exec. The constructor
// returns once the child has stopped, with the terminal's untouched settings in before_; the
// tool's own code runs only after resume(). That leaves the test time to prepare without a race.
PtySession::PtySession(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& cwd, bool through_launcher, bool on_wine_console) {
  if (windows_tools() && !on_wine_console) {
    ADD_FAILURE() << "a pseudo-terminal session runs Linux tools only, unless on wine's console";
    return;
  }
  std::vector<std::string> command = {exe};
  command.insert(command.end(), args.begin(), args.end());
  if (through_launcher) command = tool_command(exe, args);
  // make_argv() puts the program itself back as argv[0], so it is taken out of the argument list
  // here.
  const std::string program = command.front();
  command.erase(command.begin());
  std::vector<char*> argv = make_argv(program, command);
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // The pty's slave is now standard input, output and error and the
    // controlling terminal of this new session.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) child_fail("chdir");
    ::close_range(3, ~0U, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGSTOP);  // held here until resume()
    ::execv(program.c_str(), argv.data());
    child_fail(program.c_str());
  }
  // Both append_available() and type() depend on this: they go on until the terminal has nothing
  // more to give or takes no more.
  set_nonblocking(master_);

  const auto deadline = deadline_after(20);
  for (;;) {
    int status = 0;
    // WUNTRACED makes waitpid report the stop as well as an end, and WNOHANG keeps the deadline in
    // force. The child can end before it stops when its directory change fails; its message then
    // goes to the terminal.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (r == pid_ && WIFSTOPPED(status)) break;
    if (r == pid_) {
      // This waitpid has already collected the child, so the status is kept now; a second call
      // could not get it again.
      reaped_ = true;
      status_ = status;
      ADD_FAILURE() << "the child ended before it was started: " << describe_status(status);
      return;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the child did not reach its start";
      kill_child();
      return;
    }
    ::usleep(1000);
  }
  // Read while the child is still stopped, so no change made by the tool can be in it yet.
  if (::tcgetattr(master_, &before_) != 0) {
    ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  }
}

PtySession::~PtySession() {
  kill_child();
  if (master_ >= 0) ::close(master_);
}

void PtySession::kill_child() {
  // Once a child is reaped its number may be given to another process, so no signal may be sent to
  // it any more. resume() keeps the same rule. SIGKILL also ends a child that is still stopped.
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

// On Linux the master end reports the settings of the terminal the program sees, so they can be
// followed from outside while it runs.
termios PtySession::settings_now() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) {
    ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  }
  return t;
}

void PtySession::resume() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGCONT);
}

// Types the bytes as the user's keys. When the terminal takes no more, its output is read before
// the next try, because a program blocked on a full terminal would not get round to reading its
// keys. The deadline counts only when nothing could be written.
void PtySession::type(const std::string& bytes) {
  std::size_t done = 0;
  const auto deadline = deadline_after(20);
  while (done < bytes.size()) {
    const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "typing on the terminal: " << std::strerror(errno);
      return;
    } else if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the terminal takes no more input";
      return;
    } else {
      read_available(1);
    }
  }
}

void PtySession::read_available(int wait_ms) {
  // After the end of the output there is nothing to poll for, so the wait is slept through. The
  // callers loop on this method and would otherwise spin while they wait for the child to be
  // reaped.
  if (master_eof_) {
    if (wait_ms > 0) ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  const int r = ::poll(&p, 1, wait_ms);
  if (r > 0) {
    bool open = true;
    append_available(master_, output_, open);
    if (!open) master_eof_ = true;
  }
}

// Also collects the child when it has ended, storing its status in status_ for wait_exit(). A
// stopped child counts as running.
bool PtySession::running() {
  if (pid_ <= 0 || reaped_) return false;
  const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

// Looks in the raw output from position `from` on, so text shown earlier does not count: a test
// can note the output's length, press a key and wait for what follows. Control sequences in the
// middle of the text prevent a match.
bool PtySession::wait_for_text(const std::string& text, std::size_t from, double timeout) {
  const auto deadline = deadline_after(timeout);
  for (;;) {
    // Checked before the end of the output, so text a program shows as its last act is still
    // found.
    if (output_.size() >= from && output_.find(text, from) != std::string::npos) return true;
    if (master_eof_) {
      ADD_FAILURE() << "the program ended without showing \"" << text
                    << "\"; the terminal showed:\n"
                    << output_;
      return false;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "\"" << text << "\" did not show within " << timeout
                    << " s; the terminal showed:\n"
                    << output_;
      return false;
    }
    read_available(10);
  }
}

// Waits until both line editing and echo are off; keys typed before that would be echoed or held
// back until a line ends. Output is read all the while, as a program stuck on a full terminal
// might never get this far.
bool PtySession::wait_for_raw_mode(double timeout) {
  const auto deadline = deadline_after(timeout);
  for (;;) {
    const termios t = settings_now();
    if ((t.c_lflag & ICANON) == 0 && (t.c_lflag & ECHO) == 0) return true;
    if (!running()) {
      ADD_FAILURE() << "the program ended without leaving canonical mode; the terminal showed:\n"
                    << output_;
      return false;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the terminal did not leave canonical mode (with echo off) within "
                    << timeout << " s; the terminal showed:\n"
                    << output_;
      return false;
    }
    read_available(2);
  }
}

// The state letter of /proc/<pid>/stat: 'R' running, 'S' asleep, ...
char PtySession::process_state() const {
  const std::string stat = read_proc("/proc/" + std::to_string(pid_) + "/stat");
  const std::size_t close = stat.rfind(')');
  // The state follows the closing parenthesis and one space. '?' stands for a process that is gone
  // or could not be read, and counts as not asleep.
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Waits until the program sits in its key read, in two stages: raw mode first, then sleep. A key
// typed between the two could be thrown away with those typed ahead.
bool PtySession::wait_for_key_wait(double timeout) {
  const auto deadline = deadline_after(timeout);
  if (!wait_for_raw_mode(timeout)) return false;
  // Asleep in three looks in a row, 10 ms apart: past the discarding of
  // keys typed ahead (which does not sleep) and blocked in the key read.
  int asleep = 0;
  while (asleep < 3) {
    // One look that finds it awake starts the count again: asleep, asleep, running, asleep leaves
    // 1, not 3.
    asleep = process_state() == 'S' ? asleep + 1 : 0;
    if (!running()) {
      ADD_FAILURE() << "the program ended instead of waiting for a key; the terminal showed:\n"
                    << output_;
      return false;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not settle into waiting for a key within " << timeout
                    << " s; the terminal showed:\n"
                    << output_;
      return false;
    }
    read_available(10);
  }
  // The program may have restored the terminal while it was being watched, and a sleep after that
  // is no wait for a single key. So the settings are checked once more.
  const termios t = settings_now();
  if ((t.c_lflag & ICANON) != 0 || (t.c_lflag & ECHO) != 0) {
    ADD_FAILURE() << "the terminal went back to canonical mode or echo before a key was typed";
    return false;
  }
  return true;
}

// Lets time pass while still reading the terminal; a plain sleep would let its buffer fill and
// hold the program up.
void PtySession::pump_for(double seconds) {
  const auto deadline = deadline_after(seconds);
  while (Clock::now() < deadline) read_available(std::max(1, ms_until(deadline)));
}

// Waits for two things, as neither implies the other: the end of the output, so output_ is
// complete, and the reaped child, for its status. An end by signal is given as a shell does, 128
// plus the number, so SIGTERM gives 143. -1 means there was no child or it had to be killed at the
// timeout.
int PtySession::wait_exit(double timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = deadline_after(timeout);
  while (!(master_eof_ && reaped_)) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not end within " << timeout << " s; the terminal showed:\n"
                    << output_;
      kill_child();
      return -1;
    }
    read_available(10);
    // Called to reap the child; the answer is not needed, since the loop looks at reaped_.
    running();
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

// Leaves the text a reader would see: "\x1b[31mHi\x1b[0m\r\n" becomes "Hi\n". Carriage returns and
// sequences starting with ESC [ are dropped, other escape sequences are kept. Cursor movements are
// not carried out, so text that was drawn over still appears.
std::string shown_text(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r') continue;
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      // Steps over ESC and '[' together, because '[' itself lies between '@' and '~' and would be
      // taken for the end of the sequence. The loop stops on the final character, which the for
      // loop then passes.
      i += 2;
      while (i < output.size() && !(output[i] >= '@' && output[i] <= '~')) ++i;
      continue;
    }
    text += output[i];
  }
  return text;
}

::testing::AssertionResult same_terminal_settings(const termios& before, const termios& after) {
  // Gathers every difference, so one failure shows them all. Flags are printed in hexadecimal, and
  // std::dec sets the stream back for the numbers after them. c_cflag is not compared.
  std::ostringstream diff;
  if (before.c_iflag != after.c_iflag) {
    diff << " c_iflag " << std::hex << before.c_iflag << " -> " << after.c_iflag << std::dec;
  }
  if (before.c_oflag != after.c_oflag) {
    diff << " c_oflag " << std::hex << before.c_oflag << " -> " << after.c_oflag << std::dec;
  }
  if (before.c_lflag != after.c_lflag) {
    diff << " c_lflag " << std::hex << before.c_lflag << " -> " << after.c_lflag << std::dec;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      diff << " c_cc[" << i << "] " << static_cast<int>(before.c_cc[i]) << " -> "
           << static_cast<int>(after.c_cc[i]);
    }
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings changed:" << diff.str();
}

// ---------------------------------------------------------------------------
// Fixtures

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check: buffered bytes may be written only now, and a full disk would show
  // here first.
  f.close();
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  // An unreadable file gives an empty string, the same as an empty file; the test failure tells
  // them apart.
  if (!test_files::ReadWhole(path, bytes)) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return bytes;
}

// Uses lstat, so a link whose target is gone still counts as there. file_size() uses stat instead
// and gives the size of a link's target, or -1.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_symlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

long long file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

// Every four-byte word holds its own index, low byte first, so each half-block can be recognised
// wherever it ends up. Half-block 3 starts with word 3 * 2048 = 6144, or 0x1800, stored as 00 18
// 00 00. describe_half_block() reads this back.
std::string fe_image(std::size_t half_blocks) {
  std::string data(half_blocks * kHalfBlock, '\0');
  for (std::size_t word = 0; word < data.size() / 4; ++word) {
    const auto v = static_cast<std::uint32_t>(word);  // half-block * 2048 + word in it
    data[4 * word] = static_cast<char>(v & 0xFF);
    data[4 * word + 1] = static_cast<char>((v >> 8) & 0xFF);
    data[4 * word + 2] = static_cast<char>((v >> 16) & 0xFF);
    data[4 * word + 3] = static_cast<char>((v >> 24) & 0xFF);
  }
  return data;
}

std::string piece_header(int number) {
  std::string header(kHeader, '\0');
  for (std::size_t i = 0; i < kHeader; ++i) {
    // Differs from piece to piece, so a header copied from the wrong one is noticed: piece 1
    // starts with 0x1F ^ 0xA5 = 0xBA and goes on with 0x20 ^ 0xA5 = 0x85.
    header[i] = static_cast<char>(0xA5 ^ ((static_cast<std::size_t>(number) * 31 + i) & 0xFF));
  }
  return header;
}

// Cuts the image into prefix.1, prefix.2 and so on, each with its own header. The sizes must add
// up to the image exactly; too much stops at the piece that does not fit, with the earlier ones
// already written, and too little fails at the end.
void write_pieces(const std::string& prefix, const std::string& image,
                  const std::vector<std::size_t>& payload_sizes) {
  std::size_t offset = 0;
  for (std::size_t n = 0; n < payload_sizes.size(); ++n) {
    if (offset + payload_sizes[n] > image.size()) {
      ADD_FAILURE() << "piece " << n + 1 << " runs past the end of the image";
      return;
    }
    write_file(prefix + "." + std::to_string(n + 1),
               piece_header(static_cast<int>(n + 1)) + image.substr(offset, payload_sizes[n]));
    offset += payload_sizes[n];
  }
  if (offset != image.size()) ADD_FAILURE() << "the pieces leave part of the image out";
}

// split(20, 8) gives 8, 8, 4, and a total of 0 gives no sizes. `each` must not be 0, or the loop
// never ends.
std::vector<std::size_t> split(std::size_t total, std::size_t each) {
  std::vector<std::size_t> sizes;
  for (std::size_t done = 0; done < total; done += each) {
    sizes.push_back(std::min(each, total - done));
  }
  return sizes;
}

void write_sparse(const std::string& path, long long length) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ftruncate sets the length without writing data, so a very large file takes hardly any space
  // where the file system supports holes. It reads as zeros.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    ADD_FAILURE() << "cannot make " << path << ": " << std::strerror(errno);
  }
  if (fd >= 0) ::close(fd);
}

std::string describe_half_block(const std::string& data, std::size_t j) {
  const std::size_t begin = j * kHalfBlock;
  if (begin >= data.size()) return "nothing (the file ends before it)";
  if (begin + kHalfBlock > data.size()) {
    return "a partial half-block of " + std::to_string(data.size() - begin) + " bytes";
  }
  const std::uint32_t first = word_at(data, begin);
  // The first word alone suggests which half-block it is: 6144 gives 3. It must be a multiple of
  // 2048, and every following word must continue the count, so a half-block damaged in the middle
  // is not named as a good one.
  const std::uint32_t index = first / 2048;
  bool pattern = first % 2048 == 0;
  for (std::size_t w = 0; pattern && w < kHalfBlock / 4; ++w) {
    pattern = word_at(data, begin + 4 * w) == index * 2048 + w;
  }
  if (pattern) return "FE half-block " + std::to_string(index);
  std::ostringstream os;
  os << "bytes of no FE half-block (first word 0x" << std::hex << first << ")";
  return os.str();
}

::testing::AssertionResult same_image(const std::string& what, const std::string& actual,
                                      const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Only the common length is compared, which keeps mismatch inside both strings. When one is the
  // beginning of the other, the offset is the shorter length: one half-block found where two are
  // expected reports half-block 1, with nothing found there.
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t offset = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common),
                    expected.begin())
          .first -
      actual.begin());
  const std::size_t j = offset / kHalfBlock;
  return ::testing::AssertionFailure()
         << what << ": " << actual.size() << " bytes, expected " << expected.size()
         << "; first difference in half-block " << j << " (byte " << offset << "): expected "
         << describe_half_block(expected, j) << ", found " << describe_half_block(actual, j);
}

}  // namespace e2e
