// Tests of the FAT12 reader on images in memory: images laid out by this
// project's writer, a disk put together entry by entry here (long names,
// deleted entries, a subdirectory, name case flags), and both of them
// damaged by hand. The expected geometry is the one fsck.fat reports for
// the same disks made by mkfs.fat; images made by mkfs.fat and mcopy are read
// in fat12_tools_test.cpp.

#include "segacopier/core/fat12_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "segacopier/core/fat12.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes v(n);
  std::uint32_t x = seed * 2654435761U + 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245U + 12345U;
    v[i] = static_cast<std::uint8_t>(x >> 23);
  }
  return v;
}

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Sets entry `cluster` of the FAT that starts at byte `fat`: 12 bits per
// entry, two entries in three bytes, the even one in the low 12 bits.
void SetFat(Bytes& b, std::size_t fat, std::uint32_t cluster, std::uint32_t value) {
  const std::size_t at = fat + cluster * 3 / 2;
  if (cluster % 2 == 0) {
    b[at] = static_cast<std::uint8_t>(value & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((b[at + 1] & 0xF0) | (value >> 8));
  } else {
    b[at] = static_cast<std::uint8_t>((b[at] & 0x0F) | ((value & 0x0F) << 4));
    b[at + 1] = static_cast<std::uint8_t>(value >> 4);
  }
}

// A directory entry: 11 name bytes, attributes, case flags, first cluster, size.
void PutEntry(Bytes& b, std::size_t at, const std::string& name11, std::uint8_t attr,
              std::uint32_t cluster, std::uint32_t size, std::uint8_t case_flags = 0) {
  ASSERT_EQ(name11.size(), 11U);
  for (std::size_t i = 0; i < 11; ++i) b[at + i] = static_cast<std::uint8_t>(name11[i]);
  b[at + 11] = attr;
  b[at + 12] = case_flags;
  Put16(b, at + 26, cluster);
  Put32(b, at + 28, size);
}

// A VFAT entry: part `order` (0x40 added to the last), 13 UTF-16 units.
void PutLongEntry(Bytes& b, std::size_t at, std::uint8_t order, std::uint8_t check,
                  const std::vector<std::uint16_t>& units) {
  ASSERT_EQ(units.size(), 13U);
  static const std::size_t places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  b[at] = order;
  b[at + 11] = 0x0F;
  b[at + 13] = check;
  for (std::size_t k = 0; k < 13; ++k) Put16(b, at + places[k], units[k]);
}

// The units of a literal, embedded zeros too, without its terminator.
template <std::size_t N>
std::vector<std::uint16_t> Units(const char16_t (&s)[N]) {
  return std::vector<std::uint16_t>(s, s + N - 1);
}

fat12::Disk Read(const Bytes& b) { return fat12::read_disk(b.data(), b.size()); }

const fat12::Entry* Find(const fat12::Disk& d, const std::string& path) {
  for (const fat12::Entry& e : d.entries)
    if (e.path == path) return &e;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The writer's images: the geometry fsck.fat reports for the same format
// made by mkfs.fat, the files in order in consecutive clusters, their bytes.

struct GeometryCase {
  fat12::Format format;
  std::uint32_t sectors, per_track, heads, per_cluster, root, per_fat, media;
  std::uint32_t data_sector, clusters;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << fat12::geometry(c.format).name; }

class Fat12ReadWriter : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Fat12ReadWriter, GeometryEntriesAndBytes) {
  const GeometryCase& c = GetParam();
  const std::uint32_t cluster = c.per_cluster * 512;
  // An empty file, one of a single byte, one of exactly a cluster, one of a
  // cluster and a byte, and one as large as the rest of the disk allows.
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"EMPTY", 0},
      {"ONE.B", 1},
      {"THOR.1", cluster},
      {"THOR.2", cluster + 1},
      {"REST.BIN", (c.clusters - 4) * cluster}};
  std::vector<fat12::File> files;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    files.push_back({sizes[i].first, Pattern(sizes[i].second, static_cast<unsigned>(i)), {}});
  const fat12::Image img = fat12::make_image(c.format, "GAMES 1", files);
  ASSERT_TRUE(img.ok()) << img.error;
  ASSERT_EQ(img.bytes.size(), c.sectors * 512);

  const fat12::Disk d = Read(img.bytes);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.boot.bytes_per_sector, 512U);
  EXPECT_EQ(d.boot.total_sectors, c.sectors);
  EXPECT_EQ(d.boot.sectors_per_track, c.per_track);
  EXPECT_EQ(d.boot.heads, c.heads);
  EXPECT_EQ(d.boot.sectors_per_cluster, c.per_cluster);
  EXPECT_EQ(d.boot.root_entries, c.root);
  EXPECT_EQ(d.boot.sectors_per_fat, c.per_fat);
  EXPECT_EQ(d.boot.media, c.media);
  EXPECT_EQ(d.boot.fats, 2U);
  EXPECT_EQ(d.boot.data_sector, c.data_sector);
  EXPECT_EQ(d.boot.clusters, c.clusters);
  EXPECT_EQ(d.boot.label, "GAMES 1");
  EXPECT_EQ(d.label, "GAMES 1");
  EXPECT_TRUE(d.damage.empty()) << d.damage.front().text;
  ASSERT_EQ(d.entries.size(), sizes.size());
  // Clusters from 2 in order: EMPTY none, ONE.B 2, THOR.1 3, THOR.2 4 and 5, REST.BIN from 6.
  const std::uint16_t first[] = {0, 2, 3, 4, 6};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const fat12::Entry& e = d.entries[i];
    SCOPED_TRACE(sizes[i].first);
    EXPECT_EQ(e.path, sizes[i].first);
    EXPECT_EQ(e.name, sizes[i].first);
    EXPECT_EQ(e.short_name, sizes[i].first);
    EXPECT_EQ(e.long_name, "");
    EXPECT_EQ(e.size, sizes[i].second);
    EXPECT_EQ(e.first_cluster, first[i]);
    EXPECT_FALSE(e.directory);
    EXPECT_FALSE(e.damaged);
    const fat12::FileData data = fat12::read_file(img.bytes.data(), img.bytes.size(), d, e);
    ASSERT_TRUE(data.ok()) << data.error;
    EXPECT_TRUE(data.bytes == files[i].data);
  }
  EXPECT_TRUE(fat12::is_floppy_image(img.bytes.data(), img.bytes.size()));
  // The boot sector alone tells it, given the image's size.
  const Bytes sector(img.bytes.begin(), img.bytes.begin() + 512);
  EXPECT_TRUE(fat12::is_floppy_boot_sector(sector.data(), img.bytes.size()));
  EXPECT_FALSE(fat12::is_floppy_boot_sector(sector.data(), img.bytes.size() + 512));
  EXPECT_FALSE(fat12::is_floppy_boot_sector(sector.data(), 511));
}

