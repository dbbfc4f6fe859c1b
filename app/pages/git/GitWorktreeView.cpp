// SPDX-License-Identifier: MIT
#include "pages/git/GitWorktreeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "model/git/GitWorktreeReviewModel.h"
#include "model/git/GitWorktreeSectionModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/Panel.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"
#include "pages/git/CheckoutPathLabel.h"
#include "pages/git/GitWorktreeReviewSheet.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

namespace {

// A block of checkout rows placed by the block itself: per row the path
// (taking the width left), the size and the "Review" button, 8 points apart
// and centred on the row's height; the rows 8 points apart. Its height for
// a width is kept (for the last few widths asked), so that laying out the
// list again after more rows came asks each block, not each row's labels.
class RowBlock : public QWidget {
public:
    static constexpr int kSpacing = 8;

    explicit RowBlock(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void addRow(QWidget* path, QWidget* size, QWidget* button) {
        m_rows.push_back({path, size, button});
        m_heights.fill({-1, 0});
        m_sizeHint.reset();
        m_placedWidth = -1;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Layouts ask for several widths in one pass (the hint's, the
        // column's): the last few answers are kept.
        for (const auto& [asked, height] : m_heights) {
            if (asked == width) {
                return height;
            }
        }
        int height = 0;
        for (const Row& row : m_rows) {
            height += rowHeight(row, width) + (height > 0 ? kSpacing : 0);
        }
        m_heights[m_nextHeight] = {width, height};
        m_nextHeight = (m_nextHeight + 1) % m_heights.size();
        return height;
    }
    QSize sizeHint() const override {
        if (!m_sizeHint) {
            int width = 0;
            for (const Row& row : m_rows) {
                width = std::max(width, row.path->sizeHint().width() + row.size->sizeHint().width() +
                                            row.button->sizeHint().width() + 2 * kSpacing);
            }
            m_sizeHint = QSize(width, heightForWidth(width));
        }
        return *m_sizeHint;
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The rows' places follow the width alone.
        if (event->size().width() == m_placedWidth) {
            return;
        }
        m_placedWidth = event->size().width();
        int top = 0;
        for (const Row& row : m_rows) {
            const int height = rowHeight(row, width());
            const QSize size = row.size->sizeHint();
            const QSize button = row.button->sizeHint();
            const int pathWidth = std::max(0, width() - size.width() - button.width() - 2 * kSpacing);
            row.path->setGeometry(0, top, pathWidth, height);
            row.size->setGeometry(pathWidth + kSpacing, top, size.width(), height);
            row.button->setGeometry(width() - button.width(), top + (height - button.height()) / 2, button.width(),
                                    button.height());
            top += height + kSpacing;
        }
    }

private:
    struct Row {
        QWidget* path;
        QWidget* size;
        QWidget* button;
    };
    static int rowHeight(const Row& row, int width) {
        const QSize size = row.size->sizeHint();
        const QSize button = row.button->sizeHint();
        const int pathWidth = std::max(0, width - size.width() - button.width() - 2 * kSpacing);
        return std::max({row.path->heightForWidth(pathWidth), size.height(), button.height()});
    }

    std::vector<Row> m_rows;
    int m_placedWidth = -1;
    mutable std::array<std::pair<int, int>, 4> m_heights{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    mutable size_t m_nextHeight = 0;
    mutable std::optional<QSize> m_sizeHint;
};

}  // namespace

GitWorktreeView::GitWorktreeView(FeatureHost& model, diskcore::GitRunner run,
                                 std::shared_ptr<diskcore::GitWorktreeManager> manager, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("git-worktrees"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Git worktrees"), 22, this);
    title->setAccessibleName(QStringLiteral("Git worktrees"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // The spinner sits in a place of its own size without a layout: showing
    // or hiding it lays out nothing else (the section's rows stay on show
    // while a discovery runs, and would all be placed again).
    auto* spinnerPlace = new QWidget(this);
    spinnerPlace->setFixedSize(48, 5);
    m_spinner = new QProgressBar(spinnerPlace);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setGeometry(0, 0, 48, 5);
    m_spinner->setAccessibleName(QStringLiteral("Finding Git checkouts"));
    header->addWidget(spinnerPlace, 0, Qt::AlignVCenter);
    m_refresh = new StorageButton(QStringLiteral("Refresh"), QString(), QStringLiteral("arrow.clockwise"), false, this);
    m_refresh->setObjectName(QStringLiteral("git-worktrees-refresh"));
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(makeWrappingLabel(
        QStringLiteral("Check linked checkouts in this scan, grouped by repository. Review current changes, upstream "
                       "and commit reachability before Git removes a worktree."),
        TextTone::secondary, projectCallout(), this));
    m_error = makeWrappingLabel(QString(), TextTone::yellow, sans(13), this);
    m_error->setObjectName(QStringLiteral("git-worktrees-error"));
    column->addWidget(m_error);
    m_empty = makeWrappingLabel(QStringLiteral("No Git checkouts found in this scan."), TextTone::secondary,
                                   sans(13), this);
    m_empty->setObjectName(QStringLiteral("git-worktrees-empty"));
    column->addWidget(m_empty);
    m_panels = new QVBoxLayout;
    m_panels->setSpacing(12);
    column->addLayout(m_panels);

    m_review = new GitWorktreeReviewModel(model, std::move(manager), this);
    m_section = new GitWorktreeSectionModel(model, std::move(run), this);
    connect(m_refresh, &QAbstractButton::clicked, m_section, &GitWorktreeSectionModel::discover);
    connect(m_section, &GitWorktreeSectionModel::changed, this, &GitWorktreeView::rebuild);
    connect(m_review, &GitWorktreeReviewModel::changed, this, &GitWorktreeView::followReview);
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::stagedChanged, &FeatureHost::scanChanged,
                        &FeatureHost::showCleanupChanged}) {
        connect(&model, signal, this, &GitWorktreeView::refreshButtons);
    }
    connect(&model.work(), &WorkCoordinator::changed, this, &GitWorktreeView::refreshButtons);
    rebuild();
}

GitWorktreeView::~GitWorktreeView() {
    // The sheet belongs to the window; it goes with the section, and the
    // review model (a child) releases the busy flag as it goes.
    delete m_sheet.data();
}

StorageButton* GitWorktreeView::reviewButton(const std::string& path) const {
    for (const auto& [candidate, button] : m_reviewButtons) {
        if (candidate == path) {
            return button;
        }
    }
    return nullptr;
}

void GitWorktreeView::showState() {
    const auto& groups = m_section->groups();
    m_spinner->setVisible(groups.loading);
    m_error->setVisible(groups.error.has_value());
    m_error->setText(groups.error ? qs(*groups.error) : QString());
    m_empty->setVisible(!groups.loading && groups.value.empty());
}

void GitWorktreeView::rebuild() {
    // A discovery began (a new scan, the owner's Refresh): the rows listed
    // stay on show, and go on being listed, until its list lands.
    if (m_section->groups().loading && m_shownList == m_section->lists()) {
        showState();
        refreshButtons();
        return;
    }
    // The same checkouts listed again (a rescan of the same folders): the
    // rows made stay, and a listing under way goes on where it was.
    if (!m_section->groups().loading && m_shownList >= 0 && m_section->groups().value == m_shown) {
        m_shownList = m_section->lists();
        showState();
        refreshButtons();
        return;
    }
    m_shownList = m_section->lists();
    // The rows shown go at once and are deleted a few blocks per turn (a
    // list of hundreds of rows takes tens of milliseconds to delete).
    // (The blocks go hidden with their panels.)
    for (QWidget* block : m_blocks) {
        m_retired.emplace_back(block);
    }
    m_blocks.clear();
    while (QLayoutItem* item = m_panels->takeAt(0)) {
        if (QWidget* panel = item->widget()) {
            panel->hide();
            m_retired.emplace_back(panel);  // after its blocks
        }
        delete item;
    }
    retireBlocks();
    m_reviewButtons.clear();
    refreshTextTones(this);
    showState();
    m_shown = m_section->groups().value;
    m_nextGroup = m_shown.begin();
    m_nextRow = 0;
    m_openPanel = nullptr;
    const int listing = ++m_listing;
    addRows(kRowsPerStep);
    refreshButtons();
    continueListing(listing);
}

void GitWorktreeView::continueListing(int listing) {
    if (listing != m_listing || hasAllRows()) {
        return;  // another rebuild came, or the rows are all made
    }
    QTimer::singleShot(0, this, [this, listing] {
        if (listing == m_listing && !hasAllRows()) {
            addRows(kRowsPerStep);
            continueListing(listing);
        }
    });
}

void GitWorktreeView::retireBlocks() {
    if (m_retired.empty() || m_retiring) {
        return;
    }
    m_retiring = true;
    QTimer::singleShot(0, this, [this] {
        m_retiring = false;
        for (size_t i = 0; i < kRowsPerStep && !m_retired.empty(); ++i) {
            delete m_retired.front().data();
            m_retired.pop_front();
        }
        retireBlocks();
    });
}

void GitWorktreeView::refreshNow() {
    rebuild();
    addRows(SIZE_MAX);
}

void GitWorktreeView::addRows(size_t rows) {
    const bool blocked = m_model.exclusiveWorkBlockReason().has_value();
    for (size_t made = 0; made < rows && m_nextGroup != m_shown.end();) {
        const auto& [key, candidates] = *m_nextGroup;
        if (!m_openPanel) {
            auto* content = new QWidget;
            m_openPanel = new QVBoxLayout(content);
            m_openPanel->setContentsMargins(14, 14, 14, 14);
            m_openPanel->setSpacing(8);
            auto* repository = makeWrappingLabel(qs(StorageLabels::location(key)), TextTone::secondary,
                                                 projectMonospaceCaption(), content);
            repository->setObjectName(QStringLiteral("git-worktrees-repository"));
            repository->setToolTip(qs(key));
            m_openPanel->addWidget(repository);
            auto* panel = makePanel(content, this);
            m_panels->addWidget(panel);
            refreshTextTones(panel);
        }
        // The step's rows go into a block of their own, shown as one: the
        // panel is laid out once per step, and asks each block once.
        auto* block = new RowBlock(m_openPanel->parentWidget());
        for (; made < rows && m_nextRow < candidates.size(); ++made, ++m_nextRow) {
            const auto& candidate = candidates[m_nextRow];
            auto* path = new CheckoutPathLabel(qs(candidate.path), projectCallout(), block);
            QFont digits = projectCallout();
            auto* size = makeLabel(qs(diskcore::DiskFormat::bytes(candidate.allocatedBytes)), TextTone::ink, digits,
                                   block);
            auto* review = new StorageButton(QStringLiteral("Review"), QStringLiteral("Review ") + qs(candidate.path),
                                             QString(), false, block);
            connect(review, &QAbstractButton::clicked, this, [this, candidate] { m_review->inspect(candidate); });
            review->setEnabled(!blocked);
            block->addRow(path, size, review);
            m_reviewButtons.emplace_back(candidate.path, review);
        }
        refreshTextTones(block);
        m_openPanel->addWidget(block);
        block->show();
        m_blocks.push_back(block);
        if (m_nextRow == candidates.size()) {
            ++m_nextGroup;
            m_nextRow = 0;
            m_openPanel = nullptr;
        }
    }
}

void GitWorktreeView::refreshButtons() {
    m_refresh->setEnabled(!m_section->groups().loading && !m_model.busy());
    const bool blocked = m_model.exclusiveWorkBlockReason().has_value();
    for (const auto& entry : m_reviewButtons) {
        entry.second->setEnabled(!blocked);
    }
}

void GitWorktreeView::followReview() {
    if (m_review->presented() && !m_sheet) {
        auto* sheet = new GitWorktreeReviewSheet(*m_review, window());
        m_sheet = sheet;
        // The sheet went without "Done" (its window closed): the review
        // ends now, or when its running step ends.
        connect(sheet, &QDialog::finished, m_review, [review = m_review] { review->end(); });
        refreshTextTones(sheet);
        sheet->open();
        emit sheetOpened(sheet);
    } else if (!m_review->presented() && m_sheet) {
        GitWorktreeReviewSheet* sheet = m_sheet;
        m_sheet = nullptr;
        sheet->accept();
        sheet->deleteLater();
    }
    refreshButtons();
}

}  // namespace zizarer
