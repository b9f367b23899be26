/*
 * Finds the games on FAT12 floppy images and opens them as sources whose files lie in memory.
 * look_floppy() judges a name by its first sector and keeps the answer, with the open file if it
 * is held, in a map shared by the whole process under a mutex. take_look() moves that file out
 * once, to the constructor of Floppies, which reads each image whole and indexes the paths of all
 * disks together. From that index games() derives the sets, choose() picks one, and open() builds
 * the Source through file().
 */
#include "segacopier/io/floppy.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <mutex>

#include "segacopier/core/detect.h"
#include "segacopier/io/sets.h"

namespace segacopier {
namespace {

// Only A to Z change, whatever the locale; every other byte passes through, so names that differ
// in the case of an accented letter stay different.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return s;
}

std::string names_text(const std::vector<DiskGame>& games) {
  std::string out;
  for (const DiskGame& g : games) out += (out.empty() ? "" : ", ") + g.name;
  return out;
}

}  // namespace

namespace {

// What the look at a name found: the answer, whether the name is there and
// a folder, and the file it opened while it is held for the next step.
struct Looked {
  FloppyLook look;
  bool exists = false;
  bool directory = false;
  bool handed = false;  ///< take_look() has handed it over
  InputFile file;
};

// Callers hold looks_mutex for as long as they use the reference.
std::map<std::string, Looked>& looks() {
  static std::map<std::string, Looked> looked;
  return looked;
}
std::mutex looks_mutex;

}  // namespace

FloppyLook look_floppy(const std::string& arg, bool hold) {
  // Each name is looked at once in a run, so that every step that asks
  // gets the same answer (info asks on one thread, then reads on others).
  {
    // The lock is dropped before any file is opened, so a slow look holds up no other name. A
    // known answer is returned whatever `hold` says: a name first looked at without it stays
    // closed, and whoever reads it later has to open it again.
    const std::lock_guard<std::mutex> lock(looks_mutex);
    const auto known = looks().find(arg);
    if (known != looks().end()) return known->second.look;
  }
  Looked l;
  try {
    // A name that is not there, or a folder, is no floppy image; a look
    // that fails is no answer.
    l.exists = file_exists(arg);
    const Opened opened = l.exists ? open_input_or_directory(arg, &l.file) : Opened::missing;
    if (l.exists && opened == Opened::missing) fail_system(arg, "cannot open it");  // gone
    l.directory = opened == Opened::directory;
    if (opened == Opened::file) {
      const std::int64_t size = l.file.info.size;
      // The lower bound keeps a short file an ordinary "no": reading 512 bytes from it would fail
      // and be kept as an error.
      if (size >= 512 && size <= static_cast<std::int64_t>(fat12::largest_image)) {
        std::array<std::uint8_t, 512> sector{};
        read_exact(l.file, sector.data(), sector.size(), 0);
        l.look.floppy =
            fat12::is_floppy_boot_sector(sector.data(), static_cast<std::uint64_t>(size));
      }
    }
  } catch (const Failure& e) {
    // The failure becomes the kept answer, so a later look repeats this text without trying again.
    // The file is closed even when it was to be held.
    l.look.error = e.what();
    l.file.close();
  }
  // Not held, the file is closed again: info looks at every file of a
  // library before it reads any.
  if (!hold) l.file.close();
  const std::lock_guard<std::mutex> lock(looks_mutex);
  // Two threads may both have looked at a new name. emplace() leaves an entry that is already
  // there alone, so both return the answer stored first.
  return looks().emplace(arg, std::move(l)).first->second.look;
}

bool take_look(const std::string& arg, bool* exists, bool* directory, InputFile* file) {
  const std::lock_guard<std::mutex> lock(looks_mutex);
  const auto known = looks().find(arg);
  if (known == looks().end() || known->second.handed || !known->second.look.error.empty()) {
    return false;
  }
  Looked& l = known->second;
  // A missing name or a folder has no file to hold and is handed over as it is; only an existing
  // file that was closed again is turned down.
  if (l.exists && !l.directory && l.file.handle < 0) return false;  // not held
  l.handed = true;
  *exists = l.exists;
  *directory = l.directory;
  *file = std::move(l.file);
  return true;
}

bool is_floppy(const std::string& arg) {
  const FloppyLook look = look_floppy(arg, true);
  if (!look.error.empty()) throw Failure(look.error);
  return look.floppy;
}

