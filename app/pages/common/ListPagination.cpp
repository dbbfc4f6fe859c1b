// SPDX-License-Identifier: MIT
#include "pages/common/StorageButton.h"
#include "pages/common/ListPagination.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace zizarer {
namespace {

// Shows which part of a list is on view and lets the user page through it. All state sits in
// m_range and m_noun; every change to them ends in refresh(), which derives the label and buttons
// afresh. Only the buttons, through go(), emit pageChanged().
constexpr double kCaptionSize = 12;

}  // namespace

ListPagination::ListPagination(const QString& noun, QWidget* parent)
    : QWidget(parent), m_noun(noun) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    m_rangeLabel = new TintedLabel(QString(), &Tints::secondaryText, this);
    layout->addWidget(m_rangeLabel, 0, Qt::AlignVCenter);
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_previous = new StorageButton(QStringLiteral("Previous"), QString(), QStringLiteral("chevron.left"), false, this);
    m_next = new StorageButton(QStringLiteral("Next"), QString(), QStringLiteral("chevron.right"), false, this);
    for (QPushButton* button : {m_previous, m_next}) {
        // Otherwise, inside a dialog, Return could press one of these buttons.
        button->setAutoDefault(false);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(m_previous, &QPushButton::clicked, this, [this] { go(m_range.previousPage()); });
    connect(m_next, &QPushButton::clicked, this, [this] { go(m_range.nextPage()); });

    restyle();
    refresh();
}

// Emits nothing, so an owner can call it in answer to pageChanged() without starting a loop.
void ListPagination::setPage(int page) {
    m_range.page = page;
    refresh();
}

void ListPagination::setTotal(int64_t total) {
    m_range.total = total;
    refresh();
}

void ListPagination::setPageSize(int pageSize) {
    m_range.pageSize = pageSize;
    refresh();
}

void ListPagination::setNoun(const QString& noun) {
    m_noun = noun;
    refresh();
}

// Returns early when the page stays the same, so the signal reports real changes only. The refresh
// comes before the signal, so listeners find the controls up to date.
void ListPagination::go(int64_t page) {
    if (page == m_range.page) {
        return;
    }
    m_range.page = page;
    refresh();
    emit pageChanged(static_cast<int>(page));
}

void ListPagination::refresh() {
    m_rangeLabel->setText(m_range.text(m_noun, locale()));
    // With a single page the buttons are hidden and the range text stays.
    const bool severalPages = m_range.hasSeveralPages();
    m_previous->setVisible(severalPages);
    m_next->setVisible(severalPages);
    m_previous->setEnabled(m_range.canGoBack());
    m_next->setEnabled(m_range.canGoForward());
    // The visible captions lack the noun; these names tell apart several paginations for a screen
    // reader.
    m_previous->setAccessibleName(QStringLiteral("Previous page of ") + m_noun);
    m_next->setAccessibleName(QStringLiteral("Next page of ") + m_noun);
}

void ListPagination::restyle() {
    const quovary::QVPalette& palette = quovary::QVTheme::paletteOf(this);
    m_rangeLabel->setFont(quovary::QVFonts::font(
        palette.sansFont, kCaptionSize, quovary::QVFontWeight::regular, false, QFont::SansSerif));
}

bool ListPagination::event(QEvent* event) {
    if (quovary::qvIsThemeEvent(event) || event->type() == QEvent::PaletteChange) {
        restyle();
    } else if (event->type() == QEvent::LocaleChange) {
        // The range text is formatted with the widget's locale, so it has to be made again.
        refresh();
    }
    return QWidget::event(event);
}

}  // namespace zizarer
