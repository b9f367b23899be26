// End-to-end tests of tildra, the MGD2-to-FE converter, and of the round
// trip between tildra and varnok: the built programs run on files made
// here, and their output streams, exit status and every byte they write are
// checked.
//
// Input files are built from the layout: half-block position j (0 to 127)
// of MGD2 unit u holds the pattern of FE half-block
//   u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1),
// so that the payload of piece 2u + 1 + p must be FE half-blocks
// u * 128 + p * 64 to u * 128 + p * 64 + 63, in order: the payloads of the
// whole set, one after the other, are exactly e2e::fe_image().
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::kFinished;
using e2e::kHalfBlock;
using e2e::kHeader;
using e2e::kPayload;
using e2e::kPrompt;
using e2e::kUnit;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::tildra_header;
using e2e::tildra_reading;
using e2e::tildra_writing;

const std::string kTildra = TILDRA_PATH;
const std::string kVarnok = VARNOK_PATH;

constexpr std::size_t kPieceSize = kHeader + kPayload;  // 524,800

// The six usage texts, in order.
const std::string kUsage =
    "\nTILDRA v2.0a - MGD2 to SEGA Flying Eagle format convertor\n"
    "\t(for files with size 8M, 16M, 24M, 32M, 40M, ...)\n"
    "\t\t\twritten by Quorlin\n"
    "\n\tUsage : TILDRA [-p] {in-file prefix} {out-file prefix}\n\n"
    "The input-files is a group of MGD2 files\n\n"
    "Options:\n  -p: Pause after each 12M (3 x 4M) file is written\n\nfor example:\n\n"
    "\tTILDRA MD16066 DBALLZ\n\n"
    "    will look for files MD16066A.018, MD16066B.018 and convert them\n"
    "into DBALLZ.1, DBALLZ.2, DBALLZ.3, DBALLZ.4. (the extension '018' is\n"
    "found by searching .008, .018 and .038 whichever come first.\n";

// The FE half-block whose pattern lies at half-block position j of MGD2 unit u.
std::size_t fe_half_for(std::size_t u, std::size_t j) {
  return u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1);
}

// MGD2 units first to first + count - 1, built half-block by half-block
// from the FE image `fe`.
std::string mgd2_units(const std::string& fe, std::size_t first, std::size_t count) {
  std::string data;
  data.reserve(count * kUnit);
  for (std::size_t u = first; u < first + count; ++u) {
    for (std::size_t j = 0; j < 128; ++j) {
      data += fe.substr(fe_half_for(u, j) * kHalfBlock, kHalfBlock);
    }
  }
  return data;
}

std::string piece_name(const std::string& prefix, std::size_t n) {
  return prefix + "." + std::to_string(n);
}

