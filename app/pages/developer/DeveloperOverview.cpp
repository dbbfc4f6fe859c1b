// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperOverview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/SpeedFormat.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {
namespace {

namespace T = DeveloperPageTexts;
namespace DiskFormat = diskcore::DiskFormat;
using quovary::QVFontWeight;

// Builds two sections of a developer storage page: the scan's totals and timings above a painted
// bar of categories, and a list of findings worth reviewing with buttons to inspect or stage them.
// Each section creates its labels in build() with mostly empty texts and ends by calling refill(),
// which reads the model and writes the values; later model changes go through refill() alone until
// it returns false. The list reuses its row widgets by position, so a row's callbacks look up the
// current item id when they fire. Small free functions carry ids from widgets back to the model.
QString bytesText(int64_t bytes) {
    return qs(DiskFormat::bytes(bytes));
}

// Node ids are indexes into the scan's node list, so with 100 nodes the ids 0 to 99 pass. The sign
// is tested as well because -1 marks a row that has no item yet.
bool isNode(const FeatureHost& model, int64_t id) {
    return model.scan() && id >= 0 && id < static_cast<int64_t>(model.scan()->nodes.size());
}

// A finding of "Worth reviewing": symbol, tool and category, size, inspect
// and the staging button; the name of its file or folder, its consequence
// and caution flag below. Kept across rebuilds, it shows the finding it is
// given; the name is there when the finding is a node of the scan.
class CandidateRow : public QWidget {
public:
    // Lays out the row with empty texts; showFinding() fills them. `named` fixes for the row's
    // lifetime whether the name label exists, so a finding that differs in this needs a new row,
    // which CleanupOpportunities::refill() puts in place.
    CandidateRow(FeatureHost& model, bool named, QWidget* parent)
        : QWidget(parent), m_model(model), m_named(named) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 7, 0, 7);
        column->setSpacing(7);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // Reads m_category when it is called, so one glyph follows the row from finding to
        // finding. Before the first finding there is no category and a default one stands in.
        const auto colour = [this] {
            return developerColor(
                DeveloperPresentation::tint(m_category.value_or(DeveloperCategory{})));
        };
        m_symbol = new SymbolGlyph(QString(), colour, 16, this);
        m_symbol->setFixedSize(16, 16);
        line->addWidget(m_symbol);
        m_title = makeLabel(QString(), TextTone::ink, sans(13, QVFontWeight::medium), this);
        line->addWidget(m_title);
        line->addStretch(1);
        m_size = makeLabel(QString(), TextTone::ink, sans(13), this);
        line->addWidget(m_size);
        auto* inspect = new StorageButton(QStringLiteral("inspect"), QStringLiteral("Inspect"), {},
                                          false, this);
        // The id is read at the click, not when the row is made, because the same row may show
        // another finding by then.
        QObject::connect(inspect, &QAbstractButton::clicked, this,
                         [this] { inspectInExplorer(m_model, m_id); });
        line->addWidget(inspect);
        m_add = new StorageButton(QStringLiteral("Add to Cleanup"), {}, {}, false, this);
        QObject::connect(m_add, &QAbstractButton::clicked, this,
                         [this] { stageLater(m_model, m_id); });
        line->addWidget(m_add);
        column->addLayout(line);
        // The file or folder itself: rows of one tool and category differ only here.
        if (named) {
            m_name = makeLabel(QString(), TextTone::ink, sans(12), this);
            m_name->setObjectName(QStringLiteral("candidate-name"));
            column->addWidget(m_name);
        }
        m_consequence = secondaryText(QString(), 11, this);
        column->addWidget(m_consequence);
        m_flag = makeCleanupFlag(std::nullopt, this);
        addLeading(column, m_flag);
        attachItemMenu(model, this, [this] { return m_id; });
    }

    // Whether the name line is there (a node of the scan).
    static bool named(const FeatureHost& model, const DeveloperFinding& finding) {
        return model.scan() && isNode(model, finding.id);
    }
    bool isNamed() const { return m_named; }

    // Points the row at another finding without making widgets. A row with a name line needs a
    // finding that is a node of the loaded scan, which the caller checks with named() and
    // isNamed() first. The id is stored first because the staged state and the path below are
    // looked up by it.
    void showFinding(const DeveloperFinding& finding) {
        m_id = finding.id;
        // m_category starts empty, so the first finding always counts as a change and gets its
        // colour painted.
        if (m_category != finding.category) {
            m_category = finding.category;
            m_symbol->update();  // its colour
        }
        m_symbol->setSymbol(qs(DeveloperPresentation::symbol(finding.category)));
        setTextIfChanged(
            m_title, qs(finding.tool + " · ") + qs(DeveloperPresentation::title(finding.category)));
        setTextIfChanged(m_size, bytesText(finding.allocatedBytes));
        // A staged item keeps its button, but disabled and reading "Added", so it can't be staged
        // again from here. While the model is busy the button is disabled too, with its text still
        // telling whether the item is staged.
        const bool staged = m_model.staged().count(m_id) > 0;
        setButtonText(m_add, staged ? QStringLiteral("Added") : QStringLiteral("Add to Cleanup"));
        m_add->setEnabled(!m_model.busy() && !staged);
        if (m_name) {
            // The scan is used without a null test: the name label exists only in a named row, and
            // such a row is given only findings found in the scan.
            const auto& scan = m_model.scan();
            setTextIfChanged(m_name, qs(T::candidateName(*scan, finding)));
            setToolTipIfChanged(m_name, qs(scan->path(m_id)));
        }
        setTextIfChanged(m_consequence, qs(finding.consequence));
        setCleanupFlag(m_flag, finding.category);
    }

