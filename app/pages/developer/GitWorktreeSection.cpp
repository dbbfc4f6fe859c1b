// SPDX-License-Identifier: MIT
#include "pages/developer/GitWorktreeSection.h"

#include <QVBoxLayout>

#include "pages/developer/DeveloperPageParts.h"

namespace zizarer {

// Until the worktree review lands, a quiet note in its place.
QWidget* makeGitWorktreeSection(ExplorerModel&, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("git-worktrees"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(secondaryText(QStringLiteral("Git worktree review is not available yet."), 13, section));
    return section;
}

}  // namespace zizarer
