// SPDX-License-Identifier: MIT
#include "model/PreviewFile.h"

#include <fcntl.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"

namespace zizarer {
namespace {

// Reads a file for preview in up to two stages over one descriptor. A head of at most kHeadBytes
// comes first, and its bytes together with the name decide the format. An image or PDF within
// kWholeCap is then read to its end. Both stages append to the same byte array, so the second
// continues at the offset where the first stopped. A refusal returns a fresh value with its fault
// and no bytes.
constexpr int64_t kChunkBytes = 1024 * 1024;

PreviewFile refusedPreview(PreviewFile::Fault fault, int error = 0) {
    PreviewFile file;
    file.fault = fault;
    file.error = error;
    return file;
}

// Appends up to `until` bytes in total from `fd` to `bytes`; false when a
// read failed (errno set). Stops early at the end of the file.
bool readUpTo(diskcore::FileLayer& layer, int fd, QByteArray& bytes, int64_t until,
              const diskcore::CancellationToken& token) {
    // `until` is a total, so bytes already held count towards it. A 2621440-byte image enters the
    // second stage with 65536 bytes and takes chunks of 1048576, 1048576 and 458752.
    while (bytes.size() < until) {
        token.throwIfCancelled();
        const qsizetype at = bytes.size();
        const int64_t want = std::min<int64_t>(kChunkBytes, until - at);
        bytes.resize(at + static_cast<qsizetype>(want));
        const ssize_t got = layer.read(fd, bytes.data() + at, static_cast<size_t>(want));
        // An interrupted read delivered nothing: the array shrinks back to its old end before the
        // retry, or the unfilled tail would count as file content.
        if (got < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        bytes.resize(at + std::max<qsizetype>(0, got));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
    }
    return true;
}

PreviewFile::Format formatOf(const std::string& path, const QByteArray& head) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const QString name = QString::fromUtf8(path.data() + start, static_cast<qsizetype>(path.size() - start));
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, head);
    if (type.inherits(QStringLiteral("application/pdf"))) {
        return PreviewFile::Format::pdf;
    }
    if (type.name().startsWith(QLatin1String("image/"))) {
        return PreviewFile::Format::image;
    }
    return PreviewFile::Format::other;
}

}  // namespace

PreviewFile PreviewFile::read(const std::string& path, const diskcore::CancellationToken& token) {
    diskcore::FileLayer& layer = diskcore::FileLayer::system();
    diskcore::files::StoredFile opened =
        diskcore::files::openStoredFile(layer, AT_FDCWD, path, std::numeric_limits<size_t>::max());
    if (opened.missing()) {
        return refusedPreview(Fault::missing);
    }
    // ELOOP is what an open with O_NOFOLLOW reports for a final symbolic link, so it joins the
    // other non-regular files.
    if (opened.fault == diskcore::files::StoredFileFault::notRegularFile ||
        (opened.fault == diskcore::files::StoredFileFault::cannotOpen && opened.error == ELOOP)) {
        return refusedPreview(Fault::notRegularFile);
    }
    if (!opened.ok()) {
        // EIO fills in when no errno was recorded, so this fault always carries a nonzero error.
        return refusedPreview(Fault::unreadable, opened.error != 0 ? opened.error : EIO);
    }
    PreviewFile file;
    file.size = opened.status.st_size;
    const int fd = opened.fd.get();
    if (!readUpTo(layer, fd, file.bytes, std::min(file.size, kHeadBytes), token)) {
        return refusedPreview(Fault::unreadable, errno);
    }
    file.format = formatOf(path, file.bytes);
    if (file.format != Format::other && file.size > kHeadBytes && file.size <= kWholeCap &&
        !readUpTo(layer, fd, file.bytes, file.size, token)) {
        return refusedPreview(Fault::unreadable, errno);
    }
    // Compared with the size at opening: a file that shrank meanwhile is not whole, while an empty
    // one is (0 >= 0).
    file.whole = file.bytes.size() >= file.size;
    return file;
}

}  // namespace zizarer
