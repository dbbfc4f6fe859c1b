// SPDX-License-Identifier: MIT
// The content of the main window: sidebar, the main column (busy bar,
// banners, main region, status footer), the inspector column and the
// window's sheets.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "pages/common/CoalescedRebuild.h"
#include "shell/ShellRules.h"

class QDialog;
class QLabel;
class QProgressBar;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace zizarer {

struct ScanWelcomeActions;

class ExplorerModel;
class IdleWork;
class SidebarView;
class StorageButton;

// Reads the explorer model and calls its operations; owns no model. Every
// member runs on the interface thread.
class ExplorerView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kIntroductionSeenKey = "storageAccessIntroductionSeen";

    // `runsLaunchActions`: apply the launch options each time the view is
    // shown; the main region then stays empty until the first show, which
    // builds the page the launch shows. `inspector`: the inspector column is
    // wanted at first.
    ExplorerView(ExplorerModel& model, bool runsLaunchActions, bool inspector, QWidget* parent = nullptr);
    ~ExplorerView() override;

    // What the main region shows now.
    MainRegionContent mainRegion() const { return m_region; }
    // The widget the main region shows now (none before the first show of
    // a view that runs the launch actions).
    QWidget* mainRegionWidget() const { return m_page; }
    SidebarView* sidebar() const { return m_sidebar; }
    bool isInspectorShown() const;
    bool introductionSeen() const;
    void setIntroductionSeen();

    // The arguments the launch options read (the process's by default).
    void setLaunchArguments(const QStringList& arguments);
    // Applies the launch options now (also done each time the view shows).
    void runLaunchActions();
    // Another launch's arguments, applied as a new request (a scan starts
    // even over a loaded one) now when the view shows, else when it next
    // shows; later showings apply them as the view's own options.
    void handOver(const QStringList& arguments);
    // Called each time the content is shown, after the launch options.
    void setAppearanceHook(std::function<void()> hook) { m_appearanceHook = std::move(hook); }
    // Brings every region up to date at once (otherwise coalesced).
    void refreshNow();

    // Queues on `idle` the building of the pages the view keeps (the storage
    // workspace, the empty state and, until it has been seen, the
    // introduction) and, for the storage workspace and the empty state, their
    // layout and one paint into an image at the main region's size (the empty
    // state in the form its showing gives it: access probed, capacity read),
    // so that work happens ahead of time; the scan's end or a switch then
    // only shows a page that exists. Each turn takes one part: a section of a
    // page (SteppedPage) or a band of the paint.
    // A page already built is left alone. The view must outlive `idle`'s
    // steps (both belong to the same window).
    void prepareAhead(IdleWork& idle);

    // The sheets the view presents, when open.
    QDialog* openSheet() const;

signals:
    void settingsRequested();
    // Emitted after the main region changed its page.
    void mainRegionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildMainColumn();
    QWidget* buildBusyBar();
    QWidget* buildExclusionsBanner();
    QWidget* buildRefreshBanner();
    QWidget* buildFooter();
    void connectModel();
    void scheduleRefresh();
    void refresh();
    void refreshBanners();
    void refreshFooter();
    void refreshMainRegion();
    // Until the window's first frame: a refresh asked for since the showing
    // (the launch scan's end, published meanwhile) runs as the window is
    // first exposed, before it paints, so that the first frame is the page
    // the model asks for and not the one it replaces a turn later. False
    // when the window is exposed already (or has no platform window):
    // nothing waits for the exposure then.
    bool refreshAtFirstFrame();
    void refreshInspector();
    void presentSheets();
    // The Easy Move sheet follows the move model's isPresented.
    void presentMoveSheet();
    void rescanCurrent();
    QWidget* makeRegionPage(MainRegionContent content, Workspace workspace);
    // Where the page kept for `content` on `workspace` is held, or nullptr
    // for a page built anew each time.
    QPointer<QWidget>* keptPage(MainRegionContent content, Workspace workspace);
    // One part of building or of laying out and painting a kept page ahead;
    // true while parts are left.
    bool buildAhead(MainRegionContent content);
    bool paintAhead(MainRegionContent content);
    // The height of the page's band painted ahead in one turn.
    static constexpr int kPaintAheadBand = 120;
    // A kept workspace page built ahead, then its own steps queued on `idle`.
    void buildAhead(Workspace workspace, IdleWork& idle);
    // The welcome page with the owner's media folders named in its hint.
    QWidget* welcomePage(ScanWelcomeActions actions);
    void showDiskPicker();

    ExplorerModel& m_model;
    bool m_runsLaunchActions;
    // The main region's page waits for the first show, whose launch actions
    // may choose another workspace than the model's first: a page built
    // before it would go unseen. When those actions start a scan, it waits on
    // until the window's first exposure, which shows the scan's results if
    // it has ended by then, its empty state otherwise.
    bool m_regionWaitsForShow;
    bool m_inspectorWanted;
    // One refresh per turn of the event loop, however many changes asked.
    CoalescedRebuild m_rebuild{[this] { refresh(); }};
    QStringList m_launchArguments;
    bool m_handOverPending = false;
    std::function<void()> m_appearanceHook;

    SidebarView* m_sidebar = nullptr;
    QScrollArea* m_sidebarScroll = nullptr;
    QWidget* m_busyBar = nullptr;
    QLabel* m_busyText = nullptr;
    QWidget* m_exclusionsBanner = nullptr;
    QWidget* m_refreshBanner = nullptr;
    QLabel* m_refreshDetail = nullptr;
    StorageButton* m_refreshButton = nullptr;
    QVBoxLayout* m_regionLayout = nullptr;
    QWidget* m_page = nullptr;
    bool m_firstShown = false;
    QString m_pageKey;
    MainRegionContent m_region = MainRegionContent::emptyState;
    QLabel* m_statusText = nullptr;
    QLabel* m_peakText = nullptr;
    QLabel* m_rateText = nullptr;
    QLabel* m_readText = nullptr;
    QWidget* m_inspectorColumn = nullptr;

    // The two welcome pages and the storage workspace are kept while the
    // window lives: they are the costliest pages to build and the ones the
    // owner comes back to most.
    QPointer<QWidget> m_introductionPage;
    QPointer<QWidget> m_emptyPage;
    QPointer<QWidget> m_storagePage;
    int m_paintAheadPart = 0;
    QImage m_paintAheadCanvas;  // one band, kept while the bands are painted
    // The other workspaces' pages that registered to be kept, by workspace.
    std::map<Workspace, QPointer<QWidget>> m_keptPages;

    QPointer<QDialog> m_aboutSheet;
    QPointer<QDialog> m_messageSheet;
    QPointer<QDialog> m_cleanupSheet;
    QPointer<QDialog> m_diskSheet;
    QPointer<QDialog> m_moveSheet;
    bool m_movesFollowed = false;
};

}  // namespace zizarer
