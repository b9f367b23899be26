// The floppy images checked by the programs that read such disks every day
// (fat12_tools.h): dosfstools' fsck.fat must find nothing wrong, mtools' mdir
// must list exactly the planned files with their sizes and the label, and
// mcopy must read every file back byte for byte, with its date and time. The
// boot sector's geometry is compared with what mkfs.fat writes for the same
// size, and the volume serial with python3's zlib.crc32. The reader is held
// to disks that mkfs.fat and mcopy made: the geometry minfo reports, the
// names and sizes put there, the bytes.

#include "segacopier/core/fat12.h"
#include "segacopier/core/fat12_read.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fat12_tools.h"

namespace {

using fat12::Format;
using fat_tools::quoted;
using fat_tools::shell;

void Put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

std::string Get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string AsString(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed * 2654435761U + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525U + 1013904223U;
    v[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

class Fat12Tools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fat_tools::require_tools(); }
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "fat12_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr) << std::strerror(errno);
    dir_ = templ;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Writes `img` as NAME and checks it with the tools against the files and
  // the label it should hold.
  void Check(const std::string& name, const fat12::Image& img, const std::string& label,
             const std::vector<fat12::File>& files) const {
    ASSERT_TRUE(img.ok()) << img.error;
    Put(Path(name), img.bytes);
    std::vector<fat_tools::Expected> expected;
    for (const fat12::File& f : files) expected.emplace_back(f.name, AsString(f.data));
    fat_tools::expect_image(Path(name), label, expected);
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------
// Sets of 8, 16, 24 and 40 Mbit in both copier layouts on every format, and
// the 12 Mbit FE set that one 1.66m disk holds.

constexpr std::size_t kFePiece = 524800;
constexpr std::size_t kMgd2File = 1048576;

struct SetCase {
  bool fe;
  int mbit;
  Format format;
  std::size_t disks;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.mbit << " Mbit " << (c.fe ? "FE" : "MGD2") << " on " << fat12::geometry(c.format).name;
}

class Fat12ToolsSets : public Fat12Tools, public ::testing::WithParamInterface<SetCase> {};

TEST_P(Fat12ToolsSets, EveryDiskReadsBack) {
  const SetCase& c = GetParam();
  std::vector<fat12::File> all;
  if (c.fe) {
    for (int i = 1; i <= c.mbit / 4; ++i)
      all.push_back({"THOR." + std::to_string(i), Pattern(kFePiece, static_cast<unsigned>(i)),
                     fat12::dos_stamp({2001, 2, 3, 4, 5, 6 + i})});
  } else {
    for (int i = 0; i < c.mbit / 8; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "MD%02d017%c.%03d", c.mbit, 'A' + i, c.mbit * 10 + 8);
      all.push_back({name, Pattern(kMgd2File, static_cast<unsigned>(100 + i)),
                     fat12::dos_stamp({1999, 12, 31, 23, 59, 58})});
    }
  }
  std::vector<fat12::Item> items;
  for (const fat12::File& f : all) items.push_back({f.name, f.data.size()});
  const std::string label = c.fe ? "THOR" : "MD" + std::to_string(c.mbit);
  const fat12::Plan p = fat12::plan(c.format, items, true);
  ASSERT_TRUE(p.ok()) << p.error;
  ASSERT_EQ(p.disks.size(), c.disks);
  for (std::size_t d = 0; d < p.disks.size(); ++d) {
    std::vector<fat12::File> files;
    for (const std::size_t i : p.disks[d]) files.push_back(all[i]);
    Check("disk" + std::to_string(d + 1) + ".img", fat12::make_image(c.format, label, files), label,
          files);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, Fat12ToolsSets,
    ::testing::Values(SetCase{true, 8, Format::hd1440, 1}, SetCase{true, 16, Format::hd1440, 2},
                      SetCase{true, 24, Format::hd1440, 3}, SetCase{true, 40, Format::hd1440, 5},
                      SetCase{true, 8, Format::dd720, 2}, SetCase{true, 16, Format::dd720, 4},
                      SetCase{true, 24, Format::dd720, 6}, SetCase{true, 40, Format::dd720, 10},
                      SetCase{false, 8, Format::hd1440, 1}, SetCase{false, 16, Format::hd1440, 2},
                      SetCase{false, 24, Format::hd1440, 3}, SetCase{false, 40, Format::hd1440, 5},
                      SetCase{true, 12, Format::hd1660, 1}, SetCase{true, 24, Format::hd1660, 2},
                      SetCase{true, 40, Format::hd1660, 4}, SetCase{false, 16, Format::hd1660, 2}));

// ---------------------------------------------------------------------------
// Full disks, odd sizes, labels

struct FormatCase {
  Format format;
  const char* mkfs;         // mkfs.fat's options and the size for -C, in KiB
  std::size_t data_sector;  // the first sector of cluster 2
};

class Fat12ToolsFormats : public Fat12Tools, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Fat12ToolsFormats, GeometryAsMkfsWritesIt) {
  const std::string made = Path("mkfs.img");
  const fat_tools::Ran mkfs =
      shell("mkfs.fat -C " + quoted(made) + " " + GetParam().mkfs + " 2>&1");
  ASSERT_EQ(mkfs.status, 0) << mkfs.out;
  const std::string theirs = Get(made);
  const fat12::Image img = fat12::make_image(GetParam().format, "", {});
  ASSERT_TRUE(img.ok());
  const std::string ours = AsString(img.bytes);
  ASSERT_EQ(ours.size(), theirs.size());
  // Bytes per sector up to the number of heads, hidden and total sectors,
  // the drive number, the extended signature, the label, the type.
  EXPECT_EQ(ours.substr(0x0B, 0x28 - 0x0B - 1), theirs.substr(0x0B, 0x28 - 0x0B - 1));
  EXPECT_EQ(ours.substr(0x2B, 0x3E - 0x2B), theirs.substr(0x2B, 0x3E - 0x2B));
  EXPECT_EQ(ours.substr(0x1FE, 2), "\x55\xAA");
  // The FATs and the empty root directory are those of a fresh disk.
  const std::size_t data = 512U * GetParam().data_sector;
  EXPECT_TRUE(ours.substr(512, data - 512) == theirs.substr(512, data - 512));
  // fsck.fat says the same of both apart from the system name.
  Put(Path("ours.img"), img.bytes);
  const fat_tools::Ran a =
      shell("fsck.fat -n -v " + quoted(Path("ours.img")) + " 2>&1 | grep -v 'System ID'");
  const fat_tools::Ran b = shell("fsck.fat -n -v " + quoted(made) + " 2>&1 | grep -v 'System ID'");
  std::string b_out = b.out;
  for (std::size_t at; (at = b_out.find("mkfs.img")) != std::string::npos;)
    b_out.replace(at, 8, "ours.img");
  EXPECT_EQ(a.out, b_out);
}

TEST_P(Fat12ToolsFormats, FullDiskAndEmptyFiles) {
  const Format f = GetParam().format;
  const std::size_t capacity = fat12::capacity(f);
  // An empty file, a file of one byte, and one to the last byte of the disk.
  const std::vector<fat12::File> files = {
      {"EMPTY", {}, {}},
      {"ONE.B", {0x5A}, {}},
      {"REST.BIN", Pattern(capacity - fat12::cluster_size(f), 7), {}}};
  Check("full.img", fat12::make_image(f, "FULL", files), "FULL", files);
  const fat_tools::Ran free = shell("mdir -i " + quoted(Path("full.img")) + " ::");
  EXPECT_NE(free.out.find(" 0 bytes free\n"), std::string::npos) << free.out;
}

TEST_P(Fat12ToolsFormats, RootDirectoryFull) {
  const Format f = GetParam().format;
  std::vector<fat12::File> files;
  for (int i = 0; i + 1 < fat12::geometry(f).root_entries; ++i)
    files.push_back(
        {"F" + std::to_string(i) + ".DAT", Pattern(static_cast<std::size_t>(i), 9), {}});
  Check("many.img", fat12::make_image(f, "MANY", files), "MANY", files);
  files.push_back({"LAST", {1}, {}});
  Check("nolabel.img", fat12::make_image(f, "", files), "", files);
}

TEST_P(Fat12ToolsFormats, SerialIsCrc32OfTheContents) {
  const std::vector<fat12::File> files = {{"THOR.1", Pattern(3000, 1), {}}};
  const fat12::Image img = fat12::make_image(GetParam().format, "THOR", files);
  ASSERT_TRUE(img.ok());
  std::vector<std::uint8_t> zeroed = img.bytes;
  for (int k = 0; k < 4; ++k) zeroed[0x27 + k] = 0;
  Put(Path("zeroed.img"), zeroed);
  const fat_tools::Ran crc = shell(
      "python3 -c 'import sys, zlib; print(\"%08X\" % zlib.crc32(open(sys.argv[1], "
      "\"rb\").read()))' " +
      quoted(Path("zeroed.img")));
  ASSERT_EQ(crc.status, 0);
  Put(Path("img.img"), img.bytes);
  const fat_tools::Ran mdir = shell("mdir -i " + quoted(Path("img.img")) + " ::");
  // mdir shows the serial as XXXX-XXXX, high half first.
  const std::string want =
      " Volume Serial Number is " + crc.out.substr(0, 4) + "-" + crc.out.substr(4, 4);
  EXPECT_NE(mdir.out.find(want), std::string::npos) << mdir.out << "\nwant " << want;
}

INSTANTIATE_TEST_SUITE_P(Formats, Fat12ToolsFormats,
                         ::testing::Values(FormatCase{Format::hd1440, "1440", 33},
                                           FormatCase{Format::hd1660,
                                                      "-F 12 -g 2/20 -M 0xF0 -s 1 -r 224 1660", 35},
                                           FormatCase{Format::dd720, "720", 14}));

struct LabelCase {
  const char* label;  // as given
  const char* shown;  // as mdir shows it
};

class Fat12ToolsLabels : public Fat12Tools, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(Fat12ToolsLabels, MdirAndBootSectorAgree) {
  const fat12::Checked label = fat12::volume_label(GetParam().label);
  ASSERT_TRUE(label.ok()) << label.error;
  const std::vector<fat12::File> files = {{"A.1", {1, 2, 3}, {}}};
  Check("label.img", fat12::make_image(Format::hd1440, label.value, files), GetParam().shown,
        files);
  const fat_tools::Ran minfo =
      shell("minfo -i " + quoted(Path("label.img")) + " :: | grep 'disk label'");
  EXPECT_EQ(minfo.out, std::string("disk label=\"") +
                           (std::string(GetParam().shown) + "           ").substr(0, 11) + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(Labels, Fat12ToolsLabels,
                         ::testing::Values(LabelCase{"x", "X"},
                                           LabelCase{"sonic 3 d1", "SONIC 3 D1"},
                                           LabelCase{"abcdefghijk", "ABCDEFGHIJK"},
                                           LabelCase{"a`!#$%&'()-", "A`!#$%&'()-"},
                                           LabelCase{"@^_{}~ 9   ", "@^_{}~ 9"}));

// ---------------------------------------------------------------------------
// Dates and times as mcopy -m gives them back (TZ=UTC0, so that the file's
// time is the DOS time read as UTC). Not past 2099: mtools 4.0.32 takes 2100
// for a leap year.

TEST_F(Fat12Tools, DatesReadBackByMcopy) {
  struct Case {
    fat12::LocalTime t;
    const char* want;  // as date -u prints the copy's modification time
  };
  const Case cases[] = {{{2001, 2, 3, 4, 5, 6}, "2001-02-03 04:05:06"},
                        {{2001, 2, 3, 4, 5, 7}, "2001-02-03 04:05:06"},
                        {{1975, 6, 1, 12, 0, 0}, "1980-01-01 00:00:00"},
                        {{2024, 2, 29, 23, 59, 59}, "2024-02-29 23:59:58"},
                        {{2099, 12, 31, 23, 59, 59}, "2099-12-31 23:59:58"}};
  std::vector<fat12::File> files;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    files.push_back(
        {"T" + std::to_string(i), {static_cast<std::uint8_t>(i)}, fat12::dos_stamp(cases[i].t)});
  const fat12::Image img = fat12::make_image(Format::dd720, "", files);
  Check("dates.img", img, "", files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(fat_tools::copied_time(Path("dates.img"), "T" + std::to_string(i),
                                     Path("out" + std::to_string(i)), "UTC0"),
              cases[i].want)
        << "T" << i;
  }
}

// ---------------------------------------------------------------------------
// Disks made by mkfs.fat and mcopy, read by the reader.

// A number from minfo's report, the line "KEY: N ..." or "KEY=N".
long Minfo(const std::string& report, const std::string& key) {
  const std::size_t at = report.find("\n" + key);
  if (at == std::string::npos) return -1;
  const std::size_t value = report.find_first_of(":=", at + 1 + key.size());
  return std::strtol(report.c_str() + value + 1, nullptr, 0);
}

struct MkfsCase {
  const char* options;  // for mkfs.fat, before the image's name
  const char* kib;      // its size in KiB
};

class Fat12ToolsRead : public Fat12Tools, public ::testing::WithParamInterface<MkfsCase> {};

TEST_P(Fat12ToolsRead, GeometryAsMinfoReportsIt) {
  const std::string img = Path("made.img");
  const fat_tools::Ran mkfs = shell(std::string("mkfs.fat -C ") + GetParam().options + " " +
                                    quoted(img) + " " + GetParam().kib + " 2>&1");
  ASSERT_EQ(mkfs.status, 0) << mkfs.out;
  const fat_tools::Ran minfo = shell("minfo -i " + quoted(img) + " ::");
  ASSERT_EQ(minfo.status, 0) << minfo.out;
  const std::string bytes = Get(img);
  const fat12::BootRead r =
      fat12::read_boot_sector(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.boot.bytes_per_sector, Minfo(minfo.out, "sector size"));
  EXPECT_EQ(r.boot.sectors_per_cluster, Minfo(minfo.out, "cluster size"));
  EXPECT_EQ(r.boot.reserved_sectors, Minfo(minfo.out, "reserved (boot) sectors"));
  EXPECT_EQ(r.boot.fats, Minfo(minfo.out, "fats"));
  EXPECT_EQ(r.boot.root_entries, Minfo(minfo.out, "max available root directory slots"));
  EXPECT_EQ(r.boot.total_sectors, Minfo(minfo.out, "small size"));
  EXPECT_EQ(r.boot.media, Minfo(minfo.out, "media descriptor byte"));
  EXPECT_EQ(r.boot.sectors_per_fat, Minfo(minfo.out, "sectors per fat"));
  EXPECT_EQ(r.boot.sectors_per_track, Minfo(minfo.out, "sectors per track"));
  EXPECT_EQ(r.boot.heads, Minfo(minfo.out, "heads"));
  EXPECT_TRUE(
      fat12::is_floppy_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  // The free space mdir reports is the data area's clusters.
  const fat_tools::Ran mdir = shell("mdir -i " + quoted(img) + " :: | tr -d ' '");
  EXPECT_NE(
      mdir.out.find("\n" + std::to_string(r.boot.clusters * r.boot.cluster_bytes()) + "bytesfree"),
      std::string::npos)
      << mdir.out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Fat12ToolsRead,
                         ::testing::Values(MkfsCase{"", "720"}, MkfsCase{"", "1440"},
                                           MkfsCase{"-F 12 -g 2/20 -M 0xF0 -s 1 -r 224", "1660"},
                                           MkfsCase{"", "2880"}));

TEST_F(Fat12Tools, ReadsWhatMcopyWrote) {
  const std::string img = Path("mcopy.img");
  ASSERT_EQ(shell("mkfs.fat -C -n COLLECTION " + quoted(img) + " 1440 >/dev/null 2>&1").status, 0);
  struct Copied {
    const char* where;  // on the disk
    const char* name;   // as the reader should give it
    const char* path;
    std::size_t size;
  };
  const Copied puts[] = {
      {"::Sonic The Hedgehog 2 (World).bin", "Sonic The Hedgehog 2 (World).bin",
       "Sonic The Hedgehog 2 (World).bin", 5000},
      {"::thor.1", "thor.1", "thor.1", 20000},
      {"::THOR.2", "THOR.2", "THOR.2", 512},
      {"::GAMES/MD08017A.008", "MD08017A.008", "GAMES/MD08017A.008", 3079},
      {"::GAMES/empty", "empty", "GAMES/empty", 0},
  };
  ASSERT_EQ(shell("mmd -i " + quoted(img) + " ::GAMES").status, 0);
  // A file copied and deleted again, before the others.
  Put(Path("gone"), Pattern(2000, 99));
  ASSERT_EQ(
      shell("mcopy -i " + quoted(img) + " " + quoted(Path("gone")) + " ::GAMES/GONE.BIN").status,
      0);
  ASSERT_EQ(shell("mdel -i " + quoted(img) + " ::GAMES/GONE.BIN").status, 0);
  std::vector<std::vector<std::uint8_t>> data;
  for (std::size_t i = 0; i < std::size(puts); ++i) {
    data.push_back(Pattern(puts[i].size, static_cast<unsigned>(i + 40)));
    Put(Path("src"), data.back());
    const fat_tools::Ran c =
        shell("mcopy -i " + quoted(img) + " " + quoted(Path("src")) + " " + quoted(puts[i].where));
    ASSERT_EQ(c.status, 0) << c.out;
  }
  const std::string bytes = Get(img);
  const auto* image = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const fat12::Disk d = fat12::read_disk(image, bytes.size());
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_TRUE(d.damage.empty()) << d.damage.front().text;
  EXPECT_EQ(d.label, "COLLECTION");
  std::vector<std::string> paths;
  for (const fat12::Entry& e : d.entries) paths.push_back(e.path);
  const std::vector<std::string> want_paths = {"GAMES",       "GAMES/MD08017A.008",
                                               "GAMES/empty", "Sonic The Hedgehog 2 (World).bin",
                                               "thor.1",      "THOR.2"};
  EXPECT_EQ(paths, want_paths);
  for (std::size_t i = 0; i < std::size(puts); ++i) {
    SCOPED_TRACE(puts[i].path);
    const fat12::Entry* e = nullptr;
    for (const fat12::Entry& x : d.entries)
      if (x.path == puts[i].path) e = &x;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, puts[i].name);
    EXPECT_EQ(e->size, puts[i].size);
    const fat12::FileData f = fat12::read_file(image, bytes.size(), d, *e);
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_TRUE(f.bytes == data[i]);
  }
  // The long name beside the 8.3 name mtools made for it.
  const fat_tools::Ran mdir = shell("mdir -i " + quoted(img) + " ::");
  EXPECT_NE(mdir.out.find(d.entries[3].short_name.substr(0, 8)), std::string::npos) << mdir.out;
  EXPECT_EQ(d.entries[3].long_name, "Sonic The Hedgehog 2 (World).bin");
}

}  // namespace
