// SPDX-License-Identifier: MIT
// One finding of the developer report: a header line (symbol, tool, project,
// category, caution flag, size, chevron) that expands in place to the
// evidence, the consequence, the dates and three actions. Interface thread.
#pragma once

#include <optional>
#include <string>

#include "model/DeveloperEngine.h"
#include "pages/developer/DeveloperPageParts.h"

namespace zizarer {

class FeatureHost;

class DeveloperFindingRow : public QWidget {
    Q_OBJECT

public:
    // `projectName` follows the tool name when given (the tools list).
    DeveloperFindingRow(FeatureHost& model, const DeveloperFinding& finding,
                        const std::optional<std::string>& projectName, bool expanded, QWidget* parent = nullptr);

    // Whether the finding's item is a node of the loaded scan.
    static bool canOpen(const FeatureHost& model, const DeveloperFinding& finding);

    int64_t findingID() const { return m_id; }
    // Whether the row can show `finding` in place: a collapsed row, with a
    // project name or without as `projectName` has one.
    bool canShow(const std::optional<std::string>& projectName, bool expanded) const {
        return !expanded && !m_expanded && projectName.has_value() == (m_project != nullptr);
    }
    // Shows `finding` in the header kept (a collapsed row: see canShow).
    void showFinding(const DeveloperFinding& finding,
                     const std::optional<std::string>& projectName);

signals:
    // The header was clicked: expand this row or collapse it.
    void toggled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t m_id = -1;
    bool m_expanded = false;
    std::optional<DeveloperCategory> m_category;
    QWidget* m_header = nullptr;
    QWidget* m_symbol = nullptr;
    QLabel* m_tool = nullptr;
    QLabel* m_project = nullptr;
    QLabel* m_categoryTitle = nullptr;
    QWidget* m_flag = nullptr;
    QLabel* m_size = nullptr;
};

}  // namespace zizarer
