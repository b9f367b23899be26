// End-to-end tests of oskrim, the file cutter: the built program is run on
// files made here, and its output streams, exit status and every byte of
// the output file are checked.
//
// Inputs carry a pattern in which byte i is (i * 7 + 3) mod 251, so a copy
// taken from the wrong offset, or a block copied twice or left out, shows
// as a difference. Existing output files carry another pattern,
// (i * 13 + 5) mod 239, so that a tail moved or cut shows too. The expected
// output is always: the old output (if any) with its first bytes replaced
// by input[start, min(start + length, input size)), never shortened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;

const std::string kOskrim = OSKRIM_PATH;

constexpr std::size_t kBlock = 32768;  // the cutter's buffer

std::string usage(const std::string& argv0) {
  return "\nOSKRIM v1.0\n\t\twritten by Quorlin\n\nUsage: " + argv0 +
         " <in-file> <out-file> <start> <length>\n";
}

// `size` bytes of the input pattern.
std::string input_pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + 3) % 251);
  return data;
}

// `size` bytes of the pattern of an existing output file.
std::string old_output_pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + 5) % 239);
  return data;
}

// The output file as it must be after copying input[start, start + length)
// over `old` (empty for a file that did not exist).
std::string expected_output(const std::string& input, std::size_t start, std::size_t length,
                            std::string old) {
  const std::size_t from = std::min(start, input.size());
  const std::string copied = input.substr(from, std::min(length, input.size() - from));
  if (old.size() < copied.size()) old.resize(copied.size());
  old.replace(0, copied.size(), copied);
  return old;
}

// Compares file contents without dumping them: sizes and the first
// differing byte, and where the found byte would sit in the input pattern.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  auto failure = ::testing::AssertionFailure();
  failure << actual.size() << " bytes, expected " << expected.size();
  if (at < common) {
    failure << "; first difference at byte " << at << ": 0x" << std::hex
            << static_cast<int>(static_cast<unsigned char>(actual[at])) << " instead of 0x"
            << static_cast<int>(static_cast<unsigned char>(expected[at])) << std::dec;
  } else {
    failure << "; equal over the first " << common << " bytes";
  }
  return failure;
}

// True when stderr names the argument: by its name or by the text given.
::testing::AssertionResult names_argument(const std::string& err, const std::string& name,
                                          const std::string& text) {
  if (!text.empty() && err.find(text) != std::string::npos) return ::testing::AssertionSuccess();
  std::string lower = err;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  if (lower.find(name) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "stderr names neither \"" << name << "\" nor \"" << text << "\": " << err;
}

// Writes `bytes` at `offset` of an existing file, without changing its length
// when it is already longer.
void write_at(const std::string& path, long long offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
    return;
  }
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (n != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "cannot write " << path << " at " << offset << ": " << std::strerror(errno);
  }
  ::close(fd);
}

// Reads `count` bytes at `offset` of a file (fewer at its end).
std::string read_at(const std::string& path, long long offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
    return {};
  }
  const ssize_t n = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  ::close(fd);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

// ---------------------------------------------------------------------------
// Usage

class OskrimUsage : public ::testing::Test {
 protected:
  void SetUp() override { e2e::write_file(dir / "in", input_pattern(100)); }

  // Runs with `args` in the directory; usage text, exit 1, and no file but
  // the input afterwards. A Windows tool started by wine gets its own path
  // as a Windows name (drive Z: and backslashes).
  void expect_usage(const std::string& exe, const std::vector<std::string>& args) {
    const RunResult r = e2e::run(exe, args, e2e::in_dir(dir.path()));
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, usage(e2e::windows_tools() ? e2e::wine_name(exe) : exe)) << r;
    EXPECT_EQ(r.out, "") << r;
    std::vector<std::string> names = e2e::list_dir(dir.path());
    names.erase(std::remove(names.begin(), names.end(), "cutter"), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"in"}) << "nothing may be created";
  }

  e2e::TempDir dir;
};

TEST_F(OskrimUsage, NoArguments) { expect_usage(kOskrim, {}); }

TEST_F(OskrimUsage, ThreeArguments) { expect_usage(kOskrim, {"in", "out", "0"}); }

