// A source of segacopier opened for reading: the files that hold it, its
// layout and why, what is off in it, and its plain image read in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "segacopier/core/detect.h"
#include "segacopier/core/image.h"
#include "segacopier/core/verdict.h"
#include "segacopier/io/file_access.h"

namespace segacopier {

struct Source {
  std::string arg;                     ///< as named on the command line
  Layout layout = Layout::bin;         ///< the reading the image is taken in
  bool is_set = false;                 ///< an FE or MGD2 set, not one file
  std::string prefix;                  ///< of a set
  std::string ext;                     ///< of an MGD2 set
  std::vector<InputFile> files;        ///< in order, each opened once
  std::vector<std::int64_t> payloads;  ///< bytes of image data in each file
  std::vector<Header> headers;         ///< the 512-byte header of each file, when it has one
  std::int64_t header_size = 0;        ///< 512 for .smd files and FE pieces, else 0
  std::int64_t stored = 0;             ///< image data bytes, all files together
  std::int64_t image = 0;              ///< bytes of plain image: stored, whole grains of the layout
  SegaOrders orders;                   ///< where "SEGA" stands in the stored data of a set
  std::string evidence;                ///< what decided the layout, a sentence
  std::vector<std::string> why;        ///< how the source was recognised
  std::vector<std::string> warnings;   ///< where the bytes and the name, size or --from disagree
  std::vector<std::string> findings;   ///< what is off, each a sentence
  std::string unresolved;              ///< when the layout cannot be told: why, and what settles it
  /// What the evidence means for writing the source: warnings and
  /// refusals, each also among the findings.
  std::vector<Finding> verdict;
  bool from_disks = false;  ///< its files are on floppy images

  /// The identities of every file, for the output checks.
  [[nodiscard]] std::vector<platform::FileId> ids() const;
};

/// The facts about `arg` for decide(): a file that exists is opened into
/// `file`; a directory of that name is no file, though a set beside it may be.
Facts gather(const std::string& arg, InputFile* file);

/// Finds and opens the source `arg`, with --from when given. The bytes
/// decide its layout where a game header stands in exactly one reading
/// (where it stands in two, the one whose checksum is right); the name and
/// the size decide only where the bytes tell nothing. A source that cannot
/// be opened or read, and a set that is not whole (a SetProblem), throw;
/// one whose layout cannot be told is handed back with `unresolved` set.
Source open_source(const std::string& arg, std::optional<Layout> from);

/// Refuses `arg` when it names a later member of a set whose first member
/// is among `listing` (the names of its folder): MDB.018 beside MDA.018,
/// GAME.2 beside GAME.1, whatever --from says. A SetProblem names the
/// first member.
void refuse_later_member(const std::string& arg, const Decision& d,
                         const std::vector<std::string>& listing);

/// Opens the source `arg` as decide() told it from `facts`, through `file`,
/// the file gather() opened (when it opened one).
Source open_decided(const std::string& arg, const Facts& facts, const Decision& d, InputFile file);

/// The arguments with every later member of a set left out where its first
/// member is named too: a shell's TW.* names the set TW.1 once.
std::vector<std::string> named_once(const std::vector<std::string>& args);

/// Reads a source whose files are open already (the files of a game on
/// floppy images, in memory): `d` is what decide() told from the name of
/// its first file, `files` its files in order, `ext` an MGD2 set's
/// extension. The bytes decide the layout as in open_source().
Source open_files(const std::string& arg, const Decision& d, std::vector<InputFile> files,
                  const std::string& ext);

/// The readings the first bytes of one file allow, by where the game
/// header stands in them (file_readings of detect.h, read from the file).
std::vector<Layout> readings_of_file(const InputFile& f);

/// What a command that writes the source makes of its verdict: the
/// warnings to print once the source is taken (those of the verdict, and
/// with `incomplete` the refusals of a set that is not whole), and the
/// first refusal (empty when the source may be written). The warnings of
/// the reading (Source::warnings) are the caller's to print first.
struct Acceptance {
  std::vector<std::string> warnings;
  std::string refusal;
};
Acceptance accept(const Source& s, bool incomplete);

/// The reason a conversion cannot take the source whole: image data that is
/// not whole grains of its layout, naming the file; empty when there is none.
std::string incomplete(const Source& s);

/// Reads `size` bytes of stored image data from `offset`, across files.
void read_stored(const Source& s, std::int64_t offset, unsigned char* buf, std::size_t size);

/// Size of the pieces the plain image is read in: one 8M unit.
constexpr std::size_t kChunk = static_cast<std::size_t>(layout::kUnit);

/// A buffer of kChunk bytes, left uncleared: every byte is written before
/// it is read, so no page of it is touched twice.
class Chunk {
 public:
  Chunk() : bytes_(new unsigned char[kChunk]) {}
  unsigned char* data() { return bytes_.get(); }
  [[nodiscard]] const unsigned char* data() const { return bytes_.get(); }
  unsigned char& operator[](std::size_t i) { return bytes_[i]; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
};

/// Whether read_plain needs its scratch buffer for a source of layout `l`
/// (the others are read and reordered in `plain` itself).
bool reads_through_scratch(Layout l);

/// Reads the plain image bytes from `offset` (a multiple of kChunk), up to
/// kChunk of them or to the end of the image; `scratch` holds kChunk bytes
/// (it may be null where reads_through_scratch says so). Returns the count.
std::size_t read_plain(const Source& s, std::int64_t offset, unsigned char* plain,
                       unsigned char* scratch);

}  // namespace segacopier
