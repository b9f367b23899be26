// The rules that turn evidence into warnings and refusals: piece flags,
// MGD2 file counts, files of another kind told by their magic bytes,
// floppy images told by their boot sector or size, the numbers in floppy
// image names, and the ROM end against the image. Every expected text is
// written out here in full.
#include "segacopier/verdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace segacopier {
namespace {

using namespace std::string_literals;

// 2^20 bits in bytes, the unit the finding texts count in: a ROM end of 24 * kMbit bytes is
// expected to print as 24, and 8 * kMbit + kMbit / 4 as 8.25.
constexpr std::int64_t kMbit = 131072;
constexpr std::int64_t kPiece = 524288;  // a full FE piece's payload, 4 Mbit
constexpr std::int64_t kUnit = 1048576;  // one MGD2 file, 8 Mbit

// The three UTF-8 bytes of U+2026. A std::string rather than a literal, so that the expected texts
// can be joined around it with +.
const std::string kEllipsis = "\xE2\x80\xA6";

// Pieces P.1 ... P.n with the given flags, each a full piece, and the name
// the one after the last would have.
PieceSet pieces(const std::vector<unsigned char>& flags, std::optional<std::int64_t> game_end) {
  PieceSet s;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    // Names count from 1 while the index counts from 0.
    s.names.push_back("P." + std::to_string(i + 1));
    // Tests that need a short piece overwrite single payloads afterwards.
    s.payloads.push_back(kPiece);
  }
  // One name and one payload went in per flag, so the three vectors keep the same length; a test
  // that changes one of them has to keep it so.
  s.flags = flags;
  s.game_end = game_end;
  // Five flags give "P.6", and an empty list gives "P.1".
  s.next = "P." + std::to_string(flags.size() + 1);
  return s;
}

// An aggregate, so that the tables below can write a finding as {weight, text}; the order of the
// two fields is part of that spelling.
struct Expected {
  Weight weight;
  std::string text;
};

// Compares in order: a rule that returns the right findings in another sequence fails here. `what`
// names the table row in each message.
void expect_findings(const std::vector<Finding>& got, const std::vector<Expected>& want,
                     const char* what) {
  // The loop below indexes `got` by the size of `want`, so unequal sizes must stop here. A failed
  // ASSERT returns from this helper only, and a caller's loop still goes on to its next row.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].weight, want[i].weight) << what << ": " << got[i].text;
    EXPECT_EQ(got[i].text, want[i].text) << what;
  }
}

