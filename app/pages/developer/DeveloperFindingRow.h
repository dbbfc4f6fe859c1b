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

signals:
    // The header was clicked: expand this row or collapse it.
    void toggled();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zizarer
