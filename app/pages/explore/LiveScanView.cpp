// SPDX-License-Identifier: MIT
#include "pages/explore/LiveScanView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/SpeedFormat.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/inspector/SizeExplanationView.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// One location: a dot, its label, its size, and a bar below.
class LocationRow : public QWidget {
public:
    // A row holds one fixed reading: the raw name picks the colour, the label and size are
    // ready-made text, and the fraction is the bar's share of the row's width. There are no
    // setters, because refresh replaces the rows instead of updating them.
    LocationRow(QString name, QString label, QString size, double fraction, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_label(std::move(label)), m_size(std::move(size)),
          m_fraction(fraction) {
        // The widget has no layout and no size hint of its own, so this minimum is what gives it
        // height. With a text height of 17 the bar ends at 5 + 17 + 7 + 5 = 34, inside the 40.
        setMinimumHeight(40);
        // The text is painted and not held in child labels, so a screen reader has only this name
        // to read.
        setAccessibleName(m_label + QStringLiteral(", ") + m_size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = Tints::forLocation(m_name.toStdString());
        const QFont font = sans(13);
        const QFontMetrics metrics(font);
        // The dot's centre lies on the middle of the text line, which starts 5 from the top: a
        // text height of 16 gives 13.
        const int line = 5 + metrics.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(3.5, line), 3.5, 3.5);
        painter.setFont(font);
        // The size is measured first because it is drawn in full at the right edge, while the
        // label is the part that gets shortened.
        const int sizeWidth = metrics.horizontalAdvance(m_size);
        painter.setPen(colour);
        painter.drawText(QRect(width() - sizeWidth, 5, sizeWidth, metrics.height()), Qt::AlignRight, m_size);
        painter.setPen(AppColors::ink());
        // The 30 covers the label's start at 14 and a gap of 16 before the size. In a row 300 wide
        // with a size of 60, the label gets 210 and ends at 224, and the size starts at 240. The
        // clamp handles rows too narrow for both.
        const int labelWidth = std::max(0, width() - sizeWidth - 30);
        painter.drawText(QRect(14, 5, labelWidth, metrics.height()), Qt::AlignLeft,
                         metrics.elidedText(m_label, Qt::ElideMiddle, labelWidth));
        QPainterPath bar;
        // The fraction is applied at paint time, so the bar follows a resize without a new report:
        // 0.25 gives 75 in a row 300 wide and 100 in one 400 wide.
        bar.addRoundedRect(QRectF(0, 5 + metrics.height() + 7, width() * m_fraction, 5), 3, 3);
        painter.fillPath(bar, quovary::qvOpacity(colour, 0.85));
    }

private:
    QString m_name;
    QString m_label;
    QString m_size;
    double m_fraction;
};

QLabel* wrapped(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    QLabel* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// For a width of 100, entries of 400 and 100 bytes give 100 and 25. The reference is the first
// entry and not a searched maximum, so the bars stay within `width` as long as no later entry is
// larger. A first entry of 0 bytes uses 1 as the reference, which avoids dividing by zero, and an
// empty list gives an empty result.
std::vector<double> LiveScanView::barWidths(const std::vector<diskcore::ScanLiveLocation>& locations, double width) {
    const double reference =
        locations.empty() ? 1.0 : std::max<double>(1.0, static_cast<double>(locations.front().allocatedBytes));
    std::vector<double> widths;
    widths.reserve(locations.size());
    for (const auto& location : locations) {
        widths.push_back(width * static_cast<double>(location.allocatedBytes) / reference);
    }
    return widths;
}

// The page is laid out once, and the labels whose text changes are kept as members. They start out
// empty, and refresh is the one place that fills them, so a new live figure needs a label here and
// a line there.
LiveScanView::LiveScanView(ExplorerModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("live-scan-results"));
    auto* page = makeScrollingPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(26);

    QFont eyebrow = quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11, QVFontWeight::semibold, false,
                                           QFont::Monospace);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    column->addWidget(makeLabel(QStringLiteral("LIVE DISCOVERY"), TextTone::mint, eyebrow, page));

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Your storage, taking shape."), 32, page);
    title->setAccessibleName(QStringLiteral("Your storage, taking shape."));
    header->addWidget(title);
    auto* doodle = new DoodleArt(DoodleTopic::explore, page);
    doodle->setFixedSize(82, 82);
    header->addWidget(doodle);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(wrapped(QStringLiteral("Results grow as folders are explored. Final totals and developer "
                                             "insights appear when the scan finishes."),
                              TextTone::secondary, sans(13), page));

