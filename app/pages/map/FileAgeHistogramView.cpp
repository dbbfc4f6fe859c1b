// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/map/FileAgeHistogramView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>
#include <cmath>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"

namespace zizarer {

namespace {

// Scales the application's default font, not the font of the widget that uses it. A QFont whose
// size was set in pixels reports -1 as its point size, so that case scales the pixel size instead,
// rounded and kept at 1 or more because Qt refuses a pixel size of 0. With 0.85, 13 points become
// 11.05 points, and 13 pixels become 11.
QFont sized(double scale, QFont::Weight weight = QFont::Normal) {
    QFont f;
    if (f.pointSizeF() > 0) {
        f.setPointSizeF(f.pointSizeF() * scale);
    } else {
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pixelSize() * scale))));
    }
    f.setWeight(weight);
    return f;
}

}  // namespace

// The interval rows: label, count, bytes and a bar; a click selects the
// interval's largest file.
class AgeBucketRows : public QWidget {
public:
    explicit AgeBucketRows(QWidget* parent) : QWidget(parent) { setMouseTracking(false); }

    void setHistogram(const std::optional<diskcore::FileAgeHistogram>& histogram) {
        m_rows.clear();
        // Starts at 1 rather than 0 because painting divides by it; with no buckets, or only empty
        // ones, the division stays defined.
        m_max = 1;
        if (histogram) {
            for (const auto& bucket : histogram->buckets) {
                // The maximum is taken before the visibility test, so the scale covers the buckets
                // that get no row as well.
                m_max = std::max(m_max, bucket.bytes);
                if (FileAgeHistogramView::isVisible(bucket)) {
                    // The label is built here once, while the histogram with its calendar is at
                    // hand; painting then needs only the stored label and the bucket's copy.
                    m_rows.push_back({FileAgeHistogramView::bucketLabel(*histogram, bucket), bucket});
                }
            }
        }
        // The height follows the row count, so the surrounding layout moves with it: 5 rows take
        // 220 pixels, and no rows collapse the widget to 0.
        setFixedHeight(static_cast<int>(m_rows.size()) * kRow);
        setToolTip(m_rows.empty() ? QString() : QStringLiteral("Select the largest file in this interval to inspect it."));
        update();
    }
    std::function<void(int64_t)> onSelect;

protected:
    // Each 44-pixel row has 20 pixels of text, a gap of 6, a bar of 8 and 10 left free below. The
    // text is laid out from the right: bytes and count are measured first and the label gets what
    // remains. At width 400, with bytes 60 wide and count 40, the bytes start at 340, the count at
    // 288, and the label has 270, which leaves 18 before the count.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont body = font();
        QFont caption = sized(0.85);
        QFont figures = body;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const auto& [label, bucket] = m_rows[i];
            const int top = static_cast<int>(i) * kRow;
            const QString bytes = qs(diskcore::DiskFormat::bytes(bucket.bytes));
            const QString count = FileAgeHistogramView::countText(bucket.count);
            const int bytesWidth = QFontMetrics(figures).horizontalAdvance(bytes);
            const int countWidth = QFontMetrics(caption).horizontalAdvance(count);
            p.setFont(figures);
            p.setPen(AppColors::ink());
            p.drawText(QRect(width() - bytesWidth, top, bytesWidth, 20), Qt::AlignRight | Qt::AlignVCenter, bytes);
            p.setFont(caption);
            p.setPen(Tints::secondaryText());
            p.drawText(QRect(width() - bytesWidth - 12 - countWidth, top, countWidth, 20), Qt::AlignVCenter, count);
            p.setFont(body);
            p.setPen(AppColors::ink());
            p.drawText(QRect(0, top, width() - bytesWidth - countWidth - 30, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       label);
            // The bar is relative to the largest bucket, not to the total: 25 bytes against a
            // maximum of 100 fill 100 of 400 pixels. Converting to double before multiplying keeps
            // large byte counts from overflowing 64-bit integers.
            const double barWidth = static_cast<double>(bucket.bytes) * width() / static_cast<double>(m_max);
            QColor track = Tints::secondaryText();
            track.setAlphaF(0.12f);
            p.fillRect(QRectF(0, top + 26, width(), 8), track);
            // A bucket of zero bytes shows the bare track.
            if (barWidth > 0) {
                QColor fill = Tints::mint();
                fill.setAlphaF(0.75f);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(QRectF(0, top + 26, barWidth, 8), 3, 3);
            }
        }
    }
    // The row comes from the height alone: y 100 / 44 gives index 2, the third row. The free space
    // below a bar belongs to the row above it. A bucket without a largest file ignores the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int row = static_cast<int>(event->position().y()) / kRow;
        if (row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(row)].second.largestID &&
            onSelect) {
            onSelect(*m_rows[static_cast<size_t>(row)].second.largestID);
        }
    }

