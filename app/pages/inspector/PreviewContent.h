// SPDX-License-Identifier: MIT
// What the preview window shows for one file: an image, the first pages of
// a PDF, the head of a text file, or why there is no preview.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "model/PreviewFile.h"

namespace zizarer {

// Where the decoded pictures go: the image's box and the width of a PDF page
// in device-independent pixels, and the screen's pixel ratio.
struct PreviewFit {
    QSize box = QSize(668, 440);
    int pageWidth = 640;
    qreal scale = 1.0;
};

struct PreviewContent {
    enum class Kind { image, pdf, text, none };
    Kind kind = Kind::none;
    QImage image;               // image: scaled down to fit `fit` when larger
    std::vector<QImage> pages;  // pdf: the first kPdfPages pages, `pageWidth` wide
    int pageCount = 0;          // pdf: the pages the document has
    QString text;               // text: plain text, invalid UTF-8 as U+FFFD
    bool truncated = false;     // text: only the head of the file
    QString reason;             // none: the sentence that says why

    static constexpr int64_t kTextCap = PreviewFile::kHeadBytes;
    static constexpr int64_t kImageCap = PreviewFile::kWholeCap;
    static constexpr int kPdfPages = 5;
    // A page taller than this many widths is drawn shrunk to that height.
    static constexpr int kPdfPageAspectCap = 3;

    using Fit = PreviewFit;

    // Decodes what `read` holds, touching no file: an image that Qt reads
    // (images over Qt's allocation limit are refused by the reader), else a
    // PDF that Qt PDF opens, else text when the head holds no NUL byte and
    // reads as text, else none with the reason. Polls `token` between PDF
    // pages (throws CancelledError). Never throws otherwise. Any thread:
    // every object it makes is its own.
    static PreviewContent decode(const PreviewFile& read, const Fit& fit = {},
                                 const diskcore::CancellationToken& token = {});

    // PreviewFile::read of `path`, then decode. Any thread, never the
    // interface thread (it reads the disk).
    static PreviewContent load(const std::string& path, const Fit& fit = {},
                               const diskcore::CancellationToken& token = {});
};

}  // namespace zizarer