std::string letter_name(const std::string& prefix, std::size_t letter, const std::string& ext) {
  return prefix + static_cast<char>('A' + letter) + "." + ext;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// An input file as tildra reads it: its name and its number of 8M units.
struct Input {
  std::string name;
  std::size_t units;
};

std::size_t pieces_of(const std::vector<Input>& inputs) {
  std::size_t n = 0;
  for (const Input& i : inputs) n += 2 * i.units;
  return n;
}

// What standard output shows while `inputs` are read in turn: the reading
// line of each, the writing line of each piece, and with `pause` the prompt
// after pieces 3, 6, 9, ... except after piece `final_piece`.
std::string progress(const std::vector<Input>& inputs, const std::string& out, bool pause,
                     std::size_t final_piece) {
  std::string text;
  std::size_t count = 0;
  for (const Input& i : inputs) {
    text += tildra_reading(i.name);
    for (std::size_t k = 0; k < 2 * i.units; ++k) {
      ++count;
      text += tildra_writing(piece_name(out, count));
      if (pause && count % 3 == 0 && count != final_piece) text += kPrompt + "\n";
    }
  }
  return text;
}

// Standard output of a run that converts all of `inputs`.
std::string converted(const std::vector<Input>& inputs, const std::string& out, bool pause) {
  return progress(inputs, out, pause, pieces_of(inputs)) + kFinished;
}

std::string hex_byte(char c) {
  const char* digits = "0123456789ABCDEF";
  const auto v = static_cast<unsigned char>(c);
  return std::string("0x") + digits[v >> 4] + digits[v & 0xF];
}

// Piece n as it must be: its header and FE half-blocks (n-1)*64 to
// (n-1)*64 + 63 of `fe`.
::testing::AssertionResult same_piece(const std::string& path, std::size_t n, bool final_piece,
                                      const std::string& fe) {
  const std::string piece = e2e::read_file(path);
  if (piece.size() != kPieceSize) {
    return ::testing::AssertionFailure()
           << path << ": " << piece.size() << " bytes, expected " << kPieceSize;
  }
  const std::string header = tildra_header(final_piece);
  for (std::size_t i = 0; i < kHeader; ++i) {
    if (piece[i] != header[i]) {
      return ::testing::AssertionFailure()
             << path << ": header byte " << i << " is " << hex_byte(piece[i]) << ", expected "
             << hex_byte(header[i]);
    }
  }
  return e2e::same_image(path + " payload", piece.substr(kHeader),
                         fe.substr((n - 1) * kPayload, kPayload));
}

// Pieces 1 to `count` of `out`, the last one final.
void expect_pieces(const std::string& out, const std::string& fe, std::size_t count) {
  for (std::size_t n = 1; n <= count; ++n) {
    EXPECT_TRUE(same_piece(piece_name(out, n), n, n == count, fe));
  }
}

class Tildra : public ::testing::Test {
 protected:
  RunResult tildra(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return e2e::run(kTildra, args, options);
  }

  // Writes the MGD2 files of `in` with the letters A, B, ... holding
  // units[0], units[1], ... 8M units of the FE image `fe`, in order.
  std::vector<Input> write_inputs(const std::vector<std::size_t>& units, const std::string& ext,
                                  const std::string& fe) {
    std::vector<Input> inputs;
    std::size_t first = 0;
    for (std::size_t letter = 0; letter < units.size(); ++letter) {
      const std::string name = letter_name(in, letter, ext);
      e2e::write_file(name, mgd2_units(fe, first, units[letter]));
      inputs.push_back({name, units[letter]});
      first += units[letter];
    }
    return inputs;
  }

  // The directory holds exactly `names` and pieces 1 to `pieces` of `out`.
  void expect_dir(std::vector<std::string> names, std::size_t pieces) {
    for (std::size_t n = 1; n <= pieces; ++n) names.push_back(base_name(piece_name(out, n)));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(e2e::list_dir(dir.path()), names);
  }

  static std::vector<std::string> names_of(const std::vector<Input>& inputs) {
    std::vector<std::string> names;
    for (const Input& i : inputs) names.push_back(base_name(i.name));
    return names;
  }

  e2e::TempDir dir;
  const std::string in = dir / "md";
  const std::string out = dir / "fe";
};

// ---------------------------------------------------------------------------
// Main paths

struct ConvertCase {
  const char* name;
  std::vector<std::size_t> units;  // 8M units of the files A, B, ...
  const char* ext;
  std::vector<std::string> options;
  bool pause;
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class TildraConverts : public Tildra, public ::testing::WithParamInterface<ConvertCase> {};

// Every piece: its size, every header byte (byte 2 is 0x00 in the final
// piece alone), every payload byte; the exact progress on standard output,
// with the prompt (standard input at its end: the pause returns at once)
// after pieces 3, 6, 9, ... but never after the final piece.
TEST_P(TildraConverts, WritesEveryPieceAndByte) {
  const ConvertCase& c = GetParam();
  std::size_t total = 0;
  for (std::size_t u : c.units) total += u;
  const std::string fe = e2e::fe_image(total * 128);
  const std::vector<Input> inputs = write_inputs(c.units, c.ext, fe);
  std::vector<std::string> args = c.options;
  args.push_back(in);
  args.push_back(out);

  const RunResult r = tildra(args);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted(inputs, out, c.pause));
  expect_pieces(out, fe, 2 * total);
  expect_dir(names_of(inputs), 2 * total);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TildraConverts,
    ::testing::Values(ConvertCase{"Mbit8", {1}, "008", {}, false},
                      ConvertCase{"Mbit16", {1, 1}, "018", {}, false},
                      ConvertCase{"Mbit24", {1, 1, 1}, "038", {}, false},
                      ConvertCase{"Mbit32", {1, 1, 1, 1}, "038", {}, false},
                      // Ten pieces: the tenth is named prefix.10.
                      ConvertCase{"Mbit40", {1, 1, 1, 1, 1}, "038", {}, false},
                      // Files of several units: only the last piece of the last file is final.
                      ConvertCase{"OneFileOfTwoUnits", {2}, "018", {}, false},
                      ConvertCase{"LastFileOfTwoUnits", {1, 2}, "038", {}, false},
                      ConvertCase{"FirstFileOfTwoUnits", {2, 1}, "038", {}, false},
                      // Empty files add nothing; the last piece written is still final.
                      ConvertCase{"LastFileEmpty", {1, 0}, "008", {}, false},
                      ConvertCase{"FirstFileEmpty", {0, 1}, "008", {}, false},
                      // The pause: after pieces 3, 6, 9, never after the final piece.
                      ConvertCase{"PauseThreeUnits", {1, 1, 1}, "038", {"-p"}, true},
                      ConvertCase{"PauseFourUnits", {1, 1, 1, 1}, "038", {"-p"}, true},
                      ConvertCase{"PauseFiveUnits", {1, 1, 1, 1, 1}, "038", {"-p"}, true},
                      ConvertCase{"PauseOneFileOfThreeUnits", {3}, "038", {"-p"}, true},
                      ConvertCase{"PauseLastFileOfTwoUnits", {1, 2}, "038", {"-p"}, true},
                      ConvertCase{"PauseLastFileEmpty", {1, 1, 1, 0}, "038", {"-p"}, true},
                      ConvertCase{"PauseGivenTwice", {1, 1, 1}, "038", {"-p", "-p"}, true},
                      ConvertCase{"PauseClustered", {1, 1, 1, 1}, "038", {"-pp"}, true},
                      // Options that end the scan without setting anything.
                      ConvertCase{"DoubleDashEndsOptions", {1, 1, 1}, "038", {"--"}, false},
                      ConvertCase{"LoneDashEndsOptions", {1, 1, 1}, "038", {"-"}, false}),
    [](const ::testing::TestParamInfo<ConvertCase>& param) { return param.param.name; });

// The byte correspondence, stated in file offsets and checked byte for byte
// on the files themselves.
TEST_F(Tildra, MapsFileOffsetsToPieceOffsets) {
  const std::string fe = e2e::fe_image(2 * 128);
  write_inputs({1, 1}, "018", fe);
  const RunResult r = tildra({in, out});
  ASSERT_EQ(r.exit_code, 0) << r;

  const std::string a = e2e::read_file(in + "A.018");
  const std::string b = e2e::read_file(in + "B.018");
  const std::vector<std::string> pieces = {e2e::read_file(out + ".1"), e2e::read_file(out + ".2"),
                                           e2e::read_file(out + ".3"), e2e::read_file(out + ".4")};
  struct Range {
    const std::string* file;
    std::size_t from;
    std::size_t piece;  // 1 to 4
    std::size_t to;
    std::size_t length;
  };
  const std::vector<Range> ranges = {
      {&a, 0, 1, 512, 8192},                            // A 0..8191 -> piece 1 512..8703
      {&a, 524288, 1, 8704, 8192},                      // A 524288..532479 -> piece 1 8704..16895
      {&a, 8192, 1, 16896, 8192},                       // A 8192..16383 -> piece 1 16896..25087
      {&a, 786432 - 8192, 1, kPieceSize - 8192, 8192},  // last second half of piece 1
      {&a, 262144, 2, 512, 8192},                       // A 262144..270335 -> piece 2 512..8703
      {&a, 786432, 2, 8704, 8192},                      // its second half
      {&a, kUnit - 8192, 2, kPieceSize - 8192, 8192},
      {&b, 0, 3, 512, 1},  // B byte 0 -> piece 3 byte 512
      {&b, 0, 3, 512, 8192},
      {&b, 524288, 3, 8704, 8192},
  };
  for (const Range& g : ranges) {
    SCOPED_TRACE((g.file == &a ? "A " : "B ") + std::to_string(g.from) + " -> piece " +
                 std::to_string(g.piece) + " " + std::to_string(g.to));
    ASSERT_EQ(pieces[g.piece - 1].size(), kPieceSize);
    EXPECT_TRUE(pieces[g.piece - 1].compare(g.to, g.length, *g.file, g.from, g.length) == 0);
  }
  // All headers are equal but for byte 2.
  for (std::size_t n = 0; n < 4; ++n) {
    std::string h = pieces[n].substr(0, kHeader);
    EXPECT_EQ(static_cast<unsigned char>(h[2]), n == 3 ? 0x00 : 0x40) << "piece " << n + 1;
    h[2] = '\x40';
    EXPECT_EQ(h, tildra_header(false)) << "piece " << n + 1;
  }
}

// Which files are read: the extension found on letter A (.008 before .018
// before .038) holds for every letter, and the letters stop at the first
// missing one. Every file that must not be read is either of a size that
// would end the run, or a valid file that would add pieces.
TEST_F(Tildra, ChoosesTheExtensionAndTheLetters) {
  enum Kind { kGood, kDecoy };
  struct File {
    const char* suffix;  // after the prefix, e.g. "A.008"
    Kind kind;
    std::size_t unit;  // the MGD2 unit a good file holds
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<const char*> read;  // suffixes of the files read, in order
  };
  const std::vector<Case> cases = {
      {"008 before 018 and 038",
       {{"A.008", kGood, 0},
        {"B.008", kGood, 1},
        {"A.018", kDecoy, 0},
        {"B.018", kDecoy, 0},
        {"C.018", kDecoy, 0},
        {"A.038", kDecoy, 0},
        {"C.038", kDecoy, 0}},
       {"A.008", "B.008"}},
      {"018 before 038",
       {{"A.018", kGood, 0}, {"A.038", kDecoy, 0}, {"B.038", kDecoy, 0}},
       {"A.018"}},
      {"038 when alone",
       {{"A.038", kGood, 0}, {"B.038", kGood, 1}, {"C.038", kGood, 2}, {"D.018", kDecoy, 0}},
       {"A.038", "B.038", "C.038"}},
      // The look-ahead asks for B.018; B.008 is never read.
      {"A.018 with B.008", {{"A.018", kGood, 0}, {"B.008", kGood, 1}}, {"A.018"}},
      {"A, B and D",
       {{"A.008", kGood, 0}, {"B.008", kGood, 1}, {"D.008", kDecoy, 0}},
       {"A.008", "B.008"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir d;
    const std::string pin = d / "md";
    const std::string pout = d / "fe";
    const std::string fe = e2e::fe_image(3 * 128);
    std::vector<std::string> names;
    for (const File& f : c.files) {
      const std::string path = pin + f.suffix;
      names.push_back(base_name(path));
      if (f.kind == kGood) e2e::write_file(path, mgd2_units(fe, f.unit, 1));
      if (f.kind == kDecoy) e2e::write_file(path, std::string(100, 'x'));
    }
    std::vector<Input> inputs;
    for (const char* s : c.read) inputs.push_back({pin + s, 1});
    const std::size_t pieces = 2 * inputs.size();

    const RunResult r = e2e::run(kTildra, {pin, pout}, e2e::in_dir(d.path()));
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, converted(inputs, pout, false));
    expect_pieces(pout, fe, pieces);
    for (std::size_t n = 1; n <= pieces; ++n) names.push_back(base_name(piece_name(pout, n)));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(e2e::list_dir(d.path()), names);
  }
}

// At most 26 input files, A to Z: a file with the next character code '['
// is never read (it would end the run with the size message), and piece 52,
// made from Z, is the final one. The inputs are sparse: all zeros.
TEST_F(Tildra, ReadsNoLetterAfterZ) {
  std::vector<Input> inputs;
  std::vector<std::string> names;
  for (std::size_t letter = 0; letter < 26; ++letter) {
    const std::string name = letter_name(in, letter, "038");
    e2e::write_sparse(name, static_cast<long long>(kUnit));
    inputs.push_back({name, 1});
    names.push_back(base_name(name));
  }
  e2e::write_file(in + "[.038", "12345");
  names.push_back("md[.038");

  RunOptions options;
  options.timeout_seconds = 60;
  const RunResult r = tildra({in, out}, options);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted(inputs, out, false));
  const std::string zeros(kPayload, '\0');
  for (std::size_t n = 1; n <= 52; ++n) {
    const std::string piece = e2e::read_file(piece_name(out, n));
    ASSERT_EQ(piece.size(), kPieceSize) << "piece " << n;
    EXPECT_EQ(piece.substr(0, kHeader), tildra_header(n == 52)) << "piece " << n;
    EXPECT_TRUE(piece.compare(kHeader, kPayload, zeros) == 0) << "piece " << n;
  }
  expect_dir(names, 52);
}

// A piece that exists is emptied and rewritten; pieces with higher numbers
// from an earlier run stay as they are, and the first of them is named in a
// warning.
TEST_F(Tildra, OverwritesItsPiecesAndLeavesOthersAlone) {
  const std::string fe = e2e::fe_image(2 * 128);
  const std::vector<Input> inputs = write_inputs({1, 1}, "018", fe);
  e2e::write_file(out + ".1", std::string(2 * kUnit + 5, '\xFF'));
  std::string leftover = tildra_header(false) + std::string(1000, 'z');
  leftover[700] = '\x01';
  e2e::write_file(out + ".5", leftover);
  e2e::write_file(out + ".6", "six");

  const RunResult r = tildra({in, out});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "Warning: '" + out +
                       ".5' is left from an earlier run and is not part of this set; remove it "
                       "before converting the set again\n");
  EXPECT_EQ(r.out, converted(inputs, out, false));
  expect_pieces(out, fe, 4);
  EXPECT_EQ(e2e::read_file(out + ".5"), leftover);
  EXPECT_EQ(e2e::read_file(out + ".6"), "six");
  expect_dir({"mdA.018", "mdB.018", "fe.5", "fe.6"}, 4);
}

