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
#include "segacopier/core/patch.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"

namespace segacopier {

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
    std::snprintf(buf, sizeof buf, "  %-16s ", (label + ":").c_str());
    t += buf + terminal_text(value) + "\n";
  };
  std::string kind_lower = kind;
  std::transform(kind_lower.begin(), kind_lower.end(), kind_lower.begin(),
                 [](char c) { return static_cast<char>(c - 'A' + 'a'); });
  std::string j =
      "  {\n    " + json_member("source", arg) + ",\n    \"patch\": " + json_string(kind_lower);
  if (r.error.empty()) {
    auto key = [&j](const std::string& k, const std::string& v) {
      j += ",\n    \"" + k + "\": " + v;
    };
    line("size", bytes_text(info.size));
    key("size", std::to_string(info.size));
    const bool ips = info.kind == PatchKind::ips;
    line("records", std::to_string(info.records) + (ips                           ? ""
                                                    : info.kind == PatchKind::bps ? " actions"
                                                                                  : " hunks"));
    key("records", std::to_string(info.records));
    if (ips) {
      char end[24];
      std::snprintf(end, sizeof end, "0x%llx", static_cast<unsigned long long>(info.end));
      line("writes up to", info.records == 0 ? "nothing" : std::string(end));
      key("end", std::to_string(info.end));
      if (info.truncate) line("truncates to", bytes_text(*info.truncate));
      key("truncate", info.truncate ? std::to_string(*info.truncate) : "null");
      if (info.writes_headered_checksum && !info.writes_checksum) {
        line("finding",
             "writes at 0x38E-0x38F and not at 0x18E: made for a game behind a 512-byte "
             "header, perhaps (patch --base bin-headered)");
      }
    } else {
      line("source", bytes_text(info.source_size) + ", CRC32 " + hex(info.source_crc));
      line("target", bytes_text(info.target_size) + ", CRC32 " + hex(info.target_crc));
      line("patch CRC32", hex(info.patch_crc) + ", right");
      key("source_size", std::to_string(info.source_size));
      key("source_crc32", json_string(hex(info.source_crc)));
      key("target_size", std::to_string(info.target_size));
      key("target_crc32", json_string(hex(info.target_crc)));
      key("patch_crc32", json_string(hex(info.patch_crc)));
      if (info.kind == PatchKind::bps) {
        line("metadata", bytes_text(info.metadata.size()));
        key("metadata_size", std::to_string(info.metadata.size()));
      }
    }
  }
  j += ",\n    \"error\": " + (r.error.empty() ? std::string("null") : json_string(r.error)) +
       "\n  }";
  r.text = t;
  r.json = j;
  return r;
}

}  // namespace segacopier
