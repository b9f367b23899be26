// segacopier convert, run as a program: every direction between the five
// layouts on games of several sizes, the equality with what varnok and
// tildra write, the checksum fix, and the warnings of leftovers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace sc {
namespace {

// At least eight digits with leading zeros: the last offset of a 394217-byte game, 394216, gives
// 0x000603e8. The buffer has room for that; snprintf would cut off a value of more than 13 hex
// digits.
std::string hex32(std::size_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08zx", v);
  return buf;
}

struct Size {
  const char* what;
  std::size_t bytes;
};

// googletest finds this by argument-dependent lookup and uses it to describe a failing parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const Size& size, std::ostream* os) { *os << size.what; }

std::vector<Size> sizes() {
  // 12 Mbit is no whole number of 8 Mbit units, and 3 * kMbit + 1001 = 394217 bytes is not even a
  // whole number of blocks, so these two sizes exercise the padding.
  std::vector<Size> s = {{"4 Mbit", 4 * kMbit},
                         {"12 Mbit", 12 * kMbit},
                         {"not whole 16 KiB blocks", 3 * kMbit + 1001}};
  if (all_sizes()) {
    s.insert(s.end(), {{"8 Mbit", 8 * kMbit},
                       {"16 Mbit", 16 * kMbit},
                       {"24 Mbit", 24 * kMbit},
                       {"40 Mbit", 40 * kMbit}});
  }
  return s;
}

// From every layout to every layout: the output is the input's image in
// the target's layout, padded with 0x00 where the target's grain asks for
// it (and said so); info of the output tells the digests of that image.
// One test for each size and source layout, so that they run side by side.
class EveryDirection : public ::testing::TestWithParam<std::tuple<Size, std::string>> {};

TEST_P(EveryDirection, ToEveryLayout) {
  const Size size = std::get<0>(GetParam());
  const std::string from = std::get<1>(GetParam());
  const std::string plain = game(size.bytes, static_cast<unsigned>(size.bytes));
  e2e::TempDir in;
  const Files source_files = files_of(from, name_for(from), plain);
  write_all(in.path(), source_files);
  const std::string stored = padded(plain, grain_of(from));
  std::map<std::size_t, std::pair<std::string, std::string>> digests_of;
  for (const std::string& to : kLayouts) {
    SCOPED_TRACE(from + " to " + to);
    e2e::TempDir out;
    const std::string source = in.path() + "/" + source_arg(from, source_files);
    std::vector<std::string> args = {"convert", source};
    if (to == "bin" || to == "smd") {
      args.push_back("out." + to);  // the layout follows the extension
    } else {
      args.insert(args.end(), {"--to", to, "out"});
    }
    const e2e::RunResult r = run(out.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r;
    const std::string image = padded(stored, grain_of(to));
    const Files expected = files_of(to, to == "bin" || to == "smd" ? "out." + to : "out", image);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : expected) {
      names.push_back(name);
      EXPECT_TRUE(read_file(out / name) == bytes) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(e2e::list_dir(out.path()), names);
    if (image.size() > stored.size()) {
      EXPECT_NE(
          r.out.find("with " + std::to_string(image.size() - stored.size()) + " bytes of 0x00"),
          std::string::npos)
          << r;
    } else if (to == "bin" && stored.size() > plain.size()) {
      // The padding of the source's layout stays, and is told with --trim.
      EXPECT_EQ(r.out, "the plain image ends with " + std::to_string(stored.size() - plain.size()) +
                           " bytes of 0x00 past the ROM end (" + hex32(plain.size() - 1) +
                           "): --trim cuts them\n");
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, "");

    // info of the output shows the digests of the image it holds.
    if (digests_of.count(image.size()) == 0) digests_of[image.size()] = python_digests(image);
    const auto& digests = digests_of[image.size()];
    const e2e::RunResult i = run(out.path(), {"info", "--json", expected[0].first});
    ASSERT_EQ(i.exit_code, 0) << i;
    EXPECT_NE(i.out.find("\"crc32\": \"" + digests.first + "\""), std::string::npos) << i.out;
    EXPECT_NE(i.out.find("\"sha1\": \"" + digests.second + "\""), std::string::npos) << i.out;
    EXPECT_NE(i.out.find("\"layout\": \"" + to + "\""), std::string::npos) << i.out;
  }
}

INSTANTIATE_TEST_SUITE_P(SizesAndLayouts, EveryDirection,
                         ::testing::Combine(::testing::ValuesIn(sizes()),
                                            ::testing::ValuesIn(kLayouts)),
                         [](const auto& param) {
                           // googletest accepts only letters, digits and underscores in a
                           // parameter's name, so "fe-n" becomes "fe_n" and blanks are replaced
                           // too. Names must stay distinct after this.
                           std::string name = std::string(std::get<0>(param.param).what) +
                                              "_from_" + std::get<1>(param.param);
                           for (char& c : name) {
                             if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                           }
                           return name;
                         });

// For every input that varnok and tildra take (whole 8M units), segacopier
// writes the same bytes: MGD2 to FE as tildra, FE (interlaced or not) to
// MGD2 as varnok (and -n).
class SameAsTheConverters : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SameAsTheConverters, FromTheSameInput) {
  const std::size_t mbit = GetParam();
  const std::string plain = game(mbit * kMbit, static_cast<unsigned>(mbit));
  e2e::TempDir dir;
  // The three source sets and the six output sets share one directory, so each needs a prefix of
  // its own.
  write_all(dir.path(), files_of("mgd2", "MD", plain));
  write_all(dir.path(), files_of("fe", "thor", plain));
  write_all(dir.path(), files_of("fe-n", "nthor", plain));
  auto tool = [&](const std::string& exe, const std::vector<std::string>& args) {
    e2e::RunOptions o = e2e::in_dir(dir.path());
    o.timeout_seconds = 120;
    const e2e::RunResult r = e2e::run(exe, args, o);
    EXPECT_EQ(r.exit_code, 0) << exe << " " << r;
  };
  auto ours = [&](const std::vector<std::string>& args) {
    const e2e::RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0) << r;
    // Whole units need no padding and nothing is left over from before, so any output at all is a
    // failure.
    EXPECT_EQ(r.out + r.err, "");
  };
  tool(tildra(), {"MD", "t"});
  ours({"convert", "MD", "--to", "fe", "s"});
  tool(varnok(), {"thor", "v"});
  ours({"convert", "thor", "--to", "mgd2", "w"});
  // varnok must be told with -n that the set is not interlaced; segacopier gets no such option
  // below and has to find out from the set.
  tool(varnok(), {"-n", "nthor", "vn"});
  ours({"convert", "nthor", "--to", "mgd2", "wn"});
  // Each unit makes one MGD2 file and two FE pieces. 40 Mbit is five units: files A to E with
  // extension 038, and pieces 1 to 10.
  const std::size_t units = mbit / 8;
  const std::string ext = mbit == 8 ? "008" : mbit == 16 ? "018" : "038";
  for (std::size_t n = 1; n <= 2 * units; ++n) {
    ASSERT_TRUE(same_file(dir / ("t." + std::to_string(n)), dir / ("s." + std::to_string(n))));
  }
  // The loop above would not notice a piece too many, such as s.5 for 16 Mbit.
  EXPECT_FALSE(e2e::exists(dir / ("s." + std::to_string(2 * units + 1))));
  for (std::size_t u = 0; u < units; ++u) {
    const std::string letter(1, static_cast<char>('A' + u));
    ASSERT_TRUE(same_file(dir / ("v" + letter + "." + ext), dir / ("w" + letter + "." + ext)));
    ASSERT_TRUE(same_file(dir / ("vn" + letter + "." + ext), dir / ("wn" + letter + "." + ext)));
  }
}

