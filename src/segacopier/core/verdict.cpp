/*
 * Judges piece sets, image sizes and unknown files from facts handed in, and answers with findings
 * or descriptions instead of acting on them. The set checks weigh what the pieces claim (flags or
 * extension) against the bytes stored and, when there is a game header, its ROM end.
 * first_refusal() then picks out of such a list the first finding that is more than a warning. The
 * other functions recognise files that are no game by their first bytes, size or name, and tell
 * whether two names are consecutive disks. No state is kept between calls.
 */
#include "segacopier/core/verdict.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <numeric>

#include "layout/layout.h"
#include "segacopier/core/bytes.h"
#include "segacopier/core/image.h"
#include "segacopier/core/text.h"

namespace segacopier {
namespace {

// The two values of header byte 2 that the flag checks know. A set that holds some other value and
// no kLast gets no finding.
constexpr unsigned char kMoreFollow = 0x40;
constexpr unsigned char kLast = 0x00;

std::string names_from(const std::vector<std::string>& names, std::size_t first) {
  if (first + 1 == names.size()) return names[first];
  if (first + 2 == names.size()) return names[first] + " and " + names[first + 1];
  return names[first] + " \xE2\x80\xA6 " + names.back();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return s;
}

// The size is tested first, so that a file shorter than the magic is not read past its end.
bool starts(const unsigned char* head, std::size_t size, const char* magic, std::size_t n) {
  return size >= n && std::memcmp(head, magic, n) == 0;
}

// Printable ASCII, the line ends and tabs, and well-formed UTF-8; a
// sequence cut off by the end of `head` counts as text.
bool is_text(const unsigned char* head, std::size_t size) {
  if (size == 0) return false;
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = head[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c < 0x7F)) {
      ++i;
      continue;
    }
    std::size_t follow = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= follow; ++k) {
      // other_kind() hands over at most 4096 bytes, so a letter of a longer text may straddle the
      // cut; that alone must not make it binary.
      if (i + k >= size) return true;
      if ((head[i + k] & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

}  // namespace

// The pointer leads into `findings` and holds only as long as that vector lives and is not
// changed. It is null when the list is empty or has warnings only.
const Finding* first_refusal(const std::vector<Finding>& findings) {
  const auto it = std::find_if(findings.begin(), findings.end(),
                               [](const Finding& f) { return f.weight != Weight::warn; });
  return it == findings.end() ? nullptr : &*it;
}

// flags, names and payloads run in parallel: one index means the same piece in all three, in set
// order. At most one finding comes back.
std::vector<Finding> piece_flag_findings(const PieceSet& set) {
  std::vector<Finding> out;
  const std::size_t n = set.flags.size();
  if (n == 0) return out;
  const std::int64_t stored =
      std::accumulate(set.payloads.begin(), set.payloads.end(), std::int64_t{0});
  const auto last = std::find(set.flags.begin(), set.flags.end(), kLast);
  if (last != set.flags.end()) {
    const auto l = static_cast<std::size_t>(last - set.flags.begin());
    // The first "last" flag stands on the final piece, as it should, so there is nothing to
    // report.
    if (l + 1 == n) return out;
    const bool more_after =
        std::any_of(last + 1, set.flags.end(), [](unsigned char f) { return f == kMoreFollow; });
    // What is stored up to and including the piece that says it is the last. With four pieces of 4
    // Mbit and the flag on the second, this is 8 Mbit: a game that ends there leaves the third and
    // fourth over, while one of 16 Mbit needs them.
    const std::int64_t upto =
        std::accumulate(set.payloads.begin(),
                        set.payloads.begin() + static_cast<std::ptrdiff_t>(l) + 1, std::int64_t{0});
    const bool one = l + 2 == n;
    const std::string which = names_from(set.names, l + 1) + (one ? " follows " : " follow ") +
                              set.names[l] + ", which says it is the last";
    // A "more follow" flag after a "last" one is refused whatever the header says. Otherwise only
    // a ROM end that lies within the earlier pieces proves the rest superfluous.
    if (more_after || (set.game_end && *set.game_end <= upto)) {
      out.push_back(
          {Weight::refuse, which + ": left from another set? remove " + (one ? "it" : "them")});
    } else if (!set.game_end) {
      out.push_back({Weight::warn, which + ", and there is no game header to tell whether " +
                                       (one ? "it belongs" : "they belong") + " to the game"});
    }
    // Trailing pieces that all say "last" and that the game reaches are
    // whole: tildra writes such sets when its last MGD2 file holds
    // several units.
    return out;
  }
  // Reached only when no piece says it is the last.
  const bool all_more = std::all_of(set.flags.begin(), set.flags.end(),
                                    [](unsigned char f) { return f == kMoreFollow; });
  if (!all_more) return out;
  // With every flag saying "more", the header decides: 8 Mbit stored and a ROM end at 16 Mbit
  // means a piece is missing, but a ROM end at 8 Mbit or less leaves just a warning about the
  // flags.
  if (set.game_end && *set.game_end > stored) {
    out.push_back({Weight::not_whole, set.next + " is missing: the header's ROM end says " +
                                          mbit_text(*set.game_end) + " Mbit, the pieces hold " +
                                          mbit_text(stored)});
  } else if (set.game_end) {
    out.push_back(
        {Weight::warn, std::string(n == 1 ? "the piece says" : "every piece says") +
                           " more pieces follow (header byte 2 is 0x40), but the game header's ROM "
                           "end lies within " +
                           (n == 1 ? "it" : "them") + ": taken as the whole game"});
  } else {
    out.push_back(
        {Weight::warn, std::string(n == 1 ? "the piece says" : "every piece says") +
                           " more pieces follow (header byte 2 is 0x40), and there is no game "
                           "header to tell whether the game is whole"});
  }
  return out;
}

// Looks first at what the extension promises, then at the header's ROM end. An extension not
// listed here, the empty one included, leaves `least` at 0, so only the header can then show that
// a file is missing.
std::vector<Finding> mgd2_count_findings(const std::string& ext, std::size_t files,
                                         std::int64_t stored, std::optional<std::int64_t> game_end,
                                         const std::string& next) {
  std::vector<Finding> out;
  std::size_t least = 0;
  std::string says;
  if (ext == "008") {
    least = 1;
    says = "8 Mbit";
  } else if (ext == "018") {
    least = 2;
    says = "16 Mbit";
  } else if (ext == "038") {
    least = 3;
    says = "24 Mbit or more";
  }
  const std::string hold = files == 1 ? ", the file holds " : ", the files hold ";
  // The extension counts 8M units: a last file that holds several (as
  // some dumps keep them) makes up for the files that are not there.
  if (stored < static_cast<std::int64_t>(least) * layout::kUnit) {
    out.push_back({Weight::not_whole, next + " is missing: the extension ." + ext + " says " +
                                          says + hold + mbit_text(stored)});
    // Stops here so that one missing file is not reported a second time by the header check.
    return out;
  }
  // Only a gap of a whole unit counts as a missing file. With 8 Mbit stored, a ROM end at 16 Mbit
  // is reported and one at 12 Mbit is not.
  if (game_end && *game_end - stored >= layout::kUnit) {
    out.push_back({Weight::not_whole, next + " is missing: the header's ROM end says " +
                                          mbit_text(*game_end) + " Mbit" + hold +
                                          mbit_text(stored)});
  }
  return out;
}

// Tries the fixed magics, then bzip2, and plain text last: signatures such as GIF89a, %PDF- and
// PATCH are printable themselves, and a short file of that kind could pass for text. None means
// that nothing was recognised.
std::optional<std::string> other_kind(const unsigned char* head, std::size_t size) {
  struct Magic {
    const char* bytes;
    std::size_t size;
    // cppcheck-suppress unusedStructMember ; read through the iterator
    const char* kind;
  };
  // Lengths are written out because the xz magic holds a zero byte, where a string length would
  // stop. Some literals are split because a \x escape takes in every hex digit after it: joined,
  // "\x7F" and "ELF" would read the E as part of the number.
  static const Magic magics[] = {
      {"PK\x03\x04", 4, "a zip archive"},
      {"PK\x05\x06", 4, "a zip archive"},
      {"\x1F\x8B", 2, "a gzip file"},
      {"7z\xBC\xAF\x27\x1C", 6, "a 7z archive"},
      {"Rar!\x1A\x07", 6, "a RAR archive"},
      {"\xFD"
       "7zXZ\x00",
       6, "an xz file"},
      {"\x89PNG\r\n\x1A\n", 8, "a PNG picture"},
      {"\xFF\xD8\xFF", 3, "a JPEG picture"},
      {"GIF87a", 6, "a GIF picture"},
      {"GIF89a", 6, "a GIF picture"},
      {"%PDF-", 5, "a PDF document"},
      {"\x7F"
       "ELF",
       4, "an ELF program"},
      {"MZ", 2, "a DOS or Windows program"},
      {"PATCH", 5, "an IPS patch"},
      {"BPS1", 4, "a BPS patch"},
      {"UPS1", 4, "a UPS patch"},
  };
  const auto* const m = std::find_if(std::begin(magics), std::end(magics), [&](const Magic& x) {
    return starts(head, size, x.bytes, x.size);
  });
  if (m != std::end(magics)) return std::string(m->kind);
  // Not in the table because the fourth byte is a range, '1' to '9'.
  if (size >= 4 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' &&
      head[3] <= '9') {
    return std::string("a bzip2 file");
  }
  if (is_text(head, std::min<std::size_t>(size, 4096))) return std::string("a text file");
  return std::nullopt;
}

std::string other_kind_text(const std::string& kind) {
  std::string text = "is " + kind + ", not a game";
  // Goes by the word "patch" in the kind, so a patch entry in the table above must contain it to
  // get this hint.
  if (kind.find("patch") != std::string::npos) text += ": give it with -p";
  return text;
}

// Either of two signs is enough: a boot sector in the first 512 bytes, or a floppy file extension
// together with one of the listed sizes. A listed size under another name does not count.
bool looks_like_floppy(const unsigned char* head, std::size_t head_size, std::int64_t size,
                       const std::string& name) {
  if (head_size >= 512 && head[510] == 0x55 && head[511] == 0xAA &&
      ((head[0] == 0xEB && head[2] == 0x90) || head[0] == 0xE9)) {
    // The bytes per sector, little-endian at offset 11, must be a power of two: 512 & 511 is 0 and
    // passes, 768 & 767 is 512 and fails. This keeps data that merely has the jump and the 55 AA
    // mark from matching.
    const unsigned sector = load_le16(head + 11);
    if (sector >= 128 && sector <= 4096 && (sector & (sector - 1)) == 0) return true;
  }
  static const std::array<std::int64_t, 10> formats = {163840,  184320,  327680,  368640,  737280,
                                                       1228800, 1474560, 1699840, 1720320, 2949120};
  const std::string l = lower(name);
  // More than four characters are required, so a bare ".img" is not enough.
  const bool named = l.size() > 4 && (l.compare(l.size() - 4, 4, ".img") == 0 ||
                                      l.compare(l.size() - 4, 4, ".ima") == 0);
  return named && std::find(formats.begin(), formats.end(), size) != formats.end();
}

// Splits a name around the digits that end it, before any extension: "disk-07.img" gives stem
// "disk-", number 7, width 2 and tail ".img". The width is kept because the number alone loses its
// leading zeros.
std::optional<DiskNumber> disk_number(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of("/\\");
  // A dot before the last slash belongs to a directory: in "v1.0/disk2" the number is 2, and the
  // tail is empty.
  const std::size_t end =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name.size() : dot;
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])) != 0) --start;
  const std::size_t width = end - start;
  // Nine digits at most, so std::stoll cannot overflow.
  if (width == 0 || width > 9) return std::nullopt;
  DiskNumber d;
  d.stem = name.substr(0, start);
  d.number = std::stoll(name.substr(start, width));
  d.width = width;
  d.tail = name.substr(end);
  return d;
}

