// segacopier patch: an IPS, BPS or UPS patch applied to a game in any
// layout and the result written in any layout.
//
// A patch is made for some bytes of the game: the plain image, the plain
// image behind a 512-byte header, or the bytes of an .smd file, each
// perhaps cut at the ROM end when an MGD2 set or a padded dump holds more.
// BPS and UPS name the CRC32 of the bytes they were made for, so the base
// is found among these; IPS names none, and takes the plain image unless
// --base says otherwise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "layout/layout.h"
#include "platform/terminal.h"
#include "segacopier/cli/commands.h"
#include "segacopier/cli/patch_shared.h"
#include "segacopier/core/digest.h"
#include "segacopier/core/image.h"
#include "segacopier/core/patch.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/ordered.h"
#include "segacopier/io/source.h"
#include "segacopier/io/writer.h"

namespace segacopier {
namespace {

constexpr std::int64_t kBlock = layout::kBlock;

// What a written game's files are told with: each named once whole, with
// --verbose.
LayoutWriter::Wrote wrote_of(bool verbose) {
  return verbose ? LayoutWriter::Wrote(print_wrote) : LayoutWriter::Wrote();
}

// The padding of the game written and the names left from an earlier run.
void report_written(const LayoutWriter& writer) {
  if (const std::string note = writer.padding_note(); !note.empty()) {
    platform::print(stdout, "%s\n", note.c_str());
  }
  for (const std::string& w : writer.left_over()) print_warning(w);
}

// ---------------------------------------------------------------------------
// The bases a patch may be made for

enum class BaseKind { bin, headered, smd };

struct Base {
  BaseKind kind = BaseKind::bin;
  std::string what;       ///< for the messages
  std::int64_t game = 0;  ///< plain bytes of the game it holds
  std::int64_t size = 0;  ///< bytes of the base
  Header header{};        ///< in front of the plain bytes (headered) or the FE data (smd)
  std::optional<std::uint32_t> crc;
};

// The end of the game when the image holds padding after it: the ROM end
// of the game header plus one, when every byte past it is 0x00.
std::optional<std::int64_t> game_end(const Image& plain) {
  const std::optional<GameHeader> g = parse_game_header(plain.data(), plain.size);
  if (!g || std::memcmp(plain.data() + 0x100, "SEGA", 4) != 0) return std::nullopt;
  const std::int64_t end = static_cast<std::int64_t>(g->rom_end) + 1;
  const auto size = static_cast<std::int64_t>(plain.size);
  if (end >= size || end < static_cast<std::int64_t>(kGameHeaderEnd)) return std::nullopt;
  const unsigned char* past = plain.data() + end;
  if (std::any_of(past, plain.data() + plain.size, [](unsigned char b) { return b != 0; })) {
    return std::nullopt;
  }
  return end;
}

// The header of an .smd file of `game` plain bytes.
Header smd_header(std::int64_t game) { return make_header(padded_size(game, kBlock), false); }

std::vector<Base> bases(const Source& s, const Image& plain, std::uint32_t plain_crc,
                        std::optional<BaseKind> only) {
  std::vector<Base> out;
  const auto image = static_cast<std::int64_t>(plain.size);
  const std::optional<std::int64_t> end = game_end(plain);
  std::vector<std::pair<std::int64_t, std::string>> games = {{image, ""}};
  if (end) games.emplace_back(*end, ", cut at the ROM end");
  auto add = [&out](const Base& b) {
    const bool seen = std::any_of(out.begin(), out.end(), [&b](const Base& o) {
      return o.kind == b.kind && o.size == b.size && o.game == b.game && o.header == b.header;
    });
    if (!seen) out.push_back(b);
  };

  const bool own = s.header_size > 0 && !s.headers.empty();
  for (const auto& [game, cut] : games) {
    if (!only || *only == BaseKind::bin) {
      add({BaseKind::bin,
           "the plain image" + cut,
           game,
           game,
           {},
           game == image ? std::optional<std::uint32_t>(plain_crc) : std::nullopt});
    }
    if (!only || *only == BaseKind::headered) {
      const std::int64_t size = game + static_cast<std::int64_t>(kHeaderSize);
      if (own) {
        add({BaseKind::headered,
             "the plain image behind " + s.files[0].name + "'s own 512-byte header" + cut, game,
             size, s.headers[0], std::nullopt});
      }
      add({BaseKind::headered, "the plain image behind an .smd file's header" + cut, game, size,
           smd_header(game), std::nullopt});
      add({BaseKind::headered, "the plain image behind 512 bytes of 0x00" + cut, game, size,
           Header{}, std::nullopt});
    }
    if (!only || *only == BaseKind::smd) {
      const Header h = s.layout == Layout::smd && game == image ? s.headers[0] : smd_header(game);
      add({BaseKind::smd, "the .smd bytes (a header and FE data)" + cut, game,
           padded_size(game, kBlock) + static_cast<std::int64_t>(kHeaderSize), h, std::nullopt});
    }
  }
  return out;
}

std::uint32_t crc_of(const Base& b, const Image& plain) {
  if (b.crc) return *b.crc;
  Crc32 c;
  if (b.kind != BaseKind::bin) c.update(b.header.data(), b.header.size());
  if (b.kind != BaseKind::smd) {
    c.update(plain.data(), static_cast<std::size_t>(b.game));
    return c.value();
  }
  Chunk block;
  Chunk encoded;
  const std::int64_t padded = padded_size(b.game, kBlock);
  for (std::int64_t at = 0; at < padded; at += static_cast<std::int64_t>(kChunk)) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kChunk), padded - at));
    const auto have = static_cast<std::size_t>(std::max<std::int64_t>(
        0, std::min<std::int64_t>(static_cast<std::int64_t>(n), b.game - at)));
    std::memcpy(block.data(), plain.data() + at, have);
    std::fill(block.data() + have, block.data() + n, 0);
    encode(Layout::smd, block.data(), encoded.data(), n);
    c.update(encoded.data(), n);
  }
  return c.value();
}

