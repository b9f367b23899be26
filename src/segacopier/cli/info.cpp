// segacopier info: what each source is, whether it looks right, and the
// digests of its plain image. The text and the --json output are both
// printed from one Report per source. The sources are read on several
// threads and reported in the order given.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/files.h"
#include "platform/terminal.h"
#include "segacopier/cli/commands.h"
#include "segacopier/core/digest.h"
#include "segacopier/core/header_facts.h"
#include "segacopier/core/image.h"
#include "segacopier/core/json.h"
#include "segacopier/core/text.h"
#include "segacopier/core/verdict.h"
#include "segacopier/io/floppy.h"
#include "segacopier/io/ordered.h"
#include "segacopier/io/sets.h"
#include "segacopier/io/source.h"
#include "segacopier/io/walk.h"

namespace segacopier {
namespace {

struct FileLine {
  std::string name;
  std::int64_t size = 0;
  std::optional<Header> header;
};

struct Digests {
  std::int64_t size = 0;
  // cppcheck-suppress unusedStructMember ; printed by print_text and json
  std::string crc32;
  // cppcheck-suppress unusedStructMember
  std::string sha1;
};

struct Report {
  std::string source;
  std::optional<Layout> layout;
  std::vector<std::string> recognised;
  std::vector<FileLine> files;
  std::int64_t size = 0;  ///< of the plain image
  std::optional<GameHeader> header;
  bool game_header = false;  ///< "SEGA" at 0x100 of the plain image
  std::optional<std::uint16_t> computed;
  std::optional<Digests> digests;
  std::optional<Digests> unpadded;   ///< up to the ROM end, when all past it is padding
  std::optional<PatchReport> patch;  ///< when the source is a patch file, its report alone
  std::string evidence;              ///< what decided the layout
  std::vector<std::string> warnings;
  std::vector<std::string> findings;
  std::string error;
};

// External RAM is declared by "RA" and two bytes of its kind.
bool has_extra_ram(const GameHeader& g) { return g.extra_ram.compare(0, 2, "RA") == 0; }

std::string extra_ram_type(const GameHeader& g) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x", static_cast<unsigned char>(g.extra_ram[2]),
                static_cast<unsigned char>(g.extra_ram[3]));
  return buf;
}

// One field of the game header, as the text shows it and as its JSON
// member ("key": value, and "key_hex" beside a text that is not UTF-8).
struct Field {
  const char* label;
  std::string text;
  std::string key;
  Json value;
  std::string raw;  ///< of a text field, whose member is made by add_text
  bool is_text = false;
};

// Adds the member of `f` to the object of the game header.
void add_field(Json& header, const Field& f) {
  if (f.is_text) {
    header.add_text(f.key, f.raw);
  } else {
    header.add(f.key, f.value);
  }
}

// {"start": "0x...", "end": "0x..."}, on one line.
Json range_json(std::uint32_t start, std::uint32_t end) {
  return Json::object(Json::Form::one_line)
      .add("start", Json::string(hex32(start)))
      .add("end", Json::string(hex32(end)));
}

// A header text as JSON gives it: trailing blanks and NULs dropped.
std::string trimmed_field(const std::string& raw) {
  std::size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  return raw.substr(0, end);
}

std::vector<Field> header_fields(const GameHeader& g) {
  auto text = [](const char* label, const char* key, const std::string& raw) {
    return Field{label, shown_text(raw), key, Json(), trimmed_field(raw), true};
  };
  auto range = [](const char* label, const char* key, std::uint32_t start, std::uint32_t end) {
    return Field{label, hex32(start) + " to " + hex32(end), key, range_json(start, end), "", false};
  };
  Field extra{"external RAM", "none", "external_ram", Json(), "", false};
  if (has_extra_ram(g)) {
    extra.text = "type " + extra_ram_type(g) + ", " + hex32(g.extra_ram_start) + " to " +
                 hex32(g.extra_ram_end);
    extra.value = Json::object(Json::Form::one_line)
                      .add("type", Json::string(extra_ram_type(g)))
                      .add("start", Json::string(hex32(g.extra_ram_start)))
                      .add("end", Json::string(hex32(g.extra_ram_end)));
  }
  return {text("system", "system", g.system),
          text("copyright", "copyright", g.copyright),
          text("domestic title", "domestic_title", g.domestic),
          text("overseas title", "overseas_title", g.overseas),
          text("product", "product", g.product),
          text("devices", "devices", g.devices),
          range("ROM", "rom", g.rom_start, g.rom_end),
          range("RAM", "ram", g.ram_start, g.ram_end),
          extra,
          text("modem", "modem", g.modem),
          text("memo", "memo", g.memo),
          text("regions", "regions", g.regions)};
}

