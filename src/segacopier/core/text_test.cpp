/*
 * Checks the text functions on literal bytes. One table feeds each raw string to is_utf8(),
 * terminal_text() and json_string(), so a row shows how the same bytes fare in all three; the
 * second test pins the digits, padding and case of the hex figures.
 */
#include "segacopier/core/text.h"

#include <string>

#include <gtest/gtest.h>

namespace segacopier {
namespace {

// Bytes as a user's file names and header texts hold them, and what each
// shows on a terminal and in JSON.
TEST(Text, NamesAreSafeOnATerminalAndValidInJson) {
  struct Case {
    const char* what;
    std::string raw;
    bool utf8;
    const char* terminal;
    const char* json;
  };
  // Bad bytes are replaced one at a time: F4 90 80 80 gives four U+FFFD, because after F4 is
  // rejected none of the other three starts a sequence. The C1 row differs by output: escaped for
  // the terminal, kept as it is in JSON.
  const Case cases[] = {
      {"ASCII", "thor.1", true, "thor.1", "\"thor.1\""},
      {"UTF-8 letters stay", "\xC3\xA9t\xC3\xA9.bin", true, "\xC3\xA9t\xC3\xA9.bin",
       "\"\xC3\xA9t\xC3\xA9.bin\""},
      {"ESC and BEL", "a\x1B[31m\x07", true, "a\\x1B[31m\\x07", "\"a\\u001b[31m\\u0007\""},
      {"DEL", "a\x7F", true, "a\\x7F", "\"a\\u007f\""},
      {"a C1 control (CSI)", "a\xC2\x9B", true, "a\\xC2\\x9B", "\"a\xC2\x9B\""},
      {"a lone high byte", "g\xFF.bin", false, "g\\xFF.bin", "\"g\xEF\xBF\xBD.bin\""},
      {"an overlong slash", "\xC0\xAF", false, "\\xC0\\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a surrogate", "\xED\xA0\x80", false, "\\xED\\xA0\\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a sequence cut short", "ab\xE2\x82", false, "ab\\xE2\\x82",
       "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"quote and backslash", "a\"b\\c", true, "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a four-byte letter", "\xF0\x9F\x8E\xAE", true, "\xF0\x9F\x8E\xAE", "\"\xF0\x9F\x8E\xAE\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.raw), c.utf8) << c.what;
    EXPECT_EQ(terminal_text(c.raw), c.terminal) << c.what;
    EXPECT_EQ(json_string(c.raw), c.json) << c.what;
  }
}

TEST(Text, HexFigures) {
  EXPECT_EQ(hex_bytes("\x20\x03\xAA", " "), "20 03 aa");
  // Short values are padded with zeros to the full width.
  EXPECT_EQ(hex16(0xABC), "0x0abc");
  EXPECT_EQ(hex32(0x17FFFF), "0x0017ffff");
}

}  // namespace
}  // namespace segacopier
