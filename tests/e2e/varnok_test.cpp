// End-to-end tests of varnok, the FE-to-MGD2 converter: the built program is
// run on piece sets made here, and its output streams, exit status and
// every byte of every output file are checked.
//
// Expected images are computed from the layout: position j (0 to 127, in
// half-blocks) of MGD2 output file u holds FE half-block
//   u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1)   for interlaced input,
//   u * 128 + j                                        with -n.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::checking;
using e2e::kHalfBlock;
using e2e::kHeader;
using e2e::kMbit;
using e2e::kPrompt;
using e2e::kUnit;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::to_crlf;
using e2e::varnok_writing;

const std::string kVarnok = VARNOK_PATH;

// The four usage texts, in order.
const std::string kUsage =
    "\nVARNOK v1.0  SEGA Flying Eagle / Double Pro Fighter to MGD2 converter\n"
    "\t\twritten by Quorlin\n\n"
    "Usage : VARNOK -[np] {in-file-prefix} {output-file-prefix}\n\n"
    "  The input-file can be any size in FE format with a total size of\n"
    "8M/16M/24M/32M/40M...\n\nOptions:\n"
    "  -n : Non-interlaced format (most FE format >= 16M is interlaced)\n"
    "  -p : PAUSE after each 8M file is created\n\nExample:\n\n"
    "\tVARNOK -p c:\\temp\\thor b:\\md24017\n\n"
    "   will convert c:\\temp\\thor.1, c:\\temp\\thor.2, .. into MD24017A.018,\n"
    "MD24017B.018 and MD24017C.018 on drive B with pause after each file is\n"
    "written.\n  ";

// The FE half-block that lands at position j of output file u.
std::size_t fe_half_for(std::size_t u, std::size_t j, bool interlaced) {
  if (!interlaced) return u * 128 + j;
  return u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1);
}

// Output file u as it must be, built half-block by half-block from `fe`.
std::string expected_file(const std::string& fe, std::size_t u, bool interlaced) {
  std::string file;
  for (std::size_t j = 0; j < 128; ++j) {
    file += fe.substr(fe_half_for(u, j, interlaced) * kHalfBlock, kHalfBlock);
  }
  return file;
}

std::string output_name(const std::string& prefix, std::size_t u, const std::string& ext) {
  return prefix + static_cast<char>('A' + u) + "." + ext;
}

// The lines of the output loop for `units` files, with the prompt between
// files when `pause`.
std::string writing(const std::string& prefix, std::size_t units, const std::string& ext,
                    bool pause = false) {
  std::string text;
  for (std::size_t u = 0; u < units; ++u) {
    text += varnok_writing(output_name(prefix, u, ext));
    if (pause && u + 1 < units) text += kPrompt + "\n";
  }
  return text;
}

std::string extension_for(std::size_t mbit) {
  return mbit == 8 ? "008" : mbit == 16 ? "018" : "038";
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class Varnok : public ::testing::Test {
 protected:
  RunResult varnok(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return e2e::run(kVarnok, args, options);
  }

  // The piece names prefix.1 to prefix.count, as list_dir shows them.
  std::vector<std::string> piece_names(int count, const std::string& base = "game") {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) names.push_back(base + "." + std::to_string(n));
    return names;
  }

  // Checks every output file against the image, and that no other file was
  // written beside the given inputs.
  void expect_outputs(const std::string& fe, std::size_t units, bool interlaced,
                      const std::string& ext, std::vector<std::string> inputs) {
    std::vector<std::string> names = std::move(inputs);
    for (std::size_t u = 0; u < units; ++u) {
      const std::string name = output_name(out, u, ext);
      names.push_back(base_name(name));
      EXPECT_TRUE(
          e2e::same_image(base_name(name), e2e::read_file(name), expected_file(fe, u, interlaced)));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(e2e::list_dir(dir.path()), names);
  }

  e2e::TempDir dir;
  const std::string in = dir / "game";
  const std::string out = dir / "md";
};

// ---------------------------------------------------------------------------
// Main paths

struct SizeCase {
  std::size_t mbit;
  bool interlaced;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.mbit << " Mbit, " << (c.interlaced ? "interlaced" : "-n");
}

class VarnokSizes : public Varnok, public ::testing::WithParamInterface<SizeCase> {};

// Pieces of 524,288 payload bytes, as the other converter writes them; 40
// Mbit is ten pieces, more than a fixed table of nine would hold.
TEST_P(VarnokSizes, ConvertsEveryByteToItsPlace) {
  const SizeCase c = GetParam();
  const std::size_t units = c.mbit / 8;
  const std::string fe = e2e::fe_image(units * 128);
  const std::vector<std::size_t> payloads = e2e::split(fe.size(), kUnit / 2);
  e2e::write_pieces(in, fe, payloads);
  const int pieces = static_cast<int>(payloads.size());

  std::vector<std::string> args = {in, out};
  if (!c.interlaced) args.insert(args.begin(), "-n");
  const RunResult r = varnok(args);

  const std::string ext = extension_for(c.mbit);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking(in, pieces + 1) + "Game file size: " + std::to_string(c.mbit) + "Mb\n" +
                       writing(out, units, ext));
  expect_outputs(fe, units, c.interlaced, ext, piece_names(pieces));
}

