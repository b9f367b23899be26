#include "segacopier/core/fat12.h"

#include "segacopier/core/bytes.h"
#include "segacopier/core/digest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace fat12 {
namespace {

using segacopier::store_le16;
using segacopier::store_le32;

// The table of the formats. Reserved sectors and FAT copies are the same
// for all: one boot sector, two FATs. The 1.66m disk has the fields that
// mkfs.fat gives a FAT12 disk of 3,320 sectors in clusters of one sector
// with 224 root entries: media 0xF0, as for any high-density disk, and FATs
// of 10 sectors for its 3,285 clusters. The order is the one in which a
// file too large for a format is offered another.
constexpr Geometry hd1440_geometry{"1.44m", 2880, 18, 2, 80, 1, 224, 9, 0xF0};
constexpr Geometry hd1660_geometry{"1.66m", 3320, 20, 2, 83, 1, 224, 10, 0xF0};
constexpr Geometry dd720_geometry{"720k", 1440, 9, 2, 80, 2, 112, 3, 0xF9};
constexpr std::array<Format, 3> formats = {Format::hd1440, Format::hd1660, Format::dd720};
constexpr std::uint32_t reserved_sectors = 1;
constexpr std::uint32_t fat_copies = 2;

// The first cluster of the data area: entries 0 and 1 of the FAT hold the
// media byte and the end-of-chain mark instead of clusters.
constexpr std::uint32_t first_cluster = 2;
constexpr std::uint16_t end_of_chain = 0xFFF;

constexpr std::uint8_t attr_archive = 0x20;
constexpr std::uint8_t attr_volume = 0x08;

// Boot sector offsets.
constexpr std::size_t boot_serial = 0x27;
constexpr std::size_t boot_label = 0x2B;
constexpr std::size_t boot_code = 0x3E;

// A small real-mode program at 0x3E for a PC that starts from the disk: it
// prints the message that follows it (loaded at 0000:7C5C), waits for a
// key and asks the BIOS to try the next boot device.
constexpr std::uint8_t boot_program[] = {
    0xFC,              // cld
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0xBE, 0x5C, 0x7C,  // mov si, 0x7C5C
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah, 0x0E (teletype output)
    0xBB, 0x07, 0x00,  // mov bx, 0x0007
    0xCD, 0x10,        // int 0x10
    0xEB, 0xF2,        // jmp next
    0x30, 0xE4,        // wait: xor ah, ah
    0xCD, 0x16,        // int 0x16 (read a key)
    0xCD, 0x19,        // int 0x19 (boot again)
    0xEB, 0xFE,        // jmp $
};
constexpr char boot_message[] =
    "This disk holds game files for a copier and cannot start this computer.\r\n"
    "Remove it and press a key to try again.\r\n";
static_assert(boot_code + sizeof boot_program == 0x5C, "the message address in the program");
static_assert(0x5C + sizeof boot_message <= 0x1FE, "the boot program fits its sector");

// The characters of a DOS short name besides letters and digits.
constexpr std::string_view name_punctuation = "`!#$%&'()-@^_{}~";

// Names that DOS takes as devices, whatever the extension.
constexpr std::array<std::string_view, 23> device_names = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",  "COM8",
    "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         name_punctuation.find(c) != std::string_view::npos;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
  return out;
}

// The character as a message shows it: printable ASCII quoted, others as hex.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static constexpr char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

// The 11 bytes of a directory entry's name: base and extension, each
// padded with blanks ("THOR.1" -> "THOR    1  ").
std::array<char, 11> entry_name(std::string_view name) {
  std::array<char, 11> out{};
  out.fill(' ');
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  std::copy(base.begin(), base.end(), out.begin());
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    std::copy(ext.begin(), ext.end(), out.begin() + 8);
  }
  return out;
}

// Copies the characters of a fixed-width text field, without a terminator.
void copy_text(std::uint8_t* p, std::string_view text) { std::copy(text.begin(), text.end(), p); }

