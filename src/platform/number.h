// Conversion of a decimal text to a number, as command lines give them.
#pragma once

#include <cstdint>

namespace platform {

/// Reads a signed decimal number the way the C library's atol does: leading
/// white space (blank, tab, line feed, vertical tab, form feed, carriage
/// return) is skipped, one optional '+' or '-' may follow, then decimal
/// digits up to the first character that is not one; what follows is
/// ignored, and no digit gives 0. Unlike atol the range is checked: false
/// when the value does not fit 64 bits signed (*value is then unchanged).
bool decimal_to_int64(const char* text, std::int64_t* value);

/// True when `text` is read whole by decimal_to_int64: white space, a sign
/// and at least one digit, and nothing after the digits. "12abc", "0x10",
/// "1e3", "abc" and "" are not.
bool decimal_text_is_whole(const char* text);

}  // namespace platform
