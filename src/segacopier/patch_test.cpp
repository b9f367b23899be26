#include "segacopier/patch.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "segacopier/digest.h"

namespace segacopier {
namespace {

using Bytes = std::vector<unsigned char>;

// A literal passed here ends at its first zero byte on the way into std::string, so zeros in a
// patch are given as brace lists or as Bytes(n, 0) instead.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each inner brace list becomes one Bytes. Braces hold the bytes themselves, so {0, 0} is two zero
// bytes, while Bytes(12, 0) in parentheses is a count and a value: twelve zeros.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::uint32_t crc(const Bytes& b) {
  Crc32 c;
  c.update(b.data(), b.size());
  return c.value();
}

// Low byte first, the order in which BPS and UPS store their CRC32s: 0x12345678 gives 78 56 34 12.
Bytes le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// The 12 closing bytes of a BPS or UPS patch: the CRC32s of the source, of
// the target and of the patch before its last 4 bytes (CRC32 itself is
// held to zlib's in digest_test).
Bytes with_crcs(Bytes body, const Bytes& source, const Bytes& target) {
  // The order matters: the last CRC32 covers the two before it, so both must be in place when it
  // is computed. It also means that a test which changes the body has to build the patch anew to
  // keep it sound.
  body = cat({body, le32(crc(source)), le32(crc(target))});
  return cat({body, le32(crc(body))});
}

// Uses the overload that takes the source as a const vector and returns a new image, so one source
// can serve many cases. Exceptions from apply_patch pass straight through to the test.
Bytes apply(const Bytes& patch, const Bytes& source) {
  return apply_patch(patch.data(), patch.size(), source);
}

// Hex text makes a failed comparison readable byte by byte: "AB" followed by a zero byte shows as
// "41 42 00". An empty image gives an empty string, with no stray space at either end.
std::string shown(const Bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    if (!s.empty()) s += ' ';
    s += digits[c >> 4];
    s += digits[c & 0xF];
  }
  return s;
}

// ---------------------------------------------------------------------------
// Patches written out byte by byte

struct ApplyCase {
  // Printed as the parameter's name when a case fails; the test itself does not look at it.
  const char* what;
  Bytes source;
  Bytes patch;
  Bytes expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ApplyCase. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.what; }

// Eight different letters, so a copy from a wrong offset shows up in the result. The 0x88 that
// opens many BPS and UPS headers here is this size, and changing the length would break those
// rows.
const Bytes kSource = bytes("ABCDEFGH");

std::vector<ApplyCase> apply_cases() {
  const Bytes bps_target = bytes("ABCDxyzABCDzzzzCD");
  const Bytes bps_body = cat({bytes("BPS1"),
                              {0x88, 0x91, 0x80},  // source 8, target 17, no metadata
                              {0x8C},              // SourceRead 4
                              {0x89},
                              bytes("xyz"),  // TargetRead 3
                              {0x8E, 0x80},  // SourceCopy 4 from source offset 0 (+0)
                              {0x81},
                              bytes("z"),      // TargetRead 1
                              {0x8B, 0x96},    // TargetCopy 3 from target offset 11 (+11)
                              {0x86, 0x85}});  // SourceCopy 2 from offset 2 (4 - 2)
  const Bytes long_target(33, 'q');
  const Bytes ups_target = bytes("ABxDEFGHIJ");
  const Bytes ups_body = cat({bytes("UPS1"),
                              {0x88, 0x8A},              // source 8, target 10
                              {0x82, 'C' ^ 'x', 0x00},   // skip 2, C to x, closed at D
                              {0x84, 'I', 'J', 0x00}});  // skip 4 to 8: past the source's end
  return {
      {"IPS record of bytes", kSource, cat({bytes("PATCH"), {0, 0, 2, 0, 3}, bytes("xyzEOF")}),
       bytes("ABxyzFGH")},
      {"IPS run record", kSource, cat({bytes("PATCH"), {0, 0, 1, 0, 0, 0, 4, '-'}, bytes("EOF")}),
       bytes("A----FGH")},
      {"IPS records in order, the later one wins", kSource,
       cat({bytes("PATCH"), {0, 0, 0, 0, 2}, bytes("ab"), {0, 0, 1, 0, 1}, bytes("zEOF")}),
       bytes("azCDEFGH")},
      {"IPS grows the image with 0x00 in the gap", kSource,
       cat({bytes("PATCH"), {0, 0, 10, 0, 2}, bytes("xyEOF")}),
       cat({kSource, {0, 0}, bytes("xy")})},
      {"IPS truncation after EOF", kSource, cat({bytes("PATCHEOF"), {0, 0, 3}}), bytes("ABC")},
      {"IPS truncation to the whole size", kSource, cat({bytes("PATCHEOF"), {0, 0, 8}}), kSource},
      {"IPS with no record", kSource, bytes("PATCHEOF"), kSource},
      {"IPS with no record, an empty source", {}, bytes("PATCHEOF"), {}},
      {"IPS onto an empty source",
       {},
       cat({bytes("PATCH"), {0, 0, 1, 0, 2}, bytes("xyEOF")}),
       cat({{0}, bytes("xy")})},
      {"IPS offset of three bytes, size of two, big-endian", Bytes(0x10102, 0),
       cat({bytes("PATCH"), {1, 1, 0, 1, 1}, Bytes(0x101, 7), bytes("EOF")}),
       cat({Bytes(0x10100, 0), Bytes(0x101, 7)})},
      {"BPS with every action", kSource, with_crcs(bps_body, kSource, bps_target), bps_target},
      // Made where the source lies: the copies read at or after the
      // offset written, in a target shorter and in one longer.
      {"BPS SourceCopy from ahead, a shorter target", kSource,
       with_crcs(cat({bytes("BPS1"),
                      {0x88, 0x84, 0x80},  // source 8, target 4
                      {0x84},              // SourceRead 2
                      {0x86, 0x8C}}),      // SourceCopy 2 from offset 6
                 kSource, bytes("ABGH")),
       bytes("ABGH")},
      {"BPS SourceCopy overlapping what it writes, a longer target", kSource,
       with_crcs(cat({bytes("BPS1"),
                      {0x88, 0x89, 0x80},  // source 8, target 9
                      {0x9A, 0x82},        // SourceCopy 7 from offset 1
                      {0x85},
                      bytes("xy")}),  // TargetRead 2
                 kSource, bytes("BCDEFGHxy")),
       bytes("BCDEFGHxy")},
      {"BPS numbers of two bytes, an empty source",
       {},
       with_crcs(cat({bytes("BPS1"), {0x80, 0xA1, 0x80}, {0x01, 0x80}, long_target}), {},
                 long_target),
       long_target},
      {"BPS metadata is skipped", kSource,
       with_crcs(cat({bytes("BPS1"), {0x88, 0x88, 0x83}, bytes("<m>"), {0x9C}}), kSource, kSource),
       kSource},
      {"UPS forward", kSource, with_crcs(ups_body, kSource, ups_target), ups_target},
      {"UPS backward: its target gives its source", ups_target,
       with_crcs(ups_body, kSource, ups_target), kSource},
  };
}

class Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Apply, GivesTheTarget) {
  const ApplyCase& c = GetParam();
  // Compared as hex text, so a failure shows both images as bytes.
  EXPECT_EQ(shown(apply(c.patch, c.source)), shown(c.expected));
}

// An IPS patch applied piece by piece, as a streamed image goes by, gives
// the same bytes whatever the size of the pieces: each record is cut where
// a piece ends, and a later record still wins over an earlier one.
class ApplyInPieces : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyInPieces, GivesTheTarget) {
  const ApplyCase& c = GetParam();
  const IpsPatch ips(c.patch.data(), c.patch.size());
  const std::size_t size = ips.result_size(c.source.size());
  ASSERT_EQ(size, c.expected.size());
  // What the pieces hold before the patch: the source, 0x00 past its end.
  Bytes before(size, 0);
  std::copy_n(c.source.begin(), std::min(size, c.source.size()), before.begin());
  for (std::size_t piece = 1; piece <= size; piece = piece < 8 ? piece + 1 : piece * 3) {
    Bytes got = before;
    for (std::size_t at = 0; at < size; at += piece) {
      ips.apply(at, got.data() + at, std::min(piece, size - at));
    }
    ASSERT_EQ(shown(got), shown(c.expected)) << "in pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Written, Apply, ::testing::ValuesIn(apply_cases()));

std::vector<ApplyCase> ips_cases() {
  std::vector<ApplyCase> ips;
  for (const ApplyCase& c : apply_cases()) {
    if (patch_kind(c.patch.data(), c.patch.size()) == PatchKind::ips) ips.push_back(c);
  }
  return ips;
}

INSTANTIATE_TEST_SUITE_P(Written, ApplyInPieces, ::testing::ValuesIn(ips_cases()));

// Applied in the caller's memory, which holds whatever it held before: the
// gap an IPS record leaves past the old end, and the bytes a UPS target has
// past its source, are 0x00 all the same; too little room is refused before
// a byte is changed; a CRC32 the caller names for the source is the one
// checked.
TEST(ApplyInPlace, InTheCallersMemory) {
  // Fills the room with 0xEE before copying the image in, so memory that should have been cleared
  // but was not shows up as ee. The room must be at least the image's size.
  auto memory_with = [](const Bytes& image, std::size_t room) {
    Bytes m(room, 0xEE);
    std::copy(image.begin(), image.end(), m.begin());
    return m;
  };
  // Writes at offsets 10 and 11 of an 8-byte image, so the result is 12 bytes and offsets 8 and 9
  // are the gap.
  const Bytes ips = cat({bytes("PATCH"), {0, 0, 10, 0, 2}, bytes("xyEOF")});
  Bytes m = memory_with(kSource, 16);
  ASSERT_EQ(apply_patch(ips.data(), ips.size(), m.data(), 8, m.size()), 12U);
  EXPECT_EQ(shown(Bytes(m.begin(), m.begin() + 12)), shown(cat({kSource, {0, 0}, bytes("xy")})));

  const Bytes ups_target = bytes("ABxDEFGHIJ");
  const Bytes ups =
      with_crcs(cat({bytes("UPS1"), {0x88, 0x8A}, {0x82, 'C' ^ 'x', 0x00}, {0x84, 'I', 'J', 0x00}}),
                kSource, ups_target);
  m = memory_with(kSource, 10);
  ASSERT_EQ(apply_patch(ups.data(), ups.size(), m.data(), 8, m.size()), 10U);
  EXPECT_EQ(shown(m), shown(ups_target));

  // One byte less than the 12 the result needs. The comparison after the throw covers the 0xEE
  // tail as well as the image.
  m = memory_with(kSource, 11);
  EXPECT_THROW(apply_patch(ips.data(), ips.size(), m.data(), 8, m.size()), std::length_error);
  EXPECT_EQ(shown(m), shown(memory_with(kSource, 11)));

  const Bytes bps = with_crcs(cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x9C}}), kSource, kSource);
  m = memory_with(kSource, 8);
  // The last argument is the CRC32 the caller claims for the source. The next call passes a false
  // one over the same correct bytes, so only the claim can cause the mismatch.
  EXPECT_EQ(apply_patch(bps.data(), bps.size(), m.data(), 8, 8, crc(kSource)), 8U);
  try {
    apply_patch(bps.data(), bps.size(), m.data(), 8, 8, 0x12345678U);
    ADD_FAILURE() << "a source of another CRC32 taken";
  } catch (const PatchMismatch& e) {
    EXPECT_NE(std::string(e.what()).find("not one of 8 bytes of CRC32 12345678"), std::string::npos)
        << e.what();
  }
}

