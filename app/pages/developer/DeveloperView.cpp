// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/AppColors.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/Panel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperBreakdown.h"
#include "pages/developer/DeveloperOverview.h"
#include "pages/developer/DeveloperReportView.h"
#include "pages/developer/GitWorktreeSection.h"
#include "pages/developer/NpxCacheReviewView.h"
#include "pages/developer/PackageCacheCleanersView.h"
#include "pages/git/GitWorktreeView.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {
namespace {

namespace T = DeveloperPageTexts;
using quovary::QVFontWeight;

// Gives the scan's start time, which followScan() uses as the scan's identity: two scans count as
// the same one when their start times are equal. Without a scan the result is empty, and an empty
// value differs from every real time.
std::optional<diskcore::Date> startOf(const FeatureHost& model) {
    return model.scan() ? std::optional<diskcore::Date>(model.scan()->started) : std::nullopt;
}

// The temporary folder "scan temp" scans: $TMPDIR when absolute, else /tmp.
std::string temporaryFolder(const FeatureHost& model) {
    const auto& environment = model.services().environment;
    const auto found = environment.find("TMPDIR");
    // The empty check must come before front(), which is undefined on an empty string. A relative
    // value is passed over too: "build/tmp" gives "/tmp", while "/var/tmp/me" is returned as it
    // stands.
    if (found != environment.end() && !found->second.empty() && found->second.front() == '/') {
        return found->second;
    }
    return "/tmp";
}

QWidget* panelled(QWidget* content, QWidget* parent) {
    return makePanel(content, parent);
}

// The dependency card's spinner while the search runs.
QProgressBar* dependencySpinner(QWidget* card) {
    auto* spinner = new QProgressBar(card);
    // A range from 0 to 0 makes Qt draw a busy bar with no percentage, as the search reports no
    // progress here.
    spinner->setRange(0, 0);
    spinner->setFixedSize(50, 6);
    spinner->setTextVisible(false);
    return spinner;
}

}  // namespace

