#include "segacopier/io/source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <numeric>

#include "segacopier/core/bytes.h"
#include "segacopier/core/detect.h"
#include "segacopier/core/fat12_read.h"
#include "segacopier/io/floppy.h"
#include "segacopier/io/sets.h"

namespace segacopier {
namespace {

std::string bytes_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string grain_words(std::int64_t g) {
  if (g == layout::kBlock) return "16 KiB blocks";
  if (g == layout::kUnit) return "8M units";
  return "16-bit words";
}

}  // namespace

Facts gather(const std::string& arg, InputFile* file) {
  Facts f;
  bool directory = false;
  // A name that leads nowhere (no entry, or a link to nothing) is no file;
  // one that leads somewhere is opened once, and that open tells what it
  // is: a directory of that name is no source (a set beside it may be),
  // anything else must be a regular file that can be read.
  bool exists = false;
  if (take_look(arg, &exists, &directory, file)) {
    // The look at the name for a floppy image opened it already.
    f.is_file = exists && !directory;
    if (f.is_file) f.size = file->info.size;
  } else if (file_exists(arg)) {
    const Opened opened = open_input_or_directory(arg, file);
    if (opened == Opened::missing) fail_system(arg, "cannot open it");  // gone meanwhile
    directory = opened == Opened::directory;
    f.is_file = opened == Opened::file;
    if (f.is_file) f.size = file->info.size;
  }
  const std::vector<std::string> listing = folder_listing(arg);
  f.fe_set = scan_fe_set(arg, listing).any;
  f.mgd2_set = scan_mgd2_set(arg, "", listing).any;
  if (directory && !f.fe_set && !f.mgd2_set) fail(arg, "is a directory");
  return f;
}

namespace {

// The header size a reading of one file has.
std::int64_t header_of(Layout l) {
  switch (l) {
    case Layout::smd:
    case Layout::fe:
    case Layout::fe_n:
    case Layout::bin_headered:
      return layout::kHeaderSize;
    default:
      return 0;
  }
}

// Takes the source in reading `l`: its header size (one file), the headers,
// the payloads and the sizes that follow.
void configure(Source& s, Layout l) {
  s.layout = l;
  if (!s.is_set) s.header_size = header_of(l);
  s.headers.clear();
  s.payloads.clear();
  s.stored = 0;
  for (const InputFile& f : s.files) {
    const std::int64_t size = f.info.size;
    if (size < s.header_size) {
      throw FormatProblem(f.name + ": is " + bytes_text(size) +
                          ", shorter than the 512-byte header it must start with");
    }
    Header h{};
    if (s.header_size > 0) read_exact(f, h.data(), h.size(), 0);
    s.headers.push_back(h);
    s.payloads.push_back(size - s.header_size);
    s.stored += size - s.header_size;
  }
  const std::int64_t g = grain(l);
  s.image = s.stored / g * g;
}

// Whether the checksum in the game header of the image, read in the
// source's present reading, is the one computed over it.
bool checksum_right(const Source& s) {
  if (s.image < static_cast<std::int64_t>(kGameHeaderEnd)) return false;
  Chunk plain;
  Chunk scratch;
  Checksum sum;
  std::uint16_t stored = 0;
  for (std::int64_t at = 0; at < s.image; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t n = read_plain(s, at, plain.data(), scratch.data());
    if (at == 0) stored = load_be16(plain.data() + kChecksumOffset);
    sum.update(plain.data(), n, at);
  }
  return sum.value() == stored;
}

void piece_findings(Source& s) {
  const std::size_t count = s.files.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = s.files[i].name;
    const std::int64_t payload = s.payloads[i];
    if (payload % layout::kHalfBlock != 0) {
      s.findings.push_back(name + ": the payload, " + bytes_text(payload) +
                           ", is not a whole number of 8 KiB half-blocks");
    }
    for (const std::string& f : header_findings(s.headers[i].data(), payload, i, count)) {
      s.findings.push_back(name + ": ");
      s.findings.back() += f;
    }
    if (i > 0 && i + 1 < count && payload != s.payloads[0]) {
      s.findings.push_back(name + ": the payload, " + bytes_text(payload) + ", differs from " +
                           s.files[0].name + "'s, " + bytes_text(s.payloads[0]) +
                           ": the pieces before the last are not of one size");
    }
  }
}

void mgd2_findings(Source& s, const std::string& ext) {
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    if (s.payloads[i] % layout::kUnit != 0) {
      s.findings.push_back(s.files[i].name + ": " + bytes_text(s.payloads[i]) +
                           " is not a whole number of 8M units (1048576 bytes)");
    }
  }
  const std::int64_t mbit = s.stored / layout::kMbit;
  const std::string want = layout::extension_for(mbit);
  if (!ext.empty() && s.stored % layout::kUnit == 0 && want != ext) {
    s.findings.push_back("the extension ." + ext + " does not match the size, " +
                         std::to_string(mbit) + " Mbit: varnok names such files ." + want);
  }
}

