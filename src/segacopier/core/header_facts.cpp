/*
 * Decodes a parsed game header in two steps: header_facts fills one HeaderFacts from the raw
 * fields and the image size, and fact_lines turns that struct into rows of text and JSON for
 * printing. The helpers ending in "_of" interpret single header fields, and those ending in
 * "_line" work from HeaderFacts alone, so both outputs rest on the same decoded values. Nothing is
 * kept between calls. A field that cannot be read is no error: it leaves a default such as
 * System::other, RegionForm::other or an empty optional, which the rows then put into words.
 */
#include "segacopier/core/header_facts.h"

#include <algorithm>
#include <cstdio>

#include "segacopier/core/json.h"
#include "segacopier/core/text.h"

namespace segacopier {
namespace {

// compare clips the count to the length of `s`, so a field shorter than the prefix compares
// unequal and needs no length check of its own.
bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string hex8(std::uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(v));
  return buf;
}

constexpr Json::Form one_line = Json::Form::one_line;

// A JSON string, valid UTF-8 whatever bytes the header holds; null for
// none.
Json string_or_null(const char* text) { return text == nullptr ? Json() : Json::string(text); }

// The names on one line.
Json name_list(const std::vector<std::string>& items) { return Json::strings(items, one_line); }

// Puts the separator before every item but the first, so one item stands alone and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
  return out;
}

// A byte of a field that no name stands for, as the text shows it.
std::string as_it_stands(char ch) { return shown_text(std::string(1, ch)); }

// Matches by prefix and by case: "SEGA MEGA DRIVE(" is still a Mega Drive, "sega genesis" is
// other. No prefix here begins another, so the order of the tests does not matter.
System system_of(const std::string& field) {
  // Some headers put a blank before the name.
  const std::size_t first = field.find_first_not_of(' ');
  // A field of blanks only has no first character to start from, and substr would throw on npos;
  // the empty name falls through to other.
  const std::string name = first == std::string::npos ? std::string() : field.substr(first);
  if (starts_with(name, "SEGA 32X")) return System::mars32x;
  if (starts_with(name, "SEGA SSF")) return System::ssf;
  if (starts_with(name, "SEGA MEGA DRIVE")) return System::mega_drive;
  if (starts_with(name, "SEGA GENESIS")) return System::genesis;
  return System::other;
}

std::optional<ExternalRam> ram_of(const GameHeader& h) {
  // The length test comes first because bytes 2 and 3 are read below without a check.
  if (h.extra_ram.size() < 4 || h.extra_ram.compare(0, 2, "RA") != 0) return std::nullopt;
  ExternalRam r;
  r.type = static_cast<std::uint8_t>(h.extra_ram[2]);
  r.next = static_cast<std::uint8_t>(h.extra_ram[3]);
  r.start = h.extra_ram_start;
  r.end = h.extra_ram_end;
  // The pair 0xE8 0x40 has to be recognised as a whole: bits 4 and 3 of 0xE8 are 01, so by its
  // width alone it would pass for RAM of undefined width.
  r.eeprom = r.type == 0xE8 && r.next == 0x40;
  r.battery = (r.type & 0x40U) != 0;
  static constexpr RamWidth widths[] = {RamWidth::both, RamWidth::undefined, RamWidth::even,
                                        RamWidth::odd};
  // The table stands in the order of the bit values, and the mask keeps the index within 0 to 3.
  // For 0xF8 the shift gives 0x1F and the mask 3, odd; for 0xF0 they give 0x1E and 2, even.
  r.width = widths[(r.type >> 3) & 3U];
  // Leaves save_size empty where no size can be given. It also keeps a reversed range away from
  // the unsigned subtraction below, which would wrap to a huge span.
  if (r.eeprom || r.width == RamWidth::undefined || r.end < r.start) return r;
  // Widened to 64 bits before the arithmetic, since the range 0 to 0xffffffff holds 4294967296
  // addresses, one more than 32 bits can count.
  const std::uint64_t span = std::uint64_t{r.end} - r.start + 1;
  // Rounding up counts both ends of a range that starts and ends on the same parity: 0x200001 to
  // 0x203fff spans 16383 addresses, and 16384 / 2 gives 8192 odd ones.
  r.save_size = r.width == RamWidth::both ? span : (span + 1) / 2;
  return r;
}

