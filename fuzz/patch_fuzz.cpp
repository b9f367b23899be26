// libFuzzer target for segacopier's patch reader (src/segacopier/core/patch.h).
//
// The input is a patch. It is read as it is, and then, for BPS and UPS,
// once more with its closing CRC32s set to those of a small source made
// here and of the patch itself, so that the actions are applied rather
// than refused at the CRC32. What must hold:
//   - reading ends in a result or a BadPatch whose offset lies in the
//     patch (at most its size), nothing else;
//   - a patch that reads without fault applies without BadPatch (IPS: but
//     for a truncation length past the image), and what it gives has the
//     size it names: BPS and UPS the target size, IPS its truncation
//     length or the larger of the image and the end of its records;
//   - a patch made of the input's two halves (IPS when they allow it, and
//     BPS) gives the second half from the first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "segacopier/core/digest.h"
#include "segacopier/core/patch.h"

namespace {

using segacopier::BadPatch;
using segacopier::PatchInfo;
using segacopier::PatchKind;
using Bytes = std::vector<unsigned char>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "patch_fuzz: %s\n", what);
  std::abort();
}

std::uint32_t Crc(const unsigned char* data, std::size_t size) {
  segacopier::Crc32 c;
  c.update(data, size);
  return c.value();
}

void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool Read(const Bytes& patch, PatchInfo* info) {
  try {
    *info = segacopier::read_patch(patch.data(), patch.size());
    return true;
  } catch (const BadPatch& e) {
    if (e.offset() > patch.size()) Fail("a BadPatch offset past the patch's end");
    return false;
  }
}

Bytes Source(std::size_t size) {
  Bytes s(size);
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<unsigned char>(i * 7 + 3);
  return s;
}

void Apply(const Bytes& patch, const PatchInfo& info, const Bytes& source) {
  Bytes out;
  try {
    out = segacopier::apply_patch(patch.data(), patch.size(), source);
  } catch (const segacopier::PatchMismatch&) {
    if (info.kind == PatchKind::ips) Fail("an IPS patch refused by CRC32");
    return;
  } catch (const BadPatch&) {
    if (info.kind != PatchKind::ips || !info.truncate) Fail("a patch read whole is bad to apply");
    return;
  }
  std::size_t expected = 0;
  if (info.kind == PatchKind::ips) {
    expected = info.truncate
                   ? *info.truncate
                   : std::max<std::size_t>(source.size(), static_cast<std::size_t>(info.end));
  } else {
    expected = static_cast<std::size_t>(info.target_size);
  }
  if (out.size() != expected) Fail("the patched image is not of the size the patch names");
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  const std::size_t half = size / 2;
  const unsigned char* a = data;
  const unsigned char* b = data + half;
  const Bytes original(a, a + half);
  const Bytes modified(b, b + (size - half));
  const Bytes ips = segacopier::make_ips(a, half, b, size - half);
  if (segacopier::apply_patch(ips.data(), ips.size(), original) != modified) {
    Fail("a made IPS patch does not give the modified image");
  }
  const Bytes bps = segacopier::make_bps(a, half, b, size - half);
  if (segacopier::apply_patch(bps.data(), bps.size(), original) != modified) {
    Fail("a made BPS patch does not give the modified image");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes patch(data, data + size);
  PatchInfo info;
  if (Read(patch, &info)) Apply(patch, info, Source(64));

  const auto kind = segacopier::patch_kind(patch.data(), patch.size());
  if (kind && *kind != PatchKind::ips && size >= 16) {
    // The patch CRC32 set, so that the sizes read; then the source's.
    PutLe32(&patch[size - 4], Crc(patch.data(), size - 4));
    if (Read(patch, &info) && info.source_size <= 4096) {
      const Bytes source = Source(static_cast<std::size_t>(info.source_size));
      PutLe32(&patch[size - 12], Crc(source.data(), source.size()));
      PutLe32(&patch[size - 4], Crc(patch.data(), size - 4));
      if (!Read(patch, &info)) Fail("a patch read whole no longer reads with its CRC32s set");
      Apply(patch, info, source);
    }
  }
  RoundTrip(data, size);
  return 0;
}