// 1.44m: 2880 sectors, 1 boot + 2 x 9 FAT + 14 root = data at 33, 2847
// clusters of 1 sector. 1.66m: 3320, 1 + 2 x 10 + 14 = 35, 3285 clusters of
// 1. 720k: 1440, 1 + 2 x 3 + 7 = 14, 713 clusters of 2.
INSTANTIATE_TEST_SUITE_P(
    Formats, Fat12ReadWriter,
    ::testing::Values(GeometryCase{fat12::Format::hd1440, 2880, 18, 2, 1, 224, 9, 0xF0, 33, 2847},
                      GeometryCase{fat12::Format::hd1660, 3320, 20, 2, 1, 224, 10, 0xF0, 35, 3285},
                      GeometryCase{fat12::Format::dd720, 1440, 9, 2, 2, 112, 3, 0xF9, 14, 713}));

// ---------------------------------------------------------------------------
// A 720k disk put together here entry by entry. Its layout: FAT 1 at byte
// 512, FAT 2 at 2048, the root directory at 3584 (sector 7), cluster 2 at
// 7168 (sector 14), clusters of 1024 bytes.

constexpr std::size_t kFat1 = 512;
constexpr std::size_t kFat2 = 2048;
constexpr std::size_t kRoot = 3584;
constexpr std::size_t kData = 7168;
constexpr std::size_t kCluster = 1024;

