// SPDX-License-Identifier: MIT
// The sentences the footer's forms show.
#pragma once

#include <QString>

#include "quovaryui/footer/QVFooterTypes.h"

namespace quovary::QVFooterCopy {

inline QString sending() {
    // The escape puts one ellipsis character into the UTF-16 literal, whatever encoding the source
    // is read in.
    return QStringLiteral("Sending\u2026");
}
inline QString preview() {
    return QStringLiteral("Preview only: this demo has no project key, so nothing was sent.");
}
inline QString failed() {
    return QStringLiteral("That did not send. Please try again in a moment.");
}
inline QString unreachable() {
    return QStringLiteral(
        "Couldn't reach Quovary, so nothing was sent. Please try again in a moment.");
}
inline QString subscribed() {
    return QStringLiteral("You're on the list.");
}
inline QString feedbackConsent() {
    return QStringLiteral("I agree to send this feedback and the page details to Quovary.");
}
inline QString feedbackNote() {
    // Adjacent literals join into one string, so the space that ends the first piece is what
    // separates "you" from "attach".
    return QStringLiteral(
        "Sends what you write, the app and screen name (never your data), and anything you "
        "attach.");
}
inline QString feedbackSent(const QString& product) {
    // The name goes in unchanged between the two pieces: "Larkspool" gives "Thanks, it reached the
    // person who builds Larkspool."
    return QStringLiteral("Thanks, it reached the person who builds ") + product +
           QStringLiteral(".");
}
// `unreachable` for an unreachable error, `failed` for every other error.
inline QString failure(const QVFooterError& error) {
    // Only `kind` is looked at, so status 404 and status 500 read the same and the transport's
    // message isn't shown. A default-constructed error has kind `unreachable`, so check the
    // outcome's `result` before asking for this sentence.
    return error.kind == QVFooterError::Kind::unreachable ? unreachable() : failed();
}

}  // namespace quovary::QVFooterCopy
