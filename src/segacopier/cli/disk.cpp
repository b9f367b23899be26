// segacopier disk: the files of one or more sets (or single files) onto as
// many floppy images as they need, OUT-1.img, OUT-2.img, ... Everything is
// checked before the first image is created: the names, the sizes, the
// images already there. The plan is printed first; each image is laid out
// in memory (fat12.h) and written through the safe output creation.
#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "layout/layout.h"
#include "platform/terminal.h"
#include "segacopier/cli/commands.h"
#include "segacopier/core/detect.h"
#include "segacopier/core/fat12.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/floppy.h"
#include "segacopier/io/sets.h"
#include "segacopier/io/source.h"

namespace segacopier {
namespace {

struct DiskOptions {
  std::string format = "1.44m";
  std::string label;
  bool label_given = false;
  bool force = false;
  bool incomplete = false;
  std::string out;
  std::vector<std::string> sources;
};

// One file to go on a disk: the open input, its short name, its DOS time,
// the source that named it and whether it was named alone (not in a set).
struct DiskFile {
  InputFile input;
  std::string name;
  fat12::DosStamp stamp;
  std::string source;
  bool alone = false;
};

// The inputs, closed however the run ends.
struct Inputs {
  std::vector<DiskFile> files;
};

constexpr const char* kImageInImage =
    "is a floppy image, and an image never goes inside another: the order is OUT then SOURCE";

// The OUT that the floppy image `arg` was written as: "GAME" of GAME-1.img.
std::string out_of(const std::string& arg) {
  const std::optional<DiskNumber> n = disk_number(base_name(arg));
  if (n && n->stem.size() > 1 && n->stem.back() == '-') {
    return folder_of(arg) + n->stem.substr(0, n->stem.size() - 1);
  }
  return arg;
}

// The files a source names: a set by its prefix or its first file, or one
// file (any file: the disk holds it as it is, whatever it contains). A set
// that is not whole, or that has pieces of another set behind it, is
// refused as every command refuses it; with `incomplete` a set short of its
// last pieces goes on the disks as it is, with a warning.
std::vector<InputFile> source_files(const std::string& arg, bool incomplete,
                                    const std::string& out) {
  InputFile file;
  const Facts facts = gather(arg, &file);
  const Decision d = decide(arg, facts, std::nullopt);
  refuse_later_member(arg, d, folder_listing(arg));
  // One file, and a file that no layout fits (a disk holds it as it is),
  // go on the disk through the handle gather() opened.
  const bool lone_file = facts.is_file && !facts.fe_set && !facts.mgd2_set;
  if (d.kind == Decision::Kind::file || (d.kind == Decision::Kind::refused && lone_file)) {
    // A floppy image that fails its checks is an image all the same: it
    // never goes inside another.
    std::array<unsigned char, 512> head{};
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(file.info.size, 512));
    read_exact(file, head.data(), n, 0);
    if (looks_like_floppy(head.data(), n, file.info.size, arg)) {
      throw UsageError("disk: '" + arg + "' " + kImageInImage + " (segacopier disk " + out_of(arg) +
                       " " + out + ")");
    }
    std::vector<InputFile> files;
    files.push_back(std::move(file));
    return files;
  }
  if (d.kind == Decision::Kind::fe_set || d.kind == Decision::Kind::mgd2_set) {
    try {
      Source s = open_decided(arg, facts, d, std::move(file));
      for (const Finding& f : s.verdict) {
        if (f.weight == Weight::refuse) fail(arg, f.text);
        if (f.weight != Weight::not_whole) continue;
        if (!incomplete) fail(arg, f.text + "; --incomplete writes what there is");
        print_warning(arg + ": " + f.text + "; --incomplete: what there is goes on the disks");
      }
      return std::move(s.files);
    } catch (const FormatProblem&) {
      // Files that cannot be read as a game (pieces shorter than their
      // header) go on the disks as they are, as any file does.
    }
    return d.kind == Decision::Kind::fe_set
               ? open_set(find_fe_set(d.prefix), layout::piece_name(d.prefix, 1))
               : open_set(find_mgd2_set(d.prefix, d.ext),
                          d.prefix + "A." + (d.ext.empty() ? "018" : d.ext));
  }
  if (facts.is_file) {
    fail(arg,
         std::string("is a file and also the prefix of the ") +
             (facts.fe_set ? "FE set " + layout::piece_name(arg, 1) : "MGD2 set " + arg + "A...") +
             ": name the set by its first file, or the file by another name");
  }
  if (facts.fe_set && facts.mgd2_set) {
    fail(arg, "is the prefix of both an FE set (" + layout::piece_name(arg, 1) +
                  ") and an MGD2 set: name the set by its first file");
  }
  fail(arg, d.reason);
}

// The name of disk image `number` (from 1): OUT-1.img, with a dash so that
// a name ending in a digit (GAME10) does not run into the number.
std::string image_name(const std::string& out, std::size_t number) {
  return out + "-" + std::to_string(number) + ".img";
}

// A plain image, which no copier loads, told by where "SEGA" stands.
bool is_plain_image(const InputFile& f) {
  const std::vector<Layout> r = readings_of_file(f);
  return !r.empty() &&
         (r[0] == Layout::bin || r[0] == Layout::bin_headered || r[0] == Layout::bin_swapped);
}

void warn_plain_image(const std::string& arg) {
  print_warning(arg +
                " is a plain image, which no copier loads: it goes on the disk as it is; write it "
                "as an FE set or MGD2 files first (segacopier convert " +
                arg + " GAME --to fe, or --to mgd2)");
}

fat12::DosStamp stamp_of(const InputFile& f) {
  // Before 1970 is before 1980 in every zone; some systems cannot convert it.
  if (f.info.mtime < 0) return fat12::DosStamp{};
  std::tm t{};
  if (!platform::local_time(f.info.mtime, &t))
    fail_system(f.name, "cannot tell the local time of its modification time");
  fat12::LocalTime l;
  l.year = t.tm_year + 1900;
  l.month = t.tm_mon + 1;
  l.day = t.tm_mday;
  l.hour = t.tm_hour;
  l.minute = t.tm_min;
  l.second = t.tm_sec;
  return fat12::dos_stamp(l);
}

int run_disk(const DiskOptions& o) {
  fat12::Format format = fat12::Format::hd1440;
  if (!fat12::parse_format(o.format, &format))
    throw UsageError("disk: --format must be 1.44m, 1.66m or 720k, not '" + o.format + "'");
  std::string label;
  if (o.label_given) {
    const fat12::Checked checked = fat12::volume_label(o.label);
    if (!checked.ok()) throw UsageError("disk: --label '" + o.label + "': " + checked.error);
    label = checked.value;
  }

  // A floppy image among the sources is the arguments the wrong way round:
  // an image never goes inside an image.
  const auto image = std::find_if(o.sources.begin(), o.sources.end(), is_floppy);
  if (image != o.sources.end()) {
    std::string text = "disk: '" + *image;
    text += "' ";
    text += kImageInImage;
    text += " (segacopier disk " + out_of(*image) + " " + o.out + ")";
    throw UsageError(text);
  }
  // Every input, opened once, with its short name and time.
  Inputs in;
  std::vector<platform::FileId> ids;
  for (const std::string& arg : named_once(o.sources)) {
    std::vector<InputFile> files = source_files(arg, o.incomplete, o.out);
    const bool alone = files.size() == 1 && files[0].name == arg;
    if (alone && is_plain_image(files[0])) warn_plain_image(arg);
    for (InputFile& f : files) in.files.push_back({std::move(f), "", {}, arg, alone});
  }
  for (std::size_t i = 0; i < in.files.size(); ++i) {
    DiskFile& d = in.files[i];
    const auto same = std::find(ids.begin(), ids.end(), d.input.info.id);
    if (same != ids.end()) {
      const DiskFile& other = in.files[static_cast<std::size_t>(same - ids.begin())];
      if (!other.alone) fail(d.input.name, "is named twice: it is one of the set " + other.source);
      fail(d.input.name, other.input.name == d.input.name
                             ? "is named twice"
                             : "is the same file as " + other.input.name);
    }
    ids.push_back(d.input.info.id);
    const fat12::Checked name = fat12::short_name(base_name(d.input.name));
    if (!name.ok()) fail(d.input.name, name.error + "; rename the file");
    d.name = name.value;
    d.stamp = stamp_of(d.input);
  }

  std::vector<fat12::Item> items(in.files.size());
  std::transform(in.files.begin(), in.files.end(), items.begin(), [](const DiskFile& f) {
    return fat12::Item{f.name, static_cast<std::uint64_t>(f.input.info.size)};
  });
  const fat12::Plan plan = fat12::plan(format, items, !label.empty());
  if (!plan.ok()) {
    const DiskFile& f = in.files[plan.item];
    std::string hint;
    // A file that fits no disk (the largest is a 1.66m one) is the whole game.
    if (f.alone && fat12::clusters_for(fat12::Format::hd1660, items[plan.item].size) >
                       fat12::data_clusters(fat12::Format::hd1660)) {
      hint =
          ": write the game as an FE set or MGD2 files first (segacopier convert --to fe "
          "or --to mgd2), whose files fit";
    }
    fail(f.input.name, plan.error + hint);
  }

  std::vector<std::string> names;
  for (std::size_t d = 1; d <= plan.disks.size(); ++d) names.push_back(image_name(o.out, d));
  Outputs out(names, ids, o.force, print_warning);
  out.check_names();

  // The plan, before anything is written.
  const fat12::Geometry& g = fat12::geometry(format);
  platform::print(stdout, "%zu %s of %s%s:\n", plan.disks.size(),
                  plan.disks.size() == 1 ? "disk" : "disks", g.name,
                  label.empty() ? "" : (", label " + label).c_str());
  for (std::size_t d = 0; d < plan.disks.size(); ++d) {
    std::string files;
    std::uint64_t bytes = 0;
    std::uint64_t clusters = 0;
    for (const std::size_t i : plan.disks[d]) {
      files += " " + items[i].name;
      bytes += items[i].size;
      clusters += fat12::clusters_for(format, items[i].size);
    }
    const std::uint64_t free =
        (fat12::data_clusters(format) - clusters) * fat12::cluster_size(format);
    platform::print(stdout, "%s:%s (%llu bytes, %llu free)\n", terminal_text(names[d]).c_str(),
                    files.c_str(), static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long long>(free));
  }

  for (std::size_t d = 0; d < plan.disks.size(); ++d) {
    std::vector<fat12::File> files;
    for (const std::size_t i : plan.disks[d]) {
      const DiskFile& f = in.files[i];
      fat12::File file{f.name, std::vector<std::uint8_t>(static_cast<std::size_t>(items[i].size)),
                       f.stamp};
      read_exact(f.input, file.data.data(), file.data.size(), 0);
      files.push_back(std::move(file));
    }
    const fat12::Image img = fat12::make_image(format, label, files);
    if (!img.ok()) fail(names[d], img.error);
    out.create(d);
    out.write(img.bytes.data(), img.bytes.size());
    out.close();
  }
  // The images are put in place together, once the last is whole.
  out.commit();
  // An image of an earlier run with more disks would pass for part of this one.
  const std::string next = image_name(o.out, plan.disks.size() + 1);
  bool left = false;
  try {
    left = file_exists(next);
  } catch (const Failure& e) {
    // The images are in place: a look that fails now is told, not a failure.
    print_warning("whether an image is left from an earlier run cannot be told: " +
                  std::string(e.what()));
  }
  if (left) {
    print_warning("'" + next +
                  "' is left from an earlier run and is not one of these disks; "
                  "remove it before copying the disks");
  }
  return 0;
}

}  // namespace

void add_disk(CLI::App& app, int* status) {
  auto o = std::make_shared<DiskOptions>();
  CLI::App* cmd =
      app.add_subcommand("disk", "Write the files of sets onto floppy disk images, OUT-1.img, ...");
  cmd->add_option("OUT", o->out,
                  "The images' names without the number: OUT-1.img, OUT-2.img, ..., numbered "
                  "from 1 in the order the files go on the disks")
      ->required();
  cmd->add_option("SOURCE", o->sources, "Sets by their prefix or first file, or single files")
      ->required();
  cmd->add_option("--format", o->format, "The disk format: 1.44m, 1.66m or 720k")
      ->check(CLI::IsMember({"1.44m", "1.66m", "720k"}))
      ->default_str("1.44m");
  cmd->add_option("--label", o->label, "The volume label, at most 11 characters");
  cmd->add_flag("-f,--force", o->force, "Overwrite existing images");
  cmd->add_flag("--incomplete", o->incomplete,
                "Put what there is of a set that is not whole on the disks, with a warning "
                "naming what is missing");
  cmd->callback([o, status, cmd] {
    o->label_given = cmd->count("--label") > 0;
    *status = run_disk(*o);
  });
}

}  // namespace segacopier