std::size_t ClusterAt(std::uint32_t c) { return kData + (c - 2) * kCluster; }

void SetBothFats(Bytes& b, std::uint32_t cluster, std::uint32_t value) {
  SetFat(b, kFat1, cluster, value);
  SetFat(b, kFat2, cluster, value);
}

void PutData(Bytes& b, std::uint32_t first, const Bytes& data) {
  std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(ClusterAt(first)));
}

struct HandDisk {
  Bytes image;
  Bytes sonic = Pattern(1500, 11);  // clusters 2, 3
  Bytes thor = Pattern(3000, 12);   // clusters 5, 6, 7
  Bytes mgd2 = Pattern(1024, 13);   // cluster 9, in GAMES (cluster 8)
  Bytes b = {0x42};                 // cluster 10, in GAMES
};

HandDisk MakeHandDisk() {
  HandDisk h;
  const fat12::Image blank = fat12::make_image(fat12::Format::dd720, "", {});
  h.image = blank.bytes;
  Bytes& b = h.image;
  // "Sönic the Hedgehog 3.bin" in two VFAT parts, the last first.
  PutLongEntry(b, kRoot + 0, 0x42, 0x5B, Units(u"gehog 3.bin\0\xFFFF"));
  PutLongEntry(b, kRoot + 32, 0x01, 0x5B, Units(u"S\u00F6nic the Hed"));
  PutEntry(b, kRoot + 64, "SNICTH~1BIN", 0x20, 2, 1500);
  // A deleted file: skipped, though its entry still holds a size and a cluster.
  PutEntry(b, kRoot + 96, "\xE5UMMY   TXT", 0x20, 4, 10);
  // A short name in lower case by its flags (0x08 name, 0x10 extension).
  PutEntry(b, kRoot + 128, "THOR    1  ", 0x20, 5, 3000, 0x18);
  // A name whose first byte is 0xE5, kept as 0x05: not deleted.
  PutEntry(b, kRoot + 160,
           "\x05"
           "ABC    DAT",
           0x20, 0, 0);
  PutEntry(b, kRoot + 192, "GAMES      ", 0x10, 8, 0);
  PutEntry(b, kRoot + 224, "MYDISK     ", 0x08, 0, 0);
  // Past the end mark (first byte 0x00 at kRoot + 256) nothing is read.
  PutEntry(b, kRoot + 288, "LOST    BIN", 0x20, 11, 5);

  const std::size_t games = ClusterAt(8);
  PutEntry(b, games + 0, ".          ", 0x10, 8, 0);
  PutEntry(b, games + 32, "..         ", 0x10, 0, 0);
  PutEntry(b, games + 64, "MD08017A008", 0x20, 9, 1024);
  // A VFAT entry whose check byte belongs to another short name is no long name.
  PutLongEntry(b, games + 96, 0x41, 0x00, Units(u"Orphan\0\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF"));
  PutEntry(b, games + 128, "B       BIN", 0x20, 10, 1);

  for (const auto& [c, next] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {2, 3}, {3, 0xFFF}, {5, 6}, {6, 7}, {7, 0xFFF}, {8, 0xFFF}, {9, 0xFFF}, {10, 0xFFF}})
    SetBothFats(b, c, next);
  PutData(b, 2, h.sonic);
  PutData(b, 5, h.thor);
  PutData(b, 9, h.mgd2);
  PutData(b, 10, h.b);
  return h;
}

