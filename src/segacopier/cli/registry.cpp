#include "segacopier/cli/registry.h"

#include <iterator>
#include <string>
#include <vector>

#include "segacopier/cli/commands.h"

namespace segacopier {
namespace {

constexpr Subcommand rows[] = {
    {"info", "Tell what each source is and whether it looks right", add_info, 1},
    {"convert", "Convert a game image from one layout to another", add_convert, 2},
    {"disk", "Write the files of sets onto floppy disk images, OUT-1.img, ...", add_disk, 5},
    {"patch", "Apply an IPS, BPS or UPS patch to a game in any layout and write it in any layout",
     add_patch, 3},
    {"diff", "Make an IPS or BPS patch between the plain images of two games", add_diff, 4},
};

// Every place from 1 to the number of rows is given to exactly one row: as
// many places as rows, and none out of range or given twice.
constexpr bool each_place_once() {
  bool given[std::size(rows)] = {};
  for (const Subcommand& s : rows) {
    if (s.named_at < 1 || s.named_at > std::size(rows) || given[s.named_at - 1]) return false;
    given[s.named_at - 1] = true;
  }
  return true;
}
static_assert(each_place_once(), "named_at must number the subcommands 1, 2, ... once each");

}  // namespace

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> all(std::begin(rows), std::end(rows));
  return all;
}

std::string subcommand_names() {
  std::vector<const char*> named(std::size(rows), nullptr);
  for (const Subcommand& s : rows) named[s.named_at - 1] = s.name;
  std::string text;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) text += i + 1 == named.size() ? " or " : ", ";
    text += named[i];
  }
  return text;
}

}  // namespace segacopier
