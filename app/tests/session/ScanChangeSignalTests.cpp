// SPDX-License-Identifier: MIT
// What an observer sees while the scan is replaced: every signal of the
// change arrives only once the whole state belongs to the new scan.
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <map>

#include "ModelTestSupport.h"
#include "agentbridge/security/AgentSecurity.h"

namespace zizarer::test {

// Runs a check on every change signal of the model it watches and of its
// feature models (named "feature.signal"), and on the first aboutToChange().
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    // The callbacks run inside the emitting call, so they see the model exactly as any other
    // directly connected observer would at that moment. They usually capture locals of the test by
    // reference, so a watcher must not outlive those locals.
    SignalWatcher(ExplorerModel& model, std::function<void(const char* signal)> onChange,
                  std::function<void()> onFirstAboutToChange)
        : m_onChange(std::move(onChange)), m_onAboutToChange(std::move(onFirstAboutToChange)) {
        watch(model, "");
        watch(model.feature<DuplicateReviewModel>(), "duplicates.");
        watch(model.developerReport(), "developerReport.");
        watch(model.feature<ProjectReviewModel>(), "projectReview.");
        watch(model.feature<AppDataReviewModel>(), "appDataReview.");
        connect(&model, &ExplorerModel::aboutToChange, this, &SignalWatcher::aboutToChange);
    }

    // Counts properties with a notify signal, not distinct signals. A signal shared by two
    // properties is connected twice, so it would also reach changed() twice per emission and
    // appear twice in seen().
    int connected() const { return m_connected; }
    const std::vector<std::string>& seen() const { return m_seen; }

public slots:
    // One slot serves all the signals, so the emitter and the signal have to be recovered from
    // sender() and senderSignalIndex(). Both are meaningful only while a signal is being
    // delivered; calling this slot as a plain function would not work.
    void changed() {
        const QMetaMethod signal = sender()->metaObject()->method(senderSignalIndex());
        m_seen.push_back(m_prefixes[sender()] + signal.name().toStdString());
        // The pointer belongs to the entry just stored in m_seen. A callback that wants to keep
        // the name must copy it, as a later push_back may move the strings.
        m_onChange(m_seen.back().c_str());
    }

    void aboutToChange() {
        // The flag is set before the callback runs, so a second aboutToChange() is ignored even if
        // the callback itself causes it. Only the first one is certain to come before any value
        // has changed.
        if (!m_sawAboutToChange) {
            m_sawAboutToChange = true;
            m_onAboutToChange();
        }
    }

private:
    // Walks the meta-object from property 0, which includes inherited properties. A property added
    // to a watched model is therefore covered without a change here, as long as it has a notify
    // signal.
    void watch(QObject& object, std::string prefix) {
        // Stored before the first connection, because changed() looks the prefix up by the
        // sender's address.
        m_prefixes[&object] = std::move(prefix);
        const QMetaObject* meta = object.metaObject();
        // The slot is found by its text signature, so renaming changed() needs the same edit here;
        // the compiler does not notice a mismatch. Taking no arguments lets it accept a notify
        // signal with any parameters.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
        for (int i = 0; i < meta->propertyCount(); ++i) {
            QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal()) {
                connect(&object, property.notifySignal(), this, slot);
                ++m_connected;
            }
        }
    }

    std::map<const QObject*, std::string> m_prefixes;
    std::function<void(const char*)> m_onChange;
    std::function<void()> m_onAboutToChange;
    int m_connected = 0;
    bool m_sawAboutToChange = false;
    std::vector<std::string> m_seen;
};

