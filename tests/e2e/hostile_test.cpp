// Hostile input for the three tools, end to end: names that are odd bytes,
// begin with "-" or run past the system's limits; directories, pipes and
// devices where a file is expected; an output that is also an input, a
// symbolic link, or cannot be written; and signals that end a pause.
//
// Expected bytes come from the layout (expected.h computes the interlaced
// MGD2 units and tildra's pieces from it); with varnok -n half-block
// position j (0 to 127) of MGD2 unit u holds FE half-block u * 128 + j, so
// a one-unit image is the FE image itself.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
using e2e::unchanged;
using e2e::varnok_writing;
using Kind = e2e::EntryKind;

const std::string kVarnok = VARNOK_PATH;
const std::string kTildra = TILDRA_PATH;
const std::string kOskrim = OSKRIM_PATH;

// A run that should end quickly; a tool that blocks fails the test after
// `timeout` seconds instead of holding up the whole suite.
RunResult run_in(const std::string& dir, const std::string& exe,
                 const std::vector<std::string>& args, int timeout = 20,
                 std::optional<std::string> stdin_bytes = std::nullopt) {
  RunOptions options = e2e::in_dir(dir);
  options.timeout_seconds = timeout;
  options.stdin_bytes = std::move(stdin_bytes);
  return e2e::run(exe, args, options);
}

// The offset of the first byte in which two strings differ.
std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// A relative path of exactly `length` bytes: components of 200 bytes in
// directories that do not exist, so that only its length decides how an
// open of it fails.
std::string path_of_length(std::size_t length) {
  std::string path;
  while (length - path.size() > 201) path += std::string(200, 'n') + "/";
  path += std::string(length - path.size(), 'n');
  return path;
}

// ---------------------------------------------------------------------------
// Names: bytes, not text

// A prefix is used as the bytes given, blanks, control and non-ASCII bytes
// included: each tool reads and writes exactly the names it is given, and
// shows them unchanged. The pieces are read by varnok, its output by
// tildra, and a piece is cut by oskrim.
TEST(HostileNames, PrefixesAreBytes) {
  E2E_SKIP_FOR_WEB_TOOLS("node passes arguments and file names as UTF-8 text, not as bytes");
  E2E_SKIP_FOR_WINDOWS_TOOLS(
      "Windows names are characters, and exclude tabs, quotes and wildcards");
  const std::vector<std::string> prefixes = {
      "",      " ",    " lead",  "trail ",    "in  side", "\t", "\xE9t\xE9 \xFF", "\xFF\xFE\x80",
      "*?[a]", "a\\b", "'\"$`;", "line\nend", "\x1B[1m",
  };
  const std::string fe = e2e::fe_image(128);  // 8 Mbit
  for (const std::string& p : prefixes) {
    SCOPED_TRACE("prefix \"" + p + "\"");
    e2e::TempDir d;
    e2e::write_pieces(d / p, fe, {kPayload, kPayload});
    const std::string mgd2 = p + "M";
    const std::string fe_out = p + "F";
    const std::string cut = p + "C";

    RunResult r = run_in(d.path(), kVarnok, {p, mgd2});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, checking(p, 3) + "Game file size: 8Mb\n" + varnok_writing(mgd2 + "A.008"));
    EXPECT_TRUE(
        e2e::same_image(mgd2 + "A.008", e2e::read_file(d / (mgd2 + "A.008")), mgd2_unit(fe, 0)));

    r = run_in(d.path(), kTildra, {mgd2, fe_out});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, tildra_reading(mgd2 + "A.008") + tildra_writing(fe_out + ".1") +
                         tildra_writing(fe_out + ".2") + kFinished);
    EXPECT_EQ(e2e::read_file(d / (fe_out + ".1")), tildra_piece(fe, 1, false));
    EXPECT_EQ(e2e::read_file(d / (fe_out + ".2")), tildra_piece(fe, 2, true));

    r = run_in(d.path(), kOskrim, {p + ".2", cut, "512", "1000"});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(e2e::read_file(d / cut), fe.substr(kPayload, 1000));

    std::vector<std::string> names = {p + ".1",      p + ".2",      mgd2 + "A.008",
                                      fe_out + ".1", fe_out + ".2", cut};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(e2e::list_dir(d.path()), names);
  }
}