// The first 11 bytes of a piece header, the ones that are not all zero.
std::string header_bytes(const Header& h, const char* gap) {
  return hex_bytes(std::string(h.begin(), h.begin() + 11), gap);
}

// The read buffers, kept from one source to the next (fresh ones would have
// their pages mapped in again for every file): a pair for each thread that
// reads at the time.
class Buffers {
 public:
  struct Pair {
    Chunk plain;
    Chunk scratch;
  };
  std::unique_ptr<Pair> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<Pair>();
    std::unique_ptr<Pair> p = std::move(free_.back());
    free_.pop_back();
    return p;
  }
  void give(std::unique_ptr<Pair> p) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(p));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Pair>> free_;
};

// Reads the plain image once: game header, checksum and digests.
void read_image(const Source& s, Report& r, Buffers::Pair& buffers) {
  Chunk& plain = buffers.plain;
  Chunk& scratch = buffers.scratch;
  Crc32 crc;
  Sha1 sha;
  Crc32 game_crc;
  Sha1 game_sha;
  Checksum sum;
  std::int64_t game_end = -1;  // the ROM end + 1, while it may still be padding after it
  for (std::int64_t at = 0; at < s.image; at += static_cast<std::int64_t>(kChunk)) {
    const std::size_t n = read_plain(s, at, plain.data(), scratch.data());
    if (at == 0) {
      r.header = parse_game_header(plain.data(), n);
      r.game_header = n >= 0x104 && plain[0x100] == 'S' && plain[0x101] == 'E' &&
                      plain[0x102] == 'G' && plain[0x103] == 'A';
      if (r.header && r.game_header) {
        const std::int64_t end = static_cast<std::int64_t>(r.header->rom_end) + 1;
        if (end < s.image && end >= static_cast<std::int64_t>(kGameHeaderEnd)) game_end = end;
      }
    }
    crc.update(plain.data(), n);
    sha.update(plain.data(), n);
    sum.update(plain.data(), n, at);
    if (game_end >= 0) {
      const std::int64_t in_game = std::max<std::int64_t>(
          0, std::min<std::int64_t>(static_cast<std::int64_t>(n), game_end - at));
      game_crc.update(plain.data(), static_cast<std::size_t>(in_game));
      game_sha.update(plain.data(), static_cast<std::size_t>(in_game));
      for (auto i = static_cast<std::size_t>(in_game); i < n; ++i) {
        if (plain[i] != 0) {
          game_end = -1;
          break;
        }
      }
    }
  }
  r.digests = Digests{s.image, hex(crc.value()), hex(sha.final())};
  if (game_end >= 0) r.unpadded = Digests{game_end, hex(game_crc.value()), hex(game_sha.final())};
  if (!r.header) {
    r.findings.push_back("the image is " + std::to_string(s.image) +
                         " bytes, too short for a game header (0x100 to 0x1ff)");
    return;
  }
  // Without "SEGA" at 0x100 there is no game header, and its checksum
  // field means nothing.
  if (!r.game_header) return;
  r.computed = sum.value();
  if (r.computed != r.header->checksum) {
    r.findings.push_back("the checksum stored, " + hex16(r.header->checksum) +
                         ", is not the computed one, " + hex16(*r.computed) +
                         " (some games never check it; convert --fix-checksum writes it)");
  }
}

