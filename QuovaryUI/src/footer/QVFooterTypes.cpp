// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVFooterTypes.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quovaryui/footer/QVFooterClient.h"

namespace quovary {

// Supplies the wire names and display texts for the footer's choices, reads screenshot files
// within a size limit, and decides whether a feedback draft can be sent. The raw values go into
// the JSON that QVFooterClient builds, so changing one changes what the service receives. Text
// lengths are measured in graphemes through graphemeCount(), which the client's email check
// shares.
QString rawValue(QVCapture capture) {
    switch (capture) {
        case QVCapture::newsletter:
            return QStringLiteral("newsletter");
        case QVCapture::waitlist:
            return QStringLiteral("waitlist");
        case QVCapture::off:
            break;
    }
    return QStringLiteral("off");
}

// Gives the consent sentence for a capture kind, or no value for off, where nothing is collected.
std::optional<QString> consentCopy(QVCapture capture) {
    switch (capture) {
        case QVCapture::newsletter:
            return QStringLiteral(
                "I agree to receive newsletter emails about this product. I can unsubscribe at "
                "any time.");
        case QVCapture::waitlist:
            return QStringLiteral(
                "I agree to receive early-access and availability emails about this product. I "
                "can unsubscribe at any time.");
        case QVCapture::off:
            break;
    }
    return std::nullopt;
}

QString rawValue(QVFeedbackType type) {
    switch (type) {
        case QVFeedbackType::bug:
            return QStringLiteral("bug");
        case QVFeedbackType::feature:
            return QStringLiteral("feature");
        case QVFeedbackType::feedback:
            break;
    }
    return QStringLiteral("feedback");
}

QString label(QVFeedbackType type) {
    switch (type) {
        case QVFeedbackType::bug:
            return QStringLiteral("Something broke");
        case QVFeedbackType::feature:
            return QStringLiteral("An idea");
        case QVFeedbackType::feedback:
            break;
    }
    return QStringLiteral("General feedback");
}

std::optional<QByteArray> readScreenshotFile(const QString& path) {
    // Non-blocking open: a FIFO or a device chosen by mistake must not hang
    // the caller; only a regular file is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    QFile file;
    // The checks run left to right, so the file is opened only once it is known to be regular and
    // within the limit. After a successful open, file owns the descriptor and closes it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kScreenshotLimit ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // The file may grow between the check and the read.
    const QByteArray bytes = file.read(kScreenshotLimit + 1);
    // Reading one byte past the limit reveals a file that grew: exactly kScreenshotLimit bytes
    // pass, one more is refused.
    if (file.error() != QFileDevice::NoError || bytes.size() > kScreenshotLimit) {
        return std::nullopt;
    }
    return bytes;
}

// Folds a failed read and an empty file into the same empty result; use readScreenshotFile() to
// tell them apart.
QByteArray readScreenshot(const QString& path) {
    return readScreenshotFile(path).value_or(QByteArray());
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // For "ab" the finder stops at 1, then 2, then returns -1, giving 2. Empty text gives 0, and a
    // letter with a combining accent counts once.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// Measures the trimmed texts because feedbackRequest() sends them trimmed: a title of 1 to 120
// graphemes and a description of 4 to 4000. A blank email passes, but one that is filled in must
// be valid.
bool QVFeedbackDraft::isComplete() const {
    const qsizetype titleLength = graphemeCount(title.trimmed());
    const qsizetype descriptionLength = graphemeCount(description.trimmed());
    const QString mail = email.trimmed();
    return titleLength >= 1 && titleLength <= 120 && descriptionLength >= 4 &&
           descriptionLength <= 4000 && (mail.isEmpty() || QVFooterClient::isEmail(mail));
}

}  // namespace quovary
