// SPDX-License-Identifier: MIT
// The git worktree review on the Vorodozev Orivuver page.
#pragma once

class QWidget;

namespace zizarer {

class FeatureHost;
class GitWorktreeView;

// The section the page embeds between "Worth reviewing" and the package
// cleaners. The parent owns the widget. Interface thread.
GitWorktreeView* makeGitWorktreeSection(FeatureHost& model, QWidget* parent);

}  // namespace zizarer