INSTANTIATE_TEST_SUITE_P(AllSizes, VarnokSizes,
                         ::testing::Values(SizeCase{8, true}, SizeCase{16, true},
                                           SizeCase{24, true}, SizeCase{32, true},
                                           SizeCase{40, true}, SizeCase{8, false},
                                           SizeCase{16, false}, SizeCase{24, false},
                                           SizeCase{32, false}, SizeCase{40, false}),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                           return std::to_string(param.param.mbit) + "Mbit" +
                                  (param.param.interlaced ? "Interlaced" : "NonInterlaced");
                         });

// However the FE image data is cut into pieces, the output is that of the
// same data in one piece: blocks are counted over the whole image.
TEST_F(Varnok, PieceBoundariesDoNotMatter) {
  struct Case {
    const char* name;
    std::vector<std::size_t> payloads;
  };
  const std::size_t total = 2 * kUnit;  // 16 Mbit
  const std::vector<Case> cases = {
      {"one piece", {total}},
      // 65 half-blocks each: every piece boundary falls inside a block.
      {"odd half-blocks", e2e::split(total, 532480)},
      {"512-byte piece in the middle", {kUnit, 0, kUnit}},
      {"uneven pieces", {kHalfBlock, 3 * kHalfBlock, total - 5 * kHalfBlock, kHalfBlock}},
  };
  const std::string fe = e2e::fe_image(total / kHalfBlock);
  for (const Case& c : cases) {
    for (bool interlaced : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ", -n"));
      e2e::TempDir d;
      const std::string pin = d / "game";
      const std::string pout = d / "md";
      e2e::write_pieces(pin, fe, c.payloads);
      std::vector<std::string> args = {pin, pout};
      if (!interlaced) args.insert(args.begin(), "-n");
      const RunResult r = e2e::run(kVarnok, args, e2e::in_dir(d.path()));
      const int pieces = static_cast<int>(c.payloads.size());
      EXPECT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out,
                checking(pin, pieces + 1) + "Game file size: 16Mb\n" + writing(pout, 2, "018"));
      for (std::size_t u = 0; u < 2; ++u) {
        EXPECT_TRUE(e2e::same_image(output_name(pout, u, "018"),
                                    e2e::read_file(output_name(pout, u, "018")),
                                    expected_file(fe, u, interlaced)));
      }
    }
  }
}

// Discovery stops at the first missing number: piece 4 is never opened (it
// would fail the size check) and never read.
TEST_F(Varnok, StopsAtTheFirstMissingPiece) {
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(in, fe, {kUnit / 2, kUnit / 2});
  e2e::write_file(in + ".4", e2e::piece_header(4) + std::string(100, 'x'));

  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking(in, 3) + "Game file size: 8Mb\n" + writing(out, 1, "008"));
  expect_outputs(fe, 1, true, "008", {"game.1", "game.2", "game.4"});
}

