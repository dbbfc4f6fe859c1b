// SPDX-License-Identifier: MIT
#include "model/duplicates/DuplicateReviewModel.h"

#include <QPointer>
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Saturating.h"
#include "model/ExplorerServices.h"
#include "model/SettingWrite.h"
#include "model/work/WorkCoordinator.h"
#include "model/duplicates/DuplicatesModule.h"

namespace zizarer {

// Searches the current scan for duplicate files on a worker, keeps the found groups in step with
// later removals, and stages the copies chosen for cleanup. Two marks decide whether a background
// result may still be published: m_version changes whenever the review is emptied,
// m_groupsRevision whenever the groups are set. A replaced scan empties everything, while removed
// items start a sifting job over the groups on show. Staging records which copies of each group
// are kept before it hands the batch to the host.
DuplicateReviewModel::DuplicateReviewModel(FeatureHost& host, DuplicateSearchEngine engine)
    : m_host(host), m_engine(std::move(engine)) {
    connect(&host, &FeatureHost::scanReplaced, this, &DuplicateReviewModel::scanReplaced);
    connect(&host, &FeatureHost::itemsRemoved, this, &DuplicateReviewModel::dropRemovedCopies);
}

namespace {

// Whether node `id` or a folder above it is in `removed`, as the session's
// own ancestor check answers; `known` keeps the answer of every folder
// passed on the way, so copies sharing folders climb each folder once.
bool removedWithin(const diskcore::ScanResult& scan, const NodeIDSet& removed, int64_t id,
                   std::unordered_map<int64_t, bool>& known) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    std::vector<int64_t> passed;
    bool answer = false;
    int64_t current = id;
    while (current >= 0 && current < count) {
        if (auto it = known.find(current); it != known.end()) {
            answer = it->second;
            break;
        }
        // Noted before the removal test, so that a removed folder gets its own answer in `known`
        // as well.
        passed.push_back(current);
        if (removed.count(current)) {
            answer = true;
            break;
        }
        const auto& node = scan.nodes[static_cast<size_t>(current)];
        // A parent must have a smaller id than its child. The climb therefore goes strictly
        // downwards in ids and ends even if the parent links form a loop.
        if (!node.hasParent() || node.parentId >= current) {
            break;
        }
        current = node.parentId;
    }
    // All folders passed share the answer. With 9 in 4, 4 in 1 and 4 removed, the climb from 9
    // stores true for 9 and 4; a later copy 7 in 4 stops at the stored answer for 4.
    for (int64_t folder : passed) {
        known.emplace(folder, answer);
    }
    return answer;
}

}  // namespace

bool DuplicateReviewModel::withoutRemovedCopies(DuplicateGroups& groups) const {
    const auto& scan = m_host.scan();
    if (!scan || m_host.removedByCleanup().empty()) {
        return false;
    }
    return withoutCopiesIn(*scan, m_host.removedByCleanup(), groups);
}

