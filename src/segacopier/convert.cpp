// segacopier convert: a source in any layout to a destination in any
// layout, through the plain image, one 8M unit at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "layout/layout.h"
#include "platform/terminal.h"
#include "segacopier/commands.h"
#include "segacopier/detect.h"
#include "segacopier/image.h"
#include "segacopier/io.h"
#include "segacopier/source.h"
#include "segacopier/writer.h"

namespace segacopier {
namespace {

// The parser fills these fields through the addresses bound in add_convert, and run_convert reads
// them once parsing is done. An empty from or to means that the option was not given.
struct ConvertOptions {
  std::string source;
  std::string dest;
  std::string from;
  std::string to;
  bool force = false;
  bool fix_checksum = false;
  bool verbose = false;
};

// The length is tested first, so a unit that ends before the header does is never compared past
// its n bytes.
bool has_sega(const unsigned char* plain, std::size_t n) {
  return n >= kGameHeaderEnd && std::memcmp(plain + 0x100, "SEGA", 4) == 0;
}

// The checksum of the whole plain image, read once before the conversion.
std::uint16_t compute_checksum(const Source& s, Chunk& plain, Chunk& scratch) {
  Checksum sum;
  for (std::int64_t at = 0; at < s.image; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t n = read_plain(s, at, plain.data(), scratch.data());
    // Only the first unit can hold the header, so the test runs once, at position 0, and stops the
    // pass before the rest of a large image is read for nothing.
    if (at == 0 && !has_sega(plain.data(), n)) {
      fail(s.arg,
           "has no game header (\"SEGA\" is not at 0x100), so --fix-checksum has "
           "nowhere to write the checksum");
    }
    sum.update(plain.data(), n, at);
  }
  return sum.value();
}

std::string hex16(std::uint16_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  // The shifts 12, 8, 4 and 0 give four digits whatever the value, leading zeros kept: 0x00AB
  // becomes "0x00ab".
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

int run_convert(const ConvertOptions& o) {
  const std::optional<Layout> from = layout_option(o.from);
  std::optional<Layout> to = layout_option(o.to);
  // --to wins over the name. An extension yields only bin or smd, so a set layout needs --to:
  // "game.smd" alone gives smd, while "game" alone ends in the UsageError.
  if (!to) to = layout_of_extension(o.dest);
  if (!to) {
    throw UsageError("convert: the layout of '" + o.dest +
                     "' cannot be told from its name (.bin, .md, .gen or .smd): give --to "
                     "bin, smd, fe, fe-n or mgd2");
  }
  const Source s = open_source(o.source, from);
  if (!s.unresolved.empty()) fail(s.arg, s.unresolved);
  const std::string part = incomplete(s);
  if (!part.empty()) throw Failure(part);

  LayoutWriter writer(*to, o.dest, s.image, s.ids(), o.force);

  Chunk plain;
  // Both passes over the source, the checksum and the conversion, use this buffer. The reading
  // callback holds it by reference, so it has to live until writer.write returns.
  Chunk scratch;
  std::optional<std::uint16_t> fixed;
  std::uint16_t old_checksum = 0;
  // This full pass must end before writer.write starts: the checksum covers the whole image but is
  // stored in its first unit.
  if (o.fix_checksum) fixed = compute_checksum(s, plain, scratch);
  if (o.verbose) {
    platform::print(stdout, "%s: %s, %lld bytes\n", s.arg.c_str(), layout_name(s.layout),
                    static_cast<long long>(s.image));
  }
  writer.write(
      [&s, &scratch](std::int64_t at, unsigned char* buf) {
        return read_plain(s, at, buf, scratch.data());
      },
      [&fixed, &old_checksum](unsigned char* first, std::size_t /*size*/) {
        // Without --fix-checksum the first unit goes out as it was read.
        if (!fixed) return;
        // The old value has to be taken before store_checksum overwrites it; the report below
        // compares the two.
        old_checksum =
            static_cast<std::uint16_t>((first[kChecksumOffset] << 8) | first[kChecksumOffset + 1]);
        store_checksum(first, *fixed);
      },
      o.verbose);
  writer.report_padding();
  if (fixed) {
    if (old_checksum == *fixed) {
      platform::print(stdout, "checksum %s is right already\n", hex16(*fixed).c_str());
    } else {
      platform::print(stdout, "checksum %s replaced by %s in the game header of the output\n",
                      hex16(old_checksum).c_str(), hex16(*fixed).c_str());
    }
  }
  writer.warn_left_over();
  return 0;
}

}  // namespace

void add_convert(CLI::App& app, int* status) {
  // The options must outlive this function, since the parser keeps pointers to the fields. The
  // callback's copy of the shared_ptr keeps them alive until the job has run.
  auto o = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand("convert", "Convert a game image from one layout to another");
  cmd->add_option("SOURCE", o->source, "A file, or a set by its prefix or its first file")
      ->required();
  cmd->add_option("DEST", o->dest, "A file for bin and smd, a prefix for fe, fe-n and mgd2")
      ->required();
  cmd->add_option("--from", o->from, "The layout of SOURCE, when it cannot be told")
      ->check(CLI::IsMember(layout_names()));
  cmd->add_option("--to", o->to, "The layout to write (default: from DEST's extension)")
      ->check(CLI::IsMember(layout_names()));
  cmd->add_flag("-f,--force", o->force, "Overwrite existing files");
  cmd->add_flag("--fix-checksum", o->fix_checksum,
                "Write the computed checksum into the output's game header");
  cmd->add_flag("-v,--verbose", o->verbose, "Say what is read and written");
  // The pointer status is copied, not what it points to, so its target must still exist when the
  // command line is parsed. If run_convert throws, *status keeps its earlier value.
  cmd->callback([o, status] { *status = run_convert(*o); });
}

}  // namespace segacopier