private:
    FeatureHost& m_model;
    const bool m_named;
    // Until showFinding() runs this is no valid node id, so the inspect action and the item menu
    // do nothing.
    int64_t m_id = -1;
    std::optional<DeveloperCategory> m_category;
    SymbolGlyph* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_size = nullptr;
    StorageButton* m_add = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_consequence = nullptr;
    QWidget* m_flag = nullptr;
};

}  // namespace

// The zero timer runs the call when control is back in the event loop. The id is copied, so the
// row that was clicked may show another finding or be gone by then. With the model as context
// object, the pending call is dropped if the model is destroyed first.
void stageLater(FeatureHost& model, int64_t id) {
    QTimer::singleShot(0, &model, [model = &model, id] { model->stage(id); });
}

void inspectInExplorer(FeatureHost& model, int64_t id) {
    if (!isNode(model, id)) {
        return;
    }
    // Taken before the explorer is opened, so the node comes from the same scan the id was just
    // checked against.
    const auto scan = model.scan();
    model.openStorage(StorageSection::explore);
    model.open(scan->nodes[static_cast<size_t>(id)]);
}

void attachItemMenu(FeatureHost& model, QWidget* widget, int64_t id) {
    attachItemMenu(model, widget, [id] { return id; });
}

// `item` is asked at each request, and an id outside the current scan opens no menu. The
// connection ends with `widget`, its context object, but it holds the model by reference, so the
// model must outlive the widget.
void attachItemMenu(FeatureHost& model, QWidget* widget, std::function<int64_t()> item) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [&model, widget, item](const QPoint& at) {
                         const int64_t id = item();
                         if (!isNode(model, id)) {
                             return;
                         }
                         const auto scan = model.scan();
                         QMenu* menu = makeStorageItemMenu(
                             model, scan->nodes[static_cast<size_t>(id)], widget);
                         // popup() returns at once while the menu is still open, so the menu has
                         // to delete itself on closing; a new one is made for the next request.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(widget->mapToGlobal(at));
                     });
}

DeveloperCategoryBar::DeveloperCategoryBar(std::vector<DeveloperGroup> groups, int64_t total,
                                           QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(12);
    setGroups(std::move(groups), total);
}

// Takes its own copy of the groups, so painting doesn't depend on the model's list staying as it
// was. The accessible name carries the total for those who can't see the bar.
void DeveloperCategoryBar::setGroups(std::vector<DeveloperGroup> groups, int64_t total) {
    m_groups = std::move(groups);
    m_total = total;
    setAccessibleNameIfChanged(this, QStringLiteral("Recognized developer storage: ") +
                                         bytesText(total) +
                                         QStringLiteral(". Category totals below."));
    update();
}

void DeveloperCategoryBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    // Clipping to the rounded outline lets the segments be plain rectangles and still follow the
    // bar's corners.
    painter.setClipPath(clip);
    QColor background = Tints::mint();
    background.setAlphaF(0.15f);
    painter.fillRect(rect(), background);
    double x = 0;
    for (const auto& segment : T::categoryBar(m_groups, m_total, width())) {
        painter.fillRect(QRectF(x, 0, segment.width, height()),
                         developerColor(DeveloperPresentation::tint(segment.category)));
        // Adds the gap after each segment: widths 40 and 57 start at 0 and 43, so the second ends
        // at 100. Where no segment is painted, the faint mint background shows through.
        x += segment.width + 3;
    }
}

