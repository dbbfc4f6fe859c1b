// SPDX-License-Identifier: MIT
#include "pages/dashboard/DashboardView.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QToolButton>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "model/dashboard/DashboardModel.h"
#include "model/dashboard/DashboardTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/dashboard/DashboardSamplingProbe.h"
#include "pages/dashboard/DashboardTrashPanel.h"
#include "pages/dashboard/DashboardWidgets.h"
#include "pages/dashboard/StorageDashboardMetricsView.h"
#include "pages/common/TrashFolder.h"
#include "pages/dashboard/TrashInventoryView.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

namespace {

// Wraps the colour in a function, so it is looked up at each call and not fixed when a label is
// made.
Tint ink() {
    return [] { return AppColors::ink(); };
}

// The panel's layout emptied for a new fill.
QVBoxLayout* emptied(QWidget* panel, int spacing) {
    // The cast holds because the panels passed in are created without a layout and get their
    // QVBoxLayout here on the first fill. Later fills reuse it, as a widget keeps its first layout
    // and refuses a second. A panel given another kind of layout elsewhere must not be passed in.
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    if (!layout) {
        layout = new QVBoxLayout(panel);
        layout->setContentsMargins(22, 22, 22, 22);
    }
    // Set on each fill, outside the creation branch, so the caller's spacing holds for a reused
    // layout too.
    layout->setSpacing(spacing);
    clearLayout(layout, Disposal::nextTurn);
    return layout;
}

// The start-up pool bar: a 2-point sliver at least.
class CapacityBar : public QWidget {
public:
    // `fraction` is the used share, where 0 is empty and 1 fills the whole width.
    CapacityBar(double fraction, QWidget* parent) : QWidget(parent), m_fraction(fraction) {
        setFixedHeight(12);
        setAccessibleName(QStringLiteral("Startup storage used"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = Tints::mint();
        // The track is the fill colour at a fifth of its strength, so the used part stands out on
        // it.
        track.setAlphaF(0.2);
        painter.setBrush(track);
        painter.drawRoundedRect(rect(), 6, 6);
        painter.setBrush(Tints::mint());
        // Scaled at paint time, so the bar follows a resize. At 400 wide, 0.5 fills 200, while
        // 0.001 would fill 0.4 and is raised to 2. The corner radius of 6 is half the fixed height
        // and gives round ends.
        const double filled = std::max(2.0, m_fraction * width());
        painter.drawRoundedRect(QRectF(0, 0, filled, height()), 6, 6);
    }

private:
    double m_fraction;
};

// A frame with a 1-point yellow border around the cleanup panel.
class OutlinedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = Tints::yellow();
        stroke.setAlphaF(0.22);
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-wide pen is centred on its path, so half of it falls outside. Moving the path in by
        // 0.5 keeps the stroke inside the widget: at 300 wide it runs from 0.5 to 299.5 and is not
        // clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

}  // namespace

// Makes the fixed frame once: header, placeholder, and the content with its empty panels. The fill
// methods put text into the panels later, when build() finds that their inputs changed. Signals
// are connected after the widgets exist, and the first build comes last because it touches nearly
// all of them.
DashboardView::DashboardView(FeatureHost& model, DashboardModel& dashboard,
                             TrashInventoryModel::Measure measure, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_dashboard(dashboard),
      m_trash(std::move(measure)),
      m_rebuild([this] { build(); }) {
    setObjectName(QStringLiteral("dashboard"));
    m_probe = new DashboardSamplingProbe(this);
    QWidget* page = makeScrollingPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);
    column->setAlignment(Qt::AlignTop);
    buildHeader(column, page);

    m_placeholder = new StorageEmptyView(QStringLiteral("Reading system storage…"), QStringLiteral("internaldrive"),
                                         QStringLiteral("Collecting capacity and device information."), page);
    m_placeholder->setMinimumHeight(260);
    column->addWidget(m_placeholder);

    // What needs a report sits under this one widget, so build() can swap it with the placeholder
    // in two calls.
    m_content = new QWidget(page);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(22);
    m_firstRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_firstRow->setSpacing(16);
    m_capacity = new QWidget(m_content);
    m_cleanup = new OutlinedPanel(m_content);
    // The capacity panel has the stretch and takes the width that is left; the cleanup panel has
    // none, as applyWidth() sets its width when the two stand side by side.
    m_firstRow->addWidget(m_capacity, 1, Qt::AlignTop);
    m_firstRow->addWidget(m_cleanup, 0, Qt::AlignTop);
    content->addLayout(m_firstRow);
    m_latest = new QWidget(m_content);
    content->addWidget(m_latest);
    m_metrics = new StorageDashboardMetricsView([this] { m_dashboard.refresh(); },
                                                [this] { setShowingSystemDetails(true); }, m_content);
    content->addWidget(m_metrics);
    m_secondRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_secondRow->setSpacing(16);
    // The folders and the platform call go in as functions, so they run when the user clicks and
    // not now.
    m_trashPanel = new DashboardTrashPanel(
        m_trash, [this] { return m_model.excludedFolders(); },
        [this] { return openTrashInFileManager(m_model.platform()); }, m_model.platform(), m_content);
    m_signals = new QWidget(m_content);
    m_secondRow->addWidget(m_trashPanel, 1, Qt::AlignTop);
    m_secondRow->addWidget(m_signals, 1, Qt::AlignTop);
    content->addLayout(m_secondRow);
    m_details = new QWidget(m_content);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(20, 20, 20, 20);
    auto* label = new QHBoxLayout;
    m_detailsToggle = new QToolButton(m_details);
    m_detailsToggle->setText(QStringLiteral("System details"));
    m_detailsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_detailsToggle->setArrowType(Qt::RightArrow);
    m_detailsToggle->setAutoRaise(true);
    m_detailsToggle->setFont(sans(15, quovary::QVFontWeight::semibold));
    connect(m_detailsToggle, &QToolButton::clicked, this, [this] { setShowingSystemDetails(!m_showingDetails); });
    label->addWidget(m_detailsToggle);
    label->addStretch(1);
    label->addWidget(makeTinted(QStringLiteral("volumes · drive health · pressure"), Tints::secondaryText,
                                sans(12), m_details));
    details->addLayout(label);
    m_detailsBody = new QWidget(m_details);
    // Starts closed and empty. The body is filled by the first build() that runs with
    // m_showingDetails set.
    m_detailsBody->setVisible(false);
    details->addWidget(m_detailsBody);
    content->addWidget(m_details);
    column->addWidget(m_content);

    // The braces need one common type, so a signal can join this list only if it has the same
    // class and signature as the others. One that differs needs its own follow() call.
    for (auto signal : {&DashboardModel::reportChanged, &DashboardModel::healthChanged,
                        &DashboardModel::loadingChanged, &DashboardModel::ioRatesChanged}) {
        m_rebuild.follow(&m_dashboard, signal);
    }
    // These announce changes in what build() reads from the host: the scan, the busy state, staged
    // items, stale exclusions, candidates and saved snapshots. A new input to build() needs its
    // signal here, or the page shows the old value until something else triggers a rebuild.
    for (auto signal : {&FeatureHost::scanChanged, &FeatureHost::busyChanged, &FeatureHost::stagedChanged,
                        &FeatureHost::exclusionResultsStaleChanged,
                        &FeatureHost::quickCleanupCandidateIDsChanged, &FeatureHost::savedSnapshotsChanged}) {
        m_rebuild.follow(&m_model, signal);
    }
    // Needed for the size label in the cleanup panel; the Trash panel follows the inventory by
    // itself.
    m_rebuild.follow(&m_trash, &TrashInventoryModel::reportChanged);
    m_rebuild.follow(&m_trash, &TrashInventoryModel::loadingChanged);
    connect(&m_model, &FeatureHost::excludedFoldersChanged, this, &DashboardView::measureTrash);
    // The Trash can change in other programs while this one is in the background, so coming back
    // measures it again. A hidden dashboard skips this, as showEvent() measures anyway.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) {
            measureTrash();
        }
    });
    m_probe->bind(&m_dashboard);
    m_rebuild.now();
}