// The readings a name or size (the claim) agrees with.
bool agrees(Layout claim, Layout reading) {
  if (claim == Layout::fe) return reading == Layout::fe || reading == Layout::fe_n;
  return claim == reading;
}

std::string from_text(Layout l) { return std::string("--from ") + layout_name(l); }

// The readings the bytes allow: of one file from its first bytes as they
// are stored, of a set from its image data.
std::vector<Layout> readings_of(Source& s, Decision& d) {
  if (!s.is_set) {
    const InputFile& f = s.files[0];
    std::vector<Layout> found = readings_of_file(f);
    // One FE piece behind its header reads as the piece it is named.
    if (d.layout == Layout::fe || d.layout == Layout::fe_n) {
      std::replace(found.begin(), found.end(), Layout::smd, d.layout);
    }
    if (d.layout == Layout::bin && f.info.size % layout::kBlock == 0 &&
        f.info.size >= layout::kHeaderSize) {
      Header first{};
      read_exact(f, first.data(), first.size(), 0);
      if (looks_like_header(first.data(), first.size())) {
        s.findings.emplace_back(
            "the first 512 bytes look like a piece header written over the start of the image: "
            "a header goes before the image data, not in place of its first 512 bytes");
      }
    }
    return found;
  }
  configure(s, d.layout);
  std::vector<unsigned char> head(
      static_cast<std::size_t>(std::min<std::int64_t>(layout::kBlock, s.stored)));
  read_stored(s, 0, head.data(), head.size());
  std::optional<std::array<unsigned char, 2>> half_unit;
  if (s.stored >= kHalfUnitProbe + 2) {
    half_unit.emplace();
    read_stored(s, kHalfUnitProbe, half_unit->data(), 2);
  }
  s.orders = sega_orders(head.data(), head.size(), half_unit);
  std::vector<Layout> found = set_readings(s.orders, d.kind == Decision::Kind::fe_set);
  if (!found.empty() || d.forced || s.files.size() != 1) return found;
  // One file with a set's name whose data no set reading fits: the bytes
  // of the file itself decide, as for any other name (a plain image named
  // x.1, an .smd file named xA.018).
  std::vector<Layout> own = readings_of_file(s.files[0]);
  if (own.empty()) return found;
  const Layout named = d.layout;
  s.is_set = false;
  s.header_size = 0;
  d.kind = Decision::Kind::file;
  d.told_by = "the name";
  d.layout = named == Layout::mgd2 ? Layout::mgd2 : Layout::fe;
  return own;
}

