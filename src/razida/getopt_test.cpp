// Tests of the option scanner: each scan is a row of argument vector, option
// string and the calls expected from it, with the scanner's whole state
// (result, optind, cursor, optarg, error line) checked after every call.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "razida/razida.h"

namespace {

constexpr const char* kErrorLine = "get command line option: Invalid argument\n";

// A position inside the argument strings: element `elem` at byte `offset`,
// or nowhere (null).
struct Pos {
  bool null = true;
  int elem = 0;
  int offset = 0;
};

const Pos kNull{};
Pos At(int elem, int offset) { return Pos{false, elem, offset}; }

struct Call {
  int result;
  int optind_after;
  Pos cursor;  // razida::detail::letP after the call
  Pos arg;     // razida::optarg after the call
  bool error_line;
};

struct Scan {
  const char* name;
  std::vector<std::string> args;  // argv[1..]; argv[0] is the program
  std::string options;
  int opterr;
  std::vector<Call> calls;
};

std::ostream& operator<<(std::ostream& os, const Scan& s) { return os << s.name; }

// Owns writable copies of the argument strings and the argv array over them,
// terminated by a null pointer as the process's own argv is.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) {
    store_.push_back(std::vector<char>{'p', 'r', 'o', 'g', '\0'});
    for (const auto& a : args) {
      std::vector<char> s(a.begin(), a.end());
      s.push_back('\0');
      store_.push_back(std::move(s));
    }
    for (auto& s : store_) ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store_.size()); }
  char* const* argv() const { return ptrs_.data(); }
  char* at(Pos p) const { return p.null ? nullptr : ptrs_[static_cast<size_t>(p.elem)] + p.offset; }

 private:
  std::vector<std::vector<char>> store_;
  std::vector<char*> ptrs_;
};

// Describes a pointer as the element and offset it points into.
std::string Describe(const Argv& a, const char* p) {
  if (p == nullptr) return "null";
  for (int e = 0; e < a.argc(); ++e) {
    const char* s = a.argv()[e];
    const auto len = static_cast<std::ptrdiff_t>(std::strlen(s));
    if (p >= s && p <= s + len) return "argv[" + std::to_string(e) + "]+" + std::to_string(p - s);
  }
  return "a pointer outside argv";
}

void ResetScanner(int opterr) {
  razida::optind = 1;
  razida::opterr = opterr;
  razida::optarg = nullptr;
  razida::detail::letP = nullptr;
}

class ScanTest : public ::testing::TestWithParam<Scan> {};

