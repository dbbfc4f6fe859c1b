// SPDX-License-Identifier: MIT
#include "model/applications/InstalledApplicationsModel.h"

#include <algorithm>
#include <set>

#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "model/AppLog.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/SettingWrite.h"
#include "model/applications/ApplicationGroups.h"
#include "model/applications/ApplicationsModule.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

namespace {

// Keeps the list of installed applications, measures their sizes and moves a reviewed app to the
// Trash. A refresh discovers the apps on a worker, shows them, then measures them one after
// another, each result starting the next. Removal has two steps: reviewRemoval prepares a plan and
// opens a review, and confirmRemoval checks that plan again before the move. Discovery and removal
// have separate tasks and generations, so either can be cancelled alone, and a callback whose
// generation has passed is refused. Both use m_running, the latest reading of running programs.
constexpr const char* kDiscovering = "Discovering installed apps…";
constexpr const char* kPaused = "Size calculation paused. Refresh to continue.";

using diskcore::ApplicationDiscovery::compareNames;

// Debian packages and Flatpak apps are counted once in totals.
std::string sizeGroup(const InstalledApplication& app) {
    switch (app.kind) {
    case ApplicationKind::debianPackage: return "deb:" + app.package;
    case ApplicationKind::flatpak: return "flatpak:" + app.id;
    default: return "path:" + app.id;
    }
}

}  // namespace

bool InstalledApplicationsModel::groupsByCategory() const {
    // Grouping is on until the user has stored a choice.
    return m_host.defaults().boolValue(kGroupKey).value_or(true);
}

void InstalledApplicationsModel::setGroupsByCategory(bool grouped) {
    writeSetting(m_host.defaults(), kGroupKey, grouped);
}

const char* applicationSortRawValue(ApplicationSort sort) {
    switch (sort) {
    case ApplicationSort::name: return "Name";
    case ApplicationSort::size: return "Size";
    case ApplicationSort::lastUsed: return "Last use";
    }
    return "Name";
}

std::optional<ApplicationSort> applicationSortFromRaw(const std::string& text) {
    // Compares with the strings applicationSortRawValue writes, so both directions stay in step. A
    // new sort must be added to this list too, or its stored name will not be read back.
    for (auto sort : {ApplicationSort::name, ApplicationSort::size, ApplicationSort::lastUsed}) {
        if (text == applicationSortRawValue(sort)) {
            return sort;
        }
    }
    return std::nullopt;
}

InstalledApplicationsModel::InstalledApplicationsModel(FeatureHost& host, InstalledApplicationsEngine engine,
                                                       QObject* parent)
    : QObject(parent), m_host(host), m_engine(std::move(engine)) {
    // The timer is only set up here; setWatchingRunning starts it.
    m_runningTimer.setInterval(2000);
    connect(&m_runningTimer, &QTimer::timeout, this, &InstalledApplicationsModel::refreshRunning);
}

InstalledApplicationsModel::~InstalledApplicationsModel() {
    m_task.cancel();
    m_removalTask.cancel();
}

void InstalledApplicationsModel::setSort(ApplicationSort sort) {
    if (sort == ApplicationSort::lastUsed && !recordsLastUse()) {
        return;
    }
    // The direction is left as it was when the sort changes.
    m_sort = sort;
    rebuildOrder();
}

void InstalledApplicationsModel::setAscending(bool ascending) {
    m_ascending = ascending;
    rebuildOrder();
}

int64_t InstalledApplicationsModel::measuredBundleBytes() const {
    std::set<std::string> counted;
    int64_t total = 0;
    for (const auto& app : m_inventory.value) {
        // The size is tested before the key is inserted, so an entry without a size does not claim
        // its group. If two entries of package "foo" are listed and just the second has 50 bytes,
        // the total still gains 50; if both have 50, it gains 50 once.
        if (app.allocatedBytes && counted.insert(sizeGroup(app)).second) {
            total += *app.allocatedBytes;
        }
    }
    return total;
}

