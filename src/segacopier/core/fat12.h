// Floppy disk images for the copiers' drives and the USB floppy emulators
// that replace them: standard FAT12 disks as a PC formats them, in the two
// sizes the copiers read, and one more. This module checks DOS short names and volume
// labels, plans which files go on which disk, and lays out one image in
// memory. It is pure: no files, no clock, no time zone (the caller turns a
// file's time into local time first). Besides the two standard sizes it
// writes the 1.66M format that some copiers' drives read: 83 tracks of 20
// sectors on each side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fat12 {

/// The floppy formats.
enum class Format {
  hd1440,  ///< "1.44m": 3.5" high density, 1,474,560 bytes
  hd1660,  ///< "1.66m": high density, 83 tracks of 20 sectors a side, 1,699,840 bytes
  dd720    ///< "720k": 3.5" double density, 737,280 bytes
};

/// The geometry of a format, as the boot sector records it.
struct Geometry {
  const char* name;  ///< the name on the command line: "1.44m", "1.66m", "720k"
  std::uint16_t total_sectors;
  std::uint16_t sectors_per_track;
  std::uint16_t heads;
  std::uint16_t tracks;
  std::uint8_t sectors_per_cluster;
  std::uint16_t root_entries;
  std::uint16_t sectors_per_fat;
  std::uint8_t media;
};

constexpr std::uint32_t sector_size = 512;
constexpr std::size_t dir_entry_size = 32;

const Geometry& geometry(Format format);

/// The format named `name` ("1.44m", "1.66m" or "720k"); false for any other name.
bool parse_format(std::string_view name, Format* format);

/// The size of the whole image in bytes.
std::uint32_t image_size(Format format);

/// Bytes in one cluster, the unit a file's space is counted in.
std::uint32_t cluster_size(Format format);

/// The number of clusters of the data area.
std::uint32_t data_clusters(Format format);

/// The bytes that files can fill: every cluster of the data area.
std::uint32_t capacity(Format format);

/// The clusters a file of `size` bytes occupies.
std::uint64_t clusters_for(Format format, std::uint64_t size);

/// A name or label as it is stored, or the reason it cannot be.
struct Checked {
  std::string value;  ///< upper case, without padding
  std::string error;  ///< empty when the name is good
  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// The DOS short name of a file name: `name` upper-cased, when that is a
/// valid 8.3 name (1 to 8 characters, optionally a dot and 1 to 3 more, each
/// a letter, a digit or one of `!#$%&'()-@^_{}~). Never shortened.
Checked short_name(std::string_view name);

/// A volume label: `label` upper-cased, at most 11 characters of the short
/// name set and blanks, not starting with a blank.
Checked volume_label(std::string_view label);

/// A file to be planned: its short name and its size.
struct Item {
  std::string name;
  std::uint64_t size = 0;
};

/// Which files go on which disk: indexes into the planned items, in order.
/// On failure `error` says why and `item` is the file it is about.
struct Plan {
  std::vector<std::vector<std::size_t>> disks;
  std::string error;
  std::size_t item = 0;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// Places the items on as many disks as they need, in their order, filling
/// each disk before the next: a file goes on the current disk when its
/// clusters and its directory entry fit there, otherwise it starts the next
/// disk. A label takes the first root entry of every disk. A file too large
/// for one disk of `format` is refused, naming the format that holds it;
/// so are two files of the same name on one disk.
Plan plan(Format format, const std::vector<Item>& items, bool label);

/// A date and time as DOS keeps them in a directory entry.
struct DosStamp {
  std::uint16_t date = (1U << 5) | 1U;  ///< 1980-01-01
  std::uint16_t time = 0;               ///< 00:00:00
};

/// A local date and time, as the C library's struct tm gives it but with
/// the real year and month (month 1 to 12).
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The DOS date and time of `t`: seconds rounded down to even, a time
/// before 1980 as 1980-01-01 00:00:00, one after 2107 as the last that
/// DOS can keep, 2107-12-31 23:59:58.
DosStamp dos_stamp(const LocalTime& t);

/// One file of an image, with its contents.
struct File {
  std::string name;  ///< a valid short name (see short_name)
  std::vector<std::uint8_t> data;
  DosStamp stamp;
};

/// A laid-out image, or the reason there is none.
struct Image {
  std::vector<std::uint8_t> bytes;
  std::string error;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// Lays out one image of `format` holding `files` in their order, each in
/// consecutive clusters from the first. `label` is a checked label (see
/// volume_label) or empty for none: then the boot sector says "NO NAME" and
/// the root directory has no label entry; otherwise the label entry comes
/// first, dated as the newest file. The volume serial is the CRC32 of the
/// image with the serial field zero, so the same files give the same image.
Image make_image(Format format, std::string_view label, const std::vector<File>& files);

}  // namespace fat12
