// tildra: converts MGD2 image files (prefixA.ext, prefixB.ext, ...) into an FE
// piece set (prefix.1, prefix.2, ...), two pieces of 524,288 payload bytes in
// interlaced order for every 8M unit, each behind its 512-byte header.
#include <algorithm>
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

[[noreturn]] void ShowOptions() {
  platform::put(stdout, "\nTILDRA v2.0a - MGD2 to SEGA Flying Eagle format convertor\n");
  platform::put(stdout, "\t(for files with size 8M, 16M, 24M, 32M, 40M, ...)\n");
  platform::put(stdout, "\t\t\twritten by Quorlin\n");
  platform::put(stdout, "\n\tUsage : TILDRA [-p] {in-file prefix} {out-file prefix}\n\n");
  platform::put(stdout, "The input-files is a group of MGD2 files\n\n");
  platform::put(stdout,
                "Options:\n  -p: Pause after each 12M (3 x 4M) file is written\n\nfor example:\n\n"
                "\tTILDRA MD16066 DBALLZ\n\n"
                "    will look for files MD16066A.018, MD16066B.018 and convert them\n"
                "into DBALLZ.1, DBALLZ.2, DBALLZ.3, DBALLZ.4. (the extension '018' is\n"
                "found by searching .008, .018 and .038 whichever come first.\n");
  std::exit(1);
}

// One MGD2 image file of the set: its name, its one handle, and what the
// query of the open file told (kind, length, identity).
struct Member {
  std::string name;
  platform::Handle handle;
  platform::FileInfo info;
};

