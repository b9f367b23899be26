/*
 * Computes names, piece headers and offsets from the arguments alone; interlaced and piece
 * positions are split into block and half, then passed to the two offset formulas.
 */
#include "layout/layout.h"

namespace layout {

std::string piece_name(const std::string& prefix, long long number) {
  return prefix + "." + std::to_string(number);
}

char image_letter(int index) { return static_cast<char>('A' + index); }

std::string image_name(const std::string& prefix, char letter, const std::string& ext) {
  std::string name = prefix;
  name += letter;
  name += '.';
  name += ext;
  return name;
}

const char* extension_for(long long mbit) {
  if (mbit == 8) return "008";
  if (mbit == 16) return "018";
  return "038";
}

PieceHeader piece_header(bool final_piece) {
  // The empty braces zero all 512 bytes, so those not set below stay 0.
  PieceHeader h{};
  h[0] = static_cast<unsigned char>(kBlocksPerPiece);  // 0x20
  h[1] = 0x03;
  h[2] = final_piece ? 0x00 : 0x40;
  h[8] = 0xAA;
  h[9] = 0xBB;
  h[10] = 0x06;
  return h;
}

std::int64_t fe_offset(std::int64_t u, int k, int h, std::int64_t b) {
  return u * kUnit + k * kBlock + h * kHalfBlock + b;
}

std::int64_t mgd2_offset(std::int64_t u, int k, int h, std::int64_t b) {
  return u * kUnit + h * kHalfUnit + k * kHalfBlock + b;
}

std::int64_t fe_offset_of_unit_half(std::int64_t u, int j, bool interlaced) {
  if (!interlaced) return u * kUnit + j * kHalfBlock;
  // First halves fill j 0 to 63, so the quotient is the half: j = 65 gives block 1, half 1, offset
  // 24,576.
  return fe_offset(u, j % kBlocksPerUnit, j / kBlocksPerUnit, 0);
}

std::int64_t unit_offset_of_piece_half(int p, int q) {
  // Two positions share a block: p = 1, q = 3 gives block 33, half 1, offset 524,288 + 270,336 =
  // 794,624.
  int k = p * kBlocksPerPiece + q / 2;
  return mgd2_offset(0, k, q % 2, 0);
}

}  // namespace layout