std::array<char, 11> padded_label(std::string_view label) {
  std::array<char, 11> out{};
  out.fill(' ');
  std::copy(label.begin(), label.end(), out.begin());
  return out;
}

// Sets FAT entry `cluster` to `value` in a FAT12 table: two entries share
// three bytes, the even one in the low 12 bits.
void set_fat_entry(std::uint8_t* fat, std::uint32_t cluster, std::uint16_t value) {
  std::uint8_t* p = fat + cluster * 3 / 2;
  if (cluster % 2 == 0) {
    p[0] = static_cast<std::uint8_t>(value & 0xFFU);
    p[1] = static_cast<std::uint8_t>((p[1] & 0xF0U) | ((value >> 8) & 0x0FU));
  } else {
    p[0] = static_cast<std::uint8_t>((p[0] & 0x0FU) | ((value & 0x0FU) << 4));
    p[1] = static_cast<std::uint8_t>((value >> 4) & 0xFFU);
  }
}

}  // namespace

const Geometry& geometry(Format format) {
  switch (format) {
    case Format::hd1440:
      break;
    case Format::hd1660:
      return hd1660_geometry;
    case Format::dd720:
      return dd720_geometry;
  }
  return hd1440_geometry;
}

bool parse_format(std::string_view name, Format* format) {
  const auto* const f = std::find_if(formats.begin(), formats.end(),
                                     [name](Format x) { return name == geometry(x).name; });
  if (f == formats.end()) return false;
  *format = *f;
  return true;
}

std::uint32_t image_size(Format format) { return geometry(format).total_sectors * sector_size; }

std::uint32_t cluster_size(Format format) {
  return geometry(format).sectors_per_cluster * sector_size;
}

namespace {

std::uint32_t root_sectors(const Geometry& g) {
  return static_cast<std::uint32_t>(g.root_entries * dir_entry_size / sector_size);
}

std::size_t sector_offset(std::uint32_t sector) { return std::size_t{sector} * sector_size; }

std::uint32_t first_data_sector(const Geometry& g) {
  return reserved_sectors + fat_copies * g.sectors_per_fat + root_sectors(g);
}

}  // namespace

std::uint32_t data_clusters(Format format) {
  const Geometry& g = geometry(format);
  return (g.total_sectors - first_data_sector(g)) / g.sectors_per_cluster;
}

std::uint32_t capacity(Format format) { return data_clusters(format) * cluster_size(format); }

std::uint64_t clusters_for(Format format, std::uint64_t size) {
  return (size + cluster_size(format) - 1) / cluster_size(format);
}

Checked short_name(std::string_view name) {
  Checked r;
  const std::string up = upper(name);
  const std::size_t dot = up.find('.');
  const std::string_view base = std::string_view(up).substr(0, dot);
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(up).substr(dot + 1);
  const auto bad =
      std::find_if(up.begin(), up.end(), [](char c) { return c != '.' && !name_char(c); });
  if (bad != up.end()) {
    r.error = "not a DOS 8.3 name: " + shown(*bad) + " is not allowed in one";
    return r;
  }
  if (ext.find('.') != std::string_view::npos)
    r.error = "not a DOS 8.3 name: more than one dot";
  else if (base.empty())
    r.error = "not a DOS 8.3 name: nothing before the dot";
  else if (base.size() > 8)
    r.error = "not a DOS 8.3 name: " + std::to_string(base.size()) +
              " characters before the dot, at most 8";
  else if (dot != std::string::npos && ext.empty())
    r.error = "not a DOS 8.3 name: nothing after the dot";
  else if (ext.size() > 3)
    r.error = "not a DOS 8.3 name: " + std::to_string(ext.size()) +
              " characters after the dot, at most 3";
  else if (std::find(device_names.begin(), device_names.end(), base) != device_names.end())
    r.error = "not usable on a DOS disk: " + std::string(base) + " is a device name";
  else
    r.value = up;
  return r;
}

