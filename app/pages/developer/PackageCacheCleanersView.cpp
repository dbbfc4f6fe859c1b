// SPDX-License-Identifier: MIT
#include "pages/developer/PackageCacheCleanersView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// Lists the located package-manager caches and, for a chosen tool, opens a sheet that asks the
// model to run that tool's own cleaner. build() and refill() read the locations from
// PackageCachesModel; refill() keeps a row while its set of widgets fits the location and replaces
// it otherwise. "Review…" calls back into openReview(), which gives the sheet its own copy of the
// location. The sheet checks again for a blocker whenever the model or the work coordinator
// signals a change. The notice box is made once, in the constructor, and follows a signal of its
// own.
QFont monospaced(double size) {
    return quovary::QVFonts::font(QStringLiteral("Geist Mono"), size, std::nullopt, false, QFont::Monospace);
}

// The coordinator's reviewPackageCleaner row: no scan, storage or snapshot
// work and no Mac Controls operation.
bool mayReview(const FeatureHost& model, const CacheToolLocation& location) {
    // Both optionals must be set because the sheet hands their values to cleanPackageCache().
    return location.executable && location.cache && model.work().allows(WorkRequest::reviewPackageCleaner);
}

}  // namespace

// The sheet works on its own copy of the location, so the tool and path the user reads are the
// ones passed on by "Run cleaner", even if the model locates the caches again meanwhile.
PackageCleanerSheet::PackageCleanerSheet(FeatureHost& model, CacheToolLocation location, QWidget* parent)
    : QDialog(parent), m_model(model), m_location(std::move(location)) {
    setObjectName(QStringLiteral("package-cleaner-review"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Run ") + qs(m_location.tool.command()) + QStringLiteral("?"));
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Repeats the window title inside the sheet, so setWindowTitle() has to come first.
    column->addWidget(makeLabel(windowTitle(), TextTone::ink, sans(17, QVFontWeight::semibold), this));
    auto* consequence = makeLabel(qs(m_location.tool.consequence()), TextTone::ink, sans(13), this);
    consequence->setWordWrap(true);
    column->addWidget(consequence);
    if (m_location.cache) {
        auto* path = makeLabel(qs(*m_location.cache), TextTone::ink, monospaced(12), this);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        path->setWordWrap(true);
        column->addWidget(path);
    }
    column->addWidget(secondaryText(QStringLiteral("Close package installs and builds first. The tool runs in your "
                                                   "Home folder. This bypasses Trash; Zizarer cannot undo it."),
                                    13, this));
    m_confirmed = new QCheckBox(QStringLiteral("I reviewed this cleanup and understand it is permanent"), this);
    column->addWidget(m_confirmed);
    m_blocker = makeLabel(QString(), TextTone::coral, sans(12), this);
    m_blocker->setObjectName(QStringLiteral("cleaner-blocker"));
    m_blocker->setWordWrap(true);
    column->addWidget(m_blocker);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Together with the auto-default turned off on "Run cleaner", this makes Return press Cancel,
    // so a stray key does not start a permanent cleanup.
    cancel->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_run = new QPushButton(QStringLiteral("Run cleaner"), this);
    m_run->setAutoDefault(false);
    buttons->addWidget(m_run);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirmed, &QCheckBox::toggled, this, [this] { update(); });
    connect(m_run, &QPushButton::clicked, this, [this] {
        // The sheet closes either way; the model decides whether it runs.
        if (m_location.executable && m_location.cache) {
            m_model.feature<PackageCachesModel>().cleanPackageCache(m_location.tool, *m_location.executable, *m_location.cache);
        }
        accept();
    });
    // Each of these may change the blocker while the sheet is open. They share one signal type,
    // which lets a single loop connect them.
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::snapshotBusyChanged,
                        &FeatureHost::stagedChanged, &FeatureHost::excludedFoldersChanged}) {
        connect(&m_model, signal, this, [this] { update(); });
    }
    connect(&m_model.work(), &WorkCoordinator::changed, this, [this] { update(); });
    // Sets the first state: the box is unchecked, so "Run cleaner" starts disabled, and the
    // blocker line is shown or hidden.
    update();
}

// Reads the label, so the answer is the one from the last update().
QString PackageCleanerSheet::blocker() const {
    return m_blocker->text();
}

// Hides QWidget::update(), so the calls in this class recompute the sheet's state and do not
// merely schedule a repaint.
void PackageCleanerSheet::update() {
    // Without a cache there is no path to ask about and no sentence to show; the button still
    // stays disabled through the test of m_location.cache below.
    const auto reason = m_location.cache ? m_model.feature<PackageCachesModel>().packageCleanerBlocker(*m_location.cache) : std::nullopt;
    m_blocker->setText(reason ? qs(*reason) : QString());
    m_blocker->setVisible(reason.has_value());
    // All four conditions must hold. A blocker that appears after the box was checked disables the
    // button again, and when it clears the button comes back without a second acknowledgement.
    m_run->setEnabled(m_confirmed->isChecked() && !reason && m_location.executable && m_location.cache);
}

