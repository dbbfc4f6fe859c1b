// SPDX-License-Identifier: MIT
// The application's log: one Qt logging category per module ("zizarer.<module>"),
// written through Qt's default message handler (standard error, and the
// desktop's journal where Qt sends it there). A failure the owner is also shown
// as a sentence is logged with its reason, so that it is never dropped unseen.
// Each feature declares its own category beside its module; the session's,
// the settings' and the shell's are here. Any thread.
#pragma once

#include <QLoggingCategory>
#include <exception>
#include <string_view>

namespace zizarer {

// Logs `what` and the reason of `error` (the current exception by default) as
// a warning of `category`: "<what>: <reason>". Call from a catch block or with
// a stored exception; a null `error` logs `what` alone.
// `category` is the function Q_DECLARE_LOGGING_CATEGORY declares (lcSession).
using LogCategory = const QLoggingCategory& (*)();
void logFailure(LogCategory category, std::string_view what,
                const std::exception_ptr& error = std::current_exception());

}  // namespace zizarer

// The scan session: scans, focus, staging, the reviewed cleanup, saved scans.
Q_DECLARE_LOGGING_CATEGORY(lcSession)
// The owner's settings file.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
// The window, its menus, the tray and the launch.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
// Background work: each job that ends with an error, as a debug line.
Q_DECLARE_LOGGING_CATEGORY(lcJobs)
