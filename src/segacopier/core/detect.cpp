/*
 * Turns a source argument, a folder listing and the first bytes of the data into decisions and
 * messages, keeping no state between calls. decide chooses between one file, a set and a refusal,
 * from the parsed name and the Facts; the two scans then put a set's members in order or say why
 * it is not whole. file_readings and set_readings list the layouts that the position of the game
 * header's SEGA allows, and evidence_text and reading_text put such a layout into words. Names are
 * compared in lower case but reported as the folder spells them. What is wrong with a source comes
 * back as text in the result, not as an exception.
 */
#include "segacopier/core/detect.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace segacopier {
namespace {

std::string lower(std::string s) {
  // The cast to unsigned char matters: a name byte above 0x7F may be a negative char, for which
  // std::tolower is undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap round for a name shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Only kind and reason carry meaning in a refusal; layout keeps its default, bin, and says nothing
// about the source.
Decision refuse(std::string reason) {
  Decision d;
  d.kind = Decision::Kind::refused;
  d.reason = std::move(reason);
  return d;
}

Decision file(Layout l, std::string why, std::string told_by) {
  Decision d;
  d.kind = Decision::Kind::file;
  d.layout = l;
  d.why = std::move(why);
  d.told_by = std::move(told_by);
  return d;
}

Decision fe_set(const std::string& prefix, Layout l, std::string why) {
  Decision d;
  d.kind = Decision::Kind::fe_set;
  d.layout = l;
  d.prefix = prefix;
  d.why = std::move(why);
  d.told_by = "the names";
  return d;
}

// An empty ext is allowed here and means that scan_mgd2_set has to find the extension from the
// folder.
Decision mgd2_set(const std::string& prefix, const std::string& ext, std::string why) {
  Decision d;
  d.kind = Decision::Kind::mgd2_set;
  d.layout = Layout::mgd2;
  d.prefix = prefix;
  d.ext = ext;
  d.why = std::move(why);
  d.told_by = "the names";
  return d;
}

// Marks a decision built by file, fe_set or mgd2_set as settled by --from. told_by is cleared
// because the set builders fill it with "the names", which would be untrue here.
Decision forced(Decision d) {
  d.forced = true;
  d.told_by.clear();
  return d;
}

bool first_letter(char c) { return c == 'A' || c == 'a'; }

// The problems of a set, each naming the files.
std::string gap(const std::string& folder, const std::string& stem, const std::string& tail,
                const std::string& there) {
  // With folder "roms/", stem "thor", tail ".2" and there "thor.3" this reads "roms/thor.2 is
  // missing, but roms/thor.3 is there".
  return folder + stem + tail + " is missing, but " + folder + there + " is there";
}

std::string clash(const std::string& folder, const std::vector<std::string>& names,
                  const std::string& member) {
  // Needs at least two names; when there are more, only the first two are told.
  return folder + names[0] + " and " + folder + names[1] + " differ only in case: both are " +
         member + " of the set; remove or rename one";
}

std::string foreign(const std::string& name, const std::string& first, const std::string& ext,
                    const std::string& set_ext) {
  return name + " does not belong to the set " + first + ": its extension is ." + ext + ", not ." +
         set_ext + "; rename it or remove it";
}

// A single file of no piece or MGD2 name: by its size.
Decision by_size(const std::string& arg, const Facts& facts) {
  const std::string size = std::to_string(facts.size) + " bytes";
  const std::optional<Layout> named = layout_of_extension(arg);
  // The size decides and the extension only adds a remark. 524800 bytes are 32 blocks of 16 KiB
  // and 512 more, so smd, even for a name in .bin; 524288 bytes leave no remainder, so bin, even
  // for a name in .smd.
  if (facts.size % layout::kBlock == layout::kHeaderSize) {
    std::string why = "its size, " + size +
                      ", is 512 more than a multiple of 16 KiB: a 512-byte header and FE data";
    if (named == Layout::bin) why += " (its name says a plain image)";
    // told_by credits the name only when the extension agrees with what the size has decided.
    return file(Layout::smd, why, named == Layout::smd ? "the name" : "the size");
  }
  std::string why = "its size, " + size +
                    ", is not 512 more than a multiple of 16 KiB, and its name is no piece or "
                    "MGD2 name: a plain image";
  if (named == Layout::smd) why += " (its name says .smd)";
  return file(Layout::bin, why, named == Layout::bin ? "the name" : "the size");
}

}  // namespace

bool is_separator(char c) {
#ifdef _WIN32
  // The colon counts so that a drive prefix is split off: "C:thor.1" has the final component
  // "thor.1".
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

std::string base_name(const std::string& path) {
  // Walks back from the end to the nearest separator. A path that ends with one has an empty final
  // component.
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return path.substr(start);
}

std::string folder_of(const std::string& path) {
  // The separator stays with the folder, so folder and base name joined give back the path
  // exactly. The scans rely on this when they put the folder before a listed name.
  return path.substr(0, path.size() - base_name(path).size());
}

std::optional<PieceName> parse_piece_name(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return std::nullopt;
  const std::string digits = name.substr(dot + 1);
  // A leading zero rules out "thor.0" and "thor.01", so one number has one spelling. The limit of
  // nine digits keeps std::stoll below from overflowing and throwing.
  if (digits.size() > 9 || digits[0] == '0') return std::nullopt;
  for (char c : digits) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  const std::string prefix = name.substr(0, dot);
  // The dot of the number is in the last component.
  if (base_name(name).size() <= digits.size()) return std::nullopt;
  return PieceName{prefix, std::stoll(digits)};
}

std::optional<Mgd2Name> parse_mgd2_name(const std::string& name) {
  // Five characters are the shortest form, a letter, a dot and three digits ("A.038"). Asking this
  // of the final component keeps the indexes from the end in range and the letter out of the
  // folder part.
  if (base_name(name).size() < 5 || name[name.size() - 4] != '.') return std::nullopt;
  const std::string ext = name.substr(name.size() - 3);
  if (ext != "008" && ext != "018" && ext != "038") return std::nullopt;
  const char letter = name[name.size() - 5];
  if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return std::nullopt;
  // The letter keeps the case it was given in; callers that compare it fold it themselves.
  return Mgd2Name{name.substr(0, name.size() - 5), letter, ext};
}

std::optional<Layout> layout_of_extension(const std::string& name) {
  const std::string l = lower(base_name(name));
  if (ends_with(l, ".bin") || ends_with(l, ".md") || ends_with(l, ".gen")) return Layout::bin;
  if (ends_with(l, ".smd")) return Layout::smd;
  return std::nullopt;
}

SetScan scan_fe_set(const std::string& prefix, const std::vector<std::string>& listing) {
  SetScan scan;
  const std::string folder = folder_of(prefix);
  const std::string key = lower(base_name(prefix));
  // The map orders the pieces by number, so piece 10 follows piece 9, which an order by name would
  // not give. Each number keeps all its names, so that two spellings of one piece show as a clash.
  std::map<long long, std::vector<std::string>> found;
  for (const std::string& name : listing) {
    const std::optional<PieceName> p = parse_piece_name(name);
    if (p && lower(p->prefix) == key) found[p->number].push_back(name);
  }
  if (found.empty()) return scan;
  scan.any = true;
  std::string spelt = base_name(prefix);  // the prefix as the pieces before a gap spell it
  long long expected = 1;
  for (auto& [number, names] : found) {
    // Sorting makes the message about a clash independent of the order of the listing.
    std::sort(names.begin(), names.end());
    // The numbers rise, so the first mismatch is the lowest gap. From thor.1, THOR.2 and thor.4
    // the message is that THOR.3 is missing but thor.4 is there. names still holds the two pieces
    // before the gap, so look at problem before using names.
    if (number != expected) {
      scan.problem = gap(folder, spelt, "." + std::to_string(expected), names[0]);
      return scan;
    }
    if (names.size() > 1) {
      scan.problem = clash(folder, names, "piece " + std::to_string(number));
      return scan;
    }
    // This parse cannot fail, since only names that the same parser accepted are in the map.
    spelt = parse_piece_name(names[0])->prefix;
    scan.names.push_back(folder + names[0]);
    ++expected;
  }
  return scan;
}

SetScan scan_mgd2_set(const std::string& prefix, const std::string& ext,
                      const std::vector<std::string>& listing) {
  SetScan scan;
  const std::string folder = folder_of(prefix);
  const std::string key = lower(base_name(prefix));
  // By extension, then by letter (upper case).
  std::map<std::string, std::map<char, std::vector<std::string>>> found;
  for (const std::string& name : listing) {
    const std::optional<Mgd2Name> m = parse_mgd2_name(name);
    // The letter is folded to upper case, so that "thora.038" and "thorA.038" land in the same
    // place and are found as a clash.
    if (m && lower(m->prefix) == key) found[m->ext][upper(m->letter)].push_back(name);
  }
  if (found.empty()) return scan;
  scan.any = true;
  for (auto& [e, letters] : found) {
    for (auto& [l, names] : letters) std::sort(names.begin(), names.end());
  }
  std::string set_ext = ext;
  // Without a given extension, the set is the one whose file A is there. Two such extensions, say
  // thorA.018 and thorA.038, are left to the user to choose between.
  if (set_ext.empty()) {
    std::vector<std::string> firsts;
    for (const auto& [e, letters] : found) {
      if (letters.count('A') != 0) firsts.push_back(letters.at('A')[0]);
    }
    if (firsts.size() > 1) {
      scan.problem = folder + firsts[0] + " and " + folder + firsts[1] +
                     " both start a set of the prefix " + prefix +
                     ": name the set to read by its first file";
      return scan;
    }
    if (firsts.empty()) {
      // No extension has a file A, so the message takes the lowest extension and its lowest
      // letter: with only thorB.018 there, thorA.018 is named as missing.
      const auto& [e, letters] = *found.begin();
      scan.problem = prefix + "A." + e + " is missing, but " + folder + letters.begin()->second[0] +
                     " is there";
      return scan;
    }
    set_ext = parse_mgd2_name(firsts[0])->ext;
  }
  scan.ext = set_ext;
  // When the given extension has no files, this adds an empty entry and the loop below does
  // nothing. The scan then returns with any true, and both names and problem empty.
  const auto& letters = found[set_ext];
  char expected = 'A';
  std::string spelt = base_name(prefix);
  for (const auto& [letter, names] : letters) {
    // Letters come in rising order, so the first one that is not expected marks the lowest gap. On
    // a problem names is emptied here, unlike in scan_fe_set.
    if (letter != expected) {
      scan.problem = gap(folder, spelt + expected, "." + set_ext, names[0]);
      scan.names.clear();
      return scan;
    }
    if (names.size() > 1) {
      scan.problem = clash(folder, names, "file " + std::string(1, letter));
      scan.names.clear();
      return scan;
    }
    spelt = parse_mgd2_name(names[0])->prefix;
    scan.names.push_back(folder + names[0]);
    ++expected;
  }
  if (scan.names.empty()) return scan;  // no such first file: the caller names it
  // A file of another extension that goes on where the set ends, in a set
  // of its own extension that has no first file: it was meant to belong.
  for (const auto& [e, others] : found) {
    // An extension with its own file A is a separate set and no concern of this one. With A.038,
    // B.038 and C.018, expected is C after the loop and C.018 is reported as foreign; only that
    // next letter is looked for.
    if (e == set_ext || others.count('A') != 0) continue;
    const auto next = others.find(expected);
    if (next != others.end()) {
      scan.problem = foreign(folder + next->second[0], scan.names[0], e, set_ext);
      scan.names.clear();
      return scan;
    }
  }
  return scan;
}

Decision decide(const std::string& arg, const Facts& facts, std::optional<Layout> from) {
  const std::optional<PieceName> piece = parse_piece_name(arg);
  const std::optional<Mgd2Name> mgd = parse_mgd2_name(arg);
  const std::string fe_first = arg + ".1";
  const std::string mgd2_first = arg + "A.008, .018 or .038";

  // Each case below returns, so the rules after this block apply only when --from was not given.
  if (from) {
    const std::string given = std::string("--from ") + layout_name(*from);
    switch (*from) {
      case Layout::bin:
      case Layout::smd:
      case Layout::bin_headered:
      case Layout::bin_swapped:
      case Layout::fe_raw:
        // These layouts are single files, so a prefix is no use even when a set by it exists.
        if (!facts.is_file) return refuse("no such file");
        return forced(file(*from, given, ""));
      case Layout::fe:
      case Layout::fe_n:
        if (facts.is_file && piece && piece->number == 1) {
          return forced(fe_set(piece->prefix, *from, given + "; " + arg + " is the first piece"));
        }
        // The set is tried before the single file, so for an argument that is both, --from fe
        // means the set. The refusal further down tells the user to rely on this.
        if (facts.fe_set) {
          return forced(fe_set(arg, *from, given + "; the pieces " + fe_first + ", ..."));
        }
        if (facts.is_file) return forced(file(*from, given + ": one piece", ""));
        return refuse("no such file, and no FE set " + fe_first);
      case Layout::mgd2:
        // The same order as for FE: a first file stands for its set, then the argument is tried as
        // a prefix, and last as one file on its own.
        if (facts.is_file && mgd && first_letter(mgd->letter)) {
          return forced(mgd2_set(mgd->prefix, mgd->ext, given + "; " + arg + " is the first file"));
        }
        if (facts.mgd2_set) {
          return forced(mgd2_set(arg, "", given + "; the MGD2 files " + arg + "A..."));
        }
        if (facts.is_file) return forced(file(Layout::mgd2, given + ": one MGD2 file", ""));
        return refuse("no such file, and no MGD2 set " + mgd2_first);
    }
  }

  if (facts.is_file) {
    // A name cannot be both a piece and an MGD2 file: piece numbers have no leading zero, and the
    // three MGD2 extensions all begin with one.
    if (piece) {
      // thor.1 stands for the whole set, while thor.2 is read as a single piece.
      if (piece->number == 1) {
        return fe_set(piece->prefix, Layout::fe,
                      "the name " + base_name(arg) + " is the first piece of an FE set");
      }
      return file(Layout::fe, "the name " + base_name(arg) + " is a piece of an FE set: one piece",
                  "the name");
    }
    if (mgd) {
      if (first_letter(mgd->letter)) {
        return mgd2_set(mgd->prefix, mgd->ext,
                        "the name " + base_name(arg) + " is the first MGD2 image file of a set");
      }
      return file(Layout::mgd2, "the name " + base_name(arg) + " is an MGD2 image file: one file",
                  "the name");
    }
    // A file "thor" beside "thor.1" could mean either, and guessing might read the wrong data, so
    // the user has to say. If sets of both kinds exist, only the FE set is named.
    if (facts.fe_set || facts.mgd2_set) {
      const std::string set =
          facts.fe_set ? "the FE set " + fe_first + ", ..." : "the MGD2 set " + mgd2_first;
      return refuse("is a file and also the prefix of " + set + ": give --from bin or --from smd " +
                    "for the file, --from " + (facts.fe_set ? "fe (or fe-n)" : "mgd2") +
                    " for the set");
    }
    // Must come before by_size: 0 leaves no remainder, so an empty file would pass for a plain
    // image.
    if (facts.size == 0) return refuse("the file is empty: it holds no image");
    return by_size(arg, facts);
  }

  // From here on the argument is no file and can only be a prefix.
  if (facts.fe_set && facts.mgd2_set) {
    return refuse("is the prefix of both an FE set (" + fe_first + ") and an MGD2 set (" +
                  mgd2_first + "): give --from fe (or fe-n) or --from mgd2");
  }
  if (facts.fe_set)
    return fe_set(arg, Layout::fe, "the prefix of the pieces " + fe_first + ", ...");
  if (facts.mgd2_set) {
    return mgd2_set(arg, "", "the prefix of the MGD2 image files " + arg + "A...");
  }
  return refuse("no such file, and no FE set (" + fe_first + ") or MGD2 set (" + mgd2_first +
                ") by that prefix");
}

// More than one order may be set, and then each gives a reading; with none set the result is
// empty. fe_pieces only chooses the name an order goes by: the same fe order is fe for pieces and
// fe-raw for MGD2 data.
std::vector<Layout> set_readings(const SegaOrders& o, bool fe_pieces) {
  std::vector<Layout> r;
  if (o.plain) r.push_back(Layout::bin);
  if (o.swapped) r.push_back(Layout::bin_swapped);
  if (o.fe) r.push_back(fe_pieces ? Layout::fe : Layout::fe_raw);
  if (o.mgd2) r.push_back(fe_pieces ? Layout::fe_n : Layout::mgd2);
  return r;
}

std::vector<Layout> file_readings(const unsigned char* head, std::size_t size,
                                  const std::optional<std::array<unsigned char, 2>>& at_half_unit) {
  auto at = [&](std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    // Text that would run past size counts as absent, so a short file is never read beyond its
    // end: the test at 0x2280 needs 0x2282 bytes.
    return offset + n <= size && std::memcmp(head + offset, text, n) == 0;
  };
  const bool half_unit_sg = at_half_unit && (*at_half_unit)[0] == 'S' && (*at_half_unit)[1] == 'G';
  std::vector<Layout> r;
  if (at(0x100, "SEGA")) r.push_back(Layout::bin);
  if (at(0x300, "SEGA")) r.push_back(Layout::bin_headered);
  // Swapping the bytes of each word turns S E, G A into E S, A G.
  if (at(0x100, "ESAG")) r.push_back(Layout::bin_swapped);
  // The header's 0x200 bytes come before the places tested for fe-raw: 0x80 + 0x200 = 0x280 and
  // 0x2080 + 0x200 = 0x2280.
  if (at(0x280, "EA") && at(0x2280, "SG")) r.push_back(Layout::smd);
  // SEGA at 0x100 has E and A at odd addresses, S and G at even ones. With the odd bytes of a 16
  // KiB block stored first, E and A, from 0x101 and 0x103, land at 0x80 and 0x81, and S and G 8
  // KiB later, at 0x2080.
  if (at(0x80, "EA") && at(0x2080, "SG")) r.push_back(Layout::fe_raw);
  // The odd bytes come first here too, but the even ones follow 0x80000 bytes later, so EA alone
  // cannot tell this from fe-raw. Both readings are returned if both places hold SG.
  if (at(0x80, "EA") && half_unit_sg) r.push_back(Layout::mgd2);
  return r;
}

std::string evidence_text(Layout reading, bool set) {
  const std::string of = set ? " of the image data" : " of the stored bytes";
  switch (reading) {
    case Layout::bin:
      return "SEGA stands at 0x100" + of;
    case Layout::bin_headered:
      return "SEGA stands at 0x300" + of;
    case Layout::bin_swapped:
      return "ESAG stands at 0x100" + of;
    case Layout::smd:
      return "EA stands at 0x280 and SG at 0x2280" + of;
    // The two FE piece layouts name the pieces themselves, so set does not change their text.
    case Layout::fe:
      return "EA stands at 0x280 and SG at 0x2280 of the first piece";
    case Layout::fe_raw:
      return "EA stands at 0x80 and SG at 0x2080" + of;
    case Layout::fe_n:
      return "EA stands at 0x280 of the first piece and SG at 0x280 of the second";
    case Layout::mgd2:
      return set ? "EA stands at 0x80 and SG at 0x80080 of the image data"
                 : "EA stands at 0x80 and SG at 0x80080" + of;
  }
  return "";
}

std::string reading_text(Layout l, bool set) {
  // set matters only for fe, fe-n and mgd2, which can be one file or several; the other texts are
  // the same either way.
  switch (l) {
    case Layout::bin:
      return "a plain image";
    case Layout::bin_headered:
      return "a plain image behind a 512-byte header (the 512 bytes dropped)";
    case Layout::bin_swapped:
      return "a plain image with the bytes of every word swapped (swapped back)";
    case Layout::smd:
      return "an .smd file";
    case Layout::fe:
      return set ? "an interlaced FE set" : "an FE piece";
    case Layout::fe_n:
      return set ? "a non-interlaced FE set" : "a non-interlaced FE piece";
    case Layout::fe_raw:
      return "FE data without a header";
    case Layout::mgd2:
      return set ? "MGD2 image files" : "an MGD2 image file";
  }
  return "";
}

}  // namespace segacopier
