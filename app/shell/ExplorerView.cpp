// SPDX-License-Identifier: MIT
#include "shell/ExplorerView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <utility>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/SettingWrite.h"
#include "model/SpeedFormat.h"
#include "model/StorageLabels.h"
#include "model/aiSessions/AISessionsWorkspaceModel.h"
#include "model/easyMove/EasyMoveModel.h"
#include "model/processes/RuntimeModel.h"
#include "pages/common/AheadWork.h"
#include "pages/common/Divider.h"
#include "pages/common/SteppedPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/easyMove/EasyMoveView.h"
#include "pages/inspector/InspectorView.h"
#include "pages/picker/DiskPickerView.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"
#include "shell/IdleWork.h"
#include "shell/LaunchOptions.h"
#include "shell/ShellSheets.h"
#include "shell/SidebarView.h"
#include "shell/StorageStartupCheck.h"
#include "shell/WindowProbe.h"
#include "shell/WorkspaceContent.h"

namespace zizarer {
namespace {

// A symbol drawn in a fixed tone.
class SymbolView : public QWidget {
public:
    // The widget is a fixed square of the given size, and the symbol is painted to fill it. The
    // tone is turned into a colour at each paint, not stored as one.
    SymbolView(const QString& symbol, TextTone tone, int size, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_tone(tone) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        quovary::QVIcons::paint(&painter, QRectF(rect()), m_symbol, textToneColor(m_tone));
    }

private:
    QString m_symbol;
    TextTone m_tone;
};

// The refresh banner's one-point mint frame.
class FramedBanner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A one-point pen is centred on its path, so the rectangle is pulled in by half a point to
        // keep the whole line inside the widget. On a banner 100 wide the edges run at 0.5 and
        // 99.5 and cover exactly 0 to 1 and 99 to 100.
        painter.setPen(QPen(quovary::qvOpacity(Tints::mint(), 0.25), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

std::string homeFolder() { return diskcore::paths::homeDirectory(); }

// The user caches folder: $XDG_CACHE_HOME, else ~/.cache.
std::string cachesFolder() {
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // Only an absolute path is accepted. An unset variable reads as an empty string, which fails
    // this test too, so both an unset and a relative value fall back to the folder under home.
    if (xdg.startsWith(QLatin1Char('/'))) {
        return xdg.toStdString();
    }
    return homeFolder() + "/.cache";
}

}  // namespace

// Builds the sidebar, the main column and the inspector, then connects the model and fills
// everything once. A view that runs launch actions starts with its main region held back, so that
// first fill leaves the region empty until the window is shown; a view without them gets its page
// here. The parts must exist before refresh() runs, because it uses them without null checks.
ExplorerView::ExplorerView(ExplorerModel& model, bool runsLaunchActions, bool inspector, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_runsLaunchActions(runsLaunchActions),
      m_regionWaitsForShow(runsLaunchActions),
      m_inspectorWanted(inspector),
      m_launchArguments(QCoreApplication::arguments()) {
    setObjectName(QStringLiteral("explorer-view"));
    setFont(sans(13));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    root->addWidget(split);

    m_sidebar = new SidebarView(m_model);
    m_sidebarScroll = new QScrollArea;
    m_sidebarScroll->setObjectName(QStringLiteral("sidebar-scroll"));
    m_sidebarScroll->setFrameShape(QFrame::NoFrame);
    m_sidebarScroll->setWidgetResizable(true);
    m_sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarScroll->setWidget(m_sidebar);
    m_sidebarScroll->setMinimumWidth(180);
    m_sidebarScroll->setMaximumWidth(240);
    split->addWidget(m_sidebarScroll);
    connect(m_sidebar, &SidebarView::chooseDiskRequested, this, &ExplorerView::showDiskPicker);
    connect(m_sidebar, &SidebarView::settingsRequested, this, &ExplorerView::settingsRequested);

    auto* mainPane = new QWidget;
    auto* paneLayout = new QHBoxLayout(mainPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    paneLayout->addWidget(buildMainColumn(), 1);
    m_inspectorColumn = new QWidget(mainPane);
    auto* inspectorLayout = new QHBoxLayout(m_inspectorColumn);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->setSpacing(0);
    inspectorLayout->addWidget(new Divider(0.18, Qt::Vertical, m_inspectorColumn));
    auto* inspectorView = new InspectorView(m_model, m_inspectorColumn);
    inspectorView->setFixedWidth(250);
    inspectorLayout->addWidget(inspectorView);
    paneLayout->addWidget(m_inspectorColumn);
    split->addWidget(mainPane);
    // Extra width goes to the main pane alone. The starting sizes add up to 1320, and the
    // sidebar's 210 lies within its limits of 180 and 240.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({210, 1110});

    connectModel();
    refresh();
    WindowProbe::installFromEnvironment(m_model, this);
}

ExplorerView::~ExplorerView() = default;

QWidget* ExplorerView::buildMainColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBusyBar());
    layout->addWidget(buildExclusionsBanner());
    layout->addWidget(buildRefreshBanner());
    // The region holds one page at a time. refreshMainRegion swaps the page in this layout, while
    // pages built ahead are hidden children of the same widget without being in the layout.
    auto* region = new QWidget(column);
    region->setObjectName(QStringLiteral("main-region"));
    m_regionLayout = new QVBoxLayout(region);
    m_regionLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(region, 1);
    layout->addWidget(new Divider(0.18, Qt::Horizontal, column));
    layout->addWidget(buildFooter());
    return column;
}

QWidget* ExplorerView::buildBusyBar() {
    m_busyBar = new QWidget;
    m_busyBar->setObjectName(QStringLiteral("busy-bar"));
    auto* row = new QHBoxLayout(m_busyBar);
    row->setContentsMargins(12, 12, 12, 12);
    auto* spinner = new QProgressBar(m_busyBar);
    // Equal minimum and maximum make Qt show a moving busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 6);
    spinner->setAccessibleName(QStringLiteral("Working"));
    row->addWidget(spinner);
    m_busyText = makeLabel(QString(), TextTone::ink, sans(13), m_busyBar);
    // With the Ignored policy the label's text width plays no part in the layout, so a long path
    // in the progress text is cut off instead of widening the window. The banner detail and the
    // footer status use the same policy.
    m_busyText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_busyText, 1);
    auto* cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), QString(), false, m_busyBar);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_model.cancel(); });
    row->addWidget(cancel);
    return m_busyBar;
}

