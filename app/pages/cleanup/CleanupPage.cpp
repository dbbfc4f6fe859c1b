// SPDX-License-Identifier: MIT
#include "pages/cleanup/CleanupPage.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/CleanupTexts.h"
#include "model/ExplorerModel.h"
#include "model/InspectorDetails.h"
#include "model/StorageLabels.h"
#include "model/developer/DeveloperReportModel.h"
#include "model/insight/FolderSymlinksModel.h"
#include "pages/cleanup/AutoCleanerCard.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/common/Divider.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/Panel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/common/TrashFolder.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperPageParts.h"
#include "pages/insight/FolderSymlinksView.h"
#include "pages/inspector/AllocationDetailsView.h"

#include "model/CleanupEngine.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "pages/dashboard/TrashInventoryView.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

QWidget* iconLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(quovary::QVIcons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    return icon;
}

// A symbol and a text on one line.
QHBoxLayout* labelled(const QString& symbol, const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(iconLabel(symbol, textToneColor(tone), QFontMetrics(font).height(), parent));
    row->addWidget(makeLabel(text, tone, font, parent));
    row->addStretch(1);
    return row;
}

// The size column of a staged row: "Shared" for an item the scan charged
// nothing because its files share storage charged elsewhere.
std::string stagedSizeText(const diskcore::DiskNode& node, const diskcore::StorageAllocationIndex* index) {
    if (node.allocatedBytes == 0 && index && index->summary(node).sharedFiles > 0) {
        return "Shared";
    }
    return diskcore::DiskFormat::bytes(node.allocatedBytes);
}

bool signingCopyPlace(const std::string& path) {
    return diskcore::ChromeSigningClones::location(path).has_value();
}

}  // namespace

CleanupPage::CleanupPage(ExplorerModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_rebuild([this] { build(); }, CoalescedRebuild::Turn::afterPostedEvents) {
    setObjectName(QStringLiteral("quick-cleanup"));
    QWidget* page = makeScrollingPage(this);
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);
    m_column->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Quick Cleanup"), 28, page);
    title->setAccessibleName(QStringLiteral("Quick Cleanup"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    auto* art = new DoodleArt(DoodleTopic::cleanup, page);
    art->setFixedSize(72, 72);
    header->addWidget(art, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), false, page);
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_model.setShowCleanup(false); });
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    m_column->addLayout(header);
    m_subtitle = makeLabel(QString(), TextTone::secondary, sans(13), page);
    m_subtitle->setWordWrap(true);
    m_column->addWidget(m_subtitle);
    m_column->addWidget(new TrashInventoryView(m_model, TrashInventoryModel::standardMeasure(), page));

    connect(&m_model, &ExplorerModel::busyChanged, this, [this] {
        m_busyChanged = true;
        scheduleRebuild();
    });
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::scanChanged, &ExplorerModel::stagedChanged,
                        &ExplorerModel::showCleanupChanged, &ExplorerModel::quickCleanupFailuresChanged,
                        &ExplorerModel::quickCleanupCandidateIDsChanged, &ExplorerModel::incompleteCleanupChanged,
                        &ExplorerModel::lastTrashedURLsChanged, &ExplorerModel::lastPermanentlyDeletedCountChanged,
                        &ExplorerModel::deleteNodeCachesPermanentlyChanged, &ExplorerModel::allocationIndexChanged}) {
        connect(&m_model, signal, this, &CleanupPage::scheduleRebuild);
    }
    rebuild();
}

void CleanupPage::scheduleRebuild() {
    // A running cleanup changes the list after every item: the page follows
    // it a few times a second instead of after each change. The start and
    // the end of any work show at once, so no control looks usable while
    // the model refuses it.
    const int delay = m_model.busy() && !m_busyChanged ? 250 : 0;
    m_busyChanged = false;
    m_rebuild.scheduleWithin(delay);
}

void CleanupPage::rebuild() {
    m_rebuild.now();
}

