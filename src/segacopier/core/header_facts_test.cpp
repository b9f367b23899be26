// Tests of the game header as a collector reads it: each case writes the
// header bytes out at their offsets in a plain image, parses it and decodes
// it. The save sizes are worked out by hand from the addresses.

#include "segacopier/core/header_facts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using segacopier::ExternalRam;
using segacopier::HeaderFacts;
using segacopier::RamWidth;
using segacopier::RegionForm;
using segacopier::System;

// A plain image of 0x200 bytes whose header is blanks, with `bytes` written
// at `at`.
struct Header {
  std::vector<unsigned char> plain = std::vector<unsigned char>(0x200, 0);
  Header() {
    // Blanks give every text field an empty reading by default: no known system, no devices, no
    // regions. A test then has to write only the field it is about.
    for (std::size_t i = 0x100; i < 0x200; ++i) plain[i] = ' ';
    // The ROM range, the RAM marker and the RAM addresses are binary, and blanks there would read
    // as addresses like 0x20202020. With zeros at 0x1B0 there is no "RA", so no external RAM is
    // declared unless a test writes it.
    for (std::size_t i = 0x1A0; i < 0x1BC; ++i) plain[i] = 0;
  }
  // Overwrites in place and never grows the image, so `offset` plus the length must stay within
  // 0x200. Bytes after a short value keep their blanks or zeros. The reference returned lets a
  // test chain calls on a temporary Header; that is sound because facts() returns its result by
  // value.
  Header& at(std::size_t offset, const std::string& bytes) {
    std::copy(bytes.begin(), bytes.end(), plain.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
  // Stores the high byte first, as the 68000 does: 0x00203FFF becomes 00 20 3F FF.
  Header& be32(std::size_t offset, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) plain[offset + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    return *this;
  }
  // `image_size` goes only to header_facts, while the parser gets the 0x200 bytes actually held. A
  // case can therefore speak of a 5 MiB image without building one.
  HeaderFacts facts(std::int64_t image_size = 0x200) const {
    const auto h = segacopier::parse_game_header(plain.data(), plain.size());
    EXPECT_TRUE(h.has_value());
    return segacopier::header_facts(*h, image_size);
  }
};

// Builds the rows afresh and returns a copy of the text or the JSON, since the vector of rows is
// gone after the loop. An unknown key is reported with ADD_FAILURE, which, unlike FAIL, can be
// used in a function that returns a value.
std::string Line(const HeaderFacts& f, const std::string& key, bool json = false) {
  for (const segacopier::FactLine& l : segacopier::fact_lines(f))
    if (l.key == key) return json ? l.json.text() : l.text;
  ADD_FAILURE() << "no line " << key;
  return "";
}

// ---------------------------------------------------------------------------
// The system name at 0x100.

struct SystemCase {
  // Written at 0x100 over the blanks, so a shorter name is padded by the header itself.
  const char* field;
  System system;
};

// GoogleTest finds this overload through the namespace of the case type and uses it to print the
// parameter in place of its raw bytes. The overloads for the other case types work the same way.
void PrintTo(const SystemCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }

// Empty on purpose: the fixture only ties the parameter type to the test.
class HeaderSystem : public ::testing::TestWithParam<SystemCase> {};

TEST_P(HeaderSystem, ByHowItStarts) {
  EXPECT_EQ(Header().at(0x100, GetParam().field).facts().system, GetParam().system);
}

// The names accepted include one with "(" after the prefix and one with a blank before it. Those
// refused differ by an underscore, a missing space, lower case or a missing X, which pins the
// match to the exact prefix.
INSTANTIATE_TEST_SUITE_P(Names, HeaderSystem,
                         ::testing::Values(SystemCase{"SEGA MEGA DRIVE ", System::mega_drive},
                                           SystemCase{"SEGA GENESIS    ", System::genesis},
                                           SystemCase{"SEGA 32X        ", System::mars32x},
                                           SystemCase{"SEGA SSF        ", System::ssf},
                                           SystemCase{"SEGA MEGA DRIVE(", System::mega_drive},
                                           SystemCase{" SEGA GENESIS   ", System::genesis},
                                           SystemCase{"SEGA            ", System::other},
                                           SystemCase{"SEGA_MEGA_DRIVE ", System::other},
                                           SystemCase{"SEGA MEGADRIVE  ", System::other},
                                           SystemCase{"sega genesis    ", System::other},
                                           SystemCase{"SEGA 32         ", System::other}));

TEST(HeaderSystemText, WhatACopierNeeds) {
  EXPECT_EQ(Line(Header().at(0x100, "SEGA 32X        ").facts(), "machine"),
            "Sega 32X: the game needs the 32X add-on, and a copier alone will not run it");
  // The quotes around SEGA SSF belong to the note, so the JSON text must carry them escaped.
  EXPECT_EQ(Line(Header().at(0x100, "SEGA SSF        ").facts(), "machine", true),
            "{\"kind\": \"ssf\", \"note\": \"Sega Mega Drive with the Sega bank mapper "
            "(\\\"SEGA SSF\\\")\"}");
  // The control byte has to appear as the four characters \x01, and the blanks that fill the rest
  // of the field must not show up inside the quotes.
  EXPECT_EQ(Line(Header().at(0x100, "SEGA\x01").facts(), "machine"),
            "no known system name (\"SEGA\\x01\")");
}

// ---------------------------------------------------------------------------
// The ROM range at 0x1A0 against the image's size.

struct RomCase {
  std::uint32_t start, end;
  // The size claimed for the image, in bytes; the header under test stays the same 0x200 bytes.
  std::int64_t image;
  // Signed: above 0 when the header claims more than the image holds, below 0 when it claims less.
  std::int64_t excess;
  bool mapper;
  const char* text;
};

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.end << " in " << c.image; }

class HeaderRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(HeaderRom, AgainstTheImage) {
  const RomCase& c = GetParam();
  // The range is two big-endian words, the start at 0x1A0 and the inclusive end at 0x1A4.
  const HeaderFacts f = Header().be32(0x1A0, c.start).be32(0x1A4, c.end).facts(c.image);
  EXPECT_EQ(f.rom_excess, c.excess);
  EXPECT_EQ(f.needs_mapper, c.mapper);
  EXPECT_EQ(Line(f, "rom_size"), c.text);
}

// Each excess is end + 1 - image: 0x1FFFFF gives 2097152 - 1048576 = 1048576. The images of
// 4194304 and 4194305 bytes stand on either side of the mapper limit. The range 0x200 to 0x1FF has
// an excess of 0 and still earns both remarks, on its start and on its reversed end. The last case
// would wrap in 32-bit arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Ranges, HeaderRom,
    ::testing::Values(
        RomCase{0, 0x0FFFFF, 1048576, 0, false,
                "the header's ROM range, 0x00000000 to 0x000fffff, is the image's 1048576 bytes"},
        RomCase{0, 0x1FFFFF, 1048576, 1048576, false,
                "the header's ROM range, 0x00000000 to 0x001fffff, claims 1048576 bytes more "
                "than the image's 1048576 bytes"},
        RomCase{0, 0x07FFFF, 1048576, -524288, false,
                "the header's ROM range, 0x00000000 to 0x0007ffff, claims 524288 bytes less than "
                "the image's 1048576 bytes"},
        RomCase{0, 0x3FFFFF, 4194304, 0, false,
                "the header's ROM range, 0x00000000 to 0x003fffff, is the image's 4194304 bytes"},
        RomCase{0, 0x4FFFFF, 5242880, 0, true,
                "the header's ROM range, 0x00000000 to 0x004fffff, is the image's 5242880 bytes; "
                "the game is larger than 4 MiB: it needs a bank mapper, and a copier without one "
                "cannot run it"},
        RomCase{0, 0x3FFFFF, 4194305, -1, true,
                "the header's ROM range, 0x00000000 to 0x003fffff, claims 1 bytes less than the "
                "image's 4194305 bytes; the game is larger than 4 MiB: it needs a bank mapper, "
                "and a copier without one cannot run it"},
        RomCase{0x200, 0x1FF, 512, 0, false,
                "the header's ROM range, 0x00000200 to 0x000001ff, is the image's 512 bytes; it "
                "starts at 0x00000200, not at 0; its end lies before its start"},
        RomCase{0, 0xFFFFFFFF, 1048576, 4293918720, false,
                "the header's ROM range, 0x00000000 to 0xffffffff, claims 4293918720 bytes more "
                "than the image's 1048576 bytes"}));