QWidget* ExplorerView::buildExclusionsBanner() {
    m_exclusionsBanner = new QWidget;
    m_exclusionsBanner->setObjectName(QStringLiteral("exclusions-banner"));
    auto* row = new QHBoxLayout(m_exclusionsBanner);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new SymbolView(QStringLiteral("folder.badge.minus"), TextTone::secondary, 15, m_exclusionsBanner));
    row->addWidget(makeLabel(QStringLiteral("Exclusions changed. Rescan to update these results."), TextTone::secondary,
                             sans(12), m_exclusionsBanner),
                   1);
    auto* rescan = new StorageButton(QStringLiteral("rescan"), QStringLiteral("Rescan"), QString(), false,
                                     m_exclusionsBanner);
    connect(rescan, &QAbstractButton::clicked, this, &ExplorerView::rescanCurrent);
    row->addWidget(rescan);
    return m_exclusionsBanner;
}

QWidget* ExplorerView::buildRefreshBanner() {
    auto* banner = new FramedBanner;
    banner->setObjectName(QStringLiteral("refresh-banner"));
    m_refreshBanner = banner;
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new SymbolView(QStringLiteral("arrow.clockwise.circle.fill"), TextTone::mint, 18, banner));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeLabel(QStringLiteral("Refresh after cleanup"), TextTone::ink,
                               sans(13, quovary::QVFontWeight::semibold), banner));
    m_refreshDetail = makeLabel(QString(), TextTone::secondary, sans(11), banner);
    m_refreshDetail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_refreshDetail);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_refreshButton = new StorageButton(QStringLiteral("rescan now"), QStringLiteral("Rescan now"), QString(), false,
                                        banner);
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] { m_model.rescanAfterCleanup(); });
    row->addWidget(m_refreshButton);
    return banner;
}

