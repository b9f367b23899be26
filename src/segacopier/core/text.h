// How segacopier shows what it reads: names and header texts made safe for
// a terminal and for JSON, and the figures every report prints. Pure: no
// I/O.
#pragma once

#include <cstdint>
#include <string>

namespace segacopier {

/// True when `bytes` are well-formed UTF-8.
bool is_utf8(const std::string& bytes);

/// `bytes` as UTF-8: each byte that is not part of a well-formed sequence
/// becomes U+FFFD.
std::string valid_utf8(const std::string& bytes);

/// `text` for a terminal: each control character (C0, DEL and C1, ESC
/// among them) and each byte that is not well-formed UTF-8 written \xNN,
/// so that no name can move the cursor or colour the screen.
std::string terminal_text(const std::string& text);

/// A quoted JSON string of `text`, made valid UTF-8 first: the strings of
/// the JSON writer (json.h).
std::string json_string(const std::string& text);

/// The bytes as lower-case hexadecimal digits, two a byte, `gap` between
/// bytes.
std::string hex_bytes(const std::string& raw, const char* gap = "");

/// 0x1234 and 0x12345678.
std::string hex16(std::uint16_t v);
std::string hex32(std::uint32_t v);

}  // namespace segacopier
