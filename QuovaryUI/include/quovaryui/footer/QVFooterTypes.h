// SPDX-License-Identifier: MIT
// The records the footer's forms share with its web client: what the sign-up
// card collects, the feedback draft, the client's results and errors.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace quovary {

// What the sign-up card collects.
enum class QVCapture { newsletter, waitlist, off };

// "newsletter", "waitlist", "off".
QString rawValue(QVCapture capture);
// The consent sentence of a sign-up; absent for `off`.
std::optional<QString> consentCopy(QVCapture capture);

enum class QVFeedbackType { bug, feature, feedback };
inline constexpr std::array<QVFeedbackType, 3> kFeedbackTypes = {
    QVFeedbackType::bug, QVFeedbackType::feature, QVFeedbackType::feedback};

// "bug", "feature", "feedback".
QString rawValue(QVFeedbackType type);
// "Something broke", "An idea", "General feedback".
QString label(QVFeedbackType type);

// One feedback report as the user wrote it. `email` is empty when the sender
// wants no reply; `screenshot` empty means none.
struct QVFeedbackDraft {
    QVFeedbackType type = QVFeedbackType::feedback;
    QString title;
    QString description;
    QString email;
    QByteArray screenshot;

    // Each text trimmed of white space: the title holds 1-120 characters, the
    // description 4-4000, the e-mail is empty or an address (isEmail).
    // Characters are user-perceived characters, not code units.
    bool isComplete() const;

    bool operator==(const QVFeedbackDraft&) const = default;
};

enum class QVFooterResult { sent, preview };

// Why a send did not happen. `transport` carries the transport's own message;
// `http` the status (0 when the answer was not HTTP).
struct QVFooterError {
    enum class Kind { http, consentRequired, invalidInput, unreachable, transport };
    Kind kind = Kind::unreachable;
    int status = 0;
    QString message;

    bool operator==(const QVFooterError&) const = default;
};

// The outcome of a sign-up or a feedback send: a result or an error.
struct QVFooterOutcome {
    std::optional<QVFooterResult> result;
    QVFooterError error;

    bool isSent() const { return result == QVFooterResult::sent; }
    bool isPreview() const { return result == QVFooterResult::preview; }
};

// The largest screenshot a report carries.
inline constexpr qint64 kScreenshotLimit = 10 * 1024 * 1024;
// A chosen screenshot file read whole; empty (as if none was chosen) when it
// cannot be read or is larger than kScreenshotLimit, which is not read at all.
QByteArray readScreenshot(const QString& path);
// The same read, telling an unreadable or oversized file (absent) from an
// empty one (present, empty). Only a regular file is read; opening never
// blocks (a FIFO is refused, not waited on).
std::optional<QByteArray> readScreenshotFile(const QString& path);

// Number of user-perceived characters (grapheme clusters) of `text`.
qsizetype graphemeCount(const QString& text);

}  // namespace quovary
