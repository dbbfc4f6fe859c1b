// SPDX-License-Identifier: MIT
#include "model/OpenSafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <array>
#include <climits>
#include <optional>

#include "diskcore/foundation/Utf8.h"

namespace zizarer::OpenSafety {
namespace {

// Content types whose default handler runs the file (or installs and runs
// it), by name or by what they inherit from. Native programs are told by
// their header: the content types of scripts inherit
// "application/x-executable", and a script without an execute bit opens in
// the text editor, so scripts are judged by the bit.
constexpr std::array kRunnableTypes = {
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/vnd.microsoft.portable-executable",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-java-archive",
};

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

// The first bytes of a regular file, or nothing when it cannot be read.
std::optional<std::string> head(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes(4, '\0');
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

}  // namespace

OpenAction decide(const std::string& path) {
    if (path.empty() || !diskcore::utf8::isValid(path)) {
        return OpenAction::reveal;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {  // follows links: the target decides
        return OpenAction::reveal;
    }
    if (S_ISDIR(info.st_mode)) {
        return OpenAction::open;
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return OpenAction::reveal;
    }
    char resolved[PATH_MAX];
    const std::string target = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    for (const std::string& name : {path, target}) {
        for (const char* suffix : {".desktop", ".appimage", ".jar", ".exe", ".msi", ".bat", ".cmd", ".com"}) {
            if (endsWithNoCase(name, suffix)) {
                return OpenAction::reveal;
            }
        }
    }
    const auto bytes = head(path);
    if (!bytes) {
        return OpenAction::reveal;
    }
    if (bytes->rfind("\x7f"
                     "ELF",
                     0) == 0 ||
        bytes->rfind("MZ", 0) == 0) {
        return OpenAction::reveal;
    }
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    for (const char* runnable : kRunnableTypes) {
        if (type.inherits(QString::fromLatin1(runnable))) {
            return OpenAction::reveal;
        }
    }
    return OpenAction::open;
}

}  // namespace zizarer::OpenSafety