// The caller is told of the result once it is made and before its CRC32
// is checked, with the result in its memory: once, for every kind, and
// also when the check then refuses it.
TEST(ApplyInPlace, TellsOfTheResultBeforeItsCheck) {
  const Bytes target = bytes("ABCDxy");
  const Bytes bps = with_crcs(cat({bytes("BPS1"), {0x88, 0x86, 0x80}, {0x8C, 0x85}, bytes("xy")}),
                              kSource, target);
  const Bytes ips = cat({bytes("PATCH"), {0, 0, 2, 0, 1}, bytes("zEOF")});
  const Bytes ups = with_crcs(cat({bytes("UPS1"), {0x88, 0x88}, {0x80, 'A' ^ 'a', 0x00}}), kSource,
                              bytes("aBCDEFGH"));
  struct Case {
    const char* what;
    Bytes patch;
    Bytes result;
    bool refused;
  };
  // The target's CRC32 named otherwise, and the patch's own CRC32 right:
  // a sound patch whose result is refused.
  const Bytes wrong_named = [&] {
    Bytes body(bps.begin(), bps.end() - 12);
    body = cat({body, le32(crc(kSource)), le32(crc(target) ^ 1)});
    return cat({body, le32(crc(body))});
  }();
  for (const Case& c : {Case{"BPS", bps, target, false}, Case{"IPS", ips, bytes("ABzDEFGH"), false},
                        Case{"UPS", ups, bytes("aBCDEFGH"), false},
                        Case{"BPS naming another target CRC32", wrong_named, target, true}}) {
    SCOPED_TRACE(c.what);
    Bytes m(16, 0xEE);
    std::copy(kSource.begin(), kSource.end(), m.begin());
    int told = 0;
    Bytes seen;
    auto made = [&](std::size_t size) {
      ++told;
      seen.assign(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(size));
    };
    if (c.refused) {
      EXPECT_THROW(
          apply_patch(c.patch.data(), c.patch.size(), m.data(), 8, m.size(), std::nullopt, made),
          PatchMismatch);
    } else {
      EXPECT_EQ(
          apply_patch(c.patch.data(), c.patch.size(), m.data(), 8, m.size(), std::nullopt, made),
          c.result.size());
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(shown(seen), shown(c.result));
  }
}

// An IPS patch read for streaming refuses the other kinds, and a
// truncation length past what it makes, at the offset of that length.
TEST(IpsPatch, RefusesWhatItCannotApply) {
  const Bytes bps = with_crcs(cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x9C}}), kSource, kSource);
  try {
    const IpsPatch ips(bps.data(), bps.size());
    ADD_FAILURE() << "a BPS patch taken for IPS";
  } catch (const BadPatch& e) {
    EXPECT_EQ(e.offset(), 0U);
    EXPECT_STREQ(e.what(), "bad patch at byte 0 (0x0): the patch is a BPS patch, not IPS");
  }
  // Records reach 12 bytes; a truncation to 12 is whole, to 13 too long.
  const Bytes grows = cat({bytes("PATCH"), {0, 0, 10, 0, 2}, bytes("xyEOF")});
  const Bytes to12 = cat({grows, {0, 0, 12}});
  EXPECT_EQ(IpsPatch(to12.data(), to12.size()).result_size(8), 12U);
  EXPECT_EQ(IpsPatch(to12.data(), to12.size()).result_size(20), 12U);
  const Bytes to13 = cat({grows, {0, 0, 13}});
  try {
    (void)IpsPatch(to13.data(), to13.size()).result_size(8);
    ADD_FAILURE() << "a truncation past the patched image taken";
  } catch (const BadPatch& e) {
    EXPECT_EQ(e.offset(), grows.size());
    EXPECT_STREQ(e.what(),
                 "bad patch at byte 15 (0xf): the truncation length, 13 bytes, is more than the "
                 "patched image's 12 bytes");
  }
  EXPECT_EQ(IpsPatch(to13.data(), to13.size()).result_size(20), 13U);
}

