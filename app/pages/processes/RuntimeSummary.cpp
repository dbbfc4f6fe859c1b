// SPDX-License-Identifier: MIT
#include "pages/processes/RuntimeSummary.h"

#include <QHBoxLayout>
#include <QPainter>

#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/processes/RuntimeParts.h"

namespace zizarer {

// Shows the model's latest sample as a row of five metric tiles on a tinted, bordered card. The
// constructor makes the tiles, sets the hints that stay fixed and calls refresh() for the first
// values. Nothing here connects to the model's signals, so the owner has to call refresh() after a
// new sample. Labels, hints and values are matched by tile index alone, so the label list and
// refresh() must change together.
RuntimeSummary::RuntimeSummary(RuntimeModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(28);
    const char* labels[] = {"CPU", "Memory", "Swap", "Disk read", "Disk write"};
    for (int i = 0; i < 5; ++i) {
        m_tiles[i] = new RuntimeMetricTile(QString::fromUtf8(labels[i]), this);
        row->addWidget(m_tiles[i], 0, Qt::AlignTop);
    }
    row->addStretch(1);
    m_tiles[1]->setHint(QString::fromUtf8(RuntimeTexts::kMemoryInUseHint));
    m_tiles[2]->setHint(QStringLiteral("Currently allocated"));
    m_tiles[3]->setHint(QStringLiteral("Aggregate drivers"));
    m_tiles[4]->setHint(QStringLiteral("Aggregate drivers"));
    refresh();
}

void RuntimeSummary::refresh() {
    const auto& snapshot = m_model.snapshot();
    using RuntimeTexts::bytes;
    m_tiles[0]->setValue(qs(RuntimeTexts::percent(snapshot ? snapshot->cpuPercent : std::nullopt)));
    // Set here and not in the constructor because the core count comes with the sample; before the
    // first one the hint reads "Overall · 0 cores".
    m_tiles[0]->setHint(QStringLiteral("Overall · %1 cores").arg(snapshot ? snapshot->logicalCoreCount : 0));
    const auto memory = snapshot ? snapshot->memory : std::nullopt;
    // Wrapped in an optional so that both branches have one type; a missing sample and a sample
    // without memory figures both end as nullopt.
    m_tiles[1]->setValue(qs(bytes(memory ? std::optional<uint64_t>(memory->usedBytes()) : std::nullopt)));
    m_tiles[2]->setValue(qs(bytes(memory ? memory->swapUsedBytes : std::nullopt)));
    using Rate = std::optional<diskcore::StorageDashboardMetrics::Rate>;
    m_tiles[3]->setValue(qs(RuntimeTexts::rate(snapshot ? Rate(snapshot->diskIO.read) : std::nullopt)));
    m_tiles[4]->setValue(qs(RuntimeTexts::rate(snapshot ? Rate(snapshot->diskIO.write) : std::nullopt)));
}

void RuntimeSummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = Tints::mint();
    fill.setAlphaF(0.055f);
    painter.fillRect(rect(), fill);
    QColor border = Tints::mint();
    border.setAlphaF(0.2f);
    painter.setPen(border);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace zizarer
