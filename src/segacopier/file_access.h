// File access for segacopier over the platform layer: inputs opened and
// checked, whole reads and writes, and outputs created safely. A failure is
// thrown as a Failure whose text names the file and the reason; nothing here
// prints or ends the program.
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
/// two may be the same file. Each is opened without truncation, looked at
/// (a pipe is refused; its identity checked against the inputs and the
/// outputs created before it), and only then emptied.
class Outputs {
 public:
  Outputs(std::vector<std::string> names, std::vector<platform::FileId> inputs, bool force);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  /// Checks every name; throws at the first that is refused.
  void check_names() const;
  /// Creates output `index` (in order) and makes it the one being written.
  void create(std::size_t index);
  /// Writes all of `size` bytes to the output being written.
  void write(const unsigned char* data, std::size_t size);
  /// Closes the output being written; a failed close is a failure.
  void close();

 private:
  [[nodiscard]] platform::OutputRules rules() const;

  std::vector<std::string> names_;
  std::vector<platform::FileId> inputs_;
  std::vector<platform::FileId> created_;
  bool force_;
  platform::Handle current_ = -1;
  std::size_t current_index_ = 0;
};

}  // namespace segacopier