// A name that does not lead to a file ends discovery like a missing one.
// A dangling symbolic link is a piece whose medium is not there, not the
// end of the set: converting the pieces before it would make a game of the
// wrong size. It is reported as an open that failed, and nothing is made.
TEST_F(Varnok, ADanglingSymlinkIsAPieceThatCannotBeOpened) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(in, fe, {kUnit});
  ASSERT_EQ(::symlink("nowhere", (in + ".2").c_str()), 0);

  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + in + ".2: No such file or directory\n");
  EXPECT_EQ(r.out, checking(in, 2));
  EXPECT_EQ(e2e::list_dir(dir.path()), piece_names(2));
}

TEST_F(Varnok, EmptiesAndRewritesAnExistingOutputFile) {
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(in, fe, {kUnit});
  e2e::write_file(out + "A.008", std::string(2 * kUnit + 5, '\xFF'));

  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 0) << r;
  expect_outputs(fe, 1, true, "008", {"game.1"});
}

// Option forms, and the pause when standard input is not a terminal: one
// byte is the key, and the end of input (/dev/null) ends the wait at once.
TEST_F(Varnok, OptionFormsAndThePauseWithoutATerminal) {
  struct Case {
    std::vector<std::string> options;
    std::size_t mbit;
    bool interlaced;
    bool pause;
    std::optional<std::string> stdin_bytes;
  };
  const std::vector<Case> cases = {
      {{"-np"}, 16, false, true, std::nullopt},
      {{"-pn"}, 16, false, true, std::nullopt},
      {{"-n", "-p"}, 16, false, true, std::nullopt},
      {{"-p"}, 24, true, true, std::nullopt},
      {{"-p"}, 24, true, true, std::string("ab")},  // one byte per pause
      {{"-p", "-p"}, 8, true, true, std::nullopt},  // one file: no pause at all
      {{"-n", "-n"}, 16, false, false, std::nullopt},
      {{"-"}, 8, true, false, std::nullopt},  // a lone "-" ends the options
      {{"--"}, 16, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label + std::to_string(c.mbit) + "Mbit");
    e2e::TempDir d;
    const std::string pin = d / "game";
    const std::string pout = d / "md";
    const std::string fe = e2e::fe_image(c.mbit / 8 * 128);
    e2e::write_pieces(pin, fe, {fe.size()});
    std::vector<std::string> args = c.options;
    args.push_back(pin);
    args.push_back(pout);
    RunOptions options;
    options.cwd = d.path();
    options.stdin_bytes = c.stdin_bytes;
    const RunResult r = e2e::run(kVarnok, args, options);

    const std::string ext = extension_for(c.mbit);
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, checking(pin, 2) + "Game file size: " + std::to_string(c.mbit) + "Mb\n" +
                         writing(pout, c.mbit / 8, ext, c.pause));
    for (std::size_t u = 0; u < c.mbit / 8; ++u) {
      EXPECT_TRUE(e2e::same_image(output_name(pout, u, ext),
                                  e2e::read_file(output_name(pout, u, ext)),
                                  expected_file(fe, u, c.interlaced)));
    }
  }
}

// Bytes past the last whole Mbit are left out, with a warning that tells
// how many.
TEST_F(Varnok, WarnsAboutBytesBeyondTheLastWholeMbit) {
  struct Case {
    std::size_t mbit;
    std::size_t extra_halves;
  };
  for (const Case c : {Case{8, 1}, Case{16, 15}}) {
    const std::size_t extra = c.extra_halves * kHalfBlock;
    SCOPED_TRACE(std::to_string(c.mbit) + "Mbit + " + std::to_string(extra));
    e2e::TempDir d;
    const std::string pin = d / "game";
    const std::string pout = d / "md";
    const std::size_t units = c.mbit / 8;
    const std::string fe = e2e::fe_image(units * 128 + c.extra_halves);
    const std::vector<std::size_t> payloads = e2e::split(fe.size(), kUnit / 2);
    e2e::write_pieces(pin, fe, payloads);
    const RunResult r = e2e::run(kVarnok, {pin, pout}, e2e::in_dir(d.path()));

    const std::string ext = extension_for(c.mbit);
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_NE(r.err.find(std::to_string(extra)), std::string::npos) << r;
    EXPECT_EQ(r.out, checking(pin, static_cast<int>(payloads.size()) + 1) + "Game file size: " +
                         std::to_string(c.mbit) + "Mb\n" + writing(pout, units, ext));
    for (std::size_t u = 0; u < units; ++u) {
      EXPECT_TRUE(e2e::same_image(output_name(pout, u, ext),
                                  e2e::read_file(output_name(pout, u, ext)),
                                  expected_file(fe, u, true)));
    }
    EXPECT_FALSE(e2e::exists(output_name(pout, units, ext)));
  }
}