// Makes the frames, connects the model, fills the upper sections with rebuildAll() and then queues
// one build step per Part. The two rebuilds are kept apart: m_rebuild runs rebuildAll() for the
// page, and m_reportRebuild handles the report card alone. Connections are made before the steps
// are added, so a signal may arrive while parts are still unfilled; this is why the handlers ask
// isFilled() first.
DeveloperView::DeveloperView(FeatureHost& model, QWidget* parent)
    : SteppedPage(parent, Showing::beforeComplete), m_model(model), m_rebuild([this] { rebuildAll(); }),
      m_reportRebuild([this] {
          if (isFilled(Part::report)) {
              m_report->rebuild();
          }
      }) {
    setObjectName(QStringLiteral("developer-page"));
    QWidget* page = makeScrollingPage(this);
    // Looks among the direct children alone, so that a scroll area nested deeper inside a section
    // cannot be taken for the page's own. The pointer is needed later, when the closing step sets
    // the scroll bar policy back.
    m_scroll = findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(24);
    column->addWidget(makeHeader());
    m_overview = new DeveloperOverview(model, page);
    column->addWidget(m_overview);
    // An empty holder that keeps the section's place in the column. rebuildFamilies() gives it its
    // layout and cards, and m_dependencies below is filled the same way by rebuildDependencies().
    m_families = new QWidget(page);
    column->addWidget(m_families);
    m_dependencies = new QWidget(page);
    column->addWidget(m_dependencies);
    // From here down each section waits, hidden, for the build step that
    // fills it; its frame is made now, so that every widget is made in the
    // order of a page built at once.
    m_opportunities = new CleanupOpportunities(model, page);
    m_opportunities->hide();
    column->addWidget(m_opportunities);
    m_gitWorktrees = makeGitWorktreeSection(model, page);
    m_gitWorktrees->hide();
    column->addWidget(m_gitWorktrees);
    m_cleaners = new PackageCacheCleanersView(model);
    m_cleanersPanel = panelled(m_cleaners, page);
    m_cleanersPanel->hide();
    column->addWidget(m_cleanersPanel);
    m_npx = new NpxCacheReviewView(model);
    m_npxPanel = panelled(m_npx, page);
    m_npxPanel->hide();
    column->addWidget(m_npxPanel);
    m_report = new DeveloperReportView(model);
    m_reportCard = outlinedCard([] { return Tints::mint(); }, 0.4, {}, 1, 12, page);
    auto* reportLayout = new QVBoxLayout(m_reportCard);
    reportLayout->setContentsMargins(16, 16, 16, 16);
    reportLayout->addWidget(m_report);
    m_reportCard->hide();
    column->addWidget(m_reportCard);
    // Title and chevron start in the closed state, the same pair that setShowsCategories(false)
    // sets.
    m_breakdownSwitch = new StorageButton(QStringLiteral("Show category breakdown"), {},
                                          QStringLiteral("chevron.down"), false, page);
    connect(m_breakdownSwitch, &QAbstractButton::clicked, this, [this] { setShowsCategories(!m_showsCategories); });
    m_breakdownSwitch->hide();
    addLeading(column, m_breakdownSwitch);
    m_breakdown = new DeveloperBreakdown(model, page);
    // Unlike the sections above, the breakdown belongs to no build step: fill() leaves it hidden,
    // and setShowsCategories() is what shows it.
    m_breakdown->setVisible(false);
    column->addWidget(m_breakdown);
    m_footnote = secondaryText(QStringLiteral("Matches cover only the selected folder. Zero means no recognized "
                                              "files here, not zero usage across this computer. Skipped items are "
                                              "excluded. Session counts describe files, not active contexts or "
                                              "tokens."),
                               12, page);
    m_footnote->hide();
    column->addWidget(m_footnote);
    column->addStretch(1);

    // These signals share one rebuild of the whole page. A signal added to the list must have the
    // same signature as the others, because a braced list in a range-based for needs a single
    // element type.
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::stagedChanged,
                        &FeatureHost::snapshotBusyChanged, &FeatureHost::promptAvoidanceFoldersChanged,
                        &FeatureHost::analysisElapsedChanged, &FeatureHost::scanPeakRSSChanged,
                        &FeatureHost::quickCleanupCandidateIDsChanged, &FeatureHost::quickCleanupFailuresChanged}) {
        m_rebuild.follow(&model, signal);
    }
    m_rebuild.follow(&model.feature<DeveloperReportModel>(), &DeveloperReportModel::contentsChanged);
    m_rebuild.follow(&model.work(), &WorkCoordinator::changed);
    // followScan() runs first, so that a reload of the npx entries is asked for before the page is
    // rebuilt from the new scan.
    connect(&model, &FeatureHost::scanChanged, this, [this] {
        followScan();
        m_rebuild.scheduleWithin(0);
    });
    // An unfilled view is left alone, since its build step reads the model when it runs. With
    // m_npx as the context object, Qt drops the connection when that view is destroyed.
    connect(&model.feature<NpxCacheModel>(), &NpxCacheModel::entriesChanged, m_npx, [this] {
        if (isFilled(Part::npx)) {
            m_npx->rebuild();
        }
    });
    connect(&model.feature<PackageCachesModel>(), &PackageCachesModel::locationsChanged, m_cleaners, [this] {
        if (isFilled(Part::cleaners)) {
            m_cleaners->rebuild();
        }
    });
    // Must come before the steps are added. No part is filled yet, so this call brings up to date
    // just the scan buttons, the overview, the families and the dependency card, which make up the
    // first view of a page built in steps.
    rebuildAll();
    // The list must follow the order of the Part enum, because isFilled() compares a part with a
    // count. A part filled ahead of its turn would make the ones before it look filled as well.
    for (const Part part :
         {Part::opportunities, Part::gitWorktrees, Part::cleaners, Part::npx, Part::report, Part::closing}) {
        addBuildStep([this, part] { fill(part); });
    }
    // Asked after the steps are added, because on a page built at once they have already run.
    // Setting these two properties then would leave them on for good, as the closing step that
    // takes them back would be over.
    if (!isComplete()) {
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The page paints nothing itself: while it grows below the view,
        // only what comes into view is painted.
        page->setAttribute(Qt::WA_StaticContents);
    }
}

