// segacopier diff: an IPS or BPS patch made between the plain images of
// two games.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/files.h"
#include "platform/terminal.h"
#include "segacopier/cli/commands.h"
#include "segacopier/cli/patch_shared.h"
#include "segacopier/core/image.h"
#include "segacopier/core/patch.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/source.h"
#include "segacopier/io/writer.h"

namespace segacopier {
namespace {

// Makes an IPS or BPS patch from two games, the kind told by the extension of the output name. The
// options are filled by the parser that add_diff sets up, and its callback passes them to
// run_diff. That checks the names before it reads either game, builds the whole patch in memory,
// and only then creates the output. A padded original is warned about on the way but still used as
// it is.
struct DiffOptions {
  std::string original;
  std::string modified;
  std::string output;
  std::string from;
  bool force = false;
};

// The folder is cut off first, so a dot in a folder name is never taken for the start of an
// extension. Only the part after the last dot counts: "v1.2/Game.en.IPS" gives "ips", and a name
// without a dot gives "".
std::string lower_extension(const std::string& name) {
  const std::string base = base_name(name);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = base.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return ext;
}

// Padding past the ROM end of the game header: every byte from there to
// the image's end 0x00, or every one 0xFF, as a set converted from a
// smaller game or an MGD2 set of whole 8M units holds.
struct Padding {
  std::uint32_t rom_end = 0;
  std::size_t end = 0;  ///< rom_end + 1
  unsigned char value = 0;
};

std::optional<Padding> padding_of(const Image& plain) {
  const std::optional<GameHeader> g = parse_game_header(plain.data(), plain.size);
  if (!g || std::memcmp(plain.data() + 0x100, "SEGA", 4) != 0) return std::nullopt;
  // Widened to 64 bits before the addition: a ROM end of 0xFFFFFFFF would wrap to 0 in 32 bits.
  // For a ROM end of 0x7FFFF this gives 0x80000, so an image of 0x100000 bytes has 0x80000 bytes
  // to look at.
  const std::uint64_t end = std::uint64_t{g->rom_end} + 1;
  // The first test also guarantees at least one byte past the ROM end, which the read of *past
  // below relies on. The second turns down a ROM end that lies inside the header itself.
  if (end >= plain.size || end < kGameHeaderEnd) return std::nullopt;
  const unsigned char* past = plain.data() + end;
  const unsigned char value = *past;
  if (value != 0x00 && value != 0xFF) return std::nullopt;
  // The first byte past the end sets the value and all the rest must match it, so a mix of 0x00
  // and 0xFF is not padding.
  if (std::any_of(past, plain.data() + plain.size,
                  [value](unsigned char b) { return b != value; })) {
    return std::nullopt;
  }
  return Padding{g->rom_end, static_cast<std::size_t>(end), value};
}

// A patch made from a padded image names (BPS) or writes for (IPS) the
// padded size, and a BPS patch then fits none of the game's other images:
// the warning tells how to make it for the game itself.
void warn_padded_original(const Source& a, const Image& original) {
  const std::optional<Padding> p = padding_of(original);
  if (!p) return;
  print_warning(a.arg + ": the plain image ends with " + std::to_string(original.size - p->end) +
                " bytes of " + (p->value == 0 ? "0x00" : "0xFF") + " past the ROM end (" +
                hex32(p->rom_end) + "): the patch is made for the padded " +
                bytes_text(original.size) + ", not for the game's " + std::to_string(p->end) +
                "; to make it for the game, write the trimmed image first (segacopier convert "
                "--trim " +
                a.arg + " trimmed.bin) and diff from that");
}

int run_diff(const DiffOptions& o) {
  const std::string ext = lower_extension(o.output);
  if (ext != "ips" && ext != "bps") {
    throw UsageError("diff: the kind of patch cannot be told from the name '" + o.output +
                     "': end it in .ips or .bps");
  }
  // One --from holds for both games; they cannot be given different layouts.
  const std::optional<Layout> from = layout_option(o.from);
  const Source a = open_whole(o.original, from);
  const Source b = open_whole(o.modified, from);
  // The files of both games are gathered, as each may be a set of several, so that Outputs knows
  // every input when it judges the output name.
  std::vector<platform::FileId> inputs = a.ids();
  const std::vector<platform::FileId> more = b.ids();
  inputs.insert(inputs.end(), more.begin(), more.end());
  Outputs out({o.output}, inputs, o.force, print_warning);
  out.check_names();

  Image original(static_cast<std::size_t>(a.image));
  read_image(a, original);
  // Only the original is looked at, since it is the image the patch has to fit; padding in the
  // modified game brings no warning.
  warn_padded_original(a, original);
  Image modified(static_cast<std::size_t>(b.image));
  read_image(b, modified);
  Bytes patch;
  try {
    patch = ext == "ips" ? make_ips(original.data(), original.size, modified.data(), modified.size)
                         : make_bps(original.data(), original.size, modified.data(), modified.size);
  } catch (const CannotMakePatch& e) {
    // Reached before out.create, so a pair of games that cannot be patched leaves no output begun.
    fail(o.output, e.what());
  }
  out.create(0);
  out.write(patch.data(), patch.size());
  out.close();
  out.commit();
  // The finished patch is parsed again for the report, so the kind and the number of records or
  // actions come from its bytes and not from the extension.
  const PatchInfo info = read_patch(patch.data(), patch.size());
  platform::print(stdout, "wrote %s: %s patch, %s, %zu %s, from %s to %s\n",
                  terminal_text(o.output).c_str(), patch_kind_name(info.kind),
                  bytes_text(patch.size()).c_str(), info.records,
                  info.kind == PatchKind::ips ? (info.records == 1 ? "record" : "records")
                                              : (info.records == 1 ? "action" : "actions"),
                  bytes_text(original.size).c_str(), bytes_text(modified.size).c_str());
  return 0;
}

}  // namespace

void add_diff(CLI::App* cmd, int* status) {
  // Shared with the callback, which holds a copy of the pointer: the parser writes into these
  // fields and runs the callback after add_diff has returned.
  auto o = std::make_shared<DiffOptions>();
  cmd->add_option("ORIGINAL", o->original, "The game the patch applies to")->required();
  cmd->add_option("MODIFIED", o->modified, "The game the patch makes of it")->required();
  cmd->add_option("-o,--output", o->output, "The patch to write: its name ends in .ips or .bps")
      ->required();
  cmd->add_option("--from", o->from, "The layout of both games, when it cannot be told")
      ->check(CLI::IsMember(to_names()));
  cmd->add_flag("-f,--force", o->force, "Overwrite an existing patch");
  cmd->callback([o, status] { *status = run_diff(*o); });
}

}  // namespace segacopier