// Trailing pieces flagged 0x00 turn on a single byte. With flags 0x40, 0x00, 0x00, 0x00 the first
// two pieces hold 8 Mbit: a game of exactly 8 Mbit ends with P.2, so P.3 and P.4 are refused,
// while 8 Mbit + 1 reaches into P.3 and nothing is found. Without a game header the same flags
// only warn.
TEST(Verdict, PieceFlags) {
  struct Case {
    const char* what;
    std::vector<unsigned char> flags;
    std::optional<std::int64_t> game_end;
    std::vector<Expected> want;
  };
  // The middle of four expected texts. It begins and ends with a space, so the parts joined to it
  // carry none at the seam.
  const std::string more_follow = " more pieces follow (header byte 2 is 0x40), ";
  // game_end is a byte count, one more than the ROM end address, so a game that fills three full
  // pieces has 12 * kMbit here. A game end equal to the bytes held counts as within the pieces; a
  // quarter Mbit more makes the set short.
  const Case cases[] = {
      {"a whole set: only the last says it is the last", {0x40, 0x40, 0x00}, 12 * kMbit, {}},
      {"one piece that says it is the last", {0x00}, 4 * kMbit, {}},
      {"a whole set without a game header", {0x40, 0x00}, std::nullopt, {}},
      {"a set short of its last pieces",
       {0x40, 0x40, 0x40, 0x40, 0x40},
       24 * kMbit,
       {{Weight::not_whole,
         "P.6 is missing: the header's ROM end says 24 Mbit, the pieces hold 20"}}},
      {"short by a quarter Mbit",
       {0x40, 0x40},
       8 * kMbit + kMbit / 4,
       {{Weight::not_whole,
         "P.3 is missing: the header's ROM end says 8.25 Mbit, the pieces hold 8"}}},
      {"every piece says more follow, but the game ends within them",
       {0x40, 0x40},
       8 * kMbit,
       {{Weight::warn, "every piece says" + more_follow +
                           "but the game header's ROM end lies within them: taken as the whole "
                           "game"}}},
      {"one piece says more follow, the game ends within it",
       {0x40},
       2 * kMbit,
       {{Weight::warn, "the piece says" + more_follow +
                           "but the game header's ROM end lies within it: taken as the whole "
                           "game"}}},
      {"every piece says more follow, no game header",
       {0x40, 0x40},
       std::nullopt,
       {{Weight::warn, "every piece says" + more_follow +
                           "and there is no game header to tell whether the game is whole"}}},
      {"one piece says more follow, no game header",
       {0x40},
       std::nullopt,
       {{Weight::warn, "the piece says" + more_follow +
                           "and there is no game header to tell whether the game is whole"}}},
      {"one piece after the last, which says more follow",
       {0x40, 0x00, 0x40},
       24 * kMbit,
       {{Weight::refuse,
         "P.3 follows P.2, which says it is the last: left from another set? remove it"}}},
      {"two pieces after the last",
       {0x40, 0x00, 0x40, 0x00},
       std::nullopt,
       {{Weight::refuse,
         "P.3 and P.4 follow P.2, which says it is the last: left from another set? remove "
         "them"}}},
      {"four pieces after the last, the game ends at the last",
       {0x40, 0x00, 0x40, 0x40, 0x40, 0x00},
       8 * kMbit,
       {{Weight::refuse, "P.3 " + kEllipsis +
                             " P.6 follow P.2, which says it is the last: left from another "
                             "set? remove them"}}},
      {"trailing pieces that say last, the game ends before them",
       {0x40, 0x00, 0x00, 0x00},
       8 * kMbit,
       {{Weight::refuse,
         "P.3 and P.4 follow P.2, which says it is the last: left from another set? remove "
         "them"}}},
      {"trailing pieces that say last, the game reaches into them (tildra's sets)",
       {0x40, 0x00, 0x00, 0x00},
       8 * kMbit + 1,
       {}},
      {"trailing pieces that say last, the game covers them all",
       {0x40, 0x40, 0x00, 0x00, 0x00, 0x00},
       24 * kMbit,
       {}},
      {"a trailing piece that says last, no game header",
       {0x00, 0x00},
       std::nullopt,
       {{Weight::warn,
         "P.2 follows P.1, which says it is the last, and there is no game header to tell "
         "whether it belongs to the game"}}},
      {"trailing pieces that say last, no game header",
       {0x40, 0x00, 0x00, 0x00},
       std::nullopt,
       {{Weight::warn,
         "P.3 and P.4 follow P.2, which says it is the last, and there is no game header to "
         "tell whether they belong to the game"}}},
      {"flags that are neither: nothing decided", {0x40, 0x12}, 24 * kMbit, {}},
      {"no pieces", {}, std::nullopt, {}},
  };
  // The row without pieces also runs through here: its vectors are empty, so the rules may not
  // take a first or last piece for granted.
  for (const Case& c : cases) {
    expect_findings(piece_flag_findings(pieces(c.flags, c.game_end)), c.want, c.what);
  }
}

