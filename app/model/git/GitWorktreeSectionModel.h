// SPDX-License-Identifier: MIT
// The git checkouts of the loaded scan, grouped by the repository they
// belong to (the common git directory), for the "Git worktrees" section.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/git/GitWorktree.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"

namespace zizarer {

// Interface thread only. Discovery runs on the explorer model's workers:
// the candidates of the scan, then one read-only git per candidate, one
// after another. A result whose scan is no longer the loaded one is dropped
// and discovery runs again for the loaded scan, so the list never stays on
// a scan that was replaced. The model follows the loaded scan by itself.
class GitWorktreeSectionModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kUnavailableKey = "Repository metadata unavailable";
    using Groups = std::map<std::string, std::vector<diskcore::GitWorktreeCandidate>>;

    // `run` empty: the product's read-only runner. Discovers at once when a
    // scan is loaded, and again whenever the loaded scan's start changes.
    explicit GitWorktreeSectionModel(FeatureHost& explorer, diskcore::GitRunner run = {},
                                     QObject* parent = nullptr);

    // Starts a discovery of the loaded scan; nothing without a scan or
    // while one runs (the groups shown stay until the result lands).
    void discover();

    // Repository key, then its checkouts in discovery order; keys ascend.
    // Loading while a discovery runs; the error of the last that failed.
    const Loadable<Groups>& groups() const { return m_groups; }
    // How many discoveries were started (for tests).
    int discoveries() const { return m_discoveries; }
    // How many lists have landed: a change that leaves it is one of the
    // loading flag or the error alone.
    int lists() const { return m_lists; }

    // The repository key of git's answer: the text with line breaks removed
    // at both ends, or kUnavailableKey for no answer. Pure.
    static std::string repositoryKey(const std::optional<std::string>& output);

signals:
    void changed();

private:
    void followScan();

    QPointer<FeatureHost> m_explorer;
    diskcore::GitRunner m_run;
    Loadable<Groups> m_groups;
    std::optional<diskcore::Date> m_scanStarted;
    int m_discoveries = 0;
    int m_lists = 0;
};

}  // namespace zizarer
