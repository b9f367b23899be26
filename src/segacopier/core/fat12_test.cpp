// Tests of the floppy image module that need no other program: short names
// and labels, the plan of disks, DOS dates, and the bytes of an image where
// the FAT12 layout fixes them. The same images checked by dosfstools and
// mtools are in fat12_tools_test.cpp.

#include "segacopier/core/fat12.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fat12::Format;

std::uint32_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

std::string Bytes(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// ---------------------------------------------------------------------------
// Geometry: the table's numbers and what follows from them (the data area
// as fsck.fat reports it for a disk made by mkfs.fat: 2847 clusters of 512
// bytes on a 1.44m disk, 3285 of 512 on a 1.66m disk, 713 of 1024 on a 720k
// disk).

TEST(Fat12Geometry, SizesOfTheFormats) {
  EXPECT_EQ(fat12::image_size(Format::hd1440), 1474560U);
  EXPECT_EQ(fat12::image_size(Format::hd1660), 1699840U);
  EXPECT_EQ(fat12::data_clusters(Format::hd1660), 3285U);
  EXPECT_EQ(fat12::capacity(Format::hd1660), 1681920U);
  EXPECT_EQ(fat12::image_size(Format::dd720), 737280U);
  EXPECT_EQ(fat12::data_clusters(Format::hd1440), 2847U);
  EXPECT_EQ(fat12::data_clusters(Format::dd720), 713U);
  EXPECT_EQ(fat12::capacity(Format::hd1440), 1457664U);
  EXPECT_EQ(fat12::capacity(Format::dd720), 730112U);
  EXPECT_EQ(fat12::clusters_for(Format::dd720, 0), 0U);
  EXPECT_EQ(fat12::clusters_for(Format::dd720, 1), 1U);
  EXPECT_EQ(fat12::clusters_for(Format::dd720, 1024), 1U);
  EXPECT_EQ(fat12::clusters_for(Format::dd720, 1025), 2U);
}

TEST(Fat12Geometry, FormatNames) {
  Format f = Format::dd720;
  EXPECT_TRUE(fat12::parse_format("1.44m", &f));
  EXPECT_EQ(f, Format::hd1440);
  EXPECT_TRUE(fat12::parse_format("720k", &f));
  EXPECT_EQ(f, Format::dd720);
  EXPECT_TRUE(fat12::parse_format("1.66m", &f));
  EXPECT_EQ(f, Format::hd1660);
  for (const char* bad : {"", "1.44M", "1440", "720K", "1.2m", "360k", "1.66M", "1.68m"})
    EXPECT_FALSE(fat12::parse_format(bad, &f)) << bad;
}

// ---------------------------------------------------------------------------
// Short names and labels

// A text given and what is stored for it, or a part of the refusal's text.
struct TextCase {
  fat12::Checked (*check)(std::string_view);
  const char* input;
  const char* stored;  // nullptr: refused
  const char* reason;
};

TextCase Name(const char* input, const char* stored, const char* reason) {
  return {fat12::short_name, input, stored, reason};
}

TextCase Label(const char* input, const char* stored, const char* reason) {
  return {fat12::volume_label, input, stored, reason};
}

class Fat12Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Fat12Text, StoredOrRefused) {
  const TextCase& c = GetParam();
  const fat12::Checked r = c.check(c.input);
  if (c.stored != nullptr) {
    EXPECT_TRUE(r.ok()) << c.input << ": " << r.error;
    EXPECT_EQ(r.value, c.stored);
  } else {
    EXPECT_FALSE(r.ok()) << c.input << ": " << r.value;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.input << ": " << r.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Fat12Text,
    ::testing::Values(
        Name("thor.1", "THOR.1", nullptr), Name("MD24017A.038", "MD24017A.038", nullptr),
        Name("md24017a.038", "MD24017A.038", nullptr), Name("Thor", "THOR", nullptr),
        Name("a", "A", nullptr), Name("abcdefgh.ijk", "ABCDEFGH.IJK", nullptr),
        Name("`!#$%&'(.)-@", "`!#$%&'(.)-@", nullptr), Name("^_{}~09.z", "^_{}~09.Z", nullptr),
        Name("con1.1", "CON1.1", nullptr),
        Name("abcdefghi.1", nullptr, "9 characters before the dot, at most 8"),
        Name("thor.1234", nullptr, "4 characters after the dot, at most 3"),
        Name("longgamename", nullptr, "12 characters before the dot"),
        Name("my game.1", nullptr, "' ' is not allowed"),
        Name("thor+.1", nullptr, "'+' is not allowed"), Name("a,b", nullptr, "','"),
        Name("a;b", nullptr, "';'"), Name("a=b", nullptr, "'='"), Name("a[1]", nullptr, "'['"),
        Name("a\"b", nullptr, "'\"'"), Name("a*b", nullptr, "'*'"),
        Name("caf\xc3\xa9.1", nullptr, "byte 0xC3 is not allowed"),
        Name("thor.1.2", nullptr, "more than one dot"),
        Name(".1", nullptr, "nothing before the dot"), Name("", nullptr, "nothing before"),
        Name("thor.", nullptr, "nothing after the dot"),
        Name("con.1", nullptr, "CON is a device name"),
        Name("Lpt1", nullptr, "LPT1 is a device name")));

INSTANTIATE_TEST_SUITE_P(
    Labels, Fat12Text,
    ::testing::Values(
        Label("thor", "THOR", nullptr), Label("Sonic 3 D1", "SONIC 3 D1", nullptr),
        Label("abcdefghijk", "ABCDEFGHIJK", nullptr), Label("game disk  ", "GAME DISK", nullptr),
        Label("abcdefghijk   ", "ABCDEFGHIJK", nullptr),
        Label("a`!#$%&'()-", "A`!#$%&'()-", nullptr), Label("@^_{}~", "@^_{}~", nullptr),
        Label("abcdefghijkl", nullptr, "12 characters, at most 11"), Label("", nullptr, "empty"),
        Label("   ", nullptr, "empty"), Label(" thor", nullptr, "starts with a blank"),
        Label("thor.1", nullptr, "'.' is not allowed"), Label("a/b", nullptr, "'/'"),
        Label("tab\there", nullptr, "byte 0x09")));

// ---------------------------------------------------------------------------
// The plan

constexpr std::uint64_t kFePiece = 524800;  // 512 KiB of payload and a 512-byte header
constexpr std::uint64_t kMgd2File = 1048576;

enum class Layout { fe, mgd2 };

// The files of a set of `mbit` megabits: FE pieces THOR.1, THOR.2, ... or
// MGD2 files of one 8M unit each.
std::vector<fat12::Item> SetItems(Layout layout, int mbit) {
  std::vector<fat12::Item> items;
  if (layout == Layout::fe) {
    for (int i = 1; i <= mbit / 4; ++i) items.push_back({"THOR." + std::to_string(i), kFePiece});
  } else {
    for (int i = 0; i < mbit / 8; ++i)
      items.push_back({std::string("MD") + std::to_string(mbit) + "017" +
                           static_cast<char>('A' + i) + ".0" + std::to_string(mbit) + "8",
                       kMgd2File});
  }
  return items;
}

struct SetCase {
  Layout layout;
  int mbit;
  Format format;
  std::size_t per_disk;  // 0: the format cannot hold these files
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.mbit << " Mbit " << (c.layout == Layout::fe ? "FE" : "MGD2") << " on "
      << fat12::geometry(c.format).name;
}

class Fat12PlanSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(Fat12PlanSets, DisksInOrder) {
  const SetCase& c = GetParam();
  const std::vector<fat12::Item> items = SetItems(c.layout, c.mbit);
  for (const bool label : {false, true}) {
    const fat12::Plan p = fat12::plan(c.format, items, label);
    if (c.per_disk == 0) {
      EXPECT_FALSE(p.ok());
      EXPECT_EQ(p.item, 0U);
      EXPECT_EQ(
          p.error,
          "1048576 bytes do not fit on a 720k disk (it holds 730112); --format 1.44m holds it");
      EXPECT_TRUE(p.disks.empty());
      continue;
    }
    ASSERT_TRUE(p.ok()) << p.error;
    const std::size_t disks = (items.size() + c.per_disk - 1) / c.per_disk;
    ASSERT_EQ(p.disks.size(), disks);
    for (std::size_t d = 0; d < disks; ++d) {
      std::vector<std::size_t> want;
      for (std::size_t i = d * c.per_disk; i < items.size() && i < (d + 1) * c.per_disk; ++i)
        want.push_back(i);
      EXPECT_EQ(p.disks[d], want) << "disk " << d + 1;
    }
  }
}

// A 1.44m disk holds two FE pieces or one MGD2 file, a 1.66m disk three FE
// pieces (3 x 1025 of its 3285 clusters) or one MGD2 file (2048), a 720k
// disk one FE piece and no MGD2 file.
INSTANTIATE_TEST_SUITE_P(
    Sets, Fat12PlanSets,
    ::testing::Values(
        SetCase{Layout::fe, 8, Format::hd1440, 2}, SetCase{Layout::fe, 16, Format::hd1440, 2},
        SetCase{Layout::fe, 24, Format::hd1440, 2}, SetCase{Layout::fe, 40, Format::hd1440, 2},
        SetCase{Layout::fe, 8, Format::dd720, 1}, SetCase{Layout::fe, 16, Format::dd720, 1},
        SetCase{Layout::fe, 24, Format::dd720, 1}, SetCase{Layout::fe, 40, Format::dd720, 1},
        SetCase{Layout::mgd2, 8, Format::hd1440, 1}, SetCase{Layout::mgd2, 16, Format::hd1440, 1},
        SetCase{Layout::mgd2, 24, Format::hd1440, 1}, SetCase{Layout::mgd2, 40, Format::hd1440, 1},
        SetCase{Layout::fe, 8, Format::hd1660, 3}, SetCase{Layout::fe, 12, Format::hd1660, 3},
        SetCase{Layout::fe, 24, Format::hd1660, 3}, SetCase{Layout::fe, 40, Format::hd1660, 3},
        SetCase{Layout::mgd2, 16, Format::hd1660, 1}, SetCase{Layout::mgd2, 40, Format::hd1660, 1},
        SetCase{Layout::mgd2, 8, Format::dd720, 0}, SetCase{Layout::mgd2, 16, Format::dd720, 0},
        SetCase{Layout::mgd2, 24, Format::dd720, 0}, SetCase{Layout::mgd2, 40, Format::dd720, 0}));

TEST(Fat12Plan, FileThatFitsNoFormat) {
  // One byte more than a 1.66m disk holds.
  const std::vector<fat12::Item> items = {{"SMALL.1", 10}, {"HUGE.BIN", 1681921}};
  for (const Format f : {Format::hd1440, Format::hd1660, Format::dd720}) {
    const fat12::Plan p = fat12::plan(f, items, false);
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.item, 1U);
    EXPECT_NE(p.error.find("1681921 bytes do not fit on a "), std::string::npos) << p.error;
    EXPECT_NE(p.error.find("it fits no floppy format"), std::string::npos) << p.error;
  }
  EXPECT_EQ(fat12::plan(Format::hd1440, items, false).error,
            "1681921 bytes do not fit on a 1.44m disk (it holds 1457664); it fits no floppy "
            "format");
}