// Chooses the reading: --from when given (told, when the bytes say
// otherwise), else the one the bytes allow, else the claim of the name or
// the size.
bool choose(Source& s, Decision& d) {
  const std::vector<Layout> found = readings_of(s, d);
  const bool set = s.is_set;
  if (d.forced) {
    configure(s, d.layout);
    if (found.empty()) {
      s.evidence = from_text(d.layout) + " (no SEGA found where any layout keeps it)";
    } else if (std::find(found.begin(), found.end(), d.layout) == found.end()) {
      const Layout says = found[0];
      const std::string w = from_text(d.layout) + " reads it as " + reading_text(d.layout, set) +
                            ", though " + evidence_text(says, set) + ", which reads as " +
                            reading_text(says, set) + " (" + from_text(says) + ")";
      s.warnings.push_back(w);
      s.findings.push_back(w);
      s.evidence = from_text(d.layout) + ", against the bytes: " + evidence_text(says, set);
    } else {
      s.evidence = from_text(d.layout) + ", as the bytes say: " + evidence_text(d.layout, set);
    }
    return found.empty();
  }
  if (found.empty()) {
    configure(s, d.layout);
    s.evidence = "no SEGA found: the layout was told from " + d.told_by + " alone";
    s.findings.emplace_back("\"SEGA\" is not at 0x100 in any order: no game header was found");
    if (d.layout == Layout::fe) {
      s.unresolved =
          "whether the FE data is interlaced cannot be told: \"SEGA\" is not at 0x100 in either "
          "order"
          "; give --from fe (interlaced) or --from fe-n (not interlaced)";
    }
    return true;
  }
  Layout chosen = found[0];
  if (found.size() > 1) {
    std::vector<Layout> right;
    std::string each;
    for (Layout l : found) {
      configure(s, l);
      if (checksum_right(s)) right.push_back(l);
      each += std::string(each.empty() ? "" : ", ") + "as " + reading_text(l, set) + " (" +
              from_text(l) + ")";
    }
    if (right.size() != 1) {
      configure(s, d.layout);
      s.unresolved = "the bytes fit " + std::to_string(found.size()) +
                     " readings, and the game header checksum is right in " +
                     (right.empty() ? "none" : "more than one") + " of them: " + each +
                     "; give --from to choose one";
      s.evidence = "the bytes fit more than one reading";
      return false;
    }
    chosen = right[0];
    s.evidence = evidence_text(chosen, set) +
                 "; the bytes fit other readings too, but the game "
                 "header checksum is right only in this one";
  } else {
    s.evidence = evidence_text(chosen, set);
  }
  configure(s, chosen);
  if (!agrees(d.layout, chosen)) {
    s.warnings.push_back(evidence_text(chosen, set) + ": read as " + reading_text(chosen, set) +
                         ", though " + d.told_by + (set ? " are those of " : " is that of ") +
                         reading_text(d.layout, set) + "; give " + from_text(d.layout) +
                         " to read it as " + (set ? "such" : "one"));
  }
  return false;
}

// A first MGD2 file named with an extension its set does not have
// (MD24017A.038 for a 16 Mbit set): the file the set needs, named.
std::string other_extension(const std::string& arg, const Facts& facts) {
  const std::optional<Mgd2Name> m = parse_mgd2_name(arg);
  if (facts.is_file || !m) return "";
  const SetScan set = find_mgd2_set(m->prefix, "");
  if (!set.problem.empty() || set.names.empty() || set.ext == m->ext) return "";
  return "; the MGD2 set of the prefix " + m->prefix + " starts with " + set.names[0] + " (." +
         set.ext + " names a set of its size): name that file, or the prefix " + m->prefix;
}

}  // namespace

namespace {
// Reads a source whose files are open: the layout from its bytes, the findings.
Source settle(Source s, Decision d);
}  // namespace

std::vector<Layout> readings_of_file(const InputFile& f) {
  std::vector<unsigned char> head(static_cast<std::size_t>(
      std::min<std::int64_t>(f.info.size, layout::kBlock + layout::kHeaderSize)));
  read_exact(f, head.data(), head.size(), 0);
  std::optional<std::array<unsigned char, 2>> half_unit;
  if (f.info.size >= kHalfUnitProbe + 2) {
    half_unit.emplace();
    read_exact(f, half_unit->data(), 2, kHalfUnitProbe);
  }
  return file_readings(head.data(), head.size(), half_unit);
}

