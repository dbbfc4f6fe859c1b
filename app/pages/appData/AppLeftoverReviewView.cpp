// SPDX-License-Identifier: MIT
#include "pages/appData/AppLeftoverReviewView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "pages/common/AppColors.h"
#include "pages/common/RowText.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

// Shows a review result as a list of records with a detail panel for the inspected one. setResult
// stores the result and rebuilds the rows, while inspect stores a path; both then run
// markInspected and showDetail, so highlight and detail follow the same stored path. Row content
// reaches the painting delegate through the item roles defined here. The action buttons look the
// record up when clicked and pass it to the callbacks given at construction.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kInspectedRole = Qt::UserRole + 2;
constexpr int kSymbolRole = Qt::UserRole + 3;
constexpr int kNameRole = Qt::UserRole + 4;
constexpr int kLineRole = Qt::UserRole + 5;  // category and status
constexpr int kSizeRole = Qt::UserRole + 6;
constexpr int kRowHeight = 64;
constexpr const char* kCandidateSentence =
    "No matching app was found in the checked folders. Ownership, current use and recoverability are unknown.";

// Plain text is forced because a label otherwise guesses the format: a folder name containing
// something like <b> would be taken as markup instead of being shown as it is.
QLabel* wrapped(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    QLabel* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString checkedText(const std::optional<diskcore::Date>& date) {
    if (!date) {
        return QStringLiteral("unknown");
    }
    // Qt counts in milliseconds, so 1.5 seconds becomes 1500; any fraction of a millisecond is cut
    // off by the cast. The result is shown in local time and in the user's short format.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date->unixSeconds() * 1000.0));
    return QLocale().toString(time.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
           QLocale().toString(time.time(), QLocale::ShortFormat);
}

QString statusSymbol(AppLeftoverRecord::Status status) {
    return status == AppLeftoverRecord::Status::protectedData ? QStringLiteral("shield")
                                                              : QStringLiteral("questionmark.folder");
}

// One record's row: the status symbol in mint, the name (semibold, cut in
// the middle) over its category and status, the size bound at the end; the
// inspected row tinted mint, the others on the canvas; a mint line below.
class RecordRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for each row, which the list's uniform item sizes rely on. setResult
    // computes the list height from the same 64 pixels, so change both together.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {240, kRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor tint = Tints::mint();
        tint.setAlphaF(0.08f);
        painter->fillRect(option.rect, AppColors::canvas());
        // The base class paint is not called, so the style's own selection look does not appear.
        // The highlight comes from this role alone, which markInspected must keep current.
        if (index.data(kInspectedRole).toBool()) {
            painter->fillRect(option.rect, tint);
        }
        const QRect area = option.rect.adjusted(10, 10, -10, -10);
        quovary::QVIcons::paint(painter, QRectF(area.left(), area.center().y() - 8, 16, 16),
                                index.data(kSymbolRole).toString(), Tints::mint());
        const QFont sizeFont = monoFont(11);
        const QString size = index.data(kSizeRole).toString();
        const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
        const int x = area.left() + 26;
        // Leaves a 10 pixel gap before the size. In a row 300 wide starting at 0, the area runs
        // from 10 to 289 and x is 36; a size text 80 wide leaves 289 - 80 - 10 - 36 = 163 for the
        // name. In a very narrow row the result is held at 0 rather than going negative.
        const int textWidth = std::max(0, area.right() - sizeWidth - 10 - x);
        drawTwoLines(painter, QRect(x, area.top(), textWidth, area.height()),
                     {index.data(kNameRole).toString(), sans(13, quovary::QVFontWeight::semibold), AppColors::ink(),
                      Qt::ElideMiddle},
                     {index.data(kLineRole).toString(), sans(11), Tints::secondaryText()});
        painter->setFont(sizeFont);
        painter->drawText(QRect(area.right() - sizeWidth, area.top(), sizeWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        QColor line = Tints::mint();
        line.setAlphaF(0.14f);
        painter->setPen(QPen(line, 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        // Keyboard focus needs its own outline, since the inspected tint says nothing about
        // whether the list has the focus.
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(Tints::mint(), 1.5));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 4, 4);
        }
        painter->restore();
    }
};

}  // namespace

QString appLeftoverStatusLabel(AppLeftoverRecord::Status status) {
    switch (status) {
    case AppLeftoverRecord::Status::protectedData: return QStringLiteral("Protected");
    case AppLeftoverRecord::Status::unidentified: return QStringLiteral("Ownership unknown");
    case AppLeftoverRecord::Status::unattributedCandidate: return QStringLiteral("Unattributed candidate");
    }
    // Reached only for a value outside the enumerators above; having no default case lets the
    // compiler warn when a new status is added.
    return {};
}

