// What info tells of a patch file: its kind, its size and records, and the
// sizes and CRC32s it names, as text and as a JSON object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "segacopier/cli/commands.h"
#include "segacopier/cli/patch_shared.h"
#include "segacopier/core/digest.h"
#include "segacopier/core/json.h"
#include "segacopier/core/patch.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"

namespace segacopier {

// Recognises a patch by its first bytes, then reads and parses it whole, building the text and the
// JSON object side by side. An empty optional means that the argument is not a patch to report on:
// it is missing, a directory, unreadable at the start, or of no known kind. Once the kind is known
// a report is returned even if the full read or the parse throws a Failure or BadPatch, with the
// message kept in r.error.
std::optional<PatchReport> patch_report(const std::string& arg) {
  InputFile file;
  try {
    if (!file_exists(arg) || open_input_or_directory(arg, &file) != Opened::file) {
      return std::nullopt;
    }
  } catch (const Failure&) {
    return std::nullopt;  // info looks again, and says why it cannot
  }
  unsigned char head[5] = {};
  // A file shorter than five bytes is read only as far as it goes: 3 bytes give n = 3, and
  // patch_kind is told that length, so the zeros left in head do not pass for content.
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(5, file.info.size));
  try {
    read_exact(file, head, n, 0);
  } catch (const Failure&) {
    return std::nullopt;
  }
  file.close();
  if (!patch_kind(head, n)) return std::nullopt;

  PatchReport r;
  PatchInfo info;
  try {
    const Bytes patch = read_patch_file(arg, nullptr);
    info = read_patch(patch.data(), patch.size());
  } catch (const BadPatch& e) {
    r.error = arg + ": " + e.what();
  } catch (const Failure& e) {
    r.error = e.what();
  }
  const char* kind = patch_kind_name(*patch_kind(head, n));
  std::string t = terminal_text(arg) + ": " + kind + " patch\n";
  auto line = [&t](const std::string& label, const std::string& value) {
    char buf[32];
    // Pads the label and its colon to 16 characters, so values line up after 19. The buffer takes
    // labels of up to 27 characters and cuts longer ones; the value is appended outside it, at any
    // length.
    std::snprintf(buf, sizeof buf, "  %-16s ", (label + ":").c_str());
    t += buf + terminal_text(value) + "\n";
  };
  std::string kind_lower = kind;
  // Holds for capital letters only: a digit or a small letter would be shifted to some other
  // character.
  std::transform(kind_lower.begin(), kind_lower.end(), kind_lower.begin(),
                 [](char c) { return static_cast<char>(c - 'A' + 'a'); });
  Json j = Json::object();
  j.add_text("source", arg);
  j.add("patch", Json::string(kind_lower));
  // After an error info is not filled in, so the text stops at its heading and the JSON has only
  // source, patch and error.
  if (r.error.empty()) {
    line("size", bytes_text(info.size));
    j.add("size", Json::number(info.size));
    const bool ips = info.kind == PatchKind::ips;
    line("records", std::to_string(info.records) + (ips                           ? ""
                                                    : info.kind == PatchKind::bps ? " actions"
                                                                                  : " hunks"));
    j.add("records", Json::number(info.records));
    if (ips) {
      char end[24];
      std::snprintf(end, sizeof end, "0x%llx", static_cast<unsigned long long>(info.end));
      line("writes up to", info.records == 0 ? "nothing" : std::string(end));
      j.add("end", Json::number(info.end));
      if (info.truncate) line("truncates to", bytes_text(*info.truncate));
      // Tests whether a length is present, not its value, so truncating to 0 is still reported.
      j.add("truncate", info.truncate ? Json::number(*info.truncate) : Json());
      if (info.writes_headered_checksum && !info.writes_checksum) {
        line("finding",
             "writes at 0x38E-0x38F and not at 0x18E: made for a game behind a 512-byte "
             "header, perhaps (patch --base bin-headered)");
      }
    } else {
      line("source", bytes_text(info.source_size) + ", CRC32 " + hex(info.source_crc));
      line("target", bytes_text(info.target_size) + ", CRC32 " + hex(info.target_crc));
      // Nothing is compared here: "right" rests on read_patch having returned without throwing.
      line("patch CRC32", hex(info.patch_crc) + ", right");
      j.add("source_size", Json::number(info.source_size));
      j.add("source_crc32", Json::string(hex(info.source_crc)));
      j.add("target_size", Json::number(info.target_size));
      j.add("target_crc32", Json::string(hex(info.target_crc)));
      j.add("patch_crc32", Json::string(hex(info.patch_crc)));
      if (info.kind == PatchKind::bps) {
        line("metadata", bytes_text(info.metadata.size()));
        j.add("metadata_size", Json::number(info.metadata.size()));
      }
    }
  }
  j.add("error", Json::string_or_null(r.error));
  r.text = t;
  r.json = "  " + j.text("  ");
  return r;
}

}  // namespace segacopier