// The probe is a child widget's object and is deleted by the base class, after this body and after
// the members are gone. Detaching it and cancelling the measure here ends both while the members
// still exist.
DashboardView::~DashboardView() {
    m_probe->detach();
    m_trash.cancel();
}

// Runs once, from the constructor. It creates m_refresh, m_checked and m_busy, which build() then
// updates without a null check, so it has to run before the first build.
void DashboardView::buildHeader(QVBoxLayout* column, QWidget* page) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    QFont eyebrow = sans(11, quovary::QVFontWeight::bold);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QLabel* computer = makeTinted(QStringLiteral("this computer"), Tints::mint, eyebrow, page);
    computer->setAccessibleName(QStringLiteral("THIS COMPUTER"));
    titles->addWidget(computer);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Storage dashboard"), 32, page);
    title->setAccessibleName(QStringLiteral("Storage dashboard"));
    titles->addWidget(title);
    titles->addWidget(makeTinted(QStringLiteral("Space, the latest scan, and what is worth reviewing."),
                                 Tints::secondaryText, sans(14), page));
    header->addLayout(titles, 1);
    header->addSpacing(8);
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    side->setAlignment(Qt::AlignTop | Qt::AlignRight);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), {}, false, page);
    // Refreshes the system figures only. The Trash is measured on its own path, through
    // measureTrash() or the Trash panel's button.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_dashboard.refresh(); });
    side->addWidget(m_refresh, 0, Qt::AlignRight);
    // Left empty here; build() writes the time of the report into it and hides it while there is
    // none.
    m_checked = makeTinted(QString(), Tints::secondaryText, sans(11), page);
    side->addWidget(m_checked, 0, Qt::AlignRight);
    m_busy = new QProgressBar(page);
    // A range of 0 to 0 gives a moving busy indicator without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setFixedSize(48, 6);
    m_busy->setTextVisible(false);
    m_busy->setAccessibleName(QStringLiteral("Refreshing"));
    side->addWidget(m_busy, 0, Qt::AlignRight);
    header->addLayout(side);
    column->addLayout(header);
}

