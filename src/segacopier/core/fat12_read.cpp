#include "segacopier/core/fat12_read.h"

#include <algorithm>
#include <array>

#include "segacopier/core/bytes.h"

namespace fat12 {
namespace {

using segacopier::load_le16;
using segacopier::load_le32;

constexpr std::size_t entry_bytes = 32;
constexpr std::uint32_t most_clusters = 4084;  // FAT12 ends below 4,085 clusters
constexpr std::uint16_t bad_cluster = 0xFF7;
constexpr std::uint16_t chain_end = 0xFF8;  // 0xFF8 to 0xFFF end a chain
constexpr std::uint8_t attr_long_name = 0x0F;
constexpr std::uint8_t attr_volume = 0x08;
constexpr std::uint8_t attr_directory = 0x10;
constexpr std::uint8_t deleted = 0xE5;
constexpr std::size_t long_name_units = 13;  // UTF-16 units in one VFAT entry
constexpr int deepest = 32;                  // directory levels read

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string trimmed(const std::uint8_t* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    // A byte outside printable ASCII (a code-page letter) is shown as '?'.
    s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return s;
}

// "BASE.EXT", or "BASE" without an extension.
std::string dotted(std::string base, const std::string& ext) {
  if (!ext.empty()) base.append(".").append(ext);
  return base;
}

// Entry `cluster` of the FAT at `fat`: two 12-bit entries in three bytes,
// the even one in the low 12 bits.
std::uint16_t fat_entry(const std::uint8_t* fat, std::uint32_t cluster) {
  const std::uint16_t pair = load_le16(&fat[std::size_t{cluster} * 3 / 2]);
  return static_cast<std::uint16_t>(cluster % 2 == 0 ? pair & 0xFFFU : pair >> 4);
}

void put_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 units up to the first 0x0000 as UTF-8; a surrogate without its
// partner is U+FFFD.
std::string utf8_of(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    const std::uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00U));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

// The check byte of a short name that its VFAT entries carry.
std::uint8_t name_checksum(const std::uint8_t* name) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 11; ++i) sum = (((sum & 1U) << 7) | ((sum & 0xFFU) >> 1)) + name[i];
  return static_cast<std::uint8_t>(sum);
}

// The VFAT entries before a short entry, gathered from the last part (the
// first on the disk, flagged 0x40) down to part 1.
class LongName {
 public:
  void reset() { next_ = 0; }

  void add(const std::uint8_t* e) {
    const unsigned order = e[0] & 0x1FU;
    if ((e[0] & 0x40U) != 0) {
      if (order == 0 || order > 20) {
        reset();
        return;
      }
      units_.assign(order * long_name_units, 0xFFFF);
      check_ = e[13];
      next_ = order;
    } else if (next_ == 0 || order != next_ - 1 || e[13] != check_) {
      reset();
      return;
    }
    static constexpr std::array<std::size_t, long_name_units> at = {1,  3,  5,  7,  9,  14, 16,
                                                                    18, 20, 22, 24, 28, 30};
    for (std::size_t k = 0; k < long_name_units; ++k)
      units_[(order - 1) * long_name_units + k] = load_le16(e + at[k]);
    next_ = order;
  }

  // The long name of the short entry `e`, when the parts are complete and
  // were written for that short name; empty otherwise.
  std::string take(const std::uint8_t* e) {
    const bool whole = next_ == 1 && check_ == name_checksum(e);
    reset();
    return whole ? utf8_of(units_) : std::string();
  }

 private:
  std::vector<std::uint16_t> units_;
  std::uint8_t check_ = 0;
  unsigned next_ = 0;  // the part expected after the last one read (0: none)
};

class Reader {
 public:
  Reader(const std::uint8_t* image, Disk& disk)
      : image_(image), disk_(disk), boot_(disk.boot), owner_(boot_.clusters + 2, -1) {}

  [[nodiscard]] std::uint16_t fat(std::uint32_t cluster, unsigned copy = 0) const {
    return fat_entry(sector_start(boot_.reserved_sectors + copy * boot_.sectors_per_fat), cluster);
  }

  void read_root() {
    Directory root;
    const std::uint8_t* p = sector_start(boot_.root_sector);
    root.bytes.assign(p, p + std::size_t{boot_.root_entries} * entry_bytes);
    read_directories(std::move(root));
  }