QWidget* ExplorerView::buildFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("status-footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(14);
    const QFont caption = sans(11);
    m_statusText = makeLabel(QString(), TextTone::ink, caption, footer);
    m_statusText->setObjectName(QStringLiteral("status-text"));
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_statusText, 1);
    m_peakText = makeLabel(QString(), TextTone::secondary, caption, footer);
    m_peakText->setToolTip(QStringLiteral(
        "App memory sampled every 50 ms during the scan and analysis. Includes the interface and retained results; "
        "brief spikes may be missed."));
    row->addWidget(m_peakText);
    m_rateText = makeLabel(QString(), TextTone::mint, caption, footer);
    row->addWidget(m_rateText);
    m_readText = makeLabel(QString(), TextTone::secondary, caption, footer);
    m_readText->setToolTip(QStringLiteral(
        "Average metadata I/O charged by Linux to the zizarer process during this scan. It is not SSD throughput or "
        "scanned size divided by time. Cached metadata can report 0 MB/s; other work in this process can "
        "contribute. Entries per second helps compare scans with similar scope on this computer."));
    row->addWidget(m_readText);
    row->addWidget(makeLabel(QStringLiteral("On-device only"), TextTone::secondary, caption, footer));
    return footer;
}

void ExplorerView::connectModel() {
    ExplorerModel* m = &m_model;
    // All these signals have the same signature and lead to the same scheduled refresh, which
    // reads the model afresh. A new model property that the sidebar, banners, page, footer or
    // sheets depend on needs its signal in this list, or the view stays as it was until something
    // else changes.
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::busyChanged, &ExplorerModel::progressChanged, &ExplorerModel::scanChanged,
                        &ExplorerModel::workspaceChanged, &ExplorerModel::storageSectionChanged,
                        &ExplorerModel::exclusionResultsStaleChanged, &ExplorerModel::cleanupRefreshPathsChanged,
                        &ExplorerModel::stagedChanged, &ExplorerModel::liveProgressChanged,
                        &ExplorerModel::scanPeakRSSChanged,
                        &ExplorerModel::showAboutChanged, &ExplorerModel::showCleanupChanged,
                        &ExplorerModel::messageChanged, &ExplorerModel::showWelcomeChanged,
                        &ExplorerModel::scanStorageAccountingChanged}) {
        connect(m, signal, this, &ExplorerView::scheduleRefresh);
    }
    connect(&m_model.feature<AISessionsWorkspaceModel>(), &AISessionsWorkspaceModel::sectionChanged, this,
            &ExplorerView::scheduleRefresh);
    // Change hooks.
    connect(m, &ExplorerModel::progressChanged, this,
            [this] { m_model.feature<RuntimeModel>().setScanStatus(m_model.progress()); });
    // The request only records that the inspector is wanted. Whether it appears is still decided
    // by isInspectorShown, so a request made during a scan takes effect when the scan is over.
    connect(m, &ExplorerModel::storageInspectorRequestChanged, this, [this] {
        m_inspectorWanted = true;
        scheduleRefresh();
    });
    // Any work that makes the model busy counts as having passed the introduction, wherever it was
    // started from. The startup check is left out so that it does not change the saved setting.
    connect(m, &ExplorerModel::busyChanged, this, [this] {
        if (m_model.busy() && !StorageStartupCheck::enabled()) {
            setIntroductionSeen();
        }
    });
}

bool ExplorerView::introductionSeen() const {
    return diskcore::DefaultsStore::standard().boolValue(kIntroductionSeenKey).value_or(false);
}

void ExplorerView::setIntroductionSeen() {
    // The early return keeps repeated calls, one for each busy period, from writing the setting
    // and scheduling a refresh again.
    if (introductionSeen()) {
        return;
    }
    // The flag is a courtesy: when it cannot be saved (logged), the
    // introduction simply shows again.
    writeSetting(diskcore::DefaultsStore::standard(), kIntroductionSeenKey, true);
    scheduleRefresh();
}

void ExplorerView::setLaunchArguments(const QStringList& arguments) { m_launchArguments = arguments; }

void ExplorerView::runLaunchActions() {
    if (!m_runsLaunchActions) {
        return;
    }
    const bool selfTest = StorageStartupCheck::enabled();
    // The window is brought to the front only for a real launch: not for the startup check, and
    // not on the offscreen platform, where there is no desktop to raise it on.
    if (!selfTest && window() && QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        window()->raise();
        window()->activateWindow();
    }
    // The exchange reads and clears the flag in one step, so handed-over arguments get the
    // hand-over plan once and a later show goes back to the ordinary plan. The ordinary plan is
    // also told whether a scan is already loaded.
    const LaunchPlan plan = std::exchange(m_handOverPending, false)
                                ? LaunchOptions::handOverPlan(m_launchArguments)
                                : LaunchOptions::plan(m_launchArguments, m_model.scan() != nullptr);
    LaunchOptions::apply(plan, m_model, selfTest, [this] { setIntroductionSeen(); });
}