// Works on its arguments alone, which lets dropRemovedCopies() run it on a worker and
// withoutRemovedCopies() on the interface thread.
bool DuplicateReviewModel::withoutCopiesIn(const diskcore::ScanResult& scan, const NodeIDSet& removed,
                                           DuplicateGroups& groups) {
    if (removed.empty()) {
        return false;
    }
    std::unordered_map<int64_t, bool> known;
    bool changed = false;
    DuplicateGroups kept;
    for (auto& group : groups) {
        std::vector<int64_t> ids;
        for (int64_t id : group.nodeIDs()) {
            if (!removedWithin(scan, removed, id, known)) {
                ids.push_back(id);
            }
        }
        if (ids.size() == group.nodeIDs().size()) {
            kept.push_back(std::move(group));
            continue;
        }
        changed = true;
        // A single remaining copy duplicates nothing, so its group is left out.
        if (ids.size() < 2) {
            continue;
        }
        // What the removal of every copy but the first would free, as the
        // search counts it.
        int64_t wasted = 0;
        // Of three copies with 4096 allocated bytes each, one removed leaves two ids; the loop
        // runs once and `wasted` is 4096. The sum saturates instead of overflowing.
        for (size_t i = 1; i < ids.size(); ++i) {
            diskcore::saturatingAddInPlace(wasted, scan.nodes[static_cast<size_t>(ids[i])].allocatedBytes);
        }
        const int64_t size = scan.nodes[static_cast<size_t>(ids.front())].logicalBytes;
        // The id is derived from the size and the remaining copies, so it has to be made again
        // once the group shrinks.
        std::string id = DuplicateGroup::makeID(size, ids);
        kept.emplace_back(std::move(id), std::move(ids), wasted);
    }
    if (changed) {
        // Shrunken groups waste less than before, so the largest-first order is restored; the id
        // settles ties and keeps the order the same from run to run.
        std::sort(kept.begin(), kept.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
            if (a.wastedBytes() != b.wastedBytes()) {
                return a.wastedBytes() > b.wastedBytes();
            }
            return a.id() < b.id();
        });
        groups = std::move(kept);
    }
    return changed;
}

