// Tests of the guarded file routines and of the pause prompt that need POSIX
// facilities: symbolic links, pipes, /dev/full, file size limits, fork and
// pseudo-terminals. A failure ends the program, so every failure path runs
// as a death test: exit status 1 and the exact text on standard error.
// Files live in a fresh temporary directory per test.

#include <gtest/gtest.h>

#include "test_files.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "razida/razida.h"

namespace {

using platform::Handle;
using ::testing::ExitedWithCode;

constexpr const char* kReadError = "Error: Read Error!\n";
constexpr const char* kDiskFull = "Error: disk full?\n";

// A regular expression that matches exactly `text` and nothing around it.
std::string Exactly(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) re += '\\';
    re += c;
  }
  return re + "$";
}

std::string OpenMessage(const std::string& path, int code) {
  return "error openning " + path + ": " + std::strerror(code) + "\n";
}

class FileIoPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child of a death test must see this very directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string templ = (std::filesystem::temp_directory_path() / "fileio_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr) << std::strerror(errno);
    dir_ = templ;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes) const {
    test_files::Put(Path(name), bytes);
  }

  std::string Get(const std::string& name) const { return test_files::Get(Path(name)); }

  bool Exists(const std::string& name) const {
    struct stat st {};
    return ::lstat(Path(name).c_str(), &st) == 0;
  }

  std::string dir_;
};

using FileIoPosixDeathTest = FileIoPosix;

using test_files::AsString;
using test_files::Pattern;

// ------------------------------------------------------ open_r_if_exists

TEST_F(FileIoPosixDeathTest, ExistingButUnopenableFileEndsBothOpens) {
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  const std::string path = Path("loop");
  EXPECT_EXIT(razida::open_r_if_exists(path.c_str()), ExitedWithCode(1),
              Exactly(OpenMessage(path, ELOOP)));
  EXPECT_EXIT(razida::open_r(path.c_str()), ExitedWithCode(1), Exactly(OpenMessage(path, ELOOP)));
}

// ---------------------------------------------------- warn_if_left_over

