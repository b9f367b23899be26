// tildra: converts MGD2 image files (prefixA.ext, prefixB.ext, ...) into an FE
// piece set (prefix.1, prefix.2, ...), two pieces of 524,288 payload bytes in
// interlaced order for every 8M unit, each behind its 512-byte header.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace {

[[noreturn]] void ShowOptions() {
  std::fputs("\nTILDRA v2.0a - MGD2 to SEGA Flying Eagle format convertor\n", stdout);
  std::fputs("\t(for files with size 8M, 16M, 24M, 32M, 40M, ...)\n", stdout);
  std::fputs("\t\t\twritten by Quorlin\n", stdout);
  std::fputs("\n\tUsage : TILDRA [-p] {in-file prefix} {out-file prefix}\n\n", stdout);
  std::fputs("The input-files is a group of MGD2 files\n\n", stdout);
  std::fputs(
      "Options:\n  -p: Pause after each 12M (3 x 4M) file is written\n\nfor example:\n\n"
      "\tTILDRA MD16066 DBALLZ\n\n"
      "    will look for files MD16066A.018, MD16066B.018 and convert them\n"
      "into DBALLZ.1, DBALLZ.2, DBALLZ.3, DBALLZ.4. (the extension '018' is\n"
      "found by searching .008, .018 and .038 whichever come first.\n",
      stdout);
  std::exit(1);
}

// 1 when the file is there and can be opened for reading, 0 when it does
// not exist. A file that exists but cannot be opened ends the run: taking it
// for missing would pick the wrong extension or end the set early.
int exists(const std::string& name) {
  const platform::Handle check = razida::open_r_if_exists(name.c_str());
  if (check < 0) return 0;
  platform::close(check);
  return 1;
}

// The length of the file, or -1 when it does not exist.
std::int64_t length_of(const std::string& name) {
  const platform::Handle check = razida::open_r_if_exists(name.c_str());
  if (check < 0) return -1;
  const std::int64_t length = platform::length(check);
  platform::close(check);
  return length;
}

// Whether an input file after letter index `index` still has something to
// convert, so that the piece about to be written is not the final piece of
// the set. Only empty files make no pieces; a file of a wrong size counts
// as more to come, since the run will stop at it with its message.
bool more_after(const std::string& prefix, int index, const std::string& ext) {
  for (int i = index + 1; i < layout::kMaxImageFiles; ++i) {
    const std::int64_t length = length_of(layout::image_name(prefix, layout::image_letter(i), ext));
    if (length < 0) return false;
    if (length != 0) return true;
  }
  return false;
}

void forward(platform::Handle h) {
  if (platform::seek_cur(h, layout::kHalfUnit) < 0) {
    std::fputs("Error: Read Error!\n", stderr);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::init_console();

  int PAUSE = 0;
  int option;
  while ((option = razida::getopt(argc, argv, "p")) != -1) {
    if (option == 'p') {
      PAUSE = 1;
    } else {
      std::printf("Unknown option '-%c'!\n", option);
      ShowOptions();
    }
  }
  if (argc - razida::optind != 2) ShowOptions();
  const std::string in_prefix = argv[razida::optind];
  const std::string out_prefix = argv[razida::optind + 1];

  layout::PieceHeader header = layout::piece_header(false);
  long long SIZE = 0;
  long long count = 0;

  // The extension is the first candidate that exists for the letter 'A'.
  const auto* const found = std::find_if(
      layout::kExtensionCandidates.begin(), layout::kExtensionCandidates.end(),
      [&](const char* candidate) {
        return exists(layout::image_name(in_prefix, layout::image_letter(0), candidate)) == 1;
      });
  if (found == layout::kExtensionCandidates.end()) {
    std::printf("The first file: %sA.* is not found!\n", in_prefix.c_str());
    std::exit(1);
  }
  const std::string ext = *found;

  // The files of the set, so that no piece is written over one of them.
  std::vector<platform::FileId> inputs;
  for (int i = 0; i < layout::kMaxImageFiles; ++i) {
    platform::FileId id;
    const std::string name = layout::image_name(in_prefix, layout::image_letter(i), ext);
    if (!platform::file_id(name.c_str(), &id)) break;
    inputs.push_back(id);
  }

  // Aligned, so that the kernel copies it at full speed wherever the stack is.
  alignas(64) unsigned char buf[layout::kHalfBlock];
  int ENDED = 0;
  for (int c = 0; ENDED == 0; ++c) {
    const std::string name = layout::image_name(in_prefix, layout::image_letter(c), ext);
    std::printf("reading file '%s'...\n", name.c_str());
    // Two handles on the one file: in1 walks the first half of each 8M unit,
    // in2 the second half, so the alternating reads never seek.
    const platform::Handle in1 = razida::open_r(name.c_str());
    const platform::Handle in2 = razida::open_r(name.c_str());
    const std::int64_t length = platform::length(in1);
    if (length < 0 || length % layout::kUnit != 0) {
      std::fprintf(stderr, "size of '%s' is not a multiple of 8M!\n", name.c_str());
      std::exit(1);
    }
    const std::int64_t units = length / layout::kUnit;
    SIZE += units;

    // Look ahead: the set ends at the first letter that does not exist,
    // and at 'Z' at the latest.
    if (c + 1 >= layout::kMaxImageFiles ||
        !exists(layout::image_name(in_prefix, layout::image_letter(c + 1), ext))) {
      ENDED = 1;
    }

    forward(in2);
    for (std::int64_t j = 0; j < units; ++j) {
      for (int n = 0; n < layout::kPiecesPerUnit; ++n) {
        // Decided before the piece is created, so that at most three files
        // are open at a time and a failing look-ahead leaves no empty piece.
        const bool last_of_file = j == units - 1 && n == layout::kPiecesPerUnit - 1;
        const bool final_piece = last_of_file && (ENDED != 0 || !more_after(in_prefix, c, ext));
        ++count;
        const std::string piece = layout::piece_name(out_prefix, count);
        razida::not_an_input(piece.c_str(), inputs);
        const platform::Handle out = razida::open_w(piece.c_str());
        if (final_piece) header = layout::piece_header(true);
        razida::bwrite_full(out, header.data(), static_cast<std::int32_t>(header.size()));
        std::printf("writing '%s'... ", piece.c_str());
        for (int i = 0; i < layout::kBlocksPerPiece; ++i) {
          razida::bread_full(in1, buf, sizeof buf);
          razida::bwrite_full(out, buf, sizeof buf);
          razida::bread_full(in2, buf, sizeof buf);
          razida::bwrite_full(out, buf, sizeof buf);
        }
        razida::close_w(out, piece.c_str());
        std::printf("finished!\n");
        if (count % 3 == 0 && header[2] != 0x00) razida::wait(PAUSE);
      }
      forward(in1);
      forward(in2);
    }
    platform::close(in1);
    platform::close(in2);
  }

  if (SIZE == 0) {
    std::fputs("Error: the input files hold no 8M unit, nothing was converted\n", stderr);
    std::exit(1);
  }
  std::printf("\nConversion Finished!\n");
  razida::finish();
}