void CleanupPage::build() {
    const auto& scan = m_model.scan();
    const auto& staged = m_model.staged();
    m_done->setVisible(m_model.showCleanup());
    m_subtitle->setText(qs(cleanupPageSubtitle(scan != nullptr, !staged.empty())));

    // The measurement survives while it measures the same selection.
    QString key;
    if (scan && !staged.empty()) {
        key = QString::number(scan->started.secondsSinceReferenceDate, 'g', 17) + QStringLiteral(":[");
        bool first = true;
        for (int64_t id : staged) {
            key += (first ? QString() : QStringLiteral(", ")) + QString::number(id);
            first = false;
        }
        key += QLatin1Char(']');
    }
    RemovalMeasurementView* kept = nullptr;
    if (m_measurement && key == m_measurementKey) {
        kept = m_measurement;
        kept->setParent(nullptr);
    }
    m_measurement = nullptr;
    // The old parts go later: a rebuild may run while one of their buttons
    // is still handling its click. A measurement that is not kept goes with
    // them and cancels its walk.
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_cleanupButton = nullptr;
    // Sections of folders still staged move into the new body; the rest go
    // with the old one.
    m_previousSymlinks = std::exchange(m_symlinks, {});
    m_body = new QWidget(m_subtitle->parentWidget());
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_column->addWidget(m_body);

    const auto easy = m_model.easyCleanupIDs();
    if (scan && !easy.empty()) {
        column->addWidget(makePanel(new AutoCleanerCard(m_model)));
    }
    if (scan && !m_model.quickCleanupFailures().empty()) {
        addKeptPanel(column);
    }
    if (staged.empty() && m_model.lastPermanentlyDeletedCount() >= 1) {
        addPermanentPanel(column);
    }
    if (staged.empty() && !m_model.lastTrashedURLs().empty()) {
        addMovedNotice(column);
    } else if (staged.empty() && m_model.lastPermanentlyDeletedCount() == 0) {
        if (easy.empty()) {
            auto* empty = new StorageEmptyView(scan ? QStringLiteral("No rebuildable items found in this scan")
                                                    : QStringLiteral("Scan to find rebuildable items"),
                                               QStringLiteral("tray"),
                                               QStringLiteral("Scan a folder, or add an item from Storage for "
                                                              "individual review."),
                                               m_body);
            empty->setMinimumHeight(260);
            column->addWidget(empty);
        }
    } else if (!staged.empty() && scan) {
        if (kept) {
            m_measurement = kept;
            kept = nullptr;
        } else {
            m_measurement = new RemovalMeasurementView(m_model, scan, NodeIDList(staged.begin(), staged.end()));
        }
        m_measurementKey = key;
        column->addWidget(makePanel(m_measurement));
        column->addSpacing(8);  // clear of the panel's shadow
        addStagedReview(column);
    }
    delete kept;
    m_previousSymlinks.clear();
    column->addStretch(1);
    refreshTextTones(m_body);
}

void CleanupPage::addKeptPanel(QVBoxLayout* column) {
    const auto& scan = *m_model.scan();
    auto* content = new QWidget;
    auto* panel = new QVBoxLayout(content);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(12);
    panel->addWidget(makeLabel(QStringLiteral("Kept or skipped"), TextTone::ink, sans(15, quovary::QVFontWeight::semibold),
                               content));
    // A run where the Trash refuses everything keeps every item: draw the
    // first rows and count the rest, as the staged list does.
    size_t drawn = 0;
    size_t kept = 0;
    for (const auto& [id, text] : m_model.quickCleanupFailures()) {
        if (id < 0 || id >= static_cast<int64_t>(scan.nodes.size())) {
            continue;
        }
        ++kept;
        if (drawn == kMaximumRows) {
            continue;
        }
        ++drawn;
        auto* row = new QHBoxLayout;
        auto* details = new QVBoxLayout;
        details->setSpacing(4);
        const std::string path = scan.path(id);
        auto* location = makeLabel(qs(StorageLabels::location(path)), TextTone::ink, sans(12), content);
        location->setToolTip(qs(path));
        details->addWidget(location);
        auto* reason = makeLabel(qs(text), TextTone::yellow, sans(11), content);
        reason->setWordWrap(true);
        details->addWidget(reason);
        row->addLayout(details, 1);
        auto* inspect =
            new StorageButton(QStringLiteral("inspect"), QStringLiteral("Inspect kept item"), QString(), false, content);
        const int64_t nodeID = id;
        connect(inspect, &QAbstractButton::clicked, this, [this, nodeID] {
            m_model.openStorage(StorageSection::explore);
            if (m_model.scan() && nodeID < static_cast<int64_t>(m_model.scan()->nodes.size())) {
                m_model.open(m_model.scan()->nodes[static_cast<size_t>(nodeID)]);
            }
        });
        row->addWidget(inspect, 0, Qt::AlignTop);
        panel->addLayout(row);
    }
    if (drawn < kept) {
        panel->addWidget(makeLabel(QStringLiteral("+ ") + QString::number(kept - drawn) +
                                       QStringLiteral(" more kept or skipped items"),
                                   TextTone::secondary, sans(11), content));
    }
    column->addWidget(makePanel(content));
}

