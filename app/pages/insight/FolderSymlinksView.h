// SPDX-License-Identifier: MIT
// The collapsible, read-only "Symlinks" section of one scanned folder.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "model/insight/FolderSymlinksModel.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace zizarer {

class StorageButton;

// Draws a FolderSymlinksModel (which it owns): the header (the "link"
// symbol, "Symlinks", the count once known, the chevron; a click or Space
// opens and closes it) and, while open, the note of the cleanup review, the
// failure with "Try again", the finding line, the incomplete-scan note, the
// empty line, the checking line, or the rows of the visible page (path,
// status, target; a context menu copies the link or target path through
// `copy`), the paging row, the truncation note and the footer with
// "Refresh". Starts the model when shown and stops it when hidden. Texts
// from the disk are plain text. Interface thread.
class FolderSymlinksView : public QWidget {
    Q_OBJECT

public:
    using Copy = std::function<void(const std::string&)>;

    FolderSymlinksView(FolderSymlinksModel* model, bool cleanupReview, Copy copy, std::string home,
                       QWidget* parent = nullptr);

    FolderSymlinksModel& model() const { return *m_model; }
    // Draws the model's state now (tests and screenshots).
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void fillBody();
    QWidget* linkRow(const FolderSymlinkDetail& detail, QWidget* parent);
    QWidget* pagingRow(QWidget* parent);

    FolderSymlinksModel* m_model;
    bool m_cleanupReview;
    Copy m_copy;
    std::string m_home;
    QAbstractButton* m_header = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
};

}  // namespace zizarer