Floppies::Floppies(const std::vector<std::string>& images) {
  for (const std::string& name : images) {
    // The image that is_floppy() opened is read through its handle.
    InputFile f;
    bool exists = false;
    bool directory = false;
    // The image is opened here when no look held it, or when an earlier take had its file already,
    // as for an image named twice. A missing name or a folder comes without a handle, and
    // open_input() then throws the fitting message.
    if (!take_look(name, &exists, &directory, &f) || f.handle < 0) f = open_input(name);
    // Checked before the buffer is sized, so a huge file is refused without allocating its length.
    if (f.info.size > static_cast<std::int64_t>(fat12::largest_image)) {
      fail(name, "is " + std::to_string(f.info.size) +
                     " bytes, larger than any floppy image (2.88M: 2949120 bytes)");
    }
    Image im;
    im.name = name;
    im.info = f.info;
    im.bytes.resize(static_cast<std::size_t>(f.info.size));
    read_exact(f, im.bytes.data(), im.bytes.size(), 0);
    im.disk = fat12::read_disk(im.bytes.data(), im.bytes.size());
    if (!im.disk.ok()) fail(name, "is no FAT12 floppy image: " + im.disk.error);
    images_.push_back(std::move(im));
  }
  // Places are indices into images_ and its entries. A path found on the first and third disk as
  // entries 4 and 0 gets the places {0, 4} and {2, 0}.
  for (std::size_t i = 0; i < images_.size(); ++i) {
    const std::vector<fat12::Entry>& entries = images_[i].disk.entries;
    for (std::size_t j = 0; j < entries.size(); ++j) {
      if (entries[j].directory) continue;
      const std::string& path = entries[j].path;
      std::vector<Place>& places = files_[path];
      places.push_back({i, j});
      // The name joins its folder's listing once, however many disks hold it, so the set scans see
      // no duplicates; file() refuses the path if it is asked for.
      if (places.size() == 1) folders_[folder_of(path)].push_back(base_name(path));
    }
  }
}

std::string Floppies::label() const {
  std::string out;
  for (const Image& im : images_) out += (out.empty() ? "" : ", ") + im.name;
  return out;
}

std::vector<DiskGame> Floppies::games() const {
  std::map<std::string, DiskGame> found;  // by kind and name in lower case
  for (const auto& [path, places] : files_) {
    const std::optional<PieceName> piece = parse_piece_name(path);
    const std::optional<Mgd2Name> mgd = parse_mgd2_name(path);
    const std::string& listing_key = folder_of(path);
    const auto listing = folders_.find(listing_key);
    if (piece) {
      // The kind is part of the key, so an FE set and an MGD2 set of one prefix are both kept,
      // while further pieces of a set already scanned are skipped.
      const std::string key = "fe " + lower(piece->prefix);
      if (found.count(key) != 0) continue;
      const SetScan scan = scan_fe_set(piece->prefix, listing->second);
      found[key] = {piece->prefix, scan.names.empty() ? "" : scan.names[0], scan.problem};
    } else if (mgd) {
      const std::string key = "mgd2 " + lower(mgd->prefix);
      if (found.count(key) != 0) continue;
      const SetScan scan = scan_mgd2_set(mgd->prefix, "", listing->second);
      std::string problem = scan.problem;
      if (problem.empty() && scan.names.empty())
        problem = mgd->prefix + "A." + mgd->ext + " is missing, but " + path + " is there";
      found[key] = {mgd->prefix, scan.names.empty() ? "" : scan.names[0], problem};
    } else if (layout_of_extension(path)) {
      found["file " + lower(path)] = {path, path, ""};
    }
  }
  std::vector<DiskGame> out;
  for (auto& [key, game] : found) {
    // After this a game without a problem always has a first file, which open() relies on when it
    // looks that path up.
    if (game.problem.empty() && game.first.empty())
      game.problem = game.name + ": the first file of the set is missing";
    out.push_back(game);
  }
  // The map is ordered by kind first, "fe zoo" before "mgd2 ant", so the list is sorted again by
  // name alone.
  std::sort(out.begin(), out.end(),
            [](const DiskGame& a, const DiskGame& b) { return lower(a.name) < lower(b.name); });
  return out;
}

DiskGame Floppies::choose(const std::string& name) const {
  const std::vector<DiskGame> all = games();
  if (all.empty()) {
    std::string other;
    for (const std::string& o : others()) other += (other.empty() ? "" : ", ") + o;
    fail(label(),
         "holds no game: no FE pieces, MGD2 files, .smd files or plain images (.bin, .md, .gen)" +
             (other.empty() ? std::string() : "; it holds " + other));
  }
  if (name.empty()) {
    // A lone game is returned even if its set is not whole; open() is what refuses it.
    if (all.size() == 1) return all[0];
    fail(label(), "holds " + std::to_string(all.size()) + " games, " + names_text(all) +
                      ": choose one with --game NAME");
  }
  const auto named = std::find_if(
      all.begin(), all.end(), [&name](const DiskGame& g) { return lower(g.name) == lower(name); });
  if (named != all.end()) return *named;
  fail(label(), "holds no game named " + name + "; its games: " + names_text(all));
}

