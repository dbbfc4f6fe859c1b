// SPDX-License-Identifier: MIT
// Whether a scanned item may be handed to the desktop's default application:
// opening must never run code found on the disk.
#pragma once

#include <string>

namespace zizarer::OpenSafety {

// What opening an item does.
enum class OpenAction {
    open,    // hand it to the default application
    reveal,  // show it in the file manager instead
};

// `reveal` for anything that could run code when opened: a file with any
// execute bit (binaries and scripts alike; a script without one opens in
// its editor), an ELF or "MZ" executable, a
// desktop entry (".desktop"), an AppImage, a Java archive or a Windows
// program by name or content type; also for a path that is not valid UTF-8
// (the desktop's URL handlers cannot be trusted to reach the same file), a
// path that cannot be read, and a symbolic link whose target is any of
// these. Folders and other files `open`. Reads the file's metadata and its
// first bytes; QtCore only, any thread.
OpenAction decide(const std::string& path);

}  // namespace zizarer::OpenSafety