// ---------------------------------------------------------------------------
// External RAM: "RA", the type byte and the byte after it at 0x1B0, the
// addresses at 0x1B4 and 0x1B8.

struct RamCase {
  // Serves as the printed form of the case and, through the generator at the end of the list, as
  // part of the test's name, so it must be unique.
  const char* what;
  // Built with an explicit length of 4, so that the size does not depend on the byte values.
  std::string field;  // the four bytes at 0x1B0
  std::uint32_t start, end;
  // When `declared` is false the test stops after the text, and the other expectations of the case
  // are not compared.
  bool declared, eeprom, battery;
  RamWidth width;
  // Signed so that -1 can stand for an absent size, which keeps it apart from any real byte count.
  std::int64_t save;  // -1: none
  const char* text;
};

void PrintTo(const RamCase& c, std::ostream* os) { *os << c.what; }

class HeaderRam : public ::testing::TestWithParam<RamCase> {};

TEST_P(HeaderRam, TypeBitsAndSaveSize) {
  const RamCase& c = GetParam();
  const HeaderFacts f = Header().at(0x1B0, c.field).be32(0x1B4, c.start).be32(0x1B8, c.end).facts();
  // Compared before the early return below, so the cases without RAM are checked for their text
  // too.
  EXPECT_EQ(Line(f, "save_memory"), c.text);
  // ASSERT instead of EXPECT, because the optional is dereferenced further down and must not be
  // empty there.
  ASSERT_EQ(f.ram.has_value(), c.declared);
  if (!c.declared) return;
  const ExternalRam& r = *f.ram;
  // A plain char may be signed: without the cast 0xF8 could be compared as -8 and not as 248.
  EXPECT_EQ(r.type, static_cast<unsigned char>(c.field[2]));
  EXPECT_EQ(r.eeprom, c.eeprom);
  EXPECT_EQ(r.battery, c.battery);
  EXPECT_EQ(r.width, c.width);
  EXPECT_EQ(r.save_size.has_value(), c.save >= 0);
  // EXPECT lets the test run on after a mismatch, so the size is read only if there is one.
  if (r.save_size) {
    EXPECT_EQ(*r.save_size, static_cast<std::uint64_t>(c.save));
  }
}

