// What the evidence of a source means for writing it: each finding that
// matters is a warning (the game is whole, but something is odd) or a
// refusal (the source is not a whole game, or no game at all). Every
// command that writes takes the same findings from here, and info lists
// them. Pure: the caller hands in the bytes and names it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace segacopier {

/// What a finding means for a command that writes the source.
enum class Weight {
  warn,        ///< printed; the source is written
  not_a_game,  ///< refused; --from reads the bytes all the same, with a warning
  not_whole,   ///< refused; --incomplete writes what there is, with a warning
  refuse       ///< refused, whatever the options
};

struct Finding {
  Weight weight = Weight::warn;
  std::string text;
};

/// The first refusal among `findings`, or none.
const Finding* first_refusal(const std::vector<Finding>& findings);

/// The pieces of an FE set (or one piece) as the flags in their headers
/// tell them: byte 2 of each header (0x40 "more pieces follow", 0x00 "the
/// last"), the payload bytes of each, and where the game ends.
struct PieceSet {
  std::vector<std::string> names;      ///< as shown, in order
  std::vector<unsigned char> flags;    ///< header byte 2 of each
  std::vector<std::int64_t> payloads;  ///< image data bytes of each
  /// The game header's ROM end + 1, when the image has a game header.
  std::optional<std::int64_t> game_end;
  std::string next;  ///< the name the piece after the last would have
};

/// Pieces after the first that says it is the last, which say more follow
/// or which the game does not reach (left from another set); a set whose
/// every piece says more follow and whose game goes on past the pieces (a
/// set short of its last pieces); flags that decide nothing.
std::vector<Finding> piece_flag_findings(const PieceSet& set);

/// The files of an MGD2 set: fewer 8M units than its extension says (.008
/// one, .018 two, .038 three or more; one file each, unless a file holds
/// several), or a game header whose ROM end lies past them by whole 8M
/// units. `next` names the file after the last.
std::vector<Finding> mgd2_count_findings(const std::string& ext, std::size_t files,
                                         std::int64_t stored, std::optional<std::int64_t> game_end,
                                         const std::string& next);

/// What a file is that is no game, told by its first bytes: "a zip
/// archive", "an IPS patch", "a text file", ...; none for anything else.
/// `head` holds the file's first bytes (4 KiB or all of it).
std::optional<std::string> other_kind(const unsigned char* head, std::size_t size);

/// The refusal of a file that `other_kind` names.
std::string other_kind_text(const std::string& kind);

/// Whether a file looks like a floppy image: a boot sector's signature,
/// jump and sector size (0x55 0xAA at 510; byte 0 0xEB with byte 2 0x90,
/// or 0xE9; bytes 11-12 a power of two from 128 to 4096), or the exact size
/// of a floppy format under an .img or .ima name.
bool looks_like_floppy(const unsigned char* head, std::size_t head_size, std::int64_t size,
                       const std::string& name);

/// The name of the floppy images after `name` in its sequence, and where
/// it stands: "a-1.img" -> stem "a-", number 1, width 1, tail ".img";
/// "DSKA0000.IMG" -> "DSKA", 0, 4, ".IMG". None for a name with no number
/// before its extension.
struct DiskNumber {
  std::string stem;
  long long number = 0;
  std::size_t width = 0;
  std::string tail;
};
std::optional<DiskNumber> disk_number(const std::string& name);

/// Whether `b` is the disk after `a` in one sequence by their names.
bool next_disk(const std::string& a, const std::string& b);

/// The game header's ROM end against the image: past its end (a warning
/// where no rule of the set refuses it), or more than 1 MiB short of it.
/// `tail_padding` says whether the bytes past the ROM end are all 0x00 or
/// all 0xFF (asked only when the ROM end is more than 1 MiB short).
std::optional<Finding> rom_end_finding(std::uint32_t rom_end, std::int64_t image,
                                       std::optional<bool> tail_padding);

/// Bytes the ROM end may lie short of the image before the bytes past it
/// are looked at: 1 MiB.
constexpr std::int64_t kShortOfImage = std::int64_t{1} << 20;

}  // namespace segacopier