// Names of any length: a 300-character prefix is used whole, also in a
// failure message.
TEST_F(Tildra, HandlesLongNames) {
  const std::string deep = dir / (std::string(100, 'a') + "/" + std::string(100, 'b'));
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  std::string pin = deep + "/in-";
  pin += std::string(300 - pin.size(), 'c');
  std::string pout = deep + "/out-";
  pout += std::string(300 - pout.size(), 'd');
  ASSERT_EQ(pin.size(), 300u);
  ASSERT_EQ(pout.size(), 300u);

  const std::string fe = e2e::fe_image(2 * 128);
  e2e::write_file(pin + "A.018", mgd2_units(fe, 0, 1));
  e2e::write_file(pin + "B.018", mgd2_units(fe, 1, 1));
  RunResult r = tildra({pin, pout});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted({{pin + "A.018", 1}, {pin + "B.018", 1}}, pout, false));
  expect_pieces(pout, fe, 4);

  const std::string missing = deep + "/missing/" + std::string(200, 'e');
  r = tildra({pin, missing});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + missing + ".1: No such file or directory\n");
  EXPECT_EQ(r.out, tildra_reading(pin + "A.018"));

  r = tildra({deep + "/" + std::string(250, 'f'), pout});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.out, "The first file: " + deep + "/" + std::string(250, 'f') + "A.* is not found!\n");
}