std::vector<std::size_t> converter_sizes() {
  // One size for each of the extensions 008, 018 and 038.
  if (!all_sizes()) return {8, 16, 40};
  std::vector<std::size_t> s;
  // 208 Mbit is 26 units, which uses up the letters A to Z.
  for (std::size_t mbit = 8; mbit <= 208; mbit += 8) s.push_back(mbit);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Mbit, SameAsTheConverters, ::testing::ValuesIn(converter_sizes()),
                         [](const auto& param) { return std::to_string(param.param) + "Mbit"; });

// Pieces of any size in whole 16 KiB blocks, as varnok takes them.
TEST(Convert, PiecesOfUnequalSizesAsVarnokReadsThem) {
  const std::string plain = game(16 * kMbit, 7);
  const std::string fe = split(plain, kBlock);
  e2e::TempDir dir;
  // The last piece takes whatever remains: of the 128 blocks in 16 Mbit, 3 and 100 go to the first
  // two and 25 to the third. The second piece runs across the 64-block boundary between the two
  // output files.
  const std::vector<std::size_t> payloads = {3 * kBlock, 100 * kBlock, 5 * kBlock};
  std::size_t at = 0;
  for (std::size_t n = 0; n < payloads.size(); ++n) {
    const std::size_t size = n + 1 == payloads.size() ? fe.size() - at : payloads[n];
    e2e::write_file(dir / ("p." + std::to_string(n + 1)),
                    header(size, n + 1 == payloads.size()) + fe.substr(at, size));
    at += size;
  }
  ASSERT_EQ(e2e::run(varnok(), {"p", "v"}, e2e::in_dir(dir.path())).exit_code, 0);
  const e2e::RunResult r = run(dir.path(), {"convert", "p.1", "--to", "mgd2", "w"});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(same_file(dir / "vA.018", dir / "wA.018"));
  EXPECT_TRUE(same_file(dir / "vB.018", dir / "wB.018"));
}

