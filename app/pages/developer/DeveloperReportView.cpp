// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperReportView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperFindingRow.h"

namespace zizarer {
namespace {

namespace T = DeveloperPageTexts;
using quovary::QVFontWeight;

// Shows the loaded report either as project cards with the selected project's findings below them,
// or as a filtered list of tool findings. Clicks and filter edits change the kept state (mode,
// selected project, expanded finding, filter text) and then call rebuild(), which ends in refill()
// or build(). build() makes the widgets and records in m_built the shape they were made for.
// refill() compares the new report with that record and either updates the rows held by m_cards
// and m_findings or returns false, so that the content is made again. Both ways take their rows
// from projectFindings() and toolFindings(), so they list the same findings.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = makeLabel(text.toUpper(), TextTone::secondary, sans(11, QVFontWeight::semibold), parent);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    // The label's own text is in capitals; the accessible name keeps the text as it was passed in.
    label->setAccessibleName(text);
    return label;
}

// A project of the box: its name and size, its categories' chips and its
// growth. Kept across rebuilds, it shows the project it is given; a project
// with other chips takes a card of its own.
class ProjectCard : public CardButton {
public:
    // The chip labels are made once from `chips` and no pointers to them are kept, so they cannot
    // change later. Name, size and growth start empty and are filled by showProject(), which has
    // to follow before the card is of use.
    ProjectCard(std::vector<DeveloperCategory> chips, QWidget* parent)
        : CardButton([] { return Tints::mint(); }, 0.18, 10, parent), m_chips(std::move(chips)) {
        setObjectName(QStringLiteral("project-card"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->addWidget(symbolGlyph(
            QStringLiteral("folder.fill"), [] { return Tints::mint(); }, 14, this));
        m_name = makeLabel(QString(), TextTone::ink, sans(13, QVFontWeight::semibold), this);
        // With its width hint ignored, a long name cannot make the card wider than the box; the
        // stretch gives it the width that the symbol and the size leave over.
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(m_name, 1);
        line->addSpacing(8);
        m_size = makeLabel(QString(), TextTone::ink, sans(13), this);
        line->addWidget(m_size);
        column->addLayout(line);
        auto* chipLine = new QHBoxLayout;
        chipLine->setSpacing(6);
        for (DeveloperCategory category : m_chips) {
            chipLine->addWidget(tintedLabel(qs(DeveloperPresentation::title(category)),
                                            categoryColor(category),
                                            sans(11, QVFontWeight::semibold), this));
        }
        chipLine->addStretch(1);
        m_growth = makeLabel(QString(), TextTone::secondary, sans(11), this);
        m_growth->setToolTip(
            QStringLiteral("Net recognized storage change since the previous scan of this same "
                           "folder. This does not measure write activity."));
        chipLine->addWidget(m_growth);
        column->addLayout(chipLine);
        // Comes after the last child is added: a child added later would take the mouse clicks
        // meant for the card.
        finish();
    }

    // What the chip labels were made for. refillProjects() compares it with the next project's
    // categories to tell whether this card can be kept.
    const std::vector<DeveloperCategory>& chips() const { return m_chips; }
    // The project shown at present, which for a kept card can differ from the one it was made for;
    // click handlers must read it here instead of capturing an id.
    int64_t projectID() const { return m_id; }

    // Writes all that can differ between two projects with the same chips. The chips are not
    // touched, so the caller has to have compared them first.
    void showProject(const DeveloperProject& project, bool selected, const T::GrowthLabel& growth) {
        m_id = project.id;
        setAccessibleNameIfChanged(this, qs(project.name));
        // A click toggles a checkable button by itself, so clicking the selected card unchecks it;
        // the rebuild after the click sets it back here.
        if (isChecked() != selected) {
            setChecked(selected);
        }
        setTextIfChanged(m_name, qs(project.name));
        setTextIfChanged(m_size, qs(diskcore::DiskFormat::bytes(project.allocatedBytes)));
        setTextIfChanged(m_growth, qs(growth.text));
        const TextTone tone = growth.sign > 0   ? TextTone::coral
                              : growth.sign < 0 ? TextTone::mint
                                                : TextTone::secondary;
        if (tone != m_tone) {
            m_tone = tone;
            setTextTone(m_growth, tone);
        }
    }

private:
    std::vector<DeveloperCategory> m_chips;
    int64_t m_id = -1;
    QLabel* m_name = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_growth = nullptr;
    // Has to equal the tone m_growth is made with, because showProject() calls setTextTone() only
    // when the new tone differs from this one.
    TextTone m_tone = TextTone::secondary;
};

// The growth line of project `id` since the previous scan of the folder.
T::GrowthLabel growthOf(FeatureHost& model, int64_t id) {
    const auto& growth = model.feature<DeveloperReportModel>().projectGrowth();
    const auto found = growth.find(id);
    // A project without an entry is passed on as no value and not as 0, which keeps an unknown
    // change apart from no change.
    return T::growthLabel(found == growth.end() ? std::nullopt
                                                : std::optional<int64_t>(found->second));
}

}  // namespace

// Makes the parts that outlive every rebuild: the titles, the two mode buttons and the filter
// line. They are inserted at positions 0 and 1 of outer(), ahead of what the base class has there.
// No list is made here; that waits for the first rebuild().
DeveloperReportView::DeveloperReportView(FeatureHost& model, QWidget* parent)
    : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("developer-report"));
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(makeLabel(QStringLiteral("Your projects & tools"), TextTone::ink, sans(17, QVFontWeight::semibold),
                                this));
    titles->addWidget(secondaryText(QStringLiteral("Dependencies, builds and tool data. Project totals include "
                                                   "recognized artifacts, not all source files."),
                                    13, this));
    header->addLayout(titles, 1);
    header->addSpacing(12);
    m_projectsButton = new StorageButton(QStringLiteral("Projects"), {}, {}, true, this);
    m_toolsButton = new StorageButton(QStringLiteral("Tools"), {}, {}, false, this);
    connect(m_projectsButton, &QAbstractButton::clicked, this, [this] { setMode(Mode::projects); });
    connect(m_toolsButton, &QAbstractButton::clicked, this, [this] { setMode(Mode::tools); });
    header->addWidget(m_projectsButton, 0, Qt::AlignTop);
    header->addWidget(m_toolsButton, 0, Qt::AlignTop);
    outer()->insertLayout(0, header);