TEST(Fat12ReadHand, NamesDirectoriesAndBytes) {
  const HandDisk h = MakeHandDisk();
  const fat12::Disk d = Read(h.image);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_TRUE(d.damage.empty()) << d.damage.front().text;
  EXPECT_EQ(d.label, "MYDISK");
  EXPECT_EQ(d.boot.label, "NO NAME");

  struct Want {
    const char* path;
    const char* name;
    const char* short_name;
    const char* long_name;
    std::uint32_t size;
    std::uint16_t cluster;
    bool directory;
    const Bytes* data;
  };
  const Want want[] = {
      {"S\xC3\xB6nic the Hedgehog 3.bin", "S\xC3\xB6nic the Hedgehog 3.bin", "SNICTH~1.BIN",
       "S\xC3\xB6nic the Hedgehog 3.bin", 1500, 2, false, &h.sonic},
      {"thor.1", "thor.1", "THOR.1", "", 3000, 5, false, &h.thor},
      {"?ABC.DAT", "?ABC.DAT", "?ABC.DAT", "", 0, 0, false, nullptr},
      {"GAMES", "GAMES", "GAMES", "", 0, 8, true, nullptr},
      {"GAMES/MD08017A.008", "MD08017A.008", "MD08017A.008", "", 1024, 9, false, &h.mgd2},
      {"GAMES/B.BIN", "B.BIN", "B.BIN", "", 1, 10, false, &h.b},
  };
  ASSERT_EQ(d.entries.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const fat12::Entry& e = d.entries[i];
    const Want& w = want[i];
    SCOPED_TRACE(w.path);
    EXPECT_EQ(e.path, w.path);
    EXPECT_EQ(e.name, w.name);
    EXPECT_EQ(e.short_name, w.short_name);
    EXPECT_EQ(e.long_name, w.long_name);
    EXPECT_EQ(e.size, w.size);
    EXPECT_EQ(e.first_cluster, w.cluster);
    EXPECT_EQ(e.directory, w.directory);
    EXPECT_FALSE(e.damaged);
    const fat12::FileData data = fat12::read_file(h.image.data(), h.image.size(), d, e);
    if (w.directory) {
      EXPECT_FALSE(data.ok());
    } else {
      ASSERT_TRUE(data.ok()) << data.error;
      EXPECT_TRUE(data.bytes == (w.data == nullptr ? Bytes{} : *w.data));
    }
  }
}

// ---------------------------------------------------------------------------
// Damage, each named by file and cluster. The 1.44m image holds A.1 (1500
// bytes: clusters 2, 3, 4), B.1 (600: 5, 6) and C.1 (512: 7); its FAT 1 is at
// byte 512, FAT 2 at 5120, the root directory at 9728.

constexpr std::size_t kHdFat1 = 512;
constexpr std::size_t kHdFat2 = 512 + 9 * 512;
constexpr std::size_t kHdRoot = 512 + 18 * 512;

struct DamageCase {
  const char* what;
  std::function<void(Bytes&)> harm;
  const char* file;  // the damaged file the first finding names, "" for the disk
  std::uint32_t cluster;
  const char* text;  // the first finding
  std::vector<std::string> intact;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class Fat12ReadDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Fat12ReadDamage, NamedAndRefused) {
  const DamageCase& c = GetParam();
  const std::vector<fat12::File> files = {
      {"A.1", Pattern(1500, 1), {}}, {"B.1", Pattern(600, 2), {}}, {"C.1", Pattern(512, 3), {}}};
  fat12::Image img = fat12::make_image(fat12::Format::hd1440, "", files);
  ASSERT_TRUE(img.ok());
  c.harm(img.bytes);
  const fat12::Disk d = Read(img.bytes);
  ASSERT_TRUE(d.ok()) << d.error;
  ASSERT_FALSE(d.damage.empty());
  EXPECT_EQ(d.damage.front().file, c.file);
  EXPECT_EQ(d.damage.front().cluster, c.cluster);
  EXPECT_EQ(d.damage.front().text, c.text);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fat12::Entry* e = Find(d, files[i].name);
    ASSERT_NE(e, nullptr) << files[i].name;
    const bool intact =
        std::find(c.intact.begin(), c.intact.end(), files[i].name) != c.intact.end();
    EXPECT_EQ(e->damaged, !intact) << files[i].name;
    const fat12::FileData data = fat12::read_file(img.bytes.data(), img.bytes.size(), d, *e);
    EXPECT_EQ(data.ok(), intact) << files[i].name;
    if (intact) {
      EXPECT_TRUE(data.bytes == files[i].data) << files[i].name;
    }
  }
}