// Standard output that is not a terminal is written in blocks, but flushed
// before every message to standard error: with both into one pipe, the log
// reads in the order things happened, a warning after the size line and an
// open failure after every line announcing a piece.
TEST_F(Varnok, ACombinedLogReadsInOrder) {
  const std::string fe = e2e::fe_image(128 + 1);
  e2e::write_pieces(in, fe, {fe.size()});
  RunOptions options;
  options.stderr_to_stdout = true;
  RunResult r = varnok({in, out}, options);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, checking(in, 2) + "Game file size: 8Mb\n" +
                       "Warning: the last 8192 bytes, less than 1Mb, are not converted\n" +
                       writing(out, 1, "008"));

  const std::string nowhere = dir / "nodir/x";
  r = varnok({in, nowhere}, options);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.out, checking(in, 2) + "Game file size: 8Mb\n" +
                       "Warning: the last 8192 bytes, less than 1Mb, are not converted\n" +
                       "error openning " + nowhere + "A.008: No such file or directory\n");
}

// Names of any length: no 128-character buffer cuts them.
TEST_F(Varnok, HandlesLongNames) {
  const std::string deep = dir / (std::string(100, 'a') + "/" + std::string(100, 'b'));
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  std::string pin = deep + "/in-";
  pin += std::string(300 - pin.size(), 'c');
  std::string pout = deep + "/out-";
  pout += std::string(300 - pout.size(), 'd');
  ASSERT_EQ(pin.size(), 300u);

  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(pin, fe, {kUnit / 2, kUnit / 2});
  RunResult r = varnok({pin, pout});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking(pin, 3) + "Game file size: 8Mb\n" + writing(pout, 1, "008"));
  EXPECT_TRUE(
      e2e::same_image("output", e2e::read_file(pout + "A.008"), expected_file(fe, 0, true)));

  // The open failure shows the whole name too.
  const std::string missing = deep + "/missing/" + std::string(200, 'e');
  r = varnok({pin, missing});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + missing + "A.008: No such file or directory\n");
}

// The largest image the letters name: A to Z, 208 Mbit. The input is sparse
// so that only the output costs disk space.
TEST_F(Varnok, WritesTwentySixFilesFor208Mbit) {
  e2e::write_sparse(in + ".1", static_cast<long long>(kHeader + 26 * kUnit));
  RunOptions options;
  options.timeout_seconds = 60;
  const RunResult r = varnok({in, out}, options);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking(in, 2) + "Game file size: 208Mb\n" + writing(out, 26, "038"));
  std::vector<std::string> names = {"game.1"};
  for (std::size_t u = 0; u < 26; ++u) {
    names.push_back(base_name(output_name(out, u, "038")));
    EXPECT_EQ(e2e::file_size(output_name(out, u, "038")), static_cast<long long>(kUnit));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(e2e::list_dir(dir.path()), names);
}

// The example of the usage text as a Windows user types it, with drive
// letters and backslashes: the pieces on one drive (Z:, which is the root
// directory under wine), the output on another (C:, in wine's prefix).
// 24 Mbit in six pieces with -p; standard input is at its end, so each
// pause returns at once.
TEST_F(Varnok, UsageExampleWithWindowsPaths) {
  E2E_ONLY_FOR_WINDOWS_TOOLS("drive letters and backslashes");
  const std::string drive_c = e2e::wine_drive_root('c');
  ASSERT_FALSE(drive_c.empty()) << "wine's prefix has no drive C:";
  const e2e::TempDir on_c(drive_c);
  const std::string fe = e2e::fe_image(3 * 128);
  e2e::write_pieces(dir / "thor", fe, e2e::split(fe.size(), kUnit / 2));
  const std::string thor = e2e::wine_name(dir / "thor", 'z');    // Z:\tmp\e2e-...\thor
  const std::string md = e2e::wine_name(on_c / "md24017", 'c');  // C:\e2e-...\md24017
  ASSERT_EQ(thor.compare(0, 3, "Z:\\"), 0) << thor;
  ASSERT_EQ(md.compare(0, 3, "C:\\"), 0) << md;

  const RunResult r = varnok({"-p", thor, md});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, checking(thor, 7) + "Game file size: 24Mb\n" + writing(md, 3, "038", true));
  for (std::size_t u = 0; u < 3; ++u) {
    const std::string name = output_name("md24017", u, "038");
    EXPECT_TRUE(e2e::same_image(name, e2e::read_file(on_c / name), expected_file(fe, u, true)));
  }
  EXPECT_EQ(e2e::list_dir(on_c.path()),
            (std::vector<std::string>{"md24017A.038", "md24017B.038", "md24017C.038"}));
  EXPECT_EQ(e2e::list_dir(dir.path()), piece_names(6, "thor"));
}