void refuse_later_member(const std::string& arg, const Decision& d,
                         const std::vector<std::string>& listing) {
  if (d.kind != Decision::Kind::file) return;
  const std::string folder = folder_of(arg);
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  if (const std::optional<PieceName> p = parse_piece_name(arg)) {
    if (p->number == 1) return;
    for (const std::string& name : listing) {
      const std::optional<PieceName> q = parse_piece_name(name);
      if (q && q->number == 1 && same(q->prefix, base_name(p->prefix))) {
        std::string text = arg;
        text += ": is not the first piece of its set: name the set by its first piece, ";
        text += folder;
        text += name;
        throw SetProblem(text);
      }
    }
    return;
  }
  if (const std::optional<Mgd2Name> m = parse_mgd2_name(arg)) {
    if (m->letter == 'A' || m->letter == 'a') return;
    for (const std::string& name : listing) {
      const std::optional<Mgd2Name> q = parse_mgd2_name(name);
      if (q && (q->letter == 'A' || q->letter == 'a') && q->ext == m->ext &&
          same(q->prefix, base_name(m->prefix))) {
        std::string text = arg;
        text += ": is not the first file of its set: name the set by its first file, ";
        text += folder;
        text += name;
        throw SetProblem(text);
      }
    }
  }
}

std::vector<platform::FileId> Source::ids() const {
  std::vector<platform::FileId> out(files.size());
  std::transform(files.begin(), files.end(), out.begin(),
                 [](const InputFile& f) { return f.info.id; });
  return out;
}

Source open_source(const std::string& arg, std::optional<Layout> from) {
  InputFile file;
  const Facts facts = gather(arg, &file);
  const Decision d = decide(arg, facts, from);
  return open_decided(arg, facts, d, std::move(file));
}

std::vector<std::string> named_once(const std::vector<std::string>& args) {
  // The set's key (kind, folder, prefix in lower case, MGD2 extension) of
  // every argument that names a first member.
  auto key_of = [](const std::string& arg, bool* first) -> std::string {
    auto low = [](std::string t) {
      std::transform(t.begin(), t.end(), t.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      });
      return t;
    };
    if (const std::optional<PieceName> p = parse_piece_name(arg)) {
      *first = p->number == 1;
      return "fe " + folder_of(arg) + "\n" + low(base_name(p->prefix));
    }
    if (const std::optional<Mgd2Name> m = parse_mgd2_name(arg)) {
      *first = m->letter == 'A' || m->letter == 'a';
      return "mgd2 " + folder_of(arg) + "\n" + low(base_name(m->prefix)) + "." + m->ext;
    }
    *first = false;
    return "";
  };
  std::vector<std::string> firsts;
  for (const std::string& arg : args) {
    bool first = false;
    const std::string key = key_of(arg, &first);
    if (first) firsts.push_back(key);
    if (key.empty()) {
      // No member's name: perhaps the prefix of a set of either kind.
      std::string low = base_name(arg);
      std::transform(low.begin(), low.end(), low.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      });
      firsts.push_back("fe " + folder_of(arg) + "\n" + low);
      firsts.push_back("mgd2 " + folder_of(arg) + "\n" + low + ".*");
    }
  }
  auto named = [&firsts](const std::string& key) {
    if (std::find(firsts.begin(), firsts.end(), key) != firsts.end()) return true;
    if (key.compare(0, 5, "mgd2 ") != 0) return false;
    const std::string any = key.substr(0, key.size() - 3) + "*";
    return std::find(firsts.begin(), firsts.end(), any) != firsts.end();
  };
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    bool first = false;
    const std::string key = key_of(arg, &first);
    if (!key.empty() && !first && named(key)) continue;
    out.push_back(arg);
  }
  return out;
}

Source open_decided(const std::string& arg, const Facts& facts, const Decision& d, InputFile file) {
  Source s;
  s.arg = arg;
  refuse_later_member(arg, d, folder_listing(arg));
  switch (d.kind) {
    case Decision::Kind::refused:
      fail(arg, d.reason + other_extension(arg, facts));
    case Decision::Kind::file:
      s.files.push_back(std::move(file));
      break;
    case Decision::Kind::fe_set:
      s.files = open_set(find_fe_set(d.prefix), layout::piece_name(d.prefix, 1), &file);
      s.is_set = true;
      s.header_size = layout::kHeaderSize;
      break;
    case Decision::Kind::mgd2_set: {
      const SetScan set = find_mgd2_set(d.prefix, d.ext);
      s.files = open_set(set, d.prefix + "A." + (d.ext.empty() ? "018" : d.ext), &file);
      s.ext = set.ext;
      s.is_set = true;
      break;
    }
  }
  return settle(std::move(s), d);
}

