// SPDX-License-Identifier: MIT
#include "model/DesktopOpener.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/process/TrustedPrograms.h"

namespace zizarer {

namespace {

Q_LOGGING_CATEGORY(lcOpener, "zizarer.opener")

}  // namespace

DesktopOpener::DesktopOpener(const diskcore::ProcessRunner& runner, ProgramLookup lookup, double deadlineSeconds)
    : m_runner(runner), m_lookup(lookup ? std::move(lookup) : ProgramLookup(&DesktopOpener::findInPath)),
      m_deadline(deadlineSeconds) {}

std::string DesktopOpener::findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    return findTrusted(name, path ? std::optional<std::string>(path) : std::nullopt,
                       diskcore::TrustedPrograms::isExecutableFile);
}

std::string DesktopOpener::findTrusted(const std::string& name, const std::optional<std::string>& pathVariable,
                                       const diskcore::TrustedPrograms::PresenceTest& present) {
    // The system's folders first, then the absolute entries of PATH; a copy
    // another account could have placed is passed over and said.
    const diskcore::ProgramSearch search =
        diskcore::TrustedPrograms::find(name, diskcore::TrustedPrograms::searchFolders({}, pathVariable), present);
    if (!search.skipped.empty()) {
        qCWarning(lcOpener, "%s", search.skippedSentence().c_str());
    }
    return search.program.value_or(std::string());
}

std::vector<std::vector<std::string>> DesktopOpener::attempts(const std::string& location) const {
    std::vector<std::vector<std::string>> runs;
    if (const std::string gio = m_lookup("gio"); !gio.empty()) {
        runs.push_back({gio, "open", location});
    }
    if (const std::string xdgOpen = m_lookup("xdg-open"); !xdgOpen.empty()) {
        if (const std::string setsid = m_lookup("setsid"); !setsid.empty()) {
            runs.push_back({setsid, "--wait", xdgOpen, location});
        } else {
            runs.push_back({xdgOpen, location});
        }
    }
    return runs;
}

bool DesktopOpener::open(const std::string& location) const {
    for (const auto& run : attempts(location)) {
        diskcore::ProcessRequest request;
        request.executable = run.front();
        request.arguments.assign(run.begin() + 1, run.end());
        // The handler a program starts inherits its output: the null device,
        // never a pipe that closes under it once the run is over.
        const diskcore::UniqueFd nullDevice(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        request.outputDescriptor = nullDevice.get();
        request.timeLimit = m_deadline;
        try {
            const diskcore::ProcessResult result = m_runner.run(request, diskcore::CancellationToken());
            if (result.isSuccess()) {
                return true;
            }
            const bool detachedHandler = run.size() == 4 && run[1] == "--wait";
            const std::string& program = detachedHandler ? run[2] : run.front();
            if (result.timedOut && detachedHandler) {
                // xdg-open waits for a handler it started in its foreground;
                // that handler lives on in its own session.
                return true;
            }
            qCInfo(lcOpener, "%s did not open %s (status %d%s)", program.c_str(), location.c_str(), result.status,
                   result.timedOut ? ", no answer in time" : "");
        } catch (const std::exception& e) {
            qCWarning(lcOpener, "%s could not be started: %s", run.front().c_str(), e.what());
        }
    }
    return false;
}

}  // namespace zizarer