// ---------------------------------------------------------------------------
// Failures: the message, the stream, exit status 1 and no output file.

// Each case puts a valid 8 Mbit set in place, so that a tool which ignored
// the fault would convert it.
TEST_F(Varnok, UsageErrors) {
  struct Case {
    std::vector<std::string> args;  // "IN" and "OUT" stand for the prefixes
    std::string out;
    std::string err_before_usage;
  };
  const std::string scanner = "get command line option: Invalid argument\n";
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{"IN"}, "", ""},
      {{"-p", "IN"}, "", ""},
      {{"IN", "OUT", "extra"}, "", ""},
      {{"IN", "OUT", "-p"}, "", ""},  // an option after the prefixes is a third argument
      {{"IN", "-n", "OUT"}, "", ""},
      {{"-x", "IN", "OUT"}, "Unknown option: '?'!\n", scanner},
      {{"-nx", "IN", "OUT"}, "Unknown option: '?'!\n", scanner},
      {{"-P", "IN", "OUT"}, "Unknown option: '?'!\n", scanner},  // case matters
  };
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(in, fe, {kUnit});
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string label;
    for (const std::string& a : c.args) {
      args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
      label += a + " ";
    }
    SCOPED_TRACE("varnok " + label);
    const RunResult r = varnok(args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err_before_usage + kUsage);
    EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"game.1"});
  }
}

TEST_F(Varnok, FirstPieceNotFound) {
  e2e::write_file(dir / "plain", "not a directory");
  e2e::write_file(in + ".2", e2e::piece_header(2) + e2e::fe_image(128));  // piece 2 alone is no set
  for (const std::string& prefix : {in, dir / "plain/game"}) {
    SCOPED_TRACE(prefix);
    const RunResult r = varnok({prefix, out});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              checking(prefix, 1) + "The first input file '" + prefix + ".1' is not found!\n");
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"game.2", "plain"}));
  }
}

// The first piece whose payload is no whole number of half-blocks ends the
// run; later pieces are not measured.
TEST_F(Varnok, InvalidPieceSize) {
  struct Case {
    std::vector<long long> lengths;  // whole file lengths, header included
    int bad;
  };
  const long long h = static_cast<long long>(kHeader);
  const long long half = static_cast<long long>(kHalfBlock);
  const long long unit = static_cast<long long>(kUnit);
  const std::vector<Case> cases = {
      {{511, h + unit}, 1},
      {{h + unit, 0}, 2},
      {{h + unit, h - 1}, 2},
      {{h + unit / 2, h + 3 * half + 1, h + unit / 2}, 2},
      {{h + unit / 2, h + unit / 2, h + half + 8191, 7}, 3},  // piece 4 is bad too, unreported
      {{h + 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bad piece " + std::to_string(c.bad) + " of " + std::to_string(c.lengths.size()));
    e2e::TempDir d;
    const std::string pin = d / "game";
    for (std::size_t n = 0; n < c.lengths.size(); ++n) {
      e2e::write_sparse(pin + "." + std::to_string(n + 1), c.lengths[n]);
    }
    const RunResult r = e2e::run(kVarnok, {pin, d / "md"}, e2e::in_dir(d.path()));
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, checking(pin, static_cast<int>(c.lengths.size()) + 1) + "Error: File '" + pin +
                         "." + std::to_string(c.bad) + "' has an invalid file size\n");
    EXPECT_EQ(e2e::list_dir(d.path()).size(), c.lengths.size());
  }
}

TEST_F(Varnok, GameSizeNotAMultipleOf8Mbit) {
  for (std::size_t mbit : {12u, 4u, 20u}) {
    SCOPED_TRACE(std::to_string(mbit) + "Mbit");
    e2e::TempDir d;
    const std::string pin = d / "game";
    e2e::write_sparse(pin + ".1", static_cast<long long>(kHeader + mbit * kMbit));
    const RunResult r = e2e::run(kVarnok, {pin, d / "md"}, e2e::in_dir(d.path()));
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, checking(pin, 2) + "Game file size: " + std::to_string(mbit) +
                         "Mb\nTotal file size not divisible by 8M, aborted\n");
    EXPECT_EQ(e2e::list_dir(d.path()), std::vector<std::string>{"game.1"});
  }
}