Source open_files(const std::string& arg, const Decision& d, std::vector<InputFile> files,
                  const std::string& ext) {
  Source s;
  s.arg = arg;
  s.files = std::move(files);
  s.is_set = d.kind != Decision::Kind::file;
  if (d.kind == Decision::Kind::fe_set) s.header_size = layout::kHeaderSize;
  s.ext = ext;
  return settle(std::move(s), d);
}

namespace {

// The game header's ROM end in the plain image, when it has a game header.
// Only the bytes that hold the game header are read: the first grain of a
// small grain, the two runs of an 8M unit that hold its odd and its even
// bytes.
std::optional<std::uint32_t> rom_end_of(const Source& s) {
  if (s.image < static_cast<std::int64_t>(kGameHeaderEnd)) return std::nullopt;
  const std::int64_t g = grain(s.layout);
  std::vector<unsigned char> plain(kGameHeaderEnd);
  if (g < static_cast<std::int64_t>(kChunk)) {
    const auto n = static_cast<std::size_t>(
        std::max<std::int64_t>(g, static_cast<std::int64_t>(kGameHeaderEnd)));
    std::vector<unsigned char> stored(n);
    read_stored(s, 0, stored.data(), n);
    decode(s.layout, stored.data(), stored.data(), n);
    std::copy_n(stored.begin(), kGameHeaderEnd, plain.begin());
  } else {
    // Of each unit, the odd-address bytes come first, then the even ones.
    const std::size_t half = static_cast<std::size_t>(g) / 2;
    std::array<unsigned char, 0x80> odd{};
    std::array<unsigned char, 0x80> even{};
    read_stored(s, 0x80, odd.data(), odd.size());
    read_stored(s, static_cast<std::int64_t>(half) + 0x80, even.data(), even.size());
    for (std::size_t i = 0; i < 0x80; ++i) {
      plain[0x100 + 2 * i] = even[i];
      plain[0x100 + 2 * i + 1] = odd[i];
    }
  }
  if (std::memcmp(plain.data() + 0x100, "SEGA", 4) != 0) return std::nullopt;
  return load_be32(plain.data() + 0x1A4);
}

// Whether every byte of the plain image from `from` on is 0x00, or every
// one 0xFF.
bool padding_from(const Source& s, std::int64_t from) {
  Chunk plain;
  std::unique_ptr<Chunk> scratch;
  if (reads_through_scratch(s.layout)) scratch = std::make_unique<Chunk>();
  const auto chunk = static_cast<std::int64_t>(kChunk);
  int value = -1;
  for (std::int64_t at = from / chunk * chunk; at < s.image; at += chunk) {
    const std::size_t n = read_plain(s, at, plain.data(), scratch ? scratch->data() : nullptr);
    for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(0, from - at)); i < n; ++i) {
      if (value < 0) {
        value = plain[i];
        if (value != 0x00 && value != 0xFF) return false;
      }
      if (plain[i] != value) return false;
    }
  }
  return true;
}

// The name of the MGD2 file after the last of a set of `count` files: the
// letter in the case of the first file's.
std::string next_mgd2(const Source& s, const Decision& d) {
  char letter = layout::image_letter(static_cast<int>(s.files.size()));
  const std::string& first = s.files[0].name;
  if (first.size() >= 5 && first.back() != ')' &&
      std::islower(static_cast<unsigned char>(first[first.size() - 5])) != 0) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  }
  return d.prefix + letter + "." + s.ext;
}

// The first bytes of a file, up to 4 KiB: what tells a file that is no game.
std::vector<unsigned char> head_of(const InputFile& f) {
  std::vector<unsigned char> head(
      static_cast<std::size_t>(std::min<std::int64_t>(f.info.size, 4096)));
  if (!head.empty()) read_exact(f, head.data(), head.size(), 0);
  return head;
}

