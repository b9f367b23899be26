// libFuzzer target for oskrim's number syntax, platform::decimal_to_int64.
//
// The input, with a NUL appended, is the text; the conversion sees it up to
// its first NUL. The text lives in a buffer of exactly that size, so that
// AddressSanitizer sees a read past the terminator. Two references decide
// what the result must be:
//   - the syntax written out on the digits as a string: white space (blank,
//     tab, line feed, vertical tab, form feed, carriage return), one
//     optional sign, the digits; the range test compares the digits,
//     leading zeros dropped, with those of the two ends of the 64-bit range;
//   - the C library's strtoll in base 10, whose white space in the "C"
//     locale is the same six characters, with ERANGE for a value out of
//     range.
// The conversion must succeed exactly when the value fits, give that value,
// and leave *value untouched when it does not fit.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/number.h"

namespace {

constexpr std::int64_t kSentinel = 0x5A5A5A5A5A5A5A5A;

struct Expected {
  bool ok;
  std::int64_t value;
};

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The digits as a string: no leading zeros, and their count, decide the
// range; the value is accumulated only once it is known to fit.
Expected ByDigits(const char* text) {
  const char* p = text;
  while (IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::string digits;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (digits.empty() && *p == '0') continue;
    digits += *p;
  }
  const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return {false, 0};
  }
  std::uint64_t magnitude = 0;
  for (char d : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(d - '0');
  if (!negative) return {true, static_cast<std::int64_t>(magnitude)};
  if (magnitude == 0) return {true, 0};
  return {true, -static_cast<std::int64_t>(magnitude - 1) - 1};
}

Expected ByStrtoll(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE) return {false, 0};
  return {true, static_cast<std::int64_t>(v)};
}

// The text in C notation, bytes outside printable ASCII as octal escapes.
std::string Quote(const char* text) {
  std::string q = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    if (u < 0x20 || u > 0x7E || *p == '"' || *p == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", u);
      q += esc;
    } else {
      q += *p;
    }
  }
  return q + "\"";
}

[[noreturn]] void Fail(const char* text, const char* what, bool ok, std::int64_t value,
                       Expected e) {
  std::fprintf(stderr, "number_fuzz: %s: text %s: got %s %lld, expected %s %lld\n", what,
               Quote(text).c_str(), ok ? "ok" : "refused", static_cast<long long>(value),
               e.ok ? "ok" : "refused", static_cast<long long>(e.value));
  std::abort();
}

void Check(const char* text, const char* reference, bool ok, std::int64_t value, Expected e) {
  if (ok != e.ok) Fail(text, reference, ok, value, e);
  if (ok && value != e.value) Fail(text, reference, ok, value, e);
  if (!ok && value != kSentinel) Fail(text, "refused but changed the value", ok, value, e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> text(new char[size + 1]);
  if (size > 0) std::memcpy(text.get(), data, size);
  text[size] = '\0';

  std::int64_t value = kSentinel;
  const bool ok = platform::decimal_to_int64(text.get(), &value);
  Check(text.get(), "digit-string reference", ok, value, ByDigits(text.get()));
  Check(text.get(), "strtoll reference", ok, value, ByStrtoll(text.get()));
  return 0;
}
