#include "segacopier/io/file_access.h"

#include <algorithm>

namespace segacopier {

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

namespace {

// "name: <what>: <system text for `code`>".
[[noreturn]] void fail_code(const std::string& name, const char* what, int code) {
  fail(name, std::string(what) + ": " + platform::error_text(code));
}

// Throws the failure for a refused output `name`.
[[noreturn]] void fail_output(const std::string& name, const platform::Verdict& v) {
  switch (v.refusal) {
    case platform::Refusal::device_name:
      fail(name, "is a device name on Windows");
    case platform::Refusal::lookup_failed:
      fail_code(name, "cannot look it up", v.error);
    case platform::Refusal::open_failed:
      fail_code(name, "cannot create it", v.error);
    case platform::Refusal::query_failed:
      fail_code(name, "cannot query it", v.error);
    case platform::Refusal::truncate_failed:
      fail_code(name, "cannot empty it", v.error);
    case platform::Refusal::pipe:
      fail(name, "is a pipe: outputs are files");
    case platform::Refusal::directory:
      fail(name, "is a directory");
    case platform::Refusal::input:
      fail(name, "is one of the inputs");
    case platform::Refusal::earlier_output:
      fail(name, "is the same file as another output");
    case platform::Refusal::exists:
      fail(name, "exists; --force overwrites it");
    case platform::Refusal::dangling_link:
      fail(name, "exists (a link that leads nowhere); --force overwrites it");
    case platform::Refusal::none:
      break;
  }
  fail(name, "refused");
}

}  // namespace

Outputs::Outputs(std::vector<std::string> names, std::vector<platform::FileId> inputs, bool force,
                 Warn warn)
    : names_(std::move(names)), inputs_(std::move(inputs)), force_(force), warn_(std::move(warn)) {}

// Nothing here may throw: the run is ending, for a failure most of the
// time, and what cannot be removed is no worse than a failed removal.
Outputs::~Outputs() {
  if (current_ >= 0) platform::close(current_);
  for (Output& o : outputs_) {
    if (o.existing >= 0) platform::close(o.existing);
    if (!committed_ && !o.temporary.empty() && !o.placed) {
      (void)platform::remove_file(o.temporary.c_str());
    }
  }
}

void Outputs::check_names() const {
  const platform::Verdict v = platform::check_output_names(names_, inputs_, rules());
  if (!v) fail_output(names_[v.index], v);
}

void Outputs::create(std::size_t index) {
  const std::string& name = names_[index];
  current_index_ = index;
  Output out;
  out.index = index;
  if (!platform::final_name(name.c_str(), &out.target)) fail_system(name, "cannot look it up");
  // Two names that lead to one name not there yet (a link to the other
  // output) would write one file twice.
  for (const Output& o : outputs_) {
    if (o.target == out.target) fail(name, "is the same file as another output");
  }

  // What is there now, looked at open, as it is to be replaced: opened
  // without creating anything, so a missing name stays missing until the
  // output is whole.
  const platform::Handle h = platform::open_read_write_existing(out.target.c_str());
  if (h < 0) {
    const int code = platform::last_error();
    if (!platform::is_missing(code)) fail_code(name, "cannot create it", code);
  } else {
    auto refuse = [&](platform::Refusal refusal, int error) {
      platform::close(h);
      platform::Verdict v;
      v.refusal = refusal;
      v.error = error;
      fail_output(name, v);
    };
    platform::FileInfo info;
    if (!platform::query(h, &info)) refuse(platform::Refusal::query_failed, platform::last_error());
    // A pipe opened for reading and writing opens at once, but its writes
    // stop for ever once it is full and nobody reads it.
    if (info.kind == platform::Kind::pipe) refuse(platform::Refusal::pipe, 0);
    if (info.kind == platform::Kind::directory) refuse(platform::Refusal::directory, 0);
    if (std::find(inputs_.begin(), inputs_.end(), info.id) != inputs_.end()) {
      refuse(platform::Refusal::input, 0);
    }
    if (std::find(created_.begin(), created_.end(), info.id) != created_.end()) {
      refuse(platform::Refusal::earlier_output, 0);
    }
    if (info.kind != platform::Kind::regular) {
      // A device: written directly, with nothing to rename onto.
      created_.push_back(info.id);
      outputs_.push_back(out);
      current_ = h;
      return;
    }
    // Something put in place of the name after the check of the names.
    if (!force_) refuse(platform::Refusal::exists, 0);
    created_.push_back(info.id);
    out.existing = h;
    out.replaces = true;
  }
  outputs_.push_back(out);

  Output& o = outputs_.back();
  std::string temporary;
  const platform::Handle t = platform::create_temporary_beside(o.target, &temporary);
  if (t < 0) {
    const int code = platform::last_error();
    if (o.replaces && platform::is_no_room(code)) {
      write_in_place("no room for a temporary copy beside it");
      return;
    }
    if (o.replaces && platform::is_denied(code)) {
      write_in_place((std::string("no temporary copy can be made beside it (") +
                      platform::error_text(code) + ")")
                         .c_str());
      return;
    }
    fail_code(name, "cannot create it", code);
  }
  o.temporary = temporary;
  current_ = t;
  // The file put in place of the old one is read and written as it was.
  if (o.replaces && platform::copy_permissions(o.existing, t) != 0) {
    fail_system(name, "cannot give its temporary copy the permissions of the old file");
  }
}

platform::OutputRules Outputs::rules() const {
  platform::OutputRules r;
  r.overwrite = force_;
  r.look_at_dangling_links = true;
  return r;
}

namespace {

// Writes all of `size` bytes to `h`: 0, the error code of a failed write,
// or -1 for a write that wrote nothing (a full disk).
int write_all(platform::Handle h, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = platform::write(h, data + done, size - done);
    if (n <= 0) return n < 0 ? platform::last_error() : -1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

void Outputs::write_in_place(const char* why) {
  Output& o = outputs_.back();
  const std::string& name = names_[o.index];
  const platform::Handle temporary = current_;
  current_ = o.existing;
  o.existing = -1;
  // The file is emptied, then given what the temporary holds so far.
  int failed = platform::truncate(current_) != 0 ? platform::last_error() : 0;
  const char* what = "cannot empty it";
  if (failed == 0 && temporary >= 0) {
    what = "cannot write it";
    std::vector<unsigned char> buffer(std::size_t{1} << 16);
    for (std::int64_t at = 0; failed == 0;) {
      const std::int64_t n = platform::read_at(temporary, buffer.data(), buffer.size(), at);
      if (n < 0) {
        failed = platform::last_error();
        what = "cannot read its temporary copy";
        break;
      }
      if (n == 0) break;
      failed = write_all(current_, buffer.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  if (temporary >= 0) {
    platform::close(temporary);
    (void)platform::remove_file(o.temporary.c_str());
  }
  o.temporary.clear();
  if (failed < 0) fail(name, "cannot write it: the disk is full");
  if (failed != 0) fail_code(name, what, failed);
  if (warn_) warn_(name + ": " + why + ": replaced in place");
}

void Outputs::write(const unsigned char* data, std::size_t size) {
  const std::string& name = names_[current_index_];
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = platform::write(current_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int code = n < 0 ? platform::last_error() : 0;
    // The temporary copy does not fit beside the file it is to replace:
    // the file is written in place, as far as the disk allows.
    const Output& o = outputs_.back();
    if (!o.temporary.empty() && o.replaces && (n == 0 || platform::is_no_room(code))) {
      write_in_place("no room for a temporary copy beside it");
      continue;
    }
    if (n < 0) fail_code(name, "cannot write it", code);
    fail(name, "cannot write it: the disk is full");
  }
}

void Outputs::close() {
  const platform::Handle h = current_;
  current_ = -1;
  Output& o = outputs_.back();
  // The file to be replaced was kept open for writing it in place.
  if (o.existing >= 0) platform::close(o.existing);
  o.existing = -1;
  if (platform::close(h) != 0) fail_system(names_[current_index_], "cannot close it");
}

void Outputs::commit() {
  // The files replaced keep their bytes under a second name until every
  // output is in place. Where no link can be made (a file system without
  // hard links), the renames go ahead without that safety.
  for (Output& o : outputs_) {
    if (o.temporary.empty() || !o.replaces) continue;
    if (platform::link_temporary_beside(o.target, &o.kept) != 0) o.kept.clear();
  }
  for (Output& o : outputs_) {
    if (o.temporary.empty() || o.placed) continue;
    const int r = force_ ? platform::rename_replace(o.temporary.c_str(), o.target.c_str())
                         : platform::rename_no_replace(o.temporary.c_str(), o.target.c_str());
    if (r != 0) {
      const int code = platform::last_error();
      take_back_placed();
      // A file that appeared under the name after the checks.
      if (platform::is_exists(code)) fail(names_[o.index], "exists; --force overwrites it");
      fail_code(names_[o.index], "cannot put it in place", code);
    }
    o.placed = true;
  }
  committed_ = true;
  for (Output& o : outputs_) {
    if (!o.kept.empty()) (void)platform::remove_file(o.kept.c_str());
    o.kept.clear();
  }
}

void Outputs::take_back_placed() {
  for (Output& o : outputs_) {
    if (o.placed) {
      if (!o.kept.empty()) {
        // Should this rename fail too, the old bytes stay under the second
        // name rather than nowhere.
        if (platform::rename_replace(o.kept.c_str(), o.target.c_str()) == 0) o.kept.clear();
      } else if (!o.replaces) {
        // The name held nothing before the run.
        (void)platform::remove_file(o.target.c_str());
      }
      o.placed = false;
      o.temporary.clear();  // the rename took it
    } else if (!o.kept.empty()) {
      // The file was not replaced: its second name is not needed.
      (void)platform::remove_file(o.kept.c_str());
      o.kept.clear();
    }
  }
}

}  // namespace segacopier