template <typename Open>
Report examine(const std::string& arg, const Open& open, Buffers& buffers) {
  Report r;
  r.source = arg;
  try {
    const Source s = open();
    r.recognised = s.why;
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      FileLine f{s.files[i].name, s.files[i].info.size, std::nullopt};
      if (s.header_size > 0 && i < s.headers.size()) f.header = s.headers[i];
      r.files.push_back(f);
    }
    r.evidence = s.evidence;
    r.warnings = s.warnings;
    r.findings = s.findings;
    r.size = s.image;
    // A source that a command that writes would refuse fails here too.
    const Acceptance accepted = accept(s, false);
    if (!accepted.refusal.empty()) r.error = s.arg + ": " + accepted.refusal;
    if (!s.unresolved.empty()) {
      if (r.error.empty()) r.error = arg + ": " + s.unresolved;
      return r;
    }
    r.layout = s.layout;
    std::unique_ptr<Buffers::Pair> pair = buffers.take();
    read_image(s, r, *pair);
    buffers.give(std::move(pair));
  } catch (const SetProblem& e) {
    // A set that is not whole is no game: a finding, and the run fails.
    r.findings.emplace_back(e.what());
    r.error = e.what();
  } catch (const Failure& e) {
    r.error = e.what();
  }
  return r;
}

std::string layout_text(const Report& r) {
  if (!r.layout) return r.files.empty() ? "not read" : "layout not told";
  switch (*r.layout) {
    case Layout::bin:
      return "plain image";
    case Layout::smd:
      return ".smd file (a 512-byte header and FE data)";
    case Layout::fe:
      return std::string(r.files.size() == 1 ? "FE piece" : "FE set") +
             ", interlaced (varnok needs no -n)";
    case Layout::fe_n:
      return std::string(r.files.size() == 1 ? "FE piece" : "FE set") +
             ", not interlaced (varnok needs -n)";
    case Layout::mgd2:
      return r.files.size() == 1 ? "MGD2 image file" : "MGD2 image files";
    case Layout::bin_headered:
      return "plain image behind a 512-byte header";
    case Layout::bin_swapped:
      return "plain image with the bytes of every word swapped";
    case Layout::fe_raw:
      return r.files.size() == 1 ? "FE data without a header" : "FE data without headers";
  }
  return "";
}

void print_text(const Report& r) {
  auto line = [](const std::string& label, const std::string& value) {
    if (value.empty()) {
      platform::print(stdout, "  %s\n", (label + ":").c_str());
    } else {
      platform::print(stdout, "  %-16s %s\n", (label + ":").c_str(), terminal_text(value).c_str());
    }
  };
  platform::print(stdout, "%s: %s\n", terminal_text(r.source).c_str(), layout_text(r).c_str());
  for (const std::string& w : r.recognised) line("recognised", w);
  if (!r.evidence.empty()) line("evidence", r.evidence);
  for (const FileLine& f : r.files) {
    std::string v = f.name + ", " + std::to_string(f.size) + " bytes";
    if (f.header) v += ", header " + header_bytes(*f.header, " ");
    line("file", v);
  }
  if (r.digests) {
    line("size", mbit_text(r.size) + " Mbit (" + std::to_string(r.size) + " bytes)");
    if (r.header && r.game_header) {
      for (const Field& f : header_fields(*r.header)) line(f.label, f.text);
      for (const FactLine& f : fact_lines(header_facts(*r.header, r.size))) line(f.label, f.text);
    }
    if (r.computed) {
      const bool ok = *r.computed == r.header->checksum;
      line("checksum", hex16(r.header->checksum) + " stored, " + hex16(*r.computed) +
                           " computed: " + (ok ? "OK" : "they differ"));
    }
    line("CRC32", r.digests->crc32);
    line("SHA-1", r.digests->sha1);
    if (r.unpadded) {
      line("unpadded",
           std::to_string(r.unpadded->size) + " bytes, to the ROM end; the rest is 0x00");
      line("unpadded CRC32", r.unpadded->crc32);
      line("unpadded SHA-1", r.unpadded->sha1);
    }
  }
  for (const std::string& f : r.findings) line("finding", f);
}