// Turns the plain image into the bytes of the base, in place.
void make_base(const Base& b, Image& image) {
  unsigned char* data = image.data();
  image.size = static_cast<std::size_t>(b.game);
  if (b.kind == BaseKind::smd) {
    const auto padded = static_cast<std::size_t>(padded_size(b.game, kBlock));
    std::fill(data + image.size, data + padded, 0);
    image.size = padded;
    for (std::size_t at = 0; at < image.size; at += kChunk) {
      const std::size_t n = std::min(kChunk, image.size - at);
      encode(Layout::smd, data + at, image.spare(), n);
      std::memcpy(data + at, image.spare(), n);
    }
  }
  if (b.kind != BaseKind::bin) {
    std::memmove(data + kHeaderSize, data, image.size);
    std::copy(b.header.begin(), b.header.end(), data);
    image.size += kHeaderSize;
  }
}

// The plain image of what the patch made of the base, in place.
void back_to_plain(const Base& b, Image& made, const std::string& patch_name) {
  if (b.kind == BaseKind::bin) return;
  if (made.size < kHeaderSize) {
    fail(patch_name, "the patched bytes are " + bytes_text(made.size) +
                         ", too few for the 512-byte header they are to start with");
  }
  made.size -= kHeaderSize;
  unsigned char* data = made.data();
  std::memmove(data, data + kHeaderSize, made.size);
  if (b.kind == BaseKind::smd) {
    if (made.size % static_cast<std::size_t>(kBlock) != 0) {
      fail(patch_name, "the patched .smd bytes are a 512-byte header and " + bytes_text(made.size) +
                           " of FE data, not whole 16 KiB blocks");
    }
    for (std::size_t at = 0; at < made.size; at += kChunk) {
      const std::size_t n = std::min(kChunk, made.size - at);
      decode(Layout::smd, data + at, made.spare(), n);
      std::memcpy(data + at, made.spare(), n);
    }
  }
}

std::string tried_text(const std::vector<Base>& tried) {
  std::string t;
  for (const Base& b : tried) {
    if (!t.empty()) t += "; ";
    t += b.what + ", " + bytes_text(static_cast<std::uint64_t>(b.size)) + ", CRC32 " +
         hex(b.crc.value_or(0));
  }
  return t;
}