    // The filter stays while the list below it is built again, so typing
    // keeps its place.
    m_toolsHeader = new QWidget(this);
    auto* toolsLine = new QHBoxLayout(m_toolsHeader);
    toolsLine->setContentsMargins(0, 0, 0, 0);
    toolsLine->addWidget(caption(QStringLiteral("Shared and project findings"), m_toolsHeader));
    toolsLine->addStretch(1);
    auto* field = outlinedCard([] { return Tints::mint(); }, 0.4, [] { return AppColors::canvas(); }, 1, 7,
                               m_toolsHeader);
    field->setFixedSize(170, 29);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(8, 0, 8, 0);
    m_filter = new QLineEdit(field);
    m_filter->setFrame(false);
    // The card around the field draws the fill and the outline, so the field's own background has
    // to let them through.
    m_filter->setAttribute(Qt::WA_TranslucentBackground);
    m_filter->setStyleSheet(QStringLiteral("background: transparent;"));
    m_filter->setFont(sans(12));
    m_filter->setPlaceholderText(QStringLiteral("Filter tools"));
    m_filter->setAccessibleName(QStringLiteral("Filter tools"));
    fieldLayout->addWidget(m_filter);
    toolsLine->addWidget(field);
    // Runs for each change of the text, typed or set by code. The text is not passed on, since
    // toolFindings() reads it from the field.
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuild(); });
    outer()->insertWidget(1, m_toolsHeader);
    // Needs both buttons and m_toolsHeader, so it can only run once they are made.
    updateModeButtons();
}

// Selection, expanded finding and filter text survive the switch. After a real change of mode
// refill() finds m_built.mode different and returns false, so the other list is built from
// nothing.
void DeveloperReportView::setMode(Mode mode) {
    m_mode = mode;
    updateModeButtons();
    rebuild();
}

void DeveloperReportView::updateModeButtons() {
    m_projectsButton->setProminent(m_mode == Mode::projects);
    m_toolsButton->setProminent(m_mode == Mode::tools);
    // Prominence is only visible; the description tells screen readers the same.
    m_projectsButton->setAccessibleDescription(m_mode == Mode::projects ? QStringLiteral("selected") : QString());
    m_toolsButton->setAccessibleDescription(m_mode == Mode::tools ? QStringLiteral("selected") : QString());
    // The filter line depends on a report being loaded as well as on the mode. A report can come
    // or go without a click here, which is why build() and refill() call this method too.
    m_toolsHeader->setVisible(m_mode == Mode::tools && m_model.feature<DeveloperReportModel>().report() != nullptr);
}