Json json(const Report& r) {
  using Form = Json::Form;
  Json o = Json::object();
  o.add_text("source", r.source);
  o.add("layout", r.layout ? Json::string(layout_name(*r.layout)) : Json());
  o.add("recognised", Json::strings(r.recognised));
  o.add("evidence", Json::string_or_null(r.evidence));
  Json files = Json::array();
  for (const FileLine& f : r.files) {
    files.push(Json::object(Form::one_line)
                   .add_text("name", f.name)
                   .add("size", Json::number(f.size))
                   .add("header", f.header ? Json::string(header_bytes(*f.header, "")) : Json()));
  }
  o.add("files", files);
  const bool read = r.digests.has_value();
  o.add("size", read ? Json::number(r.size) : Json());
  o.add("mbit", read ? Json::decimal(mbit_text(r.size)) : Json());
  if (r.header && r.game_header) {
    Json h = Json::object();
    for (const Field& f : header_fields(*r.header)) add_field(h, f);
    o.add("game_header", h);
    Json facts = Json::object();
    for (const FactLine& f : fact_lines(header_facts(*r.header, r.size))) facts.add(f.key, f.json);
    o.add("header_facts", facts);
  } else {
    o.add("game_header", Json());
    o.add("header_facts", Json());
  }
  if (r.computed) {
    o.add("checksum", Json::object(Form::one_line)
                          .add("stored", Json::string(hex16(r.header->checksum)))
                          .add("computed", Json::string(hex16(*r.computed)))
                          .add("ok", Json::boolean(*r.computed == r.header->checksum)));
  } else {
    o.add("checksum", Json());
  }
  o.add("crc32", read ? Json::string(r.digests->crc32) : Json());
  o.add("sha1", read ? Json::string(r.digests->sha1) : Json());
  if (r.unpadded) {
    o.add("unpadded", Json::object(Form::one_line)
                          .add("size", Json::number(r.unpadded->size))
                          .add("crc32", Json::string(r.unpadded->crc32))
                          .add("sha1", Json::string(r.unpadded->sha1)));
  } else {
    o.add("unpadded", Json());
  }
  o.add("findings", Json::strings(r.findings));
  o.add("error", Json::string_or_null(r.error));
  return o;
}

struct InfoOptions {
  std::vector<std::string> sources;
  std::string from;
  bool json = false;
  unsigned jobs = 0;  ///< 0: one per processor
};

// The games on floppy images named together, a report each; the damage
// found on the disks is a finding of every one.
std::vector<Report> examine_disks(const std::vector<std::string>& images,
                                  std::optional<Layout> from, Buffers& buffers) {
  std::vector<Report> reports;
  try {
    const Floppies floppies(images);
    std::vector<DiskGame> games = floppies.games();
    if (games.empty()) games.push_back(floppies.choose(""));  // fails, saying so
    for (const DiskGame& g : games) {
      reports.push_back(examine(
          floppies.label() + ": " + g.name,
          [&floppies, &g, from] { return floppies.open(g, from); }, buffers));
      const std::vector<std::string> damage = floppies.damage();
      reports.back().findings.insert(reports.back().findings.end(), damage.begin(), damage.end());
    }
    // The files that are no game are told beside the first game, not hidden.
    for (const std::string& other : floppies.others()) {
      reports.front().findings.push_back(other + ": on the disk too, part of no game");
    }
  } catch (const Failure& e) {
    Report r;
    for (const std::string& name : images) r.source += (r.source.empty() ? "" : ", ") + name;
    r.error = e.what();
    reports.push_back(r);
  }
  return reports;
}

// A source to report on, and whether it was found in a folder named (not
// named itself).
struct Named {
  std::string path;
  bool in_folder = false;
  std::string error;  ///< why it could not be looked at; empty when it could
};

// The sources named, each folder among them replaced by the sources below it.
std::vector<Named> expand_folders(const std::vector<std::string>& named) {
  std::vector<Named> sources;
  for (const std::string& arg : named) {
    // A look that fails ends that source, with the reason; the others are
    // reported all the same.
    std::vector<Below> below;
    try {
      if (!is_folder_to_walk(arg)) {
        sources.push_back({arg, false, ""});
        continue;
      }
      below = sources_below(arg);
    } catch (const Failure& e) {
      sources.push_back({arg, false, e.what()});
      continue;
    }
    if (below.empty()) print_warning(arg + ": the folder holds no files");
    std::transform(below.begin(), below.end(), std::back_inserter(sources), [](const Below& b) {
      return Named{b.path, true, b.error};
    });
  }
  return sources;
}

// One piece of info's work: one source, or the floppy images named one
// after another, which are one sequence of disks; or a source that could
// not be looked at, with the reason.
struct Job {
  std::size_t first = 0;
  std::size_t end = 0;
  bool disks = false;
  std::string error;
};

