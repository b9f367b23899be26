// The --to of convert and patch and the DEST they name, told once.
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "segacopier/cli/commands.h"
#include "segacopier/core/detect.h"
#include "segacopier/core/text.h"

namespace segacopier {

// Works out the layout to write and the name to write it under from a DEST and an optional --to.
// The name of a first FE piece or an MGD2 A file yields its prefix, unless --to asks for another
// layout; then DEST stays whole. The extension decides only when neither --to nor such a name has,
// and if that fails too a UsageError is thrown. The extension typed in an MGD2 name is kept for
// extension_warning to hold against the names really written.
Destination destination(const std::string& command, const std::string& to_option,
                        const std::string& dest) {
  Destination d;
  d.name = dest;
  std::optional<Layout> to = layout_option(to_option);
  const std::optional<PieceName> piece = parse_piece_name(dest);
  const std::optional<Mgd2Name> mgd = parse_mgd2_name(dest);
  if (piece && piece->number == 1 && (!to || *to == Layout::fe || *to == Layout::fe_n)) {
    if (!to) to = Layout::fe;
    d.name = piece->prefix;
  } else if (mgd && (mgd->letter == 'A' || mgd->letter == 'a') && (!to || *to == Layout::mgd2)) {
    to = Layout::mgd2;
    d.name = mgd->prefix;
    d.named_ext = mgd->ext;
  }
  if (!to) to = layout_of_extension(dest);
  if (!to) {
    throw UsageError(command + ": the layout of '" + dest +
                     "' cannot be told from its name (.bin, .md, .gen or .smd): give --to "
                     "bin, smd, fe, fe-n or mgd2");
  }
  d.to = *to;
  return d;
}

std::string extension_warning(const Destination& d, const std::vector<std::string>& names) {
  // Only the MGD2 case in destination() sets named_ext, so every other DEST leaves here without a
  // warning.
  if (d.named_ext.empty() || names.empty()) return "";
  const std::string& first = names[0];
  if (first.compare(first.size() - 3, 3, d.named_ext) == 0) return "";
  return "the game is written as " + first + ", ...: ." + first.substr(first.size() - 3) +
         " is the extension of its size, not ." + d.named_ext;
}

void print_wrote(const std::string& name, long long bytes) {
  platform::print(stdout, "wrote %s (%lld bytes)\n", terminal_text(name).c_str(), bytes);
}

}  // namespace segacopier
