// SPDX-License-Identifier: MIT
#include "pages/explore/StorageFreeSpaceView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/StagedExclusiveTotal.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Keeps one status line and a reminder under it in step with the explorer model. A change of free
// space, staging, scan or allocation index goes to refresh, which first brings the exclusive total
// up to date and then redraws through showLine. The total reports a finished measurement by its
// own signal, which goes to showLine directly. The wording comes from static functions that use no
// widget state.
QString bytesText(int64_t value) {
    return QString::fromStdString(diskcore::DiskFormat::bytes(value));
}

}  // namespace

StorageFreeSpaceView::StorageFreeSpaceView(ExplorerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_total(new StagedExclusiveTotal(model, this)) {
    setObjectName(QStringLiteral("free-space"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    m_line = new TintedLabel(QString(), &Tints::mint, this);
    m_line->setFont(
        quovary::QVFonts::font(QStringLiteral("Geist"), 11, std::nullopt, false, QFont::SansSerif));
    m_line->setWordWrap(true);
    column->addWidget(m_line);
    m_reminder = new TintedLabel(reminderText(), &Tints::secondaryText, this);
    m_reminder->setFont(
        quovary::QVFonts::font(QStringLiteral("Geist"), 10, std::nullopt, false, QFont::SansSerif));
    m_reminder->setWordWrap(true);
    m_reminder->setToolTip(reminderHelp());
    m_reminder->setAccessibleDescription(reminderHelp());
    column->addWidget(m_reminder);

    connect(&m_model, &ExplorerModel::volumeFreeChanged, this, &StorageFreeSpaceView::refresh);
    connect(&m_model, &ExplorerModel::stagedChanged, this, &StorageFreeSpaceView::refresh);
    connect(&m_model, &ExplorerModel::allocationIndexChanged, this, &StorageFreeSpaceView::refresh);
    connect(&m_model, &ExplorerModel::scanChanged, this, &StorageFreeSpaceView::refresh);
    // Goes to showLine, not refresh: a finished measurement only needs drawing, without telling
    // the total to follow the model again.
    connect(m_total, &StagedExclusiveTotal::measured, this, &StorageFreeSpaceView::showLine);
    // The signals report changes only, so without this first call the line would stay blank until
    // one arrived.
    refresh();
}

// A missing value becomes a word, while zero is still formatted as a size. With no free space
// known and something staged but unmeasured, the result is "Free now: Unavailable · Unknown
// exclusive allocation selected"; with nothing staged the third argument is ignored.
QString StorageFreeSpaceView::lineText(std::optional<int64_t> volumeFree, bool anyStaged,
                                       std::optional<int64_t> stagedExclusiveBytes) {
    QString text = QStringLiteral("Free now: ") +
                   (volumeFree ? bytesText(*volumeFree) : QStringLiteral("Unavailable"));
    if (anyStaged) {
        text +=
            QStringLiteral(" · ") +
            (stagedExclusiveBytes ? bytesText(*stagedExclusiveBytes) : QStringLiteral("Unknown")) +
            QStringLiteral(" exclusive allocation selected");
    }
    return text;
}

QString StorageFreeSpaceView::reminderText() {
    return QStringLiteral(
        "Review selections before moving them to Trash. Empty Trash to reclaim space.");
}

QString StorageFreeSpaceView::reminderHelp() {
    return QStringLiteral(
        "Exclusive bytes are a conservative estimate; additional shared-block recovery is "
        "unknown.");
}

bool StorageFreeSpaceView::totalPending() const { return m_total->pending(); }

void StorageFreeSpaceView::refresh() {
    // Must come before showLine, which reads the total's current state.
    m_total->follow(false);
    showLine();
}

void StorageFreeSpaceView::showLine() {
    // While a newer list is measured, the last total of this scan stays.
    const bool anyStaged = !m_model.staged().empty();
    const auto& total = m_total->total();
    // The condition groups as (anyStaged && total), so the total is read only when it exists and
    // something is staged. Its bytes are optional too, so a total without a figure also ends as
    // "Unknown".
    m_line->setText(lineText(m_model.volumeFree(), anyStaged, anyStaged && total ? total->bytes : std::nullopt));
    m_reminder->setVisible(anyStaged);
}

}  // namespace zizarer