std::string InstalledApplicationsModel::orderLabel() const {
    switch (m_sort) {
    case ApplicationSort::name: return m_ascending ? "A to Z" : "Z to A";
    case ApplicationSort::size: return m_ascending ? "Smallest first" : "Largest first";
    case ApplicationSort::lastUsed: return m_ascending ? "Oldest first" : "Newest first";
    }
    return {};
}

bool InstalledApplicationsModel::before(const InstalledApplication& a, const InstalledApplication& b) const {
    int c = 0;
    switch (m_sort) {
    case ApplicationSort::name: c = compareNames(a.name, b.name); break;
    case ApplicationSort::size:
        if (a.allocatedBytes && b.allocatedBytes && *a.allocatedBytes != *b.allocatedBytes) {
            c = *a.allocatedBytes < *b.allocatedBytes ? -1 : 1;
        } else if (a.allocatedBytes.has_value() != b.allocatedBytes.has_value()) {
            // Returns before the direction is applied, so an unmeasured app stays below the
            // measured ones in both orders while sizes are still coming in.
            return a.allocatedBytes.has_value();  // unknown sizes last either way
        }
        break;
    case ApplicationSort::lastUsed:
        if (a.lastUsed.has_value() != b.lastUsed.has_value()) {
            return a.lastUsed.has_value();
        }
        if (a.lastUsed && *a.lastUsed != *b.lastUsed) {
            c = *a.lastUsed < *b.lastUsed ? -1 : 1;
        }
        break;
    }
    if (c != 0) {
        // For sizes 10 and 20, c is -1: ascending gives true and 10 goes first, descending gives
        // false and 20 goes first.
        return (c < 0) == m_ascending;
    }
    // Ties fall back to the name and then the id, in rising order whatever the direction, so equal
    // sizes do not change places between rebuilds.
    const int names = compareNames(a.name, b.name);
    if (names != 0) {
        return names < 0;
    }
    return a.id < b.id;
}

void InstalledApplicationsModel::rebuildOrder() {
    // Sorting a copy leaves m_inventory in discovery order. measureNext relies on that, because it
    // holds an index into the inventory while the order is rebuilt after each size.
    m_sortedApps = m_inventory.value;
    std::stable_sort(m_sortedApps.begin(), m_sortedApps.end(),
                     [this](const auto& a, const auto& b) { return before(a, b); });
    emit changed();
}

void InstalledApplicationsModel::refresh() {
    // Refused while a removal is busy, except during a move: finishMove starts a refresh before it
    // clears m_movingApplication.
    if (removalBusy() && !m_movingApplication) {
        return;
    }
    m_task.cancel();
    const QUuid generation = QUuid::createUuid();
    // Refuses the callbacks of the discovery or measurement this refresh replaces, which would
    // otherwise write into the new inventory.
    m_generation = generation;
    m_inventory.begin();
    m_status = kDiscovering;
    m_inventoryWork = m_host.work().begin(WorkKind::applications, "Finding installed apps", [this] { cancel(); });
    emit changed();
    // The worker uses copies of the engine's functions and does not reach into the model.
    auto discover = m_engine.discover;
    auto lastUsed = m_engine.lastUsed;
    auto readIcon = m_engine.readIcon;
    m_task = m_host.jobs().run(
        [discover, lastUsed, readIcon](const diskcore::CancellationToken& token) {
            auto apps = discover(token);
            for (auto& app : apps) {
                app.lastUsed = lastUsed ? lastUsed(app) : std::nullopt;
                // An absolute path names a file to read now; other icon names are left without
                // data here.
                if (readIcon && app.iconName.starts_with('/')) {
                    token.throwIfCancelled();
                    app.iconData = readIcon(app.iconName);
                }
            }
            return apps;
        },
        [this, generation](JobOutcome<std::vector<InstalledApplication>>& outcome) {
            if (!outcome.value) {
                failRefresh(generation, outcome.cancelled, outcome.error);
                return;
            }
            // The old list is replaced only once discovery has succeeded, which lets failRefresh
            // go on showing it after an error.
            m_inventory.value = std::move(*outcome.value);
            m_hasLoaded = true;
            // The apps appear before any size is known, then the measuring starts at the first
            // one.
            rebuildOrder();
            measureNext(generation, 0, 0);
        },
        [this, generation] { return m_generation == generation; });
}