// ---------------------------------------------------------------------------
// Failures: the message, its stream, exit status 1, and what stays on disk.

// A valid 8 Mbit set is in place, so that a tool which ignored the usage
// error would convert it.
TEST_F(Tildra, UsageErrors) {
  struct Case {
    std::vector<std::string> args;  // "IN" and "OUT" stand for the prefixes
    std::string err;
    std::string out;
  };
  const std::string scanner = "get command line option: Invalid argument\n";
  const std::string unknown = "Unknown option '-?'!\n";
  const std::vector<Case> cases = {
      {{}, "", kUsage},
      {{"IN"}, "", kUsage},
      {{"-p", "IN"}, "", kUsage},
      {{"IN", "OUT", "extra"}, "", kUsage},
      {{"IN", "OUT", "-p"}, "", kUsage},  // options after the first operand are operands
      {{"IN", "-p", "OUT"}, "", kUsage},
      {{"-x", "IN", "OUT"}, scanner, unknown + kUsage},
      {{"-px", "IN", "OUT"}, scanner, unknown + kUsage},
      {{"-P", "IN", "OUT"}, scanner, unknown + kUsage},  // case matters
      {{"-:", "IN", "OUT"}, scanner, unknown + kUsage},
      {{"-x"}, scanner, unknown + kUsage},  // the unknown option is reported first
  };
  const std::string fe = e2e::fe_image(128);
  write_inputs({1}, "008", fe);
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string label = "tildra";
    for (const std::string& a : c.args) {
      args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
      label += " " + a;
    }
    SCOPED_TRACE(label);
    const RunResult r = tildra(args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    expect_dir({"mdA.008"}, 0);
  }
}

