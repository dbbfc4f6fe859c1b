// SPDX-License-Identifier: MIT
// The App Data workspace's page: a toolbar, a scope note and the review of
// application leftovers. It starts no review by itself. Interface thread.
#pragma once

#include <QWidget>

class QLabel;

namespace zizarer {

class AppDataReviewModel;
class AppLeftoverReviewView;
class StorageButton;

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
