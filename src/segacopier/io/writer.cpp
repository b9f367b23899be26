/*
 * Pads a plain image with zeros to whole grains of the output layout, cuts it into kChunk steps,
 * encodes each step and spreads the result over one or more files. The constructor fixes the
 * padded size and the list of files before any image byte is asked for. write() pulls the plain
 * bytes through a callback, while write_image() takes them from memory. Both pass their chunks in
 * ascending order to hand_out(), whose place in the list is kept in a Progress that lives for one
 * run, and both commit once at the end.
 */
#include "segacopier/io/writer.h"

#include <algorithm>

#include "layout/layout.h"
#include "segacopier/core/detect.h"
#include "segacopier/core/text.h"

namespace segacopier {
namespace {

// Tells just two grains apart: whatever is not kUnit is worded as 16 KiB, so a layout with a third
// grain needs its own text here.
const char* grain_text(Layout l) {
  return grain(l) == layout::kUnit ? "whole 8M units (1048576 bytes)"
                                   : "whole 16 KiB blocks (16384 bytes)";
}

}  // namespace

// One output file: the range of the output's image data it holds, behind
// its header when it has one.
std::vector<LayoutWriter::Piece> LayoutWriter::plan(Layout to, const std::string& dest,
                                                    std::int64_t padded) {
  // The pieces must adjoin, in order, from 0 to `padded`, because hand_out() walks them by
  // position and does not search.
  std::vector<Piece> pieces;
  switch (to) {
    case Layout::bin:
      pieces.push_back({dest, 0, padded, std::nullopt});
      break;
    case Layout::smd:
      pieces.push_back({dest, 0, padded, make_header(padded, false)});
      break;
    case Layout::fe:
    case Layout::fe_n:
      // Numbers start at 1, and the last piece takes what remains. The flag passed to make_header
      // is true for every piece but the last.
      for (std::int64_t start = 0; start < padded; start += layout::kPiecePayload) {
        const std::int64_t size = std::min(layout::kPiecePayload, padded - start);
        const auto number = static_cast<long long>(pieces.size()) + 1;
        pieces.push_back({layout::piece_name(dest, number), start, size,
                          make_header(size, start + size < padded)});
      }
      break;
    case Layout::bin_headered:
    case Layout::bin_swapped:
    case Layout::fe_raw:
      throw UsageError(std::string(layout_name(to)) +
                       " is a way to read a source, not a layout to write");
    case Layout::mgd2: {
      const std::int64_t units = padded / layout::kUnit;
      // 26 letters of 8 Mbit each make 208 Mbit; a 27th unit (216 Mbit) is refused before any
      // output is created.
      if (units > layout::kMaxImageFiles) {
        fail(dest, "the image is " + std::to_string(padded / layout::kMbit) +
                       " Mbit, but MGD2 files are named with the letters A to Z: 208 Mbit at most");
      }
      // Derived from the size of the whole image, so all files of the set share one extension.
      const std::string ext = layout::extension_for(padded / layout::kMbit);
      for (std::int64_t u = 0; u < units; ++u) {
        pieces.push_back({layout::image_name(dest, layout::image_letter(static_cast<int>(u)), ext),
                          u * layout::kUnit, layout::kUnit, std::nullopt});
      }
      break;
    }
  }
  return pieces;
}

// Members are initialised in the order the class declares them: plan() needs padded_, and names()
// reads pieces_ for out_, so those must be declared in that order.
LayoutWriter::LayoutWriter(Layout to, const std::string& dest, std::int64_t image,
                           std::vector<platform::FileId> inputs, bool force, Warn warn)
    : to_(to),
      dest_(dest),
      image_(image),
      padded_(padded_size(image, grain(to))),
      pieces_(plan(to, dest, padded_)),
      out_(names(), std::move(inputs), force, std::move(warn)) {
  out_.check_names();
}

std::vector<std::string> LayoutWriter::names() const {
  std::vector<std::string> names(pieces_.size());
  std::transform(pieces_.begin(), pieces_.end(), names.begin(),
                 [](const Piece& p) { return p.name; });
  return names;
}

void LayoutWriter::write(const PlainReader& read,
                         const std::function<void(unsigned char*, std::size_t)>& edit,
                         const Wrote& wrote) {
  Chunk plain;
  Chunk scratch;
  Progress progress;
  for (std::int64_t at = 0; at < padded_; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t length = chunk_length(at);
    const std::size_t n = at < image_ ? read(at, plain.data()) : 0;
    // The buffer starts uncleared, so the tail has to be zeroed. With a 16384-byte grain, an image
    // of 1050000 bytes is padded to 1064960: the second chunk is 16384 bytes long, 1424 read and
    // 14960 zeros.
    if (n < length) std::fill(plain.data() + n, plain.data() + length, 0);
    // The edit sees the first chunk only, after padding and before encoding, so it works on plain
    // image offsets.
    if (at == 0 && edit) edit(plain.data(), length);
    const unsigned char* data = plain.data();
    if (to_ != Layout::bin && grain(to_) < static_cast<std::int64_t>(kChunk)) {
      // FE blocks are reordered where they lie, still in the cache.
      encode(to_, plain.data(), plain.data(), length);
    } else if (to_ != Layout::bin) {
      encode(to_, plain.data(), scratch.data(), length);
      data = scratch.data();
    }
    hand_out(at, data, length, progress, wrote);
  }
  if (progress.open) out_.close();
  out_.commit();
}

// `image` holds image_ bytes and is not altered; `buffer` needs room for the longest chunk.
void LayoutWriter::write_image(const unsigned char* image, unsigned char* buffer,
                               const Wrote& wrote, const ChunkReady& ready) {
  Progress progress;
  for (std::int64_t at = 0; at < padded_; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t length = chunk_length(at);
    const auto have = static_cast<std::size_t>(std::max<std::int64_t>(
        0, std::min<std::int64_t>(static_cast<std::int64_t>(length), image_ - at)));
    // Called before this chunk's bytes are touched, so the caller may supply them as late as this.
    if (ready && have > 0) ready(at, have);
    const unsigned char* data = image + at;
    // A full chunk of a bin output is handed out straight from `image`, without a copy.
    if (to_ != Layout::bin || have < length) {
      if (have < length) {
        std::copy(image + at, image + at + have, buffer);
        std::fill(buffer + have, buffer + length, 0);
        encode(to_, buffer, buffer, length);
      } else {
        encode(to_, image + at, buffer, length);
      }
      data = buffer;
    }
    hand_out(at, data, length, progress, wrote);
  }
  if (progress.open) out_.close();
  out_.commit();
}

// `at` must lie below padded_, or the difference turns negative before the cast.
std::size_t LayoutWriter::chunk_length(std::int64_t at) const {
  return static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kChunk), padded_ - at));
}