// After "--" every argument is an operand, also one that begins with "-",
// is "-" alone or is "--" again; oskrim scans no options at all, and takes
// "-" for a file of that name, not for standard input.
TEST(HostileNames, DashPrefixesAreOperands) {
  enum class Tool { varnok, tildra };
  struct Case {
    Tool tool;
    std::vector<std::string> args;
    std::string in;   // prefix of the input set
    std::string out;  // prefix of the output
    bool interlaced;
  };
  const std::vector<Case> cases = {
      {Tool::varnok, {"--", "-thor", "-md"}, "-thor", "-md", true},
      {Tool::varnok, {"-p", "--", "-thor", "-md"}, "-thor", "-md", true},
      {Tool::varnok, {"-n", "--", "-thor", "-md"}, "-thor", "-md", false},
      {Tool::varnok, {"--", "-np", "-x"}, "-np", "-x", true},
      {Tool::varnok, {"--", "-", "--"}, "-", "--", true},
      {Tool::varnok, {"--", "--", "-"}, "--", "-", true},
      {Tool::tildra, {"--", "-md", "-fe"}, "-md", "-fe", true},
      {Tool::tildra, {"-p", "--", "-md", "-fe"}, "-md", "-fe", true},
      {Tool::tildra, {"--", "-p", "-"}, "-p", "-", true},
      {Tool::tildra, {"--", "--", "-x"}, "--", "-x", true},
  };
  const std::string fe = e2e::fe_image(128);
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += " " + a;
    SCOPED_TRACE((c.tool == Tool::varnok ? "varnok" : "tildra") + label);
    e2e::TempDir d;
    if (c.tool == Tool::varnok) {
      e2e::write_file(d / (c.in + ".1"), e2e::piece_header(1) + fe);
      const RunResult r = run_in(d.path(), kVarnok, c.args);
      EXPECT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out,
                checking(c.in, 2) + "Game file size: 8Mb\n" + varnok_writing(c.out + "A.008"));
      EXPECT_TRUE(e2e::same_image(c.out + "A.008", e2e::read_file(d / (c.out + "A.008")),
                                  c.interlaced ? mgd2_unit(fe, 0) : fe));
    } else {
      e2e::write_file(d / (c.in + "A.008"), mgd2_unit(fe, 0));
      const RunResult r = run_in(d.path(), kTildra, c.args);
      EXPECT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, tildra_reading(c.in + "A.008") + tildra_writing(c.out + ".1") +
                           tildra_writing(c.out + ".2") + kFinished);
      EXPECT_EQ(e2e::read_file(d / (c.out + ".1")), tildra_piece(fe, 1, false));
      EXPECT_EQ(e2e::read_file(d / (c.out + ".2")), tildra_piece(fe, 2, true));
    }
  }

  // Without "--" the same prefix is an option cluster, refused at its
  // first unknown letter: the "--" above is what made it an operand.
  e2e::TempDir d;
  e2e::write_file(d / "-thor.1", e2e::piece_header(1) + fe);
  const RunResult r = run_in(d.path(), kVarnok, {"-thor", "-md"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.out, "Unknown option: '?'!\n");
  EXPECT_FALSE(e2e::exists(d / "-mdA.008"));

  // oskrim: "-" and "--" are file names; standard input is not read.
  const std::string data = pattern(5000);
  e2e::write_file(d / "-", data);
  const RunResult o =
      run_in(d.path(), kOskrim, {"-", "--", "10", "100"}, 20, std::string("standard input"));
  EXPECT_EQ(o.exit_code, 0) << o;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(e2e::read_file(d / "--"), data.substr(10, 100));
  EXPECT_EQ(e2e::read_file(d / "-"), data);
}