// The id is stored unchecked; T::selectedProject() resolves it against the report whenever the
// lists are built or refilled.
void DeveloperReportView::selectProject(int64_t id) {
    m_selectedProjectID = id;
    rebuild();
}

void DeveloperReportView::toggleFinding(int64_t id) {
    // At most one finding is expanded. With 7 expanded, toggling 7 leaves none and toggling 9
    // moves the expansion to 9; with none expanded the comparison is false and the id is taken.
    m_expandedFindingID = m_expandedFindingID == id ? std::nullopt : std::optional<int64_t>(id);
    rebuild();
}

// Takes the front of the report's own order and changes state only. selectFirstProject() rebuilds
// right after it, while scanChanged() leaves that to a later rebuild.
void DeveloperReportView::chooseFirstProject() {
    const auto& report = m_model.feature<DeveloperReportModel>().report();
    m_selectedProjectID = report && !report->projects.empty() ? std::optional<int64_t>(report->projects.front().id)
                                                              : std::nullopt;
}

void DeveloperReportView::selectFirstProject() {
    chooseFirstProject();
    rebuild();
}

void DeveloperReportView::scanChanged() {
    m_expandedFindingID.reset();
    chooseFirstProject();
}

void DeveloperReportView::build(QVBoxLayout* body) {
    updateModeButtons();
    // The records of the last build point at widgets of the content being replaced, so they are
    // dropped before anything else. A return before m_built.mode is set again leaves it empty, and
    // the next refill() then asks for a full build.
    m_built = {};
    m_cards.reset(nullptr);
    m_findings.reset(nullptr);
    const auto& report = m_model.feature<DeveloperReportModel>().report();
    if (!report) {
        body->addWidget(secondaryText(QStringLiteral("Scan a folder to build the developer report."), 13, this));
        return;
    }
    if (m_mode == Mode::projects) {
        buildProjects(body, *report);
    } else {
        buildTools(body, *report);
    }
}

void DeveloperReportView::buildProjects(QVBoxLayout* body, const DeveloperReport& report) {
    if (report.projects.empty()) {
        body->addWidget(secondaryText(QStringLiteral("No project-scoped findings in this folder."), 13, this));
        return;
    }
    body->addWidget(caption(QStringLiteral("Largest recognized project footprints"), this));
    auto* box = new QScrollArea(this);
    box->setObjectName(QStringLiteral("project-box"));
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setFixedHeight(T::projectBoxHeight(report.projects.size()));
    auto* cards = new QWidget(box);
    auto* column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);
    // The cards have a layout of their own, so rows that m_cards adds later stay above the stretch
    // that ends `column`.
    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    column->addLayout(list);
    m_cards.reset(list);
    // Cards stop at the row limit, which the note below gives as 30: 42 projects make 30 cards and
    // the note, exactly 30 make 30 cards and no note.
    const size_t shown = std::min(report.projects.size(), T::kReportRows);
    for (size_t i = 0; i < shown; ++i) {
        m_cards.append(projectCard(report.projects[i]));
    }
    // Takes up spare height in the box, so a few cards stay at the top instead of being spread
    // out.
    column->addStretch(1);
    box->setWidget(cards);
    body->addWidget(box);
    if (report.projects.size() > T::kReportRows) {
        body->addWidget(makeLabel(QStringLiteral("Showing the 30 largest projects."), TextTone::secondary, sans(11),
                                  this));
    }
    // Points into `report`. Only the labels made from it go into m_built, since another report may
    // be loaded by the next refill.
    const DeveloperProject* project = T::selectedProject(report, m_selectedProjectID);
    auto* detailHeader = new QHBoxLayout;
    m_built.projectName =
        makeLabel(qs(project->name), TextTone::ink, sans(15, QVFontWeight::semibold), this);
    detailHeader->addWidget(m_built.projectName);
    detailHeader->addStretch(1);
    m_built.footprint = makeLabel(QStringLiteral("Recognized footprint · ") +
                                      qs(diskcore::DiskFormat::bytes(project->allocatedBytes)),
                                  TextTone::secondary, sans(11), this);
    detailHeader->addWidget(m_built.footprint);
    body->addLayout(detailHeader);
    body->addWidget(secondaryText(
        QStringLiteral("Why these paths were recognized and what to review before making "
                       "changes."),
        13, this));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    m_findings.reset(rows);
    for (const auto& [finding, projectName] : projectFindings(*project)) {
        m_findings.append(findingRow(*finding, projectName));
    }
    body->addLayout(rows);
    if (project->findingIDs.size() > T::kReportRows) {
        body->addWidget(makeLabel(QStringLiteral("Showing the 30 largest findings for this project."),
                                  TextTone::secondary, sans(11), this));
    }
    // Reached only when the lists were made, so a mode here tells refill() there is something to
    // update. The two flags record which notes were added, because refilling changes rows and
    // labels but cannot add or remove a note.
    m_built.mode = Mode::projects;
    m_built.box = box;
    m_built.moreProjects = report.projects.size() > T::kReportRows;
    m_built.moreFindings = project->findingIDs.size() > T::kReportRows;
}

