// segacopier convert: a source in any layout to a destination in any
// layout, through the plain image, one 8M unit at a time.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "layout/layout.h"
#include "platform/terminal.h"
#include "segacopier/cli/commands.h"
#include "segacopier/core/bytes.h"
#include "segacopier/core/detect.h"
#include "segacopier/core/fat12.h"
#include "segacopier/core/image.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/floppy.h"
#include "segacopier/io/sets.h"
#include "segacopier/io/source.h"
#include "segacopier/io/writer.h"

namespace segacopier {
namespace {

struct ConvertOptions {
  std::vector<std::string> paths;  // SOURCE, then more floppy images, then DEST
  std::string game;
  std::string source;  // the first SOURCE
  std::string dest;
  std::string from;
  std::string to;
  bool force = false;
  bool fix_checksum = false;
  bool trim = false;
  bool verbose = false;
  bool incomplete = false;
};

bool has_sega(const unsigned char* plain, std::size_t n) {
  return n >= kGameHeaderEnd && std::memcmp(plain + 0x100, "SEGA", 4) == 0;
}

// The checksum of the whole plain image, read once before the conversion.
std::uint16_t compute_checksum(const Source& s, Chunk& plain, Chunk& scratch) {
  Checksum sum;
  for (std::int64_t at = 0; at < s.image; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t n = read_plain(s, at, plain.data(), scratch.data());
    if (at == 0 && !has_sega(plain.data(), n)) {
      fail(s.arg,
           "has no game header (\"SEGA\" is not at 0x100), so --fix-checksum has "
           "nowhere to write the checksum");
    }
    sum.update(plain.data(), n, at);
  }
  return sum.value();
}

// An output prefix that ends with a path separator names files with
// nothing before their number or letter ("dir/.1"): legal, but seldom
// meant.
void warn_if_folder_prefix(const std::string& prefix, const char* what,
                           const std::vector<std::string>& names) {
  if (prefix.empty() || !is_separator(prefix.back()) || names.empty()) return;
  std::string shown = "'" + names[0] + "'";
  if (names.size() > 1) shown += ", '" + names[1] + "'";
  if (names.size() > 2) shown += ", ...";
  print_warning("the output prefix '" + prefix + "' ends with a path separator, so the " + what +
                " will be named " + shown);
}

// Opens the source; a source that is not there while DEST is may be the
// arguments the wrong way round.
Source open_source_hinted(const ConvertOptions& o, std::optional<Layout> from) {
  try {
    return open_source(o.source, from);
  } catch (const SetProblem&) {
    throw;
  } catch (const Failure& e) {
    // Only where nothing better is said of the name.
    const std::string what = e.what();
    if (file_exists(o.source) || !file_exists(o.dest) ||
        what.find("; the MGD2 set of the prefix ") != std::string::npos) {
      throw;
    }
    throw Failure(std::string(e.what()) + "; " + o.dest +
                  " is there: the order is SOURCE then DEST (segacopier convert " + o.dest + " " +
                  o.source + ")");
  }
}

// Where the game ends and what follows it: the ROM end of the game header
// and whether every byte past it is padding (all 0x00 or all 0xFF).
struct Tail {
  bool header = false;  ///< "SEGA" at 0x100
  std::uint32_t rom_end = 0;
  std::int64_t end = 0;  ///< rom_end + 1
  bool padding = false;  ///< every byte from `end` to the image's end is `value`
  unsigned char value = 0;
};

Tail tail_of(const Source& s, Chunk& plain, Chunk& scratch) {
  Tail t;
  const std::size_t first = read_plain(s, 0, plain.data(), scratch.data());
  if (!has_sega(plain.data(), first)) return t;
  t.header = true;
  t.rom_end = load_be32(plain.data() + 0x1A4);
  t.end = static_cast<std::int64_t>(t.rom_end) + 1;
  if (t.end >= s.image || t.end < static_cast<std::int64_t>(kGameHeaderEnd)) return t;
  const auto chunk = static_cast<std::int64_t>(kChunk);
  bool first_byte = true;
  t.padding = true;
  for (std::int64_t at = t.end / chunk * chunk; at < s.image && t.padding; at += chunk) {
    const std::size_t n = read_plain(s, at, plain.data(), scratch.data());
    for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(0, t.end - at)); i < n; ++i) {
      if (first_byte) {
        t.value = plain[i];
        first_byte = false;
        if (t.value != 0x00 && t.value != 0xFF) t.padding = false;
      }
      if (plain[i] != t.value) {
        t.padding = false;
        break;
      }
    }
  }
  return t;
}

std::string byte_text(unsigned char v) { return v == 0 ? "0x00" : "0xFF"; }