private:
    // Widget height, painting and click lookup all use this one value, so they agree on where a
    // row lies.
    static constexpr int kRow = 44;
    std::vector<std::pair<QString, diskcore::FileAgeBucket>> m_rows;
    int64_t m_max = 1;
};

// Builds every widget once, including those for states that exclude each other; setState later
// only switches visibility and text.
FileAgeHistogramView::FileAgeHistogramView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(makeLabel(QStringLiteral("Storage by last modified date"), TextTone::ink,
                                sized(1.15, QFont::DemiBold), this));
    auto* caption = makeLabel(QStringLiteral("Modification dates do not tell you when a file was last opened. Age "
                                             "alone is not a cleanup recommendation."),
                              TextTone::secondary, font(), this);
    caption->setWordWrap(true);
    column->addWidget(caption);
    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Calendar intervals"));
    picker->setMaximumWidth(420);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(6);
    for (size_t i = 0; i < 3; ++i) {
        // Button i stands for entry i of allFileAgeGranularities, and setState relies on the same
        // order to mark the current one.
        const auto granularity = diskcore::allFileAgeGranularities[i];
        const QString title = QString::fromUtf8(diskcore::rawValue(granularity).data());
        m_picker[i] = new StorageButton(title.toLower(), title, {}, false, picker);
        pickerRow->addWidget(m_picker[i]);
        // The click only reports the choice. The highlighted button changes when setState is
        // called with the new granularity.
        connect(m_picker[i], &QPushButton::clicked, this, [this, granularity] {
            if (onGranularityChange) {
                onGranularityChange(granularity);
            }
        });
    }
    pickerRow->addStretch(1);
    column->addWidget(picker);
    m_refreshing = makeLabel(QStringLiteral("Updating modification dates…"), TextTone::secondary, font(), this);
    column->addWidget(m_refreshing);
    m_noHistogram = makeLabel(QStringLiteral("No calculated modification dates."), TextTone::secondary, font(), this);
    column->addWidget(m_noHistogram);
    m_summary = makeLabel({}, TextTone::secondary, font(), this);
    column->addWidget(m_summary);
    m_noPercentiles = makeLabel(QStringLiteral("Age percentiles unavailable: no positive-byte files with known, "
                                               "non-future dates."),
                                TextTone::secondary, font(), this);
    m_noPercentiles->setWordWrap(true);
    column->addWidget(m_noPercentiles);
    m_percentiles = new QWidget(this);
    auto* figures = new QHBoxLayout(m_percentiles);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(24);
    figures->addStretch(1);
    const char* titles[3] = {"50%", "90%", "95%"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(makeLabel(QString::fromLatin1(titles[i]) + QStringLiteral(" of dated bytes"),
                                 TextTone::secondary, sized(0.85), m_percentiles));
        QFont big = sized(1.35, QFont::DemiBold);
        // Positions 0, 1 and 2 follow the titles above; setState fills them with p50, p90 and p95
        // in that order.
        m_percentileValues[i] = makeLabel({}, TextTone::mint, big, m_percentiles);
        box->addWidget(m_percentileValues[i]);
        figures->addLayout(box);
    }
    figures->addStretch(1);
    column->addWidget(m_percentiles);
    m_percentileCaption = makeLabel(QStringLiteral("Byte-weighted ages: each share of dated bytes was last modified "
                                                   "within this age. Unknown and future dates are excluded."),
                                    TextTone::secondary, sized(0.85), this);
    m_percentileCaption->setWordWrap(true);
    column->addWidget(m_percentileCaption);
    m_rows = new AgeBucketRows(this);
    // onSelectNode is read at the click, so an owner can set it after construction.
    m_rows->onSelect = [this](int64_t id) {
        if (onSelectNode) {
            onSelectNode(id);
        }
    };
    column->addWidget(m_rows);
    m_noFiles = makeLabel(QStringLiteral("No files in this folder."), TextTone::secondary, font(), this);
    column->addWidget(m_noFiles);
    column->addStretch(1);
    // Has to come last, since setState touches the widgets created above.
    setState(std::nullopt, diskcore::FileAgeGranularity::monthly, false);
}

