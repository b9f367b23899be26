/*
 * Opens one file or a set of files as a single stored image and reads that image back in plain
 * order. `open_source` takes facts from `gather`, lets `decide` choose, and fills a `Source` whose
 * `files`, `headers` and `payloads` run in parallel, one entry per file. `read_stored` treats the
 * payloads as one run of bytes, so it works only once `read_headers` has measured them;
 * `read_plain` decodes on top of it. Oddities that do not stop the work collect in `findings`,
 * while errors go through `fail`.
 */
#include "segacopier/source.h"

#include <algorithm>
#include <cstring>

#include "segacopier/detect.h"
#include "segacopier/sets.h"

namespace segacopier {
namespace {

constexpr std::int64_t kProbe = layout::kBlock;  // bytes looked at for "SEGA"

std::string bytes_text(std::int64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

// When `is_file` comes back true, `*file` holds an open handle that the caller must keep or close.
Facts gather(const std::string& arg, InputFile* file) {
  Facts f;
  bool directory = false;
  // A name that leads nowhere (no entry, or a link to nothing) is no file;
  // one that leads somewhere is opened once, and that open tells what it
  // is: a directory of that name is no source (a set beside it may be),
  // anything else must be a regular file that can be read.
  if (file_exists(arg)) {
    const Opened opened = open_input_or_directory(arg, file);
    if (opened == Opened::missing) fail_system(arg, "cannot open it");  // gone meanwhile
    directory = opened == Opened::directory;
    f.is_file = opened == Opened::file;
    if (f.is_file) f.size = file->info.size;
  }
  // Looked up even when `arg` itself is a file, so that `decide` sees every reading of the name at
  // once.
  f.fe_set = file_exists(layout::piece_name(arg, 1));
  f.mgd2_set = !find_mgd2_extension(arg).empty();
  if (directory && !f.fe_set && !f.mgd2_set) fail(arg, "is a directory");
  return f;
}

namespace {

// Takes the files of a set into the source; the set's handles move with them.
void take(Source& s, FoundSet& set) {
  s.files = std::move(set.files);
  set.files.clear();
  if (!set.past_gap.empty()) {
    s.findings.push_back(set.first_missing + " is missing, but " + set.past_gap +
                         " is there: the set is taken to end before " + set.first_missing);
  }
}

// Needs `files` and `header_size` set. With a 512-byte header, a file of 16896 bytes gives a
// payload of 16384. Layouts without a header still get a zeroed entry, which keeps `headers` in
// step with `files`.
void read_headers(Source& s) {
  for (const InputFile& f : s.files) {
    const std::int64_t size = f.info.size;
    if (size < s.header_size) {
      fail(f.name,
           "is " + bytes_text(size) + ", shorter than the 512-byte header it must start with");
    }
    Header h{};
    if (s.header_size > 0) read_exact(f, h.data(), h.size(), 0);
    s.headers.push_back(h);
    s.payloads.push_back(size - s.header_size);
    s.stored += size - s.header_size;
  }
}

void piece_findings(Source& s) {
  const std::size_t count = s.files.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = s.files[i].name;
    const std::int64_t payload = s.payloads[i];
    if (payload % layout::kHalfBlock != 0) {
      s.findings.push_back(name + ": the payload, " + bytes_text(payload) +
                           ", is not a whole number of 8 KiB half-blocks");
    }
    for (const std::string& f : header_findings(s.headers[i].data(), payload, i, count)) {
      s.findings.push_back(name + ": ");
      s.findings.back() += f;
    }
    // The first piece sets the size and the last may differ, so only the pieces between are
    // compared. With one or two pieces this never fires.
    if (i > 0 && i + 1 < count && payload != s.payloads[0]) {
      s.findings.push_back(name + ": the payload, " + bytes_text(payload) + ", differs from " +
                           s.files[0].name + "'s, " + bytes_text(s.payloads[0]) +
                           ": the pieces before the last are not of one size");
    }
  }
}

void mgd2_findings(Source& s, const std::string& ext) {
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    if (s.payloads[i] % layout::kUnit != 0) {
      s.findings.push_back(s.files[i].name + ": " + bytes_text(s.payloads[i]) +
                           " is not a whole number of 8M units (1048576 bytes)");
    }
  }
  const std::int64_t mbit = s.stored / layout::kMbit;
  const std::string want = layout::extension_for(mbit);
  // `ext` is empty for a single file, which skips the check. A total that is not whole units is
  // skipped too, since `mbit` is rounded down and the name derived from it would mean little.
  if (!ext.empty() && s.stored % layout::kUnit == 0 && want != ext) {
    s.findings.push_back("the extension ." + ext + " does not match the size, " +
                         std::to_string(mbit) + " Mbit: varnok names such files ." + want);
  }
}

// Several flags can be set at once; the first match in this sequence gives the text. Empty means
// that no order fits.
std::string order_text(const SegaOrders& o) {
  if (o.plain) return "\"SEGA\" at 0x100 in plain order";
  if (o.fe) return "\"SEGA\" at 0x100 in interlaced FE order";
  if (o.mgd2) return "\"SEGA\" at 0x100 in MGD2 order";
  if (o.swapped) return "\"SEGA\" at 0x100 with the bytes of each word swapped";
  return "";
}

// What "SEGA" says against the layout: a finding when it stands in another
// order than the layout's own.
void order_findings(Source& s, Layout l) {
  const SegaOrders& o = s.orders;
  const bool own = (l == Layout::bin && o.plain) ||
                   ((l == Layout::smd || l == Layout::fe) && o.fe) ||
                   ((l == Layout::mgd2 || l == Layout::fe_n) && o.mgd2);
  if (own) {
    s.why.push_back(order_text(o));
    return;
  }
  const std::string found = order_text(o);
  if (found.empty()) {
    s.findings.emplace_back("\"SEGA\" is not at 0x100 in any order: no game header was found");
  } else if (o.swapped && !o.plain) {
    s.findings.push_back(found + ": the image was saved with its bytes swapped in pairs");
  } else {
    s.findings.push_back(found + ", which is not the order of " + layout_name(l) +
                         ": the data may be in another layout than its name and size say");
  }
}

}  // namespace

// Once `open_source` has put the handles into its `Source`, an exception from a later step closes
// them here.
Source::~Source() { close_all(files); }

std::vector<platform::FileId> Source::ids() const {
  std::vector<platform::FileId> out(files.size());
  std::transform(files.begin(), files.end(), out.begin(),
                 [](const InputFile& f) { return f.info.id; });
  return out;
}

Source open_source(const std::string& arg, std::optional<Layout> from) {
  Source s;
  s.arg = arg;
  InputFile file;
  const Facts facts = gather(arg, &file);
  const Decision d = decide(arg, facts, from);
  // `gather` may have opened `arg` though a set was chosen or the name refused. The handle is
  // closed before the switch because the refused case leaves through `fail`.
  if (d.kind != Decision::Kind::file && file.handle >= 0) {
    std::vector<InputFile> unused{file};
    close_all(unused);
  }
  std::string ext;
  switch (d.kind) {
    case Decision::Kind::refused:
      fail(arg, d.reason);
    case Decision::Kind::file:
      s.files.push_back(file);
      s.header_size = d.layout == Layout::bin || d.layout == Layout::mgd2 ? 0 : layout::kHeaderSize;
      break;
    case Decision::Kind::fe_set: {
      FoundSet set = find_fe_set(d.prefix);
      if (set.files.empty()) fail(layout::piece_name(d.prefix, 1), "no such file");
      take(s, set);
      s.is_set = true;
      s.header_size = layout::kHeaderSize;
      break;
    }
    case Decision::Kind::mgd2_set: {
      ext = d.ext.empty() ? find_mgd2_extension(d.prefix, d.letter) : d.ext;
      FoundSet set = find_mgd2_set(d.prefix, ext, d.letter);
      // With no file opened, `first_missing` is the name of the set's first image.
      if (set.files.empty()) fail(set.first_missing, "no such file");
      take(s, set);
      s.is_set = true;
      break;
    }
  }
  s.prefix = d.prefix;
  s.layout = d.layout;
  s.why.push_back(d.why);
  // Must follow the choice of `header_size` and precede every `read_stored`, which finds its way
  // by `payloads`.
  read_headers(s);
  if (s.stored == 0) fail(arg, "holds no image data");

  // Where "SEGA" stands.
  std::vector<unsigned char> head(static_cast<std::size_t>(std::min(kProbe, s.stored)));
  read_stored(s, 0, head.data(), head.size());
  std::optional<std::array<unsigned char, 2>> half_unit;
  // Both probe bytes must lie inside the data; for a shorter image `half_unit` stays empty and
  // `sega_orders` has to do without it.
  if (s.stored >= kHalfUnitProbe + 2) {
    half_unit.emplace();
    read_stored(s, kHalfUnitProbe, half_unit->data(), 2);
  }
  s.orders = sega_orders(head.data(), head.size(), half_unit);

  // An explicit `Layout::fe` is taken at its word. Otherwise fe is provisional, and where "SEGA"
  // stands settles it or leaves `unresolved` set.
  if (s.layout == Layout::fe && from != Layout::fe) {
    const std::optional<Layout> order = fe_order(s.orders, from);
    if (order) {
      s.layout = *order;
    } else {
      s.unresolved = std::string("whether the FE data is interlaced cannot be told: \"SEGA\" ") +
                     (s.orders.fe && s.orders.mgd2 ? "reads right in both orders"
                                                   : "is not at 0x100 in either order") +
                     "; give --from fe (interlaced) or --from fe-n (not interlaced)";
    }
  }
  if (s.unresolved.empty()) order_findings(s, s.layout);
  // A header placed before the data would leave 512 bytes over: 33280 is not a multiple of 16384,
  // but 32768 is. A whole number of blocks that still starts like a header therefore points to
  // overwritten data.
  if (s.layout == Layout::bin && s.stored % layout::kBlock == 0 &&
      looks_like_header(head.data(), head.size())) {
    s.findings.emplace_back(
        "the first 512 bytes look like a piece header written over the start of the image: "
        "a header goes before the image data, not in place of its first 512 bytes");
  }

  if (s.header_size > 0) piece_findings(s);
  if (s.layout == Layout::mgd2) mgd2_findings(s, ext);
  const std::int64_t g = grain(s.layout);
  // Rounds down to whole grains: with 16 KiB blocks, 40000 stored bytes give an image of 32768,
  // and the last 7232 are left out.
  s.image = s.stored / g * g;
  if (s.image != s.stored) {
    s.findings.push_back("the image data, " + bytes_text(s.stored) + ", is not whole " +
                         (g == layout::kBlock ? "16 KiB blocks" : "8M units") + " of " +
                         layout_name(s.layout) + ": the last " + bytes_text(s.stored - s.image) +
                         " are left out of the image");
  }
  return s;
}

// Empty when nothing was cut off. Otherwise names the first file whose own payload is uneven, or
// the last file when each is even alone: payloads of 16384 and 8192 are whole half-blocks, yet
// their sum is not whole 16 KiB blocks.
std::string incomplete(const Source& s) {
  if (s.image == s.stored) return "";
  const std::int64_t g = grain(s.layout);
  const std::int64_t want = s.header_size > 0 ? layout::kHalfBlock : layout::kUnit;
  std::size_t culprit = s.files.size() - 1;
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    if (s.payloads[i] % want != 0) {
      culprit = i;
      break;
    }
  }
  return s.files[culprit].name + ": the image data add up to " + bytes_text(s.stored) +
         ", not whole " + (g == layout::kBlock ? "16 KiB blocks" : "8M units") +
         " (this file holds " + bytes_text(s.payloads[culprit]) + ")";
}

