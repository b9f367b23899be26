// Memory for a whole game image held at once, as the system serves it best.
#pragma once

#include <cstddef>

namespace platform {

/// `size` bytes, left uninitialised (every byte is read into or written
/// before it is used). Where the system maps memory in large pages on
/// request (Linux's transparent huge pages), the block is asked to be: a
/// page fault then maps 2 MiB instead of 4 KiB, and reading a 32 Mbit image
/// into fresh memory costs a few faults instead of a thousand. Throws
/// std::bad_alloc when there is not that much memory.
class ImageMemory {
 public:
  explicit ImageMemory(std::size_t size);
  ~ImageMemory();
  ImageMemory(const ImageMemory&) = delete;
  ImageMemory& operator=(const ImageMemory&) = delete;

  unsigned char* data() { return data_; }
  [[nodiscard]] const unsigned char* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  unsigned char* data_;
  std::size_t size_;
};

}  // namespace platform
