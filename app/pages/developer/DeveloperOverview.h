// SPDX-License-Identifier: MIT
// The Vorodozev Orivuver page's overview (totals, timings, the category bar,
// growth) and its "Worth reviewing" section (Easy Cleanup and the five
// largest regenerable findings). Both read the explorer model and build
// again on `rebuild()`. Interface thread.
#pragma once

#include <functional>

#include "pages/developer/DeveloperPageParts.h"

namespace zizarer {

class FeatureHost;

class DeveloperCategoryBar;
class StorageButton;

// Both keep their widgets and set their texts in place when the model's
// contents change; "Worth reviewing" reuses its rows by position.
class DeveloperOverview : public RebuiltSection {
public:
    explicit DeveloperOverview(FeatureHost& model, QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* body) override;
    bool refill() override;

private:
    FeatureHost& m_model;
    QLabel* m_scanned = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_peak = nullptr;  // only when the scan's peak was sampled
    QWidget* m_timing = nullptr;
    QLabel* m_total = nullptr;
    DeveloperCategoryBar* m_bar = nullptr;
    QLabel* m_growth = nullptr;
};

class CleanupOpportunities : public RebuiltSection {
public:
    explicit CleanupOpportunities(FeatureHost& model, QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* body) override;
    bool refill() override;

private:
    FeatureHost& m_model;
    StorageButton* m_review = nullptr;
    StorageButton* m_easy = nullptr;
    bool m_listed = false;  // the candidates' rows, not the empty state
    KeptRows m_rows;
};

// The developer total split by category, 12 points high, 3 points between
// the categories with bytes. Paints from the groups it was given.
class DeveloperCategoryBar : public QWidget {
public:
    DeveloperCategoryBar(std::vector<DeveloperGroup> groups, int64_t total, QWidget* parent = nullptr);
    void setGroups(std::vector<DeveloperGroup> groups, int64_t total);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<DeveloperGroup> m_groups;
    int64_t m_total;
};

// Stages `id` through the model once the click that asked for it is handled
// (staging may ask a modal question).
void stageLater(FeatureHost& model, int64_t id);
// Shows node `id` of the loaded scan in the storage explorer; nothing when
// the id is not a node of it.
void inspectInExplorer(FeatureHost& model, int64_t id);
// The item menu of node `id` on `widget`'s context menu, when `id` is a node
// of the loaded scan.
void attachItemMenu(FeatureHost& model, QWidget* widget, int64_t id);
// The same for the node `item` gives when the menu is asked for (a row kept
// across rebuilds, showing another item).
void attachItemMenu(FeatureHost& model, QWidget* widget, std::function<int64_t()> item);

}  // namespace zizarer