// The base whose size and CRC32 are those the patch names (for UPS, those
// of its source or of its target); a failure listing every base tried when
// none is.
Base find_base(const PatchInfo& info, const Source& s, const Image& plain, std::uint32_t plain_crc,
               const std::string& patch_name, bool* backwards) {
  std::vector<Base> all = bases(s, plain, plain_crc, std::nullopt);
  const auto source_size = static_cast<std::int64_t>(info.source_size);
  const auto target_size = static_cast<std::int64_t>(info.target_size);
  for (Base& b : all) {
    const bool forward_size = b.size == source_size;
    const bool backward_size = info.kind == PatchKind::ups && b.size == target_size;
    if (!forward_size && !backward_size) continue;
    b.crc = crc_of(b, plain);
    if (forward_size && *b.crc == info.source_crc) return b;
    if (backward_size && *b.crc == info.target_crc) {
      *backwards = true;
      return b;
    }
  }
  for (Base& b : all) {
    if (!b.crc) b.crc = crc_of(b, plain);
  }
  std::string named = bytes_text(info.source_size) + " of CRC32 " + hex(info.source_crc);
  if (info.kind == PatchKind::ups) {
    named += " (or, to undo it, " + bytes_text(info.target_size) + " of CRC32 " +
             hex(info.target_crc) + ")";
  }
  fail(patch_name, "the patch is for " + named + ", and no base of " + s.arg +
                       " is: nothing written; tried " + tried_text(all));
}

// ---------------------------------------------------------------------------
// segacopier patch

// What is worked out of the patched result beside the writing, piece by
// piece as it is ready: its SHA-1, and its checksum and CRC32 where they
// are not known already. The SHA-1 takes longer than the writing of the
// game: it goes to the helper's thread, and the checksum and CRC32, which
// take a fraction of it, are left to the caller's, so that neither thread
// waits long for the other.
struct ResultDigests {
  bool with_checksum = false;
  bool with_crc = false;
  Checksum checksum;
  Crc32 crc;
  Sha1 sha1;  // its kernel is chosen here, not on the helper's thread

  void sums(const unsigned char* data, std::size_t size, std::int64_t at) {
    if (with_checksum) checksum.update(data, size, at);
    if (with_crc) crc.update(data, size);
  }
};

struct PatchOptions {
  std::string source;
  std::string patch;
  std::string dest;
  std::string from;
  std::string to;
  std::string base;
  bool force = false;
  bool fix_checksum = false;
  bool verbose = false;
  bool incomplete = false;
};

std::optional<BaseKind> base_option(const std::string& value) {
  if (value == "bin") return BaseKind::bin;
  if (value == "bin-headered") return BaseKind::headered;
  if (value == "smd") return BaseKind::smd;
  return std::nullopt;
}

// The CRC32 and the SHA-1 of an image.
struct Sums {
  std::uint32_t crc = 0;
  Sha1::Digest sha{};
};

// What patch says once the result is written. `fixed`, with
// --fix-checksum, holds the sums of the file written, its checksum fixed;
// `patched` those of the patch's own result, before that.
void report_patch(const PatchOptions& o, const PatchInfo& info, const Base& base, bool backwards,
                  bool chosen, const Image& made, std::uint16_t stored, std::uint16_t computed,
                  const Sums& patched, const std::optional<Sums>& fixed, bool has_header) {
  platform::print(stdout, "base: %s, %s, CRC32 %s%s\n", terminal_text(base.what).c_str(),
                  bytes_text(static_cast<std::uint64_t>(base.size)).c_str(), hex(*base.crc).c_str(),
                  info.kind == PatchKind::ips
                      ? (chosen ? ", as --base says" : ", the default for IPS (--base chooses)")
                  : backwards ? ", the patch's target: the patch undone"
                              : ", as the patch names");
  platform::print(stdout, "patched: %s, CRC32 %s, SHA-1 %s\n", bytes_text(made.size).c_str(),
                  hex(patched.crc).c_str(), hex(patched.sha).c_str());
  if (!has_header) {
    platform::print(stdout, "checksum: none, the patched image is too short for a game header\n");
  } else if (o.fix_checksum) {
    platform::print(
        stdout, "checksum: %s stored, %s computed: %s\n", hex16(stored).c_str(),
        hex16(computed).c_str(),
        stored == computed ? "right already" : "the computed one written into the output");
  } else {
    platform::print(stdout, "checksum: %s stored, %s computed: %s\n", hex16(stored).c_str(),
                    hex16(computed).c_str(),
                    stored == computed ? "right" : "they differ (--fix-checksum writes it)");
  }
  if (fixed) {
    platform::print(stdout, "fixed: CRC32 %s, SHA-1 %s, as written, with the computed checksum\n",
                    hex(fixed->crc).c_str(), hex(fixed->sha).c_str());
  }
}