TEST(Convert, FixChecksumWritesTheComputedOneAndLeavesTheInput) {
  std::string plain = game(4 * kMbit, 9);
  const unsigned right = checksum(plain);
  plain[0x18E] = '\x12';
  plain[0x18F] = '\x34';
  e2e::TempDir dir;
  e2e::write_file(dir / "bad.bin", plain);
  const e2e::RunResult r =
      run(dir.path(), {"convert", "--fix-checksum", "bad.bin", "--to", "mgd2", "M"});
  ASSERT_EQ(r.exit_code, 0) << r;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04x", right);
  EXPECT_NE(r.out.find("0x1234"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(hex), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "bad.bin"), plain);
  const std::string back = unsplit(read_file(dir / "MA.008"), kUnit);
  EXPECT_EQ(static_cast<unsigned>(static_cast<unsigned char>(back[0x18E]) * 256 +
                                  static_cast<unsigned char>(back[0x18F])),
            right);
  std::string expected = padded(plain, kUnit);
  expected[0x18E] = static_cast<char>(right >> 8);
  expected[0x18F] = static_cast<char>(right & 0xFF);
  EXPECT_EQ(back, expected);

  // A game without "SEGA" has no header to write into.
  e2e::write_file(dir / "nosega.bin", game(kMbit, 1, false));
  const e2e::RunResult n = run(dir.path(), {"convert", "--fix-checksum", "nosega.bin", "out.bin"});
  EXPECT_EQ(n.exit_code, 1) << n;
  EXPECT_NE(n.err.find("nosega.bin"), std::string::npos) << n;
  EXPECT_FALSE(e2e::exists(dir / "out.bin"));
}

TEST(Convert, WarnsOfWhatAnEarlierLongerRunLeft) {
  e2e::TempDir dir;
  e2e::write_file(dir / "g.bin", game(16 * kMbit, 3));
  e2e::write_file(dir / "old.5", "left");
  e2e::write_file(dir / "oldC.038", "left");
  e2e::write_file(dir / "oldA.008", "left");
  const e2e::RunResult fe = run(dir.path(), {"convert", "g.bin", "--to", "fe", "old"});
  EXPECT_EQ(fe.exit_code, 0) << fe;
  EXPECT_NE(fe.err.find("warning: 'old.5' is left from an earlier run"), std::string::npos) << fe;
  const e2e::RunResult mgd2 = run(dir.path(), {"convert", "g.bin", "--to", "mgd2", "old"});
  EXPECT_EQ(mgd2.exit_code, 0) << mgd2;
  EXPECT_NE(mgd2.err.find("'oldA.008' is left from an earlier run; tildra would take it before "
                          "'oldA.018'"),
            std::string::npos)
      << mgd2;
  EXPECT_EQ(read_file(dir / "old.5"), "left");
}

TEST(Convert, VerboseSaysWhatIsWritten) {
  e2e::TempDir dir;
  e2e::write_file(dir / "g.bin", game(8 * kMbit, 3));
  const e2e::RunResult r = run(dir.path(), {"convert", "-v", "g.bin", "--to", "fe", "p"});
  EXPECT_EQ(r.exit_code, 0) << r;
  // Each piece is 524288 bytes of payload and a 512-byte header. The whole text is compared, so a
  // padding message would fail here.
  EXPECT_EQ(r.out,
            "g.bin: bin, 1048576 bytes\nwrote p.1 (524800 bytes)\nwrote p.2 (524800 bytes)\n");
}

}  // namespace
}  // namespace sc

namespace sc {
namespace {

// A DEST that is the first file of a set names the set: its layout and its
// prefix come from the name, and the files are those of the set's layout.
TEST(Destination, TheFirstFileOfASetNamesTheSet) {
  const std::string g = game(24 * kMbit, 77);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Files expected;
    std::string err;  // all of stderr
  };
  const Case cases[] = {
      {"the first FE piece", {"convert", "g.bin", "NEW.1"}, files_of("fe", "NEW", g), ""},
      {"the first piece, --to fe-n",
       {"convert", "g.bin", "--to", "fe-n", "NEW.1"},
       files_of("fe-n", "NEW", g),
       ""},
      {"the first MGD2 file of the game's size",
       {"convert", "g.bin", "MDXA.038"},
       files_of("mgd2", "MDX", g),
       ""},
      {"the first MGD2 file of another size",
       {"convert", "g.bin", "MDXA.018"},
       files_of("mgd2", "MDX", g),
       "segacopier: warning: MDXA.018: the game is written as MDXA.038, ...: .038 is the "
       "extension of its size, not .018\n"},
      {"a piece's name as a plain image, by --to",
       {"convert", "g.bin", "--to", "bin", "NEW.1"},
       {{"NEW.1", g}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    e2e::write_file(dir / "g.bin", g);
    const e2e::RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, c.err) << r;
    // Every file there as a regular file of those bytes, and nothing else.
    e2e::Snapshot want;
    for (const auto& [name, bytes] : c.expected) want[name] = "file: " + bytes;
    want["g.bin"] = "file: " + g;
    EXPECT_TRUE(snapshot(dir.path()) == want) << r;
  }
}

}  // namespace
}  // namespace sc
