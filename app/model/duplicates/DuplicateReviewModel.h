// SPDX-License-Identifier: MIT
// The duplicate review of the loaded scan: the content check, its groups and
// log, and the survivor selections recorded when copies are staged.
#pragma once

#include <QObject>
#include <QUuid>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"
#include "model/duplicates/DuplicateSearch.h"
#include "model/duplicates/DuplicateSearchEngine.h"

namespace zizarer {

using DuplicateGroups = std::vector<DuplicateGroup>;

// Made by the duplicates module for each session, which it calls back only
// through FeatureHost. Every change is published through the
// host, so a scan change's hold covers this state too. Interface thread
// only; the search runs on the host's worker pool and publishes only while
// the review it started for is current.
class DuplicateReviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Loadable<DuplicateGroups> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(std::vector<std::string> log READ log NOTIFY logChanged)
    Q_PROPERTY(bool searched READ searched NOTIFY searchedChanged)
    Q_PROPERTY(qint64 changedFiles READ changedFiles NOTIFY changedFilesChanged)

public:
    using Groups = Loadable<DuplicateGroups>;
    using SurvivorSelections = std::map<int64_t, DuplicateSurvivorSelection>;
    static constexpr size_t kLogLines = 100;

    // The Duplicates page's settings, kept in the session's settings store.
    static constexpr const char* kCoverageKey = "duplicateCoveragePercent";
    static constexpr const char* kConcurrencyKey = "duplicateHashConcurrency";
    static constexpr const char* kCacheKey = "duplicateHashCache";
    static constexpr const char* kVerboseKey = "duplicateVerboseLog";
    struct SearchSettings {
        int64_t coveragePercent = 100;  // as stored; the search clamps it
        int64_t readers = 4;            // likewise
        bool hashCache = true;
        bool verboseLog = false;
        bool operator==(const SearchSettings&) const = default;
    };

    // `host` must outlive the model; `engine` runs the content checks.
    DuplicateReviewModel(FeatureHost& host, DuplicateSearchEngine engine);

    // The groups of identical files of the last finished search (the search
    // runs while `loading`; `error` is its failure's sentence).
    const Groups& groups() const { return m_groups; }
    // The newest kLogLines lines of a verbose search.
    const std::vector<std::string>& log() const { return m_log; }
    // True once a search of the current review has finished.
    bool searched() const { return m_searched; }
    // The files the last finished search left out of its groups because
    // they vanished or changed since the scan; 0 before one finished.
    int64_t changedFiles() const { return m_changedFiles; }
    // The scan the review belongs to (none before the first).
    const diskcore::SharedScan& scan() const { return m_host.scan(); }
    // Changes with every start of a search and every invalidation.
    const QUuid& version() const { return m_version; }
    // What every staged duplicate group keeps, by the group's first member;
    // the reviewed cleanup checks each removal against these.
    SurvivorSelections& survivorSelections() { return m_survivorSelections; }
    const SurvivorSelections& survivorSelections() const { return m_survivorSelections; }

    // Published assignments, for the screenshot tour and tests.
    void setGroups(Groups value);
    void setLog(std::vector<std::string> value);
    void setSearched(bool value);
    void setChangedFiles(int64_t value);

    // The settings the next search uses, read from the store: a value that
    // is missing or of another type reads as its default (a whole number
    // stored as a decimal counts without its fraction).
    SearchSettings searchSettings() const;
    // Stores one setting for the next search. A write that fails is logged
    // ("zizarer.settings") and the value stays in effect for the session.
    void setCoveragePercent(int64_t percent);
    void setReaders(int64_t readers);
    void setHashCache(bool on);
    void setVerboseLog(bool on);

    // Starts a content check of the loaded scan with `searchSettings()`. Refused
    // silently without a scan, while the host blocks feature work or while
    // a search runs.
    void findDuplicates();
    // Stops a running search and forgets the results, the changed-file
    // count and the log; the survivor selections stay.
    void invalidateDuplicateReview();
    // The scan was replaced: forgets the review and the survivor selections.
    void scanReplaced();
    // Stages the chosen copies of the current groups after checking that
    // every affected group keeps a copy not staged nor under a staged
    // folder; every id must belong to a group. Refused silently without a
    // scan, while the host blocks feature work, while a search runs or with
    // no ids; a failed check becomes the host's message and stages nothing.
    void stageDuplicateCopies(const std::vector<int64_t>& ids);

    // The one place the kept copies of duplicate groups are checked: the
    // selections keep a copy that is not in `staged` nor under a folder in
    // it and, with `onDisk`, is still on disk as scanned. Throws the
    // protection's error. Any thread.
    static void checkKeptCopies(const diskcore::ScanResult& scan,
                                const std::vector<DuplicateSurvivorSelection>& selections,
                                const std::set<int64_t>& staged, bool onDisk);

    // After a cleanup: copies it removed leave their groups, and a group
    // with one copy left goes. The groups are sifted on a worker and
    // published only while they, the scan and the review are still the
    // ones the sifting started from.
    void dropRemovedCopies();

signals:
    void groupsChanged();
    void logChanged();
    void searchedChanged();
    void changedFilesChanged();

private:
    void appendLog(const QUuid& version, const std::string& line);
    // Drops what the cleanup removed from `groups`; true when it changed.
    bool withoutRemovedCopies(DuplicateGroups& groups) const;
    // Drops from `groups` the copies that are in `removed` or inside a
    // folder in it; true when it changed. Any thread.
    static bool withoutCopiesIn(const diskcore::ScanResult& scan, const NodeIDSet& removed,
                                DuplicateGroups& groups);

    FeatureHost& m_host;
    DuplicateSearchEngine m_engine;
    Groups m_groups;
    std::vector<std::string> m_log;
    bool m_searched = false;
    int64_t m_changedFiles = 0;
    QUuid m_version = QUuid::createUuid();
    JobHandle m_task;
    // The sifting of removed copies after a cleanup, and the revision of
    // the groups it must still find to publish (each assignment counts).
    JobHandle m_drop;
    uint64_t m_groupsRevision = 0;
    SurvivorSelections m_survivorSelections;
};

}  // namespace zizarer