void DashboardView::rebuildNow() {
    m_rebuild.now();
}

// The flag has to change before the rebuild, because build() skips the details while it is false.
// The body is shown after that, so it does not appear empty. Asking for the details while they are
// open changes nothing, and closing hides the body but keeps its content.
void DashboardView::setShowingSystemDetails(bool showing) {
    const bool opening = showing && !m_showingDetails;
    m_showingDetails = showing;
    m_detailsToggle->setArrowType(showing ? Qt::DownArrow : Qt::RightArrow);
    if (opening) {
        m_rebuild.now();  // the details are filled when first opened
    }
    m_detailsBody->setVisible(showing);
}

// Asks for whatever is still missing, and measures the Trash on each show, because hideEvent()
// cancels a measure that is under way.
void DashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A report that is already there is kept, however old; a newer one comes with the Refresh
    // buttons.
    if (!m_dashboard.report()) {
        m_dashboard.refresh();
    }
    // Without an open scan the latest-scan panel names the newest saved one:
    // the history list is read once for it.
    if (!m_model.scan() && !m_askedHistory && m_model.savedSnapshots().empty() && !m_model.snapshotHistoryLoading()) {
        // An empty list looks the same whether it was read or not. Without this flag a user with
        // no saved scans would start another read on each show. It is set before the call, so a
        // nested show cannot ask twice.
        m_askedHistory = true;
        m_model.refreshSnapshotHistory();
    }
    measureTrash();
    applyWidth(width());
}

void DashboardView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nobody sees the result while the page is hidden; the next showEvent() starts a new measure.
    m_trash.cancel();
}

void DashboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