namespace {

class ScanChangeSignals : public ModelTest {};

diskcore::SharedScan treeAt(const std::string& root, diskcore::Date started) {
    TreeBuilder tree(root, started);
    tree.file(0, "f", 1);
    return tree.build();
}

// Fills every part of the review state that belongs to the current scan.
void fillReviewState(ExplorerModel& m) {
    // Each value set below is one that staleParts() reports as left over. A new piece of review
    // state needs a line in both functions: without the one here, the check there would pass even
    // if nothing cleared it.
    m.setAllocationIndex(std::make_shared<StorageAllocationIndex>(), testSeam());
    m.feature<AgentAccessModel>().stagedRequests[1] = agentbridge::AgentSecurity::randomUUID();
    // Value, loading flag and error are all set at once, so that each of the three separate checks
    // has something to find. The application data review below is filled in the same way.
    m.feature<DuplicateReviewModel>().setGroups({.value = {DuplicateGroup{"g", {1}, 1}}, .loading = true, .error = "failed"});
    m.feature<DuplicateReviewModel>().setLog({"line"});
    m.feature<DuplicateReviewModel>().setSearched(true);
    m.feature<DuplicateReviewModel>().survivorSelections()[1] = DuplicateSurvivorSelection{};
    m.feature<ProjectReviewModel>().setRecords({ProjectPurgeRecord{}});
    m.feature<ProjectReviewModel>().setStatus({ProjectPurgeViewStatus::Kind::ready, ""});
    m.feature<ProjectReviewModel>().recoveryPlans()[1] = "plan";
    // The stored 0 does not matter; the check asks only whether the map is empty.
    m.feature<ProjectReviewModel>().stagedOwners()[1] = 0;
    m.feature<AppDataReviewModel>().setReview({AppLeftoverReviewResult{}, true, std::string("failed")});
    m.feature<AppDataReviewModel>().libraryRoot() = "/library";
    m.feature<AppDataReviewModel>().stagedAppData()[1] = "app";
    m.setQuickCleanupFailures({{1, "busy"}}, testSeam());
    m.setQuickCleanupCandidateIDs({1}, testSeam());
    m.setLastPermanentlyDeletedCount(3, testSeam());
}

// The differences between the model and the state a scan change leaves.
std::vector<std::string> staleParts(ExplorerModel& m, const diskcore::SharedScan& scan, const QUuid& oldIdentity,
                                    bool identityChanged) {
    std::vector<std::string> stale;
    // Differences are collected instead of asserted, because this also runs inside signal
    // handlers: one call names all the stale parts, and the caller can add which signal saw them.
    auto expect = [&](bool ok, const char* part) {
        if (!ok) {
            stale.emplace_back(part);
        }
    };
    expect(m.scan() == scan, "scan");
    expect(!m.allocationIndex(), "allocationIndex");
    // Must differ even when the same scan is set again, unlike the agent's requests in the next
    // check.
    expect(m.filenameSearchIdentity() != oldIdentity, "filenameSearchIdentity");
    // With an unchanged identity nothing is demanded of the requests, so the case that sets the
    // same scan again passes whether they stay or go.
    expect(!identityChanged || m.feature<AgentAccessModel>().stagedRequests.empty(), "agent staged requests");
    expect(m.feature<DuplicateReviewModel>().groups().value.empty(), "duplicateGroups");
    expect(m.feature<DuplicateReviewModel>().log().empty(), "duplicateLog");
    expect(!m.feature<DuplicateReviewModel>().groups().loading, "duplicatesLoading");
    expect(!m.feature<DuplicateReviewModel>().groups().error, "duplicatesError");
    expect(!m.feature<DuplicateReviewModel>().searched(), "duplicatesSearched");
    expect(m.feature<DuplicateReviewModel>().survivorSelections().empty(), "duplicateSurvivorSelections");
    expect(m.feature<ProjectReviewModel>().records().empty(), "projectReviewRecords");
    expect(m.feature<ProjectReviewModel>().status().kind == ProjectPurgeViewStatus::Kind::idle, "projectReviewStatus");
    expect(m.feature<ProjectReviewModel>().recoveryPlans().empty(), "projectRecoveryPlans");
    expect(m.feature<ProjectReviewModel>().stagedOwners().empty(), "stagedProjectOwners");
    expect(!m.feature<AppDataReviewModel>().review().value, "appDataReview");
    expect(!m.feature<AppDataReviewModel>().review().loading, "appDataReviewLoading");
    expect(!m.feature<AppDataReviewModel>().review().error, "appDataReviewError");
    expect(!m.feature<AppDataReviewModel>().libraryRoot(), "appDataLibraryRoot");
    expect(m.feature<AppDataReviewModel>().stagedAppData().empty(), "stagedAppData");
    expect(m.quickCleanupFailures().empty(), "quickCleanupFailures");
    expect(m.quickCleanupCandidateIDs().empty(), "quickCleanupCandidateIDs");
    expect(m.lastPermanentlyDeletedCount() == 0, "lastPermanentlyDeletedCount");
    return stale;
}

// Puts the separator before every part but the first: {"scan", "duplicateLog"} becomes "scan,
// duplicateLog", and an empty list becomes an empty text.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

}  // namespace

