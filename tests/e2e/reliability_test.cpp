// Reliability of the three tools, end to end: a name that is there but
// cannot be opened is never taken for a missing one, an output that reaches
// an input is refused before anything is written, oskrim reads a pipe as
// any reader does, varnok refuses piece sizes whose sum leaves the range of
// file offsets, and a signal ignored by whoever started the tool stays
// ignored through the pause.
//
// Expected bytes come from the layout, as expected.h computes them: the
// interlaced MGD2 units and the pieces tildra writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::checking;
using e2e::child_running;
using e2e::Entry;
using e2e::is_symlink;
using e2e::kFinished;
using e2e::kHalfBlock;
using e2e::kHeader;
using e2e::kPayload;
using e2e::kPrompt;
using e2e::kUnit;
using e2e::make_entries;
using e2e::mgd2_unit;
using e2e::pattern;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::snapshot;
using e2e::tildra_piece;
using e2e::tildra_reading;
using e2e::tildra_writing;
using e2e::to_crlf;
using e2e::unchanged;
using e2e::varnok_writing;
using Kind = e2e::EntryKind;

const std::string kVarnok = VARNOK_PATH;
const std::string kTildra = TILDRA_PATH;
const std::string kOskrim = OSKRIM_PATH;
const std::string kNoSuchFile = std::strerror(ENOENT);

// A run that should end quickly; a tool that blocks fails the test after
// `timeout` seconds instead of holding up the whole suite.
RunResult run_in(const std::string& dir, const std::string& exe,
                 const std::vector<std::string>& args, int timeout = 20) {
  RunOptions options = e2e::in_dir(dir);
  options.timeout_seconds = timeout;
  return e2e::run(exe, args, options);
}

// ---------------------------------------------------------------------------
// Names that are there but lead nowhere

// A symbolic link whose target is missing has a directory entry: where a
// piece or an MGD2 image file is looked for, it is an input that cannot be
// opened, never the end of the set nor a reason to try the next extension.
// The run ends with the system's text for it and makes nothing. varnok has
// announced every name up to that one; tildra measures its whole set (the
// extension search and every letter up to the first one that is not there)
// before it prints or writes anything.
TEST(ReliabilityDanglingLinks, AreInputsThatCannotBeOpened) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  using Tool = e2e::RefusedInput::Tool;
  const std::vector<e2e::RefusedInput> cases = {
      {"varnok piece 1", Tool::varnok, {{"game.1", Kind::dangling}}, "game.1", checking("game", 1)},
      {"varnok piece 2 of 3",
       Tool::varnok,
       {{"game.1", Kind::piece}, {"game.2", Kind::dangling}, {"game.3", Kind::piece}},
       "game.2",
       checking("game", 2)},
      {"varnok piece 3 after two",
       Tool::varnok,
       {{"game.1", Kind::piece}, {"game.2", Kind::piece}, {"game.3", Kind::dangling}},
       "game.3",
       checking("game", 3)},
      {"tildra A.008 before a good A.018",
       Tool::tildra,
       {{"mdA.008", Kind::dangling}, {"mdA.018", Kind::image}},
       "mdA.008",
       ""},
      {"tildra A.018 before a good A.038",
       Tool::tildra,
       {{"mdA.018", Kind::dangling}, {"mdA.038", Kind::image}},
       "mdA.018",
       ""},
      {"tildra B after a good A",
       Tool::tildra,
       {{"mdA.008", Kind::image}, {"mdB.008", Kind::dangling}},
       "mdB.008",
       ""},
      // Two whole files come first: nothing of them is written either.
      {"tildra C after good A and B",
       Tool::tildra,
       {{"mdA.008", Kind::image}, {"mdB.008", Kind::image}, {"mdC.008", Kind::dangling}},
       "mdC.008",
       ""},
  };
  // The link is still there, not replaced by anything.
  e2e::expect_refused_inputs(kVarnok, kTildra, cases, kNoSuchFile, e2e::fe_image(3 * 128), 20,
                             [](const e2e::TempDir& d, const e2e::RefusedInput& c) {
                               EXPECT_TRUE(is_symlink(d / c.refused));
                             });
}

