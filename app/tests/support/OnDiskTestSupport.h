// SPDX-License-Identifier: MIT
// Fixtures of the model tests that remove real files: process fakes for the
// preflight and a private data home with its own Trash.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/CleanupEngine.h"
#include "model/ExplorerServices.h"

namespace zizarer::test {

// No process of the user holds anything: the in-use part of the preflight
// passes without reading this machine's /proc.
class NoProcesses : public diskcore::ProcessTable {
public:
    void forEachUse(uid_t, const std::function<bool(const diskcore::ProcessFileUse&)>&,
                    const diskcore::CancellationToken& cancel) const override {
        cancel.throwIfCancelled();
    }
    std::vector<diskcore::ProcessExecutable> executables(std::optional<uid_t>,
                                                         const diskcore::CancellationToken&) const override {
        return {};
    }
};

// Every command answers nothing.
class SilentRunner : public diskcore::ProcessRunner {
public:
    diskcore::ProcessResult run(const diskcore::ProcessRequest&, const diskcore::CancellationToken&) const override {
        return {};
    }
};

// XDG_DATA_HOME is `path` while this lives, then what it was before.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::string& path) {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            m_previous = previous;
        }
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (m_previous) {
            ::setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    std::optional<std::string> m_previous;
};

// The home Trash of the current XDG_DATA_HOME, with the real mount points
// and clock.
inline std::unique_ptr<diskcore::FreedesktopTrash> homeTrashOfEnvironment() {
    diskcore::FreedesktopTrashOptions options;
    options.homeTrash = diskcore::FreedesktopTrash::homeTrashDirectory();
    options.uid = ::getuid();
    options.topDirectory = [](const std::string& real) {
        return diskcore::FreedesktopTrash::mountTopDirectory(real);
    };
    options.now = [] { return diskcore::Date::now(); };
    return std::make_unique<diskcore::FreedesktopTrash>(std::move(options));
}

// The cleanup's preflight with `table` and `runner` in place of this
// machine's processes and commands, and `temporaryFolder` as the temporary
// folder; both must outlive it.
inline ExplorerServices::PreflightFunction preflightWith(const diskcore::ProcessTable& table,
                                                         const diskcore::ProcessRunner& runner,
                                                         std::string temporaryFolder) {
    return [&table, &runner, temporaryFolder](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                              const AcknowledgedReviews& acknowledged,
                                              const std::vector<std::string>& excluded,
                                              const std::set<int64_t>& regenerable, const std::string& home,
                                              const diskcore::CancellationToken& cancel) {
        diskcore::CleanupActiveUse::Sources sources{table, runner, ::getuid(), temporaryFolder};
        CleanupPreflight::validate(ids, scan, acknowledged, excluded, regenerable, home, cancel, sources);
    };
}

// The id of the node at `path` in `scan`, or -1 (a failure of the test).
inline int64_t nodeAtPath(const diskcore::ScanResult& scan, const std::string& path) {
    for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        if (scan.path(id) == path) {
            return id;
        }
    }
    ADD_FAILURE() << path << " was not scanned";
    return -1;
}

}  // namespace zizarer::test