TEST(Fat12Plan, FileForALargerFormat) {
  struct Case {
    Format format;
    std::uint64_t size;
    const char* error;
  };
  const Case cases[] = {
      {Format::hd1440, 1457665,
       "1457665 bytes do not fit on a 1.44m disk (it holds 1457664); --format 1.66m holds it"},
      {Format::hd1440, 1681920,
       "1681920 bytes do not fit on a 1.44m disk (it holds 1457664); --format 1.66m holds it"},
      {Format::dd720, 730113,
       "730113 bytes do not fit on a 720k disk (it holds 730112); --format 1.44m holds it"},
      {Format::dd720, 1457665,
       "1457665 bytes do not fit on a 720k disk (it holds 730112); --format 1.66m holds it"},
  };
  for (const Case& c : cases) {
    const fat12::Plan p = fat12::plan(c.format, {{"BIG.BIN", c.size}}, false);
    EXPECT_EQ(p.error, c.error);
  }
  EXPECT_TRUE(fat12::plan(Format::hd1660, {{"BIG.BIN", 1681920}}, true).ok());
}

TEST(Fat12Plan, FullDisksByClusters) {
  // Exactly a disk's clusters: the next file, however small, starts a new
  // disk, but an empty file needs no cluster and still goes on a full one.
  const std::vector<fat12::Item> exact = {{"A", 1457664}, {"B", 1}, {"C", 1457152},
                                          {"D", 0},       {"E", 1}, {"F", 1457153}};
  fat12::Plan p = fat12::plan(Format::hd1440, exact, true);
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.disks, (std::vector<std::vector<std::size_t>>{{0}, {1, 2, 3}, {4}, {5}}));
  // Clusters, not bytes: on 720k two files of 1025 bytes take four clusters.
  std::vector<fat12::Item> rounded(357, {"X", 1025});
  for (std::size_t i = 0; i < rounded.size(); ++i) rounded[i].name = "X" + std::to_string(i);
  p = fat12::plan(Format::dd720, rounded, false);
  ASSERT_TRUE(p.ok()) << p.error;
  ASSERT_EQ(p.disks.size(), 4U);  // 111 root entries a disk run out before 713 clusters
  EXPECT_EQ(p.disks[0].size(), 112U);
}

