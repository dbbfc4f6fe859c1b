// SPDX-License-Identifier: MIT
#include "model/AppLog.h"

#include "model/BackgroundJobs.h"

// Defines four categories that are enabled from info level up, so debug lines need a logging rule
// to appear. logFailure writes warnings, adding the reason when there is an error.
Q_LOGGING_CATEGORY(lcSession, "zizarer.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "zizarer.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShell, "zizarer.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(lcJobs, "zizarer.jobs", QtInfoMsg)

namespace zizarer {

void logFailure(LogCategory category, std::string_view what, const std::exception_ptr& error) {
    if (!category().isWarningEnabled()) {
        return;
    }
    // The size is passed because a string_view need not end in a null.
    const QByteArray text = QByteArray(what.data(), static_cast<qsizetype>(what.size()));
    if (error) {
        qCWarning(category).noquote() << text + ": " + QByteArray::fromStdString(describe(error));
    } else {
        qCWarning(category).noquote() << text;
    }
}

}  // namespace zizarer
