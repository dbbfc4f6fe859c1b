// SPDX-License-Identifier: MIT
// The Quick Cleanup card of rebuildable items: caches, dependencies and
// build outputs that tools download or rebuild again, offered for review as
// one batch or one by one.
#pragma once

#include <QWidget>

class QLabel;

namespace zizarer {

class FeatureHost;
class StorageButton;

// Built from the model's current suggestions (`easyCleanupIDs`); the page
// builds a new card when they change. Shows at most kRows rows. Interface
// thread.
class AutoCleanerCard : public QWidget {
    Q_OBJECT

public:
    static constexpr size_t kRows = 8;

    explicit AutoCleanerCard(FeatureHost& model, QWidget* parent = nullptr);
    StorageButton* reviewButton() const { return m_review; }

private:
    FeatureHost& m_model;
    StorageButton* m_review = nullptr;
};

}  // namespace zizarer