    auto* figures = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    QFont headlineFont = quovary::QVFonts::font(QStringLiteral("Figtree"), 48, QVFontWeight::semibold, false,
                                                QFont::SansSerif);
    m_headline = makeLabel(QString(), TextTone::mint, headlineFont, page);
    m_headline->setObjectName(QStringLiteral("live-headline"));
    left->addWidget(m_headline);
    m_caption = wrapped(QString(), TextTone::secondary, sans(13), page);
    left->addWidget(m_caption);
    // The text is fixed; refresh decides whether it shows and gives it a tooltip with the bytes
    // attributed so far.
    m_partial = wrapped(QStringLiteral("Folder allocations are partial; shared storage is reconciled as files are "
                                       "discovered."),
                        TextTone::secondary, sans(11), page);
    left->addWidget(m_partial);
    figures->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    m_elapsed = makeLabel(QString(), TextTone::ink, sans(22), page);
    m_files = makeLabel(QString(), TextTone::secondary, sans(13), page);
    m_rate = makeLabel(QString(), TextTone::mint, sans(13), page);
    m_io = makeLabel(QString(), TextTone::secondary, sans(13), page);
    m_io->setToolTip(QStringLiteral("Live metadata I/O charged by Linux to zizarer. This is not SSD throughput. "
                                    "Entries per second helps compare scans with similar scope on this computer."));
    m_peak = makeLabel(QString(), TextTone::secondary, sans(11), page);
    for (QLabel* label : {m_elapsed, m_files, m_rate, m_io, m_peak}) {
        label->setAlignment(Qt::AlignRight);
        right->addWidget(label);
    }
    figures->addLayout(right);
    column->addLayout(figures);

    column->addWidget(wrapped(QStringLiteral("Hard links count once, and shared extents on reflink file systems "
                                             "count as uncertain. Partial block sharing and snapshots can still "
                                             "inflate allocations beyond physical usage or recoverable space."),
                              TextTone::secondary, sans(12), page));

    auto* heading = new QHBoxLayout;
    heading->addWidget(makeLabel(QStringLiteral("Largest locations so far"), TextTone::ink,
                                 sans(20, QVFontWeight::semibold), page));
    heading->addStretch(1);
    heading->addWidget(makeLabel(QStringLiteral("FILE ALLOCATIONS · PARTIAL"), TextTone::secondary, sans(11), page));
    column->addLayout(heading);
    // Stands in for the rows until the first location arrives; refresh hides it from then on.
    m_reading = makeLabel(QStringLiteral("Reading the first folders…"), TextTone::secondary, sans(13), page);
    column->addWidget(m_reading);
    // The rows get a container of their own so that refresh can empty its layout completely
    // without touching the rest of the column. Refresh casts this layout to QVBoxLayout unchecked,
    // so the type must stay the same.
    m_locations = new QWidget(page);
    auto* rows = new QVBoxLayout(m_locations);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column->addWidget(m_locations);
    m_skipped = wrapped(QString(), TextTone::secondary, sans(12), page);
    column->addWidget(m_skipped);
    // No accounting and no scan are passed, as only live figures exist on this page; the explorer
    // panel passes both to the same view.
    column->addWidget(new SizeExplanationView(std::nullopt, nullptr, page));
    column->addWidget(makeLabel(QStringLiteral("Preview only · Cleanup is available after the scan completes."),
                                TextTone::secondary, sans(11), page));
    column->addStretch(1);