TEST_F(Tildra, FirstFileNotFound) {
  // Files of other letters, or without a letter, do not count.
  write_inputs({1}, "008", e2e::fe_image(128));
  std::filesystem::rename(in + "A.008", in + "B.008");
  e2e::write_file(in + "A.009", std::string(kUnit, 'a'));
  // The lower-case letter only where names are case-sensitive: Windows
  // takes mda.008 for mdA.008 (see UsageExampleWithWindowsPaths).
  std::vector<std::string> names = {"md.008", "mdA.009", "mdB.008"};
  if (!e2e::windows_tools()) {
    e2e::write_file(in + "a.008", std::string(kUnit, 'a'));
    names.push_back("mda.008");
  }
  e2e::write_file(in + ".008", std::string(kUnit, 'a'));

  const RunResult r = tildra({"-p", in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "The first file: " + in + "A.* is not found!\n");
  expect_dir(names, 0);
}

// A file whose length is no whole number of 8M units ends the run before
// anything is made from it; the pieces of earlier files stay complete, and
// none of them is marked final: a broken set must not pass for a whole one,
// also when the bad file is shorter than one unit.
TEST_F(Tildra, InputSizeNotAMultipleOf8M) {
  const long long unit = static_cast<long long>(kUnit);
  for (long long bad : {unit / 2, unit + 1, unit - 1, 1LL, 3 * unit - 8192}) {
    for (bool after_good_file : {false, true}) {
      SCOPED_TRACE(std::to_string(bad) + (after_good_file ? " bytes in B" : " bytes in A"));
      e2e::TempDir d;
      const std::string pin = d / "md";
      const std::string pout = d / "fe";
      const std::string fe = e2e::fe_image(128);
      std::vector<Input> good;
      if (after_good_file) {
        e2e::write_file(pin + "A.018", mgd2_units(fe, 0, 1));
        good.push_back({pin + "A.018", 1});
      }
      const std::string bad_name = pin + (after_good_file ? "B.018" : "A.018");
      e2e::write_sparse(bad_name, bad);

      const RunResult r = e2e::run(kTildra, {"-p", pin, pout}, e2e::in_dir(d.path()));
      EXPECT_EQ(r.exit_code, 1) << r;
      EXPECT_EQ(r.err, "size of '" + bad_name + "' is not a multiple of 8M!\n");
      EXPECT_EQ(r.out, progress(good, pout, true, 0) + tildra_reading(bad_name));
      const std::size_t pieces = 2 * good.size();
      for (std::size_t n = 1; n <= pieces; ++n) {
        EXPECT_TRUE(same_piece(piece_name(pout, n), n, false, fe));
      }
      EXPECT_EQ(e2e::list_dir(d.path()).size(), 1 + good.size() + pieces);
    }
  }
}

// Nothing to convert is an error, not a silent success.
TEST_F(Tildra, EmptyInputIsAnError) {
  for (std::size_t files : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(files) + " empty files");
    e2e::TempDir d;
    const std::string pin = d / "md";
    std::vector<Input> inputs;
    for (std::size_t letter = 0; letter < files; ++letter) {
      e2e::write_file(letter_name(pin, letter, "018"), "");
      inputs.push_back({letter_name(pin, letter, "018"), 0});
    }
    const RunResult r = e2e::run(kTildra, {"-p", pin, d / "fe"}, e2e::in_dir(d.path()));
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, progress(inputs, d / "fe", true, 0));
    EXPECT_EQ(e2e::list_dir(d.path()).size(), files);
  }
}

// A file that exists but cannot be opened is a failure with the open
// message, never taken as missing: not in the extension search (which would
// pick a later extension) and not in the look-ahead (which would end the set
// early and convert what came before as if it were all).
TEST_F(Tildra, InputThatExistsButCannotBeOpened) {
  struct File {
    const char* suffix;
    std::size_t units;
  };
  struct Case {
    const char* name;
    std::vector<File> good;  // valid files, in letter order
    const char* loop;        // suffix of a symlink to itself
    bool in_search;          // the failure comes before any reading line
  };
  const std::vector<Case> cases = {
      {"A.008 in the extension search", {{"A.018", 1}, {"B.018", 1}}, "A.008", true},
      {"A.018 in the extension search", {{"A.038", 1}}, "A.018", true},
      {"B in the look-ahead", {{"A.008", 1}}, "B.008", false},
      {"C in the look-ahead", {{"A.008", 1}, {"B.008", 1}}, "C.008", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir d;
    const std::string pin = d / "md";
    const std::string pout = d / "fe";
    const std::string fe = e2e::fe_image(2 * 128);
    std::size_t unit = 0;
    for (const File& f : c.good) {
      e2e::write_file(pin + f.suffix, mgd2_units(fe, unit, f.units));
      unit += f.units;
    }
    const std::string loop = pin + c.loop;
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);

    const RunResult r = e2e::run(kTildra, {pin, pout}, e2e::in_dir(d.path()));
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "error openning " + loop + ": " + e2e::symlink_loop_text() + "\n");
    // The whole set is opened and measured before anything is written or
    // shown, so a file of it that cannot be opened ends the run with
    // nothing made.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(e2e::list_dir(d.path()).size(), c.good.size() + 1);
  }
}

// Whether piece 2 is the final piece depends on what follows the empty B,
// and a C that cannot be opened leaves that unknown: the run ends before
// any piece is made, rather than with a piece 1 and no final piece.
TEST_F(Tildra, UnopenableFileAfterAnEmptyOneEndsTheRunBeforeAnyPiece) {
  e2e::TempDir d;
  const std::string pin = d / "md";
  const std::string pout = d / "fe";
  const std::string fe = e2e::fe_image(128);
  e2e::write_file(pin + "A.008", mgd2_units(fe, 0, 1));
  e2e::write_file(pin + "B.008", "");
  const std::string loop = pin + "C.008";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);

  const RunResult r = e2e::run(kTildra, {pin, pout}, e2e::in_dir(d.path()));
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + loop + ": " + e2e::symlink_loop_text() + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(e2e::exists(piece_name(pout, 1)));
}

