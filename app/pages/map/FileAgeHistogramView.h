// SPDX-License-Identifier: MIT
// The age-map page: how the bytes below the focus spread over calendar
// intervals of last modification, with three byte-weighted age percentiles.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "diskcore/map/FileAgeHistogram.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class StorageButton;
class AgeBucketRows;

// Shows what it is given; the owner's choices leave through the two
// callbacks. Interface thread.
class FileAgeHistogramView : public QWidget {
    Q_OBJECT

public:
    explicit FileAgeHistogramView(QWidget* parent = nullptr);

    void setState(const std::optional<diskcore::FileAgeHistogram>& histogram,
                  diskcore::FileAgeGranularity granularity, bool refreshing);
    std::function<void(diskcore::FileAgeGranularity)> onGranularityChange;
    std::function<void(int64_t)> onSelectNode;

    // "Earlier than displayed intervals", "Mar 2025", "Jan 2025 – Mar 2025",
    // "2025", in the histogram's calendar and granularity.
    static QString bucketLabel(const diskcore::FileAgeHistogram& histogram, const diskcore::FileAgeBucket& bucket);
    // "12.3 days".
    static QString percentileText(double seconds);
    // "1 file", "0 files", "1,234 files".
    static QString countText(int64_t count);
    // Intervals always, special buckets only when they hold files.
    static bool isVisible(const diskcore::FileAgeBucket& bucket) { return bucket.id < 24 || bucket.count > 0; }

private:
    QLabel* m_refreshing = nullptr;
    QLabel* m_noHistogram = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_percentiles = nullptr;
    QLabel* m_percentileValues[3] = {};
    QLabel* m_percentileCaption = nullptr;
    QLabel* m_noPercentiles = nullptr;
    QLabel* m_noFiles = nullptr;
    AgeBucketRows* m_rows = nullptr;
    StorageButton* m_picker[3] = {};
};

}  // namespace zizarer
