// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVAppShell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "quovaryui/components/QVShapes.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/motion/QVMotion.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/text/QVStyledText.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {
namespace {

// Builds an application frame: a sidebar with brand, scrolling navigation and optional user row,
// and a detail pane beyond a draggable rule. The selection object decides which row is marked: a
// click writes the row's id to it, and its changed signal leads to showSelection(), which updates
// the rows. Arrow, Home and End keys go from a row to moveFocus(), which shifts keyboard focus and
// leaves the selection alone. The painted parts look up the palette whenever they measure or
// paint, so a theme event needs no stored colours refreshed.
QFont kitFont(const QString& family, double size, QVFontWeight weight, double tracking = 0) {
    QFont font = QVFonts::font(family, size, weight, false);
    if (tracking != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

int textWidth(const QFont& font, const QString& text) {
    // Rounded up, so a box of this width holds the text without losing a fraction of a pixel.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// A painted part of the shell: measures and paints again when its theme
// changes.
class ThemedPart : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Hides QWidget::palette(), so subclasses that call palette() get the theme's colours and not
    // Qt's.
    const QVPalette& palette() const { return QVTheme::paletteOf(this); }
    bool event(QEvent* event) override {
        if (qvIsThemeEvent(event)) {
            // A theme can change fonts and letter case, so the size hint may be out of date as
            // well as the pixels.
            updateGeometry();
            update();
        }
        return QWidget::event(event);
    }
};

// Paints a 24-pixel tile followed by the brand name. The tile shows the given image, or the name's
// first character on the brand colour when the image is absent or null.
class BrandRow : public ThemedPart {
public:
    BrandRow(QString brand, std::optional<QImage> mark)
        : m_brand(std::move(brand)), m_mark(std::move(mark)) {
        setFixedHeight(QVAppShell::kBrandRowHeight);
        // Assistive tools get the name as given, not in the letter case it is painted in.
        setAccessibleName(m_brand);
    }
    static QFont nameFont(const QVPalette& p) {
        return kitFont(p.displayFont, 15, QVFontWeight::semibold, -0.15);
    }
    QSize sizeHint() const override {
        const QVPalette& p = palette();
        // Margin, tile, gap, name, margin: a name 80 wide gives 18 + 24 + 10 + 80 + 18 = 150.
        // paintEvent() repeats these numbers.
        return {18 + 24 + 10 + textWidth(nameFont(p), qvCased(m_brand, p.uiLowercase)) + 18,
                QVAppShell::kBrandRowHeight};
    }
    // A minimum width of zero lets the row become narrower than its name.
    QSize minimumSizeHint() const override { return {0, QVAppShell::kBrandRowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& p = palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(18, (height() - 24) / 2.0, 24, 24);
        const QPainterPath clip = QVShapes::continuousRoundedRect(tile, 7);
        painter.save();
        painter.setClipPath(clip);
        if (m_mark && !m_mark->isNull()) {
            // Fits the whole image inside the tile: 48 by 24 becomes 24 by 12, centred, and the
            // clip rounds off any corners that reach the tile's edge.
            const QSizeF fitted = QSizeF(m_mark->size()).scaled(tile.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(tile.center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, *m_mark);
        } else {
            painter.fillPath(clip, p.brand);
            painter.setFont(kitFont(p.displayFont, 13, QVFontWeight::bold));
            painter.setPen(p.brandForeground);
            painter.drawText(tile, Qt::AlignCenter, QVAppShell::firstGrapheme(m_brand));
        }
        // Drops the clip; the name lies outside the tile and would not show with it still set.
        painter.restore();
        painter.setFont(nameFont(p));
        painter.setPen(p.foreground);
        painter.drawText(QRectF(tile.right() + 10, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, qvCased(m_brand, p.uiLowercase));
    }

private:
    QString m_brand;
    std::optional<QImage> m_mark;
};

class SectionHeading : public ThemedPart {
public:
    explicit SectionHeading(QString title) : m_title(std::move(title)) {
        setAccessibleName(m_title);
    }
    QString shown() const { return QVAppShell::headingText(m_title, palette().uiLowercase); }
    QFont headingFont() const {
        // Capitals get 0.9 of extra letter spacing and lowercase headings none. This follows the
        // same flag as shown(), so the case and the spacing change together.
        return kitFont(palette().sansFont, 11, QVFontWeight::medium,
                       palette().uiLowercase ? 0 : 0.9);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(headingFont());
        // The 10 at each side and the 6 below the text match the box in paintEvent().
        return {10 + textWidth(headingFont(), shown()) + 10,
                static_cast<int>(std::ceil(metrics.height())) + 6};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(headingFont());
        painter.setPen(palette().mutedForeground);
        const QRect box = rect().adjusted(10, 0, -10, -6);
        // Elided by the box's real width, since minimumSizeHint() allows a heading narrower than
        // its text.
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(shown(), Qt::ElideRight, box.width()));
    }

private:
    QString m_title;
};

// One item row: a plain button whose check state mirrors the selection
// (clicking does not toggle it; the shell sets it).
class NavRow : public QAbstractButton {
public:
    // The row does not know its neighbours, so it passes itself and the key to this callback.
    NavRow(QVNavItem item, std::function<void(NavRow*, int)> moveFocus)
        : m_item(std::move(item)), m_moveFocus(std::move(moveFocus)) {
        // Needed for showSelected(): setChecked() has no effect on a button that is not checkable.
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(QVAppShell::kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(m_item.label);
        setText(m_item.label);
    }
    const QVNavItem& item() const { return m_item; }

    // The check state, which sets the text and icon colours and the label's weight, changes at
    // once; the fill behind the row fades to its new value.
    void showSelected(bool selected, bool animated) {
        setChecked(selected);
        const double target = selected ? 1 : 0;
        // A running fade must stop first, or two animations would both write m_highlight. The new
        // one starts from the value reached so far, so a quick change of selection does not jump.
        if (m_animation) {
            m_animation->stop();
        }
        // A row already at its target has nothing to animate, as when the selection moves between
        // two other rows.
        if (!animated || QVMotion::reduceMotion() || m_highlight == target) {
            m_highlight = target;
            update();
            return;
        }
        m_animation =
            QVMotion::animate(this, m_highlight, target, QVMotion::state(), [this](double value) {
                m_highlight = value;
                update();
            });
    }
    double highlight() const { return m_highlight; }

    QSize sizeHint() const override {
        const QVPalette& p = QVTheme::paletteOf(this);
        // Measured in the heavier selected font, so selecting a row does not change its size hint.
        // With an icon, a label 50 wide and a count 14 wide, this gives 10 + 28 + 50 + 6 + 14 + 10
        // = 118.
        int width = 10 + (m_item.systemImage ? 18 + 10 : 0) +
                    textWidth(labelFont(p, true), qvCased(m_item.label, p.uiLowercase)) + 6;
        if (m_item.count) {
            width += textWidth(countFont(p), QString::number(*m_item.count));
        }
        return {width + 10, QVAppShell::kRowHeight};
    }
    QSize minimumSizeHint() const override { return {0, QVAppShell::kRowHeight}; }

protected:
    static QFont labelFont(const QVPalette& p, bool selected) {
        return kitFont(p.sansFont, 13, selected ? QVFontWeight::medium : QVFontWeight::regular);
    }
    static QFont countFont(const QVPalette& p) {
        QFont font = QVFonts::font(p.monoFont, 11, std::nullopt, false, QFont::Monospace);
        return font;
    }
    // A click would flip the check state here; left empty, clicking the selected row again cannot
    // unmark it.
    void nextCheckState() override {}
    bool event(QEvent* event) override {
        if (qvIsThemeEvent(event)) {
            updateGeometry();
            update();
        }
        return QAbstractButton::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            // Return and Enter click the row directly, while Space reaches the base class through
            // the default case.
            case Qt::Key_Return:
            case Qt::Key_Enter:
                click();
                return;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Home:
            case Qt::Key_End:
                // Returning without the base class leaves the key event accepted, so the scroll
                // area around the row does not act on it too.
                m_moveFocus(this, event->key());
                return;
            default:
                QAbstractButton::keyPressEvent(event);
        }
    }
    void paintEvent(QPaintEvent*) override {
        const QVPalette& p = QVTheme::paletteOf(this);
        const bool selected = isChecked();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (m_highlight > 0) {
            // The fade works through opacity: the accent colour is painted at m_highlight.
            painter.fillPath(QVShapes::continuousRoundedRect(box, 7),
                             qvOpacity(p.accent, m_highlight));
        }
        if (hasFocus()) {
            painter.setPen(QPen(p.brand, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the 1.5 pen width, so the focus ring is not cut at the widget's edge.
            painter.drawPath(
                QVShapes::continuousRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 7));
        }
        double x = 10;
        const double right = width() - 10;
        if (m_item.systemImage) {
            // The 13-pixel icon sits in an 18-pixel slot, which leaves 2.5 at each side.
            const QRectF icon(x + 2.5, (height() - 13) / 2.0, 13, 13);
            QVIcons::paint(&painter, icon, *m_item.systemImage,
                           selected ? p.brand : p.mutedForeground);
            x += 18 + 10;
        }
        // Right limit of the label, moved left when there is a count. In a row 200 wide with a
        // count 14 wide, it goes from 190 to 176 and then to 170 after the gap; with an icon the
        // label starts at 38 and has 132.
        double countLeft = right;
        if (m_item.count) {
            const QFont font = countFont(p);
            const QString text = QString::number(*m_item.count);
            countLeft = right - textWidth(font, text);
            painter.setFont(font);
            painter.setPen(p.mutedForeground);
            painter.drawText(QRectF(countLeft, 0, right - countLeft, height()),
                             Qt::AlignRight | Qt::AlignVCenter, text);
            countLeft -= 6;
        }
        const QFont font = labelFont(p, selected);
        painter.setFont(font);
        painter.setPen(selected ? p.foreground : qvOpacity(p.foreground, 0.72));
        // In a very narrow row the limit can fall left of x; the width is then zero, not negative.
        const QRectF labelBox(x, 0, std::max(0.0, countLeft - x), height());
        painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(qvCased(m_item.label, p.uiLowercase),
                                                        Qt::ElideRight, labelBox.width()));
    }

private:
    QVNavItem m_item;
    std::function<void(NavRow*, int)> m_moveFocus;
    // Strength of the selection fill: 0 unselected, 1 selected, between the two during a fade.
    double m_highlight = 0;
    // Becomes null by itself when the animation object is destroyed, so showSelected() can test it
    // before calling stop().
    QPointer<QVariantAnimation> m_animation;
};

// Paints a round avatar with the user's initials, then the name and an optional detail line,
// centred together as one block.
class UserRow : public ThemedPart {
public:
    explicit UserRow(QVShellUser user) : m_user(std::move(user)) {
        setAccessibleName(m_user.name);
        if (m_user.detail) {
            setAccessibleDescription(*m_user.detail);
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    static QFont nameFont(const QVPalette& p) {
        return kitFont(p.sansFont, 12, QVFontWeight::medium);
    }
    static QFont detailFont(const QVPalette& p) {
        return kitFont(p.sansFont, 12, QVFontWeight::regular);
    }
    QSize sizeHint() const override {
        const QVPalette& p = palette();
        double text = QFontMetricsF(nameFont(p)).height();
        if (m_user.detail) {
            text += 1 + QFontMetricsF(detailFont(p)).height();
        }
        // The height is the taller of avatar and text plus 28 of padding: 33 of text gives 61, and
        // a single line of 16 gives 56. The width counts just the name, so a longer detail may be
        // elided.
        return {18 + 28 + 10 + textWidth(nameFont(p), m_user.name) + 18,
                static_cast<int>(std::ceil(std::max(28.0, text))) + 28};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& p = palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel rule on the top edge parts this row from the list above it.
        painter.fillRect(QRectF(0, 0, width(), 1), p.border);
        const QRectF avatar(18, (height() - 28) / 2.0, 28, 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.brandSoft);
        painter.drawEllipse(avatar);
        painter.setFont(kitFont(p.sansFont, 11, QVFontWeight::semibold));
        painter.setPen(p.brand);
        painter.drawText(avatar, Qt::AlignCenter, QVAppShell::initials(m_user.name));
        const double x = avatar.right() + 10;
        const double available = std::max(0.0, width() - 18 - x);
        const QFontMetricsF nameMetrics(nameFont(p));
        double lines = nameMetrics.height();
        const QFontMetricsF detailMetrics(detailFont(p));
        if (m_user.detail) {
            // The 1 is the gap between the lines, the same as in sizeHint().
            lines += 1 + detailMetrics.height();
        }
        double y = (height() - lines) / 2;
        painter.setFont(nameFont(p));
        painter.setPen(p.foreground);
        painter.drawText(QRectF(x, y, available, nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(m_user.name, Qt::ElideRight, available));
        if (m_user.detail) {
            y += nameMetrics.height() + 1;
            painter.setFont(detailFont(p));
            painter.setPen(p.mutedForeground);
            painter.drawText(QRectF(x, y, available, detailMetrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             detailMetrics.elidedText(*m_user.detail, Qt::ElideRight, available));
        }
    }

private:
    QVShellUser m_user;
};

// A fill in one palette colour behind its children.
class Fill : public ThemedPart {
public:
    // Keeps a pointer to a palette member instead of a colour, so each paint reads that member
    // from the current theme.
    explicit Fill(QColor QVPalette::*role) : m_role(role) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().*m_role); }

private:
    QColor QVPalette::*m_role;
};

// The splitter's handle: a 1-point rule in the palette's border colour.
class RuleHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QVTheme::paletteOf(this).border);
    }
};

class ShellSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this for the handles it needs; overriding it is how the rule replaces the
    // style's own handle.
    QSplitterHandle* createHandle() override { return new RuleHandle(orientation(), this); }
};

}  // namespace

QString QVAppShell::headingText(const QString& title, bool uiLowercase) {
    // Without the lowercase flag the title is put in capitals by the default locale's rules:
    // "Reports" becomes "REPORTS".
    return uiLowercase ? qvCased(title, true) : QLocale().toUpper(title);
}

// Returns the first character as a reader sees it. A letter followed by a combining accent stays
// whole, where taking one QChar would split it.
QString QVAppShell::firstGrapheme(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary() gives -1 when it finds no boundary; the whole text is returned then.
    return text.left(end > 0 ? end : text.size());
}

// Takes the first character of up to two words: "Sales Team North" gives "ST". Repeated spaces
// yield no empty words, and a blank name gives an empty string.
QString QVAppShell::initials(const QString& name) {
    QString result;
    int taken = 0;
    for (const QString& piece : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (taken == 2) {
            break;
        }
        result += firstGrapheme(piece);
        ++taken;
    }
    return result;
}

// Widgets are created without a parent and get one from the layout or splitter they join, so the
// shell ends up owning them, detail included. A null selection leaves the rows unmarked and their
// clicks without effect; a null detail leaves its pane empty.
QVAppShell::QVAppShell(const QString& brand, std::optional<QImage> mark,
                       QList<QVNavSection> sections, QVSelection* selection,
                       std::optional<QVShellUser> user, QWidget* detail, QWidget* parent)
    : QWidget(parent), m_selection(selection) {
    m_sidebar = new Fill(&QVPalette::surface);
    m_sidebar->setMinimumWidth(kSidebarMinimum);
    m_sidebar->setMaximumWidth(kSidebarMaximum);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BrandRow(brand, std::move(mark)));

    auto* list = new QWidget;
    auto* blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(10, 12, 10, 12);
    blocks->setSpacing(22);
    auto move = [this](NavRow* from, int key) { moveFocus(from, key); };
    for (const QVNavSection& section : sections) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        if (section.title) {
            block->addWidget(new SectionHeading(*section.title));
        }
        for (const QVNavItem& item : section.items) {
            auto* row = new NavRow(item, move);
            // The id is captured by copy because item refers into sections, which is gone once the
            // constructor returns.
            connect(row, &QAbstractButton::clicked, this, [this, id = item.id] {
                if (m_selection) {
                    m_selection->setValue(id);
                }
            });
            block->addWidget(row);
            m_rows.append(row);
        }
        blocks->addLayout(block);
    }
    // Takes up the spare height, so a short list stays at the top.
    blocks->addStretch(1);
    auto* scroll = new QScrollArea;
    m_list = scroll;
    scroll->setWidget(list);
    // The list follows the viewport's width, so long labels are elided instead of running out
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both bars hidden, the list still scrolls by wheel and through ensureWidgetVisible() in
    // moveFocus().
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns this on; the list would otherwise cover the
    // sidebar's surface colour.
    list->setAutoFillBackground(false);
    // The stretch gives the list the height left over, which holds the user row at the bottom.
    column->addWidget(scroll, 1);
    if (user) {
        m_userRow = new UserRow(std::move(*user));
        column->addWidget(m_userRow);
    }

