// The option scanner: single-letter options after "-", clustered or not,
// ending at the first operand. Nothing is reordered.
#include <cerrno>

#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace razida {

int optind = 1;
int opterr = 1;
char* optarg = nullptr;

namespace detail {
char* letP = nullptr;
}  // namespace detail

namespace {

constexpr char SW = '-';

int scan_end() {
  detail::letP = nullptr;
  optarg = nullptr;
  return -1;
}

int scan_error() {
  optarg = nullptr;
  errno = platform::invalid_argument_code();
  if (opterr) platform::print_error("get command line option", errno);
  return '?';
}

// The first occurrence of ch in optionS, compared as 8-bit codes.
const char* find_letter(const char* optionS, unsigned char ch) {
  for (const char* p = optionS; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) == ch) return p;
  }
  return nullptr;
}

}  // namespace

int getopt(int argc, char* const argv[], const char* optionS) {
  using detail::letP;
  if (optind >= argc) return scan_end();

  if (letP == nullptr) {
    char* a = argv[optind];
    if (a == nullptr || a[0] != SW) return scan_end();
    letP = a + 1;
    if (*letP == SW) {
      ++optind;
      return scan_end();
    }
  }

  const auto ch = static_cast<unsigned char>(*letP++);
  if (ch == '\0') {
    ++optind;
    return scan_end();
  }

  const char* entry = find_letter(optionS, ch);
  if (ch == ':' || entry == nullptr) return scan_error();

  if (entry[1] == ':') {
    ++optind;
    if (*letP == '\0') {
      if (optind >= argc) return scan_error();
      optarg = argv[optind++];
    } else {
      optarg = letP;
    }
    letP = nullptr;
  } else {
    if (*letP == '\0') {
      ++optind;
      letP = nullptr;
    }
    optarg = nullptr;
  }
  return ch;
}

}  // namespace razida