QWidget* DeveloperReportView::projectCard(const DeveloperProject& project) {
    auto* card = new ProjectCard(T::chipCategories(project), this);
    card->showProject(project, m_selectedProjectID == project.id, growthOf(m_model, project.id));
    // The cards are built again on selection: after the click.
    connect(
        card, &QAbstractButton::clicked, this,
        [this, card = QPointer<ProjectCard>(card)] {
            // The click arrives through the event loop, and a rebuild in between may have deleted
            // the card; the pointer is null then and the click is dropped.
            if (card) {
                selectProject(card->projectID());
            }
        },
        Qt::QueuedConnection);
    return card;
}

bool DeveloperReportView::refill() {
    const auto& report = m_model.feature<DeveloperReportModel>().report();
    // m_built.mode is empty when the last build showed only a sentence, such as the one for no
    // matches, and an empty mode never equals m_mode. The first report or match after that
    // therefore gets a full build.
    if (!report || m_built.mode != m_mode) {
        return false;
    }
    updateModeButtons();
    return m_mode == Mode::projects ? refillProjects(*report) : refillTools(*report);
}

bool DeveloperReportView::refillProjects(const DeveloperReport& report) {
    // The tests for what cannot be updated in place come before any list widget is changed. Going
    // from 30 projects to 31 needs the note about the largest projects, so it ends here.
    if (report.projects.empty() ||
        (report.projects.size() > T::kReportRows) != m_built.moreProjects) {
        return false;
    }
    const DeveloperProject* project = T::selectedProject(report, m_selectedProjectID);
    if ((project->findingIDs.size() > T::kReportRows) != m_built.moreFindings) {
        return false;
    }
    m_built.box->setFixedHeight(T::projectBoxHeight(report.projects.size()));
    const size_t shown = std::min(report.projects.size(), T::kReportRows);
    for (size_t i = 0; i < shown; ++i) {
        const DeveloperProject& next = report.projects[i];
        // Each append makes the kept list one longer, so `i` never runs past it. With 3 cards and
        // 5 projects, cards 0 to 2 are reused and 3 and 4 are added; from 5 projects to 3,
        // truncate() removes the last two.
        if (i == m_cards.size()) {
            m_cards.append(projectCard(next));
            continue;
        }
        if (m_cards.at<ProjectCard>(i)->chips() != T::chipCategories(next)) {
            // Has to be read before replace(), which lets the old card go and its focus with it.
            // Giving the focus to the new card keeps the keyboard user's place.
            const bool focused = m_cards.at<ProjectCard>(i)->hasFocus();
            m_cards.replace(i, projectCard(next));
            if (focused) {
                m_cards.at<ProjectCard>(i)->setFocus();
            }
            continue;
        }
        m_cards.at<ProjectCard>(i)->showProject(next, m_selectedProjectID == next.id,
                                                growthOf(m_model, next.id));
    }
    m_cards.truncate(shown);
    setTextIfChanged(m_built.projectName, qs(project->name));
    setTextIfChanged(m_built.footprint,
                     QStringLiteral("Recognized footprint · ") +
                         qs(diskcore::DiskFormat::bytes(project->allocatedBytes)));
    showFindings(projectFindings(*project));
    return true;
}

