// End-to-end tests of what a new user runs into: a file left by an earlier,
// longer run beside the set just written, the pause prompt with standard
// output sent to a file, and a set of more pieces than the soft limit on
// open files.
//
// Expected files come from the layout (expected.h): MGD2 unit u of FE image
// data holds its half-blocks in the order u * 128 + (j < 64 ? 2j : 2(j-64)+1),
// and piece n that tildra writes carries FE bytes (n - 1) * 524,288 on.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::checking;
using e2e::Conversion;
using e2e::kFinished;
using e2e::kHalfBlock;
using e2e::kPrompt;
using e2e::kUnit;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::tildra_conversion;
using e2e::varnok_conversion;

const std::string kVarnok = VARNOK_PATH;
const std::string kTildra = TILDRA_PATH;

std::string left_over_warning(const std::string& name) {
  return "Warning: '" + name +
         "' is left from an earlier run and is not part of this set; remove it before "
         "converting the set again\n";
}

// FE image data of `mbit` Mbit; `seed` 0 is the half-block index pattern,
// any other seed a pattern of its own, so that two runs write different
// bytes to the same names.
std::string image_data(std::size_t mbit, unsigned seed) {
  const std::size_t halves = mbit / 8 * 128;
  return seed == 0 ? e2e::fe_image(halves) : e2e::pattern(halves * kHalfBlock, seed);
}

// ---------------------------------------------------------------------------
// A file left by an earlier run

struct LeftOverCase {
  const char* label;
  bool tildra;
  std::size_t earlier_mbit;  // the size converted first to the same names; 0: none
  std::size_t mbit;          // the size converted then
  const char* warned;        // the name the second run warns about; null: no warning
  const char* planted;       // a file made before any run; null: none
};

void PrintTo(const LeftOverCase& c, std::ostream* os) { *os << c.label; }

class LeftOver : public ::testing::TestWithParam<LeftOverCase> {};

