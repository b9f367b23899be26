#include "segacopier/cli/patch_shared.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "segacopier/cli/commands.h"
#include "segacopier/core/patch.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/floppy.h"

namespace segacopier {
namespace {

Source open_floppy_game(const std::string& image, std::optional<Layout> from) {
  const Floppies floppies({image});
  return floppies.open(floppies.choose(""), from);
}

}  // namespace

std::string bytes_text(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The patch file, read whole.
Bytes read_patch_file(const std::string& name, std::vector<platform::FileId>* ids) {
  const InputFile file = open_input(name);
  const std::int64_t size = file.info.size;
  // A patch names images of kMaxPatchImage at most, and carries no more
  // than twice the bytes of such an image (UPS: a changed byte and the
  // 0x00 that closes its hunk).
  if (size > static_cast<std::int64_t>(2 * kMaxPatchImage)) {
    fail(name, "is " + bytes_text(static_cast<std::uint64_t>(size)) +
                   ", more than any patch of a game of " + max_patch_image_text());
  }
  Bytes bytes(static_cast<std::size_t>(size));
  if (size > 0) read_exact(file, bytes.data(), bytes.size(), 0);
  if (ids != nullptr) ids->push_back(file.info.id);
  return bytes;
}

void read_image(const Source& s, Image& image, Crc32* crc, Helper* helper) {
  for (std::int64_t at = 0; at < s.image; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t n = read_plain(s, at, image.data() + at, image.spare());
    if (crc != nullptr) {
      const unsigned char* piece = image.data() + at;
      helper->add([crc, piece, n] { crc->update(piece, n); });
    }
  }
  image.size = static_cast<std::size_t>(s.image);
}

Source open_whole(const std::string& arg, std::optional<Layout> from, bool write_incomplete) {
  // A floppy image holding one game is that game.
  Source s = is_floppy(arg) ? open_floppy_game(arg, from) : open_source(arg, from);
  for (const std::string& w : s.warnings) print_warning(s.arg + ": " + w);
  const Acceptance accepted = accept(s, write_incomplete);
  if (!accepted.refusal.empty()) fail(s.arg, accepted.refusal);
  if (!s.unresolved.empty()) fail(s.arg, s.unresolved);
  const std::string part = incomplete(s);
  if (!part.empty()) throw Failure(part);
  for (const std::string& w : accepted.warnings) print_warning(s.arg + ": " + w);
  return s;
}

}  // namespace segacopier
