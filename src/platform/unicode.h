// Conversion between the UTF-8 that the tools work in and the UTF-16 that
// Windows takes its names and console text in. Pure: no system call.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The UTF-8 form of UTF-16 text, without loss: a surrogate pair becomes one
/// four-byte sequence, and a lone surrogate (which a Windows name may hold)
/// its own three-byte sequence, so that utf16_from_utf8 gives back exactly
/// the same units.
std::string utf8_from_utf16(std::u16string_view text);

/// The UTF-16 form of UTF-8 text, the inverse of utf8_from_utf16: each lone
/// surrogate's three-byte sequence becomes that surrogate again. False, with
/// *out unchanged, when `text` is not such UTF-8: a stray or missing
/// continuation byte, an overlong form, a value past U+10FFFF, or a pair of
/// surrogates written as two sequences (that pair is one four-byte sequence).
bool utf16_from_utf8(std::string_view text, std::u16string* out);

}  // namespace platform