TEST_P(ScanTest, EveryCallLeavesTheExpectedState) {
  const Scan& scan = GetParam();
  Argv a(scan.args);
  ResetScanner(scan.opterr);
  for (size_t i = 0; i < scan.calls.size(); ++i) {
    const Call& c = scan.calls[i];
    SCOPED_TRACE("call " + std::to_string(i + 1));
    testing::internal::CaptureStderr();
    const int r = razida::getopt(a.argc(), a.argv(), scan.options.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(razida::optind, c.optind_after);
    EXPECT_EQ(razida::detail::letP, a.at(c.cursor))
        << "cursor is " << Describe(a, razida::detail::letP) << ", expected "
        << Describe(a, a.at(c.cursor));
    EXPECT_EQ(razida::optarg, a.at(c.arg))
        << "optarg is " << Describe(a, razida::optarg) << ", expected " << Describe(a, a.at(c.arg));
    EXPECT_EQ(err, c.error_line ? kErrorLine : "");
  }
}

constexpr int kEnd = -1;
constexpr int kErr = '?';

// clang-format off
const Scan kScans[] = {
  // No arguments at all: the scan ends at once.
  {"NoArguments", {}, "np", 1,
   {{kEnd, 1, kNull, kNull, false}}},
  // A cluster: n leaves the cursor on the p, p closes it.
  {"Cluster", {"-np", "a", "b"}, "np", 1,
   {{'n', 1, At(1, 2), kNull, false},
    {'p', 2, kNull, kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
  {"SeparateOptions", {"-n", "-p", "a", "b"}, "np", 1,
   {{'n', 2, kNull, kNull, false},
    {'p', 3, kNull, kNull, false},
    {kEnd, 3, kNull, kNull, false}}},
  // Options after the first operand are operands.
  {"StopAtFirstOperand", {"a", "-p", "b"}, "np", 1,
   {{kEnd, 1, kNull, kNull, false},
    {kEnd, 1, kNull, kNull, false}}},
  // The empty string is an operand, first or after an option.
  {"EmptyStringIsAnOperand", {"", "a"}, "np", 1,
   {{kEnd, 1, kNull, kNull, false}}},
  {"EmptyStringAfterOption", {"-n", "", "-p"}, "np", 1,
   {{'n', 2, kNull, kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
  // A lone "-" is consumed and ends the scan.
  {"LoneDash", {"-", "a", "b"}, "np", 1,
   {{kEnd, 2, kNull, kNull, false}}},
  {"LoneDashAfterOption", {"-n", "-", "-p"}, "np", 1,
   {{'n', 2, kNull, kNull, false},
    {kEnd, 3, kNull, kNull, false}}},
  // "--" and anything starting with it is consumed and ends the scan.
  {"DoubleDash", {"--", "-p", "a"}, "np", 1,
   {{kEnd, 2, kNull, kNull, false}}},
  {"DoubleDashWithText", {"--x", "a"}, "np", 1,
   {{kEnd, 2, kNull, kNull, false}}},
  {"DoubleDashWithKnownLetter", {"--n", "-p"}, "np", 1,
   {{kEnd, 2, kNull, kNull, false}}},
  // Unknown letter: "?", optind unchanged, cursor past the letter; the next
  // call finds the cursor at the end and moves past the element.
  {"UnknownLetter", {"-x", "a"}, "np", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  {"UnknownLetterLast", {"-x"}, "np", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  {"UnknownAfterKnown", {"-nx", "a"}, "np", 1,
   {{'n', 1, At(1, 2), kNull, false},
    {kErr, 1, At(1, 3), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  // After an error the scan goes on with the next letter of the cluster.
  {"KnownAfterUnknown", {"-xn", "a"}, "np", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {'n', 2, kNull, kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
  {"CaseMatters", {"-N"}, "np", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  {"ColonIsNeverALetter", {"-:"}, "o:", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  {"ColonLeadingTheOptionString", {"-:", "a"}, ":np", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  // Arguments: attached, in the next element, whatever that begins with.
  {"ArgumentAttached", {"-ofile", "a"}, "o:", 1,
   {{'o', 2, kNull, At(1, 2), false},
    {kEnd, 2, kNull, kNull, false}}},
  {"ArgumentNextElement", {"-o", "file", "a"}, "o:", 1,
   {{'o', 3, kNull, At(2, 0), false},
    {kEnd, 3, kNull, kNull, false}}},
  {"ArgumentLooksLikeAnOption", {"-o", "-n", "a"}, "no:", 1,
   {{'o', 3, kNull, At(2, 0), false},
    {kEnd, 3, kNull, kNull, false}}},
  {"ArgumentIsDoubleDash", {"-o", "--", "-n"}, "no:", 1,
   {{'o', 3, kNull, At(2, 0), false},
    {'n', 4, kNull, kNull, false},
    {kEnd, 4, kNull, kNull, false}}},
  {"ArgumentIsEmptyString", {"-o", "", "a"}, "o:", 1,
   {{'o', 3, kNull, At(2, 0), false},
    {kEnd, 3, kNull, kNull, false}}},
  // The rest of a cluster after a letter with an argument is the argument,
  // even when it spells option letters.
  {"ArgumentEndsCluster", {"-nofile", "-p"}, "npo:", 1,
   {{'n', 1, At(1, 2), kNull, false},
    {'o', 2, kNull, At(1, 3), false},
    {'p', 3, kNull, kNull, false},
    {kEnd, 3, kNull, kNull, false}}},
  {"ArgumentSpellsLetters", {"-onp", "a"}, "npo:", 1,
   {{'o', 2, kNull, At(1, 2), false},
    {kEnd, 2, kNull, kNull, false}}},
  // optarg returns to null after an option without argument and at the end.
  {"OptargClearedByNextOption", {"-ofile", "-n", "a"}, "no:", 1,
   {{'o', 2, kNull, At(1, 2), false},
    {'n', 3, kNull, kNull, false},
    {kEnd, 3, kNull, kNull, false}}},
  {"OptargClearedByError", {"-ofile", "-x"}, "no:", 1,
   {{'o', 2, kNull, At(1, 2), false},
    {kErr, 2, At(2, 2), kNull, true},
    {kEnd, 3, kNull, kNull, false}}},
  // Missing argument: "?", optind past the element, cursor at its end; the
  // next call ends the scan at once although the cluster is still open.
  {"MissingArgument", {"-o"}, "o:", 1,
   {{kErr, 2, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  {"MissingArgumentInCluster", {"-n", "-no"}, "no:", 1,
   {{'n', 2, kNull, kNull, false},
    {'n', 2, At(2, 2), kNull, false},
    {kErr, 3, At(2, 3), kNull, true},
    {kEnd, 3, kNull, kNull, false}}},
  // Letters with codes from 128 to 255 are returned as positive values.
  {"HighLetter", {"-\xE9", "a"}, "\xE9", 1,
   {{0xE9, 2, kNull, kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
  {"HighLettersInCluster", {"-\xFF\x80", "a"}, "n\x80\xFF", 1,
   {{0xFF, 1, At(1, 2), kNull, false},
    {0x80, 2, kNull, kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
  {"HighLetterWithArgument", {"-\xE9x"}, "\xE9:", 1,
   {{0xE9, 2, kNull, At(1, 2), false},
    {kEnd, 2, kNull, kNull, false}}},
  {"HighLetterNotAccepted", {"-\xE9"}, "np", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  // A high letter matches only its own code: not the letter with the same
  // low seven bits (0x69 'i'), nor a neighbour.
  {"HighLetterIsExact", {"-\xE9"}, "i\xE8\xEA", 1,
   {{kErr, 1, At(1, 2), kNull, true},
    {kEnd, 2, kNull, kNull, false}}},
  // With opterr 0 the errors are the same but print nothing.
  {"QuietUnknownLetter", {"-x", "a"}, "np", 0,
   {{kErr, 1, At(1, 2), kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
  {"QuietMissingArgument", {"-o"}, "o:", 0,
   {{kErr, 2, At(1, 2), kNull, false},
    {kEnd, 2, kNull, kNull, false}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Getopt, ScanTest, ::testing::ValuesIn(kScans),
                         [](const ::testing::TestParamInfo<Scan>& row) {
                           return std::string(row.param.name);
                         });

// A cluster still open when optind has reached argc: the first test wins,
// the scan ends and the cursor is dropped.
TEST(Getopt, OpenClusterWithOptindAtArgcEnds) {
  Argv a({"-np"});
  ResetScanner(1);
  ASSERT_EQ(razida::getopt(a.argc(), a.argv(), "np"), 'n');
  ASSERT_EQ(razida::detail::letP, a.at(At(1, 2)));
  razida::optind = a.argc();
  razida::optarg = a.argv()[1];
  testing::internal::CaptureStderr();
  EXPECT_EQ(razida::getopt(a.argc(), a.argv(), "np"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(razida::optind, a.argc());
  EXPECT_EQ(razida::detail::letP, nullptr);
  EXPECT_EQ(razida::optarg, nullptr);
}

// The scanner never rewrites the strings it is given.
TEST(Getopt, LeavesArgumentStringsUnchanged) {
  const std::vector<std::string> args = {"-nofile", "-x", "--", "a"};
  Argv a(args);
  ResetScanner(0);
  while (razida::getopt(a.argc(), a.argv(), "no:") != -1) {
  }
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(std::string(a.argv()[i + 1]), args[i]);
}

}  // namespace