void CleanupPage::addPermanentPanel(QVBoxLayout* column) {
    auto* content = new QWidget;
    auto* panel = new QVBoxLayout(content);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(12);
    panel->addLayout(labelled(QStringLiteral("checkmark.circle"),
                              QString::number(m_model.lastPermanentlyDeletedCount()) + QStringLiteral(" permanently deleted"),
                              TextTone::mint, sans(17, quovary::QVFontWeight::semibold), content));
    panel->addWidget(makeLabel(QStringLiteral("These folders bypassed Trash. Refresh to see current storage totals."),
                               TextTone::secondary, sans(13), content));
    auto* refresh = new StorageButton(QStringLiteral("refresh scan results"), QStringLiteral("Refresh scan results"),
                                      QString(), true, content);
    refresh->setEnabled(!m_model.busy());
    connect(refresh, &QAbstractButton::clicked, this, &CleanupPage::rescan);
    auto* row = new QHBoxLayout;
    row->addWidget(refresh);
    row->addStretch(1);
    panel->addLayout(row);
    column->addWidget(makePanel(content));
}

void CleanupPage::addMovedNotice(QVBoxLayout* column) {
    auto* notice = new QVBoxLayout;
    notice->setContentsMargins(0, 24, 0, 24);
    notice->setSpacing(12);
    notice->addLayout(labelled(QStringLiteral("checkmark.circle"), QStringLiteral("Moved to Trash"), TextTone::mint,
                               sans(17, quovary::QVFontWeight::semibold), m_body));
    notice->addWidget(makeLabel(QStringLiteral("You can review or restore these items from Trash. Trash still uses "
                                               "disk space until emptied."),
                                TextTone::secondary, sans(13), m_body));
    auto* row = new QHBoxLayout;
    auto* show = new StorageButton(QStringLiteral("show in trash"), QStringLiteral("Show in Trash"), QString(), false,
                                   m_body);
    // The moved items selected where they lie in the Trash (the platform
    // opens their folder when no file manager can select them).
    connect(show, &QAbstractButton::clicked, this, [this] {
        const auto& moved = m_model.lastTrashedURLs();
        if (moved.empty()) {
            openTrashInFileManager();
            return;
        }
        m_model.platform().revealItems(moved);
    });
    row->addWidget(show);
    auto* refresh = new StorageButton(QStringLiteral("refresh scan results"), QStringLiteral("Refresh scan results"),
                                      QString(), true, m_body);
    refresh->setEnabled(!m_model.busy());
    connect(refresh, &QAbstractButton::clicked, this, &CleanupPage::rescan);
    row->addWidget(refresh);
    row->addStretch(1);
    notice->addLayout(row);
    column->addLayout(notice);
}