// The verdict of the evidence: pieces and files that the set's own flags,
// extension or game header say are missing or foreign, a file that is
// another kind of file or a floppy image that fails its checks, and the
// odd things that leave the game whole.
void judge(Source& s, const Decision& d, bool no_reading) {
  std::optional<std::uint32_t> rom_end;
  if (s.unresolved.empty()) rom_end = rom_end_of(s);
  std::optional<std::int64_t> game_end;
  if (rom_end) game_end = static_cast<std::int64_t>(*rom_end) + 1;
  std::vector<Finding> found;
  const bool piece_header = !s.headers.empty() && s.header_size > 0 &&
                            looks_like_header(s.headers[0].data(), kHeaderSize);
  // A file that is another kind of file says so before any rule of the set
  // its name makes it part of (a zip archive named GAMEA.018 is no short
  // set).
  if (no_reading && !piece_header && s.files.size() == 1) {
    const InputFile& f = s.files[0];
    const std::vector<unsigned char> head = head_of(f);
    std::string what;
    if (const std::optional<std::string> kind = other_kind(head.data(), head.size())) {
      what = other_kind_text(*kind);
    } else if (looks_like_floppy(head.data(), head.size(), f.info.size, f.name)) {
      const fat12::BootRead boot = fat12::read_boot_sector(
          head.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                           f.info.size, static_cast<std::int64_t>(fat12::largest_image) + 1)));
      what = "looks like a floppy image, but is no FAT12 floppy image: " +
             (boot.ok() ? "it is " + bytes_text(f.info.size) + ", larger than any floppy image"
                        : boot.error);
    }
    if (!what.empty() && !d.forced) {
      s.findings.push_back(f.name + " " + what);
      s.verdict.push_back({Weight::not_a_game, what});
      return;
    }
    if (!what.empty()) {
      found.push_back(
          {Weight::warn, what + "; read as " + reading_text(s.layout, false) + ", as --from says"});
    }
  }
  const bool pieces = s.header_size == layout::kHeaderSize &&
                      (s.layout == Layout::fe || s.layout == Layout::fe_n) &&
                      s.headers.size() == s.files.size();
  if (pieces) {
    PieceSet set;
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      set.names.push_back(s.files[i].name);
      set.flags.push_back(s.headers[i][2]);
      set.payloads.push_back(s.payloads[i]);
    }
    set.game_end = game_end;
    if (d.kind == Decision::Kind::fe_set) {
      set.next = layout::piece_name(d.prefix, static_cast<long long>(s.files.size()) + 1);
    } else if (const std::optional<PieceName> p = parse_piece_name(s.arg)) {
      set.next = layout::piece_name(p->prefix, p->number + 1);
    } else {
      set.next = "the next piece";
    }
    const std::vector<Finding> flags = piece_flag_findings(set);
    found.insert(found.end(), flags.begin(), flags.end());
  }
  if (d.kind == Decision::Kind::mgd2_set && s.layout == Layout::mgd2 && !s.files.empty()) {
    const std::vector<Finding> more =
        mgd2_count_findings(s.ext, s.files.size(), s.stored, game_end, next_mgd2(s, d));
    found.insert(found.end(), more.begin(), more.end());
  }
  // No game header and no piece header: the layout was told from the name
  // or the size alone (info's evidence says so; a command that writes
  // warns). --from tells it otherwise.
  const bool told_alone = no_reading && !piece_header && !d.forced && !first_refusal(found);
  const bool short_set = std::any_of(
      found.begin(), found.end(), [](const Finding& f) { return f.weight == Weight::not_whole; });
  if (rom_end && !short_set) {
    const std::int64_t end = *game_end;
    std::optional<bool> padding;
    if (s.image - end > kShortOfImage) padding = padding_from(s, end);
    if (std::optional<Finding> f = rom_end_finding(*rom_end, s.image, padding)) {
      found.push_back(*f);
    }
  }
  for (const Finding& f : found) s.findings.push_back(f.text);
  if (told_alone) found.push_back({Weight::warn, s.evidence});
  s.verdict.insert(s.verdict.end(), found.begin(), found.end());
}