// The type bytes in binary show what each case selects: 0xF8 is 1111 1000, battery and width 11;
// 0xF0 is 1111 0000, width 10; 0xE0 is 1110 0000, width 00. The reversed range keeps its odd width
// and its battery and loses only the size. The lower-case marker shows that "RA" is matched by
// case.
INSTANTIATE_TEST_SUITE_P(
    Types, HeaderRam,
    ::testing::Values(
        // 0x200001 to 0x203FFF: 16383 addresses, 8192 of them odd.
        RamCase{"F8 odd, battery", std::string("RA\xF8\x20", 4), 0x200001, 0x203FFF, true, false,
                true, RamWidth::odd, 8192,
                "battery-backed RAM on the odd addresses, 0x00200001 to 0x00203fff: 8192 bytes "
                "of save"},
        // 0x200000 to 0x203FFE: 16383 addresses, 8192 of them even.
        RamCase{"F0 even, battery", std::string("RA\xF0\x20", 4), 0x200000, 0x203FFE, true, false,
                true, RamWidth::even, 8192,
                "battery-backed RAM on the even addresses, 0x00200000 to 0x00203ffe: 8192 bytes "
                "of save"},
        RamCase{"E0 both, battery", std::string("RA\xE0\x20", 4), 0x200000, 0x20FFFF, true, false,
                true, RamWidth::both, 65536,
                "battery-backed RAM on both bytes of each word, 0x00200000 to 0x0020ffff: 65536 "
                "bytes of save"},
        // 0xB8: 1011 1000, bit 6 clear; one odd address.
        RamCase{"B8 odd, no battery", std::string("RA\xB8\x20", 4), 0x200001, 0x200001, true, false,
                false, RamWidth::odd, 1,
                "RAM without a battery on the odd addresses, 0x00200001 to 0x00200001: 1 bytes "
                "of save"},
        // 0xA0: 1010 0000, both bytes, no battery; two addresses.
        RamCase{"A0 both, no battery", std::string("RA\xA0\x20", 4), 0x200000, 0x200001, true,
                false, false, RamWidth::both, 2,
                "RAM without a battery on both bytes of each word, 0x00200000 to 0x00200001: 2 "
                "bytes of save"},
        // 0xC8: 1100 1000, bits 4 and 3 01.
        RamCase{"C8 width not defined", std::string("RA\xC8\x20", 4), 0x200001, 0x203FFF, true,
                false, true, RamWidth::undefined, -1,
                "battery-backed RAM on a width not defined (bits 4 and 3 of type 0xc8 are 01), "
                "0x00200001 to 0x00203fff"},
        RamCase{"E8 40 serial EEPROM", std::string("RA\xE8\x40", 4), 0x200001, 0x200001, true, true,
                true, RamWidth::undefined, -1,
                "a serial EEPROM (type bytes 0xe8 0x40), not RAM, at 0x00200001 to 0x00200001"},
        // 0xE8 without 0x40 after it: RAM of width 01.
        RamCase{"E8 20 is no EEPROM", std::string("RA\xE8\x20", 4), 0x200001, 0x200001, true, false,
                true, RamWidth::undefined, -1,
                "battery-backed RAM on a width not defined (bits 4 and 3 of type 0xe8 are 01), "
                "0x00200001 to 0x00200001"},
        RamCase{"end before start", std::string("RA\xF8\x20", 4), 0x203FFF, 0x200001, true, false,
                true, RamWidth::odd, -1,
                "battery-backed RAM on the odd addresses, 0x00203fff to 0x00200001: its end lies "
                "before its start"},
        RamCase{"none", std::string("    ", 4), 0, 0, false, false, false, RamWidth::both, -1,
                "none declared"},
        RamCase{"lower case ra", std::string("ra\xF8\x20", 4), 0x200001, 0x203FFF, false, false,
                false, RamWidth::both, -1, "none declared"}),
    [](const ::testing::TestParamInfo<RamCase>& i) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so blanks
      // and commas are replaced: "F8 odd, battery" becomes "F8_odd__battery". Any other
      // punctuation in `what` would need replacing here as well.
      std::string n = i.param.what;
      for (char& ch : n)
        if (ch == ' ' || ch == ',') ch = '_';
      return n;
    });

