// Reading a FAT12 floppy image: the geometry its boot sector records, every
// file and directory in it, and the bytes of a file by its cluster chain.
// Any FAT12 disk is read, not only the ones fat12.h lays out: the geometry
// comes from the boot sector and is checked against the image's size.
// Damage is found once, when the disk is read, and named by file and
// cluster, so that nothing is taken from a file whose chain is broken. Pure:
// the caller hands in the bytes of the whole image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fat12 {

/// The largest floppy image taken: a 2.88M disk (ED, 5,760 sectors).
constexpr std::size_t largest_image = 2949120;

/// The parameters of a disk as its boot sector gives them, and the places
/// of the areas they make.
struct BootSector {
  std::uint16_t bytes_per_sector = 0;
  std::uint8_t sectors_per_cluster = 0;
  std::uint16_t reserved_sectors = 0;
  std::uint8_t fats = 0;
  std::uint16_t root_entries = 0;
  std::uint32_t total_sectors = 0;
  std::uint8_t media = 0;
  std::uint16_t sectors_per_fat = 0;
  std::uint16_t sectors_per_track = 0;
  std::uint16_t heads = 0;
  std::string label;  ///< from the extended block (0x2B) when it has one, blanks dropped

  std::uint32_t root_sector = 0;  ///< first sector of the root directory
  std::uint32_t data_sector = 0;  ///< first sector of cluster 2
  std::uint32_t clusters = 0;     ///< clusters in the data area: 2 to clusters + 1

  [[nodiscard]] std::uint32_t cluster_bytes() const {
    return std::uint32_t{bytes_per_sector} * sectors_per_cluster;
  }
};

/// The boot sector of an image, or why it is not one of a FAT12 disk.
struct BootRead {
  BootSector boot;
  std::string error;  ///< empty when the boot sector is good
  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// Reads and checks the boot sector of the `size`-byte image at `image`:
/// the signature 0x55 0xAA at 510, a parameter block whose sizes make a
/// FAT12 disk (fewer than 4,085 clusters, FATs large enough for them), and
/// a sector count that gives exactly `size` bytes.
BootRead read_boot_sector(const std::uint8_t* image, std::size_t size);

/// True when the image is a FAT12 floppy by its boot sector: a size of at
/// most largest_image and a boot sector that read_boot_sector() takes.
bool is_floppy_image(const std::uint8_t* image, std::size_t size);

/// The same test from the first 512 bytes of an image, `sector`, and the
/// image's size: all that the boot sector's checks look at.
bool is_floppy_boot_sector(const std::uint8_t* sector, std::uint64_t image_size);

/// A file or directory of a disk.
struct Entry {
  std::string path;        ///< from the root, names joined by '/': "GAMES/THOR.1"
  std::string short_name;  ///< the 8.3 name as stored: "THOR.1"
  std::string long_name;   ///< the VFAT long name in UTF-8, empty when there is none
  std::string name;        ///< the name shown: the long name, else the short name
                           ///< in the case its flags give (byte 12)
  std::uint32_t size = 0;
  std::uint16_t first_cluster = 0;
  bool directory = false;
  bool damaged = false;  ///< its chain or its size is wrong: see Disk::damage
};

/// A finding of damage, naming the file (empty: the disk as a whole) and
/// the cluster it is about.
struct Damage {
  std::string file;
  std::uint32_t cluster = 0;
  std::string text;  ///< a whole sentence: "THOR.2: the chain from cluster 40 loops ..."
};

/// What a disk holds.
struct Disk {
  BootSector boot;
  std::string label;           ///< the label entry of the root directory, blanks dropped
  std::vector<Entry> entries;  ///< the root directory's, each directory followed by its own
  std::vector<Damage> damage;  ///< in the order found
  std::string error;           ///< the boot sector is not one of a FAT12 disk: nothing read
  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// Reads every directory of the image and checks every chain: a chain that
/// loops, that leaves the data area or ends in a free or bad cluster, a
/// cluster in two chains, a file whose size does not match its chain, and
/// FATs that differ are damage. Deleted entries (first byte 0xE5) are
/// skipped, and so are the label and the "." and ".." entries.
Disk read_disk(const std::uint8_t* image, std::size_t size);

/// The bytes of a file, or the reason they are not given.
struct FileData {
  std::vector<std::uint8_t> bytes;
  std::string error;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// The bytes of `entry`, a file of `disk` as read_disk() read it from the
/// same image: its clusters in the order of its chain, cut to its size.
/// A damaged file or a directory is refused.
FileData read_file(const std::uint8_t* image, std::size_t size, const Disk& disk,
                   const Entry& entry);

}  // namespace fat12