// Opens `name` when it is there; false when it does not exist. A file that
// exists but cannot be opened, or is no regular file, ends the run: taking
// it for missing would pick the wrong extension or end the set early.
bool open_member(const std::string& name, std::vector<Member>* set) {
  platform::FileInfo info;
  // After the first file a name too long for the file system ends the set.
  const platform::Handle h = razida::open_r_if_exists(name.c_str(), &info, nullptr, !set->empty());
  if (h < 0) return false;
  set->push_back({name, h, info});
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!platform::start(&argc, &argv)) return 1;

  int PAUSE = 0;
  int option;
  while ((option = razida::getopt(argc, argv, "p")) != -1) {
    if (option == 'p') {
      PAUSE = 1;
    } else {
      platform::print(stdout, "Unknown option '-%c'!\n", option);
      ShowOptions();
    }
  }
  if (argc - razida::optind != 2) ShowOptions();
  const std::string in_prefix = argv[razida::optind];
  const std::string out_prefix = argv[razida::optind + 1];

  // The extension is the first candidate that exists for the letter 'A';
  // the handle opened to find it is the one the file is read through.
  std::vector<Member> set;
  const auto* const found = std::find_if(
      layout::kExtensionCandidates.begin(), layout::kExtensionCandidates.end(),
      [&](const char* candidate) {
        return open_member(layout::image_name(in_prefix, layout::image_letter(0), candidate), &set);
      });
  if (found == layout::kExtensionCandidates.end()) {
    platform::print(stdout, "The first file: %sA.* is not found!\n", in_prefix.c_str());
    std::exit(1);
  }
  const std::string ext = *found;

  // The set as it is now, measured before anything is written: the letters
  // from 'A' on until one that does not exist ('Z' at the latest), each file
  // opened once and read only through that handle, so that a file replaced
  // during the run cannot be mixed with its new version. The first file of
  // a wrong size ends the set; the files before it are converted, then the
  // run stops there with its message.
  std::size_t convertible = 0;
  bool wrong_size = false;
  for (;;) {
    if (set[convertible].info.size % layout::kUnit != 0) {
      wrong_size = true;
      break;
    }
    ++convertible;
    if (convertible >= static_cast<std::size_t>(layout::kMaxImageFiles) ||
        !open_member(
            layout::image_name(in_prefix, layout::image_letter(static_cast<int>(convertible)), ext),
            &set)) {
      break;
    }
  }

  // Two pieces per 8M unit. The final piece of the set, the one whose header
  // says so, is the last piece of a set that converts to its end; when a
  // file of a wrong size stops the run, no piece is final.
  long long pieces = 0;
  for (std::size_t k = 0; k < convertible; ++k) {
    pieces += set[k].info.size / layout::kUnit * layout::kPiecesPerUnit;
  }
  const long long final_piece = wrong_size ? 0 : pieces;
  // MGD2 names and varnok hold at most 26 units; a larger set (a sparse
  // file can claim any size) is refused before anything is written.
  const long long kMaxUnits = layout::kMaxImageFiles;
  if (pieces / layout::kPiecesPerUnit > kMaxUnits) {
    platform::print(
        stderr,
        "Error: the input files hold %lldMb, but the letters A to Z of MGD2 file names, "
        "and so varnok, hold at most %lld 8M units (%lldMb)\n",
        pieces / layout::kPiecesPerUnit * layout::kMbitPerUnit, kMaxUnits,
        kMaxUnits * layout::kMbitPerUnit);
    std::exit(1);
  }

  // No piece may be one of the input files, nor the same file as another
  // piece: every name is checked before the first is created, and each open
  // piece once more as it is created.
  razida::RunFiles files;
  files.inputs.resize(set.size());
  std::transform(set.begin(), set.end(), files.inputs.begin(),
                 [](const Member& m) { return m.info.id; });
  std::vector<std::string> names;
  for (long long n = 1; n <= pieces; ++n) names.push_back(layout::piece_name(out_prefix, n));
  razida::warn_if_folder_prefix(out_prefix.c_str(), "pieces", names);
  razida::check_outputs(names, files.inputs);

  // Aligned, so that the kernel copies it at full speed wherever the stack is.
  alignas(64) unsigned char buf[layout::kHalfBlock];
  long long SIZE = 0;
  long long count = 0;
  for (std::size_t k = 0; k < convertible; ++k) {
    const Member& in = set[k];
    platform::print(stdout, "reading file '%s'...\n", in.name.c_str());
    const std::int64_t units = in.info.size / layout::kUnit;
    SIZE += units;
    for (std::int64_t j = 0; j < units; ++j) {
      for (int n = 0; n < layout::kPiecesPerUnit; ++n) {
        ++count;
        const std::string& piece = names[static_cast<std::size_t>(count - 1)];
        const platform::Handle out = razida::open_w(piece.c_str(), &files);
        const layout::PieceHeader header = layout::piece_header(count == final_piece);
        razida::bwrite_full(out, header.data(), static_cast<std::int32_t>(header.size()));
        platform::print(stdout, "writing '%s'... ", piece.c_str());
        // The halves alternate between the unit's first and second half,
        // each read with one positioned read at its place in the file.
        for (int q = 0; q < layout::kHalvesPerUnit / layout::kPiecesPerUnit; ++q) {
          razida::bread_full_at(in.handle, buf, sizeof buf,
                                j * layout::kUnit + layout::unit_offset_of_piece_half(n, q));
          razida::bwrite_full(out, buf, sizeof buf);
        }
        razida::close_w(out, piece.c_str());
        platform::print(stdout, "finished!\n");
        if (count % 3 == 0 && count != final_piece) razida::wait(PAUSE);
      }
    }
    platform::close(in.handle);
  }
  if (wrong_size) {
    const std::string& name = set[convertible].name;
    platform::print(stdout, "reading file '%s'...\n", name.c_str());
    platform::print(stderr, "size of '%s' is not a multiple of 8M!\n", name.c_str());
    std::exit(1);
  }

  if (SIZE == 0) {
    platform::put(stderr, "Error: the input files hold no 8M unit, nothing was converted\n");
    std::exit(1);
  }
  platform::print(stdout, "\nConversion Finished!\n");
  // A longer set written earlier to the same prefix leaves pieces past the
  // last one; a later run of varnok would take them in.
  razida::warn_if_left_over(layout::piece_name(out_prefix, count + 1).c_str());
  razida::finish();
}