// Missing is only "no directory entry by that name": a prefix under a
// regular file (the system says "Not a directory") or under a symbolic link
// to a directory that does not exist names no entry at all, so the first
// input is not found, with the usual message and nothing made.
TEST(ReliabilityDanglingLinks, NoEntryAtAllIsMissing) {
  struct Case {
    const char* label;
    const std::string& exe;
    std::string in;  // the input prefix
    std::string out;
    bool needs_symlink;
  };
  const std::vector<Case> cases = {
      {"varnok under a file", kVarnok, "data/game",
       checking("data/game", 1) + "The first input file 'data/game.1' is not found!\n", false},
      {"varnok under a dangling link", kVarnok, "gone/game",
       checking("gone/game", 1) + "The first input file 'gone/game.1' is not found!\n", true},
      {"tildra under a file", kTildra, "data/md", "The first file: data/mdA.* is not found!\n",
       false},
      {"tildra under a dangling link", kTildra, "gone/md",
       "The first file: gone/mdA.* is not found!\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_symlink && e2e::windows_tools()) continue;
    e2e::TempDir d;
    e2e::write_file(d / "data", pattern(100));
    if (c.needs_symlink) {
      ASSERT_EQ(::symlink("no-such-dir", (d / "gone").c_str()), 0);
    }
    const auto before = snapshot(d.path());
    const RunResult r = run_in(d.path(), c.exe, {c.in, "x"});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
  }
}

// ---------------------------------------------------------------------------
// Outputs checked against the inputs before the first one is made

// tildra checks the names of the pieces it will write before it writes the
// first: a link from piece 2 to file A is refused with nothing written. The
// pieces it will write are those of the files before the first file of a
// wrong size, so a link from piece 3 (which B, of a wrong size, would have
// made) is not an output of the run: pieces 1 and 2 are written, the size
// of B ends the run, and the link stays.
TEST(ReliabilityOutputCheck, TildraChecksThePiecesOfTheFilesItWillConvert) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  struct Case {
    const char* link;  // the piece name made a link to mdA.008
    int exit_code;
    std::string out;
    std::string err;
    std::vector<std::size_t> made;  // pieces written
  };
  const std::vector<Case> cases = {
      {"fe.2", 1, "", "Error: 'fe.2' is one of the input files\n", {}},
      {"fe.3",
       1,
       tildra_reading("mdA.008") + tildra_writing("fe.1") + tildra_writing("fe.2") +
           tildra_reading("mdB.008"),
       "size of 'mdB.008' is not a multiple of 8M!\n",
       {1, 2}},
  };
  const std::string fe = e2e::fe_image(128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    e2e::TempDir d;
    e2e::write_file(d / "mdA.008", mgd2_unit(fe, 0));
    e2e::write_file(d / "mdB.008", pattern(kUnit + kHalfBlock, 5));  // not whole 8M units
    ASSERT_EQ(::symlink("mdA.008", (d / c.link).c_str()), 0);
    auto expected = snapshot(d.path());
    const RunResult r = run_in(d.path(), kTildra, {"md", "fe"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // A set stopped by a wrong size has no final piece.
    for (std::size_t n : c.made) {
      expected["fe." + std::to_string(n)] = "file: " + tildra_piece(fe, n, false);
    }
    EXPECT_TRUE(unchanged(expected, snapshot(d.path())));
  }
}

// ---------------------------------------------------------------------------
// oskrim's input: pipes, devices, directories

// Writes `data` into a named pipe from another thread, as a program at the
// other end of it would. Attached before the tool starts: the test holds a
// read end of its own so that the write end opens at once and the bytes
// wait in the pipe (that end is never read; closing it frees the writer).
// Attached later: it waits `delay`, then opens the write end as soon as
// there is a reader, writes everything, and closes; it gives up when told
// that the tool has ended, so a tool that never reads cannot hold it.
class FifoWriter {
 public:
  enum class When { before, later };

  FifoWriter(const std::string& path, std::string data, When when,
             std::chrono::milliseconds delay = std::chrono::milliseconds(300))
      : path_(path), data_(std::move(data)) {
    ::signal(SIGPIPE, SIG_IGN);  // the tool may close its end before all is written
    if (when == When::before) {
      held_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      fd_ = held_ >= 0 ? ::open(path.c_str(), O_WRONLY) : -1;
      if (fd_ < 0) {
        ADD_FAILURE() << "cannot open the pipe " << path << ": " << std::strerror(errno);
        return;
      }
      thread_ = std::thread([this] { write_all(); });
    } else {
      thread_ = std::thread([this, delay] {
        std::this_thread::sleep_for(delay);
        // Without O_NONBLOCK the open would wait for a reader for ever;
        // with it, it fails with ENXIO until there is one.
        while (!stop_) {
          const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);  // blocking writes from here on
            fd_ = fd;
            break;
          }
          if (errno != ENXIO && errno != EINTR) {
            error_ = errno;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd_ >= 0) write_all();
      });
    }
  }

  // Tells a writer still waiting for a reader that none will come, and
  // waits for it to finish.
  ~FifoWriter() {
    stop_ = true;
    if (held_ >= 0) ::close(held_);
    if (thread_.joinable()) thread_.join();
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // What became of the writer, for a failure message; call after the tool ended.
  std::string report() const {
    if (error_ != 0) return std::string("the writer's open failed: ") + std::strerror(error_);
    if (fd_ < 0) return "the writer never found a reader";
    return "the writer wrote " + std::to_string(written_) + " of " + std::to_string(data_.size()) +
           " bytes";
  }

 private:
  void write_all() {
    std::size_t done = 0;
    while (done < data_.size()) {
      const ssize_t n = ::write(fd_, data_.data() + done, data_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EPIPE: the reader has gone
      done += static_cast<std::size_t>(n);
      written_ = done;
    }
    ::close(fd_);
  }

  std::string path_;
  std::string data_;
  int held_ = -1;
  std::atomic<int> fd_{-1};
  std::atomic<int> error_{0};
  std::atomic<std::size_t> written_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// oskrim opens its input as any reader does. A named pipe whose writer
// comes only after oskrim has started is waited for, and what the writer
// writes is copied: the range asked for, or all of it when the writer ends
// first (its close is the end of the input). A writer already attached
// works the same, /dev/zero gives zeros from any start, and a directory is
// refused before the output is opened, so a missing output is not made.
TEST(ReliabilityOskrimInputs, PipesDevicesAndDirectories) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "named pipes and /dev devices: NODEFS maps only files, directories and links");
  E2E_SKIP_FOR_WINDOWS_TOOLS("named pipes and /dev devices");
  using When = FifoWriter::When;
  const std::string data = pattern(100000, 4);  // more than a pipe holds at once
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::optional<When> writer;  // when a writer attaches to "fifo"
    int exit_code;
    std::string err;
    std::optional<std::string> out_file;  // what "out" holds afterwards; none: not made
  };
  const std::vector<Case> cases = {
      {"pipe, writer later, a part",
       {"fifo", "out", "0", "70000"},
       When::later,
       0,
       "",
       data.substr(0, 70000)},
      {"pipe, writer later, past its end",
       {"fifo", "out", "0", "250000"},
       When::later,
       0,
       "",
       data},
      {"pipe, writer before, a part",
       {"fifo", "out", "0", "70000"},
       When::before,
       0,
       "",
       data.substr(0, 70000)},
      {"pipe, writer before, past its end",
       {"fifo", "out", "0", "250000"},
       When::before,
       0,
       "",
       data},
      {"/dev/zero from 1000",
       {"/dev/zero", "out", "1000", "100000"},
       std::nullopt,
       0,
       "",
       std::string(100000, '\0')},
      {"directory, output missing",
       {"dir", "out", "0", "10"},
       std::nullopt,
       1,
       "Error: cannot read 'dir': " + std::string(std::strerror(EISDIR)) + "\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0) << std::strerror(errno);
    ASSERT_TRUE(std::filesystem::create_directory(d / "dir"));
    std::optional<FifoWriter> writer;
    if (c.writer) writer.emplace(d / "fifo", data, *c.writer);
    const RunResult r = run_in(d.path(), kOskrim, c.args, 10);
    const std::string how = writer ? writer->report() : "";
    writer.reset();
    EXPECT_FALSE(r.timed_out) << how;
    EXPECT_EQ(r.exit_code, c.exit_code) << r << "\n" << how;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    if (c.out_file) {
      EXPECT_TRUE(e2e::read_file(d / "out") == *c.out_file)
          << "out holds " << e2e::file_size(d / "out") << " bytes, expected " << c.out_file->size()
          << "; " << how;
    }
    std::vector<std::string> names = {"dir", "fifo"};
    if (c.out_file) names.push_back("out");
    EXPECT_EQ(e2e::list_dir(d.path()), names);
  }
}

// ---------------------------------------------------------------------------
// varnok: piece sizes that add up past the range of file offsets

// Creates a sparse file of `length` bytes; false, with the reason in
// `why`, when the file system refuses that length.
bool make_sparse(const std::string& path, long long length, std::string* why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (!ok)
    *why = "cannot make " + path + " " + std::to_string(length) +
           " bytes long: " + std::strerror(errno);
  ::close(fd);
  return ok;
}

// The payloads of the pieces are added up in 64 bits: a sum of 2^63 or
// more is refused before the game size is shown, with nothing written. The
// pieces are sparse files on tmpfs, which takes lengths up to 2^63 - 1.
// Three sums: exactly 2^63 (the first that does not fit); 2^64 + 2^20,
// which a sum that wraps around would take for an 8 Mbit game and convert
// from the zeros of piece 1; and 2^63 - 8192, which fits and is an ordinary
// game size that is no multiple of 8 Mbit.
TEST(ReliabilityVarnokSum, PayloadsAddingUpPastTheOffsetRangeAreRefused) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "sizes past 2^53 bytes, which node gives the module as JavaScript numbers");
  E2E_SKIP_FOR_WINDOWS_TOOLS("sparse files of 2^62 bytes on tmpfs");
  const std::string shm = "/dev/shm";
  struct stat st {};
  if (::stat(shm.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(shm.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no writable " << shm;
  }
  constexpr long long k2p62 = 1LL << 62;
  constexpr long long kLargest = INT64_MAX - 8191;  // 2^63 - 8192: the largest whole payload
  struct Case {
    const char* label;
    std::vector<long long> payloads;
    bool refused;     // refused for the sum; else the ordinary size check applies
    std::string out;  // after the "Checking for" lines, when not refused
  };
  const std::vector<Case> cases = {
      {"2^63 in two pieces", {k2p62, k2p62}, true, ""},
      {"2^64 + 2^20 in three pieces", {kLargest, kLargest, (1LL << 20) + 16384}, true, ""},
      {"2^63 - 8192 in two pieces",
       {k2p62, k2p62 - 8192},
       false,
       "Game file size: 70368744177663Mb\nTotal file size not divisible by 8M, aborted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d(shm);
    std::vector<std::string> names;
    for (std::size_t n = 0; n < c.payloads.size(); ++n) {
      names.push_back("game." + std::to_string(n + 1));
      std::string why;
      if (!make_sparse(d / names.back(), c.payloads[n] + static_cast<long long>(kHeader), &why)) {
        GTEST_SKIP() << shm << " refuses the size: " << why;
      }
    }
    const RunResult r = run_in(d.path(), kVarnok, {"game", "md"});
    EXPECT_EQ(r.exit_code, 1) << r;
    const std::string announced = checking("game", static_cast<int>(c.payloads.size()) + 1);
    if (c.refused) {
      EXPECT_EQ(r.out, announced);
      EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.out, announced + c.out);
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(e2e::list_dir(d.path()), names);
  }
}

// ---------------------------------------------------------------------------
// The pause when a signal is ignored, as under nohup

// A run with -p that pauses once: varnok over a 16 Mbit set (a pause after
// mdA.018), tildra over two one-unit files (a pause after fe.3).
struct PauseRun {
  std::string exe;
  std::vector<std::string> args;
  std::string before_key;  // what the terminal shows up to the prompt
  std::string after_key;   // what it shows after the key, to the end
};

PauseRun make_pause_run(bool varnok, const e2e::TempDir& d, const std::string& fe) {
  if (varnok) {
    e2e::write_pieces(d / "game", fe, e2e::split(fe.size(), kPayload));
    return {kVarnok,
            {"-p", "game", "md"},
            to_crlf(checking("game", 5) + "Game file size: 16Mb\n" + varnok_writing("mdA.018")) +
                kPrompt,
            to_crlf("\n" + varnok_writing("mdB.018"))};
  }
  e2e::write_file(d / "mdA.018", mgd2_unit(fe, 0));
  e2e::write_file(d / "mdB.018", mgd2_unit(fe, 1));
  return {kTildra,
          {"-p", "md", "fe"},
          to_crlf(tildra_reading("mdA.018") + tildra_writing("fe.1") + tildra_writing("fe.2") +
                  tildra_reading("mdB.018") + tildra_writing("fe.3")) +
              kPrompt,
          to_crlf("\n" + tildra_writing("fe.4") + kFinished)};
}

// The outputs of a whole run of make_pause_run.
void expect_all_outputs(bool varnok, const e2e::TempDir& d, const std::string& fe) {
  if (varnok) {
    EXPECT_TRUE(e2e::same_image("mdA.018", e2e::read_file(d / "mdA.018"), mgd2_unit(fe, 0)));
    EXPECT_TRUE(e2e::same_image("mdB.018", e2e::read_file(d / "mdB.018"), mgd2_unit(fe, 1)));
  } else {
    for (std::size_t n = 1; n <= 4; ++n) {
      EXPECT_EQ(e2e::read_file(d / ("fe." + std::to_string(n))), tildra_piece(fe, n, n == 4))
          << "piece " << n;
    }
  }
}

// The tool on a pseudo-terminal, started through a shell that sets
// `signal_name` to be ignored and then executes it: an ignored signal stays
// ignored across exec, as nohup does it for SIGHUP.
std::vector<std::string> ignoring(const std::string& signal_name, const PauseRun& run) {
  std::vector<std::string> args = {"-c", "trap '' " + signal_name + "; exec \"$0\" \"$@\""};
  const std::vector<std::string> command = e2e::tool_command(run.exe, run.args);
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

struct IgnoredCase {
  bool varnok;
  int signal;
  const char* name;  // as the shell's trap names it
};

void PrintTo(const IgnoredCase& c, std::ostream* os) {
  *os << (c.varnok ? "varnok SIG" : "tildra SIG") << c.name;
}

class ReliabilityIgnoredSignals : public ::testing::TestWithParam<IgnoredCase> {};

// The pause keeps a signal ignored that was ignored when the tool started:
// the signal, sent while the pause waits for its key, does not end the
// run; the pause still waits, the next key ends it, and the run completes
// with every output right and the terminal as it was.
TEST_P(ReliabilityIgnoredSignals, DoNotEndThePause) {
  E2E_SKIP_FOR_WEB_TOOLS("POSIX signals and a pseudo-terminal");
  E2E_SKIP_FOR_WINDOWS_TOOLS("POSIX signals and a pseudo-terminal");
  const IgnoredCase c = GetParam();
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(2 * 128);
  const PauseRun run = make_pause_run(c.varnok, d, fe);
  e2e::PtySession s("/bin/sh", ignoring(c.name, run), d.path(), false);
  ASSERT_TRUE((s.settings_before().c_lflag & ICANON) != 0);
  s.resume();
  ASSERT_TRUE(s.wait_for_text(run.before_key));
  ASSERT_TRUE(s.wait_for_key_wait());
  const pid_t pid = child_running(run.exe);
  ASSERT_GT(pid, 0) << "cannot find the process";
  ASSERT_EQ(::kill(pid, c.signal), 0) << std::strerror(errno);

  s.pump_for(0.3);
  if (!s.running()) {
    FAIL() << "the ignored signal ended the run: " << s.wait_exit() << "; the terminal showed:\n"
           << s.output() << "\n"
           << e2e::same_terminal_settings(s.settings_before(), s.settings_now()).message();
  }
  EXPECT_EQ(s.output(), run.before_key) << "the signal ended the pause";
  ASSERT_TRUE(s.wait_for_key_wait());
  s.type("k");
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
  EXPECT_EQ(s.output(), run.before_key + run.after_key);
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  expect_all_outputs(c.varnok, d, fe);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, ReliabilityIgnoredSignals,
    ::testing::Values(IgnoredCase{true, SIGHUP, "HUP"}, IgnoredCase{false, SIGHUP, "HUP"},
                      IgnoredCase{true, SIGINT, "INT"}, IgnoredCase{false, SIGTERM, "TERM"}),
    [](const ::testing::TestParamInfo<IgnoredCase>& param) {
      return std::string(param.param.varnok ? "Varnok" : "Tildra") + "Sig" + param.param.name;
    });

class ReliabilityIgnoredHup : public ::testing::TestWithParam<bool> {};

// Keeping SIGHUP ignored does not cost the other signals their handler: a
// SIGTERM after the ignored SIGHUP still ends the run by that signal with
// the terminal restored, the file written before the pause complete and no
// later one begun.
TEST_P(ReliabilityIgnoredHup, OtherSignalsStillRestoreTheTerminal) {
  E2E_SKIP_FOR_WEB_TOOLS("POSIX signals and a pseudo-terminal");
  E2E_SKIP_FOR_WINDOWS_TOOLS("POSIX signals and a pseudo-terminal");
  const bool varnok = GetParam();
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(2 * 128);
  const PauseRun run = make_pause_run(varnok, d, fe);
  e2e::PtySession s("/bin/sh", ignoring("HUP", run), d.path(), false);
  s.resume();
  ASSERT_TRUE(s.wait_for_text(run.before_key));
  ASSERT_TRUE(s.wait_for_key_wait());
  const pid_t pid = child_running(run.exe);
  ASSERT_GT(pid, 0) << "cannot find the process";
  ASSERT_EQ(::kill(pid, SIGHUP), 0) << std::strerror(errno);
  s.pump_for(0.3);
  ASSERT_TRUE(s.running()) << "the ignored SIGHUP ended the run";
  ASSERT_EQ(::kill(pid, SIGTERM), 0) << std::strerror(errno);

  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM) << s.output();
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  EXPECT_EQ(s.output(), run.before_key);
  if (varnok) {
    EXPECT_TRUE(e2e::same_image("mdA.018", e2e::read_file(d / "mdA.018"), mgd2_unit(fe, 0)));
    EXPECT_FALSE(e2e::exists(d / "mdB.018"));
  } else {
    for (std::size_t n = 1; n <= 3; ++n) {
      EXPECT_EQ(e2e::read_file(d / ("fe." + std::to_string(n))), tildra_piece(fe, n, false));
    }
    EXPECT_FALSE(e2e::exists(d / "fe.4"));
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, ReliabilityIgnoredHup, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Varnok" : "Tildra");
                         });

// ---------------------------------------------------------------------------
// Files that hold more than they say

// A file in /proc reports a length of 0 and still holds bytes: oskrim
// copies what reads give, from the start and from an offset, as cat and
// dd do. The expected bytes are read here, by reads to the end.
TEST(ReliabilityReportedSize, OskrimCopiesWhatReadsGiveNotWhatTheSizeSays) {
  E2E_SKIP_FOR_WEB_TOOLS("/proc: NODEFS maps only files, directories and links");
  E2E_SKIP_FOR_WINDOWS_TOOLS("/proc");
  const std::string source = "/proc/version";  // the same on every read
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0) << source << " no longer reports a length of 0";
  std::string content;
  {
    const int fd = ::open(source.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  ASSERT_GT(content.size(), 20u);
  struct Case {
    const char* start;
    const char* length;
    std::string expected;
  };
  for (const Case& c : {Case{"0", "100000", content}, Case{"5", "10", content.substr(5, 10)},
                        Case{"100000", "10", ""}}) {
    SCOPED_TRACE(std::string("start ") + c.start);
    e2e::TempDir d;
    const RunResult r = run_in(d.path(), kOskrim, {source, "out", c.start, c.length});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e2e::read_file(d / "out"), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Outputs that are one file

// Two output names that already lead to one file (a hard or a symbolic
// link) are refused before the first output is made: writing both would
// leave the first output holding the second's bytes.
TEST(ReliabilityOneFile, OutputNamesThatAreOneFileAreRefusedFirst) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("links");
  struct Case {
    const char* label;
    bool varnok;
    bool hard;
    const char* target;  // an empty file, the earlier output
    const char* name;    // a link to it, the later output
  };
  const std::vector<Case> cases = {
      {"varnok, hard link", true, true, "oA.018", "oB.018"},
      {"varnok, symbolic link", true, false, "oA.018", "oB.018"},
      {"tildra, symbolic link", false, false, "o.1", "o.3"},
      {"tildra, hard link", false, true, "o.2", "o.4"},
  };
  const std::string fe = e2e::fe_image(2 * 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    if (c.varnok) {
      e2e::write_pieces(d / "th", fe, e2e::split(fe.size(), kPayload));
    } else {
      e2e::write_file(d / "mdA.018", mgd2_unit(fe, 0));
      e2e::write_file(d / "mdB.018", mgd2_unit(fe, 1));
    }
    e2e::write_file(d / c.target, "");
    const int linked = c.hard ? ::link((d / c.target).c_str(), (d / c.name).c_str())
                              : ::symlink(c.target, (d / c.name).c_str());
    ASSERT_EQ(linked, 0) << std::strerror(errno);
    const auto before = snapshot(d.path());
    const RunResult r =
        c.varnok ? run_in(d.path(), kVarnok, {"th", "o"}) : run_in(d.path(), kTildra, {"md", "o"});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err,
              std::string("Error: '") + c.name + "' is the same file as '" + c.target + "'\n");
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
  }
}

// A name that becomes the same file as an earlier output only once that
// output is made (here a link to a piece not yet written; on a file system
// that folds case or cuts names to 8.3, two names) cannot be seen
// beforehand: the open output is compared with those made before it, and
// the run ends there with the earlier pieces as they were written.
TEST(ReliabilityOneFile, AnOutputThatTurnsOutToBeAnEarlierOneEndsTheRun) {
  E2E_SKIP_FOR_WEB_TOOLS("NODEFS cannot create a file through a dangling symbolic link");
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(2 * 128);
  e2e::write_file(d / "mdA.018", mgd2_unit(fe, 0));
  e2e::write_file(d / "mdB.018", mgd2_unit(fe, 1));
  ASSERT_EQ(::symlink("o.1", (d / "o.3").c_str()), 0);
  const RunResult r = run_in(d.path(), kTildra, {"md", "o"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "Error: 'o.3' is the same file as 'o.1'\n");
  EXPECT_EQ(r.out, tildra_reading("mdA.018") + tildra_writing("o.1") + tildra_writing("o.2") +
                       tildra_reading("mdB.018"));
  EXPECT_TRUE(e2e::read_file(d / "o.1") == tildra_piece(fe, 1, false)) << "o.1 differs";
  EXPECT_TRUE(e2e::read_file(d / "o.2") == tildra_piece(fe, 2, false)) << "o.2 differs";
  EXPECT_TRUE(is_symlink(d / "o.3"));
  EXPECT_FALSE(e2e::exists(d / "o.4"));
}

// ---------------------------------------------------------------------------
// Device names on Windows

// A device name is no file: writing it writes nothing and reports success.
// As an output it is refused before anything is made, in any case and with
// any extension, and it is never taken for a file left from an earlier run.
TEST(ReliabilityDeviceNames, AreRefusedAsOutputsOnWindows) {
  E2E_ONLY_FOR_WINDOWS_TOOLS("device names are ordinary names elsewhere");
  struct Case {
    const char* label;
    const std::string& exe;
    std::vector<std::string> args;
    const char* refused;
  };
  const std::vector<Case> cases = {
      {"tildra into nul", kTildra, {"md", "nul"}, "nul.1"},
      {"tildra into AUX", kTildra, {"md", "AUX"}, "AUX.1"},
      {"tildra into com1", kTildra, {"md", "com1"}, "com1.1"},
      {"tildra into con", kTildra, {"md", "con"}, "con.1"},
      {"oskrim into NUL.x", kOskrim, {"mdA.008", "NUL.x", "0", "100"}, "NUL.x"},
      {"oskrim into nul.bin", kOskrim, {"mdA.008", "nul.bin", "0", "100"}, "nul.bin"},
  };
  const std::string fe = e2e::fe_image(128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    e2e::write_file(d / "mdA.008", mgd2_unit(fe, 0));
    const auto before = snapshot(d.path());
    const RunResult r = run_in(d.path(), c.exe, c.args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, std::string("Error: '") + c.refused + "' is a device name on Windows\n");
    EXPECT_EQ(r.out.find("Finished"), std::string::npos) << r;
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
  }
}

// ---------------------------------------------------------------------------
// What the next run would read

// tildra tries the extensions of file 'A' in the order .008, .018, .038: a
// file 'A' of an earlier extension, left from a run on a smaller game,
// would be read in place of the set just written, so varnok warns of it.
TEST(ReliabilityLeftOver, AnEarlierExtensionOfFileAIsWarnedAbout) {
  struct Case {
    std::size_t units;               // of the game written now
    std::vector<const char*> stale;  // files 'A' left from before
    std::string warned;              // what varnok warns of
  };
  const auto warning = [](const std::string& stale, const std::string& written) {
    return "Warning: '" + stale +
           "' is left from an earlier run; tildra would read it in place "
           "of '" +
           written + "' of this set: remove it before converting the set again\n";
  };
  const std::vector<Case> cases = {
      {3, {"oA.008"}, warning("oA.008", "oA.038")},
      {3, {"oA.008", "oA.018"}, warning("oA.008", "oA.038") + warning("oA.018", "oA.038")},
      {2, {"oA.008"}, warning("oA.008", "oA.018")},
      // Extensions tried after the one written are never read instead.
      {2, {"oA.038"}, ""},
      {1, {"oA.018", "oA.038"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    e2e::TempDir d;
    const std::string fe = e2e::fe_image(c.units * 128);
    e2e::write_pieces(d / "b", fe, e2e::split(fe.size(), kPayload));
    for (const char* stale : c.stale) e2e::write_file(d / stale, "old");
    const RunResult r = run_in(d.path(), kVarnok, {"b", "o"});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, c.warned);
  }
}

// ---------------------------------------------------------------------------
// Closed standard descriptors

// A tool started with a standard descriptor closed gets the null device in
// its place, read-only: no piece or image file can take the number and
// receive the progress text, and a closed standard output is still
// reported (when standard error can carry the report). Every output holds
// exactly its bytes.
TEST(ReliabilityClosedDescriptors, NoFileTakesTheirPlace) {
  E2E_SKIP_UNDER_AN_EMULATOR("the emulator itself needs its standard descriptors");
  const std::string stdout_failed =
      "error writing standard output: " + std::string(std::strerror(EBADF)) + "\n";
  struct Case {
    std::vector<int> closed;
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{0}, 0, ""},
      {{1}, 1, stdout_failed},
      {{2}, 0, ""},
      {{0, 1, 2}, 1, ""},
  };
  const std::string fe = e2e::fe_image(3 * 128);
  const std::string fe26 = e2e::fe_image(26 * 128);
  for (const Case& c : cases) {
    std::string label = "closed:";
    for (int fd : c.closed) label += " " + std::to_string(fd);
    SCOPED_TRACE(label);
    {
      // Enough progress text to fill standard output's buffer while a
      // piece is open: 26 units and names of 240 characters. Each piece
      // after the first file's would get a closed descriptor's number, and
      // the text would land in it.
      SCOPED_TRACE("tildra");
      e2e::TempDir d;
      const std::string in_prefix(240, 'i');
      const std::string out_prefix(240, 'o');
      for (std::size_t u = 0; u < 26; ++u) {
        e2e::write_file(d / (in_prefix + static_cast<char>('A' + u) + ".038"), mgd2_unit(fe26, u));
      }
      RunOptions options = e2e::in_dir(d.path());
      options.closed_fds = c.closed;
      const RunResult r = e2e::run(kTildra, {in_prefix, out_prefix}, options);
      EXPECT_EQ(r.exit_code, c.exit_code) << r;
      EXPECT_EQ(r.err, c.err);
      for (std::size_t n = 1; n <= 52; ++n) {
        EXPECT_TRUE(e2e::read_file(d / (out_prefix + "." + std::to_string(n))) ==
                    tildra_piece(fe26, n, n == 52))
            << "piece " << n << " differs";
      }
    }
    {
      SCOPED_TRACE("varnok");
      e2e::TempDir d;
      e2e::write_pieces(d / "th", fe, e2e::split(fe.size(), kPayload));
      RunOptions options = e2e::in_dir(d.path());
      options.closed_fds = c.closed;
      const RunResult r = e2e::run(kVarnok, {"th", "o"}, options);
      EXPECT_EQ(r.exit_code, c.exit_code) << r;
      EXPECT_EQ(r.err, c.err);
      for (std::size_t u = 0; u < 3; ++u) {
        const std::string name = std::string("o") + static_cast<char>('A' + u) + ".038";
        EXPECT_TRUE(e2e::same_image(name, e2e::read_file(d / name), mgd2_unit(fe, u)));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Sets too large to write

// MGD2 names and varnok hold at most 26 8M units: tildra refuses a larger
// set before it writes anything, at once even for a sparse file that claims
// 8 TiB (2^23 units, whose piece names alone would take minutes to look up;
// ext4 holds no file past 16 TiB).
TEST(ReliabilityTooLarge, TildraRefusesMoreThan26UnitsAtOnce) {
  struct Case {
    long long bytes;  // of the sparse file mdA.038
    long long mbit;
  };
  for (const Case& c : {Case{27LL << 20, 216}, Case{1LL << 43, (1LL << 43) / 131072}}) {
    SCOPED_TRACE(c.bytes);
    e2e::TempDir d;
    e2e::write_sparse(d / "mdA.038", c.bytes);
    const RunResult r = run_in(d.path(), kTildra, {"md", "o"}, 10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: the input files hold " + std::to_string(c.mbit) +
                         "Mb, but the letters A to Z of MGD2 file names, and so varnok, hold at "
                         "most 26 8M units (208Mb)\n");
    EXPECT_EQ(e2e::list_dir(d.path()), std::vector<std::string>{"mdA.038"});
    EXPECT_EQ(e2e::file_size(d / "mdA.038"), c.bytes);
  }
}

// ---------------------------------------------------------------------------
// Names too long to exist

// With a long prefix, the name of piece 10 is one character longer than
// that of piece 9: when it is too long for the file system, no file has it,
// and the set ends at 9. A first name that is too long is an open error.
TEST(ReliabilityLongNames, ALaterNameTooLongToExistEndsTheSet) {
  E2E_SKIP_FOR_WEB_TOOLS("the module's file system has its own name length limit");
  E2E_SKIP_FOR_WINDOWS_TOOLS("the name limit of Linux file systems");
  e2e::TempDir d;
  // "y...y.9" is 255 characters, the longest name ext4 and tmpfs allow.
  const std::string prefix(253, 'y');
  const std::string fe = e2e::fe_image(128);
  // Eight payloads of 16 half-blocks and one header alone: one 8M unit.
  std::vector<std::size_t> sizes(8, 16 * kHalfBlock);
  sizes.push_back(0);
  e2e::write_pieces(d / prefix, fe, sizes);
  RunResult r = run_in(d.path(), kVarnok, {prefix, "o"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, checking(prefix, 10) + "Game file size: 8Mb\n" + varnok_writing("oA.008"));
  EXPECT_TRUE(e2e::same_image("oA.008", e2e::read_file(d / "oA.008"), mgd2_unit(fe, 0)));

  const std::string longer(300, 'z');
  r = run_in(d.path(), kVarnok, {longer, "o2"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + longer + ".1: " + std::strerror(ENAMETOOLONG) + "\n");
}

}  // namespace