// The part's frame shows first and its content comes into it, as on a page
// shown whole: what a step adds shows once laid out at its place.
void DeveloperView::fill(Part part) {
    // Set before the part is rebuilt, so that isFilled() already holds for it during the rebuild.
    // For npx, number 3, the count becomes 4: isFilled(npx) tests 3 < 4 and is true,
    // isFilled(report) tests 4 < 4 and is false.
    m_filledParts = static_cast<int>(part) + 1;
    switch (part) {
    case Part::opportunities:
        m_opportunities->show();
        m_opportunities->rebuild();
        break;
    // The worktree section is just shown here and is left out of rebuildAll() too; this page asks
    // it to refresh in refreshNow().
    case Part::gitWorktrees:
        m_gitWorktrees->show();
        break;
    case Part::cleaners:
        m_cleanersPanel->show();
        m_cleaners->rebuild();
        break;
    case Part::npx:
        m_npxPanel->show();
        m_npx->rebuild();
        break;
    case Part::report:
        m_reportCard->show();
        // A page on screen already shows the report card as it comes into
        // view (see showEvent).
        if (isVisible()) {
            // On a page not yet visible, choosing the project is left to showEvent(), which will
            // find this part filled.
            m_report->selectFirstProject();
        } else {
            m_report->rebuild();
        }
        break;
    case Part::closing:
        m_breakdownSwitch->show();
        m_footnote->show();
        // Takes back the two settings the constructor made for a page still growing: from here on
        // the bar shows when the content needs it, and resizing repaints the page as usual.
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->widget()->setAttribute(Qt::WA_StaticContents, false);
        break;
    }
}

// Builds the title block, the drawing and the three scan buttons. The buttons are also kept in
// m_scanButtons, through which rebuildAll() disables them while the model is busy. The header
// starts as a child of the view and moves to the scrolled page when the constructor adds it to the
// column.
QWidget* DeveloperView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* eyebrow = makeLabel(QStringLiteral("scan results"), TextTone::secondary,
                              quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11, std::nullopt, false,
                                                     QFont::Monospace),
                              header);
    titles->addWidget(eyebrow);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Vorodozev Orivuver"), 31, header);
    title->setAccessibleName(QStringLiteral("Vorodozev Orivuver"));
    titles->addWidget(title);
    titles->addWidget(secondaryText(QStringLiteral("Know what belongs to each project—and what removing it would "
                                                   "change."),
                                    13, header));
    row->addLayout(titles, 1);
    auto* doodle = new DoodleArt(DoodleTopic::overview, header);
    doodle->setFixedSize(90, 90);
    row->addWidget(doodle, 0, Qt::AlignTop);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    auto* rescan = new StorageButton(QStringLiteral("rescan"), QStringLiteral("Rescan"), {}, false, header);
    connect(rescan, &QAbstractButton::clicked, this, [this] {
        // Without a scan the click does nothing. The local copy keeps the scan's path usable for
        // the call, even if start() replaces the model's scan. Rescan hands on
        // lastScanAllowedProtectedFolder(), where the two buttons below pass false, so it repeats
        // the last scan's choice.
        if (const auto scan = m_model.scan()) {
            m_model.start(scan->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(), true, false);
        }
    });
    auto* home = new StorageButton(QStringLiteral("scan home"), QStringLiteral("Scan Home"), {}, false, header);
    home->setToolTip(QStringLiteral("Scan your home folder to include hidden Claude and Codex storage. Sensitive paths "
                                    "remain excluded."));
    connect(home, &QAbstractButton::clicked, this,
            [this] { m_model.start(m_model.services().home, std::nullopt, false, true, false); });
    auto* temp = new StorageButton(QStringLiteral("scan temp"), QStringLiteral("Scan Temp"), {}, false, header);
    temp->setToolTip(QStringLiteral("Scan the current user’s temporary directory. This replaces the current scope."));
    connect(temp, &QAbstractButton::clicked, this,
            [this] { m_model.start(temporaryFolder(m_model), std::nullopt, false, true, false); });
    // The order of this list is the order of the buttons from top to bottom. A scan button added
    // to the header has to be listed here, or it stays enabled while the model is busy.
    for (auto* button : {rescan, home, temp}) {
        button->setFullWidth(true);
        buttons->addWidget(button);
        m_scanButtons.append(button);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);
    return header;
}

