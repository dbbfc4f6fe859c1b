// SPDX-License-Identifier: MIT
#include "model/explore/FileAgeModel.h"

#include "diskcore/foundation/Date.h"
#include "model/NameMatch.h"
#include "model/explore/ExploreModule.h"

namespace zizarer {

// Keeps one age histogram in step with the host's focus. Each focusRefreshing signal withdraws the
// previous job, ticket and value, and a scan shown in age mode then starts a new job whose outcome
// goes through setHistogram. The job works on captured values, while the members are touched only
// by the slot and the publish callback.
FileAgeModel::FileAgeModel(FeatureHost& host, QObject* parent) : QObject(parent), m_host(host) {
    connect(&host, &FeatureHost::focusRefreshing, this, &FileAgeModel::focusRefreshing);
}

FileAgeModel::~FileAgeModel() { m_task.cancel(); }

void FileAgeModel::setHistogram(Histogram histogram) {
    publishFeatureValue(m_host, *this, m_histogram, std::move(histogram), &FileAgeModel::histogramChanged);
}

void FileAgeModel::setGranularity(FileAgeGranularity granularity) {
    publishFeatureValue(m_host, *this, m_granularity, granularity, &FileAgeModel::granularityChanged);
    m_host.refreshFocus();
}

void FileAgeModel::focusRefreshing(const FocusQuery& query) {
    // These resets come before the mode check, so leaving the age mode or losing the scan also
    // drops the old histogram and ends its work ticket.
    m_task.cancel();
    m_work.finish();
    setHistogram({});
    if (!query.scan || query.mode != MapMode::age) {
        return;
    }
    setHistogram({.loading = true});
    m_generation = query.generation;
    m_work = m_host.work().begin(WorkKind::ageHistogram, "Reading the modification dates");
    // Copied here so that the worker never reads m_granularity, which setGranularity may change
    // while the job runs.
    const auto granularity = m_granularity;
    const auto now = diskcore::Date::now();
    const auto calendar = diskcore::AgeCalendar::local();
    diskcore::CancellationToken token;
    auto work = [query, granularity, now, calendar,
                 removed = m_host.sharedRemovedByCleanup()](const diskcore::CancellationToken& cancel) {
        FileAgeHistogram::NameFilter filter;
        if (!query.search.empty()) {
            // Without search text the filter stays an empty function.
            filter = [match = NameMatch(query.search)](std::string_view name) { return match.matches(name); };
        }
        return FileAgeHistogram::calculate(*query.scan, query.focus, granularity, query.allocated, filter, now,
                                           calendar, diskcore::cancellationCheck(cancel), *removed);
    };
    const QUuid generation = query.generation;
    auto isCurrent = [this, generation, token] { return !token.isCancelled() && m_generation == generation; };
    auto publish = [this](const JobOutcome<FileAgeHistogram>& outcome) {
        // Nothing is left to tidy after a cancellation: focusRefreshing has already replaced the
        // histogram and the ticket, which may now belong to a newer job.
        if (outcome.cancelled) {
            return;
        }
        Histogram next;
        if (outcome.value) {
            next.value = *outcome.value;
        } else {
            next.fail(lcExplore, "Modification dates unavailable. Try refreshing this view.", outcome.error);
        }
        setHistogram(std::move(next));
        m_work.finish();
    };
    m_task = m_host.jobs().run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

}  // namespace zizarer
