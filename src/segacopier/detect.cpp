/*
 * Decides what a source argument stands for from its name and the facts handed in, without
 * touching the disk. The parse functions split a name into its parts, and decide() weighs them in
 * a fixed order: --from, then the name of an existing file, then that file's size, and for an
 * argument that is no file the sets found under it as a prefix. Whatever stays ambiguous is
 * refused with a reason that says which option settles it. fe_order() is a separate, later step
 * that needs the data.
 */
#include "segacopier/detect.h"

#include <cctype>

namespace segacopier {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The length test must come first: the subtraction is unsigned and would wrap for a name shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// This and the three builders after it set only the fields their kind uses and leave the others at
// their defaults. A refusal fills `reason`, the others fill `why`.
Decision refuse(std::string reason) {
  Decision d;
  d.kind = Decision::Kind::refused;
  d.reason = std::move(reason);
  return d;
}

Decision file(Layout l, std::string why) {
  Decision d;
  d.kind = Decision::Kind::file;
  d.layout = l;
  d.why = std::move(why);
  return d;
}

Decision fe_set(const std::string& prefix, Layout l, std::string why) {
  Decision d;
  d.kind = Decision::Kind::fe_set;
  d.layout = l;
  d.prefix = prefix;
  d.why = std::move(why);
  return d;
}

Decision mgd2_set(const std::string& prefix, const std::string& ext, char letter, std::string why) {
  Decision d;
  d.kind = Decision::Kind::mgd2_set;
  d.layout = Layout::mgd2;
  d.prefix = prefix;
  d.ext = ext;
  d.letter = letter;
  d.why = std::move(why);
  return d;
}

bool first_letter(char c) { return c == 'A' || c == 'a'; }

// A single file of no piece or MGD2 name: by its size.
Decision by_size(const std::string& arg, const Facts& facts) {
  const std::string size = std::to_string(facts.size) + " bytes";
  const std::optional<Layout> named = layout_of_extension(arg);
  // 1049088 bytes are 64 blocks of 16 KiB and 512 over, so a header and FE data; 1048576 leave no
  // remainder and count as a plain image. The extension never changes the result, it only adds a
  // remark to `why`.
  if (facts.size % layout::kBlock == layout::kHeaderSize) {
    std::string why = "its size, " + size +
                      ", is 512 more than a multiple of 16 KiB: a 512-byte header and FE data";
    if (named == Layout::bin) why += " (its name says a plain image)";
    return file(Layout::smd, why);
  }
  std::string why = "its size, " + size +
                    ", is not 512 more than a multiple of 16 KiB, and its name is no piece or "
                    "MGD2 name: a plain image";
  if (named == Layout::smd) why += " (its name says .smd)";
  return file(Layout::bin, why);
}

}  // namespace

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits at the last dot. The prefix keeps its directory, so that the other pieces can be named
// from it.
std::optional<PieceName> parse_piece_name(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return std::nullopt;
  const std::string digits = name.substr(dot + 1);
  // The test above leaves at least one character here, so digits[0] exists. Refusing a leading
  // zero rules out "thor.0" and "thor.01", and nine digits at most keep std::stoll in range.
  if (digits.size() > 9 || digits[0] == '0') return std::nullopt;
  for (char c : digits) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  const std::string prefix = name.substr(0, dot);
  // "dir/.1" has the prefix "dir/", which names a directory and no game.
  if (base_name(prefix).empty()) return std::nullopt;
  return PieceName{prefix, std::stoll(digits)};
}

std::optional<Mgd2Name> parse_mgd2_name(const std::string& name) {
  // Six is the shortest name, such as "XA.008": one character of prefix, the letter, the dot and
  // three digits. It also keeps the indexes counted from the end within the string.
  if (name.size() < 6 || name[name.size() - 4] != '.') return std::nullopt;
  const std::string ext = name.substr(name.size() - 3);
  if (ext != "008" && ext != "018" && ext != "038") return std::nullopt;
  const char letter = name[name.size() - 5];
  if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return std::nullopt;
  const std::string prefix = name.substr(0, name.size() - 5);
  if (base_name(prefix).empty()) return std::nullopt;
  return Mgd2Name{prefix, letter, ext};
}

std::optional<Layout> layout_of_extension(const std::string& name) {
  const std::string l = lower(base_name(name));
  if (ends_with(l, ".bin") || ends_with(l, ".md") || ends_with(l, ".gen")) return Layout::bin;
  if (ends_with(l, ".smd")) return Layout::smd;
  return std::nullopt;
}