DeveloperOverview::DeveloperOverview(FeatureHost& model, QWidget* parent) : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("developer-overview"));
}

// Makes the widgets and leaves the changing labels empty for refill() at the end, so first display
// and later updates share one path. Labels that refill() writes must therefore exist before that
// call.
void DeveloperOverview::build(QVBoxLayout* body) {
    body->setSpacing(16);
    const auto& groups = m_model.feature<DeveloperReportModel>().groups();
    const int64_t total = DeveloperTotals::total(groups);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    m_scanned = makeLabel(QString(), TextTone::ink, sans(48, QVFontWeight::semibold), this);
    m_scanned->setObjectName(QStringLiteral("total-scanned"));
    top->addWidget(m_scanned, 0, Qt::AlignBottom);
    top->addWidget(makeLabel(QStringLiteral("total scanned · on disk"), TextTone::secondary, sans(13), this), 0,
                   Qt::AlignBottom);
    top->addStretch(1);
    m_timing = new QWidget(this);
    auto* timingColumn = new QVBoxLayout(m_timing);
    timingColumn->setContentsMargins(0, 0, 0, 0);
    timingColumn->setSpacing(3);
    m_elapsed = makeLabel(QString(), TextTone::mint, sans(30, QVFontWeight::semibold), m_timing);
    timingColumn->addWidget(m_elapsed, 0, Qt::AlignRight);
    timingColumn->addWidget(
        makeLabel(QStringLiteral("scan + insights"), TextTone::secondary, sans(11), m_timing), 0,
        Qt::AlignRight);
    // A null pointer records that this layout has no peak line, and refill() relies on it. It is
    // cleared here because a rebuild would otherwise keep the pointer from the layout before.
    m_peak = nullptr;
    if (m_model.scanPeakRSS()) {
        m_peak = makeLabel(QString(), TextTone::secondary, sans(11), m_timing);
        timingColumn->addWidget(m_peak, 0, Qt::AlignRight);
    }
    m_timing->setObjectName(QStringLiteral("scan-timing"));
    top->addWidget(m_timing);
    body->addLayout(top);

    auto* developer = new QHBoxLayout;
    developer->addWidget(makeLabel(QStringLiteral("Developer & AI storage"), TextTone::ink,
                                   sans(15, QVFontWeight::semibold), this));
    m_total = makeLabel(QString(), TextTone::mint, sans(15), this);
    developer->addWidget(m_total);
    developer->addStretch(1);
    developer->addWidget(makeLabel(QStringLiteral("Included in total"), TextTone::secondary, sans(11), this));
    body->addLayout(developer);
    body->addWidget(secondaryText(QStringLiteral("The categories below cover recognized developer files. Other files "
                                                 "are included in the total above. Neither total is an estimate of "
                                                 "space safe to reclaim."),
                                  11, this));
    m_bar = new DeveloperCategoryBar(groups, total, this);
    body->addWidget(m_bar);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(6);
    foot->addWidget(symbolGlyph(QStringLiteral("lock.shield"), [] { return Tints::secondaryText(); }, 12, this));
    foot->addWidget(makeLabel(QStringLiteral("Metadata only · no AI calls"), TextTone::secondary, sans(11), this));
    foot->addStretch(1);
    m_growth = makeLabel(QString(), TextTone::secondary, sans(11), this);
    foot->addWidget(m_growth);
    body->addLayout(foot);
    refill();
}

// Returning false makes rebuild() clear the body and call build() again. The test comes before any
// label is written, and past it a sampled peak implies that m_peak exists.
bool DeveloperOverview::refill() {
    if (m_model.scanPeakRSS().has_value() != (m_peak != nullptr)) {
        return false;  // the peak's line comes or goes
    }
    const auto scan = m_model.scan();
    const auto& groups = m_model.feature<DeveloperReportModel>().groups();
    const int64_t total = DeveloperTotals::total(groups);
    // The first node's allocated size is shown as the size of the whole scan; with no scan or an
    // empty one the label shows zero bytes.
    const int64_t scanned = scan && !scan->nodes.empty() ? scan->nodes[0].allocatedBytes : 0;
    setTextIfChanged(m_scanned, bytesText(scanned));
    setTextIfChanged(m_elapsed, qs(SpeedFormat::duration(m_model.analysisElapsed())));
    if (const auto peak = m_model.scanPeakRSS()) {
        // The peak is unsigned while bytesText() takes a signed value, so it is capped first: 2^63
        // becomes 2^63 - 1 instead of turning negative.
        const auto shown =
            static_cast<int64_t>(std::min<uint64_t>(*peak, std::numeric_limits<int64_t>::max()));
        setTextIfChanged(m_peak, bytesText(shown) + QStringLiteral(" sampled peak RSS"));
    }
    setToolTipIfChanged(m_timing,
                        qs(T::timingHelp(scan ? scan->elapsed : 0, m_model.insightsElapsed())));
    setTextIfChanged(m_total, bytesText(total));
    m_bar->setGroups(groups, total);
    setTextIfChanged(m_growth,
                     qs(T::growthSince(m_model.feature<DeveloperReportModel>().previousDate())));
    return true;
}