// The regions field: the letters J, U and E in its first three bytes (the
// old form), or else one hexadecimal digit of region bits.
void regions_of(const std::string& field, HeaderFacts& f) {
  // Appends to f.regions and sets region_form only on a match, so `f` must come in with its
  // defaults. Letters are tried before the digit because E is also a hexadecimal digit: a lone "E"
  // means Europe, not 14.
  const std::string head = field.substr(0, std::min<std::size_t>(3, field.size()));
  if (head.find_first_of("JUE") != std::string::npos) {
    f.region_form = RegionForm::letters;
    for (const char ch : head) {
      if (ch == 'J') {
        f.regions.emplace_back("Japan");
      } else if (ch == 'U') {
        f.regions.emplace_back("Americas");
      } else if (ch == 'E') {
        f.regions.emplace_back("Europe");
      } else if (ch != ' ' && ch != '\0') {
        // Once one known letter is found, unknown bytes beside it are kept: "JB " gives Japan and
        // B.
        f.regions.push_back(as_it_stands(ch));
      }
    }
    return;
  }
  // The one-character test below relies on shown_text dropping the blanks that pad the field, so
  // that "4  " arrives as "4".
  const std::string digits = shown_text(field);
  const std::string hex = "0123456789ABCDEF";
  // Zero has no region bit set and is left as other, like lower-case digits and longer text such
  // as "44".
  if (digits.size() != 1 || hex.find(digits[0]) == std::string::npos || digits[0] == '0') return;
  // A digit's position in `hex` is its value: "A" is found at 10, binary 1010, which sets bits 1
  // and 3 and names Asia and Europe.
  const auto bits = static_cast<unsigned>(hex.find(digits[0]));
  f.region_form = RegionForm::digit;
  // Index k names bit k, so the order of this table is the encoding and must not be changed.
  static const char* const names[] = {"Japan", "Asia", "Americas", "Europe"};
  for (unsigned k = 0; k < 4; ++k)
    if ((bits & (1U << k)) != 0) f.regions.emplace_back(names[k]);
}