Checked volume_label(std::string_view label) {
  Checked r;
  const std::string up = upper(label);
  const auto bad =
      std::find_if(up.begin(), up.end(), [](char c) { return c != ' ' && !name_char(c); });
  if (bad != up.end()) {
    r.error = "not a volume label: " + shown(*bad) + " is not allowed in one";
    return r;
  }
  const std::size_t end = up.find_last_not_of(' ');
  if (end == std::string::npos)
    r.error = "not a volume label: it is empty";
  else if (up[0] == ' ')
    r.error = "not a volume label: it starts with a blank";
  else if (end + 1 > 11)
    r.error = "not a volume label: " + std::to_string(end + 1) + " characters, at most 11";
  else
    r.value = up.substr(0, end + 1);
  return r;
}

Plan plan(Format format, const std::vector<Item>& items, bool label) {
  Plan p;
  const std::uint64_t clusters = data_clusters(format);
  const std::size_t entries = geometry(format).root_entries - (label ? 1U : 0U);
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::uint64_t need = clusters_for(format, items[i].size);
    if (need > clusters) {
      p.item = i;
      p.error = std::to_string(items[i].size) + " bytes do not fit on a " + geometry(format).name +
                " disk (it holds " + std::to_string(capacity(format)) + ")";
      const std::uint64_t size = items[i].size;
      const auto* const other = std::find_if(formats.begin(), formats.end(), [size](Format f) {
        return clusters_for(f, size) <= data_clusters(f);
      });
      p.error += other == formats.end()
                     ? std::string("; it fits no floppy format")
                     : std::string("; --format ") + geometry(*other).name + " holds it";
      return p;
    }
    if (p.disks.empty() || used + need > clusters || p.disks.back().size() == entries) {
      p.disks.emplace_back();
      used = 0;
    }
    const std::vector<std::size_t>& disk = p.disks.back();
    if (std::any_of(disk.begin(), disk.end(),
                    [&](std::size_t j) { return items[j].name == items[i].name; })) {
      p.item = i;
      p.error =
          "a second file named " + items[i].name + " on disk " + std::to_string(p.disks.size());
      p.disks.clear();
      return p;
    }
    p.disks.back().push_back(i);
    used += need;
  }
  return p;
}

DosStamp dos_stamp(const LocalTime& t) {
  DosStamp s;
  if (t.year < 1980) return s;
  if (t.year > 2107) {
    s.date = static_cast<std::uint16_t>((127U << 9) | (12U << 5) | 31U);
    s.time = static_cast<std::uint16_t>((23U << 11) | (59U << 5) | 29U);
    return s;
  }
  // A leap second (60) is kept as the last even second of its minute.
  const int second = std::min(t.second, 59);
  s.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  s.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (second / 2));
  return s;
}

