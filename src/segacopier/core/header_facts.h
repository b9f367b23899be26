// The game header read as a collector reads it: which machine the game is
// for, whether its ROM range agrees with the image and fits a copier
// without a bank mapper, what its external RAM is and how large a save it
// keeps, the regions it is sold for and the input devices it takes. Pure:
// it works on the parsed header (image.h) and the image's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "segacopier/core/image.h"
#include "segacopier/core/json.h"

namespace segacopier {

/// Bytes a 68000 game reaches without a bank mapper: 4 MiB.
constexpr std::int64_t kMapperless = std::int64_t{4} * 1024 * 1024;

/// The machine the system name (0x100) names, matched by how it starts.
enum class System {
  mega_drive,  ///< "SEGA MEGA DRIVE"
  genesis,     ///< "SEGA GENESIS"
  mars32x,     ///< "SEGA 32X": needs the 32X add-on
  ssf,         ///< "SEGA SSF": uses the Sega bank mapper
  other        ///< anything else
};

/// Which bytes of each 16-bit word the external RAM uses: bits 4 and 3 of
/// its type byte.
enum class RamWidth {
  both,       ///< 00: both bytes of each word
  undefined,  ///< 01: not defined
  even,       ///< 10: the even addresses only
  odd         ///< 11: the odd addresses only
};

/// The external RAM the header declares ("RA" at 0x1B0).
struct ExternalRam {
  std::uint8_t type = 0;  ///< 0x1B2
  std::uint8_t next = 0;  ///< 0x1B3
  bool eeprom = false;    ///< type 0xE8 followed by 0x40: a serial EEPROM, not RAM
  bool battery = false;   ///< bit 6 (0x40) of the type: kept by a battery
  RamWidth width = RamWidth::both;
  std::uint32_t start = 0, end = 0;
  /// Bytes of save data: end - start + 1 over both bytes of each word, half
  /// that rounded up over odd or even addresses; none for an EEPROM, an
  /// undefined width or an end before the start.
  std::optional<std::uint64_t> save_size;
};

/// How the regions field (0x1F0) is written.
enum class RegionForm {
  letters,  ///< J, U, E in 0x1F0 to 0x1F2
  digit,    ///< one hexadecimal digit: 1 Japan, 2 Asia, 4 Americas, 8 Europe
  other     ///< neither: shown as it stands
};

/// What the header says, decoded.
struct HeaderFacts {
  System system = System::other;
  std::string system_name;  ///< the field as stored, shown (shown_text)

  std::uint32_t rom_start = 0, rom_end = 0;
  std::int64_t image_size = 0;
  /// Bytes the header claims past the image (> 0) or short of it (< 0),
  /// counted from address 0 to the ROM end.
  std::int64_t rom_excess = 0;
  bool needs_mapper = false;  ///< the image is larger than 4 MiB

  std::optional<ExternalRam> ram;

  RegionForm region_form = RegionForm::other;
  std::vector<std::string> regions;  ///< names, in the order the field gives them
  std::string regions_field;         ///< the field as stored, shown

  std::vector<std::string> devices;  ///< names, or the letter as it stands
};

/// Decodes `h`, the header of an image of `image_size` bytes.
HeaderFacts header_facts(const GameHeader& h, std::int64_t image_size);

/// One decoded fact as `info` prints it: a label and a sentence for the
/// text, a key and a JSON value for --json.
struct FactLine {
  std::string label;
  std::string key;
  std::string text;
  Json json;
};

/// The lines for `info`: machine, ROM size, external RAM, regions and
/// input devices.
std::vector<FactLine> fact_lines(const HeaderFacts& f);

}  // namespace segacopier
