// varnok: converts an FE piece set (prefix.1, prefix.2, ...) into MGD2 image
// files of one 8M unit each, undoing the interlace unless -n is given.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "platform/files.h"
#include "platform/start.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace {

// One piece of the set: its handle, what the query of the open piece told
// (unless it failed) and its payload length.
struct In_file {
  platform::Handle id;
  bool measured;
  platform::FileInfo info;
  std::int64_t size;
};

// The pieces in piece order; the table grows with the set.
std::vector<In_file> infile;

// The game size in whole Mbit.
long long SIZE = 0;

[[noreturn]] void ShowOptions() {
  platform::put(stderr,
                "\nVARNOK v1.0  SEGA Flying Eagle / Double Pro Fighter to MGD2 converter\n");
  platform::put(stderr, "\t\twritten by Quorlin\n\n");
  platform::put(stderr, "Usage : VARNOK -[np] {in-file-prefix} {output-file-prefix}\n\n");
  platform::put(stderr,
                "  The input-file can be any size in FE format with a total size of\n"
                "8M/16M/24M/32M/40M...\n\nOptions:\n"
                "  -n : Non-interlaced format (most FE format >= 16M is interlaced)\n"
                "  -p : PAUSE after each 8M file is created\n\nExample:\n\n"
                "\tVARNOK -p c:\\temp\\thor b:\\md24017\n\n"
                "   will convert c:\\temp\\thor.1, c:\\temp\\thor.2, .. into MD24017A.018,\n"
                "MD24017B.018 and MD24017C.018 on drive B with pause after each file is\n"
                "written.\n  ");
  std::exit(1);
}

[[noreturn]] void read_error() {
  platform::put(stderr, "Error: Read Error?\n");
  std::exit(1);
}

