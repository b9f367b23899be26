/*
 * Builds game images in memory and arranges them as each copier layout stores them, so the result
 * depends on the arguments alone. game() makes the plain image and has checksum() supply the two
 * header bytes it writes last. files_of() is where a layout comes together: it pads the image to
 * grain_of(), reorders it with split() for every layout but bin, cuts it up where needed and puts
 * header() in front of smd and fe payloads.
 */
#include "game_images.h"

#include <cstdint>
#include <cstring>
#include <random>

namespace sc {

namespace {

void put(std::string& s, std::size_t at, const std::string& text) {
  s.replace(at, text.size(), text);
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

unsigned checksum(const std::string& plain) {
  unsigned sum = 0;
  // An odd last byte counts as the high half of its word. Wrapping at 32 bits does no harm, as
  // only the low 16 bits are returned.
  for (std::size_t i = 0x200; i < plain.size(); i += 2) {
    sum += static_cast<unsigned char>(plain[i]) * 256U;
    if (i + 1 < plain.size()) sum += static_cast<unsigned char>(plain[i + 1]);
  }
  return sum & 0xFFFFU;
}

std::string game(std::size_t size, unsigned seed, bool sega) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  // The standard fixes mt19937's sequence, so a seed names one image; the last size % 4 bytes stay
  // zero.
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const auto x = static_cast<std::uint32_t>(gen());
    std::memcpy(&s[i], &x, 4);
  }
  if (size < 0x200) return s;
  s.replace(0x100, 0x100, std::string(0x100, ' '));
  put(s, 0x100, sega ? "SEGA MEGA DRIVE " : "NOT A GAME      ");
  put(s, 0x110, "(C)T-12 1994.JAN");
  put(s, 0x120, "THUNDER \x8A FORCE");
  put(s, 0x150, "THUNDER FORCE");
  put(s, 0x180, "GM 00001009-00");
  put(s, 0x190, "J");
  put32(s, 0x1A0, 0);
  put32(s, 0x1A4, static_cast<std::uint32_t>(size - 1));
  put32(s, 0x1A8, 0xFF0000);
  put32(s, 0x1AC, 0xFFFFFF);
  put(s, 0x1F0, "JUE");
  // Summed from 0x200 on, so storing the result at 0x18E leaves it valid.
  const unsigned sum = checksum(s);
  s[0x18E] = static_cast<char>(sum >> 8);
  s[0x18F] = static_cast<char>(sum & 0xFF);
  return s;
}

std::string padded(const std::string& data, std::size_t grain) {
  std::string out = data;
  out.resize((data.size() + grain - 1) / grain * grain, '\0');
  return out;
}

const std::vector<std::string> kLayouts = {"bin", "smd", "fe", "fe-n", "mgd2"};

std::size_t grain_of(const std::string& layout) {
  if (layout == "bin") return 1;
  if (layout == "smd" || layout == "fe") return kBlock;
  return kUnit;
}

std::string split(const std::string& plain, std::size_t grain) {
  // `plain` must be a whole number of grains, or the inner loop runs past both strings. With a
  // grain of 16384, byte 1 goes to 0, byte 0 to 8192 and byte 3 to 1.
  std::string out(plain.size(), '\0');
  const std::size_t half = grain / 2;
  const char* in = plain.data();
  char* to = out.data();
  for (std::size_t base = 0; base < plain.size(); base += grain) {
    for (std::size_t i = 0; i < half; ++i) {
      to[base + i] = in[base + 2 * i + 1];
      to[base + half + i] = in[base + 2 * i];
    }
  }
  return out;
}

std::string unsplit(const std::string& data, std::size_t grain) {
  std::string out(data.size(), '\0');
  const std::size_t half = grain / 2;
  const char* in = data.data();
  char* to = out.data();
  for (std::size_t base = 0; base < data.size(); base += grain) {
    for (std::size_t i = 0; i < half; ++i) {
      to[base + 2 * i + 1] = in[base + i];
      to[base + 2 * i] = in[base + half + i];
    }
  }
  return out;
}

std::string header(std::size_t payload, bool last) {
  std::string h(512, '\0');
  h[0] = static_cast<char>((payload / kBlock) & 0xFF);
  h[1] = '\x03';
  h[2] = last ? '\x00' : '\x40';
  h[8] = '\xAA';
  h[9] = '\xBB';
  h[10] = '\x06';
  return h;
}

std::vector<std::pair<std::string, std::string>> files_of(const std::string& layout,
                                                          const std::string& name,
                                                          const std::string& plain) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::string image = padded(plain, grain_of(layout));
  if (layout == "bin") {
    files.emplace_back(name, image);
  } else if (layout == "smd") {
    files.emplace_back(name, header(image.size(), true) + split(image, kBlock));
  } else if (layout == "fe" || layout == "fe-n") {
    // fe-n splits by kUnit, twice kPiece, so its first piece holds the odd-address bytes of the
    // first unit and its second the even ones; an fe piece holds whole blocks with both. An fe
    // image of 1,212,416 bytes gives payloads of 524,288, 524,288 and 163,840, and only the third
    // is marked last.
    const std::string data = split(image, layout == "fe" ? kBlock : kUnit);
    for (std::size_t at = 0, n = 1; at < data.size(); at += kPiece, ++n) {
      const std::string payload = data.substr(at, kPiece);
      files.emplace_back(name + "." + std::to_string(n),
                         header(payload.size(), at + kPiece >= data.size()) + payload);
    }
  } else {
    const std::size_t mbit = image.size() / kMbit;
    const std::string ext = mbit == 8 ? "008" : mbit == 16 ? "018" : "038";
    const std::string data = split(image, kUnit);
    for (std::size_t u = 0; u * kUnit < data.size(); ++u) {
      files.emplace_back(name + static_cast<char>('A' + u) + "." + ext,
                         data.substr(u * kUnit, kUnit));
    }
  }
  return files;
}

}  // namespace sc