    auto* pane = new Fill(&QVPalette::background);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    if (detail != nullptr) {
        m_detail = detail;
        paneLayout->addWidget(detail);
    }

    m_splitter = new ShellSplitter(Qt::Horizontal);
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(pane);
    // With these factors a window resize goes to the detail pane while the sidebar keeps its
    // width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    if (m_selection) {
        connect(m_selection, &QVSelection::changed, this, [this] { showSelection(true); });
    }
    // Not animated, so the selected row appears already marked when the shell opens.
    showSelection(false);
}

void QVAppShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_sized) {
        // The sidebar starts at its ideal width; the splitter keeps what the
        // user drags it to afterwards.
        m_sized = true;
        // The 1 taken off is the handle's width. The lower limit keeps the pane's size positive
        // when the shell is narrower than the sidebar's ideal width.
        m_splitter->setSizes({kSidebarIdeal, std::max(1, width() - kSidebarIdeal - 1)});
    }
}

void QVAppShell::showSelection(bool animated) {
    // With no selection object or no value this is empty, and each row is unmarked.
    const std::optional<QString> selected =
        m_selection ? m_selection->value() : std::optional<QString>();
    for (QAbstractButton* button : m_rows) {
        // The cast holds because the constructor appends nothing but NavRow objects to m_rows.
        auto* row = static_cast<NavRow*>(button);
        row->showSelected(selected && *selected == row->item().id, animated);
    }
}

// Moves through the rows of all sections as one list and stops at the ends: Up on the first row
// and Down on the last stay where they are.
void QVAppShell::moveFocus(QAbstractButton* from, int key) {
    if (m_rows.isEmpty()) {
        return;
    }
    const qsizetype at = m_rows.indexOf(from);
    qsizetype to = at;
    switch (key) {
        case Qt::Key_Up:
            to = std::max<qsizetype>(0, at - 1);
            break;
        case Qt::Key_Down:
            to = std::min<qsizetype>(m_rows.size() - 1, at + 1);
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        // Key_End is the one other key that NavRow sends here.
        default:
            to = m_rows.size() - 1;
            break;
    }
    m_rows[to]->setFocus(Qt::OtherFocusReason);
    // Scrolls the newly focused row into view with a vertical margin of 12, since it may lie
    // outside the visible part of the list.
    m_list->ensureWidgetVisible(m_rows[to], 0, 12);
}

}  // namespace quovary
