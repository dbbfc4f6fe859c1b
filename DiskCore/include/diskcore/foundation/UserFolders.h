// SPDX-License-Identifier: MIT
// The owner's XDG user folders (Desktop, Documents, Music, Pictures…), as
// xdg-user-dirs names them in $XDG_CONFIG_HOME/user-dirs.dirs.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace diskcore::userfolders {

// The folders of `text` (the format of user-dirs.dirs: lines
// XDG_<NAME>_DIR="$HOME/Folder" or an absolute path), keyed by NAME
// ("VIDEOS", "MUSIC", "PICTURES", …), each an absolute standardised path.
// Comments, blank lines, malformed lines and values neither absolute nor
// under "$HOME" are skipped; a later line for the same name wins. Pure.
std::map<std::string, std::string> parse(std::string_view text, const std::string& home);

}  // namespace diskcore::userfolders
