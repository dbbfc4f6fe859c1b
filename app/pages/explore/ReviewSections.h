// SPDX-License-Identifier: MIT
// The pages of the two review workspaces: Projects (a toolbar over the
// project artefact review) and App Data (a toolbar, a scope note and the
// review of application leftovers).
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace zizarer {

class AppDataReviewModel;
class AppLeftoverReviewView;

class ProjectPurgeView;
class ProjectReviewModel;
class StorageButton;

// Neither page starts a review by itself. Interface thread.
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

class AppDataReviewSection : public QWidget {
    Q_OBJECT

public:
    explicit AppDataReviewSection(AppDataReviewModel& review, QWidget* parent = nullptr);
    StorageButton* refreshButton() const { return m_refresh; }
    QLabel* warning() const { return m_warning; }
    QLabel* placeholder() const { return m_placeholder; }
    AppLeftoverReviewView* card() const { return m_card; }

private:
    void refresh();

    AppDataReviewModel& m_review;
    StorageButton* m_refresh = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_placeholder = nullptr;
    AppLeftoverReviewView* m_card = nullptr;
};

}  // namespace zizarer