void Both(Bytes& b, std::uint32_t cluster, std::uint32_t value) {
  SetFat(b, kHdFat1, cluster, value);
  SetFat(b, kHdFat2, cluster, value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fat12ReadDamage,
    ::testing::Values(
        DamageCase{"loop",
                   [](Bytes& b) { Both(b, 4, 3); },
                   "A.1",
                   3,
                   "A.1: its chain loops: after cluster 4 it comes back to cluster 3",
                   {"B.1", "C.1"}},
        DamageCase{"self loop",
                   [](Bytes& b) { Both(b, 7, 7); },
                   "C.1",
                   7,
                   "C.1: its chain loops: after cluster 7 it comes back to cluster 7",
                   {"A.1", "B.1"}},
        DamageCase{"leaves the disk",
                   [](Bytes& b) { Both(b, 3, 0xF00); },
                   "A.1",
                   3,
                   "A.1: its chain leaves the disk: cluster 3 leads to 3840, outside the data "
                   "area (clusters 2 to 2848)",
                   {"B.1", "C.1"}},
        DamageCase{"leads to cluster 1",
                   [](Bytes& b) { Both(b, 5, 1); },
                   "B.1",
                   5,
                   "B.1: its chain leaves the disk: cluster 5 leads to 1, outside the data area "
                   "(clusters 2 to 2848)",
                   {"A.1", "C.1"}},
        DamageCase{"free cluster",
                   [](Bytes& b) { Both(b, 3, 0); },
                   "A.1",
                   3,
                   "A.1: cluster 3 of its chain is marked free in the FAT",
                   {"B.1", "C.1"}},
        DamageCase{"bad cluster",
                   [](Bytes& b) { Both(b, 5, 0xFF7); },
                   "B.1",
                   5,
                   "B.1: cluster 5 of its chain is marked bad",
                   {"A.1", "C.1"}},
        // B.1 runs on into C.1's cluster: B.1's chain is then too long for
        // its size, and C.1 starts in a cluster that B.1 holds.
        DamageCase{"cluster used twice",
                   [](Bytes& b) { Both(b, 6, 7); },
                   "B.1",
                   5,
                   "B.1: its entry says 600 bytes, 2 clusters, but its chain from cluster 5 "
                   "holds 3",
                   {"A.1"}},
        DamageCase{"first cluster used twice",
                   [](Bytes& b) { Put16(b, kHdRoot + 64 + 26, 3); },
                   "C.1",
                   3,
                   "C.1: cluster 3 of its chain is also in the chain of A.1",
                   {"B.1"}},
        DamageCase{"size larger than the chain",
                   [](Bytes& b) { Put32(b, kHdRoot + 28, 3000); },
                   "A.1",
                   2,
                   "A.1: its entry says 3000 bytes, 6 clusters, but its chain from cluster 2 "
                   "holds 3",
                   {"B.1", "C.1"}},
        DamageCase{"size smaller than the chain",
                   [](Bytes& b) { Put32(b, kHdRoot + 28, 1024); },
                   "A.1",
                   2,
                   "A.1: its entry says 1024 bytes, 2 clusters, but its chain from cluster 2 "
                   "holds 3",
                   {"B.1", "C.1"}},
        DamageCase{"first cluster outside",
                   [](Bytes& b) { Put16(b, kHdRoot + 32 + 26, 4000); },
                   "B.1",
                   4000,
                   "B.1: its first cluster, 4000, lies outside the data area (clusters 2 to "
                   "2848)",
                   {"A.1", "C.1"}},
        DamageCase{"size and no cluster",
                   [](Bytes& b) { Put16(b, kHdRoot + 64 + 26, 0); },
                   "C.1",
                   0,
                   "C.1: its entry says 512 bytes but gives it no cluster",
                   {"A.1", "B.1"}},
        DamageCase{"FATs differ",
                   [](Bytes& b) { SetFat(b, kHdFat2, 5, 0xFFF); },
                   "B.1",
                   5,
                   "FAT 2 differs from FAT 1 at 1 cluster, the first cluster 5, in the chain of "
                   "B.1: which copy is right cannot be told",
                   {"A.1", "C.1"}},
        DamageCase{"FATs differ in no file",
                   [](Bytes& b) {
                     SetFat(b, kHdFat2, 100, 0xFFF);
                     SetFat(b, kHdFat2, 2000, 0xFFF);
                   },
                   "",
                   100,
                   "FAT 2 differs from FAT 1 at 2 clusters, the first cluster 100, which is in "
                   "no file's chain: which copy is right cannot be told",
                   {"A.1", "B.1", "C.1"}}),
    [](const ::testing::TestParamInfo<DamageCase>& i) {
      std::string n = i.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(Fat12ReadHand, DamageInASubdirectory) {
  HandDisk h = MakeHandDisk();
  // GAMES/B.BIN's chain goes on into THOR.1's last cluster.
  SetBothFats(h.image, 10, 7);
  const fat12::Disk d = Read(h.image);
  ASSERT_TRUE(d.ok()) << d.error;
  ASSERT_EQ(d.damage.size(), 2U);
  EXPECT_EQ(d.damage[0].text, "GAMES/B.BIN: cluster 7 of its chain is also in the chain of thor.1");
  EXPECT_EQ(d.damage[1].text, "thor.1: cluster 7 of its chain is also in the chain of GAMES/B.BIN");
  EXPECT_EQ(d.damage[0].cluster, 7U);
  EXPECT_FALSE(Find(d, "GAMES/MD08017A.008")->damaged);
}

TEST(Fat12ReadHand, DirectoryThatContainsItself) {
  HandDisk h = MakeHandDisk();
  // A subdirectory entry in GAMES that points back at GAMES's own cluster.
  PutEntry(h.image, ClusterAt(8) + 160, "AGAIN      ", 0x10, 8, 0);
  const fat12::Disk d = Read(h.image);
  ASSERT_TRUE(d.ok()) << d.error;
  ASSERT_FALSE(d.damage.empty());
  EXPECT_EQ(d.damage[0].text, "GAMES/AGAIN: cluster 8 of its chain is also in the chain of GAMES");
}

// ---------------------------------------------------------------------------
// Boot sectors that are not those of a FAT12 disk.

struct BootCase {
  const char* what;
  std::function<void(Bytes&)> harm;
  const char* error;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.what; }

class Fat12ReadBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(Fat12ReadBoot, Refused) {
  const fat12::Image img = fat12::make_image(fat12::Format::hd1440, "", {});
  ASSERT_TRUE(img.ok());
  Bytes b = img.bytes;
  GetParam().harm(b);
  const fat12::Disk d = Read(b);
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.error, GetParam().error);
  EXPECT_TRUE(d.entries.empty());
  EXPECT_FALSE(fat12::is_floppy_image(b.data(), b.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fat12ReadBoot,
    ::testing::Values(
        BootCase{"no signature", [](Bytes& b) { b[510] = 0; },
                 "has no boot sector signature (0x55 0xAA at byte 510)"},
        BootCase{"short", [](Bytes& b) { b.resize(300); },
                 "is 300 bytes, shorter than a boot sector"},
        BootCase{"one sector less", [](Bytes& b) { b.resize(b.size() - 512); },
                 "the boot sector says 2880 sectors of 512 bytes, 1474560 bytes, but the image "
                 "is 1474048 bytes"},
        BootCase{"sector count", [](Bytes& b) { Put16(b, 0x13, 2879); },
                 "the boot sector says 2879 sectors of 512 bytes, 1474048 bytes, but the image "
                 "is 1474560 bytes"},
        BootCase{"sector size 0", [](Bytes& b) { Put16(b, 0x0B, 0); },
                 "the boot sector is not one of a FAT12 disk: bytes per sector is 0 (512 to "
                 "4096, a power of 2)"},
        BootCase{"sector size 600", [](Bytes& b) { Put16(b, 0x0B, 600); },
                 "the boot sector is not one of a FAT12 disk: bytes per sector is 600 (512 to "
                 "4096, a power of 2)"},
        BootCase{"cluster of 3 sectors", [](Bytes& b) { b[0x0D] = 3; },
                 "the boot sector is not one of a FAT12 disk: sectors per cluster is 3 (a "
                 "power of 2)"},
        BootCase{"no reserved sector", [](Bytes& b) { Put16(b, 0x0E, 0); },
                 "the boot sector is not one of a FAT12 disk: no reserved sector for itself"},
        BootCase{"no FAT", [](Bytes& b) { b[0x10] = 0; },
                 "the boot sector is not one of a FAT12 disk: no FAT"},
        BootCase{"FAT of no sector", [](Bytes& b) { Put16(b, 0x16, 0); },
                 "the boot sector is not one of a FAT12 disk: sectors per FAT is 0"},
        BootCase{"no root entries", [](Bytes& b) { Put16(b, 0x11, 0); },
                 "the boot sector is not one of a FAT12 disk: no root directory entries"},
        BootCase{"media byte", [](Bytes& b) { b[0x15] = 0x12; },
                 "the boot sector is not one of a FAT12 disk: media byte 0x12 (0xF0 or 0xF8 to "
                 "0xFF)"},
        // 2880 - 1 - 2 x 1 - 14 = 2863 clusters need 4,298 bytes of FAT.
        BootCase{"FAT too small", [](Bytes& b) { Put16(b, 0x16, 1); },
                 "the boot sector is not one of a FAT12 disk: a FAT of 1 sectors cannot hold "
                 "its 2863 clusters"},
        BootCase{"FATs fill the disk", [](Bytes& b) { Put16(b, 0x16, 1440); },
                 "the boot sector is not one of a FAT12 disk: its 2880 sectors leave no room "
                 "for data after the FATs and the root directory"},
        // 8192 sectors in clusters of 1: 8192 - 33 = 8159 clusters, as many
        // as a FAT16 disk has.
        BootCase{"too many clusters for FAT12",
                 [](Bytes& b) {
                   b.resize(4096 * 512 * 2);
                   Put16(b, 0x13, 8192);
                 },
                 "the boot sector is not one of a FAT12 disk: 8159 clusters (FAT12 has 1 to "
                 "4084)"}),
    [](const ::testing::TestParamInfo<BootCase>& i) {
      std::string n = i.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(Fat12ReadBootSector, SizeFromThe32BitFieldAndLargerThanAFloppy) {
  // A disk of 8,000 sectors (more than a floppy) in clusters of 4: the
  // 16-bit count is 0 and the 32-bit one at 0x20 holds it. FAT12 and read,
  // but not taken as a floppy image.
  const fat12::Image img = fat12::make_image(fat12::Format::hd1440, "", {});
  Bytes b = img.bytes;
  b.resize(8000 * 512);
  Put16(b, 0x13, 0);
  Put32(b, 0x20, 8000);
  b[0x0D] = 4;
  const fat12::BootRead r = fat12::read_boot_sector(b.data(), b.size());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.boot.total_sectors, 8000U);
  // (8000 - 33) / 4
  EXPECT_EQ(r.boot.clusters, 1991U);
  EXPECT_FALSE(fat12::is_floppy_image(b.data(), b.size()));
  EXPECT_TRUE(Read(b).ok());
}

}  // namespace