std::vector<std::string> devices_of(const std::string& field) {
  std::vector<std::string> out;
  for (const char ch : field) {
    if (ch == ' ' || ch == '\0') continue;
    std::string name;
    if (ch == 'J') {
      name = "three-button pad";
    } else if (ch == '6') {
      name = "six-button pad";
    } else if (ch == 'M') {
      name = "mouse";
    } else {
      name = as_it_stands(ch);
    }
    // Compares the finished names, so "JJ" lists one pad; the order is that of first appearance.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

FactLine machine_line(const HeaderFacts& f) {
  FactLine l{"machine", "machine", "", Json()};
  // Stays null for System::other, which makes "kind" null in the JSON while the note still quotes
  // the stored name.
  const char* kind = nullptr;
  switch (f.system) {
    case System::mega_drive:
      kind = "mega-drive";
      l.text = "Sega Mega Drive";
      break;
    case System::genesis:
      kind = "genesis";
      l.text = "Sega Genesis (the Mega Drive of the Americas)";
      break;
    case System::mars32x:
      kind = "32x";
      l.text = "Sega 32X: the game needs the 32X add-on, and a copier alone will not run it";
      break;
    case System::ssf:
      kind = "ssf";
      l.text = "Sega Mega Drive with the Sega bank mapper (\"SEGA SSF\")";
      break;
    case System::other:
      l.text = "no known system name (\"" + f.system_name + "\")";
      break;
  }
  l.json =
      Json::object(one_line).add("kind", string_or_null(kind)).add("note", Json::string(l.text));
  return l;
}

FactLine rom_line(const HeaderFacts& f) {
  FactLine l{"ROM size", "rom_size", "", Json()};
  const std::string image = std::to_string(f.image_size) + " bytes";
  const std::string range = hex32(f.rom_start) + " to " + hex32(f.rom_end);
  // The sign of rom_excess picks the sentence. Only the end address enters into it, so the remarks
  // on the start, a reversed range and the mapper are added separately below, whichever sentence
  // was chosen.
  if (f.rom_excess == 0) {
    l.text = "the header's ROM range, " + range + ", is the image's " + image;
  } else if (f.rom_excess > 0) {
    l.text = "the header's ROM range, " + range + ", claims " + std::to_string(f.rom_excess) +
             " bytes more than the image's " + image;
  } else {
    l.text = "the header's ROM range, " + range + ", claims " + std::to_string(-f.rom_excess) +
             " bytes less than the image's " + image;
  }
  if (f.rom_start != 0) l.text += "; it starts at " + hex32(f.rom_start) + ", not at 0";
  if (f.rom_end < f.rom_start) l.text += "; its end lies before its start";
  if (f.needs_mapper) {
    l.text +=
        "; the game is larger than 4 MiB: it needs a bank mapper, and a copier without one "
        "cannot run it";
  }
  l.json = Json::object(one_line)
               .add("start", Json::string(hex32(f.rom_start)))
               .add("end", Json::string(hex32(f.rom_end)))
               .add("image", Json::number(f.image_size))
               .add("excess", Json::number(f.rom_excess))
               .add("needs_mapper", Json::boolean(f.needs_mapper));
  return l;
}

FactLine save_line(const HeaderFacts& f) {
  FactLine l{"save memory", "save_memory", "none declared", Json()};
  // Without declared RAM the row keeps its initial text, and its JSON is a bare null instead of an
  // object.
  if (!f.ram) return l;
  const ExternalRam& r = *f.ram;
  const std::string range = hex32(r.start) + " to " + hex32(r.end);
  const char* width = nullptr;
  // Tested before width and battery, because the EEPROM's type byte also has bit 6 set and would
  // be described as battery-backed RAM.
  if (r.eeprom) {
    l.text = "a serial EEPROM (type bytes 0xe8 0x40), not RAM, at " + range;
  } else {
    std::string where;
    switch (r.width) {
      case RamWidth::both:
        width = "both";
        where = "both bytes of each word";
        break;
      case RamWidth::even:
        width = "even";
        where = "the even addresses";
        break;
      case RamWidth::odd:
        width = "odd";
        where = "the odd addresses";
        break;
      case RamWidth::undefined:
        where = "a width not defined (bits 4 and 3 of type " + hex8(r.type) + " are 01)";
        break;
    }
    l.text = std::string(r.battery ? "battery-backed RAM" : "RAM without a battery") + " on " +
             where + ", " + range;
    // With an undefined width and a valid range neither branch applies, as the width phrase
    // already tells why no size follows.
    if (r.save_size) {
      l.text += ": " + std::to_string(*r.save_size) + " bytes of save";
    } else if (r.end < r.start) {
      l.text += ": its end lies before its start";
    }
  }
  // The keys are the same for RAM and EEPROM; a value that does not apply is null. An EEPROM's
  // battery is null even though r.battery is true.
  l.json = Json::object(one_line)
               .add("kind", Json::string(r.eeprom ? "eeprom" : "ram"))
               .add("type", Json::string(hex8(r.type)))
               .add("battery", r.eeprom ? Json() : Json::boolean(r.battery))
               .add("width", string_or_null(width))
               .add("start", Json::string(hex32(r.start)))
               .add("end", Json::string(hex32(r.end)))
               .add("save_size", r.save_size ? Json::number(*r.save_size) : Json());
  return l;
}

FactLine regions_line(const HeaderFacts& f) {
  FactLine l{"sold for", "sold_for", "", Json()};
  const char* form = nullptr;
  switch (f.region_form) {
    case RegionForm::letters:
      form = "letters";
      l.text = joined(f.regions) + " (the letters \"" + f.regions_field + "\")";
      break;
    case RegionForm::digit:
      form = "digit";
      l.text = joined(f.regions) + " (the digit " + f.regions_field + ")";
      break;
    case RegionForm::other:
      l.text = "no regions read from \"" + f.regions_field + "\"";
      break;
  }
  l.json =
      Json::object(one_line).add("form", string_or_null(form)).add("names", name_list(f.regions));
  return l;
}

FactLine devices_line(const HeaderFacts& f) {
  return {"input devices", "input_devices",
          f.devices.empty() ? std::string("none named") : joined(f.devices), name_list(f.devices)};
}

}  // namespace

HeaderFacts header_facts(const GameHeader& h, std::int64_t image_size) {
  HeaderFacts f;
  f.system = system_of(h.system);
  f.system_name = shown_text(h.system);
  f.rom_start = h.rom_start;
  f.rom_end = h.rom_end;
  f.image_size = image_size;
  // The end is inclusive, hence the 1, and it is widened first: an end of 0xffffffff counts
  // 4294967296 bytes, where a 32-bit sum would wrap to 0.
  f.rom_excess = static_cast<std::int64_t>(h.rom_end) + 1 - image_size;
  // Judged by the image, not by the range the header claims. Exactly 4194304 bytes still fit;
  // 4194305 do not.
  f.needs_mapper = image_size > kMapperless;
  f.ram = ram_of(h);
  f.regions_field = shown_text(h.regions);
  regions_of(h.regions, f);
  f.devices = devices_of(h.devices);
  return f;
}

// The order here is the order of the rows; `key` identifies a row independently of its place.
std::vector<FactLine> fact_lines(const HeaderFacts& f) {
  return {machine_line(f), rom_line(f), save_line(f), regions_line(f), devices_line(f)};
}

}  // namespace segacopier
