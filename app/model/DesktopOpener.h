// SPDX-License-Identifier: MIT
// Handing a location (a URI such as "trash:///", a folder, a file) to the
// desktop's own opener through the one child-process runner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/process/TrustedPrograms.h"
#include "diskcore/process/ProcessRunner.h"

namespace zizarer {

// Tries the desktop's openers in order: `gio open LOCATION`, then
// `xdg-open LOCATION` (run through `setsid --wait` where setsid exists, so a
// handler that xdg-open keeps in its foreground is in a session of its own
// and outlives the deadline). Each is found in PATH and run through the
// runner with a deadline; its exit status decides. A run whose deadline
// passes counts as opened only for xdg-open behind setsid (its handler is
// up and showing); anything else that runs past it has not answered.
// Any thread (it holds no state but what it was given).
class DesktopOpener {
public:
    // Finds a program by name in PATH: its absolute path, or empty.
    using ProgramLookup = std::function<std::string(const std::string& name)>;

    explicit DesktopOpener(const diskcore::ProcessRunner& runner = diskcore::ChildProcessRunner::shared(),
                           ProgramLookup lookup = {}, double deadlineSeconds = 8.0);

    // True when one of the openers took `location`; false when none is
    // installed or every one declined (no handler for its type).
    bool open(const std::string& location) const;

    // The programs a call to open() runs, in order, as full argument
    // vectors (the program's path first); those not installed are left out.
    std::vector<std::vector<std::string>> attempts(const std::string& location) const;

    // The lookup open() uses by default: findTrusted with this process's
    // PATH.
    static std::string findInPath(const std::string& name);
    // `name` in the system's folders, then the absolute entries of
    // `pathVariable`, as the trusted-program lookup finds it (a copy another
    // account could have placed is passed over, and logged); empty when none.
    static std::string findTrusted(const std::string& name, const std::optional<std::string>& pathVariable,
                                   const diskcore::TrustedPrograms::PresenceTest& present);

private:
    const diskcore::ProcessRunner& m_runner;
    ProgramLookup m_lookup;
    double m_deadline;
};

}  // namespace zizarer