TEST_F(OskrimUsage, FiveArguments) { expect_usage(kOskrim, {"in", "out", "0", "10", "extra"}); }

// The usage line shows the path the program was started with, not a fixed name.
TEST_F(OskrimUsage, ShowsThePathItWasRunWith) {
  const std::string link = dir / "cutter";
  ASSERT_EQ(::symlink(kOskrim.c_str(), link.c_str()), 0) << std::strerror(errno);
  expect_usage(link, {"in", "out"});
}

// ---------------------------------------------------------------------------
// Copies

struct CopyCase {
  const char* name;
  std::size_t input_size;
  std::string start_arg;
  std::string length_arg;
  std::size_t start;   // the value start_arg stands for
  std::size_t length;  // the value length_arg stands for (clipped to the input anyway)
  long long old_size;  // size of an existing output file, or -1 for none
  // The warnings for numbers that are not read whole, in argument order.
  std::string number_warnings = "";
};

// The warning for an output that stays longer than what was copied.
std::string tail_warning(const std::string& out, std::size_t kept) {
  return "Warning: '" + out + "' keeps " + std::to_string(kept) +
         " bytes past the copied range; remove it first for an exact copy\n";
}

std::string number_warning(const char* which, const char* text, long long value) {
  return std::string("Warning: ") + which + " '" + text + "' read as " + std::to_string(value) +
         ": only decimal digits count\n";
}

std::ostream& operator<<(std::ostream& os, const CopyCase& c) { return os << c.name; }

std::string copy_case_name(const ::testing::TestParamInfo<CopyCase>& info) {
  return info.param.name;
}

class OskrimCopy : public ::testing::TestWithParam<CopyCase> {
 protected:
  e2e::TempDir dir;
};

TEST_P(OskrimCopy, CopiesTheRange) {
  const CopyCase& c = GetParam();
  if (e2e::web_tools() && c.start > (std::size_t{1} << 53)) {
    GTEST_SKIP() << "not with the WebAssembly tools under node: its file positions end at 2^53";
  }
  const std::string input = input_pattern(c.input_size);
  e2e::write_file(dir / "in.bin", input);
  std::string old;
  if (c.old_size >= 0) {
    old = old_output_pattern(static_cast<std::size_t>(c.old_size));
    e2e::write_file(dir / "out.bin", old);
  }

  const RunResult r =
      e2e::run(kOskrim, {dir / "in.bin", dir / "out.bin", c.start_arg, c.length_arg});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, "") << r;
  // An old output longer than the bytes copied keeps its tail, with a word.
  const std::size_t copied =
      c.start >= input.size() ? 0 : std::min(c.length, input.size() - c.start);
  const std::string tail =
      old.size() > copied ? tail_warning(dir / "out.bin", old.size() - copied) : "";
  EXPECT_EQ(r.err, c.number_warnings + tail) << r;
  ASSERT_TRUE(e2e::exists(dir / "out.bin")) << "the output file must be created";
  EXPECT_TRUE(
      same_bytes(e2e::read_file(dir / "out.bin"), expected_output(input, c.start, c.length, old)));
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "in.bin"), input)) << "the input must not change";
}

constexpr std::size_t kMulti = 3 * kBlock + 5;

INSTANTIATE_TEST_SUITE_P(
    Lengths, OskrimCopy,
    ::testing::Values(CopyCase{"ZeroLengthCreatesEmptyOutput", 1000, "10", "0", 10, 0, -1},
                      CopyCase{"ZeroLengthLeavesOutputUnchanged", 1000, "10", "0", 10, 0, 5000},
                      CopyCase{"OneByte", 1000, "999", "1", 999, 1, -1},
                      CopyCase{"JustUnderABlock", 100000, "0", "32767", 0, 32767, -1},
                      CopyCase{"ExactlyOneBlock", 100000, "1", "32768", 1, 32768, -1},
                      CopyCase{"OneBlockAndOneByte", 100000, "3", "32769", 3, 32769, -1},
                      CopyCase{"BlocksAndARest", 200000, "11", std::to_string(kMulti), 11, kMulti,
                               -1},
                      CopyCase{"WholeFile", 100000, "0", "100000", 0, 100000, -1}),
    copy_case_name);