Image make_image(Format format, std::string_view label, const std::vector<File>& files) {
  Image img;
  const Geometry& g = geometry(format);
  const std::size_t entries = files.size() + (label.empty() ? 0U : 1U);
  if (entries > g.root_entries) {
    img.error = std::to_string(files.size()) + " files do not fit the root directory of a " +
                g.name + " disk";
    return img;
  }
  const std::uint64_t clusters = std::accumulate(
      files.begin(), files.end(), std::uint64_t{0},
      [format](std::uint64_t n, const File& f) { return n + clusters_for(format, f.data.size()); });
  if (clusters > data_clusters(format)) {
    img.error = "the files do not fit on one " + std::string(g.name) + " disk";
    return img;
  }

  img.bytes.assign(image_size(format), 0);
  std::uint8_t* const b = img.bytes.data();

  // The boot sector: jump over the parameter block, OEM name, BIOS
  // parameter block with the geometry of the table, the extended block
  // (drive 0x00, signature 0x29, serial, label, "FAT12   "), the boot
  // program, the signature 0x55 0xAA.
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  copy_text(b + 3, "MSWIN4.1");
  store_le16(b + 0x0B, sector_size);
  b[0x0D] = g.sectors_per_cluster;
  store_le16(b + 0x0E, reserved_sectors);
  b[0x10] = static_cast<std::uint8_t>(fat_copies);
  store_le16(b + 0x11, g.root_entries);
  store_le16(b + 0x13, g.total_sectors);
  b[0x15] = g.media;
  store_le16(b + 0x16, g.sectors_per_fat);
  store_le16(b + 0x18, g.sectors_per_track);
  store_le16(b + 0x1A, g.heads);
  // 0x1C hidden sectors and 0x20 the 32-bit sector count stay 0; 0x24 the
  // drive number is 0x00, the first floppy drive.
  b[0x26] = 0x29;
  const std::array<char, 11> boot_name =
      label.empty() ? padded_label("NO NAME") : padded_label(label);
  std::memcpy(b + boot_label, boot_name.data(), boot_name.size());
  copy_text(b + 0x36, "FAT12   ");
  std::memcpy(b + boot_code, boot_program, sizeof boot_program);
  std::memcpy(b + boot_code + sizeof boot_program, boot_message, sizeof boot_message);
  b[0x1FE] = 0x55;
  b[0x1FF] = 0xAA;

  // The first FAT: the media byte, the end mark, then one chain per file
  // over consecutive clusters.
  std::uint8_t* const fat = b + sector_offset(reserved_sectors);
  set_fat_entry(fat, 0, static_cast<std::uint16_t>(0xF00U | g.media));
  set_fat_entry(fat, 1, end_of_chain);
  std::uint8_t* dir = b + sector_offset(reserved_sectors + fat_copies * g.sectors_per_fat);
  std::uint8_t* const data = b + sector_offset(first_data_sector(g));

  const auto later = [](const File& x, const File& y) {
    return x.stamp.date < y.stamp.date ||
           (x.stamp.date == y.stamp.date && x.stamp.time < y.stamp.time);
  };
  const auto last = std::max_element(files.begin(), files.end(), later);
  const DosStamp newest = last == files.end() ? DosStamp{} : last->stamp;
  if (!label.empty()) {
    const std::array<char, 11> name = padded_label(label);
    std::memcpy(dir, name.data(), name.size());
    dir[11] = attr_volume;
    store_le16(dir + 22, newest.time);
    store_le16(dir + 24, newest.date);
    dir += dir_entry_size;
  }

  std::uint32_t next = first_cluster;
  for (const File& f : files) {
    const auto count = static_cast<std::uint32_t>(clusters_for(format, f.data.size()));
    const std::array<char, 11> name = entry_name(f.name);
    std::memcpy(dir, name.data(), name.size());
    dir[11] = attr_archive;
    store_le16(dir + 22, f.stamp.time);
    store_le16(dir + 24, f.stamp.date);
    // An empty file has no cluster: its first cluster is 0. A FAT12
    // cluster number fits 12 bits.
    store_le16(dir + 26, static_cast<std::uint16_t>(count == 0 ? 0 : next));
    store_le32(dir + 28, static_cast<std::uint32_t>(f.data.size()));
    dir += dir_entry_size;
    if (!f.data.empty())
      std::memcpy(data + std::size_t{next - first_cluster} * cluster_size(format), f.data.data(),
                  f.data.size());
    for (std::uint32_t k = 0; k < count; ++k, ++next)
      set_fat_entry(fat, next,
                    k + 1 == count ? end_of_chain : static_cast<std::uint16_t>(next + 1));
  }
  std::memcpy(fat + sector_offset(g.sectors_per_fat), fat, sector_offset(g.sectors_per_fat));

  segacopier::Crc32 crc;
  crc.update(b, img.bytes.size());
  store_le32(b + boot_serial, crc.value());
  return img;
}

}  // namespace fat12