Decision decide(const std::string& arg, const Facts& facts, std::optional<Layout> from) {
  const std::optional<PieceName> piece = parse_piece_name(arg);
  const std::optional<Mgd2Name> mgd = parse_mgd2_name(arg);
  const std::string fe_first = arg + ".1";
  const std::string mgd2_first = arg + "A.008, .018 or .038";

  // With --from the size is not looked at, and the argument's name only helps to tell a set from a
  // single file.
  if (from) {
    const std::string given = std::string("--from ") + layout_name(*from);
    switch (*from) {
      case Layout::bin:
      case Layout::smd:
        if (!facts.is_file) return refuse("no such file");
        return file(*from, given);
      case Layout::fe:
      case Layout::fe_n:
        if (facts.is_file && piece && piece->number == 1) {
          return fe_set(piece->prefix, *from, given + "; " + arg + " is the first piece");
        }
        // Comes before the single file: when "thor" is a file and thor.1 exists as well, --from fe
        // means the set.
        if (facts.fe_set) return fe_set(arg, *from, given + "; the pieces " + fe_first + ", ...");
        if (facts.is_file) return file(*from, given + ": one piece");
        return refuse("no such file, and no FE set " + fe_first);
      case Layout::mgd2:
        if (facts.is_file && mgd && first_letter(mgd->letter)) {
          return mgd2_set(mgd->prefix, mgd->ext, mgd->letter,
                          given + "; " + arg + " is the first file");
        }
        if (facts.mgd2_set)
          return mgd2_set(arg, "", 'A', given + "; the MGD2 files " + arg + "A...");
        if (facts.is_file) return file(Layout::mgd2, given + ": one MGD2 file");
        return refuse("no such file, and no MGD2 set " + mgd2_first);
    }
  }

  if (facts.is_file) {
    // The order of the piece and MGD2 tests does not matter, since no name is both: a piece number
    // may not begin with 0, and the three MGD2 extensions all do.
    if (piece) {
      // Only number 1 opens the set; "thor.3" is taken as that one piece alone.
      if (piece->number == 1) {
        return fe_set(piece->prefix, Layout::fe,
                      "the name " + base_name(arg) + " is the first piece of an FE set");
      }
      return file(Layout::fe, "the name " + base_name(arg) + " is a piece of an FE set: one piece");
    }
    if (mgd) {
      if (first_letter(mgd->letter)) {
        return mgd2_set(mgd->prefix, mgd->ext, mgd->letter,
                        "the name " + base_name(arg) + " is the first MGD2 image file of a set");
      }
      return file(Layout::mgd2, "the name " + base_name(arg) + " is an MGD2 image file: one file");
    }
    // Only names that are neither a piece nor an MGD2 file get here. Choosing the file or the set
    // silently could copy the wrong one, so the user has to say.
    if (facts.fe_set || facts.mgd2_set) {
      const std::string set =
          facts.fe_set ? "the FE set " + fe_first + ", ..." : "the MGD2 set " + mgd2_first;
      return refuse("is a file and also the prefix of " + set + ": give --from bin or --from smd " +
                    "for the file, --from " + (facts.fe_set ? "fe (or fe-n)" : "mgd2") +
                    " for the set");
    }
    // Without this, a size of 0 would leave no remainder in by_size() and be taken for a plain
    // image.
    if (facts.size == 0) return refuse("the file is empty: it holds no image");
    return by_size(arg, facts);
  }

  if (facts.fe_set && facts.mgd2_set) {
    return refuse("is the prefix of both an FE set (" + fe_first + ") and an MGD2 set (" +
                  mgd2_first + "): give --from fe (or fe-n) or --from mgd2");
  }
  if (facts.fe_set)
    return fe_set(arg, Layout::fe, "the prefix of the pieces " + fe_first + ", ...");
  if (facts.mgd2_set) {
    // The facts say only that some first file exists, not which, so the extension stays empty and
    // the letter is a default.
    return mgd2_set(arg, "", 'A', "the prefix of the MGD2 image files " + arg + "A...");
  }
  return refuse("no such file, and no FE set (" + fe_first + ") or MGD2 set (" + mgd2_first +
                ") by that prefix");
}

// Only --from fe or fe-n overrides the data. "SEGA" where the MGD2 order would put it means fe-n,
// and signs of both orders or of neither leave the question open.
std::optional<Layout> fe_order(const SegaOrders& orders, std::optional<Layout> from) {
  if (from == Layout::fe || from == Layout::fe_n) return from;
  if (orders.fe && !orders.mgd2) return Layout::fe;
  if (orders.mgd2 && !orders.fe) return Layout::fe_n;
  return std::nullopt;
}

}  // namespace segacopier