void ExplorerView::handOver(const QStringList& arguments) {
    m_launchArguments = arguments;
    m_handOverPending = true;
    // A visible view acts at once. A hidden one keeps the arguments and the flag, and the next
    // showEvent runs them through the same runLaunchActions.
    if (isVisible()) {
        runLaunchActions();
    }
}

void ExplorerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. They must not run the launch actions again.
    if (event->spontaneous()) {
        return;
    }
    // The launch actions run before the refresh and before isScanning() is read below, so both see
    // a scan that the launch has just started.
    runLaunchActions();
    if (m_appearanceHook) {
        m_appearanceHook();
    }
    // A scan the launch started that ends before the window's first
    // exposure is the first frame: the region's page is chosen then, and the
    // page of the running scan is not built here unseen.
    const bool firstShow = !std::exchange(m_firstShown, true);
    // The order of the conditions matters. refreshAtFirstFrame() installs the event filter as a
    // side effect, so it has to run on the first show even when no scan is running; with
    // isScanning() first, a pending refresh would miss the first frame. The region is held back
    // only when all three hold.
    m_regionWaitsForShow = firstShow && refreshAtFirstFrame() && m_model.isScanning();
    refreshNow();
}

bool ExplorerView::refreshAtFirstFrame() {
    QWindow* handle = window()->windowHandle();
    // Without a native window, or with one already on screen, there is no first exposure to wait
    // for. The filter is then not installed, and the caller must not hold the region back, since
    // nothing would release it.
    if (!handle || handle->isExposed()) {
        return false;
    }
    handle->installEventFilter(this);
    return true;
}

// The window's first exposure, before its first paint: a pending refresh
// runs now, and the layouts asked for since the show (the page it built,
// the refresh's) are done at once, so that the frame paints the page in
// place.
bool ExplorerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == window()->windowHandle()) {
        // The filter serves one exposure only and removes itself before doing anything else, so
        // later exposures pass without this work.
        watched->removeEventFilter(this);
        if (std::exchange(m_regionWaitsForShow, false)) {
            // The launch scan's end, if it has been posted here: its results
            // are the first frame. A scan still running is not waited for.
            QCoreApplication::sendPostedEvents(&m_model, QEvent::MetaCall);
            // Runs after the hold is lifted; while the flag was set, refreshMainRegion returned
            // without choosing a page. The region now gets the results if the scan's end has just
            // been delivered, or the live page if it is still running.
            refreshNow();
        } else if (m_rebuild.isPending()) {
            refreshNow();
        }
        // A null receiver means the layout requests of all widgets are delivered here, before the
        // expose event goes on to the window and causes the paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    return QWidget::eventFilter(watched, event);
}

void ExplorerView::scheduleRefresh() { m_rebuild.schedule(); }

void ExplorerView::refreshNow() { m_rebuild.now(); }

// Each part reads the model for itself, so a refresh is complete whatever signal caused it and can
// be repeated without harm. Sheets come last, when the window behind them already shows the new
// state.
void ExplorerView::refresh() {
    m_sidebar->refresh();
    refreshBanners();
    refreshMainRegion();
    refreshInspector();
    refreshFooter();
    presentSheets();
}

void ExplorerView::refreshBanners() {
    const bool busy = m_model.busy();
    m_busyBar->setVisible(busy);
    if (busy) {
        m_busyText->setText(qs(m_model.progress()));
    }
    m_exclusionsBanner->setVisible(!busy && m_model.exclusionResultsStale());
    // The banner follows the scan shown: a cleanup elsewhere waits for its
    // own scan.
    const std::optional<std::string> path = m_model.shownCleanupRefreshPath();
    // The text and the button are updated whenever there is a path, even while the busy state
    // hides the banner, so it is current when it comes back. The button stays disabled while
    // cleanup selections are staged.
    m_refreshBanner->setVisible(!busy && path);
    if (path) {
        m_refreshDetail->setText(qs("Rescan " + StorageLabels::location(*path) +
                                    " for current totals. Trash uses space until emptied."));
        const bool staged = !m_model.staged().empty();
        m_refreshButton->setEnabled(!staged);
        m_refreshButton->setToolTip(staged ? QStringLiteral("Finish or remove your remaining cleanup selections "
                                                            "before rescanning.")
                                           : QStringLiteral("Refresh this location"));
    }
}

