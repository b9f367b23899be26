// Writing a plain image in memory or read in pieces to a destination in
// any layout: the files of the layout planned from the image's size, the
// output checks of Outputs, the padding with 0x00 to the layout's grain,
// and the warnings of files left from an earlier run. Shared by the
// subcommands that write a game (convert, patch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "segacopier/core/image.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/source.h"

namespace segacopier {

/// The plain bytes of the image from `offset` (a multiple of kChunk) into
/// `plain`: kChunk of them, or fewer at the image's end; returns the count.
using PlainReader = std::function<std::size_t(std::int64_t offset, unsigned char* plain)>;

class LayoutWriter {
 public:
  /// Plans the files that hold an image of `image` bytes in `to` at `dest`
  /// and checks their names against the inputs; throws at the first that
  /// is refused, before anything is written.
  LayoutWriter(Layout to, const std::string& dest, std::int64_t image,
               std::vector<platform::FileId> inputs, bool force, Warn warn = {});

  /// Told of each file once it is whole: its name and its bytes.
  using Wrote = std::function<void(const std::string& name, long long bytes)>;

  /// Writes every file, each under a temporary name, and puts them all in
  /// place once the last is whole. `edit` may change the first piece of plain bytes
  /// (of `size` bytes, from offset 0) before it is written. `wrote` (when
  /// given) hears of each file once it is whole.
  void write(const PlainReader& read, const std::function<void(unsigned char*, std::size_t)>& edit,
             const Wrote& wrote);

  /// Called with each chunk of the image (its offset, a multiple of kChunk,
  /// and its bytes) before the chunk is read from memory: the image may be
  /// filled in as it is written.
  using ChunkReady = std::function<void(std::int64_t offset, std::size_t size)>;

  /// Writes every file, as write() does, from the plain image in memory (`image` bytes of
  /// it, as given to the constructor), which is only read, each chunk once
  /// `ready` (when given) has been told of it: bin is written from it
  /// directly, the other layouts through `buffer`, kChunk bytes of the
  /// caller's.
  void write_image(const unsigned char* image, unsigned char* buffer, const Wrote& wrote,
                   const ChunkReady& ready = {});

  /// The line that says the image was padded to the layout's grain; empty
  /// when it was not.
  [[nodiscard]] std::string padding_note() const;
  /// The warnings of names a later read of the written set would take in
  /// with it, each "'NAME' why".
  [[nodiscard]] std::vector<std::string> left_over() const;

  /// The names of the files, in order.
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  struct Piece {
    std::string name;
    std::int64_t start = 0;
    std::int64_t size = 0;
    std::optional<Header> header;
  };

  /// Where the writing stands: the file being written, and whether it is
  /// open.
  struct Progress {
    std::size_t current = 0;
    bool open = false;
  };

  static std::vector<Piece> plan(Layout to, const std::string& dest, std::int64_t padded);
  [[nodiscard]] std::size_t chunk_length(std::int64_t at) const;
  void hand_out(std::int64_t at, const unsigned char* data, std::size_t length, Progress& progress,
                const Wrote& wrote);

  Layout to_;
  std::string dest_;
  std::int64_t image_;
  std::int64_t padded_;
  std::vector<Piece> pieces_;
  Outputs out_;
};

}  // namespace segacopier