TEST(HeaderRamJson, EveryField) {
  const HeaderFacts odd = Header()
                              .at(0x1B0, std::string("RA\xF8\x20", 4))
                              .be32(0x1B4, 0x200001)
                              .be32(0x1B8, 0x203FFF)
                              .facts();
  // Type and addresses are strings in hexadecimal, while the battery is a JSON boolean and the
  // size a JSON number.
  EXPECT_EQ(Line(odd, "save_memory", true),
            "{\"kind\": \"ram\", \"type\": \"0xf8\", \"battery\": true, \"width\": \"odd\", "
            "\"start\": \"0x00200001\", \"end\": \"0x00203fff\", \"save_size\": 8192}");
  const HeaderFacts eeprom = Header()
                                 .at(0x1B0, std::string("RA\xE8\x40", 4))
                                 .be32(0x1B4, 0x200001)
                                 .be32(0x1B8, 0x200001)
                                 .facts();
  // Bit 6 of 0xE8 is set, yet the battery must be null: the bit is not reported for an EEPROM.
  // Width and size are null for the same kind, and the keys stay in place.
  EXPECT_EQ(Line(eeprom, "save_memory", true),
            "{\"kind\": \"eeprom\", \"type\": \"0xe8\", \"battery\": null, \"width\": null, "
            "\"start\": \"0x00200001\", \"end\": \"0x00200001\", \"save_size\": null}");
  // No "RA" gives null for the whole value, which a consumer must tell apart from an object with
  // null members.
  EXPECT_EQ(Line(Header().facts(), "save_memory", true), "null");
}

// ---------------------------------------------------------------------------
// Regions at 0x1F0: letters first, then one hexadecimal digit.

struct RegionCase {
  // May be shorter than three bytes; the header's blanks supply the rest.
  std::string field;
  RegionForm form;
  // Compared as a vector, so the order counts: letters follow the field ("EU " gives Europe
  // first), a digit's names follow its bits from the lowest up.
  std::vector<std::string> names;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }

class HeaderRegions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(HeaderRegions, Names) {
  const HeaderFacts f = Header().at(0x1F0, GetParam().field).facts();
  EXPECT_EQ(f.region_form, GetParam().form);
  EXPECT_EQ(f.regions, GetParam().names);
}