// `offset` counts payload bytes only, across all files. With 512-byte headers and two payloads of
// 16384, reading 1000 bytes at 16000 takes 384 from position 16512 of the first file, then 616
// from position 512 of the second.
void read_stored(const Source& s, std::int64_t offset, unsigned char* buf, std::size_t size) {
  std::int64_t at = offset;
  std::size_t done = 0;
  for (std::size_t i = 0; i < s.files.size() && done < size; ++i) {
    const std::int64_t payload = s.payloads[i];
    if (at >= payload) {
      at -= payload;
      continue;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(payload - at, static_cast<std::int64_t>(size - done)));
    read_exact(s.files[i], buf + done, n, s.header_size + at);
    done += n;
    at = 0;
  }
  if (done < size) fail(s.arg, "read past the end of its image data");
}

// `offset` must not exceed `s.image`, since a negative difference would turn into a huge size.
// Both buffers need room for `kChunk` bytes, though bin leaves `scratch` untouched. Returns the
// bytes produced, 0 at the end of the image; the tail beyond `s.image` is not read.
std::size_t read_plain(const Source& s, std::int64_t offset, unsigned char* plain,
                       unsigned char* scratch) {
  const auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kChunk), s.image - offset));
  if (s.layout == Layout::bin) {
    read_stored(s, offset, plain, n);
  } else {
    read_stored(s, offset, scratch, n);
    decode(s.layout, scratch, plain, n);
  }
  return n;
}

}  // namespace segacopier
