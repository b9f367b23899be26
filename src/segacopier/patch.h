// Patch files of the three common kinds, IPS, BPS and UPS: read and checked,
// applied to an image in memory, and made (IPS and BPS) from two images.
// Pure computation on bytes the caller hands in: no I/O, nothing printed.
//
// IPS writes records at fixed offsets and carries no checksum. BPS and UPS
// name the sizes and the CRC32 of the image they were made for and of the
// image they make, and the CRC32 of the patch itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace segacopier {

enum class PatchKind { ips, bps, ups };

/// "IPS", "BPS" or "UPS".
const char* patch_kind_name(PatchKind kind);

/// The kind told by the first bytes: "PATCH", "BPS1" or "UPS1"; none when
/// they are none of these.
std::optional<PatchKind> patch_kind(const unsigned char* data, std::size_t size);

/// The largest image a patch may make or name: the largest game every
/// layout written here can hold, an MGD2 set of 26 files (A to Z) of 8 Mbit,
/// 208 Mbit (27,262,976 bytes). A plain image or an FE set could hold more,
/// but no game is that large (the largest are 40 Mbit), and a size a few
/// bytes of a patch claim must not decide how much memory is taken.
constexpr std::uint64_t kMaxPatchImage =
    static_cast<std::uint64_t>(layout::kMaxImageFiles) * layout::kUnit;

/// kMaxPatchImage in words, for the messages that refuse a larger size.
std::string max_patch_image_text();

/// An IPS record may end at 16 MiB at most.
constexpr std::uint64_t kIpsLimit = std::uint64_t{1} << 24;
/// The offset that reads as "EOF" where a record would start.
constexpr std::uint32_t kIpsEofOffset = 0x454F46;

/// A patch that breaks its format: what is wrong, and the offset in the
/// patch of the byte where it shows.
class BadPatch : public std::runtime_error {
 public:
  BadPatch(std::size_t offset, const std::string& reason);
  /// The offset in the patch.
  [[nodiscard]] std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

/// A sound patch that does not fit the image it is applied to: another
/// base than the one it names, or a result whose CRC32 it does not expect.
class PatchMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a patch says of itself, read and checked whole.
struct PatchInfo {
  PatchKind kind = PatchKind::ips;
  std::size_t size = 0;     ///< bytes of the patch file
  std::size_t records = 0;  ///< IPS records, BPS actions, UPS hunks
  // BPS and UPS
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::uint32_t source_crc = 0;
  std::uint32_t target_crc = 0;
  std::uint32_t patch_crc = 0;
  std::string metadata;  ///< BPS
  // IPS
  std::optional<std::uint32_t> truncate;  ///< the length after EOF
  std::size_t truncate_at = 0;            ///< its offset in the patch
  std::uint64_t end = 0;                  ///< the highest offset a record writes, plus one
  bool writes_checksum = false;           ///< a record writes at 0x18E or 0x18F
  bool writes_headered_checksum = false;  ///< a record writes at 0x38E or 0x38F
};

/// Reads and checks a whole patch: its records or actions against its own
/// length and the sizes it names, and (BPS, UPS) its own CRC32. Throws
/// BadPatch.
PatchInfo read_patch(const unsigned char* patch, std::size_t size);

/// The image `patch` makes of `source`, which is consumed. BPS: the source
/// must be the one the patch names (size and CRC32), else PatchMismatch.
/// UPS applies either way: to its source it gives its target, to its
/// target its source. The result of BPS and UPS must have the CRC32 the
/// patch names, else PatchMismatch. A broken patch throws BadPatch.
/// `source_crc`, when given, is the CRC32 of `source`, computed already by
/// the caller (which found the base by it), and is not computed again.
/// The result is made in the source's own memory where the patch allows.
std::vector<unsigned char> apply_patch(const unsigned char* patch, std::size_t patch_size,
                                       std::vector<unsigned char> source,
                                       std::optional<std::uint32_t> source_crc = std::nullopt);

/// The bytes an image of `size` bytes needs to hold while the patch that
/// `info` tells of is applied to it: the larger of its size and the
/// largest the patch makes of it.
std::size_t patch_room(const PatchInfo& info, std::size_t size);

/// Called with the size of the result once it is made, in the caller's
/// memory, and before its CRC32 is checked: work that only reads it (its
/// digests) may begin there, to be thrown away if the check refuses it.
using PatchMade = std::function<void(std::size_t size)>;

/// apply_patch in the caller's memory: to the `size` bytes at `image`,
/// which holds `room` (at least patch_room; less is a std::length_error).
/// The result is left there and its size returned; `made`, when given, is
/// told of it first. When the patch is refused the bytes may have been
/// changed already.
std::size_t apply_patch(const unsigned char* patch, std::size_t patch_size, unsigned char* image,
                        std::size_t size, std::size_t room,
                        std::optional<std::uint32_t> crc = std::nullopt,
                        const PatchMade& made = {});

/// An IPS patch read once and applied piece by piece as an image goes by,
/// without the whole image in memory: what its records write into any
/// range of the result. Its bytes must outlive it.
class IpsPatch {
 public:
  /// Reads and checks the patch of `n` bytes at `p`; throws BadPatch.
  IpsPatch(const unsigned char* p, std::size_t n);

  [[nodiscard]] const PatchInfo& info() const { return info_; }

  /// The size of what the patch makes of an image of `size` bytes: it
  /// grows as far as a record writes, and is cut to the truncation length.
  /// BadPatch when that length is more than the grown image.
  [[nodiscard]] std::size_t result_size(std::size_t size) const;

  /// Writes, in the patch's order, what the records put into the bytes of
  /// the result from `at` onto the `length` bytes at `data`, which hold the
  /// image's own bytes there, and 0x00 past its end.
  void apply(std::uint64_t at, unsigned char* data, std::size_t length) const;

 private:
  struct Record {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    const unsigned char* data = nullptr;  ///< the bytes to write; null for a run
    unsigned char value = 0;              ///< the byte of a run
  };
  std::vector<Record> records_;
  PatchInfo info_;
};

/// A patch could not be made of the two images (an IPS patch reaches 16 MiB
/// at most).
class CannotMakePatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An IPS patch that makes `b` (the modified image, `bn` bytes) of `a` (the
/// original, `an` bytes): records of the bytes that differ, run-length
/// records where they are shorter, none starting at 0x454F46, and the
/// truncation length when `b` is shorter.
std::vector<unsigned char> make_ips(const unsigned char* a, std::size_t an, const unsigned char* b,
                                    std::size_t bn);

/// A BPS patch that makes `b` (`bn` bytes) of `a` (`an` bytes): SourceRead
/// where the images agree in place, SourceCopy and TargetCopy for runs
/// found elsewhere, TargetRead for the rest.
std::vector<unsigned char> make_bps(const unsigned char* a, std::size_t an, const unsigned char* b,
                                    std::size_t bn);

}  // namespace segacopier