Source settle(Source s, Decision d) {
  const std::string& arg = s.arg;
  s.prefix = d.prefix;
  s.why.push_back(d.why);
  const std::int64_t total =
      std::accumulate(s.files.begin(), s.files.end(), std::int64_t{0},
                      [&](std::int64_t sum, const InputFile& f) { return sum + f.info.size; });
  if (total <= 0 && s.header_size == 0) throw FormatProblem(arg + ": holds no image data");

  const bool no_reading = choose(s, d);
  if (s.stored == 0) throw FormatProblem(arg + ": holds no image data");
  if (!s.unresolved.empty()) {
    judge(s, d, no_reading);
    return s;
  }
  if (s.layout == Layout::smd || s.layout == Layout::fe || s.layout == Layout::fe_n) {
    piece_findings(s);
  }
  if (s.layout == Layout::mgd2) mgd2_findings(s, s.ext);
  if (s.image != s.stored) {
    s.findings.push_back("the image data, " + bytes_text(s.stored) + ", is not whole " +
                         grain_words(grain(s.layout)) + " of " + layout_name(s.layout) +
                         ": the last " + bytes_text(s.stored - s.image) +
                         (s.stored - s.image == 1 ? " is" : " are") + " left out of the image");
  }
  judge(s, d, no_reading);
  return s;
}

}  // namespace

Acceptance accept(const Source& s, bool incomplete) {
  Acceptance a;
  const std::string missing = s.from_disks
                                  ? "; the game goes on on another disk: name all its images"
                                  : "; --incomplete writes what there is";
  for (const Finding& f : s.verdict) {
    switch (f.weight) {
      case Weight::warn:
        a.warnings.push_back(f.text);
        break;
      case Weight::not_whole:
        if (incomplete) {
          a.warnings.push_back(f.text + "; --incomplete: what there is is written");
        } else if (a.refusal.empty()) {
          a.refusal = f.text + missing;
        }
        break;
      case Weight::not_a_game:
      case Weight::refuse:
        if (a.refusal.empty()) a.refusal = f.text;
        break;
    }
  }
  return a;
}

std::string incomplete(const Source& s) {
  if (s.image == s.stored) return "";
  const std::int64_t g = grain(s.layout);
  // The file to blame: the first whose payload breaks the grain's halves.
  const std::int64_t want = g == layout::kBlock ? layout::kHalfBlock : g;
  std::size_t culprit = s.files.size() - 1;
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    if (s.payloads[i] % want != 0) {
      culprit = i;
      break;
    }
  }
  return s.files[culprit].name + ": the image data add up to " + bytes_text(s.stored) +
         ", not whole " + grain_words(g) + " (this file holds " + bytes_text(s.payloads[culprit]) +
         ")";
}

void read_stored(const Source& s, std::int64_t offset, unsigned char* buf, std::size_t size) {
  std::int64_t at = offset;
  std::size_t done = 0;
  for (std::size_t i = 0; i < s.files.size() && done < size; ++i) {
    const std::int64_t payload = s.payloads[i];
    if (at >= payload) {
      at -= payload;
      continue;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(payload - at, static_cast<std::int64_t>(size - done)));
    read_exact(s.files[i], buf + done, n, s.header_size + at);
    done += n;
    at = 0;
  }
  if (done < size) fail(s.arg, "read past the end of its image data");
}

bool reads_through_scratch(Layout l) {
  return l != Layout::bin && l != Layout::bin_headered &&
         grain(l) >= static_cast<std::int64_t>(kChunk);
}

std::size_t read_plain(const Source& s, std::int64_t offset, unsigned char* plain,
                       unsigned char* scratch) {
  const auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kChunk), s.image - offset));
  if (s.layout == Layout::bin || s.layout == Layout::bin_headered) {
    read_stored(s, offset, plain, n);
  } else if (!reads_through_scratch(s.layout)) {
    // Small grains are reordered where they were read, still in the cache.
    read_stored(s, offset, plain, n);
    decode(s.layout, plain, plain, n);
  } else {
    read_stored(s, offset, scratch, n);
    decode(s.layout, scratch, plain, n);
  }
  return n;
}

}  // namespace segacopier