// Under 1 Mbit there is nothing to convert: an error, not a silent success.
TEST_F(Varnok, GameSizeZeroIsAnError) {
  for (std::size_t payload : {std::size_t{0}, 3 * kHalfBlock, kMbit - kHalfBlock}) {
    SCOPED_TRACE("payload " + std::to_string(payload));
    e2e::TempDir d;
    const std::string pin = d / "game";
    e2e::write_pieces(pin, e2e::fe_image(payload / kHalfBlock), {payload});
    const RunResult r = e2e::run(kVarnok, {"-p", pin, d / "md"}, e2e::in_dir(d.path()));
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, checking(pin, 2) + "Game file size: 0Mb\n");
    EXPECT_EQ(e2e::list_dir(d.path()), std::vector<std::string>{"game.1"});
  }
}

// Over 26 files the letters run out: refused before any file is made.
TEST_F(Varnok, RefusesMoreThanTwentySixOutputFiles) {
  e2e::write_sparse(in + ".1", static_cast<long long>(kHeader + 13 * kUnit));
  e2e::write_sparse(in + ".2", static_cast<long long>(kHeader + 14 * kUnit));  // 216 Mbit in all
  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.out, checking(in, 3) + "Game file size: 216Mb\n");
  EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"game.1", "game.2"}));
}

TEST_F(Varnok, OutputDirectoryMissing) {
  e2e::write_pieces(in, e2e::fe_image(128), {kUnit});
  const std::string pout = dir / "nodir/md";
  const RunResult r = varnok({in, pout});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + pout + "A.008: No such file or directory\n");
  EXPECT_EQ(r.out, checking(in, 2) + "Game file size: 8Mb\n");
}

// A piece that exists but cannot be opened is an error, not the end of the
// set: converting a truncated set would lose data silently.
TEST_F(Varnok, PieceThatExistsButCannotBeOpened) {
  e2e::write_pieces(in, e2e::fe_image(128), {kUnit});
  ASSERT_EQ(::symlink((in + ".2").c_str(), (in + ".2").c_str()), 0);
  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + in + ".2: " + e2e::symlink_loop_text() + "\n");
  EXPECT_EQ(r.out, checking(in, 2));
  EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"game.1", "game.2"}));
}

TEST_F(Varnok, TooManyOpenFiles) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "the module's file system has no file limit, and a handle limit starves node itself");
  E2E_SKIP_FOR_WINDOWS_TOOLS("a handle limit starves wine itself (see TooManyPiecesForTheRuntime)");
  // Thirty pieces of 512 bytes: more than the handles that the limit leaves.
  const int pieces = 30;
  for (int n = 1; n <= pieces; ++n) {
    e2e::write_file(in + "." + std::to_string(n), e2e::piece_header(n));
  }
  RunOptions options;
  options.nofile_limit = 12;
  // A sanitized build's leak check needs handles of its own at the exit,
  // and the pieces hold them all.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                        ":detect_leaks=0");
  const RunResult r = varnok({in, out}, options);
  EXPECT_EQ(r.exit_code, 1) << r;

  const std::string head = "error openning " + in + ".";
  const std::string tail = std::string(": ") + std::strerror(EMFILE) + "\n";
  ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r;
  ASSERT_GT(r.err.size(), head.size() + tail.size()) << r;
  ASSERT_EQ(r.err.compare(r.err.size() - tail.size(), tail.size(), tail), 0) << r;
  const int failed = std::stoi(r.err.substr(head.size()));
  EXPECT_GT(failed, 1);
  EXPECT_LT(failed, pieces);
  EXPECT_EQ(r.out, checking(in, failed));
  EXPECT_EQ(e2e::list_dir(dir.path()).size(), static_cast<std::size_t>(pieces));
}

