/*
 * Turns raw bytes into text fit to show. sequence_at() measures the UTF-8 sequence at an index,
 * and is_utf8(), valid_utf8() and terminal_text() step through their input by its answer, so the
 * three agree on which bytes are malformed. A malformed byte costs one step and decoding resumes
 * at the byte after it. json_string() escapes what valid_utf8() returns, while the hex functions
 * need no decoding.
 */
#include "segacopier/core/text.h"

#include <cstddef>
#include <cstdio>

namespace segacopier {
namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF
// are not well-formed).
std::size_t sequence_at(const std::string& s, std::size_t i) {
  // `i` must be below s.size(). The cast matters because char may be signed, and 0xC3 would then
  // compare as a negative number.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // `low` and `high` bound the second byte only. ED A0 80 would decode to U+D800, a surrogate,
    // so after ED the second byte stops at 9F.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < low || b(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

void append_escape(std::string& out, unsigned char b) {
  static const char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[b >> 4];
  out += digits[b & 0xF];
}

}  // namespace

bool is_utf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string valid_utf8(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::string terminal_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_at(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)) || c1) {
      const std::size_t bad = n == 0 ? 1 : n;
      // Both bytes of a C1 control are escaped: C2 9B becomes \xC2\x9B.
      for (std::size_t k = 0; k < bad; ++k)
        append_escape(out, static_cast<unsigned char>(text[i + k]));
      i += bad;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  // Going byte by byte is enough: in valid UTF-8 the bytes of a longer sequence are all 0x80 or
  // more, so none can be mistaken for a quote, a backslash or a control.
  for (char ch : valid_utf8(text)) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(b));
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string hex_bytes(const std::string& raw, const char* gap) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (i > 0) out += gap;
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string hex16(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", static_cast<unsigned>(v));
  return buf;
}

std::string hex32(std::uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
  return buf;
}

}  // namespace segacopier