// read_patch tells each kind's sizes, CRCs and records.
TEST(PatchInfo, TellsWhatThePatchSays) {
  // The first record covers 0x18E and 0x18F, where a Mega Drive header keeps its checksum. The
  // second is a run of three bytes from 0x38F, which is 0x18F plus 0x200, so touching a single
  // byte of the shifted field has to be enough for the headered flag. The run ends at 0x38F + 3 =
  // 0x392, the value expected for end, which the truncation to 5 does not lower.
  const Bytes ips = cat({bytes("PATCH"),
                         {0, 0x01, 0x8E, 0, 2},
                         bytes("xy"),
                         {0, 0x03, 0x8F, 0, 0, 0, 3, 1},
                         bytes("EOF"),
                         {0, 0, 5}});
  const PatchInfo i = read_patch(ips.data(), ips.size());
  EXPECT_EQ(i.kind, PatchKind::ips);
  EXPECT_EQ(i.records, 2U);
  EXPECT_EQ(i.end, 0x392U);
  ASSERT_TRUE(i.truncate.has_value());
  EXPECT_EQ(*i.truncate, 5U);
  EXPECT_TRUE(i.writes_checksum);
  EXPECT_TRUE(i.writes_headered_checksum);

  const Bytes target = bytes("ABCDxy");
  // The metadata size 0x82 is 2, for md; then come a SourceRead of 4 and a TargetRead of 2. For
  // BPS, records counts these actions.
  const Bytes bps =
      with_crcs(cat({bytes("BPS1"), {0x88, 0x86, 0x82}, bytes("md"), {0x8C, 0x85}, bytes("xy")}),
                kSource, target);
  const PatchInfo b = read_patch(bps.data(), bps.size());
  EXPECT_EQ(b.kind, PatchKind::bps);
  EXPECT_EQ(b.records, 2U);
  EXPECT_EQ(b.source_size, 8U);
  EXPECT_EQ(b.target_size, 6U);
  EXPECT_EQ(b.metadata, "md");
  EXPECT_EQ(hex(b.source_crc), hex(crc(kSource)));
  EXPECT_EQ(hex(b.target_crc), hex(crc(target)));
  // The patch's own CRC32 leaves out the last four bytes, where it is stored itself.
  EXPECT_EQ(b.patch_crc, crc(Bytes(bps.begin(), bps.end() - 4)));
  EXPECT_FALSE(b.writes_checksum);
}

TEST(PatchKind, ToldByTheFirstBytes) {
  // The length passed is exactly that of the magic, so the kind must be told without reading
  // further. PATC, one byte short, must give no kind.
  EXPECT_EQ(patch_kind(bytes("PATCH").data(), 5), PatchKind::ips);
  EXPECT_EQ(patch_kind(bytes("BPS1").data(), 4), PatchKind::bps);
  EXPECT_EQ(patch_kind(bytes("UPS1").data(), 4), PatchKind::ups);
  EXPECT_EQ(patch_kind(bytes("PATC").data(), 4), std::nullopt);
  EXPECT_EQ(patch_kind(bytes("BPS2").data(), 4), std::nullopt);
}

// ---------------------------------------------------------------------------
// Bad patches: each names the offset where it breaks