TEST(Fat12Plan, FullDisksByRootEntries) {
  std::vector<fat12::Item> items;
  for (int i = 0; i < 225; ++i) items.push_back({"F" + std::to_string(i), 0});
  // Without a label all 224 entries hold files; a label takes the first one.
  fat12::Plan p = fat12::plan(Format::hd1440, items, false);
  ASSERT_TRUE(p.ok()) << p.error;
  ASSERT_EQ(p.disks.size(), 2U);
  EXPECT_EQ(p.disks[0].size(), 224U);
  EXPECT_EQ(p.disks[1], std::vector<std::size_t>{224});
  p = fat12::plan(Format::hd1440, items, true);
  ASSERT_TRUE(p.ok()) << p.error;
  ASSERT_EQ(p.disks.size(), 2U);
  EXPECT_EQ(p.disks[0].size(), 223U);
  EXPECT_EQ(p.disks[1].size(), 2U);
}

TEST(Fat12Plan, SameNameOnOneDiskRefused) {
  // THOR.1 twice: on one 1.44m disk that is refused, on 720k each goes on
  // its own disk and that is fine.
  const std::vector<fat12::Item> items = {{"THOR.1", kFePiece}, {"THOR.1", kFePiece}};
  const fat12::Plan p = fat12::plan(Format::hd1440, items, false);
  EXPECT_FALSE(p.ok());
  EXPECT_EQ(p.item, 1U);
  EXPECT_EQ(p.error, "a second file named THOR.1 on disk 1");
  EXPECT_TRUE(p.disks.empty());
  EXPECT_TRUE(fat12::plan(Format::dd720, items, false).ok());
}