// The table above uses full pieces only, so a rule that multiplied the piece count by 4 Mbit would
// pass it. These sets have uneven payloads, and only the sum of the real sizes gives the expected
// answers.
TEST(Verdict, PieceFlagsCountTheRealPayloads) {
  // A last piece shorter than the others: the game ends inside it.
  PieceSet s = pieces({0x40, 0x40}, 6 * kMbit);
  // The pieces now hold 4 + 2 = 6 Mbit, which is exactly where the game ends, so the finding is
  // still the "within them" warning.
  s.payloads[1] = 2 * kMbit;
  EXPECT_TRUE(piece_flag_findings(s)[0].text.find("within them") != std::string::npos);
  // 6.25 Mbit is past the 6 held but below the 8 that two full pieces would hold. Counting full
  // pieces would give the warning again instead of the missing P.3.
  s.game_end = 6 * kMbit + kMbit / 4;
  expect_findings(piece_flag_findings(s),
                  {{Weight::not_whole,
                    "P.3 is missing: the header's ROM end says 6.25 Mbit, the pieces hold 6"}},
                  "a short last piece, the game past it");
  // Two stray pieces of 1 Mbit after a last piece of 2 Mbit: the game (2
  // Mbit) ends where the second piece ends.
  PieceSet t = pieces({0x00, 0x00, 0x00}, 2 * kMbit);
  // The game's 2 Mbit equal the payload of P.1 alone, so neither later piece holds a byte of it,
  // and both are refused although their own flags are 0x00.
  t.payloads = {2 * kMbit, kMbit, kMbit};
  expect_findings(piece_flag_findings(t),
                  {{Weight::refuse,
                    "P.2 and P.3 follow P.1, which says it is the last: left from another set? "
                    "remove them"}},
                  "the game within the first piece");
}

// The extension sets a least number of units, 1, 2 or 3, and the ROM end can ask for more. Where
// both say that a file is missing, as for .018 with one file and a 16 Mbit header, one finding is
// expected, with the extension's wording.
TEST(Verdict, Mgd2FileCounts) {
  struct Case {
    const char* what;
    std::string ext;
    std::size_t files;
    std::int64_t stored;
    std::optional<std::int64_t> game_end;
    std::vector<Expected> want;
  };
  // The header rule counts whole units past the files. With 3 units stored, a game end of 4 units
  // is one unit past and gives a finding; 4 * kUnit - 1 is 1048575 bytes past and gives none.
  const Case cases[] = {
      {".008 with its one file", "008", 1, kUnit, kUnit, {}},
      {".018 with its two files", "018", 2, 2 * kUnit, 2 * kUnit, {}},
      {".038 with three files", "038", 3, 3 * kUnit, 3 * kUnit, {}},
      {".038 with four files, no game header", "038", 4, 4 * kUnit, std::nullopt, {}},
      {".018 with one file",
       "018",
       1,
       kUnit,
       2 * kUnit,
       {{Weight::not_whole,
         "MDB.018 is missing: the extension .018 says 16 Mbit, the file holds 8"}}},
      {".018 with one file and no game header",
       "018",
       1,
       kUnit,
       std::nullopt,
       {{Weight::not_whole,
         "MDB.018 is missing: the extension .018 says 16 Mbit, the file holds 8"}}},
      {".038 with two files",
       "038",
       2,
       2 * kUnit,
       3 * kUnit,
       {{Weight::not_whole,
         "MDB.018 is missing: the extension .038 says 24 Mbit or more, the files hold 16"}}},
      {".038 with three files and a 32 Mbit header",
       "038",
       3,
       3 * kUnit,
       4 * kUnit,
       {{Weight::not_whole,
         "MDB.018 is missing: the header's ROM end says 32 Mbit, the files hold 24"}}},
      {".008 with one file and a 16 Mbit header",
       "008",
       1,
       kUnit,
       2 * kUnit,
       {{Weight::not_whole,
         "MDB.018 is missing: the header's ROM end says 16 Mbit, the file holds 8"}}},
      {"a ROM end past the files by less than a unit", "038", 3, 3 * kUnit, 4 * kUnit - 1, {}},
      {"a ROM end within the files", "038", 3, 3 * kUnit, 2 * kUnit, {}},
      {"an extension that says no count", "", 1, kUnit, kUnit, {}},
  };
  for (const Case& c : cases) {
    // The same next name goes in for every row, whatever its extension, so the expected texts show
    // that it is passed through and not worked out from `ext`.
    expect_findings(mgd2_count_findings(c.ext, c.files, c.stored, c.game_end, "MDB.018"), c.want,
                    c.what);
  }
}

