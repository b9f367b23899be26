/*
 * Reads a file in 1 MiB pieces until its end, without asking its size.
 */
#include "test_files.h"

#include <fstream>
#include <vector>

namespace test_files {

bool ReadWhole(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<char> piece(1 << 20);
  for (;;) {
    f.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    bytes.append(piece.data(), static_cast<std::size_t>(f.gcount()));
    // Tested before failure, since a short last read sets failbit as well.
    if (f.eof()) return true;
    if (!f) return false;
  }
}

}  // namespace test_files
