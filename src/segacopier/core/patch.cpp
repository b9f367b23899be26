/*
 * Reads, applies and makes binary patches in memory: IPS, BPS and UPS can be read and applied, IPS
 * and BPS can be made. The first bytes of a patch choose the format. BPS and UPS patches are
 * walked twice by the same function, first without output to check every field and learn the
 * sizes, then again to write, while an IPS patch is parsed into a list of records that are then
 * written. The caller owns the image memory, which must hold patch_room() bytes; a bad patch, too
 * little room or a wrong base image throws before the image is touched. For BPS and UPS the CRC32
 * of the result is checked last, when the image has already been overwritten.
 */
#include "segacopier/core/patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "segacopier/core/bytes.h"
#include "segacopier/core/digest.h"

namespace segacopier {
namespace {

// The longest result is "0x", 16 digits and the closing NUL, 19 bytes, so the buffer holds any
// 64-bit value.
std::string hex_text(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string crc_text(std::uint32_t v) { return hex(v); }

std::string bytes_text(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::uint32_t crc_of(const unsigned char* data, std::size_t size) {
  Crc32 c;
  c.update(data, size);
  return c.value();
}

// An offset or length in memory; every one is below kMaxPatchImage by then.
std::size_t z(std::uint64_t v) { return static_cast<std::size_t>(v); }

void put_le32(std::vector<unsigned char>& out, std::uint32_t v) {
  unsigned char bytes[4];
  store_le32(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

// ---------------------------------------------------------------------------
// IPS

// ---------------------------------------------------------------------------
// BPS and UPS

// Reads the variable-length numbers of BPS and UPS up to `end`, the start
// of the 12 bytes of CRC32s.
struct Reader {
  // `p` is the start of the whole patch and `pos` counts from there, so a position can go into a
  // BadPatch as it is. `pos` never passes `end`, which keeps `end - pos` from wrapping in the
  // callers' checks.
  const unsigned char* p;
  std::size_t end;
  std::size_t pos;

  // Seven bits a byte, lowest first, with the top bit set on the last byte. Each further byte also
  // adds its own place value, so no number has two spellings. The bytes 2C 81 give 44, then 44 +
  // 128 = 172, then 172 + 1 * 128 = 300.
  std::uint64_t number(const std::string& what) {
    const std::size_t start = pos;
    std::uint64_t data = 0;
    std::uint64_t shift = 1;
    // Nine bytes hold 63 bits; a longer number is no size or offset.
    for (int i = 0;; ++i) {
      if (pos >= end) throw BadPatch(start, "the patch ends inside " + what);
      if (i == 9) throw BadPatch(start, what + " runs on past 9 bytes");
      const unsigned char x = p[pos++];
      data += (x & 0x7FU) * shift;
      if ((x & 0x80U) != 0) return data;
      shift <<= 7;
      data += shift;
    }
  }

  // The limit here is what lets later code add offsets and lengths without overflow and narrow
  // them to size_t. The error points at the first byte of the number, not behind it.
  std::uint64_t size(const std::string& what) {
    const std::size_t at = pos;
    const std::uint64_t v = number(what);
    if (v > kMaxPatchImage) {
      throw BadPatch(at, what + ", " + bytes_text(v) + ", is more than " + max_patch_image_text());
    }
    return v;
  }
};

// The start of a BPS or UPS patch: its magic checked and room for its CRCs.
void check_footer_room(std::size_t n, const char* kind) {
  // Must come before a Reader is made: its end is n - 12, which would wrap around for a shorter
  // patch. The 4 is the magic, so the smallest size let through is 16 bytes.
  if (n < 4 + 12) {
    throw BadPatch(n, "the patch is " + bytes_text(n) + ", too short for a " + kind +
                          " patch: its last 12 bytes are three CRC32s");
  }
}

// The patch's own CRC32 covers everything before its last 4 bytes, the other two CRC32s included.
// Those two are only stored here; the apply functions compare them with the image.
void read_crcs(const unsigned char* p, std::size_t n, PatchInfo& info) {
  info.source_crc = load_le32(p + n - 12);
  info.target_crc = load_le32(p + n - 8);
  info.patch_crc = load_le32(p + n - 4);
  const std::uint32_t computed = crc_of(p, n - 4);
  if (computed != info.patch_crc) {
    throw BadPatch(n - 4, "the CRC32 of the patch is " + crc_text(computed) +
                              ", but its last 4 bytes say " + crc_text(info.patch_crc) +
                              ": the patch is damaged");
  }
}

// Walks the actions of a BPS patch, checking each against the sizes it
// names; with `source` and `out` (of the target size) it also writes.
//
// `out` may be `source` itself, grown to the target size: the target is
// written from the front, so every byte from the current output offset on
// still holds the source. SourceRead then copies nothing, and the patch
// can be applied there when no SourceCopy reads before that offset (the
// walk without `out` tells, in *in_place).
PatchInfo run_bps(const unsigned char* p, std::size_t n, const unsigned char* source,
                  unsigned char* out, bool* in_place = nullptr) {
  PatchInfo info;
  info.kind = PatchKind::bps;
  info.size = n;
  check_footer_room(n, "BPS");
  // Reading starts at 4, behind the magic, which the caller has already matched.
  Reader r{p, n - 12, 4};
  info.source_size = r.size("the source size");
  info.target_size = r.size("the target size");
  const std::size_t meta_at = r.pos;
  const std::uint64_t meta = r.number("the metadata size");
  // Compared with what is left rather than added to the position, as the metadata size has no
  // limit of its own and a sum could overflow.
  if (meta > r.end - r.pos) {
    throw BadPatch(meta_at, "the metadata size, " + bytes_text(meta) + ", is more than the " +
                                bytes_text(r.end - r.pos) + " before the CRC32s");
  }
  info.metadata.assign(reinterpret_cast<const char*>(p + r.pos), static_cast<std::size_t>(meta));
  r.pos += static_cast<std::size_t>(meta);

  const std::uint64_t src_size = info.source_size;
  const std::uint64_t tgt_size = info.target_size;
  // Three cursors: the output offset, and one read offset each for SourceCopy and TargetCopy. The
  // read offsets carry over from one action to the next, because a copy stores only its distance
  // from where the last copy of its kind ended.
  std::uint64_t at_out = 0;
  std::uint64_t src_rel = 0;
  std::uint64_t tgt_rel = 0;
  if (in_place != nullptr) *in_place = true;
  while (r.pos < r.end) {
    const std::size_t at = r.pos;
    const std::uint64_t action = r.number("an action");
    // The low two bits are the command and the rest is the length less one, so an action of length
    // 0 cannot be written. The number 17 is command 1 with (17 >> 2) + 1 = 5, a TargetRead of 5
    // bytes.
    const auto command = static_cast<unsigned>(action & 3U);
    const std::uint64_t length = (action >> 2) + 1;
    static const char* const names[] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};
    const std::string name = names[command];
    // The output offset never exceeds the target size, since this check precedes every advance, so
    // the subtraction cannot wrap. It also bounds `length` for the sums below.
    if (length > tgt_size - at_out) {
      throw BadPatch(at, name + " of " + bytes_text(length) + " at target offset " +
                             hex_text(at_out) + " writes past the target size, " +
                             bytes_text(tgt_size));
    }
    switch (command) {
      case 0:
        // SourceRead has no offset of its own: it reads the source at the current output offset. A
        // target longer than its source must therefore get its tail from other actions.
        if (at_out + length > src_size) {
          throw BadPatch(at, "SourceRead of " + bytes_text(length) + " at offset " +
                                 hex_text(at_out) + " reads past the source's " +
                                 bytes_text(src_size));
        }
        if (out != nullptr && out != source) {
          std::memcpy(out + z(at_out), source + z(at_out), z(length));
        }
        break;
      case 1:
        if (length > r.end - r.pos) {
          throw BadPatch(at, "TargetRead of " + bytes_text(length) + " reads past the " +
                                 bytes_text(r.end - r.pos) + " of the patch before the CRC32s");
        }
        if (out != nullptr) std::memcpy(out + z(at_out), p + r.pos, z(length));
        r.pos += static_cast<std::size_t>(length);
        break;
      case 2:
      case 3: {
        const bool target = command == 3;
        const std::size_t offset_at = r.pos;
        const std::uint64_t moved = r.number("the offset of " + name);
        // The low bit is the direction and the rest the distance: 6 moves the offset on by 3, 7
        // moves it back by 3.
        const std::uint64_t distance = moved >> 1;
        const bool back = (moved & 1U) != 0;
        std::uint64_t& rel = target ? tgt_rel : src_rel;
        // The bytes a copy may read: the source, or the target written so far.
        const std::uint64_t limit = target ? at_out : src_size;
        if (back ? distance > rel : distance > limit - std::min(limit, rel)) {
          throw BadPatch(offset_at, name + " moves its offset " + (back ? "back" : "on") + " by " +
                                        std::to_string(distance) + " from " + hex_text(rel) +
                                        ", outside the " +
                                        (target ? "target written so far" : "source") + " (" +
                                        bytes_text(limit) + ")");
        }
        const std::uint64_t from = back ? rel - distance : rel + distance;
        // A source copy must lie wholly inside the source. A target copy need only start before
        // the output offset: it may run on into bytes it writes itself, as with from 9, output
        // offset 10 and length 5, which repeats the byte at 9 five times.
        if (target ? from >= at_out : length > src_size - from) {
          throw BadPatch(at, name + " of " + bytes_text(length) + " at offset " + hex_text(from) +
                                 " reads past the " +
                                 (target ? "target written so far" : "source") + " (" +
                                 bytes_text(limit) + ")");
        }
        // When patching in place, bytes before the output offset already hold the target, so a
        // SourceCopy from there would read patched data. One such copy rules out the whole patch
        // for in-place use.
        if (!target && from < at_out && in_place != nullptr) *in_place = false;
        if (out != nullptr) {
          if (!target) {
            // In place the bytes read lie at or after those written.
            std::memmove(out + z(at_out), source + z(from), z(length));
          } else if (at_out - from >= length) {
            std::memcpy(out + z(at_out), out + z(from), z(length));
          } else {
            // Overlapping: each byte copied may be read again, so that a
            // short pattern repeats.
            for (std::uint64_t i = 0; i < length; ++i) out[z(at_out + i)] = out[z(from + i)];
          }
        }
        // The next copy of this kind counts from the end of this one. make_bps moves its own
        // offsets in the same way, and the two must stay in step.
        rel = from + length;
        break;
      }
      default:
        break;
    }
    at_out += length;
    ++info.records;
  }
  if (at_out != tgt_size) {
    throw BadPatch(r.end, "the actions make " + bytes_text(at_out) + ", but the target size is " +
                              bytes_text(tgt_size));
  }
  // The CRC32 comes after the walk, so a field out of range is reported at its own offset first.
  // The walk without output also gets here, so a damaged patch is refused before anything is
  // written.
  read_crcs(p, n, info);
  return info;
}

// Walks the hunks of a UPS patch; with `out` (of `out_size` bytes, the
// base as it stands) it also XORs them in.
PatchInfo run_ups(const unsigned char* p, std::size_t n, unsigned char* out, std::size_t out_size) {
  PatchInfo info;
  info.kind = PatchKind::ups;
  info.size = n;
  check_footer_room(n, "UPS");
  Reader r{p, n - 12, 4};
  info.source_size = r.size("the source size");
  info.target_size = r.size("the target size");
  const std::uint64_t larger = std::max(info.source_size, info.target_size);
  std::uint64_t at = 0;
  while (r.pos < r.end) {
    const std::size_t hunk_at = r.pos;
    const std::uint64_t skip = r.number("the skip of a hunk");
    // `at` can stand one past the larger size, when the closing 0x00 of the last hunk lay just
    // past the end. The first test catches that before the subtraction could wrap.
    if (at > larger || skip > larger - at) {
      throw BadPatch(hunk_at, "the hunk skips " + bytes_text(skip) + " from offset " +
                                  hex_text(at) + ", past the " + bytes_text(larger) +
                                  " of the larger image");
    }
    at += skip;
    // The closing 0x00 takes up an offset too. After a skip of 5, the bytes 03 01 00 change
    // offsets 5 and 6 and leave `at` at 8, from where the next skip counts.
    for (;;) {
      if (r.pos >= r.end) {
        throw BadPatch(r.pos, "the patch ends inside a hunk, before the 0x00 that closes it");
      }
      const unsigned char x = p[r.pos];
      // The closing 0x00 may stand just past the end; no byte that
      // changes anything may.
      if (x != 0 && at >= larger) {
        throw BadPatch(r.pos, "the hunk changes offset " + hex_text(at) + ", past the " +
                                  bytes_text(larger) + " of the larger image");
      }
      ++r.pos;
      // XOR is its own inverse, so the same walk turns source into target and target into source.
      // Bytes past `out_size` belong to the larger image only and are dropped when the result is
      // the smaller one.
      if (out != nullptr && at < out_size) out[z(at)] ^= x;
      ++at;
      if (x == 0) break;
    }
    ++info.records;
  }
  read_crcs(p, n, info);
  return info;
}

std::string base_text(std::uint64_t size, std::uint32_t crc) {
  return bytes_text(size) + " of CRC32 " + crc_text(crc);
}

// A CRC32 that the caller passes in is taken at its word and spares a pass over the image. It must
// be that of all `size` bytes as they stand before patching.
std::uint32_t known_or_computed(const unsigned char* image, std::size_t size,
                                std::optional<std::uint32_t> known) {
  return known ? *known : crc_of(image, size);
}

void check_result(const unsigned char* image, std::size_t size, std::uint32_t expected) {
  const std::uint32_t got = crc_of(image, size);
  if (got != expected) {
    throw PatchMismatch("the patched image has CRC32 " + crc_text(got) + ", but the patch names " +
                        crc_text(expected));
  }
}

// Must run before the first write to the image: the writing walks check offsets against the sizes
// in the patch, not against the memory they are given.
void check_room(const PatchInfo& info, std::size_t size, std::size_t room) {
  if (room < patch_room(info, size)) {
    throw std::length_error("apply_patch: the image memory is too small for the patch");
  }
}

std::size_t apply_bps(const unsigned char* p, std::size_t n, unsigned char* image, std::size_t size,
                      std::size_t room, std::optional<std::uint32_t> source_crc,
                      const PatchMade& made) {
  bool in_place = false;
  // This walk writes nothing. It has to finish before any output, because a SourceCopy that rules
  // out patching in place may be the very last action.
  const PatchInfo info = run_bps(p, n, nullptr, nullptr, &in_place);
  check_room(info, size, room);
  const std::uint32_t crc = known_or_computed(image, size, source_crc);
  if (size != info.source_size || crc != info.source_crc) {
    throw PatchMismatch("the patch is for an image of " +
                        base_text(info.source_size, info.source_crc) + ", not one of " +
                        base_text(size, crc));
  }
  const auto target_size = static_cast<std::size_t>(info.target_size);
  if (in_place) {
    // The bytes past the source are written before they are read.
    run_bps(p, n, image, image);
  } else {
    // The source has to stay whole until the last action, so the target is built beside it, at the
    // cost of another `target_size` bytes of memory, and then copied over the image.
    std::vector<unsigned char> target(target_size);
    run_bps(p, n, image, target.data());
    std::copy(target.begin(), target.end(), image);
  }
  // The callback, if set, runs when the image holds the result but before its CRC32 is checked, so
  // a PatchMismatch can still follow it.
  if (made) made(target_size);
  check_result(image, target_size, info.target_crc);
  return target_size;
}

std::size_t apply_ups(const unsigned char* p, std::size_t n, unsigned char* image, std::size_t size,
                      std::size_t room, std::optional<std::uint32_t> image_crc,
                      const PatchMade& made) {
  const PatchInfo info = run_ups(p, n, nullptr, 0);
  check_room(info, size, room);
  const std::uint32_t crc = known_or_computed(image, size, image_crc);
  // UPS works both ways, so the image may be either side, told by size and CRC32 together. If both
  // sides match, forward is taken.
  const bool forward = size == info.source_size && crc == info.source_crc;
  const bool backward = size == info.target_size && crc == info.target_crc;
  if (!forward && !backward) {
    throw PatchMismatch("the patch is for an image of " +
                        base_text(info.source_size, info.source_crc) + " (or, undone, of " +
                        base_text(info.target_size, info.target_crc) + "), not one of " +
                        base_text(size, crc));
  }
  // The result starts as the image, with 0x00 past its end.
  const auto result = static_cast<std::size_t>(forward ? info.target_size : info.source_size);
  if (result > size) std::memset(image + size, 0, result - size);
  run_ups(p, n, image, result);
  if (made) made(result);
  check_result(image, result, forward ? info.target_crc : info.source_crc);
  return result;
}

// The inverse of Reader::number. The decrement makes up for the place value that the reader adds
// for each further byte: 300 gives 0x2C and leaves 2, which drops to 1 and is written as 0x81.
// Zero is the single byte 0x80.
void put_number(std::vector<unsigned char>& out, std::uint64_t v) {
  for (;;) {
    const auto x = static_cast<unsigned char>(v & 0x7FU);
    v >>= 7;
    if (v == 0) {
      out.push_back(static_cast<unsigned char>(0x80U | x));
      return;
    }
    out.push_back(x);
    --v;
  }
}

}  // namespace

// The offset stands in the text in decimal and in hex, as in "bad patch at byte 16 (0x10): ...",
// and is kept as a number as well.
BadPatch::BadPatch(std::size_t offset, const std::string& reason)
    : std::runtime_error("bad patch at byte " + std::to_string(offset) + " (" + hex_text(offset) +
                         "): " + reason),
      offset_(offset) {}

std::string max_patch_image_text() {
  return bytes_text(kMaxPatchImage) + " (" +
         std::to_string(kMaxPatchImage / static_cast<std::uint64_t>(layout::kMbit)) +
         " Mbit, an MGD2 set of " + std::to_string(layout::kMaxImageFiles) +
         " files of 8 Mbit), the largest game written here";
}

const char* patch_kind_name(PatchKind kind) {
  switch (kind) {
    case PatchKind::ips:
      return "IPS";
    case PatchKind::bps:
      return "BPS";
    case PatchKind::ups:
      return "UPS";
  }
  return "";
}

// Looks at the magic alone, so a match does not mean that the rest is sound. The size is tested
// before each comparison, so a short or empty patch gives nullopt.
std::optional<PatchKind> patch_kind(const unsigned char* data, std::size_t size) {
  if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0) return PatchKind::ips;
  if (size >= 4 && std::memcmp(data, "BPS1", 4) == 0) return PatchKind::bps;
  if (size >= 4 && std::memcmp(data, "UPS1", 4) == 0) return PatchKind::ups;
  return std::nullopt;
}

namespace {

PatchKind kind_or_throw(const unsigned char* patch, std::size_t size) {
  const std::optional<PatchKind> kind = patch_kind(patch, size);
  if (!kind) {
    throw BadPatch(0, "the patch starts with none of PATCH (IPS), BPS1 or UPS1");
  }
  return *kind;
}

}  // namespace

// ---------------------------------------------------------------------------
// IPS

IpsPatch::IpsPatch(const unsigned char* p, std::size_t n) {
  const PatchKind kind = kind_or_throw(p, n);
  if (kind != PatchKind::ips) {
    throw BadPatch(0, std::string("the patch is a ") + patch_kind_name(kind) + " patch, not IPS");
  }
  info_.kind = PatchKind::ips;
  info_.size = n;
  // Tells whether a record touches either byte of the word at `at`. For 0x18E, a record of one
  // byte at 0x18F counts, and one that ends just before 0x18E does not.
  auto overlaps = [](const Record& r, std::uint32_t at) {
    return r.offset <= at + 1 && at < r.offset + r.size;
  };
  std::size_t pos = 5;
  for (;;) {
    if (n - pos < 3) throw BadPatch(pos, "the patch ends before its closing EOF");
    // EOF is tested before a record is read, so a record at offset 0x454F46, whose three bytes
    // spell EOF, can never be reached. make_ips avoids that offset for this reason.
    if (std::memcmp(p + pos, "EOF", 3) == 0) {
      pos += 3;
      break;
    }
    const std::size_t at = pos;
    if (n - pos < 5) throw BadPatch(at, "the patch ends inside the offset and size of a record");
    Record r;
    r.offset = load_be24(p + pos);
    r.size = load_be16(p + pos + 3);
    pos += 5;
    if (r.size > 0) {
      if (n - pos < r.size) {
        throw BadPatch(at + 3, "the record at offset " + hex_text(r.offset) + " claims " +
                                   bytes_text(r.size) + ", but only " + bytes_text(n - pos) +
                                   " of the patch follow");
      }
      r.data = p + pos;
      // A size of 0 marks a run: a 2-byte length and the one byte to repeat follow. apply() tells
      // the two kinds apart by `data`, which is set for records of bytes alone.
      pos += r.size;
    } else {
      if (n - pos < 3) {
        throw BadPatch(pos, "the patch ends inside the length and byte of a run record");
      }
      r.size = load_be16(p + pos);
      r.value = p[pos + 2];
      pos += 3;
    }
    const std::uint64_t end = std::uint64_t{r.offset} + r.size;
    if (end > kIpsLimit) {
      throw BadPatch(at, "the record at offset " + hex_text(r.offset) + " ends at " +
                             hex_text(end) + ", past the 16 MiB (0x1000000) IPS reaches");
    }
    info_.end = std::max(info_.end, end);
    // A run may have length 0; it writes nothing and so cannot touch the checksum.
    if (r.size > 0) {
      // The game checksum is the word at 0x18E; behind a 512-byte header
      // it stands at 0x38E.
      info_.writes_checksum = info_.writes_checksum || overlaps(r, 0x18E);
      info_.writes_headered_checksum = info_.writes_headered_checksum || overlaps(r, 0x38E);
    }
    records_.push_back(r);
  }
  if (n - pos == 3) {
    info_.truncate = load_be24(p + pos);
    info_.truncate_at = pos;
  } else if (n != pos) {
    throw BadPatch(
        pos, bytes_text(n - pos) + " follow EOF, where only a 3-byte truncation length may stand");
  }
  info_.records = records_.size();
}

// The truncation cuts the image after the records have grown it: with an image of 100 bytes,
// records up to 120 and a truncation to 110, the result is 110. A truncation length above 120
// would throw here, as a cut cannot lengthen the image.
std::size_t IpsPatch::result_size(std::size_t size) const {
  // Past the end the image grows, with 0x00 in any gap.
  const std::size_t grown = std::max(size, z(info_.end));
  if (!info_.truncate) return grown;
  if (*info_.truncate > grown) {
    throw BadPatch(info_.truncate_at, "the truncation length, " + bytes_text(*info_.truncate) +
                                          ", is more than the patched image's " +
                                          bytes_text(grown));
  }
  return *info_.truncate;
}

// Patches one window of the image, the `length` bytes that start at offset `at`, so an image can
// be patched piece by piece. For a window at 0x200, a record of 0x20 bytes at 0x1F0 skips its
// first 0x10 bytes and writes the rest at the window's start. Records go in patch order, so where
// two overlap the later one wins.
void IpsPatch::apply(std::uint64_t at, unsigned char* data, std::size_t length) const {
  const std::uint64_t end = at + length;
  for (const Record& r : records_) {
    const std::uint64_t from = std::max<std::uint64_t>(at, r.offset);
    const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{r.offset} + r.size);
    if (from >= to) continue;
    unsigned char* place = data + (from - at);
    if (r.data != nullptr) {
      std::memcpy(place, r.data + (from - r.offset), z(to - from));
    } else {
      std::memset(place, r.value, z(to - from));
    }
  }
}

// Needs no base image: the patch is walked in full without output, so whatever is wrong inside it
// throws here.
PatchInfo read_patch(const unsigned char* patch, std::size_t size) {
  switch (kind_or_throw(patch, size)) {
    case PatchKind::ips:
      return IpsPatch(patch, size).info();
    case PatchKind::bps:
      return run_bps(patch, size, nullptr, nullptr);
    case PatchKind::ups:
      return run_ups(patch, size, nullptr, 0);
  }
  return {};
}

// The most memory needed at any moment, which can be more than the result. IPS records are written
// before the truncation cuts them, and for UPS both sizes count because the direction is not known
// until the image is compared.
std::size_t patch_room(const PatchInfo& info, std::size_t size) {
  switch (info.kind) {
    case PatchKind::ips:
      return std::max(size, z(info.end));
    case PatchKind::bps:
      return std::max(size, z(info.target_size));
    case PatchKind::ups:
      return std::max({size, z(info.source_size), z(info.target_size)});
  }
  return size;
}

// An IPS patch names no base image, so `crc` goes unused for it and any image is accepted.
std::size_t apply_patch(const unsigned char* patch, std::size_t patch_size, unsigned char* image,
                        std::size_t size, std::size_t room, std::optional<std::uint32_t> crc,
                        const PatchMade& made) {
  switch (kind_or_throw(patch, patch_size)) {
    case PatchKind::ips: {
      const IpsPatch ips(patch, patch_size);
      check_room(ips.info(), size, room);
      const std::size_t grown = std::max(size, z(ips.info().end));
      // Called before the memory is cleared or written, since a bad truncation length throws here
      // and the image must still be whole then.
      const std::size_t result = ips.result_size(size);
      // An empty image may have no memory at all: nothing to clear then.
      if (grown > size) std::memset(image + size, 0, grown - size);
      // Applied over the grown size, not the result: records may write past the point where the
      // image is cut.
      ips.apply(0, image, grown);
      if (made) made(result);
      return result;
    }
    case PatchKind::bps:
      return apply_bps(patch, patch_size, image, size, room, crc, made);
    case PatchKind::ups:
      return apply_ups(patch, patch_size, image, size, room, crc, made);
  }
  return size;
}

std::vector<unsigned char> apply_patch(const unsigned char* patch, std::size_t patch_size,
                                       std::vector<unsigned char> source,
                                       std::optional<std::uint32_t> source_crc) {
  const std::size_t size = source.size();
  // Grown first to the room that patching needs, then cut or left at the size of the result. The
  // patch is parsed twice, once for the room and once to apply it.
  source.resize(patch_room(read_patch(patch, patch_size), size));
  source.resize(apply_patch(patch, patch_size, source.data(), size, source.size(), source_crc));
  return source;
}

// ---------------------------------------------------------------------------
// Making patches

std::vector<unsigned char> make_ips(const unsigned char* a, std::size_t an, const unsigned char* b,
                                    std::size_t bn) {
  constexpr std::size_t kMaxRecord = 0xFFFF;
  constexpr std::size_t kRecordHead = 5;  // offset and size
  constexpr std::size_t kRunRecord = 8;   // offset, 0, length, byte
  // Past the original's end the patched image holds 0x00 until written;
  // when it grows, its last byte is written so that it reaches its size.
  const std::size_t last = bn > an ? bn - 1 : std::numeric_limits<std::size_t>::max();
  // When the image grows from 4 to 8 bytes and the new ones are all 0x00, only offset 7 is needed,
  // and that single byte brings the result to its size. Without growth `last` is a value that no
  // index reaches.
  auto needed = [&](std::size_t i) { return b[i] != (i < an ? a[i] : 0) || i == last; };
  auto run_at = [&](std::size_t i, std::size_t most) {
    std::size_t r = 1;
    while (r < most && i + r < bn && b[i + r] == b[i]) ++r;
    return r;
  };
  auto put_record_head = [](std::vector<unsigned char>& out, std::size_t offset, std::size_t size) {
    // Both fit: the offset is below 16 MiB and the size a record's at most.
    unsigned char head[5];
    store_be24(head, static_cast<std::uint32_t>(offset));
    store_be16(head + 3, static_cast<std::uint16_t>(size));
    out.insert(out.end(), head, head + 5);
  };

  std::vector<unsigned char> out = {'P', 'A', 'T', 'C', 'H'};
  std::size_t i = 0;
  while (i < bn) {
    if (!needed(i)) {
      ++i;
      continue;
    }
    if (i >= kIpsLimit) {
      throw CannotMakePatch("the images differ at offset " + hex_text(i) +
                            ", past the 16 MiB an IPS patch reaches: make a BPS patch");
    }
    // A record at 0x454F46 would read as EOF: it starts a byte earlier,
    // writing the byte there as it is in the modified image.
    const bool moved = i == kIpsEofOffset;
    const std::size_t start = moved ? i - 1 : i;
    // Keeps a record within its 16-bit size and within the reach of IPS. It is at least 1, because
    // `start` is below the limit here.
    const std::size_t room = std::min(kMaxRecord, static_cast<std::size_t>(kIpsLimit) - start);
    if (!moved) {
      const std::size_t run = run_at(start, room);
      std::size_t used = 0;  // the run up to its last byte that must be written
      for (std::size_t k = 0; k < run; ++k) {
        if (needed(start + k)) used = k + 1;
      }
      // A run record costs 8 bytes, a record of bytes 5 plus its data. A run of 4 is thus the
      // shortest to gain, 8 against 9; at 3 the two cost the same and the bytes are written
      // plainly.
      if (kRunRecord < kRecordHead + used) {
        put_record_head(out, start, 0);
        unsigned char length[2];
        store_be16(length, static_cast<std::uint16_t>(used));
        out.insert(out.end(), length, length + 2);
        out.push_back(b[start]);
        i = start + used;
        continue;
      }
    }
    // A record of bytes: on over bytes that need writing, across gaps
    // shorter than a record's head, and up to a run long enough to pay for
    // a record of its own and the head of the one after it.
    std::size_t end = i + 1;
    for (std::size_t j = end; j < bn && j - start < room; ++j) {
      if (needed(j)) {
        // Counting stops at 14, which is enough to decide: a run has to be longer than the 13
        // bytes that its own record and the next head cost.
        if (run_at(j, kRunRecord + kRecordHead + 1) > kRunRecord + kRecordHead) break;
        // Moves only to bytes that need writing, so unchanged ones at the tail stay out of the
        // record. A gap of 5 costs as much as a new head and is still crossed; a sixth unchanged
        // byte ends the record.
        end = j + 1;
      } else if (j - end >= kRecordHead) {
        break;
      }
    }
    put_record_head(out, start, end - start);
    out.insert(out.end(), b + start, b + end);
    i = end;
  }
  out.insert(out.end(), {'E', 'O', 'F'});
  if (bn < an) {
    // The truncation length has 3 bytes, so 0xFFFFFF is the largest size that a patch can cut to.
    if (bn > 0xFFFFFF) {
      throw CannotMakePatch("the modified image, " + bytes_text(bn) +
                            ", is shorter, but an IPS patch cuts an image to 16 MiB - 1 at "
                            "most: make a BPS patch");
    }
    unsigned char length[3];
    store_be24(length, static_cast<std::uint32_t>(bn));
    out.insert(out.end(), length, length + 3);
  }
  return out;
}

std::vector<unsigned char> make_bps(const unsigned char* a, std::size_t an, const unsigned char* b,
                                    std::size_t bn) {
  if (an > kMaxPatchImage || bn > kMaxPatchImage) {
    throw CannotMakePatch("the images are " + bytes_text(an) + " and " + bytes_text(bn) +
                          ", but a patch names images of " + max_patch_image_text() + " at most");
  }
  // Matches are found through a hash of their first kMatch bytes; shorter
  // ones do not pay for the copy's offset.
  constexpr std::size_t kMatch = 8;
  constexpr std::uint32_t kNone = 0xFFFFFFFFU;
  // The tables grow with the larger image, from 2^10 to at most 2^22 slots. Two images of 1 MiB
  // get 2^20 slots, one for each offset.
  int bits = 10;
  while (bits < 22 && (std::size_t{1} << bits) < std::max(an, bn)) ++bits;
  // Reads 8 bytes, kMatch, so each caller first checks that so many are left. The top `bits` bits
  // make the index. Different bytes can share a slot, so a hit is only a hint and the bytes are
  // compared before use.
  auto hash_at = [bits](const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
  };
  std::vector<std::uint32_t> in_source(std::size_t{1} << bits, kNone);
  std::vector<std::uint32_t> in_target(std::size_t{1} << bits, kNone);
  // Every fourth source offset: a match of kMatch + 3 bytes or more still
  // meets one, at most 3 bytes after its start.
  constexpr std::size_t kSourceStep = 4;
  if (an >= kMatch) {
    for (std::size_t i = 0; i + kMatch <= an; i += kSourceStep) {
      // A later offset replaces an earlier one in the same slot, so of several equal stretches the
      // last one hashed is found.
      in_source[hash_at(a + i)] = static_cast<std::uint32_t>(i);
    }
  }
  // The target offsets of bytes that are not in the source as they stand
  // (those are found there): of literals and of copies from the target.
  auto hash_target = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k + kMatch <= bn; ++k) {
      in_target[hash_at(b + k)] = static_cast<std::uint32_t>(k);
    }
  };