void warn_headered_ips(const PatchOptions& o, const PatchInfo& info, bool chosen) {
  if (!chosen && info.writes_headered_checksum && !info.writes_checksum) {
    print_warning(o.patch +
                  " writes at 0x38E-0x38F, where a game behind a 512-byte header keeps its "
                  "checksum, and not at 0x18E: it may be made for a headered file; if the "
                  "game does not start, give --base bin-headered");
  }
}

// A patch that cuts the game to nothing leaves no file to write: refused
// before any output is made, so that an earlier file stays as it was.
void refuse_empty_result(const PatchOptions& o, std::size_t size) {
  if (size == 0) fail(o.patch, "the patch leaves no bytes of the game: nothing written");
}

// An IPS patch onto the plain image, streamed: each chunk of the game is
// read, patched and written before the next is read, with the SHA-1
// following on the helper's thread, as convert streams a game. Nothing is
// checked against the whole image first: IPS names no CRC32, and a patch
// that cannot apply is told by its own bytes.
int stream_ips(const PatchOptions& o, Layout to, const Bytes& patch,
               std::vector<platform::FileId> inputs, const Source& s, bool chosen) {
  std::optional<IpsPatch> ips;
  std::size_t result = 0;
  try {
    ips.emplace(patch.data(), patch.size());
    result = ips->result_size(static_cast<std::size_t>(s.image));
  } catch (const BadPatch& e) {
    fail(o.patch, e.what());
  }
  refuse_empty_result(o, result);
  warn_headered_ips(o, ips->info(), chosen);
  Image image(patch_room(ips->info(), static_cast<std::size_t>(s.image)));
  // What the helper's work uses is declared before it, so that it
  // outlives the thread.
  Crc32 source_crc;
  ResultDigests digests;
  digests.with_checksum = true;
  digests.with_crc = true;
  Helper helper(threads_by_default() > 1);
  LayoutWriter writer(to, o.dest, static_cast<std::int64_t>(result), std::move(inputs), o.force,
                      print_warning);
  std::int64_t read_to = 0;  // the source is read up to here
  auto read_source = [&](std::int64_t until) {
    for (; read_to < std::min(until, s.image); read_to += static_cast<std::int64_t>(kChunk)) {
      unsigned char* piece = image.data() + read_to;
      const std::size_t n = read_plain(s, read_to, piece, image.spare());
      // The base's CRC32 is taken on this thread: the patch writes into
      // the piece next.
      source_crc.update(piece, n);
    }
  };
  writer.write_image(image.data(), image.spare(), wrote_of(o.verbose),
                     [&](std::int64_t at, std::size_t size) {
                       const std::int64_t end = at + static_cast<std::int64_t>(size);
                       read_source(end);
                       unsigned char* piece = image.data() + at;
                       if (end > s.image) {
                         const std::int64_t from = std::max(at, s.image);
                         std::fill(image.data() + from, image.data() + end, 0);
                       }
                       ips->apply(static_cast<std::uint64_t>(at), piece, size);
                       helper.add([&digests, piece, size] { digests.sha1.update(piece, size); });
                       digests.sums(piece, size, at);
                     });
  // A patch that cuts the game short still names the whole of it as its
  // base.
  read_source(s.image);
  helper.finish();
  image.size = result;
  Base base{BaseKind::bin, "the plain image", s.image, s.image, {}, source_crc.value()};
  const std::optional<GameHeader> game = parse_game_header(image.data(), image.size);
  report_patch(o, ips->info(), base, false, chosen, image, game ? game->checksum : 0,
               digests.checksum.value(), Sums{digests.crc.value(), digests.sha1.final()},
               std::nullopt, game.has_value());
  report_written(writer);
  return 0;
}