void ExplorerView::refreshFooter() {
    m_statusText->setText(qs(statusText(m_model.workspace(), m_model.feature<AISessionsWorkspaceModel>().section(), m_model.progress())));
    const bool onExplore = m_model.workspace() == Workspace::explore;
    const auto& scan = m_model.scan();
    const auto& peak = m_model.scanPeakRSS();
    const bool showPeak = onExplore && !m_model.busy() && scan && peak;
    m_peakText->setVisible(showPeak);
    if (showPeak) {
        // The peak is unsigned but the formatter takes a signed number. Capping it at the largest
        // int64_t first keeps the cast from giving a negative size: a value of 2^63 becomes 2^63 -
        // 1.
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        m_peakText->setText(qs("Peak RSS " + diskcore::DiskFormat::bytes(static_cast<int64_t>(std::min(*peak, limit)))));
    }
    std::optional<std::pair<std::string, std::string>> rates;
    if (onExplore) {
        // Live figures win while a scan reports them. Otherwise the loaded scan's own totals are
        // used, which also covers being busy before any live progress has arrived. With neither,
        // or outside the explore workspace, both labels are hidden.
        if (m_model.busy() && m_model.liveProgress()) {
            const auto& live = *m_model.liveProgress();
            rates = {SpeedFormat::entriesPerSecond(live.entries, live.elapsed),
                     SpeedFormat::processDiskReadRate(live.processDiskReadBytes, live.elapsed)};
        } else if (scan) {
            rates = {SpeedFormat::entriesPerSecond(static_cast<int64_t>(scan->nodes.size()), scan->elapsed),
                     SpeedFormat::processDiskReadRate(scan->processDiskReadBytes, scan->elapsed)};
        }
    }
    m_rateText->setVisible(rates.has_value());
    m_readText->setVisible(rates.has_value());
    if (rates) {
        m_rateText->setText(qs(rates->first));
        m_readText->setText(qs(rates->second));
    }
}

void ExplorerView::refreshInspector() { m_inspectorColumn->setVisible(isInspectorShown()); }

// The wish for the inspector is kept apart from the conditions for showing it. Starting a scan or
// leaving the explore section hides the column without forgetting the wish, so it returns by
// itself when the conditions hold again.
bool ExplorerView::isInspectorShown() const {
    return m_inspectorWanted && !m_model.busy() && m_model.scan() && m_model.workspace() == Workspace::explore &&
           m_model.storageSection() == StorageSection::explore;
}

void ExplorerView::refreshMainRegion() {
    // Returning before the key is touched leaves the region's state as it was, so the first
    // refresh after the hold is lifted still sees a change and builds the page.
    if (m_regionWaitsForShow) {
        return;
    }
    MainRegionState state;
    state.busy = m_model.busy();
    state.isScanning = m_model.isScanning();
    state.showWelcome = m_model.showWelcome();
    state.introductionSeen = introductionSeen();
    state.scanLoaded = m_model.scan() != nullptr;
    state.hasLiveProgress = m_model.liveProgress().has_value();
    state.workspace = m_model.workspace();
    state.storageSection = m_model.storageSection();
    const MainRegionContent content = mainRegionContent(state);

    // The key names the page that should be shown. For most content it is just the enum's number;
    // a workspace page adds its workspace and an identity, joined by colons. As long as the key
    // stays the same, the refreshes sent by every progress change leave the page, and with it its
    // scroll position and focus, alone.
    QString key = QString::number(static_cast<int>(content));
    if (content == MainRegionContent::workspacePage) {
        key += QLatin1Char(':') + qs(rawValue(state.workspace));
        key += QLatin1Char(':') + WorkspaceContent::identity(state.workspace, m_model);
    }
    if (key == m_pageKey && m_page) {
        return;
    }
    m_pageKey = key;
    m_region = content;
    QPointer<QWidget>* cache = keptPage(content, state.workspace);
    QWidget* page = nullptr;
    // A kept page is reused if it still exists; the QPointer reads null once the page has been
    // destroyed, and a new one is then built and stored in the same slot. A null cache means this
    // content is built anew each time.
    if (cache && *cache) {
        page = cache->data();
    } else {
        // A page that can show its first state before it is complete does,
        // and builds the rest after its first paint.
        const SteppedPage::ShowingScope showing;
        page = makeRegionPage(content, state.workspace);
    }
    if (cache) {
        *cache = page;
    }
    // Kept pages are only hidden, and others are deleted later rather than at once, so that a
    // handler inside the old page that caused the change can still return. When just the identity
    // of a kept workspace changed, page and m_page are the same widget; it is taken out, hidden,
    // then added and shown again.
    if (m_page) {
        m_regionLayout->removeWidget(m_page);
        m_page->hide();
        const auto kept = std::find_if(m_keptPages.begin(), m_keptPages.end(),
                                       [this](const auto& entry) { return entry.second == m_page; });
        if (m_page != m_introductionPage && m_page != m_emptyPage && m_page != m_storagePage &&
            kept == m_keptPages.end()) {
            m_page->deleteLater();
        }
    }
    m_page = page;
    m_regionLayout->addWidget(m_page);
    m_page->show();
    emit mainRegionChanged();
}