struct BadCase {
  // More than a label: NamesTheOffset searches it for "truncation longer" to find the case that
  // read_patch accepts. Rewording that row's text makes the test fail.
  const char* what;
  Bytes patch;
  Bytes source;
  // Counted in the patch, not in the image, from its first byte. It points to the start of the
  // field at fault, or to the patch's end where something is missing altogether.
  std::size_t offset;
  // Compared in full, so any change to the wording of an error has to be made here too.
  std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

const Bytes kNoCrcs(12, 0);  // structure is checked before the CRC32s

// The variable-length number of BPS and UPS: 7 bits a byte, low ones
// first, the last byte marked by its top bit, and one taken off each
// further byte's value.
Bytes number(std::uint64_t v) {
  Bytes out;
  for (;;) {
    const auto x = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
    if (v == 0) {
      out.push_back(static_cast<unsigned char>(0x80 | x));
      return out;
    }
    out.push_back(x);
    --v;
  }
}

const std::string kLargestGame =
    "27262976 bytes (208 Mbit, an MGD2 set of 26 files of 8 Mbit), the largest game written here";

std::vector<BadCase> bad_cases() {
  const Bytes good_bps =
      with_crcs(cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x9C}}), kSource, kSource);
  Bytes damaged = good_bps;
  damaged[damaged.size() - 1] ^= 1;
  return {
      {"no known magic", bytes("PATCX"), kSource, 0,
       "bad patch at byte 0 (0x0): the patch starts with none of PATCH (IPS), BPS1 or UPS1"},
      {"empty file",
       {},
       kSource,
       0,
       "bad patch at byte 0 (0x0): the patch starts with none of PATCH (IPS), BPS1 or UPS1"},
      {"IPS without EOF", cat({bytes("PATCH"), {0, 0, 1, 0, 1, 'x'}}), kSource, 11,
       "bad patch at byte 11 (0xb): the patch ends before its closing EOF"},
      {"IPS record head cut short", cat({bytes("PATCH"), {0, 0, 1, 0}}), kSource, 5,
       "bad patch at byte 5 (0x5): the patch ends inside the offset and size of a record"},
      {"IPS record size claims more than follows",
       cat({bytes("PATCH"), {0, 0, 1, 0, 6}, bytes("abEOF")}), kSource, 8,
       "bad patch at byte 8 (0x8): the record at offset 0x1 claims 6 bytes, but only 5 bytes of "
       "the patch follow"},
      {"IPS run record cut short", cat({bytes("PATCH"), {0, 0, 1, 0, 0, 0}}), kSource, 10,
       "bad patch at byte 10 (0xa): the patch ends inside the length and byte of a run record"},
      {"IPS record ends past 16 MiB",
       cat({bytes("PATCH"), {0xFF, 0xFF, 0xFF, 0, 2}, bytes("abEOF")}), kSource, 5,
       "bad patch at byte 5 (0x5): the record at offset 0xffffff ends at 0x1000001, past the 16 "
       "MiB (0x1000000) IPS reaches"},
      {"IPS run record ends past 16 MiB",
       cat({bytes("PATCH"), {0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0}, bytes("EOF")}), kSource, 5,
       "bad patch at byte 5 (0x5): the record at offset 0xffffff ends at 0x1000001, past the 16 "
       "MiB (0x1000000) IPS reaches"},
      {"IPS record at 0x454F46 reads as EOF",
       cat({bytes("PATCH"), {0x45, 0x4F, 0x46, 0, 1}, bytes("xEOF")}), kSource, 8,
       "bad patch at byte 8 (0x8): 6 bytes follow EOF, where only a 3-byte truncation length may "
       "stand"},
      {"IPS truncation longer than the image", cat({bytes("PATCHEOF"), {0, 0, 9}}), kSource, 8,
       "bad patch at byte 8 (0x8): the truncation length, 9 bytes, is more than the patched "
       "image's 8 bytes"},
      {"BPS too short for its CRCs", cat({bytes("BPS1"), Bytes(11, 0)}), kSource, 15,
       "bad patch at byte 15 (0xf): the patch is 15 bytes, too short for a BPS patch: its last 12 "
       "bytes are three CRC32s"},
      {"BPS number cut short by the CRCs", cat({bytes("BPS1"), {0x88, 0x08}, kNoCrcs}), kSource, 5,
       "bad patch at byte 5 (0x5): the patch ends inside the target size"},
      {"BPS number of ten bytes", cat({bytes("BPS1"), Bytes(10, 0), {0x80}, kNoCrcs}), kSource, 4,
       "bad patch at byte 4 (0x4): the source size runs on past 9 bytes"},
      // The sizes are bounded by the largest game, 26 MGD2 files of
      // 1,048,576 bytes, before any memory is taken for them.
      {"BPS target size above 1 GiB",
       cat({bytes("BPS1"), {0x88}, {0x00, 0x00, 0x00, 0x00, 0x83}, {0x80}, kNoCrcs}), kSource, 5,
       "bad patch at byte 5 (0x5): the target size, 1075855488 bytes, is more than " +
           kLargestGame},
      {"BPS target size one past the largest game",
       cat({bytes("BPS1"), {0x88}, number(27262977), {0x80}, kNoCrcs}), kSource, 5,
       "bad patch at byte 5 (0x5): the target size, 27262977 bytes, is more than " + kLargestGame},
      {"BPS source size of 1 GiB", cat({bytes("BPS1"), number(1U << 30), {0x88, 0x80}, kNoCrcs}),
       kSource, 4,
       "bad patch at byte 4 (0x4): the source size, 1073741824 bytes, is more than " +
           kLargestGame},
      {"UPS target size of 1 GiB", cat({bytes("UPS1"), {0x88}, number(1U << 30), kNoCrcs}), kSource,
       5,
       "bad patch at byte 5 (0x5): the target size, 1073741824 bytes, is more than " +
           kLargestGame},
      {"UPS source size one past the largest game",
       cat({bytes("UPS1"), number(27262977), {0x88}, kNoCrcs}), kSource, 4,
       "bad patch at byte 4 (0x4): the source size, 27262977 bytes, is more than " + kLargestGame},
      // The largest game itself is a size a patch may name (in 4 bytes:
      // the actions, none, end at byte 10).
      {"BPS target size of the largest game, no actions",
       cat({bytes("BPS1"), {0x88}, number(27262976), {0x80}, kNoCrcs}), kSource, 10,
       "bad patch at byte 10 (0xa): the actions make 0 bytes, but the target size is 27262976 "
       "bytes"},
      {"BPS metadata size claims more than exists",
       cat({bytes("BPS1"), {0x88, 0x88, 0x85}, bytes("ab"), kNoCrcs}), kSource, 6,
       "bad patch at byte 6 (0x6): the metadata size, 5 bytes, is more than the 2 bytes before "
       "the CRC32s"},
      {"BPS SourceRead past the source", cat({bytes("BPS1"), {0x82, 0x84, 0x80, 0x8C}, kNoCrcs}),
       Bytes(2, 0), 7,
       "bad patch at byte 7 (0x7): SourceRead of 4 bytes at offset 0x0 reads past the source's 2 "
       "bytes"},
      {"BPS action past the target size",
       cat({bytes("BPS1"), {0x88, 0x84, 0x80, 0x8C, 0x80}, kNoCrcs}), kSource, 8,
       "bad patch at byte 8 (0x8): SourceRead of 1 byte at target offset 0x4 writes past the "
       "target size, 4 bytes"},
      {"BPS TargetRead past the patch",
       cat({bytes("BPS1"), {0x88, 0x8A, 0x80, 0xA5}, bytes("ab"), kNoCrcs}), kSource, 7,
       "bad patch at byte 7 (0x7): TargetRead of 10 bytes reads past the 2 bytes of the patch "
       "before the CRC32s"},
      {"BPS SourceCopy back before 0",
       cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x9E, 0x83}, kNoCrcs}), kSource, 8,
       "bad patch at byte 8 (0x8): SourceCopy moves its offset back by 1 from 0x0, outside the "
       "source (8 bytes)"},
      {"BPS SourceCopy past the source's end",
       cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x8A, 0x8C}, kNoCrcs}), kSource, 7,
       "bad patch at byte 7 (0x7): SourceCopy of 3 bytes at offset 0x6 reads past the source (8 "
       "bytes)"},
      {"BPS TargetCopy of bytes not yet written",
       cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x8B, 0x80}, kNoCrcs}), kSource, 7,
       "bad patch at byte 7 (0x7): TargetCopy of 3 bytes at offset 0x0 reads past the target "
       "written so far (0 bytes)"},
      {"BPS actions short of the target size",
       cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x8C}, kNoCrcs}), kSource, 8,
       "bad patch at byte 8 (0x8): the actions make 4 bytes, but the target size is 8 bytes"},
      {"BPS patch CRC32 wrong", damaged, kSource, damaged.size() - 4,
       ("bad patch at byte 16 (0x10): the CRC32 of the patch is " +
        hex(crc(Bytes(damaged.begin(), damaged.end() - 4))) + ", but its last 4 bytes say " +
        hex(crc(Bytes(damaged.begin(), damaged.end() - 4)) ^ 0x01000000U) +
        ": the patch is damaged")},
      {"UPS hunk past the larger image", cat({bytes("UPS1"), {0x88, 0x88, 0x89, 0x00}, kNoCrcs}),
       kSource, 6,
       "bad patch at byte 6 (0x6): the hunk skips 9 bytes from offset 0x0, past the 8 bytes of "
       "the larger image"},
      {"UPS hunk changes a byte past the larger image",
       cat({bytes("UPS1"), {0x88, 0x88, 0x87, 1, 1, 0}, kNoCrcs}), kSource, 8,
       "bad patch at byte 8 (0x8): the hunk changes offset 0x8, past the 8 bytes of the larger "
       "image"},
      {"UPS hunk not closed", cat({bytes("UPS1"), {0x88, 0x88, 0x80, 1, 1}, kNoCrcs}), kSource, 9,
       "bad patch at byte 9 (0x9): the patch ends inside a hunk, before the 0x00 that closes it"},
  };
}

