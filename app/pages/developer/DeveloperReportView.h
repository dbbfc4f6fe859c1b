// SPDX-License-Identifier: MIT
// The developer report card: the loaded scan's report by project (30 cards
// and the selected project's findings) or by tool (a filter on the tool
// name, 30 findings at a time). Each finding is one expandable row with
// inspect, add to cleanup and reveal. The card keeps its mode, selection,
// expanded row and filter; the lists are built again on `rebuild()`.
// Interface thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages/developer/DeveloperPageParts.h"

class QLineEdit;
class QScrollArea;

namespace zizarer {

class FeatureHost;
class StorageButton;

class DeveloperReportView : public RebuiltSection {
public:
    enum class Mode { projects, tools };

    explicit DeveloperReportView(FeatureHost& model, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    void selectProject(int64_t id);
    const std::optional<int64_t>& expandedFindingID() const { return m_expandedFindingID; }
    // Expands the row of `id`, or collapses it when it is the expanded one.
    void toggleFinding(int64_t id);
    QLineEdit* filterField() const { return m_filter; }

    // The card comes into view: the largest project is selected.
    void selectFirstProject();
    // Another scan was loaded: the first project, no expanded row, shown
    // by the card's next rebuild (the page's, on the next turn).
    void scanChanged();

protected:
    void build(QVBoxLayout* body) override;
    bool refill() override;

private:
    // Selects the report's largest project (none without projects).
    void chooseFirstProject();
    void buildProjects(QVBoxLayout* body, const DeveloperReport& report);
    void buildTools(QVBoxLayout* body, const DeveloperReport& report);
    QWidget* projectCard(const DeveloperProject& project);
    QWidget* findingRow(const DeveloperFinding& finding, const std::optional<std::string>& projectName);
    // A finding to list, with the project name the tools list shows after
    // its tool.
    using ListedFinding = std::pair<const DeveloperFinding*, std::optional<std::string>>;
    // The selected project's findings listed (its 30 largest), and the tool
    // filter's matches.
    std::vector<ListedFinding> projectFindings(const DeveloperProject& project) const;
    std::vector<ListedFinding> toolFindings(const DeveloperReport& report) const;
    // Shows `findings` in the finding rows kept, each reused where it can
    // show its finding in place, made anew otherwise.
    void showFindings(const std::vector<ListedFinding>& findings);
    bool refillProjects(const DeveloperReport& report);
    bool refillTools(const DeveloperReport& report);
    void updateModeButtons();

    FeatureHost& m_model;
    Mode m_mode = Mode::projects;
    std::optional<int64_t> m_selectedProjectID;
    std::optional<int64_t> m_expandedFindingID;
    StorageButton* m_projectsButton = nullptr;
    StorageButton* m_toolsButton = nullptr;
    QWidget* m_toolsHeader = nullptr;
    QLineEdit* m_filter = nullptr;

    // What the last build made, kept for showing another report in place:
    // the report's shape it was built for, the project box and its cards,
    // the selected project's lines and the finding rows.
    struct Built {
        std::optional<Mode> mode;  // none: no list (no report, no projects, no match)
        bool moreProjects = false;
        bool moreFindings = false;
        QScrollArea* box = nullptr;
        QLabel* projectName = nullptr;
        QLabel* footprint = nullptr;
    };
    Built m_built;
    KeptRows m_cards;
    KeptRows m_findings;
};

}  // namespace zizarer