TEST(Fat12Plan, NoFiles) { EXPECT_TRUE(fat12::plan(Format::hd1440, {}, true).disks.empty()); }

// ---------------------------------------------------------------------------
// DOS dates: year-1980 in bits 15-9, month 8-5, day 4-0; hours 15-11,
// minutes 10-5, seconds/2 4-0.

struct StampCase {
  fat12::LocalTime t;
  std::uint16_t date;
  std::uint16_t time;
};

class Fat12Stamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(Fat12Stamp, Fields) {
  const fat12::DosStamp s = fat12::dos_stamp(GetParam().t);
  EXPECT_EQ(s.date, GetParam().date);
  EXPECT_EQ(s.time, GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, Fat12Stamp,
    ::testing::Values(
        // What mcopy stores for 2001-02-03 04:05:06: date 0x2A43, time 0x20A3.
        StampCase{{2001, 2, 3, 4, 5, 6}, 0x2A43, 0x20A3},
        StampCase{{2001, 2, 3, 4, 5, 7}, 0x2A43, 0x20A3},
        StampCase{{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
        StampCase{{1980, 1, 1, 0, 0, 1}, 0x0021, 0x0000},
        StampCase{{1979, 12, 31, 23, 59, 59}, 0x0021, 0x0000},
        StampCase{{1970, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
        StampCase{
            {2024, 2, 29, 23, 59, 58}, (44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},
        StampCase{
            {2016, 12, 31, 23, 59, 60}, (36 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        StampCase{{2107, 12, 31, 23, 59, 59}, 0xFF9F, 0xBF7D},
        StampCase{{2108, 1, 1, 0, 0, 0}, 0xFF9F, 0xBF7D},
        StampCase{{3000, 6, 1, 12, 0, 0}, 0xFF9F, 0xBF7D}));

// ---------------------------------------------------------------------------
// Image bytes fixed by the layout

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
  return v;
}

// A directory entry as DOS writes it: name, attribute, ten reserved bytes,
// time, date, first cluster, size.
std::string Entry(const std::string& name11, std::uint8_t attr, fat12::DosStamp stamp,
                  std::uint32_t cluster, std::uint32_t size) {
  std::string e = name11;
  e += static_cast<char>(attr);
  e += std::string(10, '\0');
  for (const std::uint32_t v : {std::uint32_t{stamp.time}, std::uint32_t{stamp.date}, cluster}) {
    e += static_cast<char>(v & 0xFF);
    e += static_cast<char>(v >> 8);
  }
  for (int k = 0; k < 4; ++k) e += static_cast<char>((size >> (8 * k)) & 0xFF);
  return e;
}

struct Geo {
  Format format;
  std::uint32_t total_sectors, sectors_per_track, heads, sectors_per_cluster, root_entries,
      sectors_per_fat, media;
};

class Fat12ImageLayout : public ::testing::TestWithParam<Geo> {};

TEST_P(Fat12ImageLayout, BootSectorFatsDirectoryData) {
  const Geo& g = GetParam();
  const fat12::DosStamp older{0x2A43, 0x20A3};
  const fat12::DosStamp newer{0x5821, 0x6000};
  const std::vector<fat12::File> files = {
      {"THOR.1", Pattern(3 * 512 * g.sectors_per_cluster, 1), older},
      {"EMPTY", {}, newer},
      {"X.BIN", Pattern(1, 2), older}};
  const fat12::Image img = fat12::make_image(g.format, "MY DISK", files);
  ASSERT_TRUE(img.ok()) << img.error;
  const std::vector<std::uint8_t>& b = img.bytes;
  ASSERT_EQ(b.size(), g.total_sectors * 512);

  // Boot sector.
  EXPECT_EQ(Bytes(b, 0, 3), "\xEB\x3C\x90");
  EXPECT_EQ(Get16(b, 0x0B), 512U);
  EXPECT_EQ(b[0x0D], g.sectors_per_cluster);
  EXPECT_EQ(Get16(b, 0x0E), 1U);
  EXPECT_EQ(b[0x10], 2U);
  EXPECT_EQ(Get16(b, 0x11), g.root_entries);
  EXPECT_EQ(Get16(b, 0x13), g.total_sectors);
  EXPECT_EQ(b[0x15], g.media);
  EXPECT_EQ(Get16(b, 0x16), g.sectors_per_fat);
  EXPECT_EQ(Get16(b, 0x18), g.sectors_per_track);
  EXPECT_EQ(Get16(b, 0x1A), g.heads);
  EXPECT_EQ(Get32(b, 0x1C), 0U);
  EXPECT_EQ(Get32(b, 0x20), 0U);
  EXPECT_EQ(b[0x24], 0x00);
  EXPECT_EQ(b[0x26], 0x29);
  EXPECT_EQ(Bytes(b, 0x2B, 11), "MY DISK    ");
  EXPECT_EQ(Bytes(b, 0x36, 8), "FAT12   ");
  EXPECT_EQ(b[0x1FE], 0x55);
  EXPECT_EQ(b[0x1FF], 0xAA);

  // Both FATs: the media byte, the end mark, THOR.1 in clusters 2-4, the
  // empty file none, X.BIN cluster 5; then nothing.
  const std::size_t fat_bytes = g.sectors_per_fat * 512;
  const std::string fat = std::string{static_cast<char>(g.media)} +
                          std::string("\xFF\xFF\x03\x40\x00\xFF\xFF\xFF", 8) +
                          std::string(fat_bytes - 9, '\0');
  EXPECT_EQ(Bytes(b, 512, fat_bytes), fat);
  EXPECT_EQ(Bytes(b, 512 + fat_bytes, fat_bytes), fat);

  // Root directory: the label dated as the newest file, then the files.
  const std::size_t root = 512 + 2 * fat_bytes;
  EXPECT_EQ(Bytes(b, root, 32), Entry("MY DISK    ", 0x08, newer, 0, 0));
  EXPECT_EQ(Bytes(b, root + 32, 32),
            Entry("THOR    1  ", 0x20, older, 2, 3 * 512 * g.sectors_per_cluster));
  EXPECT_EQ(Bytes(b, root + 64, 32), Entry("EMPTY      ", 0x20, newer, 0, 0));
  EXPECT_EQ(Bytes(b, root + 96, 32), Entry("X       BIN", 0x20, older, 5, 1));
  EXPECT_EQ(b[root + 128], 0x00);

  // Data: cluster 2 starts right after the root directory.
  const std::size_t data = root + g.root_entries * 32;
  const std::size_t cluster = 512 * g.sectors_per_cluster;
  EXPECT_EQ(Bytes(b, data, 3 * cluster), Bytes(files[0].data, 0, 3 * cluster));
  EXPECT_EQ(b[data + 3 * cluster], files[2].data[0]);
  EXPECT_EQ(Bytes(b, data + 3 * cluster + 1, b.size() - data - 3 * cluster - 1),
            std::string(b.size() - data - 3 * cluster - 1, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Formats, Fat12ImageLayout,
                         ::testing::Values(Geo{Format::hd1440, 2880, 18, 2, 1, 224, 9, 0xF0},
                                           Geo{Format::hd1660, 3320, 20, 2, 1, 224, 10, 0xF0},
                                           Geo{Format::dd720, 1440, 9, 2, 2, 112, 3, 0xF9}));

TEST(Fat12Image, NoLabel) {
  const fat12::Image img = fat12::make_image(Format::hd1440, "", {{"A.1", {1, 2, 3}, {}}});
  ASSERT_TRUE(img.ok()) << img.error;
  EXPECT_EQ(Bytes(img.bytes, 0x2B, 11), "NO NAME    ");
  // The first root entry is the file.
  EXPECT_EQ(Bytes(img.bytes, 512 + 2 * 9 * 512, 12), "A       1  \x20");
}

TEST(Fat12Image, SameFilesSameImage) {
  const std::vector<fat12::File> files = {{"THOR.1", Pattern(5000, 3), {}},
                                          {"THOR.2", Pattern(7000, 4), {}}};
  const fat12::Image a = fat12::make_image(Format::hd1440, "THOR", files);
  const fat12::Image b = fat12::make_image(Format::hd1440, "THOR", files);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.bytes, b.bytes);
  // One byte more in a file, one bit of the date, or another label: another serial.
  std::vector<fat12::File> changed = files;
  changed[1].data[6999] ^= 1;
  std::vector<fat12::File> dated = files;
  dated[0].stamp.time = 1;
  for (const fat12::Image& other : {fat12::make_image(Format::hd1440, "THOR", changed),
                                    fat12::make_image(Format::hd1440, "THOR", dated),
                                    fat12::make_image(Format::hd1440, "THOR2", files),
                                    fat12::make_image(Format::hd1440, "", files)}) {
    ASSERT_TRUE(other.ok());
    EXPECT_NE(Get32(other.bytes, 0x27), Get32(a.bytes, 0x27));
  }
}

TEST(Fat12Image, RefusesWhatDoesNotFit) {
  std::vector<fat12::File> many(112);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "F" + std::to_string(i);
  EXPECT_TRUE(fat12::make_image(Format::dd720, "", many).ok());
  const fat12::Image labelled = fat12::make_image(Format::dd720, "L", many);
  EXPECT_FALSE(labelled.ok());
  EXPECT_EQ(labelled.error, "112 files do not fit the root directory of a 720k disk");
  EXPECT_TRUE(labelled.bytes.empty());

  const std::vector<fat12::File> big = {{"A", Pattern(730112, 1), {}}, {"B", {1}, {}}};
  const fat12::Image full = fat12::make_image(Format::dd720, "", big);
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(full.error, "the files do not fit on one 720k disk");
  EXPECT_TRUE(fat12::make_image(Format::dd720, "", {big[0]}).ok());
}

}  // namespace