class Bad : public ::testing::TestWithParam<BadCase> {};

TEST_P(Bad, NamesTheOffset) {
  const BadCase& c = GetParam();
  // Both entry points must report the same offset and the same text, so a patch can be judged
  // before there is an image to apply it to.
  for (const bool applying : {false, true}) {
    try {
      if (applying) {
        apply(c.patch, c.source);
      } else {
        // A truncation length of 9 is wrong only because the image has 8 bytes, which read_patch
        // is never given. That case moves on to the applying pass here; for the others, returning
        // without an exception is a failure.
        read_patch(c.patch.data(), c.patch.size());
        // The one fault that shows only against an image.
        if (std::string(c.what).find("truncation longer") != std::string::npos) continue;
      }
      ADD_FAILURE() << "no error, applying " << applying;
    } catch (const BadPatch& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Patches, Bad, ::testing::ValuesIn(bad_cases()));

// Sound patches on the wrong image: BPS and UPS say so before writing; a
// result without the target's CRC32 is refused.
TEST(Mismatch, WrongBaseAndWrongResult) {
  const Bytes target = bytes("ABCDxy");
  const Bytes bps =
      with_crcs(cat({bytes("BPS1"), {0x88, 0x86, 0x80, 0x8C, 0x85}, bytes("xy")}), kSource, target);
  // Differs from kSource only in its last byte, which the patch never reads: it takes ABCD and
  // then its own xy. The actions would give the right target from this image as well, so only the
  // check of the source's CRC32 can refuse it.
  const Bytes other = bytes("ABCDEFGX");
  try {
    apply(bps, other);
    ADD_FAILURE() << "applied to another base";
  } catch (const PatchMismatch& e) {
    EXPECT_EQ(std::string(e.what()), "the patch is for an image of 8 bytes of CRC32 " +
                                         hex(crc(kSource)) + ", not one of 8 bytes of CRC32 " +
                                         hex(crc(other)));
  }
  // The target CRC32 names other bytes than the actions make.
  const Bytes wrong =
      with_crcs(cat({bytes("BPS1"), {0x88, 0x86, 0x80, 0x8C, 0x85}, bytes("xz")}), kSource, target);
  try {
    apply(wrong, kSource);
    ADD_FAILURE() << "a wrong result taken";
  } catch (const PatchMismatch& e) {
    EXPECT_EQ(std::string(e.what()), "the patched image has CRC32 " + hex(crc(bytes("ABCDxz"))) +
                                         ", but the patch names " + hex(crc(target)));
  }
  // Skips nothing and XORs A with 1, giving @. A UPS patch can start from either of its two
  // images, and the other image is neither of them.
  const Bytes ups =
      with_crcs(cat({bytes("UPS1"), {0x88, 0x88, 0x80, 1, 0}}), kSource, bytes("@BCDEFGH"));
  EXPECT_THROW(apply(ups, other), PatchMismatch);
}

// ---------------------------------------------------------------------------
// Making patches: exact bytes of small ones

struct MakeCase {
  const char* what;
  Bytes original;
  Bytes modified;
  // The exact patch expected, not just one that works, so a change in how make_ips splits its
  // records shows here even if the result still applies.
  Bytes ips;
};

void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.what; }

std::vector<MakeCase> make_cases() {
  Bytes run = Bytes(32, 0);
  // Offsets 10 to 29 make a run of 20 bytes: a run record takes 8 bytes, a plain one would take
  // 25.
  std::fill(run.begin() + 10, run.begin() + 30, 0xFF);
  Bytes near = Bytes(32, 0);
  // One record over offsets 3 to 7 costs 5 + 5 = 10 bytes, and two records of one byte cost 6 + 6
  // = 12.
  near[3] = 1;
  near[7] = 2;  // a gap of 3 unchanged bytes: one record is shorter than two
  Bytes far = Bytes(32, 0);
  // Here 16 unchanged bytes lie between the changes, so one record would cost 5 + 18 = 23 bytes
  // against 12 for two.
  far[3] = 1;
  far[20] = 2;
  // In the row that grows with zeros, the new bytes are what the gap would hold anyway, but
  // something has to be written to make the image longer. One zero at offset 3 does that, and
  // offset 2 is left to the gap.
  return {
      {"one record", Bytes(16, 0), cat({{0}, bytes("xyz"), Bytes(12, 0)}),
       cat({bytes("PATCH"), {0, 0, 1, 0, 3}, bytes("xyzEOF")})},
      {"a run record", Bytes(32, 0), run,
       cat({bytes("PATCH"), {0, 0, 10, 0, 0, 0, 20, 0xFF}, bytes("EOF")})},
      {"a short gap inside one record", Bytes(32, 0), near,
       cat({bytes("PATCH"), {0, 0, 3, 0, 5, 1, 0, 0, 0, 2}, bytes("EOF")})},
      {"a long gap between two", Bytes(32, 0), far,
       cat({bytes("PATCH"), {0, 0, 3, 0, 1, 1, 0, 0, 20, 0, 1, 2}, bytes("EOF")})},
      {"shorter: the truncation length", kSource, bytes("ABCDE"),
       cat({bytes("PATCHEOF"), {0, 0, 5}})},
      {"longer with 0x00 at its end: the last byte written", bytes("AB"),
       cat({bytes("AB"), {0, 0}}), cat({bytes("PATCH"), {0, 0, 3, 0, 1, 0}, bytes("EOF")})},
      {"the same", kSource, kSource, bytes("PATCHEOF")},
  };
}

class MakeIps : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakeIps, ExactBytes) {
  const MakeCase& c = GetParam();
  EXPECT_EQ(
      shown(make_ips(c.original.data(), c.original.size(), c.modified.data(), c.modified.size())),
      shown(c.ips));
}