// Each run writes its whole set with exit status 0 and removes nothing; the
// files of the earlier run past the new set stay as they were. Only the
// name that follows the set in its own naming counts: the next piece
// number, or the next letter with the same extension (another extension is
// another set, which tildra does not mix in), and no letter after 'Z'.
TEST_P(LeftOver, WarnsAboutTheNextNameAndKeepsIt) {
  const LeftOverCase c = GetParam();
  e2e::TempDir dir;
  const std::string out = c.tildra ? "DBALLZ" : "md";
  const std::string& exe = c.tildra ? kTildra : kVarnok;
  const auto convert = [&](const std::string& in, std::size_t mbit, unsigned seed) {
    const std::string fe = image_data(mbit, seed);
    return c.tildra ? tildra_conversion(dir, in, out, fe, mbit)
                    : varnok_conversion(dir, in, out, fe, mbit);
  };
  std::vector<std::string> names;
  if (c.planted != nullptr) {
    e2e::write_file(dir / c.planted, "planted");
    names.push_back(c.planted);
  }

  e2e::Snapshot earlier;
  if (c.earlier_mbit != 0) {
    const Conversion first = convert("old", c.earlier_mbit, 7);
    const RunResult r = e2e::run(exe, {"old", out}, e2e::in_dir(dir.path()));
    ASSERT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "") << "nothing was there before the first run";
    EXPECT_EQ(r.out, first.out);
    for (const auto& [name, bytes] : first.outputs) {
      EXPECT_TRUE(e2e::same_image(name, e2e::read_file(dir / name), bytes));
      names.push_back(name);
    }
    names.insert(names.end(), first.inputs.begin(), first.inputs.end());
    earlier = e2e::snapshot(dir.path());
  }

  const Conversion second = convert("new", c.mbit, 0);
  const RunResult r = e2e::run(exe, {"new", out}, e2e::in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, second.out);
  EXPECT_EQ(r.err, c.warned != nullptr ? left_over_warning(c.warned) : "");
  for (const auto& [name, bytes] : second.outputs) {
    EXPECT_TRUE(e2e::same_image(name, e2e::read_file(dir / name), bytes));
    names.push_back(name);
  }
  names.insert(names.end(), second.inputs.begin(), second.inputs.end());
  // What the second run did not write is as the first run left it.
  if (c.earlier_mbit != 0) {
    e2e::Snapshot after = e2e::snapshot(dir.path());
    for (const std::string& name : second.inputs) after.erase(name);
    for (const auto& written : second.outputs) {
      after.erase(written.first);
      earlier.erase(written.first);
    }
    EXPECT_TRUE(e2e::unchanged(earlier, after));
  }
  if (c.planted != nullptr) {
    EXPECT_EQ(e2e::read_file(dir / c.planted), "planted");
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(e2e::list_dir(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Newcomer, LeftOver,
    ::testing::Values(LeftOverCase{"TildraShorterAfterLonger", true, 24, 16, "DBALLZ.5", nullptr},
                      LeftOverCase{"TildraOneUnitAfterThree", true, 24, 8, "DBALLZ.3", nullptr},
                      LeftOverCase{"TildraSameSizeAgain", true, 16, 16, nullptr, nullptr},
                      LeftOverCase{"TildraLongerAfterShorter", true, 16, 24, nullptr, nullptr},
                      LeftOverCase{"VarnokShorterAfterLonger", false, 32, 24, "mdD.038", nullptr},
                      LeftOverCase{"VarnokSameSizeAgain", false, 24, 24, nullptr, nullptr},
                      LeftOverCase{"VarnokOtherExtensionIsAnotherSet", false, 24, 16, nullptr,
                                   nullptr},
                      // The character after 'Z' names no file of the set.
                      LeftOverCase{"VarnokLetterZLast", false, 0, 208, nullptr, "md[.038"},
                      LeftOverCase{"TildraFreshPrefix", true, 0, 16, nullptr, nullptr},
                      LeftOverCase{"VarnokFreshPrefix", false, 0, 8, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<LeftOverCase>& param) { return param.param.label; });

// The next name is looked up as a directory entry: a symbolic link whose
// target is gone is there all the same, and a later run would stop on it.
TEST(NewcomerLeftOverLink, DanglingLinkIsWarnedAbout) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  e2e::TempDir dir;
  const std::string fe = image_data(16, 0);
  const Conversion c = tildra_conversion(dir, "new", "DBALLZ", fe, 16);
  ASSERT_EQ(::symlink("gone", (dir / "DBALLZ.5").c_str()), 0) << std::strerror(errno);
  const RunResult r = e2e::run(kTildra, {"new", "DBALLZ"}, e2e::in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, left_over_warning("DBALLZ.5"));
  EXPECT_TRUE(e2e::is_symlink(dir / "DBALLZ.5"));
  for (const auto& [name, bytes] : c.outputs) EXPECT_EQ(e2e::read_file(dir / name), bytes) << name;
}

// ---------------------------------------------------------------------------
// The pause prompt with standard output in a file

struct PromptCase {
  const char* label;
  bool varnok;
  bool stderr_to_file;  // then the prompt reaches the terminal through /dev/tty
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.label; }

class PromptOnTheTerminal : public ::testing::TestWithParam<PromptCase> {};

// Standard input is the terminal, standard output a file: the prompt and its
// line end show on the terminal, and the file still holds the whole output
// with the prompt in its place. One key ends the pause.
TEST_P(PromptOnTheTerminal, WhenStandardOutputIsAFile) {
  E2E_SKIP_FOR_WEB_TOOLS("no terminal: the module's streams are node's pipes and files");
  E2E_SKIP_FOR_WINDOWS_TOOLS("a pseudo-terminal is no Windows console");
  const PromptCase c = GetParam();
  e2e::TempDir dir;
  const std::string fe = e2e::fe_image(2 * 128);
  std::string expected;
  std::vector<std::string> args;
  if (c.varnok) {
    e2e::write_pieces(dir / "game", fe, e2e::split(fe.size(), kUnit / 2));
    args = {"-p", "game", "md"};
    expected = checking("game", 5) + "Game file size: 16Mb\n" + e2e::varnok_writing("mdA.018") +
               kPrompt + "\n" + e2e::varnok_writing("mdB.018");
  } else {
    e2e::write_file(dir / "mdA.018", e2e::mgd2_unit(fe, 0));
    e2e::write_file(dir / "mdB.018", e2e::mgd2_unit(fe, 1));
    args = {"-p", "md", "fe"};
    expected = e2e::tildra_reading("mdA.018") + e2e::tildra_writing("fe.1") +
               e2e::tildra_writing("fe.2") + e2e::tildra_reading("mdB.018") +
               e2e::tildra_writing("fe.3") + kPrompt + "\n" + e2e::tildra_writing("fe.4") +
               kFinished;
  }
  std::vector<std::string> shell = {
      "-c", std::string("exec \"$0\" \"$@\" > out.txt") + (c.stderr_to_file ? " 2> err.txt" : "")};
  const std::vector<std::string> command = e2e::tool_command(c.varnok ? kVarnok : kTildra, args);
  shell.insert(shell.end(), command.begin(), command.end());

  e2e::PtySession s("/bin/sh", shell, dir.path(), false);
  s.resume();
  ASSERT_TRUE(s.wait_for_text(kPrompt));
  ASSERT_TRUE(s.wait_for_key_wait());
  s.pump_for(0.2);
  EXPECT_EQ(s.output(), kPrompt) << "the terminal shows the prompt alone while the pause waits";
  s.type("k");
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
  EXPECT_EQ(s.output(), kPrompt + "\r\n");
  EXPECT_EQ(e2e::read_file(dir / "out.txt"), expected);
  if (c.stderr_to_file) {
    EXPECT_EQ(e2e::read_file(dir / "err.txt"), "");
  }
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  if (c.varnok) {
    EXPECT_TRUE(e2e::same_image("mdB.018", e2e::read_file(dir / "mdB.018"), e2e::mgd2_unit(fe, 1)));
  } else {
    EXPECT_EQ(e2e::read_file(dir / "fe.4"), e2e::tildra_piece(fe, 4, true));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Newcomer, PromptOnTheTerminal,
    ::testing::Values(PromptCase{"VarnokOnStandardError", true, false},
                      PromptCase{"VarnokOnTheControllingTerminal", true, true},
                      PromptCase{"TildraOnStandardError", false, false},
                      PromptCase{"TildraOnTheControllingTerminal", false, true}),
    [](const ::testing::TestParamInfo<PromptCase>& param) { return param.param.label; });

// ---------------------------------------------------------------------------
// More pieces than the soft limit on open files

// varnok keeps every piece open. 256 pieces of one half-block each (16 Mbit)
// under a soft limit of 64 convert when the hard limit leaves room; with the
// hard limit at 64 too, the same set fails, which shows that the set is
// beyond the soft limit.
TEST(NewcomerOpenFiles, MorePiecesThanTheSoftLimit) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "the module's file system has no file limit, and a handle limit starves node itself");
  E2E_SKIP_FOR_WINDOWS_TOOLS("the C runtime has a limit of its own, with no soft limit");
  constexpr int kPieces = 256;
  constexpr long long kSoft = 64;
  constexpr long long kHard = 1024;
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0) << std::strerror(errno);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < static_cast<rlim_t>(kHard)) {
    GTEST_SKIP() << "the hard limit on open files is " << own.rlim_max << ", below " << kHard;
  }
  e2e::TempDir dir;
  const std::string fe = e2e::fe_image(kPieces);
  e2e::write_pieces(dir / "game", fe, e2e::split(fe.size(), kHalfBlock));

  RunOptions options = e2e::in_dir(dir.path());
  options.nofile_limit = kHard;
  options.nofile_soft_limit = kSoft;
  RunResult r = e2e::run(kVarnok, {"game", "md"}, options);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking("game", kPieces + 1) + "Game file size: 16Mb\n" +
                       e2e::varnok_writing("mdA.018") + e2e::varnok_writing("mdB.018"));
  EXPECT_TRUE(e2e::same_image("mdA.018", e2e::read_file(dir / "mdA.018"), e2e::mgd2_unit(fe, 0)));
  EXPECT_TRUE(e2e::same_image("mdB.018", e2e::read_file(dir / "mdB.018"), e2e::mgd2_unit(fe, 1)));

  // The control: no room above the soft limit.
  e2e::TempDir tight;
  e2e::write_pieces(tight / "game", fe, e2e::split(fe.size(), kHalfBlock));
  options = e2e::in_dir(tight.path());
  options.nofile_limit = kSoft;
  // A sanitized build's leak check needs handles of its own at the exit,
  // and the pieces hold them all.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                        ":detect_leaks=0");
  r = e2e::run(kVarnok, {"game", "md"}, options);
  EXPECT_EQ(r.exit_code, 1) << r;
  const std::string tail = std::string(": ") + std::strerror(EMFILE) + "\n";
  ASSERT_GE(r.err.size(), tail.size()) << r;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r;
  EXPECT_EQ(e2e::list_dir(tight.path()).size(), static_cast<std::size_t>(kPieces));
}

