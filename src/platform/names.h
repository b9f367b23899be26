// Rules about file names that hold whatever system the tools run on. Pure:
// no system call.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// True when the last component of `path` is a Windows device name: NUL,
/// CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$, in any
/// case, alone or followed by an extension ("nul.1", "Com1.bin"), and with
/// blanks or full stops before the extension, which Windows drops
/// ("nul .txt"). Windows opens the device for such a name in any folder,
/// so a file of that name is never written.
bool windows_device_name(const char* path);

/// The name of a temporary file beside `path`: in its folder,
/// ".BASE.segacopier-XXXXXX" with BASE the last component of `path` and
/// XXXXXX six lower-case letters and digits drawn from `salt`. The name
/// ends in neither a number (an FE piece, "x.1") nor an MGD2 extension
/// ("xA.018"), so no set is ever taken to hold it. With `windows`, '\\' and
/// a drive's colon end a folder too.
std::string temporary_name(const std::string& path, std::uint64_t salt, bool windows);

}  // namespace platform