INSTANTIATE_TEST_SUITE_P(Small, MakeIps, ::testing::ValuesIn(make_cases()));

TEST(MakeBps, ExactBytesOfSmallPatches) {
  // Equal images still need an action for every target byte: a single SourceRead of 8, which is (8
  // - 1) * 4 = 28, or 0x9C.
  const Bytes same = make_bps(kSource.data(), kSource.size(), kSource.data(), kSource.size());
  EXPECT_EQ(shown(same),
            shown(with_crcs(cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x9C}}), kSource, kSource)));
  // Different in place: a literal, then the agreeing bytes read in place.
  const Bytes changed = bytes("xyCDEFGH");
  // 0x85 is a TargetRead of 2 for xy, and 0x94 is 20, a SourceRead of 6 that goes on at offset 2,
  // since SourceRead takes its bytes from the offset being written.
  EXPECT_EQ(shown(make_bps(kSource.data(), kSource.size(), changed.data(), changed.size())),
            shown(with_crcs(cat({bytes("BPS1"), {0x88, 0x88, 0x80, 0x85}, bytes("xy"), {0x94}}),
                            kSource, changed)));
}

TEST(MakeIps, RefusesWhatIpsCannotSay) {
  const Bytes small(16, 0);
  // One byte more than 16 MiB, the furthest an IPS record may reach.
  const Bytes big((std::size_t{1} << 24) + 1, 1);
  EXPECT_THROW(make_ips(small.data(), small.size(), big.data(), big.size()), CannotMakePatch);
}

// ---------------------------------------------------------------------------
// Round trips on seeded pairs

struct Pair {
  std::string what;
  Bytes original;
  Bytes modified;
};

// Takes four bytes from each draw, low byte first. std::mt19937 is fully specified by the
// standard, so a seed gives the same bytes on every platform. The inner bound drops the spare
// bytes when n is not a multiple of 4.
Bytes random_bytes(std::size_t n, std::mt19937& gen) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const auto v = static_cast<std::uint32_t>(gen());
    for (std::size_t k = 0; k < 4 && i + k < n; ++k)
      b[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  return b;
}

