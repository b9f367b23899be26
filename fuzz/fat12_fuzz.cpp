// libFuzzer target for the FAT12 reader, fat12::read_disk and read_file.
//
// The input is the start of a floppy image. When its boot sector gives the
// image a size of at most a 2.88M disk, the input is padded with zeros to
// that size, so that short inputs reach the FATs and the directories of a
// whole disk; otherwise the input is the image as it is. The image lives in
// a buffer of exactly its size, so that AddressSanitizer sees any read past
// its end. What must hold:
//   - read_disk ends, on any bytes;
//   - it reads a disk exactly when read_boot_sector takes the boot sector,
//     and is_floppy_image says so when the image is also no larger than a
//     floppy;
//   - every finding of damage names the disk or one of the entries, and the
//     entries it names are marked damaged;
//   - read_file gives every file that is not damaged, exactly its size in
//     bytes, and refuses every damaged file and every directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "segacopier/core/fat12_read.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "fat12_fuzz: %s\n", what.c_str());
  std::abort();
}

std::uint32_t Get16(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
}

// The size the boot sector gives the image, 0 when it gives none.
std::size_t Claimed(const std::uint8_t* data, std::size_t size) {
  if (size < 0x24) return 0;
  std::uint32_t sectors = Get16(data + 0x13);
  if (sectors == 0) sectors = Get16(data + 0x20) | (Get16(data + 0x22) << 16);
  return std::size_t{sectors} * Get16(data + 0x0B);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t image_size = size;
  const std::size_t claimed = Claimed(data, size);
  if (claimed > size && claimed <= fat12::largest_image) image_size = claimed;
  const std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[image_size == 0 ? 1 : image_size]);
  if (size > 0) std::memcpy(image.get(), data, size);
  std::memset(image.get() + size, 0, image_size - size);

  const fat12::BootRead boot = fat12::read_boot_sector(image.get(), image_size);
  const fat12::Disk disk = fat12::read_disk(image.get(), image_size);
  if (disk.ok() != boot.ok()) Broken("read_disk and read_boot_sector disagree: " + disk.error);
  if (fat12::is_floppy_image(image.get(), image_size) !=
      (boot.ok() && image_size <= fat12::largest_image))
    Broken("is_floppy_image disagrees with read_boot_sector");
  if (!disk.ok()) {
    if (!disk.entries.empty() || !disk.damage.empty()) Broken("a disk not read has entries");
    return 0;
  }
  for (const fat12::Damage& d : disk.damage) {
    if (d.text.empty()) Broken("a finding without a text");
    if (d.file.empty()) continue;
    bool named = false;
    for (const fat12::Entry& e : disk.entries)
      if (e.path == d.file && e.damaged) named = true;
    if (!named) Broken("a finding names " + d.file + ", which is no damaged entry");
  }
  for (const fat12::Entry& e : disk.entries) {
    const fat12::FileData f = fat12::read_file(image.get(), image_size, disk, e);
    if (e.directory || e.damaged) {
      if (f.ok()) Broken(e.path + ": a damaged file or a directory was read");
    } else if (!f.ok()) {
      Broken(e.path + ": an intact file was refused: " + f.error);
    } else if (f.bytes.size() != e.size) {
      Broken(e.path + ": " + std::to_string(f.bytes.size()) + " bytes read of " +
             std::to_string(e.size));
    }
  }
  return 0;
}
