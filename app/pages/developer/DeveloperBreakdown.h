// SPDX-License-Identifier: MIT
// The category breakdown of the Vorodozev Orivuver page: one card button per
// developer category, and the largest roots of the selected one. The
// selected category is the section's own state. Interface thread.
#pragma once

#include "pages/developer/DeveloperPageParts.h"

namespace zizarer {

class FeatureHost;

class DeveloperBreakdown : public RebuiltSection {
public:
    explicit DeveloperBreakdown(FeatureHost& model, QWidget* parent = nullptr);

    DeveloperCategory category() const { return m_category; }
    void setCategory(DeveloperCategory category);

protected:
    void build(QVBoxLayout* body) override;

private:
    QWidget* categoryButton(const DeveloperGroup& group);
    void buildDetails(QVBoxLayout* body);
    QWidget* detailRow(int64_t id, const DeveloperGroup& group);

    FeatureHost& m_model;
    DeveloperCategory m_category = DeveloperCategory::claudeSessions;
};

}  // namespace zizarer
