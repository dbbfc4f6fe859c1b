// SPDX-License-Identifier: MIT
// The bytes of a scanned file that the preview window decodes, read safely
// and within bounds.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

#include "diskcore/foundation/CancellationToken.h"

namespace zizarer {

// What was read of one file for its preview.
struct PreviewFile {
    // What the name and the first bytes say the file is.
    enum class Format { image, pdf, other };
    // Why nothing was read.
    enum class Fault {
        none,
        missing,         // nothing stands at the path any more
        notRegularFile,  // a symbolic link, folder, FIFO, device or socket
        unreadable,      // it could not be opened or read (`error` says why)
    };

    Fault fault = Fault::none;
    int error = 0;  // the errno of `unreadable`
    Format format = Format::other;
    int64_t size = 0;      // the file's size when it was opened
    QByteArray bytes;      // the whole file, or its first kHeadBytes
    bool whole = false;    // `bytes` hold every byte of the file

    bool ok() const { return fault == Fault::none; }

    // The head every file is read to; a text preview shows at most this.
    static constexpr int64_t kHeadBytes = 64 * 1024;
    // An image or a PDF is read whole up to this size; a larger one only
    // to its head.
    static constexpr int64_t kWholeCap = 64 * 1024 * 1024;

    // Reads `path` (the raw bytes of the name, so any name works) through
    // one descriptor opened with O_NOFOLLOW|O_NONBLOCK: a final symbolic
    // link, a FIFO or a device is refused without blocking, and only a
    // regular file is read. The first kHeadBytes always; the rest only when
    // the name and those bytes read as an image or a PDF and the file holds
    // at most kWholeCap bytes. Polls `token` between chunks (throws
    // CancelledError). Never throws otherwise. Any thread.
    static PreviewFile read(const std::string& path, const diskcore::CancellationToken& token = {});
};

}  // namespace zizarer
