// SPDX-License-Identifier: MIT
#include "pages/dashboard/StorageDashboardMetricsView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "model/dashboard/DashboardTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/common/LayoutItems.h"
#include "pages/dashboard/DashboardWidgets.h"
#include "quovaryui/components/QVCard.h"

namespace zizarer {

namespace metrics = diskcore::StorageDashboardMetrics;

namespace {

// Shows the storage metrics as three cards that are built anew from the given inputs instead of
// being edited in place. The constructor lays out the header and an empty box for the score and
// I/O cards; the cards themselves first appear with show(). Each show() updates the refresh
// button, compares each card's own inputs with those of its last fill, and passes a new card to
// replace() where they differ. Widgets inside a card are therefore short-lived, and state such as
// an opened explanation goes with them.
Tint ink() {
    return [] { return AppColors::ink(); };
}

// Returns the label it was given, so it can wrap a makeTinted() call inside an addWidget()
// argument. Long sentences then break over several lines instead of forcing the card to their full
// width.
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

// A label and a rate under it, read as one element.
QWidget* rateRow(const QString& title, const metrics::Rate& rate, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeTinted(title, ink(), sans(13), row));
    const QString value = qs(DashboardTexts::rate(rate));
    // The two looks keep a placeholder from passing for a figure: a measured rate is large and
    // mint, an unmeasured one is body-sized and muted.
    column->addWidget(rate.isMeasured()
                          ? makeTinted(value, Tints::mint, sans(17, quovary::QVFontWeight::semibold), row)
                          : makeTinted(value, Tints::secondaryText, sans(13), row));
    row->setAccessibleName(title + QStringLiteral(": ") + value);
    return row;
}

QWidget* card(QWidget* content, QWidget* parent) {
    return new quovary::QVCard(20, content, parent);
}

}  // namespace

// Both closures must be callable, since the click handlers invoke them directly. onRefresh moves
// into its single connection because the header button is made once; onReviewSnapshots stays in a
// member because each rebuilt score card connects a new button to it.
StorageDashboardMetricsView::StorageDashboardMetricsView(std::function<void()> onRefresh,
                                                         std::function<void()> onReviewSnapshots, QWidget* parent)
    : QWidget(parent), m_onReviewSnapshots(std::move(onReviewSnapshots)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->addWidget(makeEyebrow(QStringLiteral("storage metrics"), QStringLiteral("STORAGE METRICS"), Tints::mint, this));
    header->addStretch(1);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                  false, this);
    connect(m_refresh, &QAbstractButton::clicked, this, [onRefresh = std::move(onRefresh)] { onRefresh(); });
    header->addWidget(m_refresh);
    m_column->addLayout(header);
    // This box joins the column before any card exists, so the volumes card, which show() appends
    // to m_column, lands below the score and I/O cards. They are stacked until setWide(true) is
    // called.
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom);
    m_cards->setSpacing(16);
    m_column->addLayout(m_cards);
}