  std::vector<unsigned char> out = {'B', 'P', 'S', '1'};
  put_number(out, an);
  put_number(out, bn);
  put_number(out, 0);
  // The length must be at least 1, since 0 would wrap around. A TargetRead of 5 bytes is (4 << 2)
  // | 1 = 17, which run_bps splits up again.
  auto action = [&out](unsigned command, std::size_t length) {
    put_number(out, ((static_cast<std::uint64_t>(length) - 1) << 2) | command);
  };
  auto offset = [&out](std::uint64_t from, std::uint64_t to) {
    put_number(out, to >= from ? (to - from) << 1 : ((from - to) << 1) | 1U);
  };

  std::size_t literal = 0;  // start of the bytes not yet written by an action
  std::uint64_t src_rel = 0;
  std::uint64_t tgt_rel = 0;
  // Writes the waiting bytes as one TargetRead. It must come before the action that follows them,
  // since actions fill the target strictly from front to back. It leaves `literal` alone; the
  // caller moves it.
  auto flush_literal = [&](std::size_t upto) {
    if (upto > literal) {
      action(1, upto - literal);
      out.insert(out.end(), b + literal, b + upto);
    }
  };
  std::size_t i = 0;
  while (i < bn) {
    std::size_t same = 0;
    while (i + same < bn && i + same < an && a[i + same] == b[i + same]) ++same;
    unsigned command = 0;
    std::size_t length = 0;
    std::size_t from = 0;
    // SourceRead stores no offset, so it pays from 4 bytes on, where a copy needs kMatch. Such a
    // match is taken at once, even if a copy from elsewhere would reach further.
    if (same >= 4) {
      command = 0;
      length = same;
    } else if (i + kMatch <= bn) {
      const std::size_t h = hash_at(b + i);
      const std::uint32_t s = in_source[h];
      if (s != kNone) {
        std::size_t k = 0;
        while (s + k < an && i + k < bn && a[s + k] == b[i + k]) ++k;
        if (k >= kMatch) {
          command = 2;
          length = k;
          from = s;
        }
      }
      // This is how runs shrink: for 100 equal bytes with no match in the source, the first
      // becomes a literal and is hashed, and the second finds it and copies the other 99 from
      // offset 0. At equal length the source copy found above is kept.
      const std::uint32_t t = in_target[h];
      if (t != kNone && t < i) {
        // The copy may run into the bytes it writes itself.
        std::size_t k = 0;
        while (i + k < bn && b[t + k] == b[i + k]) ++k;
        if (k >= kMatch && k > length) {
          command = 3;
          length = k;
          from = t;
        }
      }
    }
    // No match starts here, so the byte joins the waiting literal. It is hashed at once, so that
    // the very next offset can already copy from it.
    if (length == 0) {
      hash_target(i, i + 1);
      ++i;
      continue;
    }
    flush_literal(i);
    action(command, length);
    if (command == 2) {
      offset(src_rel, from);
      src_rel = from + length;
    } else if (command == 3) {
      offset(tgt_rel, from);
      tgt_rel = from + length;
    }
    if (command == 3) hash_target(i, i + length);
    i += length;
    literal = i;
  }
  // Bytes after the last match are still waiting; without this the actions would fall short of the
  // target size and run_bps would refuse the patch.
  flush_literal(bn);
  put_le32(out, crc_of(a, an));
  put_le32(out, crc_of(b, bn));
  // Must come last: it covers all bytes so far, the two CRC32s above included, just as read_crcs
  // checks it.
  put_le32(out, crc_of(out.data(), out.size()));
  return out;
}

}  // namespace segacopier