AppLeftoverReviewView::AppLeftoverReviewView(Action onInspect, Action onReview, QWidget* parent)
    : QWidget(parent), m_onInspect(std::move(onInspect)), m_onReview(std::move(onReview)) {
    setObjectName(QStringLiteral("app-leftover-review"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(makeLabel(QStringLiteral("App data to review"), TextTone::ink,
                                sans(20, quovary::QVFontWeight::semibold), this));
    column->addWidget(wrapped(QStringLiteral("Compare app data folders with the apps installed on this computer. "
                                             "Unattributed means no match was found; ownership and removal safety "
                                             "remain unknown. Nothing is selected automatically."),
                              TextTone::secondary, sans(13), this));
    m_reference = wrapped({}, TextTone::secondary, sans(11), this);
    column->addWidget(m_reference);
    m_coverage = wrapped({}, TextTone::yellow, sans(13), this);
    column->addWidget(m_coverage);
    m_scanWarning = wrapped(QStringLiteral("Scan coverage is partial. Allocated upper bounds are unknown."),
                            TextTone::yellow, sans(13), this);
    column->addWidget(m_scanWarning);
    m_empty = wrapped(QStringLiteral("No eligible direct app data roots in this scan."), TextTone::secondary, sans(13),
                      this);
    m_empty->setContentsMargins(0, 20, 0, 20);
    column->addWidget(m_empty);
    m_list = new QListWidget(this);
    m_list->setAccessibleName(QStringLiteral("App data items"));
    m_list->setUniformItemSizes(true);
    // The list does not take ownership of a delegate, so making it the parent is what gets the
    // delegate deleted.
    m_list->setItemDelegate(new RecordRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(m_list);
    // Covers arrow keys as well as clicks on another row. The item is null when the list no longer
    // has a current one, and the inspected path is then left alone.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) {
            inspect(item->data(kPathRole).toString().toStdString());
        }
    });
    // Clicking the row that is already current does not emit currentItemChanged, so this
    // connection is needed to inspect it again.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        inspect(item->data(kPathRole).toString().toStdString());
    });

    m_detail = new QWidget(this);
    m_detail->setMaximumWidth(720);
    auto* detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(10);
    m_detailName = wrapped({}, TextTone::mint, sans(15, quovary::QVFontWeight::semibold), m_detail);
    detail->addWidget(m_detailName);
    m_detailText = wrapped({}, TextTone::ink, sans(13), m_detail);
    detail->addWidget(m_detailText);
    detail->addWidget(wrapped(QStringLiteral("Allocated upper bound is scanned disk allocation, not reclaimable space."),
                              TextTone::secondary, sans(11), m_detail));
    m_disclosure = new QPushButton(QStringLiteral("▸ Matching evidence and limits"), m_detail);
    m_disclosure->setFlat(true);
    m_disclosure->setCheckable(true);
    m_disclosure->setAccessibleName(QStringLiteral("Matching evidence and limits"));
    detail->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_evidence = wrapped({}, TextTone::secondary, sans(11), m_detail);
    // Has to match the button's unchecked start, because toggled fires only on a change.
    // showDetail leaves the button alone, so an opened disclosure stays open when another record
    // is inspected.
    m_evidence->setVisible(false);
    detail->addWidget(m_evidence);
    connect(m_disclosure, &QPushButton::toggled, this, [this](bool open) {
        m_disclosure->setText(open ? QStringLiteral("▾ Matching evidence and limits")
                                   : QStringLiteral("▸ Matching evidence and limits"));
        m_evidence->setVisible(open);
    });
    auto* actions = new QHBoxLayout;
    m_inspect = new StorageButton(QStringLiteral("Inspect in scan"), {}, {}, false, m_detail);
    m_review = new StorageButton(QStringLiteral("Request cleanup review"), {}, {}, false, m_detail);
    actions->addWidget(m_inspect);
    actions->addWidget(m_review);
    actions->addStretch(1);
    detail->addLayout(actions);
    column->addWidget(m_detail);
    connect(m_inspect, &QAbstractButton::clicked, this, [this] {
        // The record is looked up at click time rather than captured, because setResult replaces
        // the stored records.
        if (const auto* record = inspectedRecord()) {
            m_onInspect(*record);
        }
    });
    connect(m_review, &QAbstractButton::clicked, this, [this] {
        if (const auto* record = inspectedRecord()) {
            m_onReview(*record);
        }
    });
    // Must come last, since it touches the widgets created above. The empty result hides the list
    // and the detail and shows the note that there are no roots.
    setResult({}, false);
}