// Turns the existing box instead of rebuilding the cards, so an opened score explanation stays
// open when the width changes.
void StorageDashboardMetricsView::setWide(bool wide) {
    m_cards->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void StorageDashboardMetricsView::show(const StorageDashboardMetricsInputs& inputs) {
    // isRefreshing affects this button alone and is left out of the comparisons below, so the
    // start or end of a refresh does not by itself rebuild a card. Disabling the button keeps
    // further clicks from calling onRefresh meanwhile.
    m_refresh->setTitle(inputs.isRefreshing ? QStringLiteral("refreshing…") : QStringLiteral("refresh"),
                        inputs.isRefreshing ? QStringLiteral("Refreshing…") : QStringLiteral("Refresh"));
    m_refresh->setEnabled(!inputs.isRefreshing);
    // The snapshots flag is part of this key because it decides whether the card has a review
    // button. Any further input that scoreCard() comes to read must be added here too, or the card
    // would keep showing the old value.
    if (m_scoreFrom.changed({inputs.score, inputs.scoreScope, inputs.localSnapshotsAvailable})) {
        // Inserted at index 0 because the I/O card is already in the box when the score alone
        // changes; appending would put the score after it. The equal stretch factors share the
        // width evenly when side by side, and AlignTop lets the shorter card keep its own height.
        replace(m_score, scoreCard(inputs), [this](QWidget* card) { m_cards->insertWidget(0, card, 1, Qt::AlignTop); });
    }
    if (m_ratesFrom.changed(inputs.rates)) {
        replace(m_rates, ioCard(inputs), [this](QWidget* card) { m_cards->addWidget(card, 1, Qt::AlignTop); });
    }
    // Only the per-volume part of the rates is compared, as volumesCard() reads nothing else from
    // them. New driver totals with unchanged volume entries refill the I/O card and leave this one
    // alone.
    if (m_volumesFrom.changed({inputs.volumes, inputs.rates.volumes})) {
        replace(m_volumes, volumesCard(inputs), [this](QWidget* card) { m_column->addWidget(card); });
    }
}

// Takes the slot by reference so that the member points at the new card afterwards. On the first
// fill the slot is null and there is no old card to retire.
void StorageDashboardMetricsView::replace(QWidget*& card, QWidget* next, const std::function<void(QWidget*)>& place) {
    if (card) {
        card->parentWidget()->layout()->removeWidget(card);
        // deleteLater() frees the card only once control is back in the event loop, so it is
        // hidden first and does not show beside its successor. The delay also lets a click handler
        // of a button inside the old card finish, should that click have led to the rebuild.
        card->hide();
        card->deleteLater();
    }
    card = next;
    place(card);
}

QWidget* StorageDashboardMetricsView::scoreCard(const StorageDashboardMetricsInputs& inputs) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(wrapped(makeTinted(QStringLiteral("Storage readiness · ") + qs(inputs.scoreScope), ink(),
                                         sans(15, quovary::QVFontWeight::semibold), content)));
    const QString total = qs(DashboardTexts::scoreTotal(inputs.score));
    column->addWidget(makeTinted(total, inputs.score.isComplete() ? Tints::mint : ink(),
                                 sans(22, quovary::QVFontWeight::semibold), content));
    column->addWidget(makeTinted(qs(DashboardTexts::scoreCoverage(inputs.score)), Tints::secondaryText, sans(13),
                                 content));
    for (const auto& component : inputs.score.components) {
        auto* row = new QWidget(content);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(makeTinted(qs(DashboardTexts::componentTitle(component)), ink(), sans(13), row));
        line->addStretch(1);
        const QString points = qs(DashboardTexts::componentPoints(component));
        line->addWidget(makeTinted(points, Tints::secondaryText, sans(13), row));
        // The formula serves as both tooltip and accessible description, so it can be reached
        // without opening the explanation further down.
        row->setToolTip(qs(DashboardTexts::componentFormula(component)));
        row->setAccessibleName(qs(DashboardTexts::componentTitle(component)) + QStringLiteral(": ") + points);
        row->setAccessibleDescription(qs(DashboardTexts::componentFormula(component)));
        column->addWidget(row);
    }
    column->addWidget(wrapped(makeTinted(
        QStringLiteral("Heuristic, not a health diagnosis. The overall score is withheld until every component is "
                       "measured. Unknown is not a failure. Snapshots are review context."),
        Tints::secondaryText, sans(11), content)));
    auto* how = new QToolButton(content);
    how->setText(QStringLiteral("How the score is calculated"));
    how->setArrowType(Qt::RightArrow);
    how->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    how->setAutoRaise(true);
    how->setCheckable(true);
    column->addWidget(how, 0, Qt::AlignLeft);
    auto* details = new QWidget(content);
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 6, 0, 0);
    detailColumn->setSpacing(6);
    for (const auto& component : inputs.score.components) {
        detailColumn->addWidget(wrapped(makeTinted(qs(DashboardTexts::componentTitle(component) + ": " + DashboardTexts::componentFormula(component)),
                                                   Tints::secondaryText, sans(11), details)));
    }
    detailColumn->addWidget(wrapped(makeTinted(
        QStringLiteral("Equal weights; fixed 100-point denominator. Free and reclaimable ratios use the selected "
                       "capacity pool. Wear must be associated explicitly with its physical device."),
        Tints::secondaryText, sans(11), details)));
    // Hidden explicitly, because a child that was merely not shown yet would appear together with
    // its card. Each new score card thus starts closed, which matches the right arrow set above.
    details->setVisible(false);
    // The toggled state drives both the visibility and the arrow, so the two stay in step. With
    // details as the context object, the connection ends when that widget is destroyed.
    connect(how, &QToolButton::toggled, details, [how, details](bool open) {
        details->setVisible(open);
        how->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    column->addWidget(details);
    if (inputs.localSnapshotsAvailable) {
        auto* review = new StorageButton(QStringLiteral("Review local snapshots"), {}, {}, false, content);
        connect(review, &QAbstractButton::clicked, this, [this] { m_onReviewSnapshots(); });
        column->addWidget(review, 0, Qt::AlignLeft);
    }
    return card(content, this);
}

QWidget* StorageDashboardMetricsView::ioCard(const StorageDashboardMetricsInputs& inputs) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(wrapped(makeTinted(qs(inputs.rates.attribution), ink(),
                                         sans(15, quovary::QVFontWeight::semibold), content)));
    column->addWidget(rateRow(QStringLiteral("Read"), inputs.rates.read, content));
    column->addWidget(rateRow(QStringLiteral("Write"), inputs.rates.write, content));
    // The interval is optional; without one the line is left out instead of showing a made-up
    // duration.
    if (inputs.rates.interval) {
        column->addWidget(makeTinted(qs(DashboardTexts::interval(*inputs.rates.interval)), Tints::secondaryText,
                                     sans(11), content));
    }
    column->addWidget(wrapped(makeTinted(
        QStringLiteral("Observed non-disk-image drivers only; coverage can be incomplete. These are byte-counter "
                       "deltas, not lifetime totals or volume traffic."),
        Tints::secondaryText, sans(11), content)));
    column->addWidget(wrapped(makeTinted(
        QStringLiteral("Volume block I/O is measured separately when the exact device identity is verified; "
                       "physical-driver totals are not assigned to volumes."),
        Tints::secondaryText, sans(11), content)));
    // Takes up any spare height, so the texts stay together at the top of the card.
    column->addStretch(1);
    return card(content, this);
}