// A name of PATH_MAX (4,096) bytes or more cannot be opened: the open fails
// with the system's text, the message shows the name whole, and nothing is
// created or changed. One byte less is an ordinary name (here of a file
// that does not exist). A component over NAME_MAX fails the same way.
TEST(HostileNames, NamesAtAndPastThePathLimit) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "Linux's PATH_MAX and NAME_MAX, which the module's file system does not keep");
  E2E_SKIP_FOR_WINDOWS_TOOLS("Linux's PATH_MAX and NAME_MAX and their error texts");
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(128);
  e2e::write_file(d / "game.1", e2e::piece_header(1) + fe);
  e2e::write_file(d / "mdA.008", mgd2_unit(fe, 0));
  e2e::write_file(d / "data", pattern(100));
  const auto before = snapshot(d.path());

  const std::string too_long = std::strerror(ENAMETOOLONG);
  const std::string missing = std::strerror(ENOENT);
  struct Case {
    std::string label;
    const std::string& exe;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  std::vector<Case> cases;
  for (std::size_t length :
       {std::size_t{PATH_MAX}, std::size_t{PATH_MAX} + 1, std::size_t{65536}}) {
    const std::string n = std::to_string(length);
    std::string p = path_of_length(length - 2);  // p + ".1"
    cases.push_back({"varnok piece of " + n,
                     kVarnok,
                     {p, "md"},
                     checking(p, 1),
                     "error openning " + p + ".1: " + too_long + "\n"});
    // Every piece name is looked at before the first is made.
    cases.push_back({"tildra piece of " + n,
                     kTildra,
                     {"md", p},
                     "",
                     "error openning " + p + ".1: " + too_long + "\n"});
    p = path_of_length(length - 5);  // p + "A.008"
    cases.push_back({"varnok image file of " + n,
                     kVarnok,
                     {"game", p},
                     checking("game", 2) + "Game file size: 8Mb\n",
                     "error openning " + p + "A.008: " + too_long + "\n"});
    cases.push_back({"tildra image file of " + n,
                     kTildra,
                     {p, "fe"},
                     "",
                     "error openning " + p + "A.008: " + too_long + "\n"});
    p = path_of_length(length);
    cases.push_back({"oskrim input of " + n,
                     kOskrim,
                     {p, "out", "0", "10"},
                     "",
                     "Error: cannot open '" + p + "': " + too_long + "\n"});
    cases.push_back({"oskrim output of " + n,
                     kOskrim,
                     {"data", p, "0", "10"},
                     "",
                     "Error: cannot open '" + p + "': " + too_long + "\n"});
  }
  // One byte under the limit: the name is looked up, and is not there.
  std::string p = path_of_length(PATH_MAX - 3);
  cases.push_back({"varnok piece of 4095",
                   kVarnok,
                   {p, "md"},
                   checking(p, 1) + "The first input file '" + p + ".1' is not found!\n",
                   ""});
  p = path_of_length(PATH_MAX - 6);
  cases.push_back({"tildra image file of 4095",
                   kTildra,
                   {p, "fe"},
                   "The first file: " + p + "A.* is not found!\n",
                   ""});
  p = path_of_length(PATH_MAX - 1);
  cases.push_back({"oskrim input of 4095",
                   kOskrim,
                   {p, "out", "0", "10"},
                   "",
                   "Error: cannot open '" + p + "': " + missing + "\n"});
  // A component of NAME_MAX + 1 bytes in a short name.
  p = std::string(NAME_MAX - 1, 'x');
  cases.push_back({"varnok piece name of 256",
                   kVarnok,
                   {p, "md"},
                   checking(p, 1),
                   "error openning " + p + ".1: " + too_long + "\n"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = run_in(d.path(), c.exe, c.args);
    EXPECT_EQ(r.exit_code, 1) << r.exit_code << " " << r.signal;
    EXPECT_TRUE(r.out == c.out) << "standard output differs (" << r.out.size()
                                << " bytes, expected " << c.out.size() << "):\n"
                                << r.out.substr(0, 300);
    EXPECT_TRUE(r.err == c.err) << "standard error differs (" << r.err.size() << " bytes, expected "
                                << c.err.size() << "):\n"
                                << r.err.substr(0, 300);
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
  }
}

// A long path that the system accepts: fifteen directories of 250-byte
// names, then names of up to 245 bytes, about 4,030 bytes in all. Every
// tool reads and writes there, and shows the names whole.
TEST(HostileNames, LongPathThatTheSystemAcceptsWorks) {
  e2e::TempDir d;
  std::string deep = d.path();
  for (char c = 'a'; c < 'a' + 15; ++c) deep += "/" + std::string(250, c);
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::string in = deep + "/" + std::string(240, 'i');
  const std::string mgd2 = deep + "/" + std::string(240, 'm');
  const std::string fe_out = deep + "/" + std::string(240, 'f');
  const std::string cut = deep + "/" + std::string(240, 'c');
  ASSERT_LT(mgd2.size() + 5, std::size_t{PATH_MAX});
  ASSERT_GT(mgd2.size() + 5, std::size_t{4000});

  const std::string fe = e2e::fe_image(2 * 128);  // 16 Mbit
  e2e::write_pieces(in, fe, e2e::split(fe.size(), kPayload));

  RunResult r = run_in(d.path(), kVarnok, {in, mgd2});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking(in, 5) + "Game file size: 16Mb\n" + varnok_writing(mgd2 + "A.018") +
                       varnok_writing(mgd2 + "B.018"));
  EXPECT_TRUE(e2e::same_image("A", e2e::read_file(mgd2 + "A.018"), mgd2_unit(fe, 0)));
  EXPECT_TRUE(e2e::same_image("B", e2e::read_file(mgd2 + "B.018"), mgd2_unit(fe, 1)));

  r = run_in(d.path(), kTildra, {mgd2, fe_out});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, tildra_reading(mgd2 + "A.018") + tildra_writing(fe_out + ".1") +
                       tildra_writing(fe_out + ".2") + tildra_reading(mgd2 + "B.018") +
                       tildra_writing(fe_out + ".3") + tildra_writing(fe_out + ".4") + kFinished);
  for (std::size_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(e2e::read_file(fe_out + "." + std::to_string(n)), tildra_piece(fe, n, n == 4))
        << "piece " << n;
  }

  r = run_in(d.path(), kOskrim, {in + ".3", cut, "512", "70000"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(cut), fe.substr(2 * kPayload, 70000));
}

// ---------------------------------------------------------------------------
// Directories, pipes and devices

// Where a converter expects a piece or an MGD2 image file, anything but a
// regular file is refused with "Not a regular file" as soon as it is met:
// in varnok's discovery of the pieces, in tildra's search for the extension
// (which must not skip it for a later candidate) and while it opens the
// rest of the set, before anything is written. A pipe nobody writes must
// not hold the run, and nothing is written or changed.
TEST(HostileNotRegular, ConvertersRefuseInputThatIsNotARegularFile) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "named pipes and /dev devices: NODEFS maps only files, directories and links");
  E2E_SKIP_FOR_WINDOWS_TOOLS("named pipes and /dev devices");
  using Tool = e2e::RefusedInput::Tool;
  const std::vector<e2e::RefusedInput> cases = {
      {"piece 1 a directory",
       Tool::varnok,
       {{"game.1", Kind::directory}},
       "game.1",
       checking("game", 1)},
      {"piece 1 a pipe", Tool::varnok, {{"game.1", Kind::fifo}}, "game.1", checking("game", 1)},
      {"piece 1 /dev/zero", Tool::varnok, {{"game.1", Kind::zero}}, "game.1", checking("game", 1)},
      {"piece 1 /dev/null", Tool::varnok, {{"game.1", Kind::null}}, "game.1", checking("game", 1)},
      {"piece 2 a pipe",
       Tool::varnok,
       {{"game.1", Kind::piece}, {"game.2", Kind::fifo}},
       "game.2",
       checking("game", 2)},
      {"piece 3 /dev/zero",
       Tool::varnok,
       {{"game.1", Kind::piece}, {"game.2", Kind::piece}, {"game.3", Kind::zero}},
       "game.3",
       checking("game", 3)},
      {"A.008 a directory", Tool::tildra, {{"mdA.008", Kind::directory}}, "mdA.008", ""},
      {"A.008 a pipe before a good A.018",
       Tool::tildra,
       {{"mdA.008", Kind::fifo}, {"mdA.018", Kind::image}},
       "mdA.008",
       ""},
      {"A.018 /dev/zero before a good A.038",
       Tool::tildra,
       {{"mdA.018", Kind::zero}, {"mdA.038", Kind::image}},
       "mdA.018",
       ""},
      {"A.038 a pipe", Tool::tildra, {{"mdA.038", Kind::fifo}}, "mdA.038", ""},
      {"B a pipe",
       Tool::tildra,
       {{"mdA.008", Kind::image}, {"mdB.008", Kind::fifo}},
       "mdB.008",
       ""},
      {"B /dev/zero",
       Tool::tildra,
       {{"mdA.008", Kind::image}, {"mdB.008", Kind::zero}},
       "mdB.008",
       ""},
      {"B a directory",
       Tool::tildra,
       {{"mdA.008", Kind::image}, {"mdB.008", Kind::directory}},
       "mdB.008",
       ""},
      {"C a pipe after an empty B",
       Tool::tildra,
       {{"mdA.008", Kind::image}, {"mdB.008", Kind::empty}, {"mdC.008", Kind::fifo}},
       "mdC.008",
       ""},
  };
  e2e::expect_refused_inputs(kVarnok, kTildra, cases, "Not a regular file", e2e::fe_image(3 * 128),
                             10);
}