// Text must be valid UTF-8 without control bytes other than line ends and tabs, with one
// allowance: a character cut off at the very end still counts, because the head itself may stop in
// the middle of one. The same gap followed by another byte, as in \xC3 before "(", is no text.
TEST(Verdict, OtherKindsOfFileByTheirFirstBytes) {
  struct Case {
    // A std::string, so that a head can hold NUL bytes. Rows with a NUL inside need the s suffix;
    // a plain literal would be cut at the first one.
    std::string head;
    std::optional<std::string> kind;
  };
  // NULs rule out the text answer. The ten bytes of the bzip2 rows are all printable, so without
  // this tail a missed magic would come back as "a text file" instead of none.
  const std::string zeros(8, '\0');
  // A hex escape takes in every hex digit after it, so some literals are split: in "\xFD" "7zXZ"
  // the 7 would otherwise join the escape, as would the E of "ELF" after \x7F.
  const Case cases[] = {
      {"PK\x03\x04"s + zeros, "a zip archive"},
      {"PK\x05\x06"s + zeros, "a zip archive"},  // an empty zip archive
      {"\x1F\x8B\x08\x00"s + zeros, "a gzip file"},
      {"7z\xBC\xAF\x27\x1C"s + zeros, "a 7z archive"},
      {"Rar!\x1A\x07\x00"s + zeros, "a RAR archive"},
      {"Rar!\x1A\x07\x01\x00"s + zeros, "a RAR archive"},
      {"\xFD"
       "7zXZ\x00"s +
           zeros,
       "an xz file"},
      {"BZh9\x31\x41\x59\x26\x53\x59"s + zeros, "a bzip2 file"},
      {"BZh1\x31\x41\x59\x26\x53\x59"s + zeros, "a bzip2 file"},
      {"\x89PNG\r\n\x1A\n"s + zeros, "a PNG picture"},
      {"\xFF\xD8\xFF\xE0"s + zeros, "a JPEG picture"},
      {"GIF87a\x01\x00"s + zeros, "a GIF picture"},
      {"GIF89a\x01\x00"s + zeros, "a GIF picture"},
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3"s + zeros, "a PDF document"},
      {"\x7F"
       "ELF\x02\x01\x01"s +
           zeros,
       "an ELF program"},
      {"MZ\x90\x00"s + zeros, "a DOS or Windows program"},
      {"PATCH\x00\x02\x00\x00\x01\x12"
       "EOF"s,
       "an IPS patch"},
      {"BPS1\x80\x80"s + zeros, "a BPS patch"},
      {"UPS1\x80\x80"s + zeros, "a UPS patch"},
      // Text: printable ASCII, line ends, tabs and UTF-8.
      {"Thunder Force IV\r\n\tJapan\n", "a text file"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x80\xA6 \xF0\x9F\x8E\xAE\n",
       "a text file"},
      {"cut off at the end \xE2\x80", "a text file"},
      // No magic and no text.
      {"BZh0\x00"s, std::nullopt},
      {"text\x00with a NUL"s, std::nullopt},
      {"a lone continuation \x80 byte", std::nullopt},
      {"an overlong \xC0\xAF slash", std::nullopt},
      {"a lead byte \xC3( without its continuation", std::nullopt},
      {"past U+10FFFF \xF5\x80\x80\x80", std::nullopt},
      {"an escape \x1B[0m", std::nullopt},
      {"a DEL \x7F", std::nullopt},
      {"P\x00K"s, std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The size comes from the string and not from a NUL search, so embedded NULs count. The empty
    // head passes size 0 and must give none, not a text file.
    const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
    EXPECT_EQ(other_kind(head, c.head.size()), c.kind) << c.head;
  }
  // A magic needs all its bytes: the first two of a PNG's are no text
  // either (0x89), but "PK" alone is.
  const std::string png = "\x89P";
  // 0x89 is a UTF-8 continuation byte with no lead byte before it, which is why the text rule
  // turns it down as well.
  EXPECT_EQ(other_kind(reinterpret_cast<const unsigned char*>(png.data()), png.size()),
            std::nullopt);
  const std::string pk = "PK";
  EXPECT_EQ(other_kind(reinterpret_cast<const unsigned char*>(pk.data()), pk.size()),
            "a text file");
}

TEST(Verdict, TextIsToldFromTheFirstFourKiB) {
  std::string head(4096, 'a');
  // Built by count, because appending the literal "\0" would add nothing. The NUL lands at index
  // 4096, the first byte past the 4 KiB.
  head += std::string(1, '\0');
  // Taken after the append, which may move the string's buffer. The later write to head[4095]
  // changes a byte in place, so the pointer stays good for both checks.
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  EXPECT_EQ(other_kind(p, head.size()), "a text file") << "a NUL past 4 KiB";
  head[4095] = '\0';
  EXPECT_EQ(other_kind(p, head.size()), std::nullopt) << "a NUL at the last byte of 4 KiB";
}

TEST(Verdict, TextOfTheRefusalOfAnotherKind) {
  EXPECT_EQ(other_kind_text("a zip archive"), "is a zip archive, not a game");
  EXPECT_EQ(other_kind_text("a text file"), "is a text file, not a game");
  // The three patch kinds get the extra hint about -p; the kinds above must come without it.
  for (const char* patch : {"an IPS patch", "a BPS patch", "a UPS patch"}) {
    EXPECT_EQ(other_kind_text(patch), std::string("is ") + patch + ", not a game: give it with -p");
  }
}

// Bytes to set in a sector: offset and value.
using Pokes = std::vector<std::pair<std::size_t, unsigned char>>;

// A boot sector of a 1.44 MB floppy (a short jump, 512 bytes per sector,
// the signature), with `changes` made to it.
std::vector<unsigned char> boot_sector(const Pokes& changes = {}) {
  std::vector<unsigned char> s(512, 0);
  // Byte 11 stays 0 and byte 12 is 0x02: read low byte first, that is 0x0200, or 512 bytes per
  // sector.
  const Pokes boot = {{0, 0xEB}, {1, 0x3C}, {2, 0x90}, {12, 0x02}, {510, 0x55}, {511, 0xAA}};
  // The defaults go in first, so a change to the same offset wins; that is how a row takes away
  // the signature or the jump.
  for (const Pokes* p : {&boot, &changes}) {
    // The offset is not checked against the sector, so every poke must lie below 512.
    for (const auto& [at, value] : *p) s[at] = value;
  }
  return s;
}

TEST(Verdict, WhatLooksLikeAFloppyImage) {
  struct Case {
    const char* what;
    Pokes changes;
    bool floppy;
  };
  // Sector sizes are bytes 11 and 12, low byte first: 0x80, 0x00 is 128 and 0x00, 0x10 is 4096,
  // the two limits. 0x00, 0x03 is 768, inside the limits but no power of two. The near jump row
  // clears byte 2 to show that 0xE9 does not need the 0x90.
  const Case cases[] = {
      {"a boot sector", {}, true},
      {"a near jump", {{0, 0xE9}, {2, 0x00}}, true},
      {"sectors of 128 bytes", {{11, 0x80}, {12, 0x00}}, true},
      {"sectors of 4096 bytes", {{12, 0x10}}, true},
      {"sectors of 8192 bytes", {{12, 0x20}}, false},
      {"sectors of 64 bytes", {{11, 0x40}, {12, 0x00}}, false},
      {"sectors of 768 bytes", {{12, 0x03}}, false},
      {"no signature", {{511, 0x00}}, false},
      {"a short jump without its NOP", {{2, 0x00}}, false},
      {"no jump", {{0, 0x00}}, false},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> s = boot_sector(c.changes);
    // Neither the size, 524288 bytes, nor the .bin name can pass the size rule, so the boot sector
    // alone decides.
    EXPECT_EQ(looks_like_floppy(s.data(), s.size(), 4 * kMbit, "game.bin"), c.floppy) << c.what;
  }
  // Without a boot sector, the exact size of a floppy format under an .img
  // or .ima name.
  const std::vector<unsigned char> none(512, 0);
  struct Sized {
    std::int64_t size;
    const char* name;
    bool floppy;
  };
  // The size must match to the byte: 1474560 passes, and one sector of 512 bytes less or more
  // fails. The extension is matched without regard to case, must end the name, and needs something
  // before it, so ".img" alone fails.
  for (const Sized& c :
       {Sized{1474560, "a.img", true}, Sized{1474560, "A.IMG", true}, Sized{737280, "b.ima", true},
        Sized{1720320, "dmf.Img", true}, Sized{163840, "160k.img", true},
        Sized{2949120, "ed.img", true}, Sized{1474560, "a.bin", false},
        Sized{1474560, ".img", false}, Sized{1474560, "a.img.bak", false},
        Sized{1474048, "a.img", false}, Sized{1474560 + 512, "a.img", false}}) {
    EXPECT_EQ(looks_like_floppy(none.data(), none.size(), c.size, c.name), c.floppy)
        << c.name << " of " << c.size;
  }
  // A head shorter than a sector is told by its size and name alone.
  const std::vector<unsigned char> boot = boot_sector();
  // The buffer does hold the whole signature, but the stated length ends before its second byte at
  // 511. The length has to be checked before the signature is read.
  EXPECT_FALSE(looks_like_floppy(boot.data(), 511, 511, "a.bin"));
  EXPECT_TRUE(looks_like_floppy(none.data(), 0, 1474560, "a.img"));
}

TEST(Verdict, NumbersOfFloppyImageNames) {
  struct Case {
    const char* name;
    std::optional<DiskNumber> want;
  };
  // The number is the run of digits right before the extension, and a dot in a directory name
  // starts no extension: "v1.0/disk7" has an empty tail. Width keeps what the value loses, so
  // "0000" is number 0 with width 4. Nine digits are taken, ten give none.
  const Case cases[] = {
      {"a-1.img", DiskNumber{"a-", 1, 1, ".img"}},
      {"DSKA0000.IMG", DiskNumber{"DSKA", 0, 4, ".IMG"}},
      {"games/thunder-12.ima", DiskNumber{"games/thunder-", 12, 2, ".ima"}},
      {"disk3", DiskNumber{"disk", 3, 1, ""}},
      {"a1.b2.img", DiskNumber{"a1.b", 2, 1, ".img"}},
      {"v1.0/disk7", DiskNumber{"v1.0/disk", 7, 1, ""}},
      {"123456789.img", DiskNumber{"", 123456789, 9, ".img"}},
      {"disk.img", std::nullopt},
      {"v1.2/disk", std::nullopt},
      {"1234567890.img", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<DiskNumber> got = disk_number(c.name);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // Both are empty at this point, since the check above found them alike; reading through them
    // would be undefined.
    if (!got) continue;
    // DiskNumber has no operator==, so the fields are compared one by one, which also shows which
    // one differs.
    EXPECT_EQ(got->stem, c.want->stem) << c.name;
    EXPECT_EQ(got->number, c.want->number) << c.name;
    EXPECT_EQ(got->width, c.want->width) << c.name;
    EXPECT_EQ(got->tail, c.want->tail) << c.name;
  }
}

TEST(Verdict, TheDiskAfterAnother) {
  struct Case {
    const char* a;
    const char* b;
    bool next;
  };
  // The number after a's is written at a's width and grows only when it must: 9 is followed by 10,
  // 09 by 10 and 099 by 100. After "a-1" comes "a-2" and not "a-02", and after "a-009" would come
  // "a-010", so "a-10" fails. Stem and tail must agree apart from case.
  const Case cases[] = {
      {"a-1.img", "a-2.img", true},
      {"a-9.img", "a-10.img", true},
      {"a-09.img", "a-10.img", true},
      {"a-099.img", "a-100.img", true},
      {"DSKA0000.IMG", "DSKA0001.IMG", true},
      {"A-1.IMG", "a-2.img", true},
      {"dir/a-1.img", "dir/a-2.img", true},
      {"a-2.img", "a-1.img", false},
      {"a-1.img", "a-3.img", false},
      {"a-1.img", "a-1.img", false},
      {"a-1.img", "b-2.img", false},
      {"a-1.img", "a-2.ima", false},
      {"dir/a-1.img", "other/a-2.img", false},
      {"a-1.img", "a-02.img", false},
      {"a-009.img", "a-10.img", false},
      {"a.img", "a-1.img", false},
      {"a-1.img", "b.img", false},
  };
  for (const Case& c : cases) EXPECT_EQ(next_disk(c.a, c.b), c.next) << c.a << " " << c.b;
}

TEST(Verdict, RomEndAgainstTheImage) {
  struct Case {
    const char* what;
    // The address of the last byte, not a size: 0x002FFFFF belongs to an image of 3145728 bytes,
    // which is 24 Mbit. For 0xFFFFFFFF, adding one in 32 bits would wrap to 0, so the sum needs a
    // wider type.
    std::uint32_t rom_end;
    std::int64_t image;
    // Three states: padding, not padding, or empty when nobody looked. Empty must not be taken for
    // "not padding", or an unasked question would raise a warning.
    std::optional<bool> padding;
    std::optional<Expected> want;
  };
  // A ROM end of 0x000FFFFF covers 1048576 bytes. An image of 2 * kUnit leaves exactly 1 MiB after
  // it, which is still allowed even when it is not padding; one byte more leaves 1048577 and
  // brings the warning.
  const Case cases[] = {
      {"the ROM end at the image's end", 0x002FFFFF, 24 * kMbit, std::nullopt, std::nullopt},
      {"one byte past the image", 0x002FFFFF, 24 * kMbit - 1, std::nullopt,
       Expected{Weight::warn,
                "the ROM end in the game header, 0x002fffff, lies past the end of the image "
                "(3145727 bytes): the image may be cut short"}},
      {"far past the image", 0xFFFFFFFF, kUnit, std::nullopt,
       Expected{Weight::warn,
                "the ROM end in the game header, 0xffffffff, lies past the end of the image "
                "(1048576 bytes): the image may be cut short"}},
      {"1 MiB short, not padding", 0x000FFFFF, 2 * kUnit, false, std::nullopt},
      {"1 MiB and a byte short, padding", 0x000FFFFF, 2 * kUnit + 1, true, std::nullopt},
      {"1 MiB and a byte short, not looked at", 0x000FFFFF, 2 * kUnit + 1, std::nullopt,
       std::nullopt},
      {"1 MiB and a byte short, not padding", 0x000FFFFF, 2 * kUnit + 1, false,
       Expected{Weight::warn,
                "the ROM end in the game header, 0x000fffff, lies 1048577 bytes before the end "
                "of the image, and those bytes are not padding (all 0x00 or all 0xFF): the "
                "image may hold more than the game"}},
  };
  for (const Case& c : cases) {
    const std::optional<Finding> got = rom_end_finding(c.rom_end, c.image, c.padding);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->weight, c.want->weight) << c.what;
    EXPECT_EQ(got->text, c.want->text) << c.what;
  }
}

TEST(Verdict, TheFirstRefusal) {
  const std::vector<Finding> warnings = {{Weight::warn, "a"}, {Weight::warn, "b"}};
  EXPECT_EQ(first_refusal(warnings), nullptr);
  EXPECT_EQ(first_refusal({}), nullptr);
  // A named vector, because the result points to a finding and is read after the call returns.
  const std::vector<Finding> mixed = {{Weight::warn, "a"},
                                      {Weight::not_whole, "short"},
                                      {Weight::refuse, "foreign"},
                                      {Weight::not_a_game, "zip"}};
  ASSERT_NE(first_refusal(mixed), nullptr);
  // First means first in the list, not the gravest: not_whole stands before refuse here and wins,
  // although an option can lift it.
  EXPECT_EQ(first_refusal(mixed)->text, "short");
  // not_a_game counts as a refusal too, even though --from can override it.
  const std::vector<Finding> other = {{Weight::not_a_game, "zip"}, {Weight::warn, "a"}};
  ASSERT_NE(first_refusal(other), nullptr);
  EXPECT_EQ(first_refusal(other)->text, "zip");
}

}  // namespace
}  // namespace segacopier
