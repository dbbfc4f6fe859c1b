// SPDX-License-Identifier: MIT
#include "pages/inspector/PreviewContent.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

#include "diskcore/foundation/Error.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

// Turns the bytes read from one file into something a window can show: a scaled picture, the first
// pages of a PDF, plain text, or a sentence saying why there is nothing. load reads the file and
// hands the result to decode, which tests for a read fault, then a PDF, then an image, then text.
// A complete PDF returns from decodePdf whatever comes of it, while an image that fails to decode
// still goes through the text test. The token is polled while a PDF loads and before each of its
// pages is drawn.
constexpr int kPdfLoadMilliseconds = 10'000;

// Leaves kind at its default, none, so the window shows the reason alone.
PreviewContent noPreview(const QString& reason) {
    PreviewContent content;
    content.reason = reason;
    return content;
}

QString faultReason(const PreviewFile& read) {
    switch (read.fault) {
    case PreviewFile::Fault::missing:
        return QStringLiteral("The file is no longer where the scan found it.");
    case PreviewFile::Fault::notRegularFile:
        return QStringLiteral("Links, folders, pipes and devices are never opened for a preview.");
    case PreviewFile::Fault::unreadable:
        return qs("The file could not be read: " + diskcore::errnoDescription(read.error) + ".");
    case PreviewFile::Fault::none:
        // decode asks for a reason only when the read is not ok, so the empty string below is just
        // the answer for a read without a fault.
        break;
    }
    return {};
}

std::optional<QImage> decodeImage(const QByteArray& bytes, const PreviewContent::Fit& fit) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With this on, read() applies the turn from the metadata, but size() still gives the stored
    // size, which is why the sizes below are swapped by hand.
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    // The box holds the picture as shown, after a turn its metadata asks for;
    // the reader scales the picture as stored.
    const QSize box = fit.box * fit.scale;
    const QSize stored = reader.size();
    // The flag is also part of the 270 degree rotation, so both quarter turns are caught;
    // mirroring and half turns leave width and height as they are.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    // Pictures that fit are never enlarged, and an unknown stored size skips the scaling. Example:
    // box 668 × 440, stored 4000 × 3000 with a quarter turn is shown as 3000 × 4000, fits as 330 ×
    // 440, and the reader is told 440 × 330.
    if (stored.isValid() && (shown.width() > box.width() || shown.height() > box.height())) {
        const QSize target = shown.scaled(box, Qt::KeepAspectRatio);
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // Makes the device pixels count as screen points: 1336 × 880 pixels at scale 2 take up 668 ×
    // 440.
    image.setDevicePixelRatio(fit.scale);
    return image;
}

// Waits for a document that loads on its own; the worker has no event loop
// of its own, so this one runs until the status settles, the token is set or
// the time is up.
void settleLoading(QPdfDocument& document, const diskcore::CancellationToken& token) {
    // A status that has already settled sends no further change, so without this return the loop
    // below would run until its time limit.
    if (document.status() != QPdfDocument::Status::Loading) {
        return;
    }
    QEventLoop loop;
    // The loop is the context object of both connections, so they end with it and the lambdas
    // cannot run after their captured locals are gone.
    QObject::connect(&document, &QPdfDocument::statusChanged, &loop, [&](QPdfDocument::Status status) {
        if (status != QPdfDocument::Status::Loading) {
            loop.quit();
        }
    });
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Counts ticks, not clock time: at 50 ms each, the 200th tick reaches the limit, later by
        // the clock if ticks are delayed.
        waited += poll.interval();
        if (token.isCancelled() || waited >= kPdfLoadMilliseconds) {
            loop.quit();
        }
    });
    poll.start(50);
    loop.exec();
}