INSTANTIATE_TEST_SUITE_P(
    InputEnds, OskrimCopy,
    ::testing::Values(
        CopyCase{"RestRunsPastTheEnd", 1000, "900", "500", 900, 500, -1},
        CopyCase{"BlocksRunPastTheEnd", 70000, "5", std::to_string(kMulti), 5, kMulti, -1},
        // The input ends exactly at a block boundary of the copy.
        CopyCase{"EndsOnABlockBoundary", 2 * kBlock + 100, "100", std::to_string(kMulti), 100,
                 kMulti, -1},
        CopyCase{"StartAtTheEnd", 1000, "1000", "10", 1000, 10, -1},
        CopyCase{"StartAfterTheEnd", 1000, "5000", "10", 5000, 10, -1},
        CopyCase{"StartAfterTheEndKeepsOutput", 1000, "5000", "40000", 5000, 40000, 300},
        CopyCase{"EmptyInput", 0, "0", "100", 0, 100, -1}),
    copy_case_name);

INSTANTIATE_TEST_SUITE_P(
    ExistingOutput, OskrimCopy,
    ::testing::Values(CopyCase{"LongerOutputKeepsItsTail", 1000, "17", "100", 17, 100, 5000},
                      CopyCase{"LongerOutputKeepsTailOverBlocks", 200000, "2",
                               std::to_string(kMulti), 2, kMulti, 150000},
                      CopyCase{"ShorterOutputGrows", 100000, "9", "40000", 9, 40000, 10},
                      CopyCase{"EqualOutputReplaced", 1000, "0", "1000", 0, 1000, 1000}),
    copy_case_name);

// Lengths beyond 32 bits and far beyond the input: the copy ends with the
// input. A 32-bit length would keep only 5 of 2^32 + 5.
INSTANTIATE_TEST_SUITE_P(
    WideLengths, OskrimCopy,
    ::testing::Values(CopyCase{"TwoToThe31", 1000, "1", "2147483648", 1, 2147483648U, -1},
                      CopyCase{"TwoToThe32PlusFive", 1000, "0", "4294967301", 0, 1000, -1},
                      CopyCase{"Int64Max", 70000, "3", "9223372036854775807", 3, 70000, -1}),
    copy_case_name);

// Starts far past the end of the input copy nothing, even where the file
// system refuses to position a file that far (ext4 stops near 16 TiB).
INSTANTIATE_TEST_SUITE_P(
    WideStarts, OskrimCopy,
    ::testing::Values(CopyCase{"SixteenTiB", 5, "17592186044416", "10", 17592186044416U, 10, -1},
                      CopyCase{"Int64MaxStart", 5, "9223372036854775807", "9223372036854775807",
                               9223372036854775807U, 9223372036854775807U, 20}),
    copy_case_name);

// The number syntax: white space, one sign, digits, the rest ignored.
INSTANTIATE_TEST_SUITE_P(
    NumberSyntax, OskrimCopy,
    ::testing::Values(
        CopyCase{"LengthWithTrailingLetters", 1000, "0", "12abc", 0, 12, -1,
                 number_warning("<length>", "12abc", 12)},
        CopyCase{"LengthOfLettersIsZero", 1000, "0", "abc", 0, 0, -1,
                 number_warning("<length>", "abc", 0)},
        CopyCase{"LengthOfLettersKeepsOutput", 1000, "0", "abc", 0, 0, 400,
                 number_warning("<length>", "abc", 0)},
        CopyCase{"StartWithPlus", 1000, "+7", "20", 7, 20, -1},
        CopyCase{"StartAfterWhiteSpace", 1000, " \t5", "20", 5, 20, -1},
        CopyCase{"StartInHexIsZero", 1000, "0x10", "20", 0, 20, -1,
                 number_warning("<start>", "0x10", 0)},
        CopyCase{"EmptyStartIsZero", 1000, "", "20", 0, 20, -1, number_warning("<start>", "", 0)},
        CopyCase{"LoneSignIsZero", 1000, "30", "-", 30, 0, -1, number_warning("<length>", "-", 0)},
        // Read as the rule says, whatever the unit or base meant.
        CopyCase{"SuffixIgnored", 1000, "1e2", "4M", 1, 4, -1,
                 number_warning("<start>", "1e2", 1) + number_warning("<length>", "4M", 4)},
        CopyCase{"TrailingBlank", 1000, "3 ", "5", 3, 5, -1, number_warning("<start>", "3 ", 3)},
        CopyCase{"MinusZeroAccepted", 1000, "-0", "-0", 0, 0, -1},
        CopyCase{"LeadingZeros", 1000, "0010", "0008", 10, 8, -1}),
    copy_case_name);