QWidget* StorageDashboardMetricsView::volumesCard(const StorageDashboardMetricsInputs& inputs) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeTinted(QStringLiteral("Mounted volumes · inodes and block I/O"), ink(),
                                 sans(15, quovary::QVFontWeight::semibold), content));
    column->addWidget(wrapped(makeTinted(
        QStringLiteral("Filesystem-reported counts. Some file systems do not expose a fixed inode capacity."),
        Tints::secondaryText, sans(13), content)));
    const auto volumes = DashboardTexts::shownVolumes(inputs.volumes);
    // Tests the list returned by shownVolumes(), not inputs.volumes, so the message also appears
    // when there are volumes but none to show.
    if (volumes.empty()) {
        column->addWidget(makeTinted(QStringLiteral("Volume measurements unavailable"), Tints::secondaryText,
                                     sans(13), content));
    }
    for (const auto& volume : volumes) {
        auto* row = new QWidget(content);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(makeTinted(qs(volume.name + " · " + volume.fsDisplayName()), ink(),
                                    sans(13, quovary::QVFontWeight::semibold), row));
        const std::string inode = DashboardTexts::inodeLine(volume.inodeTotal, volume.inodeFree);
        // The muted tint depends on this exact wording. If inodeLine() words its unavailable case
        // differently, the line is drawn in ink like a real count, so change both together.
        lines->addWidget(makeTinted(qs(inode), inode == "Inode usage unavailable" ? Tints::secondaryText : ink(),
                                    sans(13), row));
        // Looks for the entry with exactly this volume's device name and stops at the first match:
        // "disk3s1" does not pick up the rates of "disk3". The pointer refers into inputs and is
        // used only during this call; it stays null when nothing matches.
        const metrics::VolumeRates* own = nullptr;
        for (const auto& entry : inputs.rates.volumes) {
            if (entry.bsdName == volume.bsdName) {
                own = &entry;
                break;
            }
        }
        // A matching entry does not mean its rates were measured; rateRow() still decides that for
        // read and write separately.
        if (own) {
            lines->addWidget(makeTinted(QStringLiteral("Volume block I/O · ") + qs(own->bsdName),
                                        Tints::secondaryText, sans(11), row));
            auto* rates = new QHBoxLayout;
            rates->setSpacing(24);
            rates->addWidget(rateRow(QStringLiteral("Read"), own->read, row));
            rates->addWidget(rateRow(QStringLiteral("Write"), own->write, row));
            rates->addStretch(1);
            lines->addLayout(rates);
            if (own->interval) {
                lines->addWidget(makeTinted(qs(DashboardTexts::interval(*own->interval)), Tints::secondaryText,
                                            sans(11), row));
            }
        } else {
            lines->addWidget(makeTinted(QStringLiteral("Volume I/O counters unavailable for this exact mounted device."),
                                        Tints::secondaryText, sans(11), row));
        }
        row->setAccessibleName(qs(volume.name));
        column->addWidget(row);
    }
    return card(content, this);
}

QStringList StorageDashboardMetricsView::texts() const {
    QStringList out;
    for (auto* label : findChildren<QLabel*>()) {
        // isVisibleTo(this) asks whether the label would show if this view did, so the texts can
        // be collected while the view itself is hidden. It leaves out a closed explanation and
        // replaced cards that are hidden but not yet deleted.
        if (label->isVisibleTo(this) && !label->text().isEmpty()) {
            out << label->text();
        }
    }
    return out;
}

}  // namespace zizarer