void CleanupPage::addStagedReview(QVBoxLayout* column) {
    const auto& scan = *m_model.scan();
    const auto& staged = m_model.staged();
    const auto permanent = m_model.permanentCleanupIDs();
    const auto& candidates = m_model.quickCleanupCandidateIDs();
    const auto& home = m_model.services().home;
    const bool busy = m_model.busy();
    const diskcore::StorageAllocationIndex* index = m_model.allocationIndex().get();
    bool offerSwitch = false;
    auto* rows = new QVBoxLayout;
    rows->setSpacing(16);
    size_t drawn = 0;
    for (int64_t id : staged) {
        if (id < 0 || id >= static_cast<int64_t>(scan.nodes.size())) {
            continue;
        }
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (!offerSwitch && node.isDirectory && !m_model.incompleteCleanup().count(id) && permanentPlace(m_model.scan(), id)) {
            offerSwitch = true;
        }
        if (drawn == kMaximumRows) {
            if (offerSwitch) {
                break;  // the rest draw no row and change nothing
            }
            continue;
        }
        const std::string path = scan.path(id);
        ++drawn;
        const QColor tint = Tints::forName(node.name);
        auto* row = new QHBoxLayout;
        row->setAlignment(Qt::AlignTop);
        auto* icon = iconLabel(node.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"), tint, 20, m_body);
        icon->setFixedWidth(32);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* details = new QVBoxLayout;
        details->setSpacing(5);
        details->addWidget(makeLabel(qs(StorageLabels::component(node.name)), TextTone::ink, sans(13), m_body));
        if (signingCopyPlace(path)) {
            details->addLayout(labelled(QStringLiteral("square.on.square"),
                                        QStringLiteral("Signing copy · Quit Chrome first"), TextTone::yellow, sans(11),
                                        m_body));
        } else if (std::find(candidates.begin(), candidates.end(), id) != candidates.end()) {
            details->addLayout(labelled(QStringLiteral("arrow.clockwise"),
                                        QStringLiteral("Rebuildable · Downloads or rebuilds may be needed"),
                                        TextTone::mint, sans(11), m_body));
        } else {
            details->addWidget(makeCleanupFlag(m_model.developerReport().category(id), m_body), 0, Qt::AlignLeft);
        }
        auto* location = makeLabel(qs(StorageLabels::location(path)), TextTone::secondary, sans(11), m_body);
        location->setToolTip(qs(path));
        details->addWidget(location);
        if (permanent.count(id)) {
            details->addLayout(labelled(QStringLiteral("trash.slash"), QStringLiteral("Permanently delete · Bypasses Trash"),
                                        TextTone::coral, sans(11), m_body));
        }
        if (auto note = CleanupGuidance::chromeCacheNote(path, home)) {
            details->addWidget(makeLabel(qs(*note), TextTone::yellow, sans(11), m_body));
        }
        if (signingCopyPlace(path)) {
            auto* explanation = makeLabel(qs(diskcore::ChromeSigningClones::cleanupExplanation()), TextTone::yellow,
                                          sans(11), m_body);
            explanation->setWordWrap(true);
            details->addWidget(explanation);
        }
        if (!CleanupGuidance::isProjectDependencies(path)) {
            details->addWidget(new AllocationDetailsView(index, node, m_body));
        }
        auto incomplete = m_model.incompleteCleanup().find(id);
        if (incomplete != m_model.incompleteCleanup().end()) {
            details->addLayout(labelled(QStringLiteral("exclamationmark.triangle"),
                                        qs(addedAnywayLine(incomplete->second.skipped)), TextTone::coral, sans(11),
                                        m_body));
            auto* review = new StorageButton(QStringLiteral("review warning"), QStringLiteral("Review warning"),
                                             QString(), false, m_body);
            review->setEnabled(!busy);
            connect(review, &QAbstractButton::clicked, this, [this, id] {
                QTimer::singleShot(0, &m_model, [model = &m_model, id] { model->reviewIncompleteCleanup(id); });
            });
            details->addWidget(review, 0, Qt::AlignLeft);
        }
        if (node.isDirectory && !CleanupGuidance::isProjectDependencies(path)) {
            details->addWidget(symlinkSection(scan, id), 0, Qt::AlignLeft);
        }
        row->addLayout(details, 1);
        auto* size = new QLabel(qs(stagedSizeText(node, index)), m_body);
        size->setObjectName(QStringLiteral("staged-size"));
        size->setFont(sans(13));
        size->setStyleSheet(QStringLiteral("color: %1").arg(tint.name()));
        size->setFixedWidth(104);
        size->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(size, 0, Qt::AlignTop);
        auto* remove = new StorageButton(QStringLiteral("remove"), QStringLiteral("Remove"), QString(), false, m_body);
        remove->setEnabled(!busy);
        connect(remove, &QAbstractButton::clicked, this, [this, id] { m_model.unstage(id); });
        row->addWidget(remove, 0, Qt::AlignTop);
        rows->addLayout(row);
        rows->addWidget(new Divider(0.3, Qt::Horizontal, m_body));
    }
    column->addLayout(rows);
    if (drawn < staged.size()) {
        column->addWidget(makeLabel(QStringLiteral("+ ") + QString::number(staged.size() - drawn) +
                                        QStringLiteral(" more staged items"),
                                    TextTone::secondary, sans(11), m_body));
    }
    if (offerSwitch) {
        auto* toggle = new QCheckBox(QStringLiteral("Delete Node dependencies and package caches permanently"), m_body);
        toggle->setChecked(m_model.deleteNodeCachesPermanently());
        toggle->setEnabled(!busy);
        connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_model.setDeleteNodeCachesPermanently(on); });
        column->addWidget(toggle);
        column->addWidget(makeLabel(QStringLiteral("Bypasses Trash. Local changes in these folders cannot be restored."),
                                    TextTone::secondary, sans(11), m_body));
    }
    auto* summary = new QHBoxLayout;
    auto exclusive = m_model.stagedExclusiveBytes();
    summary->addWidget(makeLabel(qs(stagedSummary(staged.size(), exclusive ? std::optional<std::string>(
                                                                                 diskcore::DiskFormat::bytes(*exclusive))
                                                                           : std::nullopt)),
                                 TextTone::ink, sans(13, quovary::QVFontWeight::medium), m_body),
                       0, Qt::AlignTop);
    summary->addStretch(1);
    const bool cleanUp = !permanent.empty();
    m_cleanupButton = new StorageButton(cleanUp ? QStringLiteral("clean up…") : QStringLiteral("move to trash…"),
                                        cleanUp ? QStringLiteral("Clean Up…") : QStringLiteral("Move to Trash…"),
                                        QStringLiteral("trash"), true, m_body);
    m_cleanupButton->setEnabled(!busy);
    // The confirmation is modal: it opens once the click has been handled.
    connect(m_cleanupButton, &QAbstractButton::clicked, this,
            [this] { QTimer::singleShot(0, &m_model, [model = &m_model] { model->trashStaged(); }); });
    summary->addWidget(m_cleanupButton, 0, Qt::AlignTop);
    column->addLayout(summary);
    column->addWidget(makeLabel(qs(cleanupFooter(permanent.size(), staged.size())), TextTone::secondary, sans(11), m_body));
}