  void compare_fats() {
    for (unsigned copy = 1; copy < boot_.fats; ++copy) {
      std::uint32_t first = 0;
      std::uint32_t count = 0;
      for (std::uint32_t c = 2; c < boot_.clusters + 2; ++c) {
        if (fat(c, copy) == fat(c)) continue;
        if (count++ == 0) first = c;
      }
      if (count == 0) continue;
      const int who = owner_[first];
      Damage d{who < 0 ? std::string() : entry(who).path, first, ""};
      d.text =
          "FAT " + std::to_string(copy + 1) + " differs from FAT 1 at " + std::to_string(count) +
          (count == 1 ? " cluster" : " clusters") + ", the first cluster " + std::to_string(first) +
          (who < 0 ? std::string(", which is in no file's chain") : ", in the chain of " + d.file) +
          ": which copy is right cannot be told";
      if (who >= 0) entry(who).damaged = true;
      disk_.damage.push_back(d);
    }
  }

 private:
  Entry& entry(int index) { return disk_.entries[static_cast<std::size_t>(index)]; }

  void damage(int index, std::uint32_t cluster, const std::string& what) {
    Entry& e = entry(index);
    e.damaged = true;
    disk_.damage.push_back({e.path, cluster, e.path + ": " + what});
  }

  // Claims the chain of entry `index` from its first cluster; a break in it
  // is damage of that entry and ends the walk.
  std::vector<std::uint16_t> walk(int index) {
    std::vector<std::uint16_t> chain;
    const std::uint32_t last = boot_.clusters + 1;
    const std::string area = "the data area (clusters 2 to " + std::to_string(last) + ")";
    std::uint32_t c = entry(index).first_cluster;
    if (c < 2 || c > last) {
      damage(index, c, "its first cluster, " + std::to_string(c) + ", lies outside " + area);
      return chain;
    }
    for (;;) {
      if (owner_[c] == index) {
        damage(index, c,
               "its chain loops: after cluster " + std::to_string(chain.back()) +
                   " it comes back to cluster " + std::to_string(c));
        return chain;
      }
      if (owner_[c] >= 0) {
        const int other = owner_[c];
        damage(index, c,
               "cluster " + std::to_string(c) + " of its chain is also in the chain of " +
                   entry(other).path);
        damage(other, c,
               "cluster " + std::to_string(c) + " of its chain is also in the chain of " +
                   entry(index).path);
        return chain;
      }
      owner_[c] = index;
      chain.push_back(static_cast<std::uint16_t>(c));
      const std::uint16_t next = fat(c);
      if (next >= chain_end) return chain;
      if (next == 0) {
        damage(index, c,
               "cluster " + std::to_string(c) + " of its chain is marked free in the FAT");
        return chain;
      }
      if (next == bad_cluster) {
        damage(index, c, "cluster " + std::to_string(c) + " of its chain is marked bad");
        return chain;
      }
      if (next < 2 || next > last) {
        damage(index, c,
               "its chain leaves the disk: cluster " + std::to_string(c) + " leads to " +
                   std::to_string(next) + ", outside " + area);
        return chain;
      }
      c = next;
    }
  }

  // A directory being read: its bytes, the next entry, its path, its depth
  // (the root 0) and the VFAT entries gathered before the next short entry.
  struct Directory {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    std::string path;
    int depth = 0;
    LongName long_name;
  };

  // Reads the directories depth first, each directory's entries right
  // after its own, with a stack of the directories being read.
  void read_directories(Directory root) {
    std::vector<Directory> open;
    open.push_back(std::move(root));
    while (!open.empty()) {
      Directory& dir = open.back();
      if (dir.at + entry_bytes > dir.bytes.size() || dir.bytes[dir.at] == 0x00) {
        open.pop_back();  // no entry after a first byte 0x00
        continue;
      }
      const std::uint8_t* e = dir.bytes.data() + dir.at;
      dir.at += entry_bytes;
      if (e[0] == deleted) {
        dir.long_name.reset();
        continue;
      }
      const std::uint8_t attr = e[11];
      if ((attr & 0x3FU) == attr_long_name) {
        dir.long_name.add(e);
        continue;
      }
      if ((attr & attr_volume) != 0) {
        if (dir.depth == 0 && disk_.label.empty()) disk_.label = trimmed(e, 11);
        dir.long_name.reset();
        continue;
      }
      std::array<std::uint8_t, 11> raw{};
      std::copy(e, e + 11, raw.begin());
      if (raw[0] == 0x05) raw[0] = deleted;  // a name that starts with the byte 0xE5
      const std::string base = trimmed(raw.data(), 8);
      const std::string ext = trimmed(raw.data() + 8, 3);
      if (base == "." || base == "..") {
        dir.long_name.reset();
        continue;
      }
      Entry f;
      f.short_name = dotted(base, ext);
      f.long_name = dir.long_name.take(e);
      f.name = !f.long_name.empty() ? f.long_name
                                    : dotted((e[12] & 0x08U) != 0 ? lower(base) : base,
                                             (e[12] & 0x10U) != 0 ? lower(ext) : ext);
      f.path = dir.path.empty() ? f.name : dir.path + "/" + f.name;
      f.directory = (attr & attr_directory) != 0;
      f.first_cluster = load_le16(e + 26);
      f.size = f.directory ? 0 : load_le32(e + 28);
      const int depth = dir.depth + 1;
      disk_.entries.push_back(f);
      const auto index = static_cast<int>(disk_.entries.size() - 1);
      if (!f.directory) {
        check_file(index);
        continue;
      }
      Directory sub;
      if (read_subdirectory(index, depth, &sub.bytes)) {
        sub.path = f.path;
        sub.depth = depth;
        open.push_back(std::move(sub));  // `dir` is not used after this
      }
    }
  }