// The leak checker of a sanitizer build needs a handle of its own at exit,
// which a run starved of handles does not leave it; a plain build ignores
// the setting.
std::string without_leak_check() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given != nullptr ? given : "";
  if (!options.empty()) options += ":";
  return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

// Out of handles while the set is opened: at file B, and at the look for a
// file C, which cannot tell then whether C exists. (The open of the
// extension search cannot be starved this way: loading the program itself
// needs the one handle it would get.) One handle per input file and one
// for the piece being written are enough for a whole run.
TEST_F(Tildra, TooManyOpenFiles) {
  E2E_SKIP_FOR_WEB_TOOLS(
      "the module's file system has no file limit, and a handle limit starves node itself");
  E2E_SKIP_FOR_WINDOWS_TOOLS("a handle limit starves wine itself");
  E2E_SKIP_UNDER_AN_EMULATOR("the emulator holds handles of its own, so the counts differ");
  struct Case {
    long long limit;  // RLIMIT_NOFILE; 0 to 2 are the standard streams
    const char* failing;
  };
  const std::vector<Case> cases = {
      {4, "B.008"},  // A is open
      {5, "C.008"},  // A and B are open
  };
  const std::string emfile = std::strerror(EMFILE);
  const std::string fe = e2e::fe_image(2 * 128);
  const std::vector<Input> inputs = write_inputs({1, 1}, "008", fe);
  for (const Case& c : cases) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(c.limit));
    RunOptions options;
    options.nofile_limit = c.limit;
    options.env = {without_leak_check()};
    const RunResult r = tildra({in, out}, options);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "error openning " + in + c.failing + ": " + emfile + "\n");
    EXPECT_EQ(r.out, "");
    expect_dir(names_of(inputs), 0);
  }

  RunOptions options;
  options.nofile_limit = 6;
  options.env = {without_leak_check()};
  const RunResult r = tildra({in, out}, options);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted(inputs, out, false));
  expect_pieces(out, fe, 4);
}

TEST_F(Tildra, PieceCannotBeCreated) {
  const std::string fe = e2e::fe_image(2 * 128);
  const std::vector<Input> inputs = write_inputs({1, 1}, "018", fe);
  // Piece 3's name is taken by a directory: pieces 1 and 2 are made first.
  ASSERT_TRUE(std::filesystem::create_directory(out + ".3"));
  RunResult r = tildra({in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + out + ".3: " + e2e::directory_write_text() + "\n");
  EXPECT_EQ(r.out, progress({inputs[0]}, out, false, 0) + tildra_reading(inputs[1].name));
  for (std::size_t n = 1; n <= 2; ++n) EXPECT_TRUE(same_piece(piece_name(out, n), n, false, fe));

  const std::string nodir = dir / "nodir/fe";
  r = tildra({in, nodir});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "error openning " + nodir + ".1: No such file or directory\n");
  EXPECT_EQ(r.out, tildra_reading(inputs[0].name));
}

// A write that transfers less than asked ends the run at once; the piece
// keeps what was written. The file size limit is per file: it cuts the
// header (300), ends at a half-block boundary so that the next write fails
// outright, or lets the last write of piece 1 through in part.
TEST_F(Tildra, FileSizeLimitEndsTheRunAsDiskFull) {
  const std::string fe = e2e::fe_image(128);
  const std::string piece1 = tildra_header(false) + fe.substr(0, kPayload);
  for (long long limit : {300LL, static_cast<long long>(kHeader + 10 * kHalfBlock),
                          static_cast<long long>(kHeader + 10 * kHalfBlock + 100),
                          static_cast<long long>(kPieceSize - 100)}) {
    SCOPED_TRACE("RLIMIT_FSIZE " + std::to_string(limit));
    e2e::TempDir d;
    const std::string pin = d / "md";
    const std::string pout = d / "fe";
    e2e::write_file(pin + "A.008", mgd2_units(fe, 0, 1));
    RunOptions options;
    options.cwd = d.path();
    options.fsize_limit = limit;
    const RunResult r = e2e::run(kTildra, {pin, pout}, options);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "Error: disk full?\n");
    // The writing line follows the header.
    const bool header_written = limit >= static_cast<long long>(kHeader);
    EXPECT_EQ(r.out, tildra_reading(pin + "A.008") +
                         (header_written ? "writing '" + pout + ".1'... " : ""));
    EXPECT_TRUE(e2e::same_image("partial piece 1", e2e::read_file(pout + ".1"),
                                piece1.substr(0, static_cast<std::size_t>(limit))));
    EXPECT_EQ(e2e::list_dir(d.path()), (std::vector<std::string>{"fe.1", "mdA.008"}));
  }
}

TEST_F(Tildra, FullDeviceEndsTheRunAsDiskFull) {
  E2E_SKIP_FOR_WEB_TOOLS("/dev is the module's own, which has no /dev/full");
  const std::string fe = e2e::fe_image(2 * 128);
  const std::vector<Input> inputs = write_inputs({1, 1}, "018", fe);
  ASSERT_EQ(::symlink("/dev/full", (out + ".3").c_str()), 0);
  const RunResult r = tildra({"-p", in, out});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "Error: disk full?\n");
  EXPECT_EQ(r.out, progress({inputs[0]}, out, true, 0) + tildra_reading(inputs[1].name));
  for (std::size_t n = 1; n <= 2; ++n) EXPECT_TRUE(same_piece(piece_name(out, n), n, false, fe));
  expect_dir({"mdA.018", "mdB.018", "fe.3"}, 2);
}

// ---------------------------------------------------------------------------
// The pause