// Line ends, Ctrl-Z and NUL pass unchanged, also where a block ends.
TEST(OskrimBinary, ControlBytesPassUnchanged) {
  e2e::TempDir dir;
  std::string input;
  while (input.size() < 2 * kBlock) input += std::string("\r\n\x1a\0\n\r\0\x1a", 8);
  input += input_pattern(3);
  e2e::write_file(dir / "in", input);
  const RunResult r = e2e::run(kOskrim, {dir / "in", dir / "out", "1", "70000"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "") << r;
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), input.substr(1)));
}

// ---------------------------------------------------------------------------
// Numbers that are refused: before any file is opened or created

struct RefusedCase {
  const char* name;
  std::string start_arg;
  std::string length_arg;
  std::string argument;  // "start" or "length": the one refused
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

std::string refused_case_name(const ::testing::TestParamInfo<RefusedCase>& info) {
  return info.param.name;
}

class OskrimRefusedNumber : public ::testing::TestWithParam<RefusedCase> {
 protected:
  const std::string& refused_text() const {
    const RefusedCase& c = GetParam();
    return c.argument == "start" ? c.start_arg : c.length_arg;
  }
  e2e::TempDir dir;
};

TEST_P(OskrimRefusedNumber, RefusedAndNothingCreated) {
  const RefusedCase& c = GetParam();
  e2e::write_file(dir / "in", input_pattern(1000));
  const RunResult r = e2e::run(kOskrim, {dir / "in", dir / "out", c.start_arg, c.length_arg});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.out, "") << r;
  EXPECT_TRUE(names_argument(r.err, c.argument, refused_text()));
  EXPECT_FALSE(e2e::exists(dir / "out")) << "the output must not be created";
}

// The numbers are checked before the input is opened: a missing input is
// not what gets reported.
TEST_P(OskrimRefusedNumber, CheckedBeforeTheInputIsOpened) {
  const RefusedCase& c = GetParam();
  const RunResult r = e2e::run(kOskrim, {dir / "missing", dir / "out", c.start_arg, c.length_arg});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_TRUE(names_argument(r.err, c.argument, refused_text()));
  EXPECT_EQ(r.err.find("No such file or directory"), std::string::npos) << r;
  EXPECT_FALSE(e2e::exists(dir / "out"));
}

// An existing output is not touched either.
TEST_P(OskrimRefusedNumber, ExistingOutputUnchanged) {
  const RefusedCase& c = GetParam();
  e2e::write_file(dir / "in", input_pattern(1000));
  const std::string old = old_output_pattern(500);
  e2e::write_file(dir / "out", old);
  const RunResult r = e2e::run(kOskrim, {dir / "in", dir / "out", c.start_arg, c.length_arg});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), old));
}

INSTANTIATE_TEST_SUITE_P(
    Values, OskrimRefusedNumber,
    ::testing::Values(RefusedCase{"NegativeStart", "-1", "10", "start"},
                      RefusedCase{"NegativeLength", "0", "-1", "length"},
                      RefusedCase{"NegativeLengthAfterWhiteSpace", "0", " -5abc", "length"},
                      RefusedCase{"StartBeyond64Bits", "9223372036854775808", "10", "start"},
                      RefusedCase{"LengthBeyond64Bits", "0", "9223372036854775808", "length"},
                      RefusedCase{"LengthFarBeyond64Bits", "0", "99999999999999999999", "length"},
                      // 2^64 + 1 wraps to 1 in 64-bit arithmetic.
                      RefusedCase{"LengthWrappingToOne", "0", "18446744073709551617", "length"},
                      RefusedCase{"StartBelowInt64Min", "-9223372036854775809", "10", "start"},
                      RefusedCase{"StartInt64Min", "-9223372036854775808", "10", "start"}),
    refused_case_name);