std::vector<Pair> pairs() {
  std::vector<Pair> out;
  // One generator feeds all the pairs in turn, so adding, removing or moving a draw changes the
  // data of everything after it.
  std::mt19937 gen(30);
  const std::size_t mbit = 131072;
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{255},
                                 std::size_t{4096}, std::size_t{65536 + 3}, 4 * mbit, 40 * mbit}) {
    const Bytes a = random_bytes(size, gen);
    const std::string at = std::to_string(size) + " bytes: ";
    Bytes b = a;
    // The mask runs from 1 to 255 and is never 0, so each step really changes a byte. Offsets may
    // repeat: at size 1 all five steps hit the same byte and can cancel out.
    for (int k = 0; k < 5; ++k) b[gen() % size] ^= static_cast<unsigned char>(1 + gen() % 255);
    out.push_back({at + "a few bytes changed", a, b});
    // The largest size only for the ways of changing an image that cost
    // the least to make patches of: the sanitizer build runs them too.
    const bool largest = size == 40 * mbit;
    if (!largest) {
      b = a;
      // The run covers size / 2 bytes starting a third of the way in, so it stays inside the
      // image. At size 1 it is empty and the pair is two equal images.
      std::fill(b.begin() + static_cast<std::ptrdiff_t>(size / 3),
                b.begin() + static_cast<std::ptrdiff_t>(size / 3 + size / 2), 0xFF);
      out.push_back({at + "a run filled", a, b});
      out.push_back(
          {at + "grown with a random tail", a, cat({a, random_bytes(size / 2 + 1, gen)})});
    }
    // Just over double the size. Even from 40 Mbit this gives 10485761 bytes, still below the 16
    // MiB that IPS can reach.
    out.push_back({at + "grown with 0x00", a, cat({a, Bytes(size + 1, 0)})});
    // At size 1 the modified image is empty, which checks truncation down to nothing.
    out.push_back(
        {at + "cut short", a, Bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(size / 2))});
    // Unrelated bytes are the slowest to make a BPS patch of (every offset
    // is looked up); beyond 4 Mbit they show nothing new.
    if (size <= 4 * mbit) out.push_back({at + "all new", a, random_bytes(size, gen)});
    if (size >= 4096 && !largest) {
      b = a;
      // Every later byte moves by 3, so comparing offset by offset finds little in common. The
      // size check above keeps offset 100 inside the image.
      b.insert(b.begin() + 100, {1, 2, 3});
      out.push_back({at + "3 bytes inserted", a, b});
    }
  }
  // A change at the offset that reads as EOF.
  const Bytes a = random_bytes(40 * mbit, gen);
  Bytes b = a;
  b[kIpsEofOffset] ^= 0x5A;
  out.push_back({"40 Mbit: a change at 0x454F46", a, b});
  return out;
}

// Every pair through both kinds: the patch applied to the original gives
// the modified image exactly.
TEST(RoundTrip, ManySeededPairs) {
  for (const Pair& p : pairs()) {
    SCOPED_TRACE(p.what);
    const Bytes ips =
        make_ips(p.original.data(), p.original.size(), p.modified.data(), p.modified.size());
    // Compared as a plain truth value: the images run to megabytes, and the traced label already
    // says which pair failed.
    EXPECT_TRUE(apply(ips, p.original) == p.modified) << "IPS";
    const Bytes bps =
        make_bps(p.original.data(), p.original.size(), p.modified.data(), p.modified.size());
    EXPECT_TRUE(apply(bps, p.original) == p.modified) << "BPS";
  }
}

// The byte at 0x454F46 is written by a record that starts one earlier.
TEST(RoundTrip, ChangeAtTheEofOffset) {
  // Ten bytes longer than the offset at issue, so the change is not at the image's end. The
  // expected record starts at 0x454F45 and has to repeat the unchanged 0x11 before the 0x22.
  Bytes a(0x454F50, 0x11);
  Bytes b = a;
  b[0x454F46] = 0x22;
  EXPECT_EQ(shown(make_ips(a.data(), a.size(), b.data(), b.size())),
            shown(cat({bytes("PATCH"), {0x45, 0x4F, 0x45, 0, 2, 0x11, 0x22}, bytes("EOF")})));
}

// Copies make the patch short where the bytes are found elsewhere: data
// moved by an insertion, and a long run, come as a few actions.
TEST(MakeBps, CopiesWhereTheyShorten) {
  std::mt19937 gen(31);
  const Bytes a = random_bytes(65536, gen);
  Bytes b = a;
  b.insert(b.begin() + 1000, {9, 9, 9});
  const Bytes moved = make_bps(a.data(), a.size(), b.data(), b.size());
  // The magic and the CRC32s take 16 bytes of this, which leaves fewer than 32 for the sizes and
  // actions. Without a copy of the moved part, more than 64000 bytes would have to be stored
  // literally.
  EXPECT_LT(moved.size(), 48U);
  // Adds 1 MiB of one byte value that the source does not hold as a long run. A TargetCopy that
  // overlaps its own output can spread it from a few literal bytes.
  const Bytes run = cat({a, Bytes(1 << 20, 0xFF)});
  const Bytes grown = make_bps(a.data(), a.size(), run.data(), run.size());
  EXPECT_LT(grown.size(), 60U);
  const Bytes ips = make_ips(a.data(), a.size(), run.data(), run.size());
  // 16 runs of 65535 bytes cover 1048560 of the 1048576, so the last 16 need a seventeenth record.
  // At 8 bytes a record, plus PATCH and EOF, the limit is 144 bytes.
  EXPECT_LE(ips.size(), 5U + 17U * 8U + 3U);  // run records of 65535 bytes
}

}  // namespace
}  // namespace segacopier