std::vector<DeveloperReportView::ListedFinding> DeveloperReportView::projectFindings(
    const DeveloperProject& project) const {
    const auto& byID = m_model.feature<DeveloperReportModel>().findingsByID();
    // The limit is applied to the ids before the lookup. If 2 of the first 30 ids have no finding,
    // 28 rows are listed and the 31st id does not move up.
    const size_t ids = std::min(project.findingIDs.size(), T::kReportRows);
    std::vector<ListedFinding> findings;
    for (size_t i = 0; i < ids; ++i) {
        if (const auto found = byID.find(project.findingIDs[i]); found != byID.end()) {
            // The pointer leads into the model's map, so the list is for use at once and must not
            // be kept. The project name stays empty, as all rows belong to the selected project.
            findings.emplace_back(&found->second, std::nullopt);
        }
    }
    return findings;
}

std::vector<DeveloperReportView::ListedFinding> DeveloperReportView::toolFindings(
    const DeveloperReport& report) const {
    const auto& names = m_model.feature<DeveloperReportModel>().projectNames();
    std::vector<ListedFinding> findings;
    for (const DeveloperFinding* finding :
         T::matchingFindings(report, m_filter->text().toStdString())) {
        // Stays empty both for a finding without a project and for a project id that has no name
        // in the model.
        std::optional<std::string> projectName;
        if (finding->projectID) {
            if (const auto found = names.find(*finding->projectID); found != names.end()) {
                projectName = found->second;
            }
        }
        findings.emplace_back(finding, std::move(projectName));
    }
    return findings;
}

void DeveloperReportView::showFindings(const std::vector<ListedFinding>& findings) {
    for (size_t i = 0; i < findings.size(); ++i) {
        const auto& [finding, projectName] = findings[i];
        const bool expanded = m_expandedFindingID == finding->id;
        if (i == m_findings.size()) {
            m_findings.append(findingRow(*finding, projectName));
        } else if (auto* row = m_findings.at<DeveloperFindingRow>(i);
                   row->canShow(projectName, expanded)) {
            row->showFinding(*finding, projectName);
        } else {
            m_findings.replace(i, findingRow(*finding, projectName));
        }
    }
    m_findings.truncate(findings.size());
}

void DeveloperReportView::buildTools(QVBoxLayout* body, const DeveloperReport& report) {
    const auto matches = toolFindings(report);
    if (matches.empty()) {
        body->addWidget(
            secondaryText(QStringLiteral("No findings match this tool filter."), 13, this));
        return;
    }
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    m_findings.reset(rows);
    for (const auto& [finding, projectName] : matches) {
        m_findings.append(findingRow(*finding, projectName));
    }
    body->addLayout(rows);
    // Only the listed matches are counted here, so a list of exactly the limit gets the note
    // whether or not more were left out.
    if (matches.size() == T::kReportRows) {
        body->addWidget(makeLabel(QStringLiteral("Showing up to 30 largest matching findings."), TextTone::secondary,
                                  sans(11), this));
    }
    m_built.mode = Mode::tools;
    m_built.moreFindings = matches.size() == T::kReportRows;
}

bool DeveloperReportView::refillTools(const DeveloperReport& report) {
    const auto matches = toolFindings(report);
    // An empty result needs its sentence and a change of the note needs a build. A filter edit
    // that goes from 30 matches to 12 builds again; one from 12 to 5 keeps the widgets.
    if (matches.empty() || (matches.size() == T::kReportRows) != m_built.moreFindings) {
        return false;
    }
    showFindings(matches);
    return true;
}

QWidget* DeveloperReportView::findingRow(const DeveloperFinding& finding, const std::optional<std::string>& projectName) {
    auto* row = new DeveloperFindingRow(m_model, finding, projectName,
                                        m_expandedFindingID == finding.id, this);
    // Queued, because toggleFinding() can end in m_findings.replace(), which would delete this row
    // while its own signal is still being handled.
    connect(
        row, &DeveloperFindingRow::toggled, this,
        [this, row = QPointer<DeveloperFindingRow>(row)] {
            if (row) {
                toggleFinding(row->findingID());
            }
        },
        Qt::QueuedConnection);
    return row;
}

}  // namespace zizarer