FolderSymlinksView* CleanupPage::symlinkSection(const diskcore::ScanResult& scan, int64_t id) {
    const QString identity = qs(symlinkSectionIdentity(scan, id));
    QPointer<FolderSymlinksView> section = m_previousSymlinks.value(identity);
    if (!section) {
        auto* model = new FolderSymlinksModel(m_model.scan(), id, m_model.jobs());
        ExplorerPlatform* platform = &m_model.platform();
        section = new FolderSymlinksView(
            model, true, [platform](const std::string& text) { platform->copyToClipboard(text); },
            QDir::homePath().toStdString());
        section->setMaximumWidth(540);
    }
    section->setParent(m_body);
    m_symlinks.insert(identity, section);
    return section;
}

bool CleanupPage::permanentPlace(const diskcore::SharedScan& scan, int64_t id) {
    if (m_placesScan.lock() != scan) {
        m_placesScan = scan;
        m_permanentPlaces.clear();
    }
    auto known = m_permanentPlaces.constFind(id);
    if (known == m_permanentPlaces.constEnd()) {
        known = m_permanentPlaces.insert(id, CleanupGuidance::canDeletePermanently(scan->path(id), m_model.services().home));
    }
    return *known;
}

void CleanupPage::rescan() {
    const auto& scan = m_model.scan();
    if (!scan) {
        return;
    }
    m_model.start(scan->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(), true, false);
}

}  // namespace zizarer