void AppLeftoverReviewView::setResult(const AppLeftoverReviewResult& result, bool reviewEnabled) {
    // Stored before anything else because showDetail, called at the end, searches m_result. The
    // inspected path is not reset, so a record with the same path stays open across a new result.
    m_result = result;
    m_reviewEnabled = reviewEnabled;
    m_reference->setText(QStringLiteral("App folders: ") +
                         qs(diskcore::completenessWord(result.inventoryCompleteness)) + QStringLiteral(" · checked ") +
                         checkedText(result.inventoryCheckedAt) + QStringLiteral(" · Flatpak apps: ") +
                         qs(diskcore::completenessWord(result.flatpakCompleteness)));
    // The note shows when absence cannot be judged or only Flatpak evidence counts. If both hold,
    // the Flatpak wording wins.
    m_coverage->setVisible(!result.absenceEvidenceAvailable || result.flatpakEvidenceOnly);
    m_coverage->setText(result.flatpakEvidenceOnly
                            ? QStringLiteral("Only Flatpak app data can be offered: other apps are not all identifiable.")
                            : QStringLiteral("Reference coverage is insufficient. No absence-based candidates are "
                                             "offered."));
    m_scanWarning->setVisible(result.scanIncomplete);
    m_empty->setVisible(result.records.empty());
    m_list->setVisible(!result.records.empty());
    // Keeps the rebuild from reaching the currentItemChanged handler, which would call inspect and
    // could replace the stored path halfway through.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const auto& record : result.records) {
        // Tests whether a bound exists, not its value, so a bound of 0 is shown as a size and not
        // as unknown.
        const QString size = record.allocatedUpperBound
                                 ? qs(diskcore::DiskFormat::bytes(*record.allocatedUpperBound)) +
                                       QStringLiteral(" upper bound")
                                 : QStringLiteral("Size unknown");
        const QString line = qs(record.category) + QStringLiteral(" · ") + appLeftoverStatusLabel(record.status);
        // Passing the list as parent appends the item and gives the list ownership. The delegate
        // paints from the roles below, not from this combined text.
        auto* item = new QListWidgetItem(qs(record.name) + QStringLiteral("\n") + line + QStringLiteral("  —  ") + size,
                                         m_list);
        item->setData(kPathRole, qs(record.path));
        item->setData(kNameRole, qs(record.name));
        item->setData(kLineRole, line);
        item->setData(kSizeRole, size);
        item->setData(kSymbolRole, statusSymbol(record.status));
        item->setToolTip(qs(record.path));
        item->setData(Qt::AccessibleTextRole, qs(record.name) + QStringLiteral(", ") + appLeftoverStatusLabel(record.status));
    }
    markInspected();
    // Three records give 192 pixels; five would need 320 and are held at 280, so the list scrolls.
    // This follows the row height returned by the delegate.
    m_list->setFixedHeight(std::min<int>(64 * static_cast<int>(result.records.size()), 280));
    showDetail();
}

// The path is stored even if no current record has it. No row is then marked and the detail stays
// hidden, until a later result contains that path.
void AppLeftoverReviewView::inspect(const std::string& path) {
    m_inspected = path;
    markInspected();
    showDetail();
}

void AppLeftoverReviewView::markInspected() {
    // The highlight and the selection (what screen readers announce) follow
    // the inspected path, whoever set it.
    const QSignalBlocker blocker(m_list);
    QListWidgetItem* inspected = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        // Only the first row with the path counts, so duplicates cannot produce two highlights.
        // The role is written on every row, which also clears the previous highlight.
        const bool on = m_inspected && item->data(kPathRole).toString() == qs(*m_inspected) && !inspected;
        item->setData(kInspectedRole, on);
        if (on) {
            inspected = item;
        }
    }
    if (inspected) {
        // With signals blocked, this does not trigger currentItemChanged, which would call inspect
        // and come straight back here.
        m_list->setCurrentItem(inspected);
        inspected->setSelected(true);
    } else {
        m_list->clearSelection();
    }
    m_list->viewport()->update();
}

// Returns null when nothing is inspected or the path is not in the current result. The pointer
// refers into m_result, so it must not be kept past the next setResult.
const AppLeftoverRecord* AppLeftoverReviewView::inspectedRecord() const {
    if (!m_inspected) {
        return nullptr;
    }
    for (const auto& record : m_result.records) {
        if (record.path == *m_inspected) {
            return &record;
        }
    }
    return nullptr;
}

void AppLeftoverReviewView::showDetail() {
    const AppLeftoverRecord* record = inspectedRecord();
    m_detail->setVisible(record != nullptr);
    if (!record) {
        return;
    }
    const bool candidate = record->status == AppLeftoverRecord::Status::unattributedCandidate;
    m_detailName->setText(qs(record->name));
    // A candidate gets the fixed cautious sentence; its own reason is still the first line of the
    // evidence text below.
    m_detailText->setText(candidate ? QString::fromUtf8(kCandidateSentence) : qs(record->reason));
    QStringList lines{qs(record->reason)};
    for (const auto& line : record->evidence) {
        lines << qs(line);
    }
    for (const auto& line : record->unknowns) {
        lines << qs(line);
    }
    m_evidence->setText(lines.join(QStringLiteral("\n")));
    // Cleanup review is offered only for an unattributed candidate, and only if the result says
    // that absence can be judged. m_reviewEnabled then decides whether the visible button can be
    // clicked; the inspect button does not depend on it.
    m_review->setVisible(candidate && m_result.absenceEvidenceAvailable);
    m_review->setEnabled(m_reviewEnabled);
}

}  // namespace zizarer
