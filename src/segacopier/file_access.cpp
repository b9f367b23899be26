/*
 * Turns names into checked open inputs, reads them whole, and creates, fills and closes outputs
 * one at a time, throwing each refusal with the name in front. An input goes from open_input
 * through open_input_if_exists to open_input_or_directory, which makes the checks and alone hands
 * over a handle. Outputs expects check_names first, then create, write and close for one output
 * after another. Those calls share current_, the handle being written, and current_index_, which
 * names it in messages.
 */
#include "segacopier/file_access.h"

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
  // Only a failed look-up gets here. It must not count as missing, or a caller would treat an
  // unreadable name as a free one.
  fail_system(name, "cannot look it up");
}

bool open_input_if_exists(const std::string& name, InputFile* file) {
  switch (open_input_or_directory(name, file)) {
    case Opened::missing:
      return false;
    case Opened::directory:
      // fail never returns, so this case does not run on into the next.
      fail(name, "is a directory");
    case Opened::file:
      break;
  }
  return true;
}

Opened open_input_or_directory(const std::string& name, InputFile* file) {
  const platform::Handle h = platform::open_read_no_wait(name.c_str());
  if (h < 0) {
    // The code is kept at once, because the look-up and the listing below may set another, and the
    // final message has to tell why the open failed.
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
  // From here until `file` takes the handle, h has no owner, so each refusal below closes it
  // before it throws.
  platform::FileInfo info;
  if (!platform::query(h, &info)) {
    // Taken before the close, which may change the last error.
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
  // Asks for one byte just past the reported end. A file of 1000 bytes has offsets 0 to 999, so a
  // read at 1000 must give 0; a positive answer means more data than the size says, a negative one
  // a failed read.
  const std::int64_t more = platform::read_at(h, &past_end, 1, info.size);
  if (more != 0) {
    const int code = platform::last_error();
    platform::close(h);
    if (more < 0) fail(name, std::string("cannot read it: ") + platform::error_text(code));
    fail(name, "holds more than the " + std::to_string(info.size) +
                   " bytes its size says: a file that cannot be measured is no image");
  }
  // Only a file that passed every check is handed over. `file` should hold no open handle on
  // entry, as an old one would be overwritten here without being closed.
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
  // A file from a floppy image has no handle and is served from its bytes. Reading up to the very
  // end is allowed: of 100 bytes, 10 at offset 90 pass, and 10 at offset 95 are refused.
  if (file.memory) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) + size > file.memory->size())
      fail(file.name, "read past its end");
    std::copy_n(file.memory->data() + offset, size, buf);
    return;
  }
  // One read may return fewer bytes than asked for, so the loop goes on from where the last one
  // stopped. Zero bytes before `size` is reached means the file has shrunk since it was opened.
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

// Closes an output left open when a failure cut the run short. The result is dropped, since a
// destructor must not throw, and the partly written file stays on disk.
Outputs::~Outputs() {
  if (current_ >= 0) platform::close(current_);
}

namespace {

// "name: <what>: <system text for `code`>".
[[noreturn]] void fail_code(const std::string& name, const char* what, int code) {
  fail(name, std::string(what) + ": " + platform::error_text(code));
}

// Throws the failure for a refused output `name`.
[[noreturn]] void fail_output(const std::string& name, const platform::Verdict& v) {
  // Each refusal ends in a call that never returns, so no case falls into the next. Only `none`
  // breaks out, to the general text below, which keeps the promise of [[noreturn]].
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

// Judges all names together before create touches the first, under the same rules create uses. The
// verdict's index picks the name to blame.
void Outputs::check_names() const {
  const platform::Verdict v = platform::check_output_names(names_, inputs_, rules());
  if (!v) fail_output(names_[v.index], v);
}

// Call it only when the previous output has been closed, since current_ is replaced without a look
// at its old value.
void Outputs::create(std::size_t index) {
  const std::string& name = names_[index];
  platform::OpenOutput out;
  const platform::Verdict v = platform::open_output(name.c_str(), inputs_, created_, rules(), &out);
  if (!v) fail_output(name, v);
  // The identity of the open file is remembered, so that a later name leading to the same file is
  // refused as an earlier output, even if the two names differ.
  created_.push_back(out.info.id);
  current_ = out.handle;
  current_index_ = index;
}

platform::OutputRules Outputs::rules() const {
  platform::OutputRules r;
  r.overwrite = force_;
  r.look_at_dangling_links = true;
  return r;
}

// Like read_exact, goes on after a short write until all is written. A write that takes nothing is
// reported as a full disk, which also keeps the loop from turning forever.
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
  // Cleared before the close, so that when a failed close throws, the destructor does not close
  // the same handle again. current_index_ stays, as the message needs the name.
  current_ = -1;
  if (platform::close(h) != 0) fail_system(names_[current_index_], "cannot close it");
}

}  // namespace segacopier
