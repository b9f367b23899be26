/*
 * Checks the two converters against fixed tables of text and bytes. A row of the first table must
 * hold in both directions, so its bytes have to be the one form the encoder emits. The second
 * table holds byte strings that the decoder must refuse without touching its output.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both texts are strings with their own length, not bare pointers, so the row with a zero inside
// keeps all three units.
struct Both {
  const char* what;
  std::u16string utf16;
  std::string utf8;  // the bytes, from the code charts
};

// Each row both ways: UTF-16 to these bytes, and these bytes back to the
// same units.
const Both kBoth[] = {
    {"empty", u"", ""},
    {"ASCII", u"thor.1", "thor.1"},
    {"a zero unit", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"two-byte limits", u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
    {"three-byte limits", u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
    {"Cyrillic", u"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"Greek", u"αβ", "\xCE\xB1\xCE\xB2"},
    {"CJK", u"漢字", "\xE6\xBC\xA2\xE5\xAD\x97"},
    {"full-width letters", u"ｔｈｏｒ", "\xEF\xBD\x94\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x92"},
    {"a pair (emoji)", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"a lone high surrogate", std::u16string(1, u'\xD800'), "\xED\xA0\x80"},
    {"a lone low surrogate", std::u16string(1, u'\xDFFF'), "\xED\xBF\xBF"},
    {"a low before a high", std::u16string({u'\xDC00', u'\xD800'}), "\xED\xB0\x80\xED\xA0\x80"},
    {"a high before a letter", std::u16string({u'\xDBFF', u'x'}), "\xED\xAF\xBFx"},
    {"a high before a pair", std::u16string({u'\xD800', u'\xD83D', u'\xDE00'}),
     "\xED\xA0\x80\xF0\x9F\x98\x80"},
};

TEST(Unicode, ConvertsBothWaysWithoutLoss) {
  for (const Both& row : kBoth) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(platform::utf8_from_utf16(row.utf16), row.utf8);
    // Filled beforehand, so a decoder that appended, or skipped the empty row, would show.
    std::u16string back = u"left over";
    ASSERT_TRUE(platform::utf16_from_utf8(row.utf8, &back));
    EXPECT_TRUE(back == row.utf16);
  }
}

// The rows reach different checks: C0 and C1 fail on the lead byte alone, while E0 9F BF decodes
// to 0x7FF, below the 0x800 that three bytes need, and F4 90 80 80 to 0x110000.
TEST(Unicode, RefusesWhatIsNotUtf8AndLeavesTheOutputAlone) {
  const struct {
    const char* what;
    std::string bytes;
  } kBad[] = {
      {"a continuation byte alone", "a\x80"},
      {"an overlong two-byte form", "\xC0\xAF"},
      {"an overlong two-byte form, highest", "\xC1\xBF"},
      {"an overlong three-byte form", "\xE0\x9F\xBF"},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a lead byte past F4", "\xF5\x80\x80\x80"},
      {"the byte FF", "\xFF"},
      {"cut short after the lead", "ab\xD0"},
      {"cut short in three", "\xE6\xBC"},
      {"cut short in four", "\xF0\x9F\x98"},
      {"a letter in place of a continuation",
       "\xD0"
       "A"},
      {"a new lead in place of a continuation", "\xE6\xD0\x9F"},
      {"a pair written as two surrogates", "\xED\xA0\xBD\xED\xB8\x80"},
  };
  for (const auto& row : kBad) {
    SCOPED_TRACE(row.what);
    // Some rows fail late: "ab\xD0" has two good letters first, which must not reach the output.
    std::u16string out = u"kept";
    EXPECT_FALSE(platform::utf16_from_utf8(row.bytes, &out));
    EXPECT_TRUE(out == u"kept");
  }
}

}  // namespace