// A page on white, `width` device pixels wide.
QImage renderPage(QPdfDocument& document, int page, int width) {
    const QSizeF points = document.pagePointSize(page);
    // A page that reports no width gets a fixed ratio, which also avoids dividing by zero.
    const double aspect = points.width() > 0 ? points.height() / points.width() : 1.414;
    // At width 640, a page of 600 × 800 points becomes 853 pixels high; a strip of 100 × 1000
    // would need 6400 and is capped at 1920. The lower bound keeps a very flat page from rounding
    // to a height of 0.
    const int height = std::clamp(static_cast<int>(std::lround(width * aspect)), 1,
                                  width * PreviewContent::kPdfPageAspectCap);
    const QImage drawn = document.render(page, QSize(width, height));
    // The drawn page may be transparent where the PDF paints nothing, so it is laid over white. If
    // the render gives a null image, the sheet stays blank.
    QImage sheet(QSize(width, height), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, drawn);
    painter.end();
    return sheet;
}

PreviewContent decodePdf(const QByteArray& bytes, const PreviewContent::Fit& fit,
                         const diskcore::CancellationToken& token) {
    // Declared before the document, so it is destroyed after it: the document reads from this
    // buffer for as long as it is open.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    settleLoading(document, token);
    // settleLoading also returns when the token is set, so cancellation has to be told apart here,
    // before the status is judged. A load that ran out of time is still Loading and ends in the
    // message below.
    token.throwIfCancelled();
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
        return noPreview(document.error() == QPdfDocument::Error::IncorrectPassword
                           ? QStringLiteral("This PDF is protected by a password.")
                           : QStringLiteral("This PDF could not be opened. It may be damaged."));
    }
    PreviewContent content;
    content.kind = PreviewContent::Kind::pdf;
    content.pageCount = document.pageCount();
    const int width = std::max(1, static_cast<int>(std::lround(fit.pageWidth * fit.scale)));
    // A document of 12 pages gives 5 images while pageCount stays 12; the window compares the two
    // to say that more pages exist.
    for (int page = 0; page < std::min(content.pageCount, PreviewContent::kPdfPages); ++page) {
        token.throwIfCancelled();
        QImage image = renderPage(document, page, width);
        image.setDevicePixelRatio(fit.scale);
        content.pages.push_back(std::move(image));
    }
    document.close();
    return content;
}

bool readsAsText(const QByteArray& head) {
    // An empty file counts as text without asking the MIME database, which has a type of its own
    // for empty data. The NUL test also turns away UTF-16 text, where plain Latin letters carry a
    // zero byte.
    return !head.contains('\0') &&
           (head.isEmpty() || QMimeDatabase().mimeTypeForData(head).inherits(QStringLiteral("text/plain")));
}

}  // namespace

PreviewContent PreviewContent::decode(const PreviewFile& read, const Fit& fit,
                                      const diskcore::CancellationToken& token) {
    if (!read.ok()) {
        return noPreview(faultReason(read));
    }
    // True for an image or PDF of which only a part was read. It merely picks the message further
    // down: if the head reads as text, the text is shown all the same.
    const bool tooLarge = read.format != PreviewFile::Format::other && !read.whole;
    if (read.whole && read.format == PreviewFile::Format::pdf) {
        return decodePdf(read.bytes, fit, token);
    }
    bool damagedImage = false;
    if (read.whole && read.format == PreviewFile::Format::image) {
        if (auto image = decodeImage(read.bytes, fit)) {
            PreviewContent content;
            content.kind = Kind::image;
            content.image = std::move(*image);
            return content;
        }
        // Not final yet: bytes marked as an image that turn out to be plain text are still shown
        // as text.
        damagedImage = true;
    }
    const QByteArray head = read.bytes.left(static_cast<qsizetype>(kTextCap));
    if (!readsAsText(head)) {
        if (tooLarge) {
            return noPreview(QStringLiteral("Images and PDFs over 64 MiB are not previewed."));
        }
        return noPreview(damagedImage ? QStringLiteral("This image could not be read. It may be damaged.")
                                    : QStringLiteral("This kind of file has no preview."));
    }
    PreviewContent content;
    content.kind = Kind::text;
    content.text = QString::fromUtf8(head);
    // Compares the size of the file, not of the bytes at hand, since the read may hold only the
    // head. A file of exactly kTextCap bytes is not truncated.
    content.truncated = read.size > kTextCap;
    return content;
}

PreviewContent PreviewContent::load(const std::string& path, const Fit& fit,
                                    const diskcore::CancellationToken& token) {
    return decode(PreviewFile::read(path, token), fit, token);
}

}  // namespace zizarer