// Hands the `length` bytes of the output's image data from `at` to the
// files they belong to, each created when its first bytes come and closed
// with its last.
void LayoutWriter::hand_out(std::int64_t at, const unsigned char* data, std::size_t length,
                            Progress& progress, const Wrote& wrote) {
  // Calls must follow each other without gaps from 0. A chunk may span files and a file may span
  // chunks: if a piece ended at 524288, a first chunk of 1048576 bytes would be split there, the
  // rest going to the next file.
  std::int64_t pos = at;
  const std::int64_t end = at + static_cast<std::int64_t>(length);
  while (pos < end) {
    const Piece& p = pieces_[progress.current];
    if (!progress.open) {
      out_.create(progress.current);
      progress.open = true;
      // The header is not counted in the piece's start or size, so positions stay those of image
      // data.
      if (p.header) out_.write(p.header->data(), p.header->size());
    }
    const std::int64_t take = std::min(end, p.start + p.size) - pos;
    out_.write(data + (pos - at), static_cast<std::size_t>(take));
    pos += take;
    if (pos == p.start + p.size) {
      out_.close();
      progress.open = false;
      // Told after the close, with the header included: 1064960 image bytes behind a 512-byte
      // header are reported as 1065472.
      if (wrote) {
        wrote(p.name, static_cast<long long>(p.size) +
                          (p.header ? static_cast<long long>(kHeaderSize) : 0));
      }
      ++progress.current;
    }
  }
}

std::string LayoutWriter::padding_note() const {
  if (padded_ <= image_) return "";
  return "padded the image, " + std::to_string(image_) + " bytes (" + mbit_text(image_) +
         " Mbit), with " + std::to_string(padded_ - image_) + " bytes of 0x00 to " +
         std::to_string(padded_) + " bytes: " + layout_name(to_) + " keeps " + grain_text(to_);
}

std::vector<std::string> LayoutWriter::left_over() const {
  std::vector<std::string> found;
  auto warn_if = [&found](const std::string& name, const std::string& why) {
    // The files are in place: a look that fails now is told, not a failure.
    try {
      if (file_exists(name)) found.push_back("'" + name + "' " + why);
    } catch (const Failure& e) {
      found.push_back("whether a file is left from an earlier run cannot be told: " +
                      std::string(e.what()));
    }
  };
  const std::string left =
      "is left from an earlier run and is not part of this set; remove it "
      "before converting the set again";
  if (to_ == Layout::fe || to_ == Layout::fe_n) {
    // Looks only at the number right after the set: after three pieces, number 4.
    warn_if(layout::piece_name(dest_, static_cast<long long>(pieces_.size()) + 1), left);
  } else if (to_ == Layout::mgd2) {
    const std::string ext = pieces_[0].name.substr(pieces_[0].name.size() - 3);
    // After 26 files no letter is left to look for.
    if (pieces_.size() < static_cast<std::size_t>(layout::kMaxImageFiles)) {
      warn_if(
          layout::image_name(dest_, layout::image_letter(static_cast<int>(pieces_.size())), ext),
          left);
    }
    // The list runs in order of precedence, so the search stops at this set's own extension; files
    // with later ones are not reported.
    for (const char* other : layout::kExtensionCandidates) {
      if (ext == other) break;
      warn_if(layout::image_name(dest_, 'A', other),
              "is left from an earlier run; tildra would take it before '" + pieces_[0].name +
                  "': remove it");
    }
  }
  return found;
}

}  // namespace segacopier