// True when `b` is the disk right after `a`, in that order. Stem and tail must agree but for case,
// so the directory counts too.
bool next_disk(const std::string& a, const std::string& b) {
  const std::optional<DiskNumber> x = disk_number(a);
  const std::optional<DiskNumber> y = disk_number(b);
  if (!x || !y || lower(x->stem) != lower(y->stem) || lower(x->tail) != lower(y->tail))
    return false;
  if (y->number != x->number + 1) return false;
  // Numbers of one width (a-01, a-02; DSKA0000, DSKA0001), or numbers
  // written without leading zeros (a-9, a-10).
  const bool x_padded = x->width > std::to_string(x->number).size();
  const bool y_padded = y->width > std::to_string(y->number).size();
  // a-09 to a-10 passes by equal width, a-9 to a-10 because neither is padded. a-1 to a-02 fails:
  // the widths differ and the second is padded.
  return x->width == y->width || (!x_padded && !y_padded);
}

std::optional<Finding> rom_end_finding(std::uint32_t rom_end, std::int64_t image,
                                       std::optional<bool> tail_padding) {
  // The header gives the address of the last byte, so the length is one more: 0x17FFFF means
  // 1572864 bytes. Widening comes first, since 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
  const std::int64_t end = static_cast<std::int64_t>(rom_end) + 1;
  if (end > image) {
    return Finding{Weight::warn, "the ROM end in the game header, " + hex32(rom_end) +
                                     ", lies past the end of the image (" + std::to_string(image) +
                                     " bytes): the image may be cut short"};
  }
  // An unset `tail_padding` means it is not known what the tail holds, and then nothing is claimed
  // about it.
  if (image - end > kShortOfImage && tail_padding && !*tail_padding) {
    return Finding{Weight::warn, "the ROM end in the game header, " + hex32(rom_end) + ", lies " +
                                     std::to_string(image - end) +
                                     " bytes before the end of the image, and those bytes are not "
                                     "padding (all 0x00 or all 0xFF): the image may hold more "
                                     "than the game"};
  }
  return std::nullopt;
}

}  // namespace segacopier
