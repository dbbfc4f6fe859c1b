// SPDX-License-Identifier: MIT
// The one-line status under the explore panel: free space now and what the
// staged selection holds exclusively.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class QLabel;

namespace zizarer {

class ExplorerModel;
class StagedExclusiveTotal;

// "Free now: 12.3 GB", followed while items are staged by " · <exclusive>
// exclusive allocation selected", in mint; below it, while items are staged,
// the reminder that nothing is freed until the selection is reviewed and the
// Trash emptied. Follows the model's free space, staging set, scan and
// allocation index by itself. Interface thread.
class StorageFreeSpaceView : public QWidget {
    Q_OBJECT

public:
    explicit StorageFreeSpaceView(ExplorerModel& model, QWidget* parent = nullptr);

    // The free-space line for the given model values. Sizes go through
    // DiskFormat::bytes.
    static QString lineText(std::optional<int64_t> volumeFree, bool anyStaged,
                            std::optional<int64_t> stagedExclusiveBytes);
    static QString reminderText();
    static QString reminderHelp();

    QLabel* line() const { return m_line; }
    // Hidden while nothing is staged.
    QLabel* reminder() const { return m_reminder; }
    // True while the exclusive total shown is not the current list's.
    bool totalPending() const;

private:
    void refresh();
    void showLine();

    ExplorerModel& m_model;
    StagedExclusiveTotal* m_total = nullptr;
    QLabel* m_line = nullptr;
    QLabel* m_reminder = nullptr;
};

}  // namespace zizarer
