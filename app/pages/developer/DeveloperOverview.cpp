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
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {
namespace {

namespace T = DeveloperPageTexts;
namespace DiskFormat = diskcore::DiskFormat;
using quovary::QVFontWeight;

QString bytesText(int64_t bytes) {
    return qs(DiskFormat::bytes(bytes));
}

bool isNode(const FeatureHost& model, int64_t id) {
    return model.scan() && id >= 0 && id < static_cast<int64_t>(model.scan()->nodes.size());
}

// A finding of "Worth reviewing": symbol, tool and category, size, inspect
// and the staging button; the name of its file or folder, its consequence
// and caution flag below.
QWidget* candidateRow(FeatureHost& model, const DeveloperFinding& finding, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 7, 0, 7);
    column->setSpacing(7);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(symbolGlyph(qs(DeveloperPresentation::symbol(finding.category)), categoryColor(finding.category),
                                16, row));
    line->addWidget(makeLabel(qs(finding.tool + " · ") + qs(DeveloperPresentation::title(finding.category)),
                              TextTone::ink, sans(13, QVFontWeight::medium), row));
    line->addStretch(1);
    line->addWidget(makeLabel(bytesText(finding.allocatedBytes), TextTone::ink, sans(13), row));
    auto* inspect = new StorageButton(QStringLiteral("inspect"), QStringLiteral("Inspect"), {}, false, row);
    const int64_t id = finding.id;
    QObject::connect(inspect, &QAbstractButton::clicked, row, [&model, id] { inspectInExplorer(model, id); });
    line->addWidget(inspect);
    const bool staged = model.staged().count(id) > 0;
    auto* add = new StorageButton(staged ? QStringLiteral("Added") : QStringLiteral("Add to Cleanup"), {}, {}, false,
                                  row);
    add->setEnabled(!model.busy() && !staged);
    QObject::connect(add, &QAbstractButton::clicked, row, [&model, id] { stageLater(model, id); });
    line->addWidget(add);
    column->addLayout(line);
    // The file or folder itself: rows of one tool and category differ only here.
    if (const auto& scan = model.scan(); scan && isNode(model, id)) {
        auto* name = makeLabel(qs(T::candidateName(*scan, finding)), TextTone::ink, sans(12), row);
        name->setObjectName(QStringLiteral("candidate-name"));
        name->setToolTip(qs(scan->path(id)));
        column->addWidget(name);
    }
    auto* consequence = secondaryText(qs(finding.consequence), 11, row);
    column->addWidget(consequence);
    addLeading(column, makeCleanupFlag(finding.category, row));
    attachItemMenu(model, row, id);
    return row;
}

}  // namespace

void stageLater(FeatureHost& model, int64_t id) {
    QTimer::singleShot(0, &model, [model = &model, id] { model->stage(id); });
}

void inspectInExplorer(FeatureHost& model, int64_t id) {
    if (!isNode(model, id)) {
        return;
    }
    const auto scan = model.scan();
    model.openStorage(StorageSection::explore);
    model.open(scan->nodes[static_cast<size_t>(id)]);
}

void attachItemMenu(FeatureHost& model, QWidget* widget, int64_t id) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [&model, widget, id](const QPoint& at) {
        if (!isNode(model, id)) {
            return;
        }
        const auto scan = model.scan();
        QMenu* menu = makeStorageItemMenu(model, scan->nodes[static_cast<size_t>(id)], widget);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(widget->mapToGlobal(at));
    });
}

DeveloperCategoryBar::DeveloperCategoryBar(std::vector<DeveloperGroup> groups, int64_t total, QWidget* parent)
    : QWidget(parent), m_groups(std::move(groups)), m_total(total) {
    setFixedHeight(12);
    setAccessibleName(QStringLiteral("Recognized developer storage: ") + bytesText(total) +
                      QStringLiteral(". Category totals below."));
}

void DeveloperCategoryBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);
    QColor background = Tints::mint();
    background.setAlphaF(0.15f);
    painter.fillRect(rect(), background);
    double x = 0;
    for (const auto& segment : T::categoryBar(m_groups, m_total, width())) {
        painter.fillRect(QRectF(x, 0, segment.width, height()),
                         developerColor(DeveloperPresentation::tint(segment.category)));
        x += segment.width + 3;
    }
}

DeveloperOverview::DeveloperOverview(FeatureHost& model, QWidget* parent) : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("developer-overview"));
}

