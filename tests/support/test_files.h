// Small file helpers of every test program: writing a file, the one reader
// of whole files (the harness's read_file is this reader too), and a byte
// pattern.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace test_files {

/// Writes a file holding exactly `bytes`.
inline void Put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

/// Reads the whole of `path` into `bytes`, in large pieces (any kind of file:
/// a pipe or a device too); false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::string& bytes);

/// The whole contents of a file (empty when it cannot be read).
inline std::string Get(const std::string& path) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) bytes.clear();
  return bytes;
}

/// Bytes 0..n-1 of a pattern in which every position differs from its
/// neighbours, so a short or shifted copy shows.
inline std::vector<unsigned char> Pattern(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 7 + 3) % 251);
  return v;
}

inline std::string AsString(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

}  // namespace test_files