// An output name that is a pipe: writing into it would fill the pipe and
// then wait for ever for a reader, so it is refused like a pipe given as
// input, at once and with the same message.
TEST(HostileNotRegular, ConvertersRefuseAnOutputThatIsAPipe) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "named pipes and /dev devices: NODEFS maps only files, directories and links");
  E2E_SKIP_FOR_WINDOWS_TOOLS("named pipes");
  struct Case {
    const std::string& exe;
    std::vector<std::string> args;
    std::vector<Entry> entries;
    std::string refused;
    std::string out;
  };
  const std::vector<Case> cases = {
      {kVarnok,
       {"game", "md"},
       {{"game.1", Kind::piece}, {"game.2", Kind::piece}, {"mdA.008", Kind::fifo}},
       "mdA.008",
       checking("game", 3) + "Game file size: 8Mb\n"},
      {kTildra,
       {"md", "fe"},
       {{"mdA.008", Kind::image}, {"fe.1", Kind::fifo}},
       "fe.1",
       tildra_reading("mdA.008")},
  };
  const std::string fe = e2e::fe_image(128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    e2e::TempDir d;
    make_entries(d, c.entries, fe);
    const auto before = snapshot(d.path());
    const RunResult r = run_in(d.path(), c.exe, c.args, 5);
    EXPECT_FALSE(r.timed_out) << "blocked on the pipe";
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "error openning " + c.refused + ": Not a regular file\n");
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
  }
}

// Writes `data` into a named pipe from another thread once a reader comes.
// The test holds a read end of its own from the start, so the writer can
// open at once and its bytes wait in the pipe for the tool; that end is
// never read, and closing it at the end frees a writer the tool left.
class PipeWriter {
 public:
  PipeWriter(const std::string& path, std::string data) : data_(std::move(data)) {
    held_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    write_end_ = held_ >= 0 ? ::open(path.c_str(), O_WRONLY) : -1;
    if (write_end_ < 0) {
      ADD_FAILURE() << "cannot open the pipe " << path << ": " << std::strerror(errno);
      return;
    }
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] {
      std::size_t done = 0;
      while (done < data_.size()) {
        const ssize_t n = ::write(write_end_, data_.data() + done, data_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(write_end_);
    });
  }
  ~PipeWriter() {
    if (held_ >= 0) ::close(held_);
    if (thread_.joinable()) thread_.join();
  }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

 private:
  std::string data_;
  int held_ = -1;
  int write_end_ = -1;
  std::thread thread_;
};

