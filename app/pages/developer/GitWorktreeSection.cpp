// SPDX-License-Identifier: MIT
#include "pages/developer/GitWorktreeSection.h"

#include "pages/git/GitWorktreeView.h"

namespace zizarer {

// Creates the worktree view for the page and gives it an object name; the parent passed in owns
// it.
GitWorktreeView* makeGitWorktreeSection(FeatureHost& model, QWidget* parent) {
    auto* section = new GitWorktreeView(model, {}, {}, parent);
    section->setObjectName(QStringLiteral("git-worktrees"));
    return section;
}

}  // namespace zizarer