void InstalledApplicationsModel::measureNext(QUuid generation, size_t index, int unavailable) {
    const size_t count = m_inventory.value.size();
    // Ends the chain, and with an empty inventory does so at once. Twelve apps of which two could
    // not be measured give "12 apps found in standard application folders · 2 sizes unavailable".
    if (index >= count) {
        m_inventory.loading = false;
        m_inventoryWork.finish();
        m_status = countText(static_cast<int64_t>(count), "app", "apps") + " found in standard application folders";
        if (unavailable > 0) {
            m_status += " · " + countText(unavailable, "size", "sizes") + " unavailable";
        }
        emit changed();
        return;
    }
    m_status = "Measuring " + std::to_string(index + 1) + " of " +
               countText(static_cast<int64_t>(count), "app", "apps") + " · " + m_inventory.value[index].name;
    emit changed();
    auto measure = m_engine.measure;
    // A copy goes to the worker, since the inventory may be replaced or shortened while the size
    // is being measured.
    InstalledApplication app = m_inventory.value[index];
    m_task = m_host.jobs().run(
        [measure, app](const diskcore::CancellationToken& token) { return measure(app, token); },
        [this, generation, index, unavailable](JobOutcome<std::optional<int64_t>>& outcome) {
            if (outcome.cancelled) {
                failRefresh(generation, true);
                return;
            }
            int missing = unavailable;
            InstalledApplication& app = m_inventory.value[index];
            // The outer value is missing when measuring threw, the inner one when no size could be
            // given. Both count as unavailable, and the chain goes on to the next app.
            if (outcome.value && *outcome.value) {
                app.allocatedBytes = **outcome.value;
                app.sizeUnavailable = false;
            } else {
                app.allocatedBytes.reset();
                app.sizeUnavailable = true;
                ++missing;
            }
            rebuildOrder();
            // The count of missing sizes travels along the chain as an argument, so a new refresh
            // starts again from zero.
            measureNext(generation, index + 1, missing);
        },
        [this, generation] { return m_generation == generation; });
}

void InstalledApplicationsModel::failRefresh(QUuid generation, bool cancelled, const std::exception_ptr& error) {
    if (m_generation != generation) {
        return;
    }
    m_inventory.loading = false;
    m_inventoryWork.finish();
    // A cancel is not an error: it changes the status and leaves the inventory's error unset by
    // this call. The apps already listed stay in either case.
    if (cancelled) {
        m_status = "Discovery cancelled";
    } else {
        m_inventory.fail(lcApplications, "Unable to finish app discovery. Refresh to try again.", error);
        // Reads the message that fail has just stored, so the status and the error use the same
        // words.
        m_status = std::string(m_hasLoaded ? "Refresh failed. Showing the previous inventory. " : "") +
                   *m_inventory.error;
    }
    emit changed();
}

void InstalledApplicationsModel::cancel() {
    m_task.cancel();
    // Needed besides cancelling the task: a result that is already finished would otherwise still
    // be applied and start the next measurement. The list and the sizes found so far are kept.
    m_generation = QUuid::createUuid();
    m_inventory.loading = false;
    m_inventoryWork.finish();
    m_status = kPaused;
    emit changed();
}

std::optional<std::string> InstalledApplicationsModel::removalBlockReason(const InstalledApplication& app) const {
    // Judged against the last reading in m_running, so callers about to act take a new reading
    // first.
    return diskcore::removalBlockReason(app, m_running, m_engine.appImageDir);
}

