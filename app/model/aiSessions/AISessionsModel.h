// SPDX-License-Identifier: MIT
// The model of the AI Sessions page: runs the transcript inventory off the
// interface thread and publishes its report.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diskcore/aisessions/AISessionInventory.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"

namespace zizarer {

// Lives on the interface thread; every member is called there. Each load()
// takes a new generation; only the newest run publishes, so a slow run
// overtaken by a newer one never overwrites it. `changed()` follows every
// change of report, loading or errorMessage.
class AISessionsModel : public QObject {
    Q_OBJECT
public:
    // The inventory to run; called on a worker thread with the run's token.
    using Discover =
        std::function<diskcore::AISessionInventoryReport(const diskcore::CancellationToken&)>;
    // A published report: immutable and shared by whoever shows it (the
    // list, the archive section, an estimate), so a new report replaces the
    // pointer and never copies records. Holders keep it alive; a view into
    // its records must hold it too. When the last holder lets go on the
    // interface thread, the report is freed on a worker
    // (makeFreedOffInterfaceThread).
    using Report = std::shared_ptr<const diskcore::AISessionInventoryReport>;

    static constexpr const char* kFailure =
        "zizarer couldn\u2019t finish inventorying local AI history. Try Refresh after checking "
        "folder access.";

    // The application's inventory: realpath($HOME) taken on every call,
    // 250,000 entries and 20,000 sessions.
    static Discover standardDiscover();

    explicit AISessionsModel(Discover discover = standardDiscover(), QObject* parent = nullptr);

    // The last report; null before the first one. A new report is a new
    // pointer; the one it replaces lives on while anyone holds it.
    const Report& report() const { return m_inventory.value; }
    bool loading() const { return m_inventory.loading; }
    const std::optional<std::string>& errorMessage() const { return m_inventory.error; }
    int64_t loadGeneration() const { return m_loadGeneration; }
    // Goes up by one each time a report is published.
    int64_t reportVersion() const { return m_reportVersion; }

    // Starts a run; an earlier run still going is cancelled and its result
    // dropped. The report is kept while the run goes.
    void load();
    // Cancels the current run (the page went away); publishes nothing but
    // the end of loading.
    void cancel();
    void waitForIdle() { m_jobs.waitForIdle(); }

signals:
    void changed();

private:
    Discover m_discover;
    Loadable<Report> m_inventory;
    int64_t m_loadGeneration = 0;
    int64_t m_reportVersion = 0;
    JobHandle m_current;
    BackgroundJobs m_jobs{this, 2};
};

}  // namespace zizarer
