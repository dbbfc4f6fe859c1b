// SPDX-License-Identifier: MIT
#include "model/VolumeListing.h"

#include <QCoreApplication>
#include <QPointer>

#include "diskcore/volumes/SystemInventory.h"
#include "model/AppLog.h"
#include "model/WorkerThreads.h"

namespace zizarer {

void listVolumesOffThread(QObject* receiver, VolumeLister list,
                          std::function<void(std::vector<diskcore::MountedVolumeInfo>)> deliver) {
    if (!list) {
        list = [] { return diskcore::SystemInventory::mountedVolumes(); };
    }
    // The guard is only read on the interface thread; the worker merely
    // carries it. The application object outlives the shared pool's workers.
    QPointer<QObject> guard(receiver);
    auto job = [guard = std::move(guard), list = std::move(list), deliver = std::move(deliver)]() mutable {
        std::vector<diskcore::MountedVolumeInfo> volumes;
        try {
            volumes = list();
        } catch (...) {
            // The picker then offers no volumes; the reason goes to the log.
            logFailure(lcSession, "Could not list the mounted volumes");
            volumes.clear();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = std::move(guard), deliver = std::move(deliver), volumes = std::move(volumes)]() mutable {
                if (guard) {
                    deliver(std::move(volumes));
                }
            },
            Qt::QueuedConnection);
    };
    // Without a worker to be had the list is made here: its reads of each
    // mount have deadlines of their own, which answer nothing without a
    // thread, so a dead mount cannot hold this thread either.
    if (!sharedWorkers().start(job)) {
        job();
    }
}

}  // namespace zizarer
