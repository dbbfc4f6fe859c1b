// SPDX-License-Identifier: MIT
// The npx cache section: the loaded scan's npx cache entries, oldest first,
// 10 at a time, each with its package summary and "Add to Cleanup"; "Scan
// npx cache" scans the home's cache folder. Reads NpxCacheModel, which
// loads again whenever the loaded scan changes. Interface thread.
#pragma once

#include "diskcore/developer/NpxCacheReview.h"
#include "pages/developer/DeveloperPageParts.h"

namespace zizarer {

class FeatureHost;

class NpxCacheReviewView : public RebuiltSection {
public:
    explicit NpxCacheReviewView(FeatureHost& model, QWidget* parent = nullptr);

    void setShowAll(bool showAll);

protected:
    void build(QVBoxLayout* body) override;

private:
    QWidget* entryRow(const diskcore::NpxCacheEntry& entry);

    FeatureHost& m_model;
    bool m_showAll = false;
};

}  // namespace zizarer