// The page makes this view once, in the constructor, and does not replace it on a rebuild, so the
// reference stays good across refreshes. The same holds for the three accessors below.
DeveloperReportView& DeveloperView::report() {
    finishBuilding();
    return *m_report;
}

DeveloperBreakdown& DeveloperView::breakdown() {
    finishBuilding();
    return *m_breakdown;
}

NpxCacheReviewView& DeveloperView::npx() {
    finishBuilding();
    return *m_npx;
}

PackageCacheCleanersView& DeveloperView::cleaners() {
    finishBuilding();
    return *m_cleaners;
}

// Finishes the page first, because the switch whose title changes here is shown by the closing
// step.
void DeveloperView::setShowsCategories(bool shows) {
    finishBuilding();
    m_showsCategories = shows;
    m_breakdownSwitch->setTitle(shows ? QStringLiteral("Hide category breakdown")
                                      : QStringLiteral("Show category breakdown"));
    m_breakdownSwitch->setSymbol(shows ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    // rebuildAll() passes over the breakdown while it is closed, so its content may be out of
    // date. Rebuilding before setVisible() keeps the old content from appearing for a moment.
    if (shows) {
        m_breakdown->rebuild();
    }
    m_breakdown->setVisible(shows);
}

// The order matters. With the building finished, isFilled() holds for every part and nothing is
// passed over. m_rebuild then runs rebuildAll(), which merely schedules the report card, so
// m_reportRebuild has to be run after it to bring the report up to date within this call.
void DeveloperView::refreshNow() {
    finishBuilding();
    m_rebuild.now();
    m_reportRebuild.now();
    m_gitWorktrees->refreshNow();
    m_npx->rebuild();
    m_cleaners->rebuild();
}

// The page can be shown before the report part is filled; fill() then selects the project when its
// step comes. followScan() also runs here, so a page that has seen no scanChanged yet still asks
// for the npx entries it lacks.
void DeveloperView::showEvent(QShowEvent* event) {
    SteppedPage::showEvent(event);
    // The report card comes into view: its largest project is selected (or
    // once it is filled, on a page shown before).
    if (isFilled(Part::report)) {
        m_report->selectFirstProject();
    }
    followScan();
}

// Compares the model's scan with the last one seen and reloads what depends on it. Both
// showEvent() and scanChanged lead here, so it must be harmless to call twice for one scan: the
// second call finds equal start times and changed is false.
void DeveloperView::followScan() {
    const auto started = startOf(m_model);
    // The first call has nothing to compare with and counts as fresh, not changed. After that an
    // empty time counts as a value: a page first seen without a scan holds an empty m_scanStarted,
    // so the first scan to arrive differs from it and changed is true.
    const bool changed = m_seenScan && started != m_scanStarted;
    const bool fresh = !m_seenScan;
    m_seenScan = true;
    m_scanStarted = started;
    if (changed && isFilled(Part::report)) {
        // Built again with the rest of the page on the next turn, not in
        // the turn that published the scan.
        m_report->scanChanged();
        m_rebuild.scheduleWithin(0);
    }
    const auto& loaded = m_model.feature<NpxCacheModel>().entries();
    // Three cases ask for a load. A changed scan does so even while another load is running, since
    // that one was begun for the earlier scan. The first call does so if the entries belong to
    // another scan or ended in an error. Later calls do so if the entries are out of date and no
    // load is running. An error for the current scan is therefore not tried again each time the
    // page is shown.
    if (changed || (fresh && (loaded.value.scanStarted != started || loaded.error)) ||
        (!loaded.loading && loaded.value.scanStarted != started)) {
        m_model.feature<NpxCacheModel>().load();
    }
}

// Brings the page in line with the model, passing over unfilled parts and a closed breakdown. It
// runs for many different signals, most of which touch few sections, so rebuildFamilies() and
// rebuildDependencies() keep their widgets where they can.
void DeveloperView::rebuildAll() {
    for (auto* button : m_scanButtons) {
        button->setEnabled(!m_model.busy());
    }
    m_overview->rebuild();
    rebuildFamilies();
    rebuildDependencies();
    // A part not filled yet is filled from the model by its step.
    if (isFilled(Part::opportunities)) {
        m_opportunities->rebuild();
    }
    if (isFilled(Part::cleaners)) {
        m_cleaners->rebuild();
    }
    if (isFilled(Part::npx)) {
        m_npx->rebuild();
    }
    // The report card (its thirty largest projects) is built again on a
    // turn of its own, after the rest of the page: together they held the
    // interface thread too long.
    if (isFilled(Part::report)) {
        m_reportRebuild.schedule();
    }
    // A closed breakdown is not kept up to date; setShowsCategories(true) rebuilds it on opening.
    if (m_showsCategories) {
        m_breakdown->rebuild();
    }
}

// The first call builds the title and the card grid; later calls change the size labels alone. The
// labels are matched to the families by position, so an order that changed between calls would put
// sizes on the wrong cards.
void DeveloperView::rebuildFamilies() {
    const auto families =
        DeveloperTotals::storageFamilies(m_model.feature<DeveloperReportModel>().groups());
    // The families are always the same, in the same order: only their
    // sizes change, set in place.
    if (m_familyBytes.size() == families.size()) {
        // On the first call m_familyBytes is empty, so the counts differ and the cards are built
        // below.
        for (size_t i = 0; i < families.size(); ++i) {
            setTextIfChanged(m_familyBytes[i], qs(diskcore::DiskFormat::bytes(families[i].bytes)));
        }
        return;
    }
    // The stored label pointers are dropped before the cards they point into are cleared. The old
    // layout is deleted as well, because a Qt widget holds one layout at a time and would not
    // accept the new one.
    m_familyBytes.clear();
    if (auto* old = m_families->layout()) {
        clearLayout(old);
        delete old;
    }
    auto* column = new QVBoxLayout(m_families);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Developer storage by type"), 22, m_families);
    title->setAccessibleName(QStringLiteral("Developer storage by type"));
    column->addWidget(title);
    column->addWidget(secondaryText(QStringLiteral("Open the category breakdown for the underlying tools and folders."),
                                    13, m_families));
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    for (size_t i = 0; i < families.size(); ++i) {
        const auto& family = families[i];
        // Copied because the colour callbacks capture it and can run after this function has
        // returned, when the local families list, and family with it, is gone.
        const DeveloperTint tint = family.tint;
        auto* card = outlinedCard([tint] { return developerColor(tint); }, 0.28, [] { return AppColors::canvas(); }, 1,
                                  10, m_families);
        card->setObjectName(QStringLiteral("family-card"));
        card->setAccessibleName(qs(family.title));
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(14, 12, 14, 12);
        lines->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(symbolGlyph(qs(family.symbol), [tint] { return developerColor(tint); }, 14, card));
        auto* name = makeLabel(qs(family.title).toLower(), TextTone::ink, sans(13, QVFontWeight::semibold), card);
        // The label is shown in lower case, while assistive tools get the title as the family
        // spells it.
        name->setAccessibleName(qs(family.title));
        top->addWidget(name);
        top->addStretch(1);
        lines->addLayout(top);
        auto* bytes = tintedLabel(
            qs(diskcore::DiskFormat::bytes(family.bytes)), [tint] { return developerColor(tint); },
            sans(22, QVFontWeight::semibold), card);
        lines->addWidget(bytes);
        // Stored in the order of families, which is what lets the short path above update label i
        // from family i.
        m_familyBytes.push_back(bytes);
        // Three cards to a row: the fifth family, i = 4, lands in row 1, column 1, both counted
        // from zero.
        grid->addWidget(card, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    for (int c = 0; c < 3; ++c) {
        grid->setColumnStretch(c, 1);
    }
    column->addLayout(grid);
}

// Takes the cheapest of three ways: return if nothing shown has changed, adjust the spinner and
// summary if the folders are the same, or build the card anew. Anything new the card is to show
// must join DependencyInputs, or a change in it alone would leave the old card standing.
void DeveloperView::rebuildDependencies() {
    const auto& dependencies = m_model.feature<ProjectDependenciesModel>().discovery();
    const auto& found = dependencies.value;
    const bool searching = dependencies.loading;
    const auto& avoided = m_model.promptAvoidanceFolders();
    const auto scan = m_model.scan();
    // True when the scan's root is the .cache folder in home and there are folders to avoid, as
    // with home "/home/me" and root "/home/me/.cache". It makes the card appear without a search
    // or a result, to explain why the search is paused.
    const bool cachesRoot = scan && scan->rootPath == m_model.services().home + "/.cache" && !avoided.empty();
    // The card shows these alone: nothing to do while they stay.
    DependencyInputs inputs{searching, found, !avoided.empty(), cachesRoot, m_showsAllDependencies};
    // m_dependencyInputs is empty before the first call, so that call always goes on. The inputs
    // hold a copy of the discovery, not a reference, so a later change in the model shows up in
    // this comparison.
    if (m_dependencyInputs == inputs) {
        return;
    }
    // The same folders found, the search begun or ended (a new scan): the
    // card keeps its widgets, its spinner comes or goes and its summary
    // line is set in place.
    if (m_dependencyInputs && m_dependencySummary && found && std::get<1>(*m_dependencyInputs)) {
        // Refers into m_dependencyInputs, so it must not be used after the new inputs are stored a
        // few lines down.
        const auto& before = *std::get<1>(*m_dependencyInputs);
        const bool sameRest = std::get<2>(*m_dependencyInputs) == std::get<2>(inputs) &&
                              std::get<3>(*m_dependencyInputs) == cachesRoot &&
                              std::get<4>(*m_dependencyInputs) == m_showsAllDependencies;
        // The skipped count decides whether the note on protected folders appears, so just the
        // step between zero and more matters: going from 2 to 5 keeps the card, going from 0 to 1
        // builds it again.
        if (sameRest && before.paths == found->paths &&
            (before.skippedDirectories > 0) == (found->skippedDirectories > 0)) {
            m_dependencyInputs = std::move(inputs);
            // stackUnder() needs both widgets to have the same parent, hence the summary's parent
            // here. It puts the spinner before the summary among the children, as in a card built
            // while searching. show() is called because a child added to a visible parent stays
            // hidden until it is shown.
            if (searching && !m_dependencySpinner) {
                m_dependencySpinner = dependencySpinner(m_dependencySummary->parentWidget());
                m_dependencySpinner->stackUnder(m_dependencySummary);
                m_dependencyTop->addWidget(m_dependencySpinner);
                m_dependencySpinner->show();
            } else if (!searching && m_dependencySpinner) {
                // Deleting the widget also takes it out of its layout. The pointer has to be
                // cleared, as it tells the next call whether a spinner is there.
                delete m_dependencySpinner;
                m_dependencySpinner = nullptr;
            }
            setTextIfChanged(m_dependencySummary, qs(T::dependencySummary(*found, searching)));
            return;
        }
    }
    m_dependencyInputs = std::move(inputs);
    // Cleared before the widgets go, and set again only once a summary exists. If the function
    // returns early below, the empty summary pointer keeps the next call out of the in-place path.
    m_dependencyTop = nullptr;
    m_dependencySpinner = nullptr;
    m_dependencySummary = nullptr;
    if (auto* old = m_dependencies->layout()) {
        clearLayout(old);
        delete old;
    }
    // With no search, no result and no paused notice the section is hidden and left without a
    // layout.
    const bool shown = searching || found.has_value() || cachesRoot;
    m_dependencies->setVisible(shown);
    if (!shown) {
        return;
    }
    auto* outer = new QVBoxLayout(m_dependencies);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = outlinedCard([] { return Tints::mint(); }, 0.22, [] { return Tints::mint(); }, 0.06, 10,
                              m_dependencies);
    card->setObjectName(QStringLiteral("project-dependencies"));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->addWidget(symbolGlyph(QStringLiteral("shippingbox"), [] { return Tints::mint(); }, 14, card));
    top->addWidget(makeLabel(QStringLiteral("Project dependencies outside caches"), TextTone::ink,
                             sans(15, QVFontWeight::semibold), card));
    top->addStretch(1);
    if (searching) {
        top->addWidget(dependencySpinner(card));
    }
    column->addLayout(top);
    if (!found) {
        // The card is shown without a result either while searching or because cachesRoot holds,
        // which itself requires avoided folders. The "Looking for" text is therefore reached just
        // while a search is running.
        if (!searching && !avoided.empty()) {
            column->addWidget(secondaryText(QStringLiteral("Automatic project search is paused to avoid permission "
                                                           "prompts. Choose a project folder to measure its node_modules "
                                                           "and other build output."),
                                            13, card));
            auto* choose = new StorageButton(QStringLiteral("scan a project folder…"),
                                             QStringLiteral("Scan a Project Folder…"), {}, false, card);
            connect(choose, &QAbstractButton::clicked, this, [this] { m_model.chooseFolder(std::nullopt); });
            addLeading(column, choose);
        } else {
            column->addWidget(secondaryText(QStringLiteral("Looking for project node_modules folders…"), 13, card));
        }
        return;
    }
    auto* summary = secondaryText(qs(T::dependencySummary(*found, searching)), 13, card);
    column->addWidget(summary);
    m_dependencyTop = top;
    // The spinner, when there is one, is the single progress bar in the card, so a search by type
    // finds it. Setting these three pointers is what allows the next call to update the card in
    // place.
    m_dependencySpinner = searching ? card->findChild<QProgressBar*>() : nullptr;
    m_dependencySummary = summary;
    if (!avoided.empty() && found->skippedDirectories > 0) {
        column->addWidget(secondaryText(QStringLiteral("Protected Home folders were skipped to avoid permission "
                                                       "prompts. Use Scan Folder to include one."),
                                        11, card));
    }
    // The smaller of the two counts keeps the loop inside paths when fewer folders were found than
    // the limit allows.
    const size_t rows = m_showsAllDependencies ? found->paths.size() : std::min(found->paths.size(), T::kDependencyRows);
    for (size_t i = 0; i < rows; ++i) {
        // A copy, since the click comes later, when the model may hold another discovery. The row
        // shows the shortened form, but the scan starts from the full path.
        const std::string path = found->paths[i];
        auto* button = new StorageButton(qs(T::homeShortened(path, m_model.services().home)), {},
                                         QStringLiteral("arrow.up.right"), false, card);
        button->setObjectName(QStringLiteral("dependency-row"));
        button->setFullWidth(true);
        connect(button, &QAbstractButton::clicked, this,
                [this, path] { m_model.start(path, std::nullopt, false, true, false); });
        column->addWidget(button);
    }
    // With exactly kDependencyRows folders all of them are already listed, so no toggle is made.
    if (found->paths.size() > T::kDependencyRows) {
        auto* toggle = new StorageButton(m_showsAllDependencies
                                             ? QStringLiteral("Show fewer")
                                             : QStringLiteral("Show all %1 folders").arg(found->paths.size()),
                                         {}, {}, false, card);
        toggle->setObjectName(QStringLiteral("dependency-toggle"));
        connect(
            toggle, &QAbstractButton::clicked, this,
            [this] {
                // The flag is part of the inputs, so flipping it gets past both early returns and
                // builds the card again, this toggle included. The queued connection delays that
                // until the click has been handled; a direct one would clear the button away while
                // it is still sending its signal. The choice stays in force for later scans.
                m_showsAllDependencies = !m_showsAllDependencies;
                rebuildDependencies();
            },
            Qt::QueuedConnection);
        addLeading(column, toggle);
    }
    column->addWidget(secondaryText(QStringLiteral("Paths only. These folders are outside the cache total and cleanup "
                                                   "list. Open one to measure its size. Library, excluded folders, "
                                                   "links and hidden build output are not searched; project worktrees "
                                                   "are included."),
                                    11, card));
}

}  // namespace zizarer
