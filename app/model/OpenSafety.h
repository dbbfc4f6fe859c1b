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

// `open` for a folder, and for a regular file without any execute bit whose
// every reading of its type is viewer content: images, audio, video, PDF,
// plain text that is no script (text/plain and the text/ types under it
// that do not inherit application/x-executable, a few known to be run
// aside), office documents (OpenDocument, OOXML, legacy Microsoft Office,
// RTF) and plain archives (zip, tar and the compressed forms, 7z, rar).
//
// The readings are every type its name matches (the name of the link and
// of its target), the combined reading of name and content, and the content
// alone; the content alone may also be unknown, or a type that the combined
// reading inherits (an OLE container under a .doc). So a name and a content
// that disagree go by the more dangerous one: "photo.png" holding a
// program is revealed.
//
// `reveal` for everything else: programs, scripts, desktop entries,
// shortcuts, installers, Java Web Start files, unknown content; also a path
// that is not valid UTF-8 (the desktop's URL handlers cannot be trusted to
// reach the same file), a path that cannot be opened for reading, and
// anything that is neither a folder nor a regular file. Follows symbolic
// links: the target decides, and its name counts too. Reads the file's
// metadata and its first 16 KiB through one descriptor; QtCore only, any
// thread.
OpenAction decide(const std::string& path);

}  // namespace zizarer::OpenSafety