CleanupOpportunities::CleanupOpportunities(FeatureHost& model, QWidget* parent)
    : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("worth-reviewing"));
}

// Makes the heading, the two buttons and, without candidates, the empty state. The candidate rows
// come from refill(), called last, which appends them below what is already in the body.
void CleanupOpportunities::build(QVBoxLayout* body) {
    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Worth reviewing"), 22, this);
    title->setAccessibleName(QStringLiteral("Worth reviewing"));
    header->addWidget(title);
    header->addStretch(1);
    m_review = new StorageButton(QString(), {}, {}, false, this);
    connect(m_review, &QAbstractButton::clicked, this,
            [this] { m_model.openStorage(StorageSection::cleanup); });
    header->addWidget(m_review);
    body->addLayout(header);
    body->addWidget(secondaryText(QStringLiteral("Largest recognized caches, builds, installers and stale downloads. "
                                                 "Check what each belongs to before removing it; tools may need to "
                                                 "rebuild or download it again."),
                                  13, this));
    m_easy = new StorageButton(QString(), {}, {}, false, this);
    m_easy->setObjectName(QStringLiteral("easy-cleanup"));
    connect(m_easy, &QAbstractButton::clicked, this, [this] { m_model.stageEasyCleanup(); });
    addLeading(body, m_easy);

    const auto candidates = T::cleanupCandidates(m_model.feature<DeveloperReportModel>().report().get());
    // Remembers which of the two layouts was built, so that refill() can tell when the other one
    // is needed.
    m_listed = !candidates.empty();
    // Must run before refill(): the kept list still names rows of the previous layout. The easy
    // cleanup button becomes the lead that the first row follows in tab order.
    m_rows.reset(body, m_easy);
    if (candidates.empty()) {
        body->addWidget(secondaryText(QStringLiteral("No recognized cache, build, installer or stale-download "
                                                     "candidates in this scan. Explore the largest folders to review "
                                                     "other files."),
                                      13, this));
        auto* explore = new StorageButton(QStringLiteral("explore files"), QStringLiteral("Explore files"), {}, false,
                                          this);
        connect(explore, &QAbstractButton::clicked, this, [this] { m_model.openStorage(StorageSection::explore); });
        addLeading(body, explore);
    }
    refill();
}

// Updates the buttons and matches the rows to the current candidates by position. It reports
// false, before changing anything, when the list became empty or stopped being empty since
// build().
bool CleanupOpportunities::refill() {
    const auto candidates =
        T::cleanupCandidates(m_model.feature<DeveloperReportModel>().report().get());
    if (candidates.empty() != !m_listed) {
        return false;  // the list gives way to the empty state, or the other way
    }
    setButtonText(m_review, QStringLiteral("Review Cleanup (") +
                                QString::number(m_model.staged().size()) + QStringLiteral(")"));
    // The same ids give the count in the label and decide whether the button works, so it is
    // disabled when there is nothing to stage.
    const auto ids = m_model.easyCleanupIDs();
    setButtonText(m_easy, qs(T::easyCleanupLabel(ids.size(), m_model.easyCleanupBytes())));
    m_easy->setEnabled(!m_model.busy() && !ids.empty());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const DeveloperFinding& finding = *candidates[i];
        const bool named = CandidateRow::named(m_model, finding);
        // Appending one row per pass keeps `i` from running past the list. Going from 3 candidates
        // to 5, passes 0 to 2 reuse rows and passes 3 and 4 append.
        if (i == m_rows.size()) {
            m_rows.append(new CandidateRow(m_model, named, this));
        } else if (m_rows.at<CandidateRow>(i)->isNamed() != named) {
            // A row can't gain or lose its name line, so it is exchanged at the same position and
            // the rows around it stay.
            m_rows.replace(i, new CandidateRow(m_model, named, this));
        }
        m_rows.at<CandidateRow>(i)->showFinding(finding);
    }
    // Drops the rows left over from a longer list: with 5 rows and 3 candidates, the last 2 go.
    m_rows.truncate(candidates.size());
    return true;
}

}  // namespace zizarer
