// SPDX-License-Identifier: MIT
#include "model/git/GitWorktreeSectionModel.h"

#include "diskcore/git/GitWorktreeManager.h"
#include "model/FeatureHost.h"
#include "model/projects/ProjectsModule.h"

namespace zizarer {

namespace {

// Groups the checkouts of the loaded scan by repository, using the scan's start time to tell one
// scan from another. A scan change leads through followScan() to discover(), whose job finds the
// candidates and asks git for each one's common directory. The completion compares start times
// again before it publishes, and starts over if another scan has been loaded meanwhile.
std::optional<diskcore::Date> startedOf(const diskcore::SharedScan& scan) {
    return scan ? std::optional(scan->started) : std::nullopt;
}

}  // namespace

GitWorktreeSectionModel::GitWorktreeSectionModel(FeatureHost& explorer, diskcore::GitRunner run, QObject* parent)
    : QObject(parent), m_explorer(&explorer), m_run(std::move(run)) {
    if (!m_run) {
        m_run = diskcore::GitCheckoutProbe::localRunner();
    }
    connect(&explorer, &FeatureHost::scanChanged, this, &GitWorktreeSectionModel::followScan);
    // A scan loaded before the connection was made sends no signal, so it is picked up here.
    followScan();
}

std::string GitWorktreeSectionModel::repositoryKey(const std::optional<std::string>& output) {
    if (!output) {
        return kUnavailableKey;
    }
    const size_t first = output->find_first_not_of('\n');
    // An answer that is empty or only line feeds gives the empty key, which stays apart from
    // kUnavailableKey.
    if (first == std::string::npos) {
        return std::string();
    }
    // For "\n/a/.git\n" the first kept index is 1 and the last is 7, so 7 characters remain:
    // "/a/.git".
    return output->substr(first, output->find_last_not_of('\n') - first + 1);
}

void GitWorktreeSectionModel::followScan() {
    const auto started = m_explorer ? startedOf(m_explorer->scan()) : std::nullopt;
    if (started && started != m_scanStarted) {
        m_scanStarted = started;
        discover();
    }
    // Also forgets the time when no scan is loaded, so loading the same scan again starts a
    // discovery.
    m_scanStarted = started;
}

void GitWorktreeSectionModel::discover() {
    // A call during a running discovery is not lost: its completion sees the new start time and
    // looks again.
    if (!m_explorer || !m_explorer->scan() || m_groups.loading) {
        return;
    }
    m_groups.begin();
    ++m_discoveries;
    emit changed();
    diskcore::SharedScan scan = m_explorer->scan();
    auto work = [scan, run = m_run](const diskcore::CancellationToken& token) {
        Groups groups;
        for (auto& candidate : diskcore::GitWorktreeManager::discover(*scan, token)) {
            token.throwIfCancelled();
            const auto output = run(candidate.path, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
            groups[repositoryKey(output)].push_back(std::move(candidate));
        }
        return groups;
    };
    QPointer<GitWorktreeSectionModel> self(this);
    const diskcore::Date started = scan->started;
    m_explorer->jobs().run(std::move(work), [self, started](JobOutcome<Groups>& outcome) {
        if (!self) {
            return;
        }
        // Must be cleared before the discover() below, which returns at once while it is set.
        self->m_groups.loading = false;
        if (outcome.value) {
            const auto now = self->m_explorer ? startedOf(self->m_explorer->scan()) : std::nullopt;
            if (now && *now == started) {
                self->m_groups.value = std::move(*outcome.value);
                ++self->m_lists;
            } else if (now) {
                // Found for a scan that was replaced meanwhile: look again
                // at the loaded one.
                self->discover();
                return;
            }
        } else if (!outcome.cancelled) {
            self->m_groups.fail(lcProjects, outcome.errorMessage());
        }
        emit self->changed();
    });
}

}  // namespace zizarer