// Reads `size` bytes at offset `pos` of the FE image data, the payloads of
// all pieces in order. A request lies wholly inside one piece; anything but
// the whole request read is a read error.
std::int32_t aread(unsigned char* buf, std::int64_t pos, std::int32_t size) {
  if (size == 0) return 0;
  std::int64_t POS = pos;
  for (const In_file& piece : infile) {
    if (POS < piece.size) {
      // One positioned read does the seek and the read of the half-block.
      const std::int64_t result = platform::read_at(piece.id, buf, static_cast<std::size_t>(size),
                                                    POS + layout::kHeaderSize);
      if (result != size) read_error();
      return size;
    }
    POS -= piece.size;
  }
  platform::put(stderr, "aread(): offset out of bound!\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!platform::start(&argc, &argv)) return 1;

  int INTERLACE = 1;
  int PAUSE = 0;
  int option;
  while ((option = razida::getopt(argc, argv, "np")) != -1) {
    switch (option) {
      case 'n':
        INTERLACE = 0;
        break;
      case 'p':
        PAUSE = 1;
        break;
      default:
        platform::print(stdout, "Unknown option: '%c'!\n", option);
        ShowOptions();
    }
  }
  if (argc - razida::optind != 2) ShowOptions();
  const std::string in_prefix = argv[razida::optind];
  const std::string out_prefix = argv[razida::optind + 1];

  // Discovery: pieces 1, 2, ... until one that does not exist. One that
  // exists but cannot be opened ends the run rather than the set.
  for (long long in_count = 1;; ++in_count) {
    const std::string name = layout::piece_name(in_prefix, in_count);
    platform::print(stdout, "Checking for %s's existence...\n", name.c_str());
    platform::FileInfo info;
    bool query_failed = false;
    const platform::Handle id =
        razida::open_r_if_exists(name.c_str(), &info, &query_failed, in_count > 1);
    if (id < 0) break;
    infile.push_back({id, !query_failed, info, 0});
  }
  if (infile.empty()) {
    platform::print(stdout, "The first input file '%s' is not found!\n",
                    layout::piece_name(in_prefix, 1).c_str());
    std::exit(1);
  }

  // Measuring: every payload must be a whole number of half-blocks. A
  // piece whose length could not be had is refused like one of a wrong
  // length. Lengths of sparse files can be absurd: a total beyond what a
  // 64-bit count holds is refused, not wrapped round.
  std::int64_t total_size = 0;
  long long number = 0;
  for (In_file& piece : infile) {
    ++number;
    const std::int64_t length = piece.measured ? piece.info.size : -1;
    const std::int64_t size = length - layout::kHeaderSize;
    if (length < layout::kHeaderSize || size % layout::kHalfBlock != 0) {
      platform::print(stdout, "Error: File '%s' has an invalid file size\n",
                      layout::piece_name(in_prefix, number).c_str());
      std::exit(1);
    }
    if (size > INT64_MAX - total_size) {
      platform::print(stderr,
                      "Error: the pieces hold more than %lld bytes, far more than the letters A to "
                      "Z can name (%lldMb)\n",
                      static_cast<long long>(INT64_MAX),
                      static_cast<long long>(layout::kMaxImageFiles) * layout::kMbitPerUnit);
      std::exit(1);
    }
    piece.size = size;
    total_size += size;
  }

  SIZE = total_size / layout::kMbit;
  platform::print(stdout, "Game file size: %lldMb\n", SIZE);
  if (SIZE % layout::kMbitPerUnit != 0) {
    platform::print(stdout, "Total file size not divisible by 8M, aborted\n");
    std::exit(1);
  }
  if (SIZE == 0) {
    platform::put(stderr, "Error: the pieces hold less than 1Mb, there is nothing to convert\n");
    std::exit(1);
  }
  const long long units = SIZE / layout::kMbitPerUnit;
  if (units > layout::kMaxImageFiles) {
    platform::print(stderr,
                    "Error: %lldMb would need %lld output files, but the letters A to Z name "
                    "at most %d (%lldMb)\n",
                    SIZE, units, layout::kMaxImageFiles,
                    static_cast<long long>(layout::kMaxImageFiles) * layout::kMbitPerUnit);
    std::exit(1);
  }
  const std::int64_t dropped = total_size - SIZE * layout::kMbit;
  if (dropped > 0) {
    platform::print(stderr, "Warning: the last %lld bytes, less than 1Mb, are not converted\n",
                    static_cast<long long>(dropped));
  }
  const std::string ext = layout::extension_for(SIZE);

  // No output may be one of the pieces, nor the same file as another
  // output: every name is checked before the first is created, and each
  // open output once more as it is created.
  razida::RunFiles files;
  files.inputs.resize(infile.size());
  std::transform(infile.begin(), infile.end(), files.inputs.begin(),
                 [](const In_file& piece) { return piece.info.id; });
  std::vector<std::string> names;
  for (long long i = 0; i < units; ++i) {
    names.push_back(layout::image_name(out_prefix, layout::image_letter(static_cast<int>(i)), ext));
  }
  razida::warn_if_folder_prefix(out_prefix.c_str(), "files", names);
  razida::check_outputs(names, files.inputs);

  // Output files, one 8M unit each.
  // Aligned, so that the kernel copies it at full speed wherever the stack is.
  alignas(64) std::array<unsigned char, layout::kHalfBlock> buf;
  for (long long i = 0; i < units; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const platform::Handle out = razida::open_w(name.c_str(), &files);
    platform::print(stdout, "Writing '%s'...", name.c_str());
    for (int j = 0; j < layout::kHalvesPerUnit; ++j) {
      aread(buf.data(), layout::fe_offset_of_unit_half(i, j, INTERLACE != 0),
            static_cast<std::int32_t>(buf.size()));
      razida::bwrite_full(out, buf.data(), static_cast<std::int32_t>(buf.size()));
    }
    razida::close_w(out, name.c_str());
    platform::print(stdout, " finished!\n");
    if (i != units - 1) razida::wait(PAUSE);
  }

  for (const In_file& piece : infile) platform::close(piece.id);
  // A longer game written earlier to the same names leaves the next
  // letter's file; a later run of tildra would take it in. After 'Z' there
  // is no next letter.
  if (units < layout::kMaxImageFiles) {
    razida::warn_if_left_over(
        layout::image_name(out_prefix, layout::image_letter(static_cast<int>(units)), ext).c_str());
  }
  // tildra finds the extension by trying it on the file 'A', in a fixed
  // order: a file 'A' of an earlier extension would be read instead.
  for (const char* candidate : layout::kExtensionCandidates) {
    if (ext == candidate) break;
    razida::warn_if_read_instead(
        layout::image_name(out_prefix, layout::image_letter(0), candidate).c_str(),
        names[0].c_str());
  }
  razida::finish();
}
