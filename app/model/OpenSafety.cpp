// SPDX-License-Identifier: MIT
#include "model/OpenSafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>
#include <array>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/foundation/Utf8.h"

namespace zizarer::OpenSafety {
namespace {

// As much of a file as the type database looks at.
constexpr qsizetype kContentBytes = 16384;

// Types whose handler runs what it opens, checked with inherits() on every
// reading even when the type's name would place it in a viewer family.
constexpr std::array kRunnableTypes = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/vnd.microsoft.portable-executable",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-ms-shortcut",
    "application/x-mswinurl",
};

// Text types that are handed to an interpreter rather than an editor
// (Windows scripts and registry files through Wine, Java ME descriptors,
// video pointers that fetch and play).
constexpr std::array kRunTextTypes = {
    "text/vbscript",
    "text/vbscript.encode",
    "text/x-ms-regedit",
    "text/x-msdos-batch",
    "text/vnd.sun.j2me.app-descriptor",
    "text/vnd.wap.wmlscript",
    "text/x-google-video-pointer",
};

// Viewer types matched by their own name (or an alias): documents, text
// that is data, plain archives. Not by inheritance: a Java archive is a zip.
constexpr std::array kViewerTypes = {
    // PDF and office documents
    "application/pdf",
    "application/rtf",
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    // text that is data; an empty file
    "text/plain",
    "application/json",
    "application/xml",
    "application/x-yaml",
    "application/x-zerosize",
    // archives
    "application/zip",
    "application/x-tar",
    "application/gzip",
    "application/x-compressed-tar",
    "application/x-bzip",
    "application/x-bzip2",
    "application/x-bzip-compressed-tar",
    "application/x-xz",
    "application/x-xz-compressed-tar",
    "application/x-lzma",
    "application/x-lzma-compressed-tar",
    "application/x-lzip",
    "application/x-lz4",
    "application/zstd",
    "application/x-zstd-compressed-tar",
    "application/x-7z-compressed",
    "application/vnd.rar",
};

// Viewer families named by the start of the type's name.
constexpr std::array kViewerPrefixes = {
    "image/",
    "audio/",
    "video/",
    "application/vnd.oasis.opendocument.",
    "application/vnd.openxmlformats-officedocument.",
};

bool isOneOf(const QString& name, const auto& list) {
    for (const char* entry : list) {
        if (name == QLatin1String(entry)) {
            return true;
        }
    }
    return false;
}

bool isRunnable(const QMimeType& type) {
    for (const char* runnable : kRunnableTypes) {
        if (type.inherits(QLatin1String(runnable))) {
            return true;
        }
    }
    return false;
}

bool isViewerName(const QString& name, const QMimeType& type) {
    if (isOneOf(name, kViewerTypes)) {
        return true;
    }
    for (const char* prefix : kViewerPrefixes) {
        if (name.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    // Source code, markup, logs: the text types under text/plain that no
    // interpreter claims.
    return name.startsWith(QLatin1String("text/")) && type.inherits(QStringLiteral("text/plain")) &&
           !isOneOf(name, kRunTextTypes);
}

bool isViewer(const QMimeType& type) {
    if (!type.isValid() || isRunnable(type)) {
        return false;
    }
    QStringList names = type.aliases();
    names.prepend(type.name());
    for (const QString& name : names) {
        if (isViewerName(name, type)) {
            return true;
        }
    }
    return false;
}

QString fileName(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The path the open descriptor stands for (a link's final target).
std::optional<std::string> targetOf(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (got <= 0 || static_cast<size_t>(got) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(got));
}

std::optional<QByteArray> headOf(int fd) {
    QByteArray bytes(kContentBytes, '\0');
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

// Every reading of the file's type is viewer content.
bool readsAsViewer(const std::vector<QString>& names, const QByteArray& content) {
    const QMimeDatabase db;
    for (const QString& name : names) {
        for (const QMimeType& type : db.mimeTypesForFileName(name)) {
            if (!isViewer(type)) {
                return false;
            }
        }
    }
    const QMimeType combined = db.mimeTypeForFileNameAndData(names.front(), content);
    if (!isViewer(combined)) {
        return false;
    }
    const QMimeType byContent = db.mimeTypeForData(content);
    return !isRunnable(byContent) && (isViewer(byContent) || byContent.isDefault() || combined.inherits(byContent.name()));
}

}  // namespace

OpenAction decide(const std::string& path) {
    if (path.empty() || !diskcore::utf8::isValid(path)) {
        return OpenAction::reveal;
    }
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {  // follows links: the target decides
        return OpenAction::reveal;
    }
    if (S_ISDIR(seen.st_mode)) {
        return OpenAction::open;
    }
    if (!S_ISREG(seen.st_mode)) {
        return OpenAction::reveal;
    }
    const diskcore::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_dev != seen.st_dev || info.st_ino != seen.st_ino ||
        !S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return OpenAction::reveal;
    }
    std::vector<QString> names{fileName(path)};
    if (const auto target = targetOf(fd.get()); target && *target != path) {
        if (!diskcore::utf8::isValid(*target)) {
            return OpenAction::reveal;
        }
        names.push_back(fileName(*target));
    }
    const auto content = headOf(fd.get());
    if (!content) {
        return OpenAction::reveal;
    }
    return readsAsViewer(names, *content) ? OpenAction::open : OpenAction::reveal;
}

}  // namespace zizarer::OpenSafety
