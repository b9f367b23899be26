#include "segacopier/io.h"

#include <algorithm>

namespace segacopier {
namespace {

bool contains(const std::vector<platform::FileId>& ids, const platform::FileId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void fail(const std::string& name, const std::string& reason) {
  throw Failure(name + ": " + reason);
}

void fail_system(const std::string& name, const std::string& what) {
  fail(name, what + ": " + platform::error_text(platform::last_error()));
}

bool file_exists(const std::string& name) {
  platform::FileId id;
  switch (platform::identity(name.c_str(), &id)) {
    case platform::Lookup::found:
      return true;
    case platform::Lookup::missing:
      return false;
    case platform::Lookup::failed:
      break;
  }
  fail_system(name, "cannot look it up");
}

bool open_input_if_exists(const std::string& name, InputFile* file) {
  switch (open_input_or_directory(name, file)) {
    case Opened::missing:
      return false;
    case Opened::directory:
      fail(name, "is a directory");
    case Opened::file:
      break;
  }
  return true;
}

Opened open_input_or_directory(const std::string& name, InputFile* file) {
  const platform::Handle h = platform::open_read_no_wait(name.c_str());
  if (h < 0) {
    const int code = platform::last_error();
    if (platform::is_missing(code)) {
      // "No such file" also comes from a link whose target is missing: the
      // name is there, so it is a file that cannot be opened.
      switch (platform::entry(name.c_str())) {
        case platform::Lookup::missing:
          return Opened::missing;
        case platform::Lookup::found:
          break;
        case platform::Lookup::failed:
          fail_system(name, "cannot look it up");
      }
    }
    // Windows opens no folder as a file: a name that can be listed is one.
    std::vector<std::string> listed;
    if (platform::list_folder(name, &listed)) return Opened::directory;
    fail(name, std::string("cannot open it: ") + platform::error_text(code));
  }
  platform::FileInfo info;
  if (!platform::query(h, &info)) {
    const int code = platform::last_error();
    platform::close(h);
    fail(name, std::string("cannot query it: ") + platform::error_text(code));
  }
  if (info.kind != platform::Kind::regular) {
    platform::close(h);
    if (info.kind == platform::Kind::directory) return Opened::directory;
    fail(name, info.kind == platform::Kind::pipe
                   ? "is a pipe or a socket, not a file: it holds no image"
                   : "is a device, not a file: it holds no image");
  }
  // The kernel's files report sizes that say nothing of their contents.
  const std::string pseudo = platform::pseudo_file_system(h);
  if (!pseudo.empty()) {
    platform::close(h);
    fail(name, "is a file of the kernel's " + pseudo +
                   " file system, which reports no true size: it holds no image");
  }
  // The layout is told, and the data read, by the length the system
  // reports; a file that holds more than that (as files in /proc do) would
  // lose its tail without a word, so it is refused.
  unsigned char past_end = 0;
  const std::int64_t more = platform::read_at(h, &past_end, 1, info.size);
  if (more != 0) {
    const int code = platform::last_error();
    platform::close(h);
    if (more < 0) fail(name, std::string("cannot read it: ") + platform::error_text(code));
    fail(name, "holds more than the " + std::to_string(info.size) +
                   " bytes its size says: a file that cannot be measured is no image");
  }
  file->name = name;
  file->handle = h;
  file->info = info;
  return Opened::file;
}

InputFile open_input(const std::string& name) {
  InputFile file;
  if (!open_input_if_exists(name, &file)) {
    fail(name, std::string("cannot open it: ") + platform::error_text(platform::last_error()));
  }
  return file;
}

void read_exact(const InputFile& file, unsigned char* buf, std::size_t size, std::int64_t offset) {
  if (file.memory) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) + size > file.memory->size())
      fail(file.name, "read past its end");
    std::copy_n(file.memory->data() + offset, size, buf);
    return;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = platform::read_at(file.handle, buf + done, size - done,
                                             offset + static_cast<std::int64_t>(done));
    if (n < 0) fail_system(file.name, "cannot read it");
    if (n == 0) fail(file.name, "it ended early: it is shorter than when it was opened");
    done += static_cast<std::size_t>(n);
  }
}

Outputs::Outputs(std::vector<std::string> names, std::vector<platform::FileId> inputs, bool force)
    : names_(std::move(names)), inputs_(std::move(inputs)), force_(force) {}

Outputs::~Outputs() {
  if (current_ >= 0) platform::close(current_);
}

void Outputs::check_names() const {
  // A device name (on Windows, NUL, CON, COM1, ... in any folder) writes no
  // file; its look-up would open the device, so it is refused first.
  for (const std::string& name : names_) {
    if (platform::is_device_name(name.c_str())) fail(name, "is a device name on Windows");
  }
  std::vector<platform::FileId> seen;
  for (const std::string& name : names_) {
    platform::FileId id;
    switch (platform::identity(name.c_str(), &id)) {
      case platform::Lookup::missing:
        // A name that leads nowhere may still be a dangling link, which
        // creating would follow: only a name with no entry at all is new.
        switch (platform::entry(name.c_str())) {
          case platform::Lookup::missing:
            continue;
          case platform::Lookup::found:
            if (!force_) fail(name, "exists (a link that leads nowhere); --force overwrites it");
            continue;
          case platform::Lookup::failed:
            fail_system(name, "cannot look it up");
        }
        continue;
      case platform::Lookup::failed:
        fail_system(name, "cannot look it up");
      case platform::Lookup::found:
        break;
    }
    if (contains(inputs_, id)) fail(name, "is one of the inputs");
    if (contains(seen, id)) fail(name, "is the same file as another output");
    seen.push_back(id);
    if (!force_) fail(name, "exists; --force overwrites it");
  }
}

void Outputs::create(std::size_t index) {
  const std::string& name = names_[index];
  const platform::Handle h = platform::open_read_write_keep(name.c_str());
  if (h < 0) fail_system(name, "cannot create it");
  platform::FileInfo info;
  if (!platform::query(h, &info)) {
    const int code = platform::last_error();
    platform::close(h);
    fail(name, std::string("cannot query it: ") + platform::error_text(code));
  }
  const char* refused = nullptr;
  if (info.kind == platform::Kind::pipe) refused = "is a pipe: outputs are files";
  if (info.kind == platform::Kind::directory) refused = "is a directory";
  if (contains(inputs_, info.id)) refused = "is one of the inputs";
  if (contains(created_, info.id)) refused = "is the same file as another output";
  // Something put there since the names were checked.
  if (refused == nullptr && !force_ && info.kind == platform::Kind::regular && info.size != 0) {
    refused = "exists; --force overwrites it";
  }
  if (refused != nullptr) {
    platform::close(h);
    fail(name, refused);
  }
  if (info.kind == platform::Kind::regular && info.size != 0 && platform::truncate(h) != 0) {
    const int code = platform::last_error();
    platform::close(h);
    fail(name, std::string("cannot empty it: ") + platform::error_text(code));
  }
  created_.push_back(info.id);
  current_ = h;
  current_index_ = index;
}

void Outputs::write(const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = platform::write(current_, data + done, size - done);
    if (n < 0) fail_system(names_[current_index_], "cannot write it");
    if (n == 0) fail(names_[current_index_], "cannot write it: the disk is full");
    done += static_cast<std::size_t>(n);
  }
}

void Outputs::close() {
  const platform::Handle h = current_;
  current_ = -1;
  if (platform::close(h) != 0) fail_system(names_[current_index_], "cannot close it");
}

}  // namespace segacopier