// Windows: the C runtime has a table of handles of its own (2048 in
// msvcrt.dll, the standard streams included), so a set of more pieces than
// that ends with the system's text for it, before anything is written.
TEST_F(Varnok, TooManyPiecesForTheRuntime) {
  E2E_ONLY_FOR_WINDOWS_TOOLS("the handle table of the Windows C runtime");
  const int pieces = 2100;
  for (int n = 1; n <= pieces; ++n) {
    e2e::write_file(in + "." + std::to_string(n), e2e::piece_header(n));
  }
  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  const std::string head = "error openning " + in + ".";
  ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r;
  const std::size_t colon = r.err.find(": ", head.size());
  ASSERT_NE(colon, std::string::npos) << r;
  const int failed = std::stoi(r.err.substr(head.size(), colon - head.size()));
  EXPECT_GT(failed, 1000);
  EXPECT_LT(failed, pieces);
  // wine's runtime reports the full table as ENFILE, Windows' own as EMFILE.
  const std::string reason = r.err.substr(colon + 2);
  EXPECT_TRUE(reason == std::string(std::strerror(EMFILE)) + "\n" ||
              reason == std::string(std::strerror(ENFILE)) + "\n")
      << r;
  EXPECT_EQ(r.out, checking(in, failed));
  EXPECT_EQ(e2e::list_dir(dir.path()).size(), static_cast<std::size_t>(pieces));
}

// A write that transfers less than asked ends the run; the file being
// written keeps what was written, earlier files stay complete.
TEST_F(Varnok, FileSizeLimitEndsTheRunAsDiskFull) {
  const std::string fe = e2e::fe_image(128);
  const std::string expected = expected_file(fe, 0, true);
  // At a half-block boundary the next write fails outright; 100 bytes past
  // it the next write is short. 100 bytes before the end of the file the
  // last write is short: no later write would fail to report it.
  const long long unit = static_cast<long long>(kUnit);
  for (long long limit : {unit / 2, unit / 2 + 100, unit - 100}) {
    SCOPED_TRACE("RLIMIT_FSIZE " + std::to_string(limit));
    e2e::TempDir d;
    const std::string pin = d / "game";
    const std::string pout = d / "md";
    e2e::write_pieces(pin, fe, {kUnit});
    RunOptions options;
    options.cwd = d.path();
    options.fsize_limit = limit;
    const RunResult r = e2e::run(kVarnok, {pin, pout}, options);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "Error: disk full?\n");
    EXPECT_EQ(r.out, checking(pin, 2) + "Game file size: 8Mb\nWriting '" + pout + "A.008'...");
    EXPECT_TRUE(e2e::same_image("partial output", e2e::read_file(pout + "A.008"),
                                expected.substr(0, static_cast<std::size_t>(limit))));
  }
}