  void check_file(int index) {
    const std::uint32_t size = entry(index).size;
    const auto need = static_cast<std::uint32_t>((std::uint64_t{size} + boot_.cluster_bytes() - 1) /
                                                 boot_.cluster_bytes());
    if (entry(index).first_cluster == 0) {
      if (size != 0)
        damage(index, 0,
               "its entry says " + std::to_string(size) + " bytes but gives it no cluster");
      return;
    }
    const std::size_t damage_before = disk_.damage.size();
    const std::vector<std::uint16_t> chain = walk(index);
    if (disk_.damage.size() != damage_before || chain.size() == need) return;
    damage(index, chain.front(),
           "its entry says " + std::to_string(size) + " bytes, " + std::to_string(need) +
               (need == 1 ? " cluster" : " clusters") + ", but its chain from cluster " +
               std::to_string(chain.front()) + " holds " + std::to_string(chain.size()));
  }

  // Claims the chain of the directory entry `index` and gives its bytes;
  // false when it is damaged or too deep to be read.
  bool read_subdirectory(int index, int depth, std::vector<std::uint8_t>* bytes) {
    if (entry(index).first_cluster == 0) {
      damage(index, 0, "the directory's entry gives it no cluster");
      return false;
    }
    const std::size_t damage_before = disk_.damage.size();
    const std::vector<std::uint16_t> chain = walk(index);
    if (disk_.damage.size() != damage_before) return false;
    if (depth > deepest) {
      damage(index, chain.front(),
             "directories nested deeper than " + std::to_string(deepest) + " levels are not read");
      return false;
    }
    bytes->reserve(chain.size() * boot_.cluster_bytes());
    for (const std::uint16_t c : chain) {
      const std::uint8_t* p = cluster_start(c);
      bytes->insert(bytes->end(), p, p + boot_.cluster_bytes());
    }
    return true;
  }

  [[nodiscard]] const std::uint8_t* sector_start(std::uint32_t sector) const {
    return &image_[std::size_t{sector} * boot_.bytes_per_sector];
  }

  [[nodiscard]] const std::uint8_t* cluster_start(std::uint32_t cluster) const {
    return sector_start(boot_.data_sector + (cluster - 2) * boot_.sectors_per_cluster);
  }

  const std::uint8_t* image_;
  Disk& disk_;
  const BootSector& boot_;
  std::vector<int> owner_;  // the entry whose chain holds each cluster, -1 for none
};

}  // namespace

