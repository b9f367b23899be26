#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace sc {

const std::string& segacopier() {
  static const std::string p = SEGACOPIER_PATH;
  return p;
}
const std::string& varnok() {
  static const std::string p = VARNOK_PATH;
  return p;
}
const std::string& tildra() {
  static const std::string p = TILDRA_PATH;
  return p;
}

e2e::RunResult run(const std::string& dir, const std::vector<std::string>& args) {
  e2e::RunOptions o = e2e::in_dir(dir);
  o.timeout_seconds = 120;
  return e2e::run(segacopier(), args, o);
}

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
  for (std::size_t i = 0x200; i < plain.size(); i += 2) {
    sum += static_cast<unsigned char>(plain[i]) * 256U;
    if (i + 1 < plain.size()) sum += static_cast<unsigned char>(plain[i + 1]);
  }
  return sum & 0xFFFFU;
}

std::string game(std::size_t size, unsigned seed, bool sega) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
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

void write_all(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) e2e::write_file(dir + "/" + name, bytes);
}

std::string python(const std::string& dir, const std::string& code) {
  e2e::write_file(dir + "/segacopier-test.py", code);
  const std::string command = "cd '" + dir + "' && python3 segacopier-test.py";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run python3";
    return {};
  }
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) ADD_FAILURE() << "python3 failed: " << out;
  std::remove((dir + "/segacopier-test.py").c_str());
  return out;
}

std::pair<std::string, std::string> python_digests(const std::string& data) {
  e2e::TempDir tmp;
  e2e::write_file(tmp / "data", data);
  std::istringstream in(
      python(tmp.path(),
             "import hashlib, zlib\n"
             "d = open('data', 'rb').read()\n"
             "print('%08x %s' % (zlib.crc32(d), hashlib.sha1(d).hexdigest()))\n"));
  std::pair<std::string, std::string> d;
  in >> d.first >> d.second;
  if (d.second.size() != 40) ADD_FAILURE() << "python3 printed: " << d.first << d.second;
  return d;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::string bytes(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot read " << path;
  return bytes;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : e2e::list_dir(dir)) {
    const std::string path = dir + "/" + name;
    files[name] = std::filesystem::is_regular_file(path) ? slurp(path) : "(not a file)";
  }
  return files;
}

::testing::AssertionResult same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  if (!fa) return ::testing::AssertionFailure() << "cannot read " << a;
  if (!fb) return ::testing::AssertionFailure() << "cannot read " << b;
  std::vector<char> ba(1 << 20);
  std::vector<char> bb(1 << 20);
  std::size_t offset = 0;
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const auto na = static_cast<std::size_t>(fa.gcount());
    const auto nb = static_cast<std::size_t>(fb.gcount());
    const std::size_t n = std::min(na, nb);
    if (std::memcmp(ba.data(), bb.data(), n) != 0) {
      std::size_t i = 0;
      while (ba[i] == bb[i]) ++i;
      return ::testing::AssertionFailure() << a << " and " << b << " differ at " << offset + i;
    }
    if (na != nb) {
      return ::testing::AssertionFailure() << a << " and " << b << " differ in length";
    }
    if (na == 0) return ::testing::AssertionSuccess();
    offset += n;
  }
}

bool all_sizes() {
#ifdef SEGACOPIER_ALL_SIZES
  return true;
#else
  return false;
#endif
}

}  // namespace sc
