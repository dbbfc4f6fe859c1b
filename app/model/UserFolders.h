// SPDX-License-Identifier: MIT
// The owner's XDG user folders (Videos, Music, Pictures…), as the desktop
// names them in user-dirs.dirs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zizarer::UserFolders {

// The folders of `text` (the format of $XDG_CONFIG_HOME/user-dirs.dirs:
// lines XDG_<NAME>_DIR="$HOME/Folder" or an absolute path), keyed by NAME
// ("VIDEOS", "MUSIC", "PICTURES", …), each an absolute path. Comments, blank
// lines, malformed lines and values neither absolute nor under "$HOME" are
// skipped; a later line for the same name wins. Pure.
std::map<std::string, std::string> parse(std::string_view text, const std::string& home);

// The folders of the owner: the desktop's defaults (Desktop, Documents,
// Downloads, Music, Pictures, Public, Templates, Videos under `home`),
// replaced by what `configHome`/user-dirs.dirs says when that file can be
// read (regular file, at most 64 KiB); a folder set to the home folder itself
// is turned off and left out. Reads the disk; any thread.
std::map<std::string, std::string> read(const std::string& home, const std::string& configHome);

// The names (last components) of the media folders among `folders`, in the
// order Videos, Music, Pictures; absent ones are left out. Pure.
std::vector<std::string> mediaFolderNames(const std::map<std::string, std::string>& folders);

}  // namespace zizarer::UserFolders