void DeveloperOverview::build(QVBoxLayout* body) {
    body->setSpacing(16);
    const auto scan = m_model.scan();
    const auto& groups = m_model.feature<DeveloperReportModel>().groups();
    const int64_t total = DeveloperTotals::total(groups);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    const int64_t scanned = scan && !scan->nodes.empty() ? scan->nodes[0].allocatedBytes : 0;
    auto* scannedLabel = makeLabel(bytesText(scanned), TextTone::ink, sans(48, QVFontWeight::semibold), this);
    scannedLabel->setObjectName(QStringLiteral("total-scanned"));
    top->addWidget(scannedLabel, 0, Qt::AlignBottom);
    top->addWidget(makeLabel(QStringLiteral("total scanned · on disk"), TextTone::secondary, sans(13), this), 0,
                   Qt::AlignBottom);
    top->addStretch(1);
    auto* timing = new QWidget(this);
    auto* timingColumn = new QVBoxLayout(timing);
    timingColumn->setContentsMargins(0, 0, 0, 0);
    timingColumn->setSpacing(3);
    timingColumn->addWidget(makeLabel(qs(SpeedFormat::duration(m_model.analysisElapsed())), TextTone::mint,
                                      sans(30, QVFontWeight::semibold), timing),
                            0, Qt::AlignRight);
    timingColumn->addWidget(makeLabel(QStringLiteral("scan + insights"), TextTone::secondary, sans(11), timing), 0,
                            Qt::AlignRight);
    if (const auto peak = m_model.scanPeakRSS()) {
        const auto shown = static_cast<int64_t>(std::min<uint64_t>(*peak, std::numeric_limits<int64_t>::max()));
        timingColumn->addWidget(makeLabel(bytesText(shown) + QStringLiteral(" sampled peak RSS"), TextTone::secondary,
                                          sans(11), timing),
                                0, Qt::AlignRight);
    }
    timing->setObjectName(QStringLiteral("scan-timing"));
    timing->setToolTip(qs(T::timingHelp(scan ? scan->elapsed : 0, m_model.insightsElapsed())));
    top->addWidget(timing);
    body->addLayout(top);

    auto* developer = new QHBoxLayout;
    developer->addWidget(makeLabel(QStringLiteral("Developer & AI storage"), TextTone::ink,
                                   sans(15, QVFontWeight::semibold), this));
    developer->addWidget(makeLabel(bytesText(total), TextTone::mint, sans(15), this));
    developer->addStretch(1);
    developer->addWidget(makeLabel(QStringLiteral("Included in total"), TextTone::secondary, sans(11), this));
    body->addLayout(developer);
    body->addWidget(secondaryText(QStringLiteral("The categories below cover recognized developer files. Other files "
                                                 "are included in the total above. Neither total is an estimate of "
                                                 "space safe to reclaim."),
                                  11, this));
    body->addWidget(new DeveloperCategoryBar(groups, total, this));

    auto* foot = new QHBoxLayout;
    foot->setSpacing(6);
    foot->addWidget(symbolGlyph(QStringLiteral("lock.shield"), [] { return Tints::secondaryText(); }, 12, this));
    foot->addWidget(makeLabel(QStringLiteral("Metadata only · no AI calls"), TextTone::secondary, sans(11), this));
    foot->addStretch(1);
    foot->addWidget(makeLabel(qs(T::growthSince(m_model.feature<DeveloperReportModel>().previousDate())), TextTone::secondary,
                              sans(11), this));
    body->addLayout(foot);
}

CleanupOpportunities::CleanupOpportunities(FeatureHost& model, QWidget* parent)
    : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("worth-reviewing"));
}

void CleanupOpportunities::build(QVBoxLayout* body) {
    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Worth reviewing"), 22, this);
    title->setAccessibleName(QStringLiteral("Worth reviewing"));
    header->addWidget(title);
    header->addStretch(1);
    auto* review = new StorageButton(QStringLiteral("Review Cleanup (") + QString::number(m_model.staged().size()) +
                                         QStringLiteral(")"),
                                     {}, {}, false, this);
    connect(review, &QAbstractButton::clicked, this, [this] { m_model.openStorage(StorageSection::cleanup); });
    header->addWidget(review);
    body->addLayout(header);
    body->addWidget(secondaryText(QStringLiteral("Largest recognized caches, builds, installers and stale downloads. "
                                                 "Check what each belongs to before removing it; tools may need to "
                                                 "rebuild or download it again."),
                                  13, this));
    const auto ids = m_model.easyCleanupIDs();
    auto* easy = new StorageButton(qs(T::easyCleanupLabel(ids.size(), m_model.easyCleanupBytes())), {}, {}, false,
                                   this);
    easy->setObjectName(QStringLiteral("easy-cleanup"));
    easy->setEnabled(!m_model.busy() && !ids.empty());
    connect(easy, &QAbstractButton::clicked, this, [this] { m_model.stageEasyCleanup(); });
    addLeading(body, easy);

    const auto candidates = T::cleanupCandidates(m_model.feature<DeveloperReportModel>().report().get());
    if (candidates.empty()) {
        body->addWidget(secondaryText(QStringLiteral("No recognized cache, build, installer or stale-download "
                                                     "candidates in this scan. Explore the largest folders to review "
                                                     "other files."),
                                      13, this));
        auto* explore = new StorageButton(QStringLiteral("explore files"), QStringLiteral("Explore files"), {}, false,
                                          this);
        connect(explore, &QAbstractButton::clicked, this, [this] { m_model.openStorage(StorageSection::explore); });
        addLeading(body, explore);
        return;
    }
    for (const DeveloperFinding* finding : candidates) {
        body->addWidget(candidateRow(m_model, *finding, this));
    }
}

}  // namespace zizarer
