#include "platform/names.h"

#include <cctype>
#include <cstring>
#include <string>

namespace platform {

bool windows_device_name(const char* path) {
  // The last component: after the last separator, or after a drive's colon
  // ("c:nul").
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  // The stem ends at the first full stop; Windows drops blanks and full
  // stops at its end.
  std::string stem(base, std::strcspn(base, "."));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "NUL" || stem == "CON" || stem == "AUX" || stem == "PRN" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string temporary_name(const std::string& path, std::uint64_t salt, bool windows) {
  std::size_t base = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/' || (windows && (c == '\\' || c == ':'))) base = i + 1;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kLetters[salt % 36];
    salt /= 36;
  }
  return path.substr(0, base) + "." + path.substr(base) + ".segacopier-" + suffix;
}

}  // namespace platform