// Switches between two columns and one. It is called on show and on each resize, so it sets every
// property in both directions and does not rely on what the last call left.
void DashboardView::applyWidth(int width) {
    m_wide = width >= kWideWidth;
    const auto direction = m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    m_firstRow->setDirection(direction);
    m_secondRow->setDirection(direction);
    // With AlignTop the panel keeps its preferred height beside a taller neighbour. Without an
    // alignment it fills its cell when stacked.
    m_firstRow->setAlignment(m_cleanup, m_wide ? Qt::AlignTop : Qt::Alignment());
    m_cleanup->setMinimumHeight(m_wide ? 294 : 190);
    if (m_wide) {
        // Takes 43 percent of the view's width, up to 340: a width of 760 gives 326.8, cut to 326,
        // and 900 gives 387, held at 340.
        m_cleanup->setFixedWidth(static_cast<int>(std::min(0.43 * width, 340.0)));
    } else {
        // setFixedWidth() sets the minimum and the maximum together, so both must be released, or
        // the stacked panel would stay at its old column width.
        m_cleanup->setMinimumWidth(0);
        m_cleanup->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_metrics->setWide(m_wide);
}

void DashboardView::measureTrash() {
    m_trash.refresh(m_model.excludedFolders());
}

// Updates the cheap parts on each call and refills a panel only when the values it is made from
// have changed. Each changed() call lists those values, so whatever a fill method reads must be in
// its list, or the panel goes stale.
void DashboardView::build() {
    const auto& report = m_dashboard.report();
    m_refresh->setEnabled(!m_dashboard.loading() && !m_model.busy());
    m_busy->setVisible(m_dashboard.loading());
    m_checked->setVisible(report != nullptr);
    m_placeholder->setVisible(!report);
    m_content->setVisible(report != nullptr);
    // Leaves before the changed() calls, so no panel counts as filled while there is no report to
    // fill it from.
    if (!report) {
        return;
    }
    m_checked->setText(QStringLiteral("Checked ") + qs(LocaleFormat::abbreviatedDateTime(report->collectedAt)));
    const uint64_t scan = m_model.scanGeneration();
    if (m_capacityFrom.changed({report, scan})) {
        fillCapacity();
    }
    // The busy state and the staged count are in the list because they decide whether buttons are
    // enabled and whether the staged line shows. The Trash size is left out on purpose: it is
    // written in the other branch, and a new measure does not rebuild the whole panel.
    if (m_cleanupFrom.changed({scan, m_model.busy(), m_model.exclusionResultsStale(), m_model.easyCleanupIDs(),
                               m_model.easyCleanupBytes(), m_model.staged().size()})) {
        fillCleanup();
    } else {
        // The label is created by fillCleanup(), so this relies on the first pass having gone
        // through the branch above.
        m_cleanupTrashSize->setText(qs(m_trash.sizeLabel()));
    }
    const auto& saved = m_model.savedSnapshots();
    // Only the first saved snapshot counts, with nullopt for an empty history. Changes further
    // down the list do not refill the panel.
    if (m_latestFrom.changed({scan, saved.empty() ? std::nullopt : std::optional<diskcore::Uuid>(saved.front().id)})) {
        fillLatestScan();
    }
    const auto scope = DashboardModel::scopedScore(*report);
    // Handed over on each build without a comparison, since the I/O rates and the loading state
    // can change while the report stays the same.
    m_metrics->show({report->volumes, m_dashboard.ioRates(), scope.score, scope.label, m_dashboard.loading(),
                     report->pressure.localSnapshotNames.has_value()});
    if (m_signalsFrom.changed({report, scan})) {
        fillSignals();
    }
    if (m_showingDetails) {
        // These lines depend on the current time as well as on the report, so their text can
        // change without a new report. Comparing the finished lines catches that, and the work is
        // skipped while the details are closed.
        auto pressure = DashboardTexts::pressureLines(report->pressure, diskcore::Date::now());
        if (m_detailsFrom.changed({report, m_dashboard.health(), pressure})) {
            fillDetails(pressure);
        }
    }
}

// Builds the panel from the texts that DashboardTexts::capacity() derives from the report and the
// open scan. The scan is passed as a plain pointer, which is null when none is open.
void DashboardView::fillCapacity() {
    QVBoxLayout* column = emptied(m_capacity, 18);
    column->addWidget(makeEyebrow(QStringLiteral("startup storage"), QStringLiteral("STARTUP STORAGE"), Tints::mint,
                                  m_capacity));
    const auto capacity = DashboardTexts::capacity(*m_dashboard.report(), m_model.scan().get());
    // The report can lack the start-up volume's capacity; the panel then says so and stops, and
    // the rest of the page goes on as usual.
    if (!capacity) {
        column->addWidget(makeTinted(QStringLiteral("Startup capacity unavailable"), Tints::secondaryText,
                                     sans(17, quovary::QVFontWeight::semibold), m_capacity));
        column->addWidget(makeTinted(QStringLiteral("The latest scan and cleanup review are still available below."),
                                     Tints::secondaryText, sans(12), m_capacity));
        column->addStretch(1);
        return;
    }
    auto* figure = new QHBoxLayout;
    figure->setSpacing(14);
    figure->addWidget(makeTinted(qs(capacity->percentText), ink(), sans(60, quovary::QVFontWeight::semibold),
                                 m_capacity), 0, Qt::AlignBottom);
    auto* used = new QVBoxLayout;
    used->setSpacing(3);
    // The stretch pushes the two lines down, so they sit at the foot of the large percentage,
    // which is aligned to the bottom as well.
    used->addStretch(1);
    used->addWidget(makeTinted(QStringLiteral("used"), ink(), sans(17, quovary::QVFontWeight::semibold), m_capacity));
    used->addWidget(makeTinted(qs(capacity->availableLine), Tints::mint, sans(14), m_capacity));
    figure->addLayout(used);
    figure->addStretch(1);
    column->addLayout(figure);
    column->addWidget(new CapacityBar(capacity->usedFraction, m_capacity));
    auto* totals = new QHBoxLayout;
    totals->addWidget(makeTinted(qs(capacity->usedLine), Tints::secondaryText, sans(12), m_capacity));
    totals->addStretch(1);
    totals->addWidget(makeTinted(qs(capacity->totalLine), Tints::secondaryText, sans(12), m_capacity));
    column->addLayout(totals);
    // This line and the reserved one are optional and leave no gap when absent.
    if (capacity->purgeableLine) {
        column->addWidget(makeTinted(qs(*capacity->purgeableLine), Tints::cyan, sans(12), m_capacity));
    }
    if (capacity->reservedLine) {
        column->addWidget(makeTinted(qs(*capacity->reservedLine), Tints::secondaryText, sans(12), m_capacity));
    }
    QLabel* caption = makeTinted(qs(capacity->caption), Tints::secondaryText, sans(11), m_capacity);
    caption->setWordWrap(true);
    caption->setToolTip(qs(capacity->captionTooltip));
    column->addWidget(caption);
    // Takes up spare height at the end, so the lines stay together at the top.
    column->addStretch(1);
}

// Picks one of three bodies: no scan, a scan outdated by changed exclusions, or the candidates.
// The stale case is tested before the candidates, so figures from an outdated scan are not offered
// for review. All three go on to the Trash part below, and none may return early, because
// m_cleanupTrashSize is renewed there.
void DashboardView::fillCleanup() {
    QVBoxLayout* column = emptied(m_cleanup, 14);
    column->addWidget(makeEyebrow(QStringLiteral("easy cleanup"), QStringLiteral("EASY CLEANUP"), Tints::yellow,
                                  m_cleanup));
    const auto& scan = m_model.scan();
    const bool busy = m_model.busy();
    // Appends to the column in the order of the calls. It captures locals by reference, so it must
    // not be stored or used in a click handler.
    auto wrappedLabel = [&](const QString& text, Tint tint, const QFont& font) {
        QLabel* label = makeTinted(text, std::move(tint), font, m_cleanup);
        label->setWordWrap(true);
        column->addWidget(label);
    };
    if (!scan) {
        wrappedLabel(QStringLiteral("Scan to find candidates"), ink(), sans(17, quovary::QVFontWeight::semibold));
        wrappedLabel(QStringLiteral("Build outputs, dependency folders and package caches can be suggested after a "
                                    "scan."),
                     Tints::secondaryText, sans(12));
        auto* caches = new StorageButton(QStringLiteral("scan user caches"), QStringLiteral("Scan user caches"), {},
                                         false, m_cleanup);
        // A snapshot of the busy state is enough, because that state is in build()'s list and a
        // change makes these buttons anew.
        caches->setEnabled(!busy);
        connect(caches, &QAbstractButton::clicked, this, [this] {
            m_model.start(DashboardModel::userCachesFolder(), Workspace::explore, false, true, false);
        });
        column->addWidget(caches, 0, Qt::AlignLeft);
    } else if (m_model.exclusionResultsStale()) {
        wrappedLabel(QStringLiteral("Rescan needed"), ink(), sans(26, quovary::QVFontWeight::semibold));
        wrappedLabel(QStringLiteral("Excluded folders changed since this scan. Refresh before reviewing candidates."),
                     Tints::secondaryText, sans(13));
        auto* rescan = new StorageButton(QStringLiteral("rescan this location"), QStringLiteral("Rescan this location"),
                                         {}, false, m_cleanup);
        rescan->setEnabled(!busy);
        connect(rescan, &QAbstractButton::clicked, this, [this] {
            // The scan is read again at the click, because the one this panel was built from may
            // be closed or replaced by then. The local `scan` is a reference and must not be
            // captured. Without a scan the click does nothing.
            if (const auto& current = m_model.scan()) {
                // Repeats the scan at the same root with the protected-folder choice of the last
                // one.
                m_model.start(current->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(), true, false);
            }
        });
        column->addWidget(rescan, 0, Qt::AlignLeft);
    } else {
        const auto candidates = m_model.easyCleanupIDs();
        column->addWidget(makeTinted(qs(diskcore::DiskFormat::bytes(m_model.easyCleanupBytes())), ink(),
                                     sans(40, quovary::QVFontWeight::semibold), m_cleanup));
        // Only a count of exactly 1 takes "item"; 0 gives "0 usually regenerable items in this
        // scan".
        wrappedLabel(QString::number(candidates.size()) + QStringLiteral(" usually regenerable ") +
                         (candidates.size() == 1 ? QStringLiteral("item") : QStringLiteral("items")) +
                         QStringLiteral(" in this scan"),
                     ink(), sans(13, quovary::QVFontWeight::medium));
        wrappedLabel(QStringLiteral("Candidates only. Each item is checked before staging and nothing moves until you "
                                    "confirm."),
                     Tints::secondaryText, sans(12));
        auto* review = new StorageButton(QStringLiteral("review candidates"), QStringLiteral("Review candidates"), {},
                                         false, m_cleanup);
        // With no candidates there is nothing to review, so the button stays disabled even when
        // the host is idle.
        review->setEnabled(!busy && !candidates.empty());
        connect(review, &QAbstractButton::clicked, this, [this] { m_model.openStorage(StorageSection::cleanup); });
        column->addWidget(review, 0, Qt::AlignLeft);
        if (!m_model.staged().empty()) {
            wrappedLabel(QString::number(m_model.staged().size()) + QStringLiteral(" already staged for review"),
                         Tints::yellow, sans(12));
        }
    }
    // Shown for fresh and stale scans alike, so the user can see which location the text above
    // speaks of. The tooltip holds the full path.
    if (scan) {
        QLabel* from = makeTinted(QStringLiteral("From ") + qs(StorageLabels::location(scan->rootPath)),
                                  Tints::secondaryText, sans(11), m_cleanup);
        from->setToolTip(qs(scan->rootPath));
        column->addWidget(from);
    }
    column->addWidget(new Divider(0.22, Qt::Horizontal, m_cleanup));
    auto* trash = makeSymbolRow(QStringLiteral("trash"), QStringLiteral("In Trash"), ink(),
                                sans(13, quovary::QVFontWeight::medium), m_cleanup);
    trash->addStretch(1);
    // The old label goes when the panel is emptied, so each fill must store a new one here.
    // build() writes later sizes straight into it, and an old pointer would lead to a widget that
    // is gone.
    m_cleanupTrashSize = makeTinted(qs(m_trash.sizeLabel()), ink(), sans(13, quovary::QVFontWeight::medium), m_cleanup);
    trash->addWidget(m_cleanupTrashSize);
    column->addLayout(trash);
    column->addWidget(makeTinted(QStringLiteral("Trash · separate from the candidates above"),
                                 Tints::secondaryText, sans(11), m_cleanup));
    auto* reviewTrash = new StorageButton(QStringLiteral("review trash"), QStringLiteral("Review Trash"), {}, false,
                                          m_cleanup);
    // The welcome page is turned off first, then the workspace is switched; the candidates button
    // above goes through openStorage() instead.
    connect(reviewTrash, &QAbstractButton::clicked, this, [this] {
        m_model.setShowWelcome(false);
        m_model.setWorkspace(Workspace::cleanup);
    });
    column->addWidget(reviewTrash, 0, Qt::AlignLeft);
    column->addStretch(1);
}

}  // namespace zizarer
