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

}  // namespace platform
