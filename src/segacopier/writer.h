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
#include "segacopier/file_access.h"
#include "segacopier/image.h"
#include "segacopier/source.h"

namespace segacopier {

/// The plain bytes of the image from `offset` (a multiple of kChunk) into
/// `plain`: kChunk of them, or fewer at the image's end; returns the count.
using PlainReader = std::function<std::size_t(std::int64_t offset, unsigned char* plain)>;

/// Where a command writes a game: the layout and the name to write it
/// under. A DEST that is the first file of a set (NEW.1, MDXA.018) names
/// that set: its prefix is written, in its layout unless --to says another
/// that the name does not fit.
struct Destination {
  Layout to = Layout::bin;
  std::string name;       ///< the file (bin, smd) or the prefix (fe, fe-n, mgd2)
  std::string named_ext;  ///< the extension of an MGD2 first file named as DEST
};

/// The destination of `dest` with --to `to_option` (empty: not given): the
/// layout from --to, else from the name (.bin, .md, .gen, .smd, a first
/// piece, a first MGD2 file). A UsageError naming `command` when it cannot
/// be told, or when it is a way to read rather than a layout to write.
Destination destination(const std::string& command, const std::string& to_option,
                        const std::string& dest);

/// The warning for an MGD2 first file named as DEST whose extension is
/// not the one the game's size gives its files; empty when it is.
std::string extension_warning(const Destination& d, const std::vector<std::string>& names);

class LayoutWriter {
 public:
  /// Plans the files that hold an image of `image` bytes in `to` at `dest`
  /// and checks their names against the inputs; throws at the first that
  /// is refused, before anything is written.
  LayoutWriter(Layout to, const std::string& dest, std::int64_t image,
               std::vector<platform::FileId> inputs, bool force);

  /// Writes every file, each under a temporary name, and puts them all in
  /// place once the last is whole. `edit` may change the first piece of plain bytes
  /// (of `size` bytes, from offset 0) before it is written. With `verbose`
  /// each file is named once written.
  void write(const PlainReader& read, const std::function<void(unsigned char*, std::size_t)>& edit,
             bool verbose);

  /// Called with each chunk of the image (its offset, a multiple of kChunk,
  /// and its bytes) before the chunk is read from memory: the image may be
  /// filled in as it is written.
  using ChunkReady = std::function<void(std::int64_t offset, std::size_t size)>;

  /// Writes every file, as write() does, from the plain image in memory (`image` bytes of
  /// it, as given to the constructor), which is only read, each chunk once
  /// `ready` (when given) has been told of it: bin is written from it
  /// directly, the other layouts through `buffer`, kChunk bytes of the
  /// caller's.
  void write_image(const unsigned char* image, unsigned char* buffer, bool verbose,
                   const ChunkReady& ready = {});

  /// Says so on standard output when the image was padded to the layout's
  /// grain.
  void report_padding() const;
  /// Warns of names a later read of the written set would take in with it.
  void warn_left_over() const;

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
                bool verbose);

  Layout to_;
  std::string dest_;
  std::int64_t image_;
  std::int64_t padded_;
  std::vector<Piece> pieces_;
  Outputs out_;
};

}  // namespace segacopier
