// SPDX-License-Identifier: MIT
// The inventory of installed applications the Applications page shows, its
// order and status, and the reviewed removal of one AppImage.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/BackgroundJobs.h"
#include "model/Loadable.h"
#include "model/applications/InstalledApplicationsEngine.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

class FeatureHost;

enum class ApplicationSort { name, size, lastUsed };

// "Name", "Size", "Last use"; and back (nothing for another text).
const char* applicationSortRawValue(ApplicationSort sort);
std::optional<ApplicationSort> applicationSortFromRaw(const std::string& text);

// One open removal review: the application and its prepared plan.
struct InstalledApplicationRemovalReview {
    QUuid id;
    InstalledApplication application;
    std::shared_ptr<const ApplicationRemovalPlan> plan;
};

// Made by the applications module with the session. Discovery and
// measuring run on the owner's workers, one application at a time; only the
// refresh whose generation is current publishes. Each piece of work holds a
// ticket of the owner's work coordinator while it runs (the move to the
// Trash as storage work). Interface thread only.
class InstalledApplicationsModel : public QObject {
    Q_OBJECT

public:
    InstalledApplicationsModel(FeatureHost& host, InstalledApplicationsEngine engine, QObject* parent = nullptr);
    ~InstalledApplicationsModel() override;

    // The inventory: loading while apps are discovered and measured; the
    // error is the failure of the last refresh (the previous apps stay).
    const Loadable<std::vector<InstalledApplication>>& inventory() const { return m_inventory; }
    const std::vector<InstalledApplication>& apps() const { return m_inventory.value; }
    const std::vector<InstalledApplication>& sortedApps() const { return m_sortedApps; }
    ApplicationSort sort() const { return m_sort; }
    bool ascending() const { return m_ascending; }
    // Where the system records no last use, a sort by it is refused (the
    // order stays as it was).
    void setSort(ApplicationSort sort);
    // Whether the system records when an application was last used.
    bool recordsLastUse() const { return static_cast<bool>(m_engine.lastUsed); }
    void setAscending(bool ascending);
    bool loading() const { return m_inventory.loading; }
    const std::string& status() const { return m_status; }
    bool hasLoaded() const { return m_hasLoaded; }
    // The sum of the measured sizes, each Debian package or Flatpak app
    // counted once however many entries it has.
    int64_t measuredBundleBytes() const;
    // "A to Z", "Largest first", "Newest first" and their reverses.
    std::string orderLabel() const;

    // Whether the page groups the apps by category: the owner's choice, kept
    // in the session's settings (grouped unless turned off). A write that fails is logged ("zizarer.settings") and the choice stays in
    // effect for the session.
    static constexpr const char* kGroupKey = "applicationsGroupByCategory";
    bool groupsByCategory() const;
    void setGroupsByCategory(bool grouped);

    // Discovers and measures again, abandoning a running refresh; does
    // nothing while a removal review is prepared or open (but runs during
    // the move that ends one).
    void refresh();
    // Abandons the running refresh: "Size calculation paused. Refresh to
    // continue."
    void cancel();

    // The removal review.
    const std::optional<InstalledApplicationRemovalReview>& removalReview() const { return m_removalReview; }
    const std::optional<std::string>& preparingRemovalID() const { return m_preparingRemovalID; }
    bool movingApplication() const { return m_movingApplication; }
    const std::optional<std::string>& removalNotice() const { return m_removalNotice; }
    const std::optional<std::string>& removalError() const { return m_removalError; }
    bool removalBusy() const { return m_preparingRemovalID || m_movingApplication || m_removalReview; }
    // Why `app` cannot be moved to the Trash now, or nothing.
    std::optional<std::string> removalBlockReason(const InstalledApplication& app) const;
    void reviewRemoval(const InstalledApplication& app);
    // Moves the open review's AppImage (and its entries) to the Trash after
    // its checks; `onRemoved` gets the moved path.
    void confirmRemoval(const QUuid& reviewID, std::function<void(const std::string&)> onRemoved = {});
    void cancelRemoval();

    // Reads the running programs every 2 s off the interface thread while
    // on (the page turns it on while it is visible).
    void setWatchingRunning(bool on);
    // Reads them once now (tests).
    void refreshRunning();

    // Screenshot and test states.
    void showInventory(std::vector<InstalledApplication> apps, std::string status, bool loading = false);
    void showRemovalReview(InstalledApplicationRemovalReview review, std::optional<std::string> error = {});

signals:
    void changed();

private:
    void rebuildOrder();
    bool before(const InstalledApplication& a, const InstalledApplication& b) const;
    void measureNext(QUuid generation, size_t index, int unavailable);
    void failRefresh(QUuid generation, bool cancelled, const std::exception_ptr& error = nullptr);
    // Ends the move that could not go ahead with `error`.
    void stopMove(std::string error);
    void finishMove(const InstalledApplicationRemovalReview& review, const std::function<void(const std::string&)>& onRemoved);

    FeatureHost& m_host;
    InstalledApplicationsEngine m_engine;
    Loadable<std::vector<InstalledApplication>> m_inventory;
    std::vector<InstalledApplication> m_sortedApps;
    ApplicationSort m_sort = ApplicationSort::size;
    bool m_ascending = false;
    std::string m_status = "Discovering installed apps…";
    JobHandle m_task;
    QUuid m_generation = QUuid::createUuid();
    bool m_hasLoaded = false;
    std::optional<InstalledApplicationRemovalReview> m_removalReview;
    std::optional<std::string> m_preparingRemovalID;
    bool m_movingApplication = false;
    std::optional<std::string> m_removalNotice;
    std::optional<std::string> m_removalError;
    JobHandle m_removalTask;
    QUuid m_removalGeneration = QUuid::createUuid();
    diskcore::RunningApplications m_running;
    QTimer m_runningTimer;
    bool m_runningPending = false;
    // Registered with the owner's work coordinator: discovery and sizes, the
    // preparation or the move of a removal, the read of the running programs.
    WorkTicket m_inventoryWork;
    WorkTicket m_removalWork;
    WorkTicket m_runningWork;
};

}  // namespace zizarer
