// SPDX-License-Identifier: MIT
// The Projects workspace's page: a toolbar over the project artefact review.
// It starts no review by itself. Interface thread.
#pragma once

#include <QWidget>

namespace zizarer {

class ProjectPurgeView;
class ProjectReviewModel;
class StorageButton;

class ProjectReviewSection : public QWidget {
    Q_OBJECT

public:
    explicit ProjectReviewSection(ProjectReviewModel& review, QWidget* parent = nullptr);
    StorageButton* refreshButton() const { return m_refresh; }
    StorageButton* cancelButton() const { return m_cancel; }
    ProjectPurgeView* page() const { return m_page; }

private:
    void refresh();

    ProjectReviewModel& m_review;
    StorageButton* m_refresh = nullptr;
    StorageButton* m_cancel = nullptr;
    ProjectPurgeView* m_page = nullptr;
};

}  // namespace zizarer