// ---------------------------------------------------------------------------
// Files that cannot be used

class OskrimFailure : public ::testing::Test {
 protected:
  // Exit 1, nothing on standard output, and stderr holding each of `parts`.
  static void expect_failure(const RunResult& r, const std::vector<std::string>& parts) {
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    for (const std::string& part : parts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << "stderr lacks \"" << part << "\"\n" << r;
    }
  }

  e2e::TempDir dir;
};

// The input is opened first: when it cannot be, no output is created.
TEST_F(OskrimFailure, MissingInput) {
  const RunResult r = e2e::run(kOskrim, {dir / "missing", dir / "out", "0", "10"});
  expect_failure(r, {dir / "missing", "No such file or directory"});
  EXPECT_FALSE(e2e::exists(dir / "out"));
}

TEST_F(OskrimFailure, MissingInputLeavesExistingOutputUnchanged) {
  const std::string old = old_output_pattern(100);
  e2e::write_file(dir / "out", old);
  const RunResult r = e2e::run(kOskrim, {dir / "missing", dir / "out", "0", "10"});
  expect_failure(r, {dir / "missing", "No such file or directory"});
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), old));
}

TEST_F(OskrimFailure, OutputInMissingDirectory) {
  e2e::write_file(dir / "in", input_pattern(100));
  const std::string out = dir / "nodir/out";
  const RunResult r = e2e::run(kOskrim, {dir / "in", out, "0", "10"});
  expect_failure(r, {out, "No such file or directory"});
  EXPECT_FALSE(e2e::exists(dir / "nodir"));
}

TEST_F(OskrimFailure, OutputIsADirectory) {
  e2e::write_file(dir / "in", input_pattern(100));
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0) << std::strerror(errno);
  const RunResult r = e2e::run(kOskrim, {dir / "in", dir / "sub", "0", "10"});
  expect_failure(r, {dir / "sub", e2e::directory_write_text()});
  EXPECT_EQ(e2e::list_dir(dir / "sub"), std::vector<std::string>{});
}

// A directory opens for reading but cannot be read (on Windows it does not
// open at all).
TEST_F(OskrimFailure, InputIsADirectory) {
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0) << std::strerror(errno);
  const RunResult r = e2e::run(kOskrim, {dir / "sub", dir / "out", "0", "10"});
  expect_failure(r, {dir / "sub", e2e::directory_read_text()});
  if (e2e::exists(dir / "out")) {
    EXPECT_EQ(e2e::file_size(dir / "out"), 0) << "nothing was read, so nothing is written";
  }
}

// The disk fills in the middle of the second block: that write is short.
TEST_F(OskrimFailure, ShortWriteOnAFullDisk) {
  E2E_SKIP_FOR_WINDOWS_TOOLS(
      "RLIMIT_FSIZE: under wine a write past it fails as EINVAL, not as a full disk");
  const std::string input = input_pattern(100000);
  e2e::write_file(dir / "in", input);
  RunOptions options;
  options.fsize_limit = 40000;
  const RunResult r = e2e::run(kOskrim, {dir / "in", dir / "out", "0", "100000"}, options);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.out, "") << r;
  EXPECT_NE(r.err.find(dir / "out"), std::string::npos) << r;
  // Either the count of the short write, or the failure of a retry.
  EXPECT_TRUE(r.err.find(std::to_string(40000 - kBlock)) != std::string::npos ||
              r.err.find("File too large") != std::string::npos)
      << r;
  // What was written stays.
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), input.substr(0, 40000)));
}

// The disk is full just at a block's end: the next write fails outright.
TEST_F(OskrimFailure, FailedWriteOnAFullDisk) {
  E2E_SKIP_FOR_WINDOWS_TOOLS(
      "RLIMIT_FSIZE: under wine a write past it fails as EINVAL, not as a full disk");
  const std::string input = input_pattern(100000);
  e2e::write_file(dir / "in", input);
  RunOptions options;
  options.fsize_limit = static_cast<long long>(kBlock);
  const RunResult r = e2e::run(kOskrim, {dir / "in", dir / "out", "5", "40000"}, options);
  expect_failure(r, {dir / "out", "File too large"});
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), input.substr(5, kBlock)));
}