// oskrim reads devices and pipes, a real use: from /dev/zero, through a
// link to it, from standard input and from a named pipe (both delivering
// in short reads), and it writes into a pipe too. A pipe cannot be
// positioned, so a start beyond 0 on one fails with the system's text.
TEST(HostileNotRegular, OskrimReadsDevicesAndPipes) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "named pipes and /dev devices: NODEFS maps only files, directories and links");
  E2E_SKIP_FOR_WINDOWS_TOOLS("named pipes and /dev devices");
  const std::string data = pattern(200000);  // more than a pipe holds at once
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::optional<std::string> stdin_bytes;
    std::string fifo_data;  // written into the pipe "fifo" when not empty
    int exit_code;
    std::string err;
    std::optional<std::string> out_file;  // what "out" holds afterwards; none: not made
    std::string out;                      // standard output
  };
  const std::string illegal_seek = std::strerror(ESPIPE);
  const std::vector<Case> cases = {
      {"/dev/zero",
       {"/dev/zero", "out", "0", "100000"},
       {},
       "",
       0,
       "",
       std::string(100000, '\0'),
       ""},
      {"link to /dev/zero from 5",
       {"zero", "out", "5", "70000"},
       {},
       "",
       0,
       "",
       std::string(70000, '\0'),
       ""},
      {"/dev/null", {"/dev/null", "out", "0", "100"}, {}, "", 0, "", "", ""},
      {"standard input, all of it",
       {"/dev/stdin", "out", "0", "300000"},
       data,
       "",
       0,
       "",
       data,
       ""},
      {"standard input, a part",
       {"/dev/stdin", "out", "0", "65537"},
       data,
       "",
       0,
       "",
       data.substr(0, 65537),
       ""},
      {"named pipe", {"fifo", "out", "0", "250000"}, {}, data, 0, "", data, ""},
      {"named pipe from 1",
       {"fifo", "out", "1", "10"},
       {},
       data,
       1,
       "Error: cannot position in 'fifo': " + illegal_seek + "\n",
       std::nullopt,  // refused before the output is created
       ""},
      {"standard input from 3",
       {"/dev/stdin", "out", "3", "10"},
       std::string("standard input"),
       "",
       1,
       "Error: cannot position in '/dev/stdin': " + illegal_seek + "\n",
       std::nullopt,
       ""},
      {"into standard output",
       {"zero", "/dev/stdout", "0", "5"},
       {},
       "",
       0,
       "",
       std::nullopt,
       std::string(5, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    ASSERT_EQ(::symlink("/dev/zero", (d / "zero").c_str()), 0);
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    std::optional<PipeWriter> writer;
    if (!c.fifo_data.empty()) writer.emplace(d / "fifo", c.fifo_data);
    const RunResult r = run_in(d.path(), kOskrim, c.args, 10, c.stdin_bytes);
    writer.reset();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.exit_code << " " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out == c.out) << "standard output: " << r.out.size() << " bytes, expected "
                                << c.out.size();
    if (c.out_file) {
      EXPECT_TRUE(e2e::read_file(d / "out") == *c.out_file)
          << "out holds " << e2e::file_size(d / "out") << " bytes, expected " << c.out_file->size();
    } else {
      EXPECT_FALSE(e2e::exists(d / "out"));
    }
  }
}

// A directory is no input and no output for oskrim. A directory given as
// input is refused before the output is opened, so a missing output is not
// created.
TEST(HostileNotRegular, OskrimOnDirectories) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("directories that open for reading");
  e2e::TempDir d;
  ASSERT_TRUE(std::filesystem::create_directory(d / "dir"));
  e2e::write_file(d / "data", pattern(1000));
  e2e::write_file(d / "old", pattern(50, 1));
  const auto before = snapshot(d.path());
  const std::string is_dir = std::strerror(EISDIR);

  for (const char* output : {"old", "new"}) {
    SCOPED_TRACE(output);
    const RunResult r = run_in(d.path(), kOskrim, {"dir", output, "0", "10"}, 10);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "Error: cannot read 'dir': " + is_dir + "\n");
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
  }

  const RunResult r = run_in(d.path(), kOskrim, {"data", "dir", "0", "10"}, 10);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "Error: cannot open 'dir': " + is_dir + "\n");
  EXPECT_TRUE(unchanged(before, snapshot(d.path())));
}

// ---------------------------------------------------------------------------
// An output that is also an input

enum class Link { symbolic, hard };

void make_link(Link kind, const std::string& target, const std::string& name) {
  if (kind == Link::symbolic) {
    // Relative to the link's own directory, through a detour.
    const std::string rel = "./." + target.substr(target.rfind('/'));
    ASSERT_EQ(::symlink(rel.c_str(), name.c_str()), 0) << std::strerror(errno);
  } else {
    ASSERT_EQ(::link(target.c_str(), name.c_str()), 0) << std::strerror(errno);
  }
}

// An output name that reaches one of the input files, through a symbolic
// or a hard link, is refused before the first output is created: the
// input stays byte for byte, the link stays a link, and nothing is written,
// also when the name is one of the later outputs.
TEST(HostileSameFile, ConvertersRefuseToWriteOverAnInput) {
  struct Case {
    const char* label;
    bool varnok;
    std::string output;  // the name that is made a link
    std::string input;   // the input it reaches
    Link link;
    bool detour = false;  // the output prefix goes down and up a directory
  };
  const std::vector<Case> cases = {
      {"varnok A -> piece 1", true, "mdA.018", "game.1", Link::symbolic},
      {"varnok A = piece 3", true, "mdA.018", "game.3", Link::hard},
      {"varnok B -> piece 4", true, "mdB.018", "game.4", Link::symbolic},
      {"varnok B = piece 1", true, "mdB.018", "game.1", Link::hard},
      {"tildra piece 1 -> A", false, "fe.1", "mdA.018", Link::symbolic},
      {"tildra piece 2 = A", false, "fe.2", "mdA.018", Link::hard},
      {"tildra piece 3 -> B", false, "fe.3", "mdB.018", Link::symbolic},
      {"tildra piece 4 = B", false, "fe.4", "mdB.018", Link::hard},
      {"tildra piece 1 = A, named by another path", false, "fe.1", "mdA.018", Link::hard, true},
  };
  const std::string fe = e2e::fe_image(2 * 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    if (c.varnok) {
      e2e::write_pieces(d / "game", fe, e2e::split(fe.size(), kPayload));
    } else {
      e2e::write_file(d / "mdA.018", mgd2_unit(fe, 0));
      e2e::write_file(d / "mdB.018", mgd2_unit(fe, 1));
    }
    make_link(c.link, d / c.input, d / c.output);
    auto expected = snapshot(d.path());

    if (c.detour) {
      ASSERT_TRUE(std::filesystem::create_directory(d / "sub"));
    }
    const std::string out_prefix =
        std::string(c.detour ? "sub/../" : "") + (c.varnok ? "md" : "fe");
    const std::string shown = (c.detour ? "sub/../" : "") + c.output;
    const RunResult r = c.varnok ? run_in(d.path(), kVarnok, {"game", out_prefix})
                                 : run_in(d.path(), kTildra, {"md", out_prefix});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "Error: '" + shown + "' is one of the input files\n");
    EXPECT_EQ(r.out, c.varnok ? checking("game", 5) + "Game file size: 16Mb\n" : "");
    if (c.detour) expected["sub"] = "directory";
    EXPECT_TRUE(unchanged(expected, snapshot(d.path())));
    EXPECT_EQ(is_symlink(d / c.output), c.link == Link::symbolic);
  }
}

