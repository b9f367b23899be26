// File access for segacopier over the platform layer: inputs opened and
// checked, whole reads and writes, and outputs created safely and put in
// place whole. A failure is thrown as a Failure whose text names the file
// and the reason; nothing here ends the program, and the one text printed
// is the warning of an output replaced in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/outputs.h"

namespace segacopier {

/// A failure of the job: one line, "NAME: reason", for main to print.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A source whose bytes cannot be a game of the layout it is read in (a
/// piece shorter than its header, no image data): a failure of the source,
/// not of the file system.
class FormatProblem : public Failure {
 public:
  using Failure::Failure;
};

/// "name: reason".
[[noreturn]] void fail(const std::string& name, const std::string& reason);
/// "name: <what>: <system text for the last error>".
[[noreturn]] void fail_system(const std::string& name, const std::string& what);

/// An open input file and what the query of the open file told. It is
/// closed when it goes (inputs: a failed close loses nothing); it moves,
/// never copies, so each file has one owner. A file of a floppy image has
/// no handle: its bytes, read from the image, are in `memory`, and its
/// identity is the image's.
struct InputFile {
  std::string name;
  platform::Handle handle = -1;
  platform::FileInfo info;
  std::shared_ptr<const std::vector<unsigned char>> memory;

  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& o) noexcept
      : name(std::move(o.name)), handle(o.handle), info(o.info), memory(std::move(o.memory)) {
    o.handle = -1;
  }
  InputFile& operator=(InputFile&& o) noexcept {
    if (this != &o) {
      close();
      name = std::move(o.name);
      handle = o.handle;
      info = o.info;
      memory = std::move(o.memory);
      o.handle = -1;
    }
    return *this;
  }
  void close() {
    if (handle >= 0) platform::close(handle);
    handle = -1;
  }
};

/// Whether `name` names a file: found, or missing (no such name). A look-up
/// that fails is thrown, never taken for missing.
bool file_exists(const std::string& name);

/// Opens a regular file for reading; a directory, a device or a pipe is
/// refused, and so is a name that cannot be opened.
InputFile open_input(const std::string& name);

/// Like open_input, but false (and nothing opened) when the name is not
/// there at all.
bool open_input_if_exists(const std::string& name, InputFile* file);

/// What an open of a name found.
enum class Opened {
  missing,    ///< no entry by that name (nothing opened)
  directory,  ///< a directory (closed again)
  file        ///< a regular file, open in `file`
};

/// Opens `name` and looks at the open file once: like open_input_if_exists,
/// but a directory is an answer rather than a failure.
Opened open_input_or_directory(const std::string& name, InputFile* file);

/// Reads exactly `size` bytes at `offset`; anything less is a failure.
void read_exact(const InputFile& file, unsigned char* buf, std::size_t size, std::int64_t offset);

/// The outputs of one run, created only after every name has been checked:
/// none may exist unless `force`, none may be one of the inputs, and no
/// two may be the same file. Each is written under a temporary name beside
/// the file its name leads to (symbolic links followed) and put in place
/// by commit(), all of them once the last is whole; until then a name
/// keeps what it holds, and when the run fails before commit() the
/// temporaries are removed. Without `force` the rename never replaces a
/// file, not even one that appeared after the checks. An output that is
/// there and no regular file (a device such as /dev/null) is written
/// directly: there is nothing to rename onto. Where a temporary copy does
/// not fit beside a regular file that `force` replaces (a full disk, the
/// file-size limit, or no leave to create it there), that file is written
/// in place, with a warning.
class Outputs {
 public:
  Outputs(std::vector<std::string> names, std::vector<platform::FileId> inputs, bool force);
  /// Closes what is open and, unless commit() has put every output in
  /// place, removes the temporaries.
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  /// Checks every name; throws at the first that is refused.
  void check_names() const;
  /// Creates output `index` (in order) and makes it the one being written:
  /// the name is looked at (a pipe, a directory, an input, an earlier
  /// output, or without `force` an existing file, is refused) and its
  /// temporary created.
  void create(std::size_t index);
  /// Writes all of `size` bytes to the output being written.
  void write(const unsigned char* data, std::size_t size);
  /// Closes the output being written; a failed close is a failure.
  void close();
  /// Renames every output written into place, in order; call once all are
  /// whole. A file replaced keeps a second name (a hard link) until all
  /// are in place, so that a failed rename puts back what the names held
  /// before; then the failure is thrown.
  void commit();

 private:
  /// One output created.
  struct Output {
    std::size_t index = 0;           ///< the place of its name
    std::string target;              ///< the name written: the name, links followed
    std::string temporary;           ///< the temporary's name; empty when written in place
    platform::Handle existing = -1;  ///< the regular file `force` replaces, open
    bool replaces = false;           ///< a regular file is there to be replaced
    std::string kept;                ///< a second name of the file replaced, while committing
    bool placed = false;             ///< renamed into place
  };

  [[nodiscard]] platform::OutputRules rules() const;
  /// Writes output `current_index_` in place of its temporary from here
  /// on: the bytes written so far are copied into the existing file.
  void write_in_place(const char* why);
  /// Puts back what the names of the outputs placed held before commit().
  void take_back_placed();

  std::vector<std::string> names_;
  std::vector<platform::FileId> inputs_;
  std::vector<platform::FileId> created_;
  std::vector<Output> outputs_;
  bool force_;
  platform::Handle current_ = -1;
  std::size_t current_index_ = 0;
  bool committed_ = false;
};

}  // namespace segacopier