// Returns the slot that owns the reuse of a page, not the page itself: the slot may be empty, and
// the caller fills it. Null means the content is not kept, as for the live scan. Explore has its
// own slot; other kept workspaces get an empty map entry the first time they are asked for.
QPointer<QWidget>* ExplorerView::keptPage(MainRegionContent content, Workspace workspace) {
    switch (content) {
    case MainRegionContent::accessIntroduction:
        return &m_introductionPage;
    case MainRegionContent::emptyState:
        return &m_emptyPage;
    case MainRegionContent::workspacePage:
        if (workspace == Workspace::explore) {
            return &m_storagePage;
        }
        return WorkspaceContent::isKept(workspace) ? &m_keptPages[workspace] : nullptr;
    case MainRegionContent::liveScan:
        break;
    }
    return nullptr;
}

// The explore page, the empty state and the introduction are posted first, then the painting of
// the first two, then the other kept workspaces. The repeating tasks return true while they have
// more to do. The last tasks hold a reference to idle, because building a page can post further
// steps to it, so idle must outlive them.
void ExplorerView::prepareAhead(IdleWork& idle) {
    for (const MainRegionContent content :
         {MainRegionContent::workspacePage, MainRegionContent::emptyState, MainRegionContent::accessIntroduction}) {
        idle.postRepeating([this, content] { return buildAhead(content); });
    }
    idle.postRepeating([this] { return paintAhead(MainRegionContent::workspacePage); });
    idle.postRepeating([this] { return paintAhead(MainRegionContent::emptyState); });
    for (const Workspace workspace : allWorkspaces()) {
        if (workspace != Workspace::explore && WorkspaceContent::isKept(workspace)) {
            idle.post([this, workspace, &idle] { buildAhead(workspace, idle); });
        }
    }
}

void ExplorerView::buildAhead(Workspace workspace, IdleWork& idle) {
    QPointer<QWidget>* kept = keptPage(MainRegionContent::workspacePage, workspace);
    // The user may have opened the workspace before this task ran; its page is then in the slot
    // already and must not be replaced.
    if (!kept || *kept) {
        return;
    }
    QWidget* region = m_regionLayout->parentWidget();
    QWidget* page = makeRegionPage(MainRegionContent::workspacePage, workspace);
    page->setParent(region);  // hidden until shown
    // The page is outside the layout until it is shown, so nothing else gives it a size. Using the
    // region's rectangle makes work done ahead match the size it will be shown at.
    page->setGeometry(region->rect());
    *kept = page;
    if (auto* ahead = dynamic_cast<PreparesAhead*>(page)) {
        idle.post(ahead->aheadSteps());
    }
}

// Built as a hidden child of the main region, at its size, one part per
// call; refreshMainRegion adopts it into the region's layout when it is
// first shown, and showing it completes what is left.
bool ExplorerView::buildAhead(MainRegionContent content) {
    QPointer<QWidget>* kept = keptPage(content, Workspace::explore);
    // The introduction comes back only when asked for once it has been seen.
    if (!kept || (content == MainRegionContent::accessIntroduction && introductionSeen())) {
        return false;
    }
    // The first call creates the page and leaves early if steps remain; each later call comes here
    // and builds one more step. The slot is looked up again every time, so a page that was opened
    // or destroyed in between is handled as it now stands.
    if (*kept) {
        SteppedPage* stepped = steppedPage(kept->data());
        if (stepped && stepped->buildNextStep()) {
            return true;
        }
        // Built: what its showing reads, read now, so that its paint ahead
        // lays it out as it will show.
        if (auto* welcome = qobject_cast<ScanWelcomeView*>(kept->data())) {
            welcome->readAhead();
        }
        return false;
    }
    QWidget* region = m_regionLayout->parentWidget();
    QWidget* page = nullptr;
    {
        // The scope covers only the construction of the page, where a stepped page can learn that
        // it is being built ahead. It ends before the page is parented and sized.
        const SteppedPage::AheadScope ahead;
        page = makeRegionPage(content, Workspace::explore);
    }
    page->setParent(region);  // hidden until shown
    page->setGeometry(region->rect());
    *kept = page;
    const SteppedPage* stepped = steppedPage(page);
    // A page without steps is finished after this one call, while a stepped page asks to be called
    // again until it is complete.
    return stepped && !stepped->isComplete();
}