// oskrim may write onto its own input: a forward copy of the range to the
// start of the same file. The result is data[start, start + length) at
// offset 0 (cut at the end of the file) and the rest as it was, the length
// unchanged; the same whether the file is named twice or reached through
// a link.
TEST(HostileSameFile, OskrimCopiesARangeOntoTheStartOfItsOwnInput) {
  struct Range {
    std::size_t start;
    std::size_t length;
  };
  const std::size_t size = 200000;
  const std::vector<Range> ranges = {
      {0, size},      {1, size},   {1, 10},    {32767, 100000}, {32768, 65536},  {65536, 32768},
      {100000, size}, {199999, 5}, {size, 10}, {5, 0},          {12345, 131073},
  };
  const std::string data = pattern(size, 7);
  // The output named as the input itself (std::nullopt), or through a link.
  for (std::optional<Link> link : {std::optional<Link>(), std::optional<Link>(Link::symbolic),
                                   std::optional<Link>(Link::hard)}) {
    const std::string how = !link                     ? "same name"
                            : *link == Link::symbolic ? "symbolic link"
                                                      : "hard link";
    for (const Range& g : ranges) {
      SCOPED_TRACE(how + ", start " + std::to_string(g.start) + ", length " +
                   std::to_string(g.length));
      e2e::TempDir d;
      e2e::write_file(d / "data", data);
      const std::string out = link ? "alias" : "data";
      if (link) make_link(*link, d / "data", d / "alias");
      const RunResult r = run_in(d.path(), kOskrim,
                                 {"data", out, std::to_string(g.start), std::to_string(g.length)});
      EXPECT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(r.err, "");
      std::string expected = data;
      const std::size_t n = std::min(g.length, size - std::min(g.start, size));
      for (std::size_t i = 0; i < n; ++i) expected[i] = data[g.start + i];
      const std::string got = e2e::read_file(d / "data");
      EXPECT_TRUE(got == expected)
          << got.size() << " bytes; first difference at byte " << first_difference(got, expected);
      EXPECT_EQ(is_symlink(d / "alias"), link == Link::symbolic);
    }
  }
}

// ---------------------------------------------------------------------------
// Outputs reached through symbolic links, and outputs that cannot be written