InputFile Floppies::file(const std::string& path) const {
  const std::vector<Place>& places = files_.at(path);
  if (places.size() > 1) {
    fail(label(), path + " is on more than one disk: " + images_[places[0].image].name + " and " +
                      images_[places[1].image].name);
  }
  const Image& im = images_[places[0].image];
  const fat12::Entry& e = im.disk.entries[places[0].entry];
  for (const fat12::Damage& d : im.disk.damage) {
    // Damage that names no file concerns the whole disk and blocks every file on it; damage to
    // another file does not stop this one.
    if (d.file.empty() || d.file == e.path) fail(im.name, d.text + "; nothing is read from it");
  }
  fat12::FileData data = fat12::read_file(im.bytes.data(), im.bytes.size(), im.disk, e);
  if (!data.ok()) fail(im.name, data.error);
  InputFile f;
  // A long name is shown beside the 8.3 name.
  f.name = im.name + ": " + path + (e.long_name.empty() ? "" : " (" + e.short_name + ")");
  f.info = im.info;
  // The rest of the info stays the image's own. The length has to be taken before the next line
  // moves the bytes away.
  f.info.size = static_cast<std::int64_t>(data.bytes.size());
  f.memory = std::make_shared<const std::vector<unsigned char>>(std::move(data.bytes));
  return f;
}

Source Floppies::open(const DiskGame& game, std::optional<Layout> from) const {
  const std::string arg = label() + ": " + game.name;
  if (!game.problem.empty()) throw SetProblem(label() + ": " + game.problem);
  const std::vector<Place>& places = files_.at(game.first);
  Facts facts;
  facts.is_file = true;
  facts.size = images_[places[0].image].disk.entries[places[0].entry].size;
  const Decision d = decide(game.first, facts, from);
  // Works on the listing of all disks together, so a set spread over several floppies is judged as
  // if it lay in one folder.
  refuse_later_member(game.first, d, folders_.at(folder_of(game.first)));
  std::vector<std::string> paths;
  std::string ext;
  switch (d.kind) {
    case Decision::Kind::refused:
      fail(arg, d.reason);
    case Decision::Kind::file:
      paths.push_back(game.first);
      break;
    case Decision::Kind::fe_set:
    case Decision::Kind::mgd2_set: {
      const std::vector<std::string>& listing = folders_.at(folder_of(game.first));
      // Scanned again by the kind and prefix of the decision, which `from` has a part in, rather
      // than by what games() found.
      const SetScan scan = d.kind == Decision::Kind::fe_set
                               ? scan_fe_set(d.prefix, listing)
                               : scan_mgd2_set(d.prefix, d.ext, listing);
      if (!scan.problem.empty()) throw SetProblem(label() + ": " + scan.problem);
      paths = scan.names;
      ext = scan.ext;
      break;
    }
  }
  std::vector<InputFile> files(paths.size());
  // Every file is read and checked, in the order of the scan, before open_files() gets any of
  // them.
  std::transform(paths.begin(), paths.end(), files.begin(),
                 [this](const std::string& p) { return file(p); });
  Source s = open_files(arg, d, std::move(files), ext);
  s.from_disks = true;
  return s;
}

std::vector<std::string> Floppies::others() const {
  std::vector<std::string> out;
  for (const auto& [path, places] : files_) {
    // The same three tests as in games(), which have to change together, or a file would be listed
    // in both places or in neither.
    if (parse_piece_name(path) || parse_mgd2_name(path) || layout_of_extension(path)) continue;
    for (const Place& p : places) {
      const Image& im = images_[p.image];
      out.push_back(im.name + ": " + path + " (" + std::to_string(im.disk.entries[p.entry].size) +
                    " bytes)");
    }
  }
  return out;
}

std::vector<std::string> Floppies::damage() const {
  std::vector<std::string> out;
  for (const Image& im : images_) {
    std::transform(im.disk.damage.begin(), im.disk.damage.end(), std::back_inserter(out),
                   [&im](const fat12::Damage& d) { return im.name + ": " + d.text; });
  }
  return out;
}

}  // namespace segacopier