void FileAgeHistogramView::setState(const std::optional<diskcore::FileAgeHistogram>& histogram,
                                    diskcore::FileAgeGranularity granularity, bool refreshing) {
    for (size_t i = 0; i < 3; ++i) {
        m_picker[i]->setProminent(diskcore::allFileAgeGranularities[i] == granularity);
        // The choice is locked during a refresh, so no second granularity can be requested from
        // here meanwhile.
        m_picker[i]->setEnabled(!refreshing);
    }
    m_refreshing->setVisible(refreshing);
    // During a refresh without a histogram only the updating line shows; an existing histogram
    // stays visible beside that line.
    m_noHistogram->setVisible(!histogram && !refreshing);
    const bool shown = histogram.has_value();
    m_summary->setVisible(shown);
    m_rows->setVisible(shown);
    // Passed on even when absent, which clears the old rows and their tooltip.
    m_rows->setHistogram(histogram);
    // The test of shown comes first in these conditions because it guards the access to the
    // histogram.
    m_noPercentiles->setVisible(shown && !histogram->percentiles);
    m_percentiles->setVisible(shown && histogram->percentiles);
    m_percentileCaption->setVisible(shown && histogram->percentiles);
    m_noFiles->setVisible(shown && histogram->totalFiles == 0);
    // Without a histogram the labels keep their previous texts, but they are hidden by now.
    if (!shown) {
        return;
    }
    m_summary->setText(qs(LocaleFormat::grouped(histogram->totalFiles) + " files · " +
                          diskcore::DiskFormat::bytes(histogram->totalBytes) +
                          (histogram->allocated ? " on disk" : " logical")));
    if (const auto& p = histogram->percentiles) {
        m_percentileValues[0]->setText(percentileText(p->p50));
        m_percentileValues[1]->setText(percentileText(p->p90));
        m_percentileValues[2]->setText(percentileText(p->p95));
    }
}

// The three special ids are settled first, as they name no calendar interval. Other buckets need
// both bounds and a calendar, otherwise they read as unknown.
QString FileAgeHistogramView::bucketLabel(const diskcore::FileAgeHistogram& histogram,
                                          const diskcore::FileAgeBucket& bucket) {
    switch (bucket.id) {
    case diskcore::FileAgeBucket::kEarlier: return QStringLiteral("Earlier than displayed intervals");
    case diskcore::FileAgeBucket::kFuture: return QStringLiteral("Future modification date");
    case diskcore::FileAgeBucket::kUnknown: return QStringLiteral("Unknown modification date");
    default: break;
    }
    if (!bucket.start || !bucket.end || !histogram.calendar) {
        return QStringLiteral("Unknown modification date");
    }
    const QString pattern =
        histogram.granularity == diskcore::FileAgeGranularity::yearly ? QStringLiteral("yyyy") : QStringLiteral("MMM yyyy");
    // The offset is looked up for the very instant being formatted, so two bounds on either side
    // of a clock change each get their own. Rounding down matters before 1970: -0.5 becomes -1,
    // where a plain cast would give 0.
    auto format = [&](double unixSeconds) {
        const auto zone = QTimeZone(static_cast<int>(histogram.calendar->offsetAt(unixSeconds)));
        const auto when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(unixSeconds)), zone);
        return LocaleFormat::displayLocale().toString(when, pattern);
    };
    const QString start = format(bucket.start->unixSeconds());
    if (histogram.granularity != diskcore::FileAgeGranularity::quarterly) {
        return start;
    }
    // One second is taken off so that the label names the last month inside the interval: an end
    // at midnight on 1 April gives "Jan 2024 – Mar 2024", not April.
    return start + QStringLiteral(" – ") + format(bucket.end->unixSeconds() - 1);
}

// Takes seconds and divides by 86400 per day: 129600 gives "1.5 days".
QString FileAgeHistogramView::percentileText(double seconds) {
    return QString::asprintf("%.1f days", seconds / 86400.0);
}

// Only exactly 1 takes the singular, so zero reads "0 files".
QString FileAgeHistogramView::countText(int64_t count) {
    return qs(LocaleFormat::grouped(count) + (count == 1 ? " file" : " files"));
}

}  // namespace zizarer