void DuplicateReviewModel::dropRemovedCopies() {
    // An earlier pass started from an older set of removals, and its result must not land after
    // this one's.
    m_drop.cancel();
    diskcore::SharedScan scan = m_host.scan();
    if (!scan || m_host.removedByCleanup().empty() || m_groups.value.empty()) {
        return;
    }
    const uint64_t revision = m_groupsRevision;
    const QUuid version = m_version;
    // The worker gets its own copy of the groups; the lambda is mutable so that it can move that
    // copy out as the result. No value means nothing was removed, and publish then leaves the
    // groups alone.
    auto work = [scan, removed = m_host.sharedRemovedByCleanup(),
                 groups = m_groups.value](const diskcore::CancellationToken&) mutable -> std::optional<DuplicateGroups> {
        if (!withoutCopiesIn(*scan, *removed, groups)) {
            return std::nullopt;
        }
        return std::move(groups);
    };
    diskcore::CancellationToken token;
    auto isCurrent = [this, token, revision, version, scan] {
        // The result replaces the whole group list, so it counts only if that list has not been
        // set since. The scan must be the same too, because the ids are indexes into its nodes.
        return !token.isCancelled() && m_groupsRevision == revision && m_version == version && m_host.scan() == scan;
    };
    auto publish = [this](JobOutcome<std::optional<DuplicateGroups>>& outcome) {
        if (!outcome.value || !*outcome.value) {
            return;
        }
        // The groups as they stand, with the sifted copies in place of their
        // value (not copied again here).
        Groups next{.value = std::move(**outcome.value), .loading = m_groups.loading, .error = m_groups.error};
        setGroups(std::move(next));
    };
    m_drop = m_host.jobs().run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void DuplicateReviewModel::setGroups(Groups value) {
    // Raised at every set, so a sifting job that started from the earlier groups is no longer
    // current.
    ++m_groupsRevision;
    publishFeatureValue(m_host, *this, m_groups, std::move(value), &DuplicateReviewModel::groupsChanged);
}

void DuplicateReviewModel::setLog(std::vector<std::string> value) {
    publishFeatureValue(m_host, *this, m_log, std::move(value), &DuplicateReviewModel::logChanged);
}

void DuplicateReviewModel::setSearched(bool value) {
    publishFeatureValue(m_host, *this, m_searched, value, &DuplicateReviewModel::searchedChanged);
}

void DuplicateReviewModel::setChangedFiles(int64_t value) {
    publishFeatureValue(m_host, *this, m_changedFiles, value, &DuplicateReviewModel::changedFilesChanged);
}

DuplicateReviewModel::SearchSettings DuplicateReviewModel::searchSettings() const {
    const diskcore::DefaultsStore& store = m_host.defaults();
    SearchSettings settings;
    // A key that is not stored leaves the default of SearchSettings in force; the same holds for
    // the three below.
    settings.coveragePercent = store.integerValue(kCoverageKey).value_or(settings.coveragePercent);
    settings.readers = store.integerValue(kConcurrencyKey).value_or(settings.readers);
    settings.hashCache = store.boolValue(kCacheKey).value_or(settings.hashCache);
    settings.verboseLog = store.boolValue(kVerboseKey).value_or(settings.verboseLog);
    return settings;
}

// Like the other setters, this only writes the store. findDuplicates() reads the settings once at
// its start, so a running search keeps the values it began with.
void DuplicateReviewModel::setCoveragePercent(int64_t percent) {
    writeSetting(m_host.defaults(), kCoverageKey, percent);
}

void DuplicateReviewModel::setReaders(int64_t readers) {
    writeSetting(m_host.defaults(), kConcurrencyKey, readers);
}

void DuplicateReviewModel::setHashCache(bool on) {
    writeSetting(m_host.defaults(), kCacheKey, on);
}

void DuplicateReviewModel::setVerboseLog(bool on) {
    writeSetting(m_host.defaults(), kVerboseKey, on);
}

void DuplicateReviewModel::findDuplicates() {
    // A search that runs holds back another (its class is in the table).
    if (!m_host.scan() || !m_host.work().allows(WorkRequest::findDuplicates)) {
        return;
    }
    // Must come before m_version is read: it creates a new version, and a search holding the old
    // one would have its result dropped as outdated.
    invalidateDuplicateReview();
    const QUuid version = m_version;
    diskcore::SharedScan scan = m_host.scan();
    // The review was just emptied: nothing of an earlier search stays.
    setGroups(Groups{.loading = true});

    const SearchSettings settings = searchSettings();
    DuplicateSearchOptions options(settings.coveragePercent, settings.readers, settings.hashCache);
    const bool verbose = settings.verboseLog;

    // Stays an empty function unless the verbose log is on.
    DuplicateLog log;
    if (verbose) {
        QPointer<DuplicateReviewModel> self(this);
        auto* jobs = &m_host.jobs();
        // Lines come from the worker and are posted to the interface thread, where the model may
        // be gone by then; the version lets appendLog() drop lines of an earlier search.
        log = [self, jobs, version](const std::string& line) {
            jobs->post([self, version, line] {
                if (self) {
                    self->appendLog(version, line);
                }
            });
        };
    }
    auto find = m_engine.find;
    diskcore::CancellationToken token;
    auto work = [find, scan, options, log](const diskcore::CancellationToken& cancel) {
        return find(*scan, options, log, cancel);
    };
    auto isCurrent = [this, version, token] { return !token.isCancelled() && m_version == version; };
    auto publish = [this](JobOutcome<DuplicateFindings>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        Groups done = m_groups;
        if (outcome.value) {
            // Searched first: the page never sees the new groups as unchecked.
            setSearched(true);
            setChangedFiles(outcome.value->changedFiles);
            // While a search runs the group list is empty and dropRemovedCopies() returns early,
            // so the removals known by now are applied to the findings here.
            withoutRemovedCopies(outcome.value->groups);
            done.succeed(std::move(outcome.value->groups));
        } else {
            done.fail(lcDuplicates, outcome.errorMessage());
        }
        setGroups(std::move(done));
    };
    m_task = m_host.jobs().run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void DuplicateReviewModel::appendLog(const QUuid& version, const std::string& line) {
    if (m_version != version) {
        return;
    }
    auto lines = m_log;
    lines.push_back(line);
    if (lines.size() > kLogLines) {
        // Keeps the newest kLogLines lines; with one line too many, the erased range is just the
        // oldest.
        lines.erase(lines.begin(), lines.end() - kLogLines);
    }
    setLog(std::move(lines));
}

void DuplicateReviewModel::invalidateDuplicateReview() {
    m_task.cancel();
    m_drop.cancel();
    // Changed before the log is emptied, so that lines still waiting in the queue cannot appear in
    // the new review.
    m_version = QUuid::createUuid();
    setGroups({});
    setLog({});
    setSearched(false);
    setChangedFiles(0);
}

void DuplicateReviewModel::scanReplaced() {
    invalidateDuplicateReview();
    // Cleared here and not in invalidateDuplicateReview(): a new search of the same scan keeps the
    // recorded survivors, but their node ids mean nothing in another scan.
    m_survivorSelections.clear();
}

// A failed check arrives as an exception, which stageDuplicateCopies() turns into a message; a
// normal return means the selections passed.
void DuplicateReviewModel::checkKeptCopies(const diskcore::ScanResult& scan,
                                           const std::vector<DuplicateSurvivorSelection>& selections,
                                           const std::set<int64_t>& staged, bool onDisk) {
    if (selections.empty()) {
        return;
    }
    if (onDisk) {
        diskcore::DuplicateSurvivorProtection::validateSurvivors(scan, selections, staged);
    } else {
        diskcore::DuplicateSurvivorProtection::validateCoverage(scan, selections, staged);
    }
}

// Works as all or nothing: every affected group is checked before the first item is unstaged, so a
// refusal leaves the staged items and the recorded survivors as they were.
void DuplicateReviewModel::stageDuplicateCopies(const std::vector<int64_t>& ids) {
    const diskcore::SharedScan& scan = m_host.scan();
    if (!scan || !m_host.work().allows(WorkRequest::findDuplicates) || ids.empty()) {
        return;
    }
    const std::set<int64_t> requested(ids.begin(), ids.end());
    // Points into m_groups, so the groups must not be replaced before the last loop over this
    // list.
    std::vector<const DuplicateGroup*> affected;
    std::set<int64_t> members;
    for (const auto& group : m_groups.value) {
        bool touched = false;
        for (int64_t member : group.nodeIDs()) {
            touched = touched || requested.count(member) > 0;
        }
        if (touched) {
            affected.push_back(&group);
            members.insert(group.nodeIDs().begin(), group.nodeIDs().end());
        }
    }
    for (int64_t id : requested) {
        // One id outside the groups on show refuses the whole request, since no kept copy could be
        // named for it.
        if (!members.count(id)) {
            return;
        }
    }
    SurvivorSelections recorded;
    for (const DuplicateGroup* group : affected) {
        DuplicateSurvivorSelection selection;
        selection.members.insert(group->nodeIDs().begin(), group->nodeIDs().end());
        for (int64_t member : selection.members) {
            // In a group of 3, 7 and 9, a request for 7 and 9 keeps 3. A request for all three
            // keeps nothing and is refused below.
            if (!requested.count(member)) {
                selection.kept.insert(member);
            }
        }
        if (selection.members.empty() || selection.kept.empty()) {
            return;
        }
        std::set<int64_t> others;
        for (int64_t id : m_host.staged()) {
            // Staged members of this group are left out because they are unstaged below and the
            // request takes their place.
            if (!selection.members.count(id)) {
                others.insert(id);
            }
        }
        try {
            checkKeptCopies(*scan, {selection}, others, false);
        } catch (...) {
            m_host.showMessage(describe(std::current_exception()));
            return;
        }
        // Keyed by the first member, so staging the same group again replaces its earlier
        // selection.
        recorded[*selection.members.begin()] = std::move(selection);
    }
    for (const DuplicateGroup* group : affected) {
        // Unstages the kept copies too. If 7 was staged before and now only 3 is requested, 7 must
        // leave the staged items or both would go.
        for (int64_t member : group->nodeIDs()) {
            m_host.unstage(member);
        }
    }
    // Recorded before the batch is staged, so the survivors are already known when the host takes
    // the ids.
    for (auto& [key, selection] : recorded) {
        m_survivorSelections[key] = std::move(selection);
    }
    m_host.stageReviewBatch(ids);
}

}  // namespace zizarer