// The header, caption and notice go straight into outer(), not into the body that build() fills,
// so they are made once. The insert positions 0 and 1 put the first two above whatever outer()
// already holds, and the notice goes to the end.
PackageCacheCleanersView::PackageCacheCleanersView(FeatureHost& model, QWidget* parent)
    : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("package-cleaners"));
    outer()->setContentsMargins(16, 16, 16, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Package-manager cleanup"), TextTone::ink,
                                sans(17, QVFontWeight::semibold), this));
    header->addStretch(1);
    m_refresh = new StorageButton(QStringLiteral("Refresh tools"), {}, {}, false, this);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.feature<PackageCachesModel>().refresh(); });
    header->addWidget(m_refresh);
    outer()->insertLayout(0, header);
    outer()->insertWidget(1, secondaryText(QStringLiteral("Run the tool’s own cleaner, including custom cache "
                                                          "locations. Sizes come from a scan, not estimates from "
                                                          "another computer. Homebrew also removes old installed "
                                                          "versions."),
                                           13, this));
    // Up to 256 KiB of a tool's output: plain text in a bounded box.
    m_notice = new QPlainTextEdit(this);
    m_notice->setObjectName(QStringLiteral("cleaner-notice"));
    m_notice->setAccessibleName(QStringLiteral("Package cleaner notice"));
    m_notice->setReadOnly(true);
    m_notice->setMaximumHeight(150);
    m_notice->setFont(monospaced(11));
    outer()->addWidget(m_notice);
    connect(&m_model.feature<PackageCachesModel>(), &PackageCachesModel::cacheCommandNoticeChanged, this,
            [this] { showNotice(); });
    // Shows a notice the model already had before this view was made, for which no signal would
    // come.
    showNotice();
}

void PackageCacheCleanersView::showNotice() {
    const auto& notice = m_model.feature<PackageCachesModel>().cacheCommandNotice();
    m_notice->setVisible(notice.has_value());
    // Setting the same text again would reset the scroll position and any selection, so only a
    // different notice is written. When the notice goes away the box is hidden but keeps its old
    // text.
    if (notice && m_notice->toPlainText() != qs(*notice)) {
        m_notice->setPlainText(qs(*notice));
        // palette() gives read access only, so a copy is changed and set back.
        QPalette palette = m_notice->palette();
        palette.setColor(QPalette::Text, Tints::yellow());
        m_notice->setPalette(palette);
    }
}

// Locating starts when the panel is shown, not when it is made. A list that is already filled, or
// a run under way, is left alone; if the list is still empty at a later show, locating is tried
// again.
void PackageCacheCleanersView::showEvent(QShowEvent* event) {
    RebuiltSection::showEvent(event);
    const auto& locations = m_model.feature<PackageCachesModel>().locations();
    if (locations.value.empty() && !locations.loading) {
        m_model.feature<PackageCachesModel>().refresh();
    }
}

void PackageCacheCleanersView::build(QVBoxLayout* body) {
    const auto& locations = m_model.feature<PackageCachesModel>().locations();
    m_refresh->setEnabled(!locations.loading && !m_model.busy());
    // refill() compares this with the current state, since it cannot add or remove the locating
    // line itself.
    m_builtLoading = locations.loading;
    if (locations.loading) {
        auto* line = new QHBoxLayout;
        auto* spinner = new QProgressBar(this);
        // An empty range makes Qt draw a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setFixedSize(60, 6);
        spinner->setTextVisible(false);
        line->addWidget(spinner);
        line->addWidget(makeLabel(QStringLiteral("Locating caches…"), TextTone::secondary, sans(12), this));
        line->addStretch(1);
        body->addLayout(line);
    }
    m_rows.reset(body);
    // Runs during loading too, so any locations the model still holds stay listed under the
    // locating line.
    for (const auto& location : locations.value) {
        m_rows.append(toolRow(location));
    }
}