// The digits check the sum of the bits: "A" is 8 + 2, Europe and Asia; "5" is 4 + 1, Americas and
// Japan; "F" has all four. "0", "44", "f" and "X" each miss one condition of the digit form: a bit
// set, a single character, upper case, a hexadecimal digit. Letters win over digits wherever J, U
// or E is among the first three bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderRegions,
    ::testing::Values(RegionCase{"JUE", RegionForm::letters, {"Japan", "Americas", "Europe"}},
                      RegionCase{"EU ", RegionForm::letters, {"Europe", "Americas"}},
                      RegionCase{"J  ", RegionForm::letters, {"Japan"}},
                      RegionCase{"U", RegionForm::letters, {"Americas"}},
                      // A lone E is Europe, not the digit 0xE.
                      RegionCase{"E", RegionForm::letters, {"Europe"}},
                      RegionCase{" E ", RegionForm::letters, {"Europe"}},
                      RegionCase{"JB ", RegionForm::letters, {"Japan", "B"}},
                      RegionCase{"1", RegionForm::digit, {"Japan"}},
                      RegionCase{"4  ", RegionForm::digit, {"Americas"}},
                      RegionCase{"8", RegionForm::digit, {"Europe"}},
                      RegionCase{"A", RegionForm::digit, {"Asia", "Europe"}},
                      RegionCase{"5", RegionForm::digit, {"Japan", "Americas"}},
                      RegionCase{"F", RegionForm::digit, {"Japan", "Asia", "Americas", "Europe"}},
                      RegionCase{"0", RegionForm::other, {}},
                      RegionCase{"44", RegionForm::other, {}},
                      RegionCase{"f", RegionForm::other, {}},
                      RegionCase{"X", RegionForm::other, {}},
                      RegionCase{"   ", RegionForm::other, {}},
                      // Past 0x1F2 letters do not count.
                      RegionCase{"   J", RegionForm::other, {}}));

TEST(HeaderRegionsText, AsShown) {
  // The sentence gives the decoded names first and then the field as stored, so a reader can see
  // what they were derived from.
  EXPECT_EQ(Line(Header().at(0x1F0, "JUE").facts(), "sold_for"),
            "Japan, Americas, Europe (the letters \"JUE\")");
  EXPECT_EQ(Line(Header().at(0x1F0, "A").facts(), "sold_for"), "Asia, Europe (the digit A)");
  EXPECT_EQ(Line(Header().at(0x1F0, "X7").facts(), "sold_for"), "no regions read from \"X7\"");
  EXPECT_EQ(Line(Header().at(0x1F0, "4").facts(), "sold_for", true),
            "{\"form\": \"digit\", \"names\": [\"Americas\"]}");
  // An unread field is still an object here, with a null form and an empty list, unlike the bare
  // null for save memory.
  EXPECT_EQ(Line(Header().at(0x1F0, "X").facts(), "sold_for", true),
            "{\"form\": null, \"names\": []}");
}

// ---------------------------------------------------------------------------
// Input devices at 0x190.

struct DeviceCase {
  // A std::string, since one case holds a zero byte that a C string would end at.
  std::string field;
  std::vector<std::string> names;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }

class HeaderDevices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(HeaderDevices, Names) {
  EXPECT_EQ(Header().at(0x190, GetParam().field).facts().devices, GetParam().names);
}

// "J K" shows that a blank separates nothing and that an unknown letter is kept as it stands. "JJ"
// must give one pad, and the zero byte after J must be skipped like a blank. The byte 0x7F comes
// back as the four characters \x7F. The empty field leaves the header's blanks, so no device is
// named.
INSTANTIATE_TEST_SUITE_P(Fields, HeaderDevices,
                         ::testing::Values(DeviceCase{"J", {"three-button pad"}},
                                           DeviceCase{"J6", {"three-button pad", "six-button pad"}},
                                           DeviceCase{"6", {"six-button pad"}},
                                           DeviceCase{"JM", {"three-button pad", "mouse"}},
                                           DeviceCase{"J K", {"three-button pad", "K"}},
                                           DeviceCase{"JJ", {"three-button pad"}},
                                           DeviceCase{std::string("J\0", 2), {"three-button pad"}},
                                           DeviceCase{"\x7F", {"\\x7F"}}, DeviceCase{"", {}}));

TEST(HeaderDevicesText, AsShown) {
  EXPECT_EQ(Line(Header().at(0x190, "J6").facts(), "input_devices"),
            "three-button pad, six-button pad");
  // An untouched Header has only blanks at 0x190, so the text falls back to its fixed wording.
  EXPECT_EQ(Line(Header().facts(), "input_devices"), "none named");
  // The JSON value is the array itself, not an object around it as for the regions.
  EXPECT_EQ(Line(Header().at(0x190, "JM").facts(), "input_devices", true),
            "[\"three-button pad\", \"mouse\"]");
}

}  // namespace
