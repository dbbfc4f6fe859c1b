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

QFont monospaced(double size) {
    return quovary::QVFonts::font(QStringLiteral("Geist Mono"), size, std::nullopt, false, QFont::Monospace);
}

// The coordinator's reviewPackageCleaner row: no scan, storage or snapshot
// work and no Mac Controls operation.
bool mayReview(const FeatureHost& model, const CacheToolLocation& location) {
    return location.executable && location.cache && model.work().allows(WorkRequest::reviewPackageCleaner);
}

}  // namespace

PackageCleanerSheet::PackageCleanerSheet(FeatureHost& model, CacheToolLocation location, QWidget* parent)
    : QDialog(parent), m_model(model), m_location(std::move(location)) {
    setObjectName(QStringLiteral("package-cleaner-review"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Run ") + qs(m_location.tool.command()) + QStringLiteral("?"));
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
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
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::snapshotBusyChanged,
                        &FeatureHost::stagedChanged, &FeatureHost::excludedFoldersChanged}) {
        connect(&m_model, signal, this, [this] { update(); });
    }
    connect(&m_model.work(), &WorkCoordinator::changed, this, [this] { update(); });
    update();
}

QString PackageCleanerSheet::blocker() const {
    return m_blocker->text();
}

void PackageCleanerSheet::update() {
    const auto reason = m_location.cache ? m_model.feature<PackageCachesModel>().packageCleanerBlocker(*m_location.cache) : std::nullopt;
    m_blocker->setText(reason ? qs(*reason) : QString());
    m_blocker->setVisible(reason.has_value());
    m_run->setEnabled(m_confirmed->isChecked() && !reason && m_location.executable && m_location.cache);
}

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
    showNotice();
}

void PackageCacheCleanersView::showNotice() {
    const auto& notice = m_model.feature<PackageCachesModel>().cacheCommandNotice();
    m_notice->setVisible(notice.has_value());
    if (notice && m_notice->toPlainText() != qs(*notice)) {
        m_notice->setPlainText(qs(*notice));
        QPalette palette = m_notice->palette();
        palette.setColor(QPalette::Text, Tints::yellow());
        m_notice->setPalette(palette);
    }
}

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
    if (locations.loading) {
        auto* line = new QHBoxLayout;
        auto* spinner = new QProgressBar(this);
        spinner->setRange(0, 0);
        spinner->setFixedSize(60, 6);
        spinner->setTextVisible(false);
        line->addWidget(spinner);
        line->addWidget(makeLabel(QStringLiteral("Locating caches…"), TextTone::secondary, sans(12), this));
        line->addStretch(1);
        body->addLayout(line);
    }
    for (const auto& location : locations.value) {
        body->addWidget(toolRow(location));
    }
}

QWidget* PackageCacheCleanersView::toolRow(const CacheToolLocation& location) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("package-tool"));
    row->setAccessibleName(qs(location.tool.title()));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->addWidget(makeLabel(qs(location.tool.command()), TextTone::ink, monospaced(12), row));
    line->addStretch(1);
    if (location.cache) {
        auto* measure = new StorageButton(QStringLiteral("Measure"), {}, {}, false, row);
        measure->setEnabled(!m_model.busy());
        connect(measure, &QAbstractButton::clicked, this, [this, cache = *location.cache] {
            m_model.start(cache, Workspace::developer, false, true, false);
        });
        line->addWidget(measure);
    }
    auto* review = new StorageButton(QStringLiteral("Review…"), QStringLiteral("Review ") + qs(location.tool.title()),
                                     {}, false, row);
    review->setEnabled(mayReview(m_model, location));
    const PackageCacheTool tool = location.tool;
    connect(review, &QAbstractButton::clicked, this, [this, tool] { openReview(tool); });
    line->addWidget(review);
    column->addLayout(line);
    auto* second = makeLabel(location.cache ? qs(StorageLabels::location(*location.cache)) : qs(location.note),
                             TextTone::secondary, sans(11), row);
    second->setTextInteractionFlags(Qt::TextSelectableByMouse);
    second->setWordWrap(true);
    column->addWidget(second);
    if (!location.skipped.empty()) {
        auto* skipped = makeLabel(qs(location.skipped), TextTone::secondary, sans(11), row);
        skipped->setTextInteractionFlags(Qt::TextSelectableByMouse);
        skipped->setWordWrap(true);
        column->addWidget(skipped);
    }
    return row;
}

PackageCleanerSheet* PackageCacheCleanersView::openReview(PackageCacheTool tool) {
    for (const auto& location : m_model.feature<PackageCachesModel>().locations().value) {
        if (location.tool == tool) {
            auto* sheet = new PackageCleanerSheet(m_model, location, window());
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
            return sheet;
        }
    }
    return nullptr;
}

}  // namespace zizarer