namespace {

// A package manager's row: its command, "Measure" when its cache was
// located, "Review…", the cache's place (or why there is none) and what was
// skipped. Kept across rebuilds, it shows the location it is given; another
// tool, or a location with other lines, takes a row of its own.
class CleanerRow : public QWidget {
public:
    // The location given here fixes which widgets exist: "Measure" only with a cache, the skipped
    // line only with a skipped text. The texts and enabled states come from showLocation(), which
    // is called last and again on each reuse.
    CleanerRow(FeatureHost& model, const CacheToolLocation& location,
               std::function<void(PackageCacheTool)> review, QWidget* parent)
        : QWidget(parent),
          m_model(model),
          m_tool(location.tool),
          m_measured(location.cache.has_value()),
          m_skipped(!location.skipped.empty()) {
        setObjectName(QStringLiteral("package-tool"));
        setAccessibleName(qs(location.tool.title()));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->addWidget(
            makeLabel(qs(location.tool.command()), TextTone::ink, monospaced(12), this));
        line->addStretch(1);
        if (m_measured) {
            m_measure = new StorageButton(QStringLiteral("Measure"), {}, {}, false, this);
            connect(m_measure, &QAbstractButton::clicked, this, [this] {
                // Reads the member at the click, not the constructor's location, so a reused row
                // measures the path it shows now.
                if (m_cache) {
                    m_model.start(*m_cache, Workspace::developer, false, true, false);
                }
            });
            line->addWidget(m_measure);
        }
        m_review = new StorageButton(QStringLiteral("Review…"),
                                     QStringLiteral("Review ") + qs(location.tool.title()), {},
                                     false, this);
        // A copy for the lambda, which outlives the location reference passed in.
        const PackageCacheTool tool = location.tool;
        connect(m_review, &QAbstractButton::clicked, this,
                [review = std::move(review), tool] { review(tool); });
        line->addWidget(m_review);
        column->addLayout(line);
        m_second = makeLabel(QString(), TextTone::secondary, sans(11), this);
        m_second->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_second->setWordWrap(true);
        column->addWidget(m_second);
        if (m_skipped) {
            m_skippedLine = makeLabel(QString(), TextTone::secondary, sans(11), this);
            m_skippedLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_skippedLine->setWordWrap(true);
            column->addWidget(m_skippedLine);
        }
        showLocation(location);
    }

    // The tool, the presence of a cache and the presence of a skipped text must all match what the
    // row was built with. A row built without a cache has no "Measure" button, so once a cache is
    // found this returns false and refill() makes a new row.
    bool canShow(const CacheToolLocation& location) const {
        return location.tool == m_tool && location.cache.has_value() == m_measured &&
               location.skipped.empty() == !m_skipped;
    }

    void showLocation(const CacheToolLocation& location) {
        m_cache = location.cache;
        if (m_measure) {
            m_measure->setEnabled(!m_model.busy());
        }
        m_review->setEnabled(mayReview(m_model, location));
        // Shows where the cache is, or the note when none was located.
        setTextIfChanged(m_second, location.cache ? qs(StorageLabels::location(*location.cache))
                                                  : qs(location.note));
        if (m_skippedLine) {
            setTextIfChanged(m_skippedLine, qs(location.skipped));
        }
    }

private:
    FeatureHost& m_model;
    // Constant because they describe the widgets made in the constructor; canShow() checks new
    // locations against them.
    const PackageCacheTool m_tool;
    const bool m_measured;
    const bool m_skipped;
    std::optional<std::string> m_cache;
    StorageButton* m_measure = nullptr;
    StorageButton* m_review = nullptr;
    QLabel* m_second = nullptr;
    QLabel* m_skippedLine = nullptr;
};

}  // namespace

// Updates the rows in place. Returning false says that the layout of the last build no longer
// fits.
bool PackageCacheCleanersView::refill() {
    const auto& locations = m_model.feature<PackageCachesModel>().locations();
    if (locations.loading != m_builtLoading) {
        return false;  // the locating line comes or goes
    }
    m_refresh->setEnabled(!locations.loading && !m_model.busy());
    // Rows are matched by position. With rows for tools 1, 2, 3 and locations for 1 and 3, the
    // first row is updated, the second belongs to another tool and is replaced, and truncate(2)
    // below drops the third.
    for (size_t i = 0; i < locations.value.size(); ++i) {
        const auto& location = locations.value[i];
        if (i == m_rows.size()) {
            m_rows.append(toolRow(location));
        } else if (auto* row = m_rows.at<CleanerRow>(i); row->canShow(location)) {
            row->showLocation(location);
        } else {
            m_rows.replace(i, toolRow(location));
        }
    }
    m_rows.truncate(locations.value.size());
    return true;
}

QWidget* PackageCacheCleanersView::toolRow(const CacheToolLocation& location) {
    return new CleanerRow(
        m_model, location, [this](PackageCacheTool tool) { openReview(tool); }, this);
}

// Looks the tool up among the current locations, because the row's callback passes only the tool
// and not the location it was built with.
PackageCleanerSheet* PackageCacheCleanersView::openReview(PackageCacheTool tool) {
    for (const auto& location : m_model.feature<PackageCachesModel>().locations().value) {
        if (location.tool == tool) {
            // The parent is the top-level window, so the window-modal sheet blocks that window and
            // not just this panel.
            auto* sheet = new PackageCleanerSheet(m_model, location, window());
            // The sheet deletes itself when it closes, so callers must not keep the returned
            // pointer beyond that.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, unlike exec(), which lets the caller receive the sheet while
            // it is showing.
            sheet->open();
            return sheet;
        }
    }
    return nullptr;
}

}  // namespace zizarer