BootRead read_boot_sector(const std::uint8_t* image, std::size_t size) {
  BootRead r;
  BootSector& b = r.boot;
  if (size < 512) {
    r.error = "is " + std::to_string(size) + " bytes, shorter than a boot sector";
    return r;
  }
  if (image[510] != 0x55 || image[511] != 0xAA) {
    r.error = "has no boot sector signature (0x55 0xAA at byte 510)";
    return r;
  }
  b.bytes_per_sector = load_le16(image + 0x0B);
  b.sectors_per_cluster = image[0x0D];
  b.reserved_sectors = load_le16(image + 0x0E);
  b.fats = image[0x10];
  b.root_entries = load_le16(image + 0x11);
  b.total_sectors = load_le16(image + 0x13);
  if (b.total_sectors == 0) b.total_sectors = load_le32(image + 0x20);
  b.media = image[0x15];
  b.sectors_per_fat = load_le16(image + 0x16);
  b.sectors_per_track = load_le16(image + 0x18);
  b.heads = load_le16(image + 0x1A);
  if (image[0x26] == 0x29) b.label = trimmed(image + 0x2B, 11);

  const std::string bad = "the boot sector is not one of a FAT12 disk: ";
  const auto field = [](const char* what, std::uint32_t v) {
    return std::string(what) + " is " + std::to_string(v);
  };
  if (b.bytes_per_sector < 512 || b.bytes_per_sector > 4096 || !power_of_two(b.bytes_per_sector)) {
    r.error = bad + field("bytes per sector", b.bytes_per_sector) + " (512 to 4096, a power of 2)";
  } else if (!power_of_two(b.sectors_per_cluster)) {
    r.error = bad + field("sectors per cluster", b.sectors_per_cluster) + " (a power of 2)";
  } else if (b.reserved_sectors == 0) {
    r.error = bad + "no reserved sector for itself";
  } else if (b.fats == 0) {
    r.error = bad + "no FAT";
  } else if (b.sectors_per_fat == 0) {
    r.error = bad + field("sectors per FAT", 0);
  } else if (b.root_entries == 0) {
    r.error = bad + "no root directory entries";
  } else if (b.media != 0xF0 && b.media < 0xF8) {
    r.error = bad + "media byte 0x" + "0123456789ABCDEF"[b.media >> 4] +
              "0123456789ABCDEF"[b.media & 0xF] + " (0xF0 or 0xF8 to 0xFF)";
  }
  if (!r.ok()) return r;

  const std::uint32_t root_sectors =
      (std::uint32_t{b.root_entries} * 32 + b.bytes_per_sector - 1) / b.bytes_per_sector;
  b.root_sector = b.reserved_sectors + std::uint32_t{b.fats} * b.sectors_per_fat;
  b.data_sector = b.root_sector + root_sectors;
  if (b.data_sector >= b.total_sectors) {
    r.error = bad + "its " + std::to_string(b.total_sectors) +
              " sectors leave no room for data after the FATs and the root directory";
    return r;
  }
  b.clusters = (b.total_sectors - b.data_sector) / b.sectors_per_cluster;
  if (b.clusters == 0 || b.clusters > most_clusters) {
    r.error = bad + std::to_string(b.clusters) + " clusters (FAT12 has 1 to 4084)";
    return r;
  }
  if ((std::uint64_t{b.clusters} + 2) * 3 >
      std::uint64_t{b.sectors_per_fat} * b.bytes_per_sector * 2) {
    r.error = bad + "a FAT of " + std::to_string(b.sectors_per_fat) + " sectors cannot hold its " +
              std::to_string(b.clusters) + " clusters";
    return r;
  }
  const std::uint64_t says = std::uint64_t{b.total_sectors} * b.bytes_per_sector;
  if (says != size) {
    r.error = "the boot sector says " + std::to_string(b.total_sectors) + " sectors of " +
              std::to_string(b.bytes_per_sector) + " bytes, " + std::to_string(says) +
              " bytes, but the image is " + std::to_string(size) + " bytes";
  }
  return r;
}

bool is_floppy_image(const std::uint8_t* image, std::size_t size) {
  return size <= largest_image && read_boot_sector(image, size).ok();
}

bool is_floppy_boot_sector(const std::uint8_t* sector, std::uint64_t image_size) {
  // read_boot_sector() reads nothing past byte 511 of the image.
  return image_size >= 512 && image_size <= largest_image &&
         read_boot_sector(sector, static_cast<std::size_t>(image_size)).ok();
}

Disk read_disk(const std::uint8_t* image, std::size_t size) {
  Disk disk;
  const BootRead boot = read_boot_sector(image, size);
  disk.boot = boot.boot;
  if (!boot.ok()) {
    disk.error = boot.error;
    return disk;
  }
  Reader reader(image, disk);
  reader.read_root();
  reader.compare_fats();
  return disk;
}

FileData read_file(const std::uint8_t* image, std::size_t size, const Disk& disk,
                   const Entry& entry) {
  FileData f;
  const BootSector& b = disk.boot;
  if (entry.directory) {
    f.error = entry.path + ": is a directory";
    return f;
  }
  if (entry.damaged) {
    f.error = entry.path + ": is damaged, not read";
    return f;
  }
  if (!disk.ok() || std::size_t{b.total_sectors} * b.bytes_per_sector != size) {
    f.error = entry.path + ": the image is not the one its disk was read from";
    return f;
  }
  f.bytes.reserve(entry.size);
  const Disk& d = disk;
  std::uint32_t c = entry.first_cluster;
  std::uint32_t steps = 0;
  while (f.bytes.size() < entry.size) {
    if (c < 2 || c > d.boot.clusters + 1 || ++steps > d.boot.clusters) {
      f.bytes.clear();
      f.error = entry.path + ": its chain breaks at cluster " + std::to_string(c);
      return f;
    }
    const std::uint8_t* p =
        &image[(std::size_t{b.data_sector} + std::size_t{c - 2} * b.sectors_per_cluster) *
               b.bytes_per_sector];
    const std::size_t n = std::min<std::size_t>(b.cluster_bytes(), entry.size - f.bytes.size());
    f.bytes.insert(f.bytes.end(), p, p + n);
    c = fat_entry(&image[std::size_t{b.reserved_sectors} * b.bytes_per_sector], c);
  }
  return f;
}

}  // namespace fat12