void InstalledApplicationsModel::reviewRemoval(const InstalledApplication& app) {
    if (removalBusy()) {
        return;
    }
    m_removalError.reset();
    m_removalNotice.reset();
    // A quick check with the reading at hand spares the worker a plan that would be refused
    // anyway. It is repeated below with a newer reading, because the app may be started while the
    // plan is prepared.
    if (auto reason = removalBlockReason(app)) {
        m_removalError = std::move(reason);
        emit changed();
        return;
    }
    m_preparingRemovalID = app.id;
    m_removalWork = m_host.work().begin(WorkKind::applications, "Checking the app before removal",
                                        [this] { cancelRemoval(); });
    emit changed();
    const QUuid generation = QUuid::createUuid();
    m_removalGeneration = generation;
    auto prepare = m_engine.prepare;
    auto running = m_engine.running;
    m_removalTask = m_host.jobs().run(
        [prepare, running, app](const diskcore::CancellationToken& token) {
            auto plan = prepare(app, token);
            // The running programs again, now that the plan is ready.
            return std::make_pair(plan, running());
        },
        [this, app](JobOutcome<std::pair<std::shared_ptr<const ApplicationRemovalPlan>,
                                         diskcore::RunningApplications>>& outcome) {
            // The plan opens a review only if the app is still removable. A reason found now is
            // shown instead, and the plan is discarded.
            if (outcome.value) {
                m_running = std::move(outcome.value->second);
                if (auto reason = removalBlockReason(app)) {
                    m_removalError = std::move(reason);
                } else {
                    m_removalReview = InstalledApplicationRemovalReview{QUuid::createUuid(), app,
                                                                        std::move(outcome.value->first)};
                }
            } else if (!outcome.cancelled) {
                m_removalError = "Could not fully verify " + app.name +
                                 ". Nothing moved. Refresh and try again, or review the app in the file manager.";
            }
            m_preparingRemovalID.reset();
            m_removalWork.finish();
            emit changed();
        },
        [this, generation] { return m_removalGeneration == generation; });
}

void InstalledApplicationsModel::confirmRemoval(const QUuid& reviewID,
                                                std::function<void(const std::string&)> onRemoved) {
    // The id ties the confirmation to the review on screen, so a late answer to an earlier review
    // moves nothing, and a second click during the move is ignored.
    if (m_movingApplication || !m_removalReview || m_removalReview->id != reviewID) {
        return;
    }
    m_movingApplication = true;
    m_removalError.reset();
    // A move under way is not interrupted: no cancel.
    m_removalWork = m_host.work().begin(WorkKind::applicationRemoval, "Moving the app to the Trash");
    emit changed();
    // The callback needs its own copy, because finishMove resets m_removalReview and goes on using
    // the application and the plan.
    const InstalledApplicationRemovalReview review = *m_removalReview;
    const QUuid generation = QUuid::createUuid();
    m_removalGeneration = generation;
    auto validate = m_engine.validate;
    auto running = m_engine.running;
    m_removalTask = m_host.jobs().run(
        [validate, running, plan = review.plan](const diskcore::CancellationToken& token) {
            // The plan is checked first and the running programs are read afterwards, so that
            // reading is as recent as the worker can make it.
            validate(*plan, token);
            return running();
        },
        [this, review, onRemoved](JobOutcome<diskcore::RunningApplications>& outcome) {
            const std::string failure = "Could not move " + review.application.name +
                                        " to Trash. It may have changed, be unreadable, or require permission. "
                                        "Nothing else was removed. Refresh and review it again, or use the file "
                                        "manager.";
            if (!outcome.value) {
                stopMove(failure);
                return;
            }
            m_running = std::move(*outcome.value);
            if (auto reason = removalBlockReason(review.application)) {
                stopMove(*reason);
                return;
            }
            try {
                // Time has passed since the worker's check, so the identity is checked once more
                // directly before the move, with no other job in between.
                m_engine.validateIdentity(*review.plan);
                diskcore::TrashMover* trash = m_host.services().trash;
                if (!trash) {
                    // A missing Trash is thrown so that it takes the same path as a failed move:
                    // logged, reported, and with the app still in the list.
                    throw diskcore::EngineError("Trash", 1, "No Trash.");
                }
                review.plan->moveToTrash(*trash);
            } catch (const std::exception&) {
                logFailure(lcApplications, "Could not move " + review.application.name + " to the Trash");
                stopMove(failure);
                return;
            }
            finishMove(review, onRemoved);
        },
        [this, generation] { return m_removalGeneration == generation; });
}