// An output name that is a symbolic link into another directory is written
// through: the target gets the bytes (a converter empties it first, oskrim
// writes over it without shortening it), a dangling link's target is
// created, and the link itself stays as it was.
TEST(HostileOutputs, SymlinkedOutputsAreWrittenThrough) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "emscripten's file system creates no file through a dangling symbolic link");
  e2e::TempDir d;
  e2e::TempDir other;
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(d / "game", fe, {kPayload, kPayload});
  const std::string old_bytes = pattern(2 * kUnit + 3, 3);

  // varnok: an existing target, longer than the output.
  e2e::write_file(other / "image", old_bytes);
  ASSERT_EQ(::symlink((other / "image").c_str(), (d / "mdA.008").c_str()), 0);
  RunResult r = run_in(d.path(), kVarnok, {"game", "md"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(e2e::same_image("image", e2e::read_file(other / "image"), mgd2_unit(fe, 0)));
  EXPECT_TRUE(is_symlink(d / "mdA.008"));

  // varnok: a dangling link; its target is made.
  ASSERT_EQ(::symlink((other / "new-image").c_str(), (d / "xA.008").c_str()), 0);
  r = run_in(d.path(), kVarnok, {"game", "x"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(e2e::same_image("new-image", e2e::read_file(other / "new-image"), mgd2_unit(fe, 0)));
  EXPECT_TRUE(is_symlink(d / "xA.008"));

  // tildra, reading mdA.008 (through its link): piece 1 into an existing
  // file, piece 2 through a dangling relative link.
  e2e::write_file(other / "piece1", old_bytes);
  ASSERT_EQ(::symlink((other / "piece1").c_str(), (d / "fe.1").c_str()), 0);
  const std::string relative =
      "../" + std::filesystem::path(other.path()).filename().string() + "/piece2";
  ASSERT_EQ(::symlink(relative.c_str(), (d / "fe.2").c_str()), 0);
  r = run_in(d.path(), kTildra, {"md", "fe"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(other / "piece1"), tildra_piece(fe, 1, false));
  EXPECT_EQ(e2e::read_file(other / "piece2"), tildra_piece(fe, 2, true));
  EXPECT_TRUE(is_symlink(d / "fe.1"));
  EXPECT_TRUE(is_symlink(d / "fe.2"));

  // oskrim: an existing target keeps its tail; a dangling link's target is made.
  e2e::write_file(other / "cut", old_bytes.substr(0, 5000));
  ASSERT_EQ(::symlink((other / "cut").c_str(), (d / "cut").c_str()), 0);
  ASSERT_EQ(::symlink((other / "new-cut").c_str(), (d / "new-cut").c_str()), 0);
  r = run_in(d.path(), kOskrim, {"game.1", "cut", "512", "1000"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(e2e::read_file(other / "cut"), fe.substr(0, 1000) + old_bytes.substr(1000, 4000));
  r = run_in(d.path(), kOskrim, {"game.1", "new-cut", "512", "1000"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(e2e::read_file(other / "new-cut"), fe.substr(0, 1000));
  EXPECT_TRUE(is_symlink(d / "cut"));
  EXPECT_TRUE(is_symlink(d / "new-cut"));

  std::vector<std::string> expected = {"cut", "image", "new-cut", "new-image", "piece1", "piece2"};
  EXPECT_EQ(e2e::list_dir(other.path()), expected);
}

struct Unwritable {
  const char* label;
  const std::string& exe;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

// The set of inputs every case of the unwritable outputs starts from: an
// 8 Mbit piece set, its MGD2 image file and a small data file.
void make_inputs(const std::string& dir, const std::string& fe) {
  e2e::write_file(dir + "/game.1", e2e::piece_header(1) + fe);
  e2e::write_file(dir + "/mdA.008", mgd2_unit(fe, 0));
  e2e::write_file(dir + "/data", pattern(1000));
}

// An output whose directory is a regular file, or which is a directory
// itself: the system's text, exit status 1, and nothing changed.
// (Permission bits would not stop a test run as root.)
TEST(HostileOutputs, OutputsThatCannotBeWritten) {
  // Windows reports a path through a file as missing; the WebAssembly
  // module's file system finds no permission to search a file.
  const std::string not_dir = std::strerror(e2e::windows_tools() ? ENOENT
                                            : e2e::web_tools()   ? EACCES
                                                                 : ENOTDIR);
  const std::string is_dir = e2e::directory_write_text();
  const std::string head = checking("game", 2) + "Game file size: 8Mb\n";
  const std::vector<Unwritable> cases = {
      {"varnok under a file",
       kVarnok,
       {"game", "data/md"},
       head,
       "error openning data/mdA.008: " + not_dir + "\n"},
      {"tildra under a file",
       kTildra,
       {"md", "data/fe"},
       tildra_reading("mdA.008"),
       "error openning data/fe.1: " + not_dir + "\n"},
      {"oskrim under a file",
       kOskrim,
       {"game.1", "data/out", "0", "10"},
       "",
       "Error: cannot open 'data/out': " + not_dir + "\n"},
      {"varnok onto a directory",
       kVarnok,
       {"game", "dir/x"},
       head,
       "error openning dir/xA.008: " + is_dir + "\n"},
      {"tildra onto a directory",
       kTildra,
       {"md", "dir/x"},
       tildra_reading("mdA.008"),
       "error openning dir/x.1: " + is_dir + "\n"},
  };
  const std::string fe = e2e::fe_image(128);
  for (const Unwritable& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    make_inputs(d.path(), fe);
    ASSERT_TRUE(std::filesystem::create_directories(d / "dir/xA.008"));
    ASSERT_TRUE(std::filesystem::create_directories(d / "dir/x.1"));
    const auto before = snapshot(d.path());
    const auto before_dir = snapshot(d / "dir");
    const RunResult r = run_in(d.path(), c.exe, c.args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
    EXPECT_TRUE(unchanged(before_dir, snapshot(d / "dir")));
  }
}

const std::string kUnshare = "/usr/bin/unshare";

// Runs `exe` (a tool, through the launcher when there is one, or with
// `tool` false a program of this system) in a mount namespace of its own in
// which `ro_dir` (an absolute path) is bound read-only onto itself. The
// working directory is `cwd`, entered before the mount: names must reach
// `ro_dir` through its path.
RunResult run_with_read_only(const std::string& ro_dir, const std::string& cwd,
                             const std::string& exe, const std::vector<std::string>& args,
                             bool tool = true) {
  std::vector<std::string> all = {
      "-rm", "/bin/sh", "-c", "mount --bind -o ro \"$0\" \"$0\" || exit 125; exec \"$@\"", ro_dir};
  std::vector<std::string> command = {exe};
  command.insert(command.end(), args.begin(), args.end());
  if (tool) command = e2e::tool_command(exe, args);
  all.insert(all.end(), command.begin(), command.end());
  RunOptions options = e2e::in_dir(cwd);
  options.through_launcher = false;
  return e2e::run(kUnshare, all, options);
}

// On a read-only file system an existing output cannot be opened for
// writing: the system's text, exit status 1, the old file unchanged. Input
// on it is read as usual. Needs a mount namespace (unshare); skipped where
// the sandbox has none.
TEST(HostileOutputs, ReadOnlyFileSystem) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("a Linux mount namespace around the tool");
  if (::access(kUnshare.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << kUnshare;
  e2e::TempDir ro;
  e2e::TempDir rw;
  {
    // A write into the bound directory must fail for the system's reason.
    const RunResult probe = run_with_read_only(ro.path(), rw.path(), "/bin/sh",
                                               {"-c", ": > \"$0\"/probe", ro.path()}, false);
    if (probe.exit_code == 0 || probe.exit_code == 125 ||
        probe.err.find(std::strerror(EROFS)) == std::string::npos || e2e::exists(ro / "probe")) {
      GTEST_SKIP() << "no read-only bind mount in this sandbox: " << probe;
    }
  }
  const std::string erofs = std::strerror(EROFS);
  const std::string fe = e2e::fe_image(128);
  make_inputs(ro.path(), fe);
  e2e::write_file(ro / "old", pattern(3000, 2));
  const std::string head = checking(ro / "game", 2) + "Game file size: 8Mb\n";
  const std::vector<Unwritable> cases = {
      {"varnok",
       kVarnok,
       {ro / "game", ro / "md"},
       head,
       "error openning " + (ro / "mdA.008") + ": " + erofs + "\n"},
      {"tildra",
       kTildra,
       {ro / "md", ro / "game"},
       tildra_reading(ro / "mdA.008"),
       "error openning " + (ro / "game.1") + ": " + erofs + "\n"},
      {"oskrim",
       kOskrim,
       {ro / "data", ro / "old", "0", "10"},
       "",
       "Error: cannot open '" + (ro / "old") + "': " + erofs + "\n"},
      {"oskrim onto its input",
       kOskrim,
       {ro / "data", ro / "data", "5", "10"},
       "",
       "Error: cannot open '" + (ro / "data") + "': " + erofs + "\n"},
  };
  const auto before = snapshot(ro.path());
  for (const Unwritable& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = run_with_read_only(ro.path(), rw.path(), c.exe, c.args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(unchanged(before, snapshot(ro.path())));
  }

  // Reading from the read-only file system, writing elsewhere.
  const RunResult r = run_with_read_only(ro.path(), rw.path(), kVarnok, {ro / "game", rw / "md"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(e2e::same_image("mdA.008", e2e::read_file(rw / "mdA.008"), mgd2_unit(fe, 0)));
  EXPECT_TRUE(unchanged(before, snapshot(ro.path())));
}

// ---------------------------------------------------------------------------
// Signals while the pause waits

struct SignalCase {
  bool varnok;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << (c.varnok ? "varnok " : "tildra ") << ::strsignal(c.signal);
}

class HostileSignals : public ::testing::TestWithParam<SignalCase> {};

// A signal that arrives while the pause waits for its key (the terminal
// without echo and out of canonical mode) ends the program by that signal,
// and the terminal is left with the settings it had before the run. The
// files finished before the pause stay complete; no later one is begun.
// SIGINT cannot come from the keyboard then, but kill can send it.
TEST_P(HostileSignals, EndThePauseAndRestoreTheTerminal) {
  E2E_SKIP_FOR_WEB_TOOLS("POSIX signals and a pseudo-terminal");
  E2E_SKIP_FOR_WINDOWS_TOOLS("POSIX signals and a pseudo-terminal");
  const SignalCase c = GetParam();
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(2 * 128);
  std::string shown;
  if (c.varnok) {
    e2e::write_pieces(d / "game", fe, e2e::split(fe.size(), kPayload));
    shown =
        "Checking for game.1's existence...\r\nChecking for game.2's existence...\r\n"
        "Checking for game.3's existence...\r\nChecking for game.4's existence...\r\n"
        "Checking for game.5's existence...\r\nGame file size: 16Mb\r\n"
        "Writing 'mdA.018'... finished!\r\n" +
        kPrompt;
  } else {
    e2e::write_file(d / "mdA.018", mgd2_unit(fe, 0));
    e2e::write_file(d / "mdB.018", mgd2_unit(fe, 1));
    shown =
        "reading file 'mdA.018'...\r\nwriting 'fe.1'... finished!\r\n"
        "writing 'fe.2'... finished!\r\nreading file 'mdB.018'...\r\n"
        "writing 'fe.3'... finished!\r\n" +
        kPrompt;
  }
  const std::string exe = c.varnok ? kVarnok : kTildra;
  e2e::PtySession s(exe,
                    c.varnok ? std::vector<std::string>{"-p", "game", "md"}
                             : std::vector<std::string>{"-p", "md", "fe"},
                    d.path());
  ASSERT_TRUE((s.settings_before().c_lflag & ICANON) != 0);
  s.resume();
  ASSERT_TRUE(s.wait_for_text(shown));
  ASSERT_TRUE(s.wait_for_key_wait());
  const pid_t pid = child_running(exe);
  ASSERT_GT(pid, 0) << "cannot find the process";
  ASSERT_EQ(::kill(pid, c.signal), 0) << std::strerror(errno);

  EXPECT_EQ(s.wait_exit(), 128 + c.signal) << s.output();
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  EXPECT_EQ(s.output(), shown);
  if (c.varnok) {
    EXPECT_TRUE(e2e::same_image("mdA.018", e2e::read_file(d / "mdA.018"), mgd2_unit(fe, 0)));
    EXPECT_FALSE(e2e::exists(d / "mdB.018"));
  } else {
    for (std::size_t n = 1; n <= 3; ++n) {
      EXPECT_EQ(e2e::read_file(d / ("fe." + std::to_string(n))), tildra_piece(fe, n, false));
    }
    EXPECT_FALSE(e2e::exists(d / "fe.4"));
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileSignals,
                         ::testing::Values(SignalCase{true, SIGTERM}, SignalCase{true, SIGHUP},
                                           SignalCase{true, SIGINT}, SignalCase{false, SIGTERM},
                                           SignalCase{false, SIGHUP}, SignalCase{false, SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           const int sig = param.param.signal;
                           return std::string(param.param.varnok ? "Varnok" : "Tildra") +
                                  (sig == SIGTERM  ? "Sigterm"
                                   : sig == SIGHUP ? "Sighup"
                                                   : "Sigint");
                         });

}  // namespace