// Lays the hidden page out, then paints it into an image a band per call,
// to pay its first-use costs (font engines and glyphs, each card size's
// shadow, symbols).
bool ExplorerView::paintAhead(MainRegionContent content) {
    QPointer<QWidget>* kept = keptPage(content, Workspace::explore);
    // A page that is gone or already on screen needs no painting ahead. The part counter is shared
    // by both painted pages, so every way out that ends the task must set it back to 0, or the
    // next page would start in the middle.
    if (!kept || !*kept || (*kept)->isVisible()) {
        m_paintAheadPart = 0;
        return false;
    }
    QWidget* page = kept->data();
    const int part = m_paintAheadPart++;
    // The first part completes any steps still missing, since an unfinished page would be laid out
    // wrongly, then sizes and polishes it so that its style is applied before the layout. Layout
    // has the next call to itself, and the bands start at part 2.
    if (part == 0) {
        if (SteppedPage* stepped = steppedPage(page)) {
            stepped->finishBuilding();
        }
        page->setGeometry(m_regionLayout->parentWidget()->rect());
        page->ensurePolished();
        // A region that has no size yet gives an empty page with nothing to paint, so the task
        // ends.
        if (page->size().isEmpty()) {
            m_paintAheadPart = 0;
            return false;
        }
        return true;
    }
    if (part == 1) {
        layOutAhead(page, page->size());
        return true;
    }
    // Rounds up so that a last, partial band is counted. If a band were 200 high, a page of 700
    // would give (700 + 199) / 200 = 4 bands, painted by parts 2 to 5 as bands 0 to 3; at part 5
    // the test below reads 4 >= 4 and the canvas is released.
    const int bands = (page->height() + kPaintAheadBand - 1) / kPaintAheadBand;
    paintBandAhead(page, part - 2, bands, m_paintAheadCanvas);
    if (part - 1 >= bands) {
        m_paintAheadPart = 0;
        m_paintAheadCanvas = QImage();
        return false;
    }
    return true;
}

QWidget* ExplorerView::welcomePage(ScanWelcomeActions actions) {
    auto* page = new ScanWelcomeView(std::move(actions));
    QStringList names;
    for (const std::string& name : m_model.userMediaFolderNames()) {
        names << qs(name);
    }
    page->setMediaFolderNames(names);
    return page;
}

QWidget* ExplorerView::makeRegionPage(MainRegionContent content, Workspace workspace) {
    switch (content) {
    case MainRegionContent::accessIntroduction: {
        // Wraps an action of the introduction so that it is marked as seen and the request to show
        // it is dropped before the action runs. The action is captured by value because the
        // wrapper outlives this call inside the page.
        auto first = [this](std::function<void()> then) {
            return [this, then] {
                setIntroductionSeen();
                m_model.setShowWelcome(false);
                then();
            };
        };
        ScanWelcomeActions actions;
        actions.scanDisk = first([this] { showDiskPicker(); });
        actions.scanFolder = first([this] { m_model.chooseFolder(std::nullopt); });
        actions.scanHome = first([this] { m_model.start(homeFolder(), Workspace::explore, false, true, false); });
        actions.scanCaches = first([this] { m_model.start(cachesFolder(), Workspace::explore, false, true, false); });
        // Putting the scan off without any results leads to the applications workspace. With a
        // scan loaded the workspace stays as it is, and dropping the welcome request is enough to
        // bring its page back.
        actions.later = first([this] {
            if (!m_model.scan()) {
                m_model.setWorkspace(Workspace::applications);
            }
        });
        return welcomePage(std::move(actions));
    }
    // Offers the same four scans as the introduction but without its bookkeeping, and leaves the
    // "later" action unset.
    case MainRegionContent::emptyState: {
        ScanWelcomeActions actions;
        actions.scanDisk = [this] { showDiskPicker(); };
        actions.scanFolder = [this] { m_model.chooseFolder(std::nullopt); };
        actions.scanHome = [this] { m_model.start(homeFolder(), Workspace::explore, false, true, false); };
        actions.scanCaches = [this] { m_model.start(cachesFolder(), Workspace::explore, false, true, false); };
        return welcomePage(std::move(actions));
    }
    case MainRegionContent::liveScan:
        return WorkspaceContent::liveScanPage(m_model);
    case MainRegionContent::workspacePage:
        break;
    }
    // Lets a workspace page read and change the inspector's state without knowing this view. The
    // state stays in m_inspectorWanted, and a change is scheduled rather than applied inside the
    // page's own call. Both functions capture this view, so a page must not outlive it.
    InspectorBinding inspector{[this] { return m_inspectorWanted; },
                               [this](bool shown) {
                                   m_inspectorWanted = shown;
                                   scheduleRefresh();
                               }};
    return WorkspaceContent::make(workspace, m_model, inspector);
}

