// Floppy images as a source: one image, or several named together as one
// sequence of disks, each read whole into memory (a floppy holds at most
// 2.88 MB) and its directories read by the FAT12 reader. The games on them
// are found by the naming rules of a folder (FE pieces, MGD2 files, single
// .smd and plain images), across every disk of the sequence, and a game
// is opened as a Source whose files are in memory. A damaged file, or a
// disk whose FATs disagree, is refused with the damage named.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "segacopier/core/fat12_read.h"
#include "segacopier/core/image.h"
#include "segacopier/io/source.h"

namespace segacopier {

/// Whether `arg` is a floppy image by its boot sector: a regular file of at
/// most 2.88 MB whose first sector is a FAT12 boot sector with a sector
/// count that gives the file's size. A name that is not there, or a folder,
/// is not one; a look that fails (an open, a query or a read) is no answer:
/// `error` says why. Each name is looked at once in a run, and every later
/// question gets the first answer.
struct FloppyLook {
  bool floppy = false;
  std::string error;
};
/// With `hold` the file opened for the look stays open for the next step
/// that reads it (take_look()), so that no file of a run is opened twice;
/// without, it is closed again.
FloppyLook look_floppy(const std::string& arg, bool hold = false);

/// What a held look at `arg` found, handed over once: whether the name is
/// there, whether it is a folder, and the open file of a regular file.
/// False when no look held it (or it was handed over already).
bool take_look(const std::string& arg, bool* exists, bool* directory, InputFile* file);

/// look_floppy's answer, the file held; a look that failed is thrown as a
/// Failure.
bool is_floppy(const std::string& arg);

/// A game found on the disks.
struct DiskGame {
  std::string name;     ///< as info shows it: the set's prefix, or the file's path
  std::string first;    ///< the path of its first file on the disks
  std::string problem;  ///< why the set is not whole; empty when it is
};

class Floppies {
 public:
  /// Reads every image; one that is not a FAT12 floppy is a failure.
  explicit Floppies(const std::vector<std::string>& images);

  /// The images, joined for messages: "a-1.img, a-2.img".
  [[nodiscard]] std::string label() const;

  /// The games on the disks, by name.
  [[nodiscard]] std::vector<DiskGame> games() const;

  /// The game named `name` in any case; a failure listing the games when
  /// there is none of that name, or when `name` is empty and there is not
  /// exactly one.
  [[nodiscard]] DiskGame choose(const std::string& name) const;

  /// Opens `game` as a source, with --from when given. A set that is not
  /// whole throws a SetProblem; damage of one of its files, or of a disk,
  /// a Failure naming it.
  [[nodiscard]] Source open(const DiskGame& game, std::optional<Layout> from) const;

  /// The files on the disks that belong to no game (a README, a driver):
  /// "IMAGE: PATH (N bytes)" each, in name order.
  [[nodiscard]] std::vector<std::string> others() const;

  /// Every finding of damage, each "IMAGE: text".
  [[nodiscard]] std::vector<std::string> damage() const;

 private:
  struct Image {
    std::string name;
    platform::FileInfo info;
    std::vector<std::uint8_t> bytes;
    fat12::Disk disk;
  };
  struct Place {
    std::size_t image;
    std::size_t entry;
  };
  [[nodiscard]] InputFile file(const std::string& path) const;

  std::vector<Image> images_;
  std::map<std::string, std::vector<Place>> files_;          // by path
  std::map<std::string, std::vector<std::string>> folders_;  // folder -> the names in it
};

}  // namespace segacopier
