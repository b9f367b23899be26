// Rules about file names that hold whatever system the tools run on. Pure:
// no system call.
#pragma once

namespace platform {

/// True when the last component of `path` is a Windows device name: NUL,
/// CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$, in any
/// case, alone or followed by an extension ("nul.1", "Com1.bin"), and with
/// blanks or full stops before the extension, which Windows drops
/// ("nul .txt"). Windows opens the device for such a name in any folder,
/// so a file of that name is never written.
bool windows_device_name(const char* path);

}  // namespace platform