TEST_F(Varnok, FullDeviceEndsTheRunAsDiskFull) {
  E2E_SKIP_FOR_WEB_TOOLS("/dev is the module's own, which has no /dev/full");
  const std::string fe = e2e::fe_image(256);
  e2e::write_pieces(in, fe, {kUnit, kUnit});
  ASSERT_EQ(::symlink("/dev/full", (out + "B.018").c_str()), 0);
  const RunResult r = varnok({in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "Error: disk full?\n");
  EXPECT_EQ(r.out, checking(in, 3) + "Game file size: 16Mb\nWriting '" + out +
                       "A.018'... finished!\nWriting '" + out + "B.018'...");
  EXPECT_TRUE(
      e2e::same_image("mdA.018", e2e::read_file(out + "A.018"), expected_file(fe, 0, true)));
}

// The conversion itself succeeds, but its report cannot be delivered.
TEST_F(Varnok, StandardOutputThatCannotBeFlushed) {
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(in, fe, {kUnit});
  RunOptions options;
  options.stdout_file = "/dev/full";
  const RunResult r = varnok({in, out}, options);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_NE(r.err, "");
  EXPECT_TRUE(
      e2e::same_image("mdA.008", e2e::read_file(out + "A.008"), expected_file(fe, 0, true)));
}

// ---------------------------------------------------------------------------
// The terminal

// On a terminal standard output is unbuffered: "Writing '...'..." shows
// while the file is still being written. The output file is a link to a
// second pseudo-terminal, in raw mode so that bytes pass unchanged, which
// the test does not read until the line has shown: the copy cannot end first.
TEST_F(Varnok, ShowsProgressAtOnceOnATerminal) {
  E2E_SKIP_FOR_WEB_TOOLS("no terminal: the module's streams are node's pipes and files");
  E2E_SKIP_FOR_WINDOWS_TOOLS("pseudo-terminals");
  const std::string fe = e2e::fe_image(128);
  e2e::write_pieces(in, fe, {kUnit});
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_path = ::ptsname(master);
  // Held open by the test, so that the tool's close does not hang it up.
  const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string file = out + "A.008";
  ASSERT_EQ(::symlink(slave_path.c_str(), file.c_str()), 0);

  e2e::PtySession s(kVarnok, {in, out}, dir.path());
  s.resume();
  const std::string writing_line = "Writing '" + file + "'...";
  EXPECT_TRUE(s.wait_for_text(writing_line));
  EXPECT_EQ(s.output().find("finished"), std::string::npos);

  // Now take what was written.
  std::string written;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (written.size() < kUnit && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n > 0) written.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
  ::close(slave);
  ::close(master);
  EXPECT_EQ(s.output(),
            to_crlf(checking(in, 2) + "Game file size: 8Mb\n" + writing(out, 1, "008")));
  EXPECT_TRUE(e2e::same_image("mdA.008 (terminal)", written, expected_file(fe, 0, true)));
}

// 24 Mbit with -p: a pause after the first and the second file, none after
// the last. Keys typed ahead are discarded, the key that ends a pause is
// not echoed, Ctrl-C is a key like any other, and the terminal is left as
// it was found.
TEST_F(Varnok, PausesOnATerminal) {
  E2E_SKIP_FOR_WEB_TOOLS("no terminal: the module's streams are node's pipes and files");
  E2E_SKIP_FOR_WINDOWS_TOOLS("a pseudo-terminal");
  const std::string fe = e2e::fe_image(3 * 128);
  e2e::write_pieces(in, fe, e2e::split(fe.size(), kUnit / 2));

  e2e::PtySession s(kVarnok, {"-p", in, out}, dir.path());
  // Typed ahead while the program is held before its start; the echo shows
  // that the terminal has taken them.
  s.type("abc");
  ASSERT_TRUE(s.wait_for_text("abc"));
  s.resume();

  // The prompt shows while the program waits, before any key is sent: an
  // unbuffered standard output on a terminal.
  const std::string first = "Writing '" + out + "A.038'... finished!\r\n" + kPrompt;
  ASSERT_TRUE(s.wait_for_text(first));
  ASSERT_TRUE(s.wait_for_key_wait());
  s.pump_for(0.3);
  EXPECT_TRUE(s.running()) << "the keys typed ahead ended the pause";
  EXPECT_EQ(s.output().find("B.038"), std::string::npos) << "the keys typed ahead ended the pause";
  EXPECT_EQ(s.output().substr(s.output().size() - kPrompt.size()), kPrompt);

  s.type("k");
  const std::string second = "Writing '" + out + "B.038'... finished!\r\n" + kPrompt;
  ASSERT_TRUE(s.wait_for_text(second));
  ASSERT_TRUE(s.wait_for_key_wait());
  s.type("\x03");  // Ctrl-C
  EXPECT_EQ(s.wait_exit(), 0) << s.output();

  EXPECT_EQ(s.output(), "abc" + to_crlf(checking(in, 7) + "Game file size: 24Mb\n" +
                                        writing(out, 3, "038", true)));
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  expect_outputs(fe, 3, true, "038", piece_names(6));
}

}  // namespace
