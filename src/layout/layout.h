// The two copier image layouts, FE piece sets and MGD2 image files, and the
// correspondence between their bytes. Pure computation: no I/O.
//
// FE piece set: prefix.1, prefix.2, ... each a 512-byte piece header and a
// payload; the payloads in piece order are the FE image data, a run of
// 16,384-byte blocks, each its first half-block followed by its second
// (interlaced order).
//
// MGD2 image files: prefixA.ext, prefixB.ext, ... each a whole number of 8M
// units; a unit holds the first halves of its 64 blocks, then their second
// halves (MGD2 order).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace layout {

constexpr std::int64_t kHalfBlock = 8192;                         ///< the grain of every copy
constexpr std::int64_t kBlock = 2 * kHalfBlock;                   ///< 16,384
constexpr std::int64_t kUnit = 1048576;                           ///< one 8M unit, 8 Mbit
constexpr std::int64_t kHalfUnit = kUnit / 2;                     ///< 524,288
constexpr std::int64_t kMbit = 131072;                            ///< bytes in one Mbit
constexpr std::int64_t kHeaderSize = 512;                         ///< FE piece header
constexpr std::int64_t kPiecePayload = kHalfUnit;                 ///< payload of a written piece
constexpr std::int64_t kMbitPerUnit = kUnit / kMbit;              ///< 8
constexpr int kBlocksPerUnit = static_cast<int>(kUnit / kBlock);  ///< 64
constexpr int kHalvesPerUnit = static_cast<int>(kUnit / kHalfBlock);  ///< 128
constexpr int kPiecesPerUnit = 2;
constexpr int kBlocksPerPiece = kBlocksPerUnit / kPiecesPerUnit;  ///< 32
constexpr int kMaxImageFiles = 26;                                ///< letters 'A' to 'Z'

/// FE piece name "%s.%d": prefix, a full stop, the number without leading zeros.
std::string piece_name(const std::string& prefix, long long number);

/// The letter of MGD2 image file `index` (0 for 'A'); index 0 to 25.
char image_letter(int index);

/// MGD2 image file name "%s%c.%s": prefix, letter, a full stop, extension.
std::string image_name(const std::string& prefix, char letter, const std::string& ext);

/// The MGD2 extension for a game of `mbit` Mbit: "008", "018", else "038".
const char* extension_for(long long mbit);

/// The extensions a reader tries on file 'A', in this order.
constexpr std::array<const char*, 3> kExtensionCandidates = {"008", "018", "038"};

using PieceHeader = std::array<unsigned char, kHeaderSize>;

/// The piece header as the converter writes it; byte 2 is 0x40, or 0x00 in
/// the final piece of a set.
PieceHeader piece_header(bool final_piece);

/// Offset in the FE image data of byte b of half h of block k of unit u.
std::int64_t fe_offset(std::int64_t u, int k, int h, std::int64_t b);

/// Offset in the MGD2 image data of the same byte.
std::int64_t mgd2_offset(std::int64_t u, int k, int h, std::int64_t b);

/// The FE image data offset of the half-block that goes to position j (0 to
/// 127, in units of half-blocks) of MGD2 unit u. Interlaced input supplies
/// the 64 first halves, then the 64 second halves; the non-interlaced
/// variant already lies in MGD2 order.
std::int64_t fe_offset_of_unit_half(std::int64_t u, int j, bool interlaced);

/// The offset within an 8M unit of the half-block that goes to position q
/// (0 to 63) of the payload of piece p (0 or 1) made from that unit: the
/// halves alternate between the unit's first and second half.
std::int64_t unit_offset_of_piece_half(int p, int q);

}  // namespace layout