// The size of the plain output with --trim: the ROM end when all past it
// is padding; anything else is refused, saying why.
std::int64_t trimmed_size(const Source& s, const Tail& t) {
  if (!t.header) {
    fail(s.arg,
         "--trim: there is no game header (\"SEGA\" is not at 0x100), so the ROM end is "
         "not known: nothing is cut");
  }
  if (t.end > s.image) {
    fail(s.arg, "--trim: the ROM end in the game header, " + hex32(t.rom_end) +
                    ", lies past the end of the image (" + std::to_string(s.image) +
                    " bytes): nothing is cut");
  }
  if (t.end < static_cast<std::int64_t>(kGameHeaderEnd)) {
    fail(s.arg, "--trim: the ROM end in the game header, " + hex32(t.rom_end) +
                    ", lies inside the game header: nothing is cut");
  }
  if (t.end < s.image && !t.padding) {
    fail(s.arg,
         "--trim: the " + std::to_string(s.image - t.end) + " bytes past the ROM end (" +
             hex32(t.rom_end) +
             ") are not all 0x00 or all 0xFF: they are part of the image, so nothing is cut");
  }
  return t.end;
}

// A prefix that cannot give DOS 8.3 names: the files could not go on a
// floppy (segacopier disk refuses them), so the user hears it now.
void warn_if_no_dos_name(Layout to, const std::string& dest,
                         const std::vector<std::string>& names) {
  const fat12::Checked name = fat12::short_name(base_name(names[0]));
  if (name.ok()) return;
  const std::string what = to == Layout::mgd2 ? "files" : "pieces";
  std::string hint;
  const std::string prefix = base_name(dest);
  const std::size_t most = to == Layout::mgd2 ? 7 : 8;
  // The advice is a name that disk takes: letters and digits alone.
  std::string fit;
  for (const char c : prefix) {
    if (fit.size() < most && std::isalnum(static_cast<unsigned char>(c)) != 0 &&
        static_cast<unsigned char>(c) < 0x80) {
      fit += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (fit.empty()) fit = "GAME";
  hint = "; a prefix of " + std::to_string(most) + " letters and digits at most, such as '" +
         folder_of(dest) + fit + "', would fit";
  print_warning("'" + names[0] + "' is " + name.error + ": the " + what +
                " will not fit a floppy's 8.3 names, and segacopier disk refuses them" + hint);
}

// Whether the sources are floppy images (all of them, or --from disk);
// several sources that are not are a mistake of the command line.
bool floppy_sources(const ConvertOptions& o, const std::vector<std::string>& sources) {
  if (o.from == "disk" || std::all_of(sources.begin(), sources.end(), is_floppy)) return true;
  if (sources.size() > 1) {
    const auto other = std::find_if_not(sources.begin(), sources.end(), is_floppy);
    throw CLI::ValidationError(
        "several sources are read together only when they are floppy images, and '" + *other +
            "' is not one",
        CLI::ExitCodes::ValidationError);
  }
  if (!o.game.empty()) {
    throw CLI::ValidationError("--game chooses a game on floppy images",
                               CLI::ExitCodes::ValidationError);
  }
  return false;
}

// The source: one file or set, or the game chosen on floppy images.
Source open_convert_source(const ConvertOptions& o, const std::vector<std::string>& sources,
                           bool disks, std::optional<Layout> from) {
  if (!disks) return open_source_hinted(o, from);
  const Floppies floppies(sources);
  return floppies.open(floppies.choose(o.game), from);
}

int run_convert(ConvertOptions o) {
  o.dest = o.paths.back();
  std::vector<std::string> sources = {o.source};
  sources.insert(sources.end(), o.paths.begin(), o.paths.end() - 1);
  // The pieces of one set named one by one (a shell's TW.*) name the set.
  sources = named_once(sources);
  const bool disks = floppy_sources(o, sources);
  const std::optional<Layout> from = o.from == "disk" ? std::nullopt : layout_option(o.from);
  const Destination where = destination("convert", o.to, o.dest);
  const std::optional<Layout> to = where.to;
  if (o.trim && *to != Layout::bin) {
    throw UsageError("convert: --trim cuts a plain image; it is for --to bin alone");
  }
  const Source s = open_convert_source(o, sources, disks, from);
  for (const std::string& w : s.warnings) print_warning(s.arg + ": " + w);
  const Acceptance accepted = accept(s, o.incomplete);
  if (!accepted.refusal.empty()) fail(s.arg, accepted.refusal);
  if (!s.unresolved.empty()) fail(s.arg, s.unresolved);
  const std::string part = incomplete(s);
  if (!part.empty()) throw Failure(part);
  for (const std::string& w : accepted.warnings) print_warning(s.arg + ": " + w);

  Chunk plain;
  Chunk scratch;
  std::int64_t image = s.image;  // the bytes of the plain image written
  Tail tail;
  if (*to == Layout::bin) {
    tail = tail_of(s, plain, scratch);
    if (o.trim) image = trimmed_size(s, tail);
  }
  if (*to == Layout::bin_headered || *to == Layout::bin_swapped || *to == Layout::fe_raw) {
    throw UsageError(std::string("convert: ") + layout_name(*to) +
                     " is a way to read a source, not a layout to write");
  }
  LayoutWriter writer(*to, where.name, image, s.ids(), o.force, print_warning);
  if (*to != Layout::bin && *to != Layout::smd) {
    warn_if_folder_prefix(where.name, *to == Layout::mgd2 ? "files" : "pieces", writer.names());
    warn_if_no_dos_name(*to, where.name, writer.names());
  }
  const std::string ext_warning = extension_warning(where, writer.names());
  if (!ext_warning.empty()) print_warning(o.dest + ": " + ext_warning);

  std::optional<std::uint16_t> fixed;
  std::uint16_t old_checksum = 0;
  if (o.fix_checksum) fixed = compute_checksum(s, plain, scratch);
  if (o.verbose) {
    platform::print(stdout, "%s: %s, %lld bytes\n", terminal_text(s.arg).c_str(),
                    layout_name(s.layout), static_cast<long long>(s.image));
  }

  writer.write(
      [&s, &scratch](std::int64_t at, unsigned char* buf) {
        return read_plain(s, at, buf, scratch.data());
      },
      [&fixed, &old_checksum](unsigned char* first, std::size_t /*size*/) {
        if (!fixed) return;
        old_checksum = load_be16(first + kChecksumOffset);
        store_checksum(first, *fixed);
      },
      o.verbose ? LayoutWriter::Wrote(print_wrote) : LayoutWriter::Wrote());

  if (o.trim) {
    if (image == s.image) {
      platform::print(stdout, "--trim: the image ends at the ROM end (%s) already: nothing cut\n",
                      hex32(tail.rom_end).c_str());
    } else {
      platform::print(stdout,
                      "trimmed %lld bytes of %s past the ROM end (%s): the plain image is %lld "
                      "bytes\n",
                      static_cast<long long>(s.image - image), byte_text(tail.value).c_str(),
                      hex32(tail.rom_end).c_str(), static_cast<long long>(image));
    }
  } else if (tail.padding) {
    platform::print(stdout,
                    "the plain image ends with %lld bytes of %s past the ROM end (%s): --trim "
                    "cuts them\n",
                    static_cast<long long>(s.image - tail.end), byte_text(tail.value).c_str(),
                    hex32(tail.rom_end).c_str());
  }
  if (const std::string note = writer.padding_note(); !note.empty()) {
    platform::print(stdout, "%s\n", note.c_str());
  }
  if (fixed) {
    if (old_checksum == *fixed) {
      platform::print(stdout, "checksum %s is right already\n", hex16(*fixed).c_str());
    } else {
      platform::print(stdout, "checksum %s replaced by %s in the game header of the output\n",
                      hex16(old_checksum).c_str(), hex16(*fixed).c_str());
    }
  }
  for (const std::string& w : writer.left_over()) print_warning(w);
  return 0;
}

}  // namespace

void add_convert(CLI::App* cmd, int* status) {
  auto o = std::make_shared<ConvertOptions>();
  cmd->add_option("SOURCE", o->source,
                  "A file, a set by its prefix or its first file, or a floppy image")
      ->required();
  // DEST alone, or the further floppy images of a sequence and then DEST:
  // the parser fills a list only at the end.
  cmd->add_option("DEST", o->paths,
                  "A file for bin and smd, a prefix for fe, fe-n and mgd2; after SOURCE, more "
                  "floppy images of one sequence may come first (IMAGE... DEST)")
      ->required();
  cmd->add_option("--from", o->from, "The layout of SOURCE (or disk), when it cannot be told")
      ->check(CLI::IsMember(source_names()));
  cmd->add_option("--game", o->game, "The game to take from floppy images, by its name");
  cmd->add_option("--to", o->to, "The layout to write (default: from DEST's extension)")
      ->check(CLI::IsMember(to_names()));
  cmd->add_flag("-f,--force", o->force, "Overwrite existing files");
  cmd->add_flag("--fix-checksum", o->fix_checksum,
                "Write the computed checksum into the output's game header");
  cmd->add_flag("--trim", o->trim,
                "Cut a plain output at the game header's ROM end, where all past it is padding");
  cmd->add_flag("--incomplete", o->incomplete,
                "Write what there is of a set that is not whole, with a warning naming what is "
                "missing");
  cmd->add_flag("-v,--verbose", o->verbose, "Say what is read and written");
  cmd->footer(
      "fe or fe-n: fe is the interlaced FE order that tildra writes (varnok reads it\n"
      "without -n); fe-n keeps MGD2 order inside the pieces (varnok -n). info tells which.");
  cmd->callback([o, status] { *status = run_convert(*o); });
}

}  // namespace segacopier