TEST_F(ScanChangeSignals, EverySignalOfAChangeSeesTheWholeNewState) {
    auto& m = model();
    const auto first = treeAt("/one", diskcore::Date{1000});
    struct Case {
        const char* name;
        diskcore::SharedScan next;
        bool identityChanged;
    } cases[] = {
        {"another scan", treeAt("/two", diskcore::Date{2000}), true},
        {"the same scan again", first, false},
        {"no scan", nullptr, true},
    };
    for (const Case& c : cases) {
        // Each case starts again from the first scan. The review state has to be filled after this
        // call, since setting a scan clears it.
        m.setScan(first, testSeam());
        fillReviewState(m);
        const QUuid oldIdentity = m.filenameSearchIdentity();
        std::vector<std::string> failures;
        // Stays false if aboutToChange() never arrives, so the expectation on it below catches a
        // missing signal as well as a late one.
        bool oldStateBeforeChange = false;
        // Created only after the state is filled, so the signals of the filling are neither
        // checked nor counted. It goes at the end of the round, which ends its connections before
        // the next case sets up its own state.
        SignalWatcher watcher(
            m,
            [&](const char* signal) {
                auto stale = staleParts(m, c.next, oldIdentity, c.identityChanged);
                if (!stale.empty()) {
                    failures.push_back(std::string(signal) + " saw the old " + joined(stale));
                }
            },
            [&] { oldStateBeforeChange = m.scan() == first && m.allocationIndex() && !m.feature<DuplicateReviewModel>().groups().value.empty(); });
        // Guards against an empty success: if the walk over the properties found next to nothing,
        // no handler would run and the list of failures would stay empty.
        ASSERT_GT(watcher.connected(), 50);

        m.setScan(c.next, testSeam());

        EXPECT_TRUE(failures.empty()) << c.name << ":\n  " << joined(failures);
        EXPECT_TRUE(oldStateBeforeChange) << c.name << ": aboutToChange() came after a value changed";
        // Checked once more after the call has returned, which also covers a part that was changed
        // after the last signal.
        EXPECT_EQ(staleParts(m, c.next, oldIdentity, c.identityChanged), std::vector<std::string>{}) << c.name;
        const auto& seen = watcher.seen();
        // Each of these must come exactly once per change, also when the same scan is set again
        // and the scan pointer is equal to the old one. The prefixes are those given to watch().
        for (const char* signal : {"scanChanged", "allocationIndexChanged", "filenameSearchIdentityChanged",
                                   "duplicates.groupsChanged", "projectReview.recordsChanged", "appDataReview.reviewChanged",
                                   "quickCleanupCandidateIDsChanged", "lastPermanentlyDeletedCountChanged"}) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), signal), 1) << c.name << ": " << signal;
        }
    }
}

TEST_F(ScanChangeSignals, AFinishedScanArrivesWithEverythingDerivedFromIt) {
    auto& m = model();
    // Goes through a whole scan instead of setScan(), because the indexes and the report compared
    // below are derived when a scan finishes.
    scanTo(treeAt("/one", diskcore::Date{1000}));
    const auto oldScan = m.scan();
    const auto oldMapIndex = m.mapIndex();
    const auto oldAllocationIndex = m.allocationIndex();
    const auto oldReport = m.developerReport().report();
    // Without these old values the comparisons below would prove nothing: a null index could not
    // be told from one that was never replaced.
    ASSERT_TRUE(oldMapIndex && oldAllocationIndex && oldReport);
    std::vector<std::string> failures;
    int sawNewScan = 0;
    SignalWatcher watcher(
        m,
        [&](const char* signal) {
            // The scan pointer decides which side of the change a signal is on, and everything
            // derived must be on the same side. A signal that sees the new scan with the old map
            // index, for instance, is recorded as mixed state. Signals sent while the second scan
            // is still running must find all the old objects in place.
            const bool isNew = m.scan() != oldScan;
            sawNewScan += isNew ? 1 : 0;
            const bool consistent =
                isNew ? m.mapIndex() != oldMapIndex && m.allocationIndex() && m.allocationIndex() != oldAllocationIndex &&
                            m.developerReport().report() != oldReport
                      : m.mapIndex() == oldMapIndex && m.allocationIndex() == oldAllocationIndex &&
                            m.developerReport().report() == oldReport;
            if (!consistent) {
                failures.push_back(std::string(signal) + (isNew ? " (new scan)" : " (old scan)"));
            }
        },
        [] {});

    scanTo(treeAt("/two", diskcore::Date{2000}));

    EXPECT_NE(m.scan(), oldScan);
    // At least one signal must have come with the new scan in place; otherwise only the old state
    // would have been checked.
    EXPECT_GT(sawNewScan, 0);
    EXPECT_TRUE(failures.empty()) << "mixed state at: " << joined(failures);
}