// Floppy images named one after another are one sequence of disks; those
// found in a folder only where their names say so (a-1.img, a-2.img;
// DSKA0000.IMG, DSKA0001.IMG).
std::vector<Job> jobs_of(const std::vector<Named>& sources, bool disks) {
  std::vector<Job> jobs;
  if (disks) {
    if (!sources.empty()) jobs.push_back({0, sources.size(), true, ""});
    return jobs;
  }
  for (std::size_t i = 0; i < sources.size();) {
    if (!sources[i].error.empty()) {
      jobs.push_back({i, i + 1, false, sources[i].error});
      ++i;
      continue;
    }
    const FloppyLook look = look_floppy(sources[i].path);
    if (!look.error.empty() || !look.floppy) {
      jobs.push_back({i, i + 1, false, look.error});
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < sources.size()) {
      const Named& prev = sources[end - 1];
      const Named& next = sources[end];
      const FloppyLook l = look_floppy(next.path);
      if (!l.error.empty() || !l.floppy) break;
      if ((prev.in_folder || next.in_folder) && !next_disk(prev.path, next.path)) break;
      ++end;
    }
    jobs.push_back({i, end, true, ""});
    i = end;
  }
  return jobs;
}

int run_info(const InfoOptions& o) {
  const bool disks = o.from == "disk";
  const std::optional<Layout> from = disks ? std::nullopt : layout_option(o.from);
  const std::vector<Named> sources = expand_folders(named_once(o.sources));
  const std::vector<Job> work = jobs_of(sources, disks);
  const unsigned jobs = o.jobs > 0 ? o.jobs : threads_by_default();
  int status = 0;
  bool first = true;
  Buffers buffers;
  if (o.json) platform::put(stdout, "[\n");
  // Each report is printed once those before it are, as it comes: the
  // reports waiting are a few per thread, however many sources there are.
  ordered_map(
      work.size(), jobs,
      [&](std::size_t j) {
        const Job& job = work[j];
        if (job.disks) {
          std::vector<std::string> images;
          for (std::size_t k = job.first; k < job.end; ++k) images.push_back(sources[k].path);
          return examine_disks(images, from, buffers);
        }
        const std::string& arg = sources[job.first].path;
        Report r;
        if (!job.error.empty()) {
          r.source = arg;
          r.error = job.error;
          return std::vector<Report>{std::move(r)};
        }
        // A patch file is told by its first bytes, before any rule of sizes.
        if (std::optional<PatchReport> p = patch_report(arg)) {
          r.source = arg;
          r.patch = std::move(p);
        } else {
          r = examine(
              arg, [&arg, from] { return open_source(arg, from); }, buffers);
        }
        return std::vector<Report>{std::move(r)};
      },
      [&](std::size_t, const std::vector<Report>& reports) {
        for (const Report& r : reports) {
          const std::string& error = r.patch ? r.patch->error : r.error;
          if (!error.empty()) status = 1;
          if (o.json) {
            platform::put(stdout, ((first ? "" : ",\n") +
                                   (r.patch ? r.patch->json : "  " + json(r).text("  ")))
                                      .c_str());
          } else {
            if (!first) platform::put(stdout, "\n");
            if (r.patch) {
              platform::put(stdout, r.patch->text.c_str());
            } else {
              print_text(r);
            }
          }
          first = false;
          for (const std::string& w : r.warnings) print_warning(r.source + ": " + w);
          if (!error.empty()) print_error(error);
        }
      });
  if (o.json) platform::put(stdout, "\n]\n");
  return status;
}

}  // namespace

void add_info(CLI::App* cmd, int* status) {
  auto o = std::make_shared<InfoOptions>();
  cmd->add_option("SOURCE", o->sources,
                  "A file, a set by its prefix or its first file, or a folder: every file below it")
      ->required();
  cmd->add_option("--from", o->from, "Take every source as this layout")
      ->check(CLI::IsMember(source_names()));
  cmd->add_flag("--json", o->json, "One JSON array with an object per source");
  cmd->add_option("-j,--jobs", o->jobs,
                  "Read this many sources at a time (default: one per processor)")
      ->check(CLI::PositiveNumber);
  cmd->callback([o, status] { *status = run_info(*o); });
}

}  // namespace segacopier