// Runs tildra with standard input on a pipe that already holds `keys` and
// whose writing end is closed; this process keeps a reading end, so that
// what is left in the pipe afterwards tells how many bytes the program
// took. Standard output and error go to files.
struct KeysRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  long long consumed = -1;
};

KeysRun run_with_keys(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& keys) {
  KeysRun result;
  e2e::TempDir aux;
  const std::string out_path = aux / "out";
  const std::string err_path = aux / "err";
  int keys_pipe[2] = {-1, -1};
  if (::pipe2(keys_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  // A few bytes fit in the pipe at once.
  if (::write(keys_pipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    ADD_FAILURE() << "cannot fill the pipe";
  }
  ::close(keys_pipe[1]);
  // Through the launcher (wine) when there is one: the tool is then its
  // first argument.
  const std::string program = e2e::launcher().empty() ? kTildra : e2e::launcher();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  if (!e2e::launcher().empty()) argv.push_back(const_cast<char*>(kTildra.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(keys_pipe[0]);
    return result;
  }
  if (pid == 0) {
    const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(cwd.c_str()) != 0 || o < 0 || e < 0 || ::dup2(keys_pipe[0], 0) < 0 ||
        ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
      ::_exit(127);
    }
    ::close_range(3, ~0U, 0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "tildra did not end within 20 s and was killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(5000);
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  std::string left;
  char chunk[256];
  ssize_t n = 0;
  while ((n = ::read(keys_pipe[0], chunk, sizeof chunk)) > 0) {
    left.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(keys_pipe[0]);
  result.consumed = static_cast<long long>(keys.size() - left.size());
  result.out = e2e::text_output(e2e::read_file(out_path), "standard output");
  result.err = e2e::text_output(e2e::read_file(err_path), "standard error");
  return result;
}

// When standard input is not a terminal each pause takes exactly one byte
// of it (no more: the rest is for whatever reads the input next), and at
// its end returns at once; without -p nothing is taken.
TEST_F(Tildra, PauseTakesOneByteOfAnInputThatIsNoTerminal) {
  E2E_SKIP_FOR_WEB_TOOLS("no pause: a page has no keyboard for the program to wait for");
  struct Case {
    std::size_t units;
    bool pause;
    std::string keys;
    long long consumed;
  };
  const std::vector<Case> cases = {
      {5, true, "abcdefgh", 3},  // pauses after pieces 3, 6 and 9
      {4, true, "ab", 2},
      {4, true, "a", 1},  // the second pause meets the end of input
      {3, true, "", 0},
      {4, false, "abc", 0},
      // Bytes, not text: a CR does not take the LF after it along, and
      // Ctrl-Z is a key, not the end of the input.
      {5, true, "\r\n\x1a\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " units" + (c.pause ? " -p" : "") + " keys \"" + c.keys +
                 "\"");
    e2e::TempDir d;
    const std::string pin = d / "md";
    const std::string pout = d / "fe";
    const std::string fe = e2e::fe_image(c.units * 128);
    std::vector<Input> inputs;
    for (std::size_t u = 0; u < c.units; ++u) {
      e2e::write_file(letter_name(pin, u, "038"), mgd2_units(fe, u, 1));
      inputs.push_back({letter_name(pin, u, "038"), 1});
    }
    std::vector<std::string> args = {pin, pout};
    if (c.pause) args.insert(args.begin(), "-p");
    const KeysRun r = run_with_keys(args, d.path(), c.keys);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, converted(inputs, pout, c.pause));
    EXPECT_EQ(r.consumed, c.consumed);
    expect_pieces(pout, fe, 2 * c.units);
  }
}

// The example run of the usage text, with -p, on a terminal: the prompt
// after DBALLZ.3 waits for a key, which is not echoed; the terminal is left
// as it was found.
TEST_F(Tildra, ExampleRunOnATerminal) {
  E2E_SKIP_FOR_WEB_TOOLS("no terminal: the module's streams are node's pipes and files");
  E2E_SKIP_FOR_WINDOWS_TOOLS("a pseudo-terminal");
  const std::string fe = e2e::fe_image(2 * 128);
  e2e::write_file(dir / "MD16066A.018", mgd2_units(fe, 0, 1));
  e2e::write_file(dir / "MD16066B.018", mgd2_units(fe, 1, 1));

  e2e::PtySession s(kTildra, {"-p", "MD16066", "DBALLZ"}, dir.path());
  s.resume();
  const std::string before_key =
      "reading file 'MD16066A.018'...\r\n"
      "writing 'DBALLZ.1'... finished!\r\n"
      "writing 'DBALLZ.2'... finished!\r\n"
      "reading file 'MD16066B.018'...\r\n"
      "writing 'DBALLZ.3'... finished!\r\n" +
      kPrompt;
  ASSERT_TRUE(s.wait_for_text(before_key));
  ASSERT_TRUE(s.wait_for_raw_mode());
  s.pump_for(0.2);
  EXPECT_TRUE(s.running()) << "the pause did not wait for a key";
  EXPECT_EQ(s.output(), before_key);
  s.type("k");
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
  EXPECT_EQ(s.output(), before_key +
                            "\r\n"
                            "writing 'DBALLZ.4'... finished!\r\n"
                            "\r\n"
                            "Conversion Finished!\r\n");
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  expect_pieces(dir / "DBALLZ", fe, 4);
}

// The example of the usage text as a Windows user runs it: "TILDRA MD16066
// DBALLZ" in the directory of the files, which are named in lower case
// there (Windows names are case-insensitive); then with -p, drive letters
// and backslashes, and the pieces on another drive (Z: is the root
// directory under wine, C: is in wine's prefix). Standard input is at its
// end, so the pause returns at once.
TEST_F(Tildra, UsageExampleWithWindowsPaths) {
  E2E_ONLY_FOR_WINDOWS_TOOLS("Windows names: any case, drive letters and backslashes");
  const std::string fe = e2e::fe_image(2 * 128);
  e2e::write_file(dir / "md16066a.018", mgd2_units(fe, 0, 1));
  e2e::write_file(dir / "md16066b.018", mgd2_units(fe, 1, 1));

  RunResult r = tildra({"MD16066", "DBALLZ"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted({{"MD16066A.018", 1}, {"MD16066B.018", 1}}, "DBALLZ", false));
  expect_pieces(dir / "DBALLZ", fe, 4);
  EXPECT_EQ(e2e::list_dir(dir.path()),
            (std::vector<std::string>{"DBALLZ.1", "DBALLZ.2", "DBALLZ.3", "DBALLZ.4",
                                      "md16066a.018", "md16066b.018"}));

  const std::string drive_c = e2e::wine_drive_root('c');
  ASSERT_FALSE(drive_c.empty()) << "wine's prefix has no drive C:";
  const e2e::TempDir on_c(drive_c);
  const std::string md = e2e::wine_name(dir / "MD16066", 'z');      // Z:\tmp\e2e-...\MD16066
  const std::string pieces = e2e::wine_name(on_c / "DBALLZ", 'c');  // C:\e2e-...\DBALLZ
  ASSERT_EQ(md.compare(0, 3, "Z:\\"), 0) << md;
  ASSERT_EQ(pieces.compare(0, 3, "C:\\"), 0) << pieces;
  r = tildra({"-p", md, pieces});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted({{md + "A.018", 1}, {md + "B.018", 1}}, pieces, true));
  expect_pieces(on_c / "DBALLZ", fe, 4);
  EXPECT_EQ(e2e::list_dir(on_c.path()),
            (std::vector<std::string>{"DBALLZ.1", "DBALLZ.2", "DBALLZ.3", "DBALLZ.4"}));
}

// ---------------------------------------------------------------------------
// Round trip between the two converters

std::string extension_for(std::size_t mbit) {
  return mbit == 8 ? "008" : mbit == 16 ? "018" : "038";
}

class RoundTripMgd2 : public ::testing::TestWithParam<std::size_t> {};

// MGD2 files through tildra and back through varnok: the same files, byte
// for byte, under the same names.
TEST_P(RoundTripMgd2, TildraThenVarnokGivesTheSameFiles) {
  const std::size_t mbit = GetParam();
  const std::size_t units = mbit / 8;
  const std::string ext = extension_for(mbit);
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(units * 128);
  std::vector<std::string> names;
  for (std::size_t u = 0; u < units; ++u) {
    e2e::write_file(letter_name(d / "md", u, ext), mgd2_units(fe, u, 1));
    names.push_back(base_name(letter_name(d / "md", u, ext)));
    names.push_back(base_name(letter_name(d / "back", u, ext)));
  }
  RunResult r = e2e::run(kTildra, {d / "md", d / "fe"}, e2e::in_dir(d.path()));
  ASSERT_EQ(r.exit_code, 0) << r;
  r = e2e::run(kVarnok, {d / "fe", d / "back"}, e2e::in_dir(d.path()));
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  for (std::size_t u = 0; u < units; ++u) {
    const std::string back = letter_name(d / "back", u, ext);
    EXPECT_TRUE(e2e::same_image(base_name(back), e2e::read_file(back),
                                e2e::read_file(letter_name(d / "md", u, ext))));
  }
  for (std::size_t n = 1; n <= 2 * units; ++n) names.push_back("fe." + std::to_string(n));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(e2e::list_dir(d.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripMgd2, ::testing::Values(8, 16, 24, 32, 40),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return "Mbit" + std::to_string(param.param);
                         });

// Four FE pieces through varnok and back through tildra: the same payloads,
// with the headers that tildra writes in place of the originals.
TEST(RoundTripFe, VarnokThenTildraGivesTheSamePayloads) {
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(2 * 128);
  e2e::write_pieces(d / "orig", fe, {kPayload, kPayload, kPayload, kPayload});
  RunResult r = e2e::run(kVarnok, {d / "orig", d / "md"}, e2e::in_dir(d.path()));
  ASSERT_EQ(r.exit_code, 0) << r;
  r = e2e::run(kTildra, {d / "md", d / "back"}, e2e::in_dir(d.path()));
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted({{d / "mdA.018", 1}, {d / "mdB.018", 1}}, d / "back", false));
  for (std::size_t n = 1; n <= 4; ++n) {
    const std::string orig = e2e::read_file(piece_name(d / "orig", n));
    const std::string back = e2e::read_file(piece_name(d / "back", n));
    ASSERT_EQ(orig.size(), kPieceSize);
    ASSERT_EQ(back.size(), kPieceSize) << "piece " << n;
    EXPECT_EQ(back.substr(0, kHeader), tildra_header(n == 4)) << "piece " << n;
    EXPECT_TRUE(
        e2e::same_image("piece " + std::to_string(n), back.substr(kHeader), orig.substr(kHeader)));
  }
  EXPECT_EQ(e2e::list_dir(d.path()),
            (std::vector<std::string>{"back.1", "back.2", "back.3", "back.4", "mdA.018", "mdB.018",
                                      "orig.1", "orig.2", "orig.3", "orig.4"}));
}

}  // namespace
