// Tests of platform::decimal_to_int64: the atol-like syntax (white space,
// one sign, digits, the rest ignored) and the 64-bit range check, which
// must refuse every value outside [INT64_MIN, INT64_MAX] and leave the
// result untouched when it does, whatever the digits wrap around to.
#include "platform/number.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Taken from numeric_limits because the value cannot be written as one literal: in
// -9223372036854775808 the minus applies to 9223372036854775808, which is already one too large
// for the signed type.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// What *value holds before each call, so that a value left unchanged shows.
constexpr std::int64_t kSentinel = 0x5A5A5A5A5A5A5A5A;

// One row of the tables below: a text, the expected verdict and the expected number. It is an
// aggregate, so the rows fill it by position and the order of the members matters.
struct Case {
  // Ends up in the test's name through CaseName, so it must be unique within its table and hold
  // only characters GoogleTest accepts there, such as letters and digits.
  const char* name;
  // A std::string so that a row can build a long text, such as "1" followed by 99 zeros.
  std::string text;
  bool ok;
  // Rows that expect a refusal put 0 here, which is not read.
  std::int64_t value;  // the result when ok
};

// GoogleTest prints a parameter with this operator; without it a failure would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class DecimalToInt64 : public ::testing::TestWithParam<Case> {};

TEST_P(DecimalToInt64, ConvertsOrRefuses) {
  const Case& c = GetParam();
  // Set afresh for each row. No row expects this number, so a success that stored nothing fails
  // too.
  std::int64_t value = kSentinel;
  const bool ok = platform::decimal_to_int64(c.text.c_str(), &value);
  EXPECT_EQ(ok, c.ok) << "text \"" << c.text << "\"";
  // Branches on the expected verdict, not the returned one, so a text wrongly accepted also
  // reports what was stored.
  if (c.ok) {
    EXPECT_EQ(value, c.value) << "text \"" << c.text << "\"";
  } else {
    EXPECT_EQ(value, kSentinel) << "text \"" << c.text << "\": the result must stay unchanged";
  }
}

// Every row here succeeds: a text without digits gives 0, not a refusal. In "--5" the first minus
// is the sign and the second ends the digits, leaving 0. The "\xA0" "5" literal is split because a
// hex escape would otherwise take the 5 as well.
INSTANTIATE_TEST_SUITE_P(
    Syntax, DecimalToInt64,
    ::testing::Values(
        Case{"Zero", "0", true, 0}, Case{"Plain", "12", true, 12},
        Case{"LeadingZeros", "007", true, 7}, Case{"PlusSign", "+7", true, 7},
        Case{"MinusSign", "-7", true, -7}, Case{"MinusZero", "-0", true, 0},
        Case{"TrailingLetters", "12abc", true, 12}, Case{"TrailingBlank", "42 ", true, 42},
        Case{"TrailingDigitsAfterBlank", "4 2", true, 4}, Case{"DecimalPoint", "12.9", true, 12},
        Case{"Exponent", "1e5", true, 1}, Case{"HexPrefix", "0x10", true, 0},
        Case{"Letters", "abc", true, 0}, Case{"Empty", "", true, 0}, Case{"LonePlus", "+", true, 0},
        Case{"LoneMinus", "-", true, 0}, Case{"OnlyWhiteSpace", " \t\n", true, 0},
        Case{"TwoSigns", "--5", true, 0}, Case{"PlusMinus", "+-5", true, 0},
        Case{"BlankAfterSign", "- 5", true, 0}, Case{"BlankBeforeSign", " -5", true, -5},
        Case{"EveryWhiteSpace", " \t\n\v\f\r42", true, 42},
        Case{"WhiteSpaceThenSign", "\r\n+13x", true, 13},
        Case{"BackspaceIsNoWhiteSpace", "\b5", true, 0},
        Case{"NonBreakingSpaceIsNoWhiteSpace",
             "\xA0"
             "5",
             true, 0}),
    CaseName);

// The last digit decides at the ends. For "9223372036854775808" the magnitude before the final 8
// is 922337203685477580, above (limit - 8) / 10 = 922337203685477579, so it is refused. With a
// minus the limit is one higher, the quotient becomes 922337203685477580, and the text converts to
// kMin.
INSTANTIATE_TEST_SUITE_P(Range, DecimalToInt64,
                         ::testing::Values(
                             // Values a 32-bit conversion would wrap or clip.
                             Case{"Beyond32BitSigned", "2147483648", true, 2147483648LL},
                             Case{"Beyond32BitUnsigned", "4294967301", true, 4294967301LL},
                             Case{"Below32BitSigned", "-2147483649", true, -2147483649LL},
                             Case{"TwoToThe62", "4611686018427387904", true, 4611686018427387904LL},
                             // The ends of the 64-bit range convert.
                             Case{"Int64Max", "9223372036854775807", true, kMax},
                             Case{"Int64MaxLeadingZeros", "0000000000009223372036854775807", true,
                                  kMax},
                             Case{"Int64MaxThenText", "9223372036854775807abc", true, kMax},
                             Case{"Int64Min", "-9223372036854775808", true, kMin},
                             Case{"Int64MinAfterWhiteSpace", "\t-9223372036854775808 ", true, kMin},
                             Case{"PlusInt64Max", "+9223372036854775807", true, kMax},
                             // One past either end, and far beyond.
                             Case{"Int64MaxPlusOne", "9223372036854775808", false, 0},
                             Case{"PlusInt64MaxPlusOne", "+9223372036854775808", false, 0},
                             Case{"Int64MaxPlusOneThenText", "9223372036854775808abc", false, 0},
                             Case{"Int64MinMinusOne", "-9223372036854775809", false, 0},
                             Case{"Int64MaxTimesTen", "92233720368547758070", false, 0},
                             Case{"Uint64Max", "18446744073709551615", false, 0},
                             // 2^64 + 1 and -(2^64 - 1) wrap to 1 in 64-bit arithmetic.
                             Case{"WrapsToOne", "18446744073709551617", false, 0},
                             Case{"NegativeWrapsToOne", "-18446744073709551615", false, 0},
                             // 2^64 wraps to 0, and so does -2^64.
                             Case{"WrapsToZero", "18446744073709551616", false, 0},
                             Case{"NegativeWrapsToZero", "-18446744073709551616", false, 0},
                             Case{"HundredDigits", "1" + std::string(99, '0'), false, 0},
                             Case{"HundredNegativeDigits", "-" + std::string(100, '9'), false, 0}),
                         CaseName);

}  // namespace
