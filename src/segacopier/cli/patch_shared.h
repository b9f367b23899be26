// What segacopier patch, segacopier diff and info's report of a patch file
// share: the patch file read whole, and the plain image of a game held in
// memory with room to patch it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "segacopier/core/digest.h"
#include "segacopier/core/image.h"
#include "segacopier/io/ordered.h"
#include "segacopier/io/source.h"

namespace segacopier {

using Bytes = std::vector<unsigned char>;

/// "1 byte", "N bytes".
std::string bytes_text(std::uint64_t n);

/// The patch file, read whole; its identity added to `ids` when given.
Bytes read_patch_file(const std::string& name, std::vector<platform::FileId>* ids);

/// The plain image of a source in memory, with room behind it for what the
/// bases and the patch make of it, and kChunk bytes to spare past the room
/// for reading and writing through.
class Image {
 public:
  explicit Image(std::size_t room) : memory_(room + kChunk), room_(room) {}
  unsigned char* data() { return memory_.data(); }
  [[nodiscard]] const unsigned char* data() const { return memory_.data(); }
  [[nodiscard]] unsigned char* spare() { return memory_.data() + room_; }
  [[nodiscard]] std::size_t room() const { return room_; }
  std::size_t size = 0;  ///< the bytes it holds now

 private:
  platform::ImageMemory memory_;
  std::size_t room_;
};

/// Reads the plain image of `s` into `image`. With `crc`, its CRC32 too,
/// worked out piece by piece as each is read, on the helper's thread when
/// it has one: it is not known before helper->wait().
void read_image(const Source& s, Image& image, Crc32* crc = nullptr, Helper* helper = nullptr);

/// The game named by `arg` (a floppy image holding one game is that game),
/// its warnings printed; a failure when a command that writes must refuse
/// it, or when it is not whole (unless `write_incomplete`).
Source open_whole(const std::string& arg, std::optional<Layout> from,
                  bool write_incomplete = false);

}  // namespace segacopier
