// SPDX-License-Identifier: MIT
#include "shell/PaintingThreads.h"

#include <QThread>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>

#include "quovaryui/support/RefusedQtThreads.h"

namespace zizarer {

int PaintingThreads::count() {
    int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // An account allowed few threads keeps most of them for the work.
    struct rlimit limit {};
    if (::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        threads = std::clamp(static_cast<int>((static_cast<int64_t>(limit.rlim_cur) - 16) / 4), 1, threads);
    }
    return threads;
}

int PaintingThreads::prepare() { return quovary::startPaintingThreads(count()); }

}  // namespace zizarer
