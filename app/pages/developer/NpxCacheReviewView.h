// SPDX-License-Identifier: MIT
// The npx cache section: the loaded scan's npx cache entries, oldest first,
// 10 at a time, each with its package summary and "Add to Cleanup"; "Scan
// npx cache" scans the home's cache folder. Reads NpxCacheModel, which
// loads again whenever the loaded scan changes. The rows are kept and
// reused by position when the entries change. Interface thread.
#pragma once

#include "diskcore/developer/NpxCacheReview.h"
#include "pages/developer/DeveloperPageParts.h"

namespace zizarer {

class FeatureHost;
class StorageButton;

class NpxCacheReviewView : public RebuiltSection {
public:
    explicit NpxCacheReviewView(FeatureHost& model, QWidget* parent = nullptr);

    void setShowAll(bool showAll);

protected:
    void build(QVBoxLayout* body) override;
    bool refill() override;

private:
    QWidget* entryRow(const diskcore::NpxCacheEntry& entry);

    FeatureHost& m_model;
    bool m_showAll = false;
    // What the last build made: the scan button, whether it listed entries
    // and the show-all toggle under them (null: none); the entries' rows.
    StorageButton* m_scan = nullptr;
    bool m_listed = false;
    StorageButton* m_toggle = nullptr;
    KeptRows m_rows;
};

}  // namespace zizarer
