// SPDX-License-Identifier: MIT
// The road of items added to the cleanup list one at a time and then cleaned
// up, with a live process table: idle processes the bench starts and stops
// itself, so that every in-use check has a machine's worth of processes to
// walk.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "tools/EventLoopWait.h"

extern char** environ;

namespace onebyone {

// COUNT `sleep` children, each idle until the destructor kills and reaps it.
class IdleProcesses {
public:
    explicit IdleProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            char program[] = "sleep";
            char seconds[] = "3600";
            char* argv[] = {program, seconds, nullptr};
            pid_t pid = -1;
            if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) {
                m_pids.push_back(pid);
            }
        }
    }
    ~IdleProcesses() {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : m_pids) {
            ::waitpid(pid, nullptr, 0);
        }
    }
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;
    size_t size() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

// Answers the cleanup's confirmation with "Move to Trash".
class ConfirmingHeadless : public zizarer::HeadlessPlatform {
public:
    size_t showAlert(const zizarer::AlertRequest& alert) override {
        if (alert.buttons.size() == 2 && alert.buttons[1] == "Move to Trash") {
            return 1;
        }
        return HeadlessPlatform::showAlert(alert);
    }
};

// ITEMS files of 100 bytes directly in `root`.
inline void makeFlatTree(const std::string& root, int items) {
    ::mkdir(root.c_str(), 0755);
    static const char content[100] = {'x'};
    for (int i = 0; i < items; ++i) {
        const std::string path = root + "/item" + std::to_string(i) + ".bin";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        (void)!::write(fd, content, sizeof content);
        ::close(fd);
    }
}

struct Times {
    double staging = 0;  // seconds from the first staging to the last one's end
    double cleanup = 0;  // from the confirmation to the run's end
    size_t staged = 0;
    int walks = 0;  // walks of the staging evidence
    int partialWalks = 0;  // of them, walks of only the processes new since the last whole walk
    std::string progress;
    std::string refusal;  // why the first item left out was not staged
};

// Stages `ids` one at a time, each after the one before has finished, then
// confirms the cleanup of all of them and waits for its end.
inline Times run(zizarer::ExplorerModel& model, const std::vector<int64_t>& ids) {
    const auto wait = [](const std::function<bool()>& done) { zizarer::tools::waitUntil(done, 1); };
    const int walksBefore = diskcore::StagingEvidenceScope::standard()->walks();
    const int partialBefore = diskcore::StagingEvidenceScope::standard()->partialWalks();
    Times times;
    QElapsedTimer timer;
    timer.start();
    for (int64_t id : ids) {
        bool finished = false;
        const size_t before = model.staged().size();
        // The next item is added as soon as the last one's check has
        // finished, as the next click would be: no polling interval between.
        QEventLoop loop;
        model.stage(id, {}, {}, [&] {
            finished = true;
            loop.quit();
        });
        if (!finished) {
            loop.exec();
        }
        wait([&] { return finished && !model.busy(); });
        if (model.staged().size() == before && times.refusal.empty()) {
            times.refusal = model.message() ? *model.message() : model.progress();
        }
    }
    times.staging = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    times.staged = model.staged().size();
    times.walks = diskcore::StagingEvidenceScope::standard()->walks() - walksBefore;
    times.partialWalks = diskcore::StagingEvidenceScope::standard()->partialWalks() - partialBefore;
    timer.restart();
    model.trashStaged();
    wait([&] { return !model.busy(); });
    times.cleanup = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    times.progress = model.progress();
    return times;
}

inline void print(const Times& times, int items, size_t processes) {
    std::printf("%d items one by one with %zu idle processes: %.3f s (staging %.3f s with %d walks of /proc, "
                "%d of them of the new processes alone, cleanup %.3f s; %zu staged)\n  %s\n",
                items, processes, times.staging + times.cleanup, times.staging, times.walks, times.partialWalks,
                times.cleanup, times.staged, times.progress.c_str());
    if (!times.refusal.empty()) {
        std::printf("  the first item not staged: %s\n", times.refusal.c_str());
    }
    std::printf("ROAD_SECONDS %.6f\nROAD_STAGING_SECONDS %.6f\nROAD_CLEANUP_SECONDS %.6f\nROAD_WALKS %d\n"
                "ROAD_PARTIAL_WALKS %d\n",
                times.staging + times.cleanup, times.staging, times.cleanup, times.walks, times.partialWalks);
}

}  // namespace onebyone