TEST_F(OskrimFailure, WriteToDevFull) {
  E2E_SKIP_FOR_WEB_TOOLS("/dev is the module's own, which has no /dev/full");
  e2e::write_file(dir / "in", input_pattern(100));
  const RunResult r = e2e::run(kOskrim, {dir / "in", "/dev/full", "0", "10"});
  expect_failure(r, {"/dev/full", "No space left on device"});
}

// Windows names for both files, with drive letters and backslashes: the
// payload of an FE piece cut from behind its 512-byte header onto another
// drive (Z: is the root directory under wine, C: is in wine's prefix). A
// failure shows the name as it was given.
TEST(OskrimWindows, WindowsPathsOnTwoDrives) {
  E2E_ONLY_FOR_WINDOWS_TOOLS("drive letters and backslashes");
  e2e::TempDir dir;
  const std::string drive_c = e2e::wine_drive_root('c');
  ASSERT_FALSE(drive_c.empty()) << "wine's prefix has no drive C:";
  const e2e::TempDir on_c(drive_c);
  const std::string input = input_pattern(512 + 70000);
  e2e::write_file(dir / "thor.1", input);
  const std::string in = e2e::wine_name(dir / "thor.1", 'z');
  const std::string out = e2e::wine_name(on_c / "payload.bin", 'c');
  ASSERT_EQ(in.compare(0, 3, "Z:\\"), 0) << in;
  ASSERT_EQ(out.compare(0, 3, "C:\\"), 0) << out;

  RunResult r = e2e::run(kOskrim, {in, out, "512", "70000"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, "") << r;
  EXPECT_EQ(r.err, "") << r;
  EXPECT_TRUE(same_bytes(e2e::read_file(on_c / "payload.bin"), input.substr(512)));

  const std::string missing = e2e::wine_name(dir / "thor.2", 'z');
  r = e2e::run(kOskrim, {missing, out, "0", "1"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_NE(r.err.find(missing + "': No such file or directory"), std::string::npos) << r;
}

// ---------------------------------------------------------------------------
// Large files and lengths

// Offsets are 64-bit: a sparse 5 GiB input with known bytes past 4 GiB.
TEST(OskrimLarge, StartBeyondFourGiB) {
  e2e::TempDir dir;
  const long long four_gib = 4LL << 30;
  const long long at = four_gib + 7;
  const std::string known = input_pattern(100);
  const std::string in = dir / "big.bin";
  e2e::write_sparse(in, 5LL << 30);
  write_at(in, at, known);
  ASSERT_EQ(read_at(in, at, known.size()), known) << "the fixture itself";

  const RunResult r = e2e::run(kOskrim, {in, dir / "out", std::to_string(at), "100"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "") << r;
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), known));

  // A range around the known bytes: the zeros of the holes on both sides.
  const RunResult around = e2e::run(kOskrim, {in, dir / "around", std::to_string(four_gib), "200"});
  EXPECT_EQ(around.exit_code, 0) << around;
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "around"),
                         std::string(7, '\0') + known + std::string(93, '\0')));

  // The last bytes of the file: the copy ends with it.
  const long long near_end = (5LL << 30) - 3;
  write_at(in, near_end, "xyz");
  const RunResult tail = e2e::run(kOskrim, {in, dir / "tail", std::to_string(near_end), "50"});
  EXPECT_EQ(tail.exit_code, 0) << tail;
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "tail"), "xyz"));
}

// A length of 2^62 on a small input ends with the input, at once: the copy
// must stop at the end rather than run through 2^47 empty blocks.
TEST(OskrimLarge, HugeLengthOnASmallInputIsFast) {
  e2e::TempDir dir;
  const std::string input = input_pattern(50000);
  e2e::write_file(dir / "in", input);
  RunOptions options;
  options.timeout_seconds = 10;
  const auto began = std::chrono::steady_clock::now();
  const RunResult r =
      e2e::run(kOskrim, {dir / "in", dir / "out", "123", "4611686018427387904"}, options);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "") << r;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(same_bytes(e2e::read_file(dir / "out"), input.substr(123)));
}

}  // namespace