int run_patch(PatchOptions o) {
  // A DEST that is the first file of a set names the set.
  const Destination where = destination("patch", o.to, o.dest);
  const std::optional<Layout> to = where.to;
  o.dest = where.name;
  const std::optional<BaseKind> chosen = base_option(o.base);
  std::vector<platform::FileId> inputs;
  const Bytes patch = read_patch_file(o.patch, &inputs);
  PatchInfo info;
  try {
    info = read_patch(patch.data(), patch.size());
  } catch (const BadPatch& e) {
    fail(o.patch, e.what());
  }
  if (chosen && info.kind != PatchKind::ips) {
    throw UsageError(std::string("patch: --base is for IPS patches; '") + o.patch + "' is a " +
                     patch_kind_name(info.kind) +
                     " patch, which names the CRC32 of its base, and the base is found by it");
  }

  const Source s = open_whole(o.source, layout_option(o.from), o.incomplete);
  const std::vector<platform::FileId> source_ids = s.ids();
  inputs.insert(inputs.end(), source_ids.begin(), source_ids.end());
  // An IPS patch onto the plain image changes bytes where they lie; only
  // --fix-checksum needs the whole result before its first chunk is
  // written.
  if (info.kind == PatchKind::ips && chosen.value_or(BaseKind::bin) == BaseKind::bin &&
      !o.fix_checksum) {
    return stream_ips(o, *to, patch, std::move(inputs), s, chosen.has_value());
  }

  // Room for the largest base (the .smd bytes: a header and the image
  // padded to whole blocks) and for what the patch makes of it.
  Image image(patch_room(info, static_cast<std::size_t>(s.image + kBlock) + kHeaderSize));
  // The CRC32 of the game follows its reading, and the SHA-1 of the
  // result the writing, on a second processor where there is one; its
  // thread is started now, so that it is ready by then. What the work
  // uses is declared before it, so that it outlives the thread.
  Crc32 image_crc;
  ResultDigests digests;
  Sha1 unfixed_sha;  // with --fix-checksum, of the result before the checksum is written
  Helper helper(threads_by_default() > 1);
  read_image(s, image, &image_crc, &helper);
  helper.wait();

  bool backwards = false;
  Base base;
  if (info.kind == PatchKind::ips) {
    base = bases(s, image, image_crc.value(), chosen.value_or(BaseKind::bin)).front();
    base.crc = crc_of(base, image);
    warn_headered_ips(o, info, chosen.has_value());
  } else {
    base = find_base(info, s, image, image_crc.value(), o.patch, &backwards);
  }
  make_base(base, image);
  // The result's digests can begin as soon as it is made, while its CRC32
  // is checked, when it is the plain image as it is to be written.
  const bool plain_result = base.kind == BaseKind::bin && !o.fix_checksum;
  digests.with_checksum = !o.fix_checksum;
  digests.with_crc = info.kind == PatchKind::ips || base.kind != BaseKind::bin || o.fix_checksum;
  auto digest_result = [&digests, &helper, &image](std::size_t size) {
    const unsigned char* result = image.data();
    helper.add([&digests, result, size] { digests.sha1.update(result, size); });
  };
  try {
    // The CRC32 of the base is known by now: it was chosen by it.
    image.size = apply_patch(patch.data(), patch.size(), image.data(), image.size, image.room(),
                             base.crc, plain_result ? PatchMade(digest_result) : PatchMade());
  } catch (const BadPatch& e) {
    fail(o.patch, e.what());
  } catch (const PatchMismatch& e) {
    fail(o.patch, std::string(e.what()) + ": nothing written");
  }
  Image& made = image;
  back_to_plain(base, made, o.patch);
  refuse_empty_result(o, made.size);

  const std::optional<GameHeader> game = parse_game_header(made.data(), made.size);
  const bool has_game_header = game && std::memcmp(made.data() + 0x100, "SEGA", 4) == 0;
  if (o.fix_checksum && !has_game_header) {
    fail(o.patch,
         "the patched image has no game header (\"SEGA\" is not at 0x100), so --fix-checksum "
         "has nowhere to write the checksum");
  }
  const std::uint16_t stored = game ? game->checksum : 0;
  std::uint16_t computed = 0;
  // The digests a translation's page gives are those of the patch's own
  // result: with --fix-checksum they are taken before the checksum is
  // written (the SHA-1 on the helper's thread while the checksum is
  // computed here), and those of the file written after.
  std::optional<Sums> unfixed;
  if (o.fix_checksum) {
    const unsigned char* result = made.data();
    const std::size_t size = made.size;
    helper.add([&unfixed_sha, result, size] { unfixed_sha.update(result, size); });
    Checksum c;
    c.update(made.data(), made.size, 0);
    computed = c.value();
    Crc32 crc;
    crc.update(made.data(), made.size);
    helper.wait();
    unfixed = Sums{crc.value(), unfixed_sha.final()};
    store_checksum(made.data(), computed);
  }
  // From here on the result is only read.
  if (!plain_result) digest_result(made.size);
  LayoutWriter writer(*to, o.dest, static_cast<std::int64_t>(made.size), inputs, o.force,
                      print_warning);
  writer.write_image(made.data(), made.spare(), wrote_of(o.verbose));
  digests.sums(made.data(), made.size, 0);
  helper.finish();
  if (!o.fix_checksum) computed = digests.checksum.value();
  // The CRC32 of a plain result that BPS or UPS checked already is the one
  // the patch names; any other is computed.
  const std::uint32_t crc = digests.with_crc ? digests.crc.value()
                            : backwards      ? info.source_crc
                                             : info.target_crc;
  const Sums written{crc, digests.sha1.final()};
  report_patch(o, info, base, backwards, chosen.has_value(), made, stored, computed,
               unfixed.value_or(written), unfixed ? std::optional<Sums>(written) : std::nullopt,
               game.has_value());
  report_written(writer);
  return 0;
}

}  // namespace