TEST_F(ScanChangeSignals, ASlotThatAssignsDuringTheChangeIsNotHeldBack) {
    // A page that reacts to scanChanged by navigating sees its own
    // assignment announced at once.
    auto& m = model();
    // Set before the slots are connected, so the counts cover only the second change.
    m.setScan(treeAt("/one", diskcore::Date{1000}), testSeam());
    int workspaceSignals = 0;
    QObject::connect(&m, &ExplorerModel::workspaceChanged, &m, [&] { ++workspaceSignals; });
    // This slot runs while setScan() is still announcing its change. If the model held back the
    // nested assignment until that was over, the count would still be 0 at the check inside.
    QObject::connect(&m, &ExplorerModel::scanChanged, &m, [&] {
        m.setWorkspace(Workspace::duplicates);
        EXPECT_EQ(workspaceSignals, 1);
    });
    m.setScan(treeAt("/two", diskcore::Date{2000}), testSeam());
    // Still 1 after the outer change has ended: the nested signal is not sent a second time.
    EXPECT_EQ(workspaceSignals, 1);
    EXPECT_EQ(m.workspace(), Workspace::duplicates);
}

TEST_F(ScanChangeSignals, AFeatureModelsChangeIsAnnouncedLikeTheModelsOwn) {
    // Outside a change: aboutToChange() while the old value stands, then
    // the feature's signal with the new one, also for an equal value.
    // Inside one: the signal waits until the whole change is done.
    auto& m = model();
    auto& projects = m.feature<ProjectReviewModel>();
    auto& appData = m.feature<AppDataReviewModel>();
    // All three slots write to the same list, so it records the order between the signals as well
    // as their values.
    std::vector<std::string> events;
    QObject::connect(&m, &ExplorerModel::aboutToChange, &m, [&] {
        events.push_back("about " + projects.status().text + "/" + appData.review().error.value_or(""));
    });
    QObject::connect(&projects, &ProjectReviewModel::statusChanged, &m,
                     [&] { events.push_back("status " + projects.status().text); });
    QObject::connect(&appData, &AppDataReviewModel::reviewChanged, &m,
                     [&] { events.push_back("review " + appData.review().error.value_or("")); });
    // The cases build on each other, as only the event list is cleared between them. The status
    // "a" set by the first is the old value the second announces, and the last one starts from "a"
    // and "b".
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> events;
    } cases[] = {
        {"a new status", [&] { projects.setStatus(ProjectPurgeViewStatus::error("a")); },
         {"about " + std::string(ProjectReviewModel::kProjectReviewHint) + "/", "status a"}},
        {"an equal status", [&] { projects.setStatus(ProjectPurgeViewStatus::error("a")); }, {"about a/", "status a"}},
        {"a new review", [&] { appData.setReview({std::nullopt, false, std::string("b")}); },
         {"about a/", "review b"}},
        {"two features in one change",
         [&] {
             // Three assignments give one aboutToChange() with the old pair "a/b" and one signal
             // per property. The status is assigned twice but announced once, with its final "e";
             // "c" is never seen. It still comes before the review, in the order in which the two
             // were first changed.
             m.changeTogether([&] {
                 projects.setStatus(ProjectPurgeViewStatus::error("c"));
                 appData.setReview({std::nullopt, false, std::string("d")});
                 projects.setStatus(ProjectPurgeViewStatus::error("e"));
             });
         },
         {"about a/b", "status e", "review d"}},
    };
    for (const Case& c : cases) {
        events.clear();
        c.change();
        EXPECT_EQ(events, c.events) << c.name;
    }
}

}  // namespace zizarer::test

#include "ScanChangeSignalTests.moc"