void ExplorerView::rescanCurrent() {
    // Does nothing without a loaded scan. Otherwise it starts again at the same root and passes on
    // the protected folder choice of the last scan, so the new results cover the same ground.
    if (const auto& scan = m_model.scan()) {
        m_model.start(scan->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(), true, false);
    }
}

void ExplorerView::showDiskPicker() {
    // One picker at a time: a second request while it exists is ignored.
    if (m_diskSheet) {
        return;
    }
    m_diskSheet = new DiskPickerView(m_model, window());
    m_diskSheet->open();
}

// Brings the sheets in line with the model. Each opens only when the model asks for it and none of
// its kind exists, so repeated refreshes do not stack copies. open() returns at once, and closing
// the sheet clears the model's request; without that the next refresh would open it again.
void ExplorerView::presentSheets() {
    if (m_model.showAbout() && !m_aboutSheet) {
        m_aboutSheet = new AboutSheet(window());
        connect(m_aboutSheet, &QDialog::finished, this, [this] { m_model.setShowAbout(false); });
        m_aboutSheet->open();
    }
    if (m_model.message() && !m_messageSheet) {
        m_messageSheet = new StorageMessageSheet(qs(*m_model.message()), window());
        connect(m_messageSheet, &QDialog::finished, this, [this] { m_model.setMessage(std::nullopt); });
        m_messageSheet->open();
    }
    // Cleanup works in both directions: the model can also withdraw the request, and the open
    // sheet is then closed here. Closing it by hand takes the other way, through finished back to
    // the model.
    if (m_model.showCleanup() && !m_cleanupSheet) {
        m_cleanupSheet = new CleanupSheet(m_model, window());
        connect(m_cleanupSheet, &QDialog::finished, this, [this] { m_model.setShowCleanup(false); });
        m_cleanupSheet->open();
    } else if (!m_model.showCleanup() && m_cleanupSheet) {
        m_cleanupSheet->close();  // the page's "Done"
    }
    presentMoveSheet();
}

void ExplorerView::presentMoveSheet() {
    EasyMoveModel& moves = m_model.feature<EasyMoveModel>();
    // This runs on every refresh, and Qt cannot detect a repeated connection to a lambda. The flag
    // makes the connection once; without it each refresh would add another call per change.
    if (!m_movesFollowed) {
        m_movesFollowed = true;
        connect(&moves, &EasyMoveModel::changed, this, [this] { presentMoveSheet(); });
    }
    if (moves.isPresented() && !m_moveSheet) {
        ExplorerPlatform& platform = m_model.platform();
        m_moveSheet = new EasyMoveView(moves, [&platform](const std::string& path) { platform.reveal(path); }, window());
        // The sheet deletes itself when closed, which empties m_moveSheet, so the next time the
        // model is presented a new sheet is built.
        m_moveSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_moveSheet->open();
    } else if (!moves.isPresented() && m_moveSheet) {
        m_moveSheet->close();
    }
}

QDialog* ExplorerView::openSheet() const {
    // The order decides which sheet is returned if several exist at once: about comes first and
    // the move sheet last. A picture of the move sheet therefore needs the others to be gone. The
    // result is null when there is none, and the view keeps its hold on the sheet, so callers must
    // not delete it.
    for (QDialog* sheet : {m_aboutSheet.data(), m_messageSheet.data(), m_cleanupSheet.data(), m_diskSheet.data(),
                           m_moveSheet.data()}) {
        if (sheet) {
            return sheet;
        }
    }
    return nullptr;
}

}  // namespace zizarer