void add_patch(CLI::App* cmd, int* status) {
  auto o = std::make_shared<PatchOptions>();
  cmd->add_option("SOURCE", o->source, "The game: a file, or a set by its prefix or its first file")
      ->required();
  cmd->add_option("DEST", o->dest, "A file for bin and smd, a prefix for fe, fe-n and mgd2")
      ->required();
  cmd->add_option("-p,--patch", o->patch, "The patch file (.ips, .bps, .ups)")->required();
  cmd->add_option("--from", o->from, "The layout of SOURCE, when it cannot be told")
      ->check(CLI::IsMember(to_names()));
  cmd->add_option("--to", o->to, "The layout to write (default: from DEST's extension)")
      ->check(CLI::IsMember(to_names()));
  cmd->add_option("--base", o->base,
                  "IPS: the bytes the patch was made for (default: bin; BPS and UPS name theirs)")
      ->check(CLI::IsMember({"bin", "bin-headered", "smd"}));
  cmd->add_flag("-f,--force", o->force, "Overwrite existing files");
  cmd->add_flag("--fix-checksum", o->fix_checksum,
                "Write the computed checksum into the output's game header");
  cmd->add_flag("--incomplete", o->incomplete,
                "Patch what there is of a set that is not whole, with a warning naming what is "
                "missing");
  cmd->add_flag("-v,--verbose", o->verbose, "Say what is written");
  cmd->footer(
      "A translation made for a game behind a 512-byte header, onto an FE set on a floppy disk\n"
      "mounted at /media/floppy, in one command:\n"
      "  segacopier patch game.bin -p german.bps --to fe /media/floppy/thor\n"
      "  segacopier patch game.bin -p german.ips --base bin-headered --to fe /media/floppy/thor\n"
      "A BPS or UPS patch finds the header by the CRC32 it names; an IPS patch names none.");
  cmd->callback([o, status] { *status = run_patch(*o); });
}

}  // namespace segacopier