void InstalledApplicationsModel::stopMove(std::string error) {
    // The review is not reset here, so it stays open with the reason shown.
    m_removalError = std::move(error);
    m_movingApplication = false;
    m_removalWork.finish();
    emit changed();
}

void InstalledApplicationsModel::finishMove(const InstalledApplicationRemovalReview& review,
                                            const std::function<void(const std::string&)>& onRemoved) {
    // Measuring must stop before the erase below, which shifts the later apps down by one and
    // would make measureNext's held index point at the wrong app or past the end.
    cancel();
    std::erase_if(m_inventory.value, [&](const InstalledApplication& app) { return app.id == review.application.id; });
    rebuildOrder();
    m_removalReview.reset();
    m_removalNotice = review.application.name + " moved to Trash. Documents and support data were kept.";
    emit changed();
    // The caller hears of the removed path before the refresh starts, while the app is already
    // gone from the list.
    if (onRemoved) {
        onRemoved(review.plan->path);
    }
    // Must come before m_movingApplication is cleared, as that flag is what lets a refresh through
    // during a removal.
    refresh();
    m_movingApplication = false;
    m_removalWork.finish();
    emit changed();
}

void InstalledApplicationsModel::cancelRemoval() {
    // Once a move has begun its generation must stay valid, or the callback that finishes it would
    // be refused and the flag would stay set.
    if (m_movingApplication) {
        return;
    }
    m_removalTask.cancel();
    m_removalGeneration = QUuid::createUuid();
    m_preparingRemovalID.reset();
    m_removalReview.reset();
    m_removalError.reset();
    m_removalWork.finish();
    emit changed();
}

void InstalledApplicationsModel::setWatchingRunning(bool on) {
    if (on) {
        // Reads at once, so the page does not wait two seconds for the timer's first tick.
        refreshRunning();
        m_runningTimer.start();
    } else {
        m_runningTimer.stop();
    }
}

void InstalledApplicationsModel::refreshRunning() {
    // One reading at a time: if one takes five seconds, the ticks that come meanwhile are skipped
    // and do not pile up jobs.
    if (m_runningPending || !m_engine.running) {
        return;
    }
    m_runningPending = true;
    m_runningWork = m_host.work().begin(WorkKind::applications, "Reading the running programs");
    auto running = m_engine.running;
    m_host.jobs().run([running](const diskcore::CancellationToken&) { return running(); },
                      [this](JobOutcome<diskcore::RunningApplications>& outcome) {
                          // Cleared whether or not the reading worked, since a flag left set would
                          // stop all later ones. After a failure m_running keeps the previous
                          // reading.
                          m_runningPending = false;
                          m_runningWork.finish();
                          if (outcome.value) {
                              m_running = std::move(*outcome.value);
                              emit changed();
                          }
                      });
}

void InstalledApplicationsModel::showInventory(std::vector<InstalledApplication> apps, std::string status,
                                               bool loading) {
    m_task.cancel();
    // Puts a given list in place without a discovery, so callbacks of a running refresh are
    // refused and cannot overwrite it.
    m_generation = QUuid::createUuid();
    m_inventory.value = std::move(apps);
    m_hasLoaded = true;
    m_inventory.loading = loading;
    if (!loading) {
        m_inventoryWork.finish();
    }
    m_status = std::move(status);
    rebuildOrder();
}

void InstalledApplicationsModel::showRemovalReview(InstalledApplicationRemovalReview review,
                                                   std::optional<std::string> error) {
    // Replaces an open review together with its error; passing no error clears the old one.
    m_removalReview = std::move(review);
    m_removalError = std::move(error);
    emit changed();
}

}  // namespace zizarer