// A name that is there (a dangling link included) is warned about and kept;
// a name the system says is not there gives no word; a look-up that fails
// is no answer, and says so with the system's text.
TEST_F(FileIoPosix, WarnIfLeftOverTellsFoundMissingAndFailed) {
  Put("set.5", "old");
  ASSERT_EQ(::symlink("gone", Path("link.5").c_str()), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  const auto left = [&](const std::string& name) {
    return "Warning: '" + Path(name) +
           "' is left from an earlier run and is not part of this set; remove it before "
           "converting the set again\n";
  };
  struct Case {
    const char* name;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"set.5", left("set.5")},
      {"link.5", left("link.5")},
      {"set.6", ""},
      {"nodir/set.1", ""},
      {"set.5/set.1", ""},
      {"loop/set.1", "Warning: could not check whether '" + Path("loop/set.1") +
                         "' is left from an earlier run: " + std::strerror(ELOOP) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    razida::warn_if_left_over(Path(c.name).c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_EQ(Get("set.5"), "old");
  EXPECT_TRUE(Exists("link.5"));
}

// ----------------------------------------------------------------- bread

TEST_F(FileIoPosix, BreadIsOneSystemRead) {
  // A pipe holding 3 bytes, never closed and not blocking: a read that
  // tried to fill the whole block would fail on the second system read.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(::write(fds[1], "xyz", 3), 3);
  char buf[8192];
  EXPECT_EQ(razida::bread(fds[0], buf, 8192), 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  ::close(fds[0]);
  ::close(fds[1]);
}

// ---------------------------------------------------------------- bwrite

TEST_F(FileIoPosixDeathTest, BwriteOnAFullMediumFails) {
  const Handle h = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(h, 0) << std::strerror(errno);
  const auto data = Pattern(512);
  EXPECT_EXIT(razida::bwrite(h, data.data(), 512), ExitedWithCode(1), Exactly(kDiskFull));
  ::close(h);
}

// Lets a file grow to `limit` bytes in this process: a write that crosses
// the limit is short, the next one fails (SIGXFSZ ignored, so it is EFBIG).
void LimitFileSize(rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl {};
  ::getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &rl);
}

TEST_F(FileIoPosixDeathTest, BwriteReturnsShortCountThenFailsWhenFull) {
  const auto data = Pattern(8192);
  const std::string path = Path("outA.008");
  auto child = [&] {
    LimitFileSize(100);
    const Handle h = razida::open_w(path.c_str());
    const std::int32_t n = razida::bwrite(h, data.data(), 8192);
    std::fprintf(stderr, "first bwrite: %d\n", static_cast<int>(n));
    razida::bwrite(h, data.data() + 100, 8092);
  };
  EXPECT_EXIT(child(), ExitedWithCode(1), Exactly(std::string("first bwrite: 100\n") + kDiskFull));
  // What was written before the failure stays on disk.
  EXPECT_EQ(Get("outA.008"),
            AsString(std::vector<unsigned char>(data.begin(), data.begin() + 100)));
}

// ------------------------------------------------------------ bwrite_full

TEST_F(FileIoPosixDeathTest, BwriteFullTreatsAShortCountAsFailure) {
  const auto data = Pattern(8192 + 100);
  const std::string path = Path("outA.008");
  auto child = [&] {
    LimitFileSize(8192 + 100);
    const Handle w = razida::open_w(path.c_str());
    razida::bwrite_full(w, data.data(), 8192);
    razida::bwrite_full(w, data.data(), 8192);  // only 100 bytes fit
  };
  EXPECT_EXIT(child(), ExitedWithCode(1), Exactly(kDiskFull));
  EXPECT_EQ(Get("outA.008").size(), 8192u + 100u);
}

// ------------------------------------------------------------------- wait

struct WaitRun {
  bool exited = false;  // ended normally (not killed by the time limit)
  std::string out;      // what the child wrote to standard output
  std::string rest;     // what wait left unread on standard input
};

// Runs wait(pause) in a child whose standard input is `input` through a pipe
// (closed after it), or /dev/null when `input` is null, and whose standard
// output is captured. The child reports what is left on its input.
WaitRun RunWait(int pause, const char* input) {
  WaitRun run;
  int in[2], out[2], rest[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(rest) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);  // a hang ends as a failure, not as a stuck test
    if (input != nullptr) {
      ::dup2(in[0], STDIN_FILENO);
    } else {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::close(rest[0]);
    razida::wait(pause);
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
      if (::write(rest[1], &c, 1) != 1) std::_Exit(3);
    }
    std::_Exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(rest[1]);
  if (input != nullptr) {
    const auto len = std::strlen(input);
    if (::write(in[1], input, len) != static_cast<ssize_t>(len)) ADD_FAILURE() << "input not sent";
  }
  ::close(in[1]);
  auto drain = [](int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
  };
  run.out = drain(out[0]);
  run.rest = drain(rest[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

TEST(Wait, ZeroPrintsNothingAndReadsNothing) {
  const WaitRun r = RunWait(0, "xy");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.rest, "xy");
}

TEST(Wait, NonZeroPromptsAndReadsOneByte) {
  for (int pause : {1, 2, -1}) {
    SCOPED_TRACE(pause);
    const WaitRun r = RunWait(pause, "xyz");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, "press ANY KEY to continue...\n");
    EXPECT_EQ(r.rest, "yz");
  }
}

TEST(Wait, EndOfInputEndsThePauseAtOnce) {
  const WaitRun null_input = RunWait(1, nullptr);
  EXPECT_TRUE(null_input.exited) << "the pause must not hang on /dev/null";
  EXPECT_EQ(null_input.out, "press ANY KEY to continue...\n");

  const WaitRun empty_pipe = RunWait(1, "");
  EXPECT_TRUE(empty_pipe.exited) << "the pause must not hang on an ended pipe";
  EXPECT_EQ(empty_pipe.out, "press ANY KEY to continue...\n");
}

// On a terminal: keys typed ahead do not end the pause, the key pressed after
// the prompt does, it is not echoed, and the terminal's settings come back.
TEST(Wait, OnATerminalOnlyAKeyAfterThePromptCounts) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    ::alarm(20);
    ::close(go[1]);
    char c;
    if (::read(go[0], &c, 1) != 1) std::_Exit(3);
    razida::wait(1);
    std::fflush(stdout);
    struct termios t {};
    ::tcgetattr(STDIN_FILENO, &t);
    const bool restored = (t.c_lflag & ECHO) != 0 && (t.c_lflag & ICANON) != 0;
    std::fputs(restored ? "|restored" : "|not restored", stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  ::close(go[0]);

  std::string screen;
  // Reads what the terminal shows until `want` appears or `ms` pass.
  auto read_until = [&](const std::string& want, int ms) {
    for (int waited = 0; waited < ms && screen.find(want) == std::string::npos; waited += 50) {
      struct pollfd p {
        master, POLLIN, 0
      };
      if (::poll(&p, 1, 50) > 0) {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        screen.append(buf, static_cast<size_t>(n));
      }
    }
  };
  int status = 0;
  bool reaped = false;
  auto child_ended = [&] {
    if (!reaped) reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    return reaped;
  };

  // Three keys typed before the pause; their echo shows they have reached
  // the terminal's input queue.
  ASSERT_EQ(::write(master, "abc", 3), 3);
  read_until("abc", 5000);
  ASSERT_NE(screen.find("abc"), std::string::npos) << screen;
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  const std::string prompt = "press ANY KEY to continue...";
  read_until(prompt, 5000);
  ASSERT_NE(screen.find(prompt), std::string::npos) << screen;
  const size_t after_prompt = screen.find(prompt) + prompt.size();

  // The child prints its "|" mark as soon as the pause ends.
  read_until("|", 500);
  EXPECT_EQ(screen.find('|', after_prompt), std::string::npos)
      << "a key typed ahead ended the pause: " << screen;
  EXPECT_FALSE(child_ended());
  // Press a key until the pause takes one: the first may come before the
  // pause has emptied the queue, and is then discarded with the rest.
  for (int tries = 0; tries < 5 && screen.find('|', after_prompt) == std::string::npos; ++tries) {
    ASSERT_EQ(::write(master, "z", 1), 1);
    read_until("|", 2000);
  }
  read_until("restored", 2000);
  if (!reaped) ::waitpid(pid, &status, 0);
  ::close(go[1]);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pause did not end";
  EXPECT_EQ(screen.substr(after_prompt), "\r\n|restored") << "the key must not be echoed";
}

}  // namespace
