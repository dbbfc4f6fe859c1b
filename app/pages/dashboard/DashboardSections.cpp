// SPDX-License-Identifier: MIT
// The Dashboard's latest-scan panel, its signals and the system details
// (other containers, volumes, drives, pressure).
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "model/dashboard/DashboardModel.h"
#include "model/dashboard/DashboardTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/dashboard/DashboardView.h"
#include "pages/dashboard/DashboardWidgets.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

namespace {

// Fills panels of DashboardView with new widgets, drawn from the open scan and saved snapshots of
// m_model and from the report and health of m_dashboard. The fill methods first empty their panel
// through refilled(), so nothing is updated in place and no pointer to a row may be kept across a
// fill. fillDetails() stacks sections that the builders below it return. fillSignals(),
// fillDetails() and those builders dereference the report, so one must be present before they run;
// fillLatestScan() does without it. Clicks go back to m_model or to setShowingSystemDetails().
Tint ink() {
    return [] { return AppColors::ink(); };
}

// Returns the panel's column emptied and ready to be filled, creating it on the first call and
// reusing it later. The cast is unchecked, so a panel passed here must have either no layout or a
// QVBoxLayout.
QVBoxLayout* refilled(QWidget* panel, int spacing, QMargins margins) {
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    if (!layout) {
        layout = new QVBoxLayout(panel);
    }
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    clearLayout(layout, Disposal::nextTurn);
    return layout;
}

// The bar of the three largest items over the root's size.
class CompositionBar : public QWidget {
public:
    // The root size is raised to at least 1 because paintEvent() divides by it, and an empty
    // folder may measure 0 bytes.
    CompositionBar(int64_t root, std::vector<int64_t> sizes, QWidget* parent)
        : QWidget(parent), m_root(std::max<int64_t>(root, 1)), m_sizes(std::move(sizes)) {
        setFixedHeight(18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The rounded shape comes from this clip alone: the segments are plain rectangles, and the
        // first and last get their corners cut by it.
        clip.addRoundedRect(rect(), 7, 7);
        painter.setClipPath(clip);
        const double width = this->width();
        double x = 0;
        const auto colours = Tints::colors();
        for (size_t i = 0; i < m_sizes.size(); ++i) {
            // Each width is the item's share of the root, limited to the space still free, so
            // sizes that add up to more than the root cannot run past the edge. With a root of
            // 100, sizes of 50, 30 and 10 and a bar 400 wide, the segments are 200, 120 and 40
            // wide, and 40 are left for the rest.
            const double w = std::min(static_cast<double>(m_sizes[i]) * width / static_cast<double>(m_root), width - x);
            if (w > 0) {
                // The colour follows the item's index and not the number of segments drawn, so an
                // item of size 0 uses up its colour and the later ones still match the legend. The
                // palette needs at least five entries.
                painter.fillRect(QRectF(x, 0, w, height()), colours[i % 5]);
                x += w;
            }
        }
        // What the listed items leave over is painted as a faint remainder. It covers the whole
        // bar when there are no items.
        if (width > x) {
            QColor rest = Tints::secondaryText();
            rest.setAlphaF(0.18);
            painter.fillRect(QRectF(x, 0, width - x, height()), rest);
        }
    }

private:
    int64_t m_root;
    std::vector<int64_t> m_sizes;
};

QLabel* wrappedTinted(const QString& text, Tint tint, const QFont& font, QWidget* parent) {
    QLabel* label = makeTinted(text, std::move(tint), font, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Shows one of three states: a hint when there is neither a usable scan nor a saved one, a line
// and a button for the newest saved scan, or the size, bar and legend of the open scan. The first
// two return early.
void DashboardView::fillLatestScan() {
    QVBoxLayout* column = refilled(m_latest, 15, {0, 20, 0, 20});
    const auto& scan = m_model.scan();
    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Latest scan"), 18, m_latest);
    title->setAccessibleName(QStringLiteral("Latest scan"));
    header->addWidget(title);
    header->addStretch(1);
    if (scan) {
        auto* open = new StorageButton(QStringLiteral("open explore"), QStringLiteral("Open Explore"), {}, false, m_latest);
        connect(open, &QAbstractButton::clicked, this, [this] { m_model.openStorage(StorageSection::explore); });
        header->addWidget(open);
    }
    column->addLayout(header);
    // A scan without nodes is handled like no scan, which is what makes the access to nodes[0]
    // further down valid.
    if (!scan || scan->nodes.empty()) {
        const auto& saved = m_model.savedSnapshots();
        if (saved.empty()) {
            column->addWidget(wrappedTinted(QStringLiteral("No scan yet. Scan a folder to see what takes space and "
                                                           "which items may be reviewed for cleanup."),
                                            Tints::secondaryText, sans(13), m_latest));
            return;
        }
        // After a restart no scan is open, while History keeps the saved
        // ones (newest first).
        const auto& latest = saved.front();
        QLabel* line = wrappedTinted(
            QStringLiteral("No scan is open. The latest saved scan, of ") +
                qs(StorageLabels::location(latest.scan.rootPath)) + QStringLiteral(", is from ") +
                qs(LocaleFormat::abbreviatedDateTime(latest.savedAt)) + QStringLiteral(" and is kept in History."),
            Tints::secondaryText, sans(13), m_latest);
        line->setToolTip(qs(latest.scan.rootPath));
        column->addWidget(line);
        auto* open = new StorageButton(QStringLiteral("open saved scan"), QStringLiteral("Open Saved Scan"), {}, false,
                                       m_latest);
        // Capturing the reference by name copies the snapshot into the lambda, so the button still
        // works after the model's list has changed or been reloaded.
        connect(open, &QAbstractButton::clicked, this, [this, latest] { m_model.openSavedScan(latest); });
        column->addWidget(open, 0, Qt::AlignLeft);
        return;
    }
    const auto& root = scan->nodes[0];
    auto* size = new QHBoxLayout;
    size->setSpacing(10);
    size->addWidget(makeTinted(qs(diskcore::DiskFormat::bytes(root.allocatedBytes)), ink(),
                               sans(28, quovary::QVFontWeight::semibold), m_latest), 0, Qt::AlignBottom);
    QLabel* where = wrappedTinted(QStringLiteral("on disk in ") + qs(StorageLabels::location(scan->rootPath)),
                                  Tints::secondaryText, sans(13), m_latest);
    where->setToolTip(qs(scan->rootPath));
    // The stretch gives the label all the width the size text leaves, and there a long location
    // can wrap.
    size->addWidget(where, 1, Qt::AlignBottom);
    column->addLayout(size);
    // Derived with the scan, off this thread: a folder can hold millions of
    // items.
    const std::vector<int64_t>& leaders = m_model.rootLeaders();
    std::vector<int64_t> sizes;
    QStringList names;
    // The ids are indices into scan->nodes. Sizes and names are collected in the order of the
    // leaders, so one index addresses all three lists, both in the bar and in the legend below.
    for (int64_t id : leaders) {
        sizes.push_back(scan->nodes[static_cast<size_t>(id)].allocatedBytes);
        names << qs(StorageLabels::component(scan->nodes[static_cast<size_t>(id)].name));
    }
    auto* bar = new CompositionBar(root.allocatedBytes, sizes, m_latest);
    bar->setAccessibleName(QStringLiteral("Largest three items occupy ") + names.join(QStringLiteral(", ")) +
                           QStringLiteral(" of this scan"));
    column->addWidget(bar);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(18);
    for (size_t i = 0; i < leaders.size(); ++i) {
        const int64_t id = leaders[i];
        auto* entry = new StorageButton(names[int(i)] + QStringLiteral(" · ") + qs(diskcore::DiskFormat::bytes(sizes[i])),
                                        {}, {}, false, m_latest);
        entry->setToolTip(qs(scan->path(id)));
        // Has to be the same index rule as in CompositionBar, or the dots would no longer match
        // their segments.
        const QColor colour = Tints::colors()[i % 5];
        entry->setIcon([&] {
            // A new pixmap has undefined content, so it is cleared to transparent first. The dot
            // is 8 wide with a margin of 4 on each side.
            QPixmap dot(16, 16);
            dot.fill(Qt::transparent);
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(4, 4, 8, 8));
            return QIcon(dot);
        }());
        // The id is captured by value, as the click comes long after this loop and its variables
        // are gone.
        connect(entry, &QAbstractButton::clicked, this, [this, id] {
            m_model.openStorage(StorageSection::explore);
            m_model.setSelected(id);
        });
        legend->addWidget(entry);
    }
    legend->addStretch(1);
    column->addLayout(legend);
}

// Adds a line for each signal that applies: skipped items, local snapshots, swap in use. Without
// snapshots or swap a fallback text may take their place, and the button to the details comes last
// in every case.
void DashboardView::fillSignals() {
    QVBoxLayout* column = refilled(m_signals, 13, {0, 16, 0, 16});
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Coverage & signals"), 18, m_signals);
    title->setAccessibleName(QStringLiteral("Coverage & signals"));
    column->addWidget(title);
    const auto& scan = m_model.scan();
    const auto& report = *m_dashboard.report();
    if (scan && scan->skipped >= 1) {
        column->addLayout(makeSymbolRow(QStringLiteral("exclamationmark.triangle"),
                                        qs(LocaleFormat::counted(scan->skipped, "item", "items")) +
                                            QStringLiteral(" skipped by the latest scan"),
                                        Tints::yellow, sans(13), m_signals));
        column->addWidget(wrappedTinted(
            QStringLiteral("The scan total is partial. Skipped directories can contain many files; their sizes are "
                           "unmeasured. Open Storage’s skipped Details for recorded reasons and ways to broaden "
                           "coverage."),
            Tints::secondaryText, sans(12), m_signals));
    }
    const auto& snapshots = report.pressure.localSnapshotNames;
    // A missing list and an empty one both give no line here; only pressureSection() tells them
    // apart.
    const bool snapshotLine = snapshots && !snapshots->empty();
    if (snapshotLine) {
        column->addLayout(makeSymbolRow(QStringLiteral("camera.aperture"),
                                        QString::number(snapshots->size()) + QStringLiteral(" local APFS ") +
                                            (snapshots->size() == 1 ? QStringLiteral("snapshot") : QStringLiteral("snapshots")),
                                        ink(), sans(13), m_signals));
    }
    if (report.pressure.swapIsActive()) {
        // Relies on swapIsActive() being true only when the used figure is present. The count is
        // unsigned while the formatter is given a signed one, so values above INT64_MAX are
        // capped; a plain cast would turn them negative.
        const uint64_t swap = *report.pressure.swapUsedBytes;
        column->addLayout(makeSymbolRow(
            QStringLiteral("arrow.triangle.swap"),
            qs(diskcore::DiskFormat::bytes(swap > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(swap))) +
                QStringLiteral(" swap in use"),
            ink(), sans(13), m_signals));
    }
    // With no scan the text points to a future scan; with a complete scan it says that nothing was
    // reported. With a scan that skipped items, say 3, neither is added, because the warning above
    // already fills the panel.
    if (!snapshotLine && !report.pressure.swapIsActive()) {
        if (!scan) {
            column->addWidget(makeTinted(QStringLiteral("Scan coverage appears here after a scan."), Tints::secondaryText,
                                         sans(13), m_signals));
        } else if (scan->skipped == 0) {
            column->addWidget(makeTinted(QStringLiteral("No active swap or local snapshots reported."),
                                         Tints::secondaryText, sans(13), m_signals));
        }
    }
    auto* details = new StorageButton(QStringLiteral("drive and volume details"),
                                      QStringLiteral("Drive and volume details"), {}, false, m_signals);
    connect(details, &QAbstractButton::clicked, this, [this] { setShowingSystemDetails(true); });
    column->addWidget(details, 0, Qt::AlignLeft);
    // Takes up the spare height, so the rows stay together at the top when the panel is taller
    // than its content.
    column->addStretch(1);
}

// The pressure lines come from the caller, while the other sections read the report themselves.
// The order of the calls is the order on the page.
void DashboardView::fillDetails(const std::vector<DashboardTexts::PressureLine>& pressure) {
    QVBoxLayout* column = refilled(m_detailsBody, 22, {0, 16, 0, 0});
    if (!m_dashboard.report()->containers.empty()) {  // APFS pools: none on Linux file systems
        column->addWidget(containersSection());
    }
    column->addWidget(volumesSection());
    column->addWidget(healthSection());
    column->addWidget(pressureSection(pressure));
}

// Lists every pool but the one that holds the start-up volume, with used and free space where both
// figures can be had.
QWidget* DashboardView::containersSection() {
    auto* section = new QWidget(m_detailsBody);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(makeSectionLabel(QStringLiteral("other apfs pools"), QStringLiteral("OTHER APFS POOLS"), section));
    const auto& report = *m_dashboard.report();
    std::optional<std::string> startup;
    // The first volume marked as start-up data decides which pool is left out. If there is none,
    // `startup` stays empty and every pool gets a row.
    for (const auto& volume : report.volumes) {
        if (volume.isStartupData) {
            startup = volume.apfsContainer;
            break;
        }
    }
    // Counts rows and not pools: a report whose only pool is the start-up one has a non-empty
    // list, yet still needs the "none found" text.
    int shown = 0;
    for (const auto& container : report.containers) {
        if (startup && container.name == *startup) {
            continue;
        }
        ++shown;
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // Titled by its first volume, or by the pool's own name when it holds no volume.
        row->addWidget(makeTinted(qs(container.volumeNames.empty() ? container.name : container.volumeNames.front()),
                                  ink(), sans(13, quovary::QVFontWeight::medium), section));
        row->addWidget(makeTinted(qs(container.name), Tints::secondaryText, sans(10), section));
        row->addStretch(1);
        QString capacity = QStringLiteral("Capacity unavailable");
        if (container.totalCapacity && container.freeCapacity) {
            // Total less free, held at 0 for the case that the free figure exceeds the total. A
            // total of 500 and 120 free give 380 used; 510 free would give 0 and not -10.
            const int64_t used = std::max<int64_t>(0, *container.totalCapacity - *container.freeCapacity);
            capacity = qs(diskcore::DiskFormat::bytes(used) + " used · " +
                          diskcore::DiskFormat::bytes(*container.freeCapacity) + " free");
        }
        row->addWidget(makeTinted(capacity, Tints::secondaryText, sans(12), section));
        column->addLayout(row);
    }
    if (shown == 0) {
        column->addWidget(makeTinted(QStringLiteral("No other APFS pools found."), Tints::secondaryText, sans(12), section));
    }
    return section;
}

// Builds one row for each volume that shownVolumes() lets through: symbol, name with chips and
// mount point on the left, capacity on the right.
QWidget* DashboardView::volumesSection() {
    auto* section = new QWidget(m_detailsBody);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(makeSectionLabel(QStringLiteral("mounted volumes"), QStringLiteral("MOUNTED VOLUMES"), section));
    for (const auto& volume : DashboardTexts::shownVolumes(m_dashboard.report()->volumes)) {
        auto* row = new QWidget(section);
        row->setAttribute(Qt::WA_StyledBackground, true);
        QColor fill = Tints::secondaryText();
        fill.setAlphaF(0.05);
        // The style rule selects by this name, which keeps the background on the row itself; a
        // rule without a selector would also apply to the labels inside it. Both strings must
        // change together.
        row->setObjectName(QStringLiteral("volume-row"));
        // HexArgb keeps the alpha of 0.05 in the colour's name. The default format drops it and
        // would paint the row in the full text colour.
        row->setStyleSheet(QStringLiteral("#volume-row { background: %1; border-radius: 8px; }")
                               .arg(fill.name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 7, 10, 7);
        line->setSpacing(12);
        const bool system = volume.isSystem;
        auto* icon = new SymbolGlyph(qs(DashboardTexts::volumeSymbol(volume)),
                                     system ? Tint(Tints::secondaryText) : Tint(Tints::electricBlue), 18, row);
        icon->setFixedSize(22, 18);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = new QHBoxLayout;
        title->setSpacing(8);
        title->addWidget(makeTinted(qs(volume.name), ink(), sans(13, quovary::QVFontWeight::medium), row));
        title->addWidget(makeChip(qs(volume.fsDisplayName()), ink(), Tints::secondaryText, row));
        for (const auto& badge : DashboardTexts::volumeBadges(volume)) {
            title->addWidget(makeChip(qs(badge), Tints::yellow, Tints::yellow, row));
        }
        title->addStretch(1);
        texts->addLayout(title);
        QLabel* where = makeTinted(qs(StorageLabels::location(volume.mountPoint)), Tints::secondaryText, sans(11), row);
        where->setToolTip(qs(volume.mountPoint));
        texts->addWidget(where);
        // The stretch gives spare width to the texts, which keeps the capacity column at the right
        // edge.
        line->addLayout(texts, 1);
        auto* capacity = new QVBoxLayout;
        capacity->setSpacing(2);
        // The text doubles as the sign that no capacity is known: the comparisons below choose the
        // muted colour and the smaller font by its exact wording. Rewording it in volumeCapacity()
        // alone would lose that style without an error.
        const std::string free = DashboardTexts::volumeCapacity(volume);
        capacity->addWidget(makeTinted(qs(free), free == "Capacity unavailable" ? Tints::secondaryText : ink(),
                                       sans(free == "Capacity unavailable" ? 11 : 13), row), 0, Qt::AlignRight);
        if (auto purgeable = DashboardTexts::volumePurgeable(volume)) {
            QLabel* label = makeTinted(qs(*purgeable), Tints::cyan, sans(10), row);
            label->setToolTip(QStringLiteral("Space the system can reclaim on demand — local snapshots, caches and "
                                             "cloud-only copies. Counted as used, not as free."));
            capacity->addWidget(label, 0, Qt::AlignRight);
        }
        line->addLayout(capacity);
        row->setAccessibleName(qs(volume.name + ", " + free));
        column->addWidget(row);
    }
    return section;
}

// Builds one card for each physical drive, with a verdict in its header and, where health data was
// matched, a grid of figures and the warnings under it.
QWidget* DashboardView::healthSection() {
    auto* section = new QWidget(m_detailsBody);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(makeSectionLabel(QStringLiteral("drives"), QStringLiteral("DRIVES"), section));
    // Disk images are taken out into a new list first, because healthFor() gets both the list and
    // an index into it. An index into the unfiltered report would point at another drive.
    std::vector<diskcore::StorageDeviceInfo> devices;
    for (const auto& device : m_dashboard.report()->devices) {
        if (!device.isDiskImage) {
            devices.push_back(device);
        }
    }
    if (devices.empty()) {
        column->addWidget(makeTinted(QStringLiteral("No physical storage devices were found on this computer."),
                                     Tints::secondaryText, sans(12), section));
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const auto& device = devices[i];
        // Null when no health data belongs to this drive. The card then has its header only, and
        // the verdict text is worked out from the null pointer too.
        const diskcore::NVMeHealthInfo* health = DashboardModel::healthFor(devices, i, m_dashboard.health());
        auto* content = new QWidget;
        auto* card = new QVBoxLayout(content);
        card->setContentsMargins(12, 12, 12, 12);
        card->setSpacing(8);
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        auto* chip = new SymbolGlyph(QStringLiteral("memorychip"), Tints::mint, 18, content);
        chip->setFixedSize(22, 18);
        header->addWidget(chip);
        header->addWidget(makeTinted(qs(device.productName), ink(), sans(13, quovary::QVFontWeight::medium), content));
        if (device.isSolidState) {
            header->addWidget(makeChip(QStringLiteral("SSD"), ink(), Tints::mint, content));
        }
        header->addStretch(1);
        const QString verdict = qs(DashboardTexts::driveVerdict(device, health));
        // The null test has to come first, as the next one goes through the pointer. No data gives
        // the neutral colour, a healthy drive mint, anything else coral.
        Tint tone = !health ? Tint(Tints::secondaryText) : health->isHealthy() ? Tint(Tints::mint) : Tint(Tints::coral);
        header->addWidget(makeTinted(verdict, tone, sans(12, quovary::QVFontWeight::medium), content));
        card->addLayout(header);
        if (health) {
            auto* grid = new QGridLayout;
            grid->setVerticalSpacing(10);
            const auto cells = DashboardTexts::healthMetrics(*health);
            for (size_t c = 0; c < cells.size(); ++c) {
                auto* cell = new QWidget(content);
                auto* lines = new QVBoxLayout(cell);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(2);
                lines->addWidget(makeTinted(qs(cells[c].value), ink(), sans(13), cell));
                lines->addWidget(makeTinted(qs(cells[c].title), Tints::secondaryText, sans(10), cell));
                if (cells[c].help) {
                    cell->setToolTip(qs(*cells[c].help));
                }
                cell->setAccessibleName(qs(cells[c].title + ": " + cells[c].value));
                // Three cells to a row, filled from the left: cell 4 lands in row 1, column 1, and
                // seven cells take three rows, the last with one cell.
                grid->addWidget(cell, int(c / 3), int(c % 3));
            }
            card->addLayout(grid);
            for (const auto& warning : health->warningDescriptions()) {
                card->addLayout(makeSymbolRow(QStringLiteral("exclamationmark.triangle"), qs(warning), Tints::coral,
                                              sans(12), content));
            }
        }
        column->addWidget(new quovary::QVCard(0, content, section));
    }
    return section;
}

// Puts all the lines into a single card, each with its symbol and title on the left, its value on
// the right and an optional note underneath.
QWidget* DashboardView::pressureSection(const std::vector<DashboardTexts::PressureLine>& lines) {
    auto* section = new QWidget(m_detailsBody);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(makeSectionLabel(QStringLiteral("pressure"), QStringLiteral("PRESSURE"), section));
    auto* content = new QWidget;
    auto* card = new QVBoxLayout(content);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(10);
    const auto& pressure = m_dashboard.report()->pressure;
    for (const auto& line : lines) {
        // The colour is chosen by the exact title, so a title changed where the lines are made
        // falls back to the neutral colour unless it is changed here as well.
        Tint tint = line.title == "Swap"               ? Tint(Tints::electricBlue)
                    : line.title == "Memory headroom"  ? Tint(Tints::cyan)
                    : line.title == "Local snapshots"  ? Tint(Tints::yellow)
                                                       : Tint(Tints::secondaryText);
        auto* row = makeSymbolRow(qs(line.symbol), qs(line.title), tint, sans(13), content);
        row->addStretch(1);
        row->addWidget(makeTinted(qs(line.value), ink(), sans(13), content));
        card->addLayout(row);
        if (line.note) {
            card->addWidget(wrappedTinted(qs(*line.note), Tints::secondaryText, sans(10), content));
        }
    }
    // A missing list means that snapshots are not available at all. An empty list means that there
    // are none, and it adds nothing here.
    if (!pressure.localSnapshotNames) {
        card->addWidget(makeTinted(QStringLiteral("Local snapshots are not available on this system."),
                                   Tints::secondaryText, sans(11), content));
    }
    column->addWidget(new quovary::QVCard(0, content, section));
    return section;
}

}  // namespace zizarer