// ---------------------------------------------------------------------------
// A folder as the output prefix

// An output prefix that ends with a path separator names a folder: the
// names made from it are bare letters or hidden pieces inside it. The run
// goes on as asked, after a warning with the names it will make; a prefix
// beside a folder of the same name makes ordinary names and no warning.
TEST(NewcomerFolderPrefix, IsWarnedAboutWithTheNamesItMakes) {
  struct Case {
    const char* label;
    bool tildra;
    std::string out;      // the output prefix
    std::string first;    // the first name it makes
    std::string warning;  // on standard error, before the first file
  };
  const std::vector<Case> cases = {
      {"tildra into out/", true, "out/", "out/.1",
       "Warning: the output prefix 'out/' ends with a path separator, so the pieces will be "
       "named 'out/.1', 'out/.2', ...\n"},
      {"varnok into floppy/", false, "floppy/", "floppy/A.018",
       "Warning: the output prefix 'floppy/' ends with a path separator, so the files will be "
       "named 'floppy/A.018', 'floppy/B.018'\n"},
      {"tildra beside a folder out", true, "out", "out.1", ""},
      {"varnok beside a folder floppy", false, "floppy", "floppyA.018", ""},
  };
  const std::string fe = image_data(16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    ASSERT_EQ(::mkdir((d / "out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((d / "floppy").c_str(), 0755), 0);
    if (c.tildra) {
      e2e::write_file(d / "mdA.018", e2e::mgd2_unit(fe, 0));
      e2e::write_file(d / "mdB.018", e2e::mgd2_unit(fe, 1));
    } else {
      e2e::write_pieces(d / "thor", fe, e2e::split(fe.size(), e2e::kPayload));
    }
    RunOptions options = e2e::in_dir(d.path());
    options.stderr_to_stdout = true;  // the warning's place among the progress lines
    const RunResult r =
        e2e::run(c.tildra ? kTildra : kVarnok, {c.tildra ? "md" : "thor", c.out}, options);
    EXPECT_EQ(r.exit_code, 0) << r;
    const std::string first_progress =
        c.tildra ? "reading file 'mdA.018'...\n" : "Game file size: 16Mb\n";
    const std::size_t at = r.out.find(first_progress);
    ASSERT_NE(at, std::string::npos) << r;
    if (c.tildra) {
      EXPECT_EQ(r.out.substr(0, c.warning.size()), c.warning) << r;
    } else {
      EXPECT_EQ(r.out.substr(at + first_progress.size(), c.warning.size()), c.warning) << r;
    }
    if (c.warning.empty()) {
      EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r;
    }
    EXPECT_TRUE(e2e::exists(d / c.first));
  }
}

}  // namespace