    // Any of the three signals leads to the same full refresh, so the order in which they arrive
    // does not matter. The direct call afterwards picks up progress that was reported before this
    // page existed.
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::liveProgressChanged, &ExplorerModel::liveStorageCapacityChanged,
                        &ExplorerModel::scanPeakRSSChanged}) {
        connect(&m_model, signal, this, &LiveScanView::refresh);
    }
    refresh();
}

void LiveScanView::refresh() {
    const auto& live = m_model.liveProgress();
    // Without a progress report the method stops before touching any label, so the last figures
    // stay on the page instead of being blanked.
    if (!live) {
        return;
    }
    const diskcore::ScanProgress& progress = *live;
    const auto& capacity = m_model.liveStorageCapacity();
    const std::string allocated = diskcore::DiskFormat::bytes(progress.allocatedBytes);
    // The headline has two meanings. With a capacity it is the disk's used space: a total of 500
    // GB with 200 GB available shows 300 GB, and the bytes found by the scan move to a tooltip.
    // Without one, the scanned bytes are the headline themselves, and the note about partial
    // allocations is hidden.
    if (capacity) {
        m_headline->setText(qs(diskcore::DiskFormat::bytes(capacity->total - capacity->available)));
        m_caption->setText(qs("used of " + diskcore::DiskFormat::bytes(capacity->total) +
                              " startup storage · Linux measurement at scan start"));
        m_partial->setToolTip(qs(allocated + " currently attributed to scanned files. This is not physical disk usage."));
    } else {
        m_headline->setText(qs(allocated));
        m_caption->setText(QStringLiteral("file allocations found so far"));
    }
    m_partial->setVisible(capacity.has_value());
    m_elapsed->setText(qs(SpeedFormat::duration(progress.elapsed)));
    m_files->setText(qs(LocaleFormat::grouped(progress.files) + " files discovered"));
    m_rate->setText(qs(SpeedFormat::entriesPerSecond(progress.entries, progress.elapsed)));
    m_io->setText(qs(SpeedFormat::processDiskReadRate(progress.processDiskReadBytes, progress.elapsed)));
    const auto& peak = m_model.scanPeakRSS();
    m_peak->setVisible(peak.has_value());
    if (peak) {
        // The peak is unsigned but the formatter is given a signed number. Capping at the largest
        // signed value before the cast keeps a huge reading from turning negative.
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        m_peak->setText(qs(diskcore::DiskFormat::bytes(static_cast<int64_t>(std::min(*peak, limit))) +
                           " sampled peak RSS"));
    }

    m_reading->setVisible(progress.locations.empty());
    auto* rows = static_cast<QVBoxLayout*>(m_locations->layout());
    // takeAt hands the layout item over to the caller, and deleting the item does not delete its
    // widget, so both are deleted. The loop ends when the layout is empty and takeAt returns null.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A width of 1 turns the bar widths into fractions, since the new rows have no final width
    // until they are laid out.
    const std::vector<double> fractions = barWidths(progress.locations, 1.0);
    for (size_t i = 0; i < progress.locations.size(); ++i) {
        const auto& location = progress.locations[i];
        // The raw name goes along with the label because the row picks its colour by the raw name.
        rows->addWidget(new LocationRow(qs(location.name), qs(StorageLabels::location(location.name)),
                                        qs(diskcore::DiskFormat::bytes(location.allocatedBytes)), fractions[i],
                                        m_locations));
    }
    // With nothing skipped the label is only hidden; its old text can stay, as it is rewritten
    // before the label shows again.
    m_skipped->setVisible(progress.skipped >= 1);
    if (progress.skipped >= 1) {
        m_skipped->setText(qs(LocaleFormat::counted(progress.skipped, "item", "items") +
                              " skipped so far. Protected and unreadable locations are excluded."));
    }
}

}  // namespace zizarer
