// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationCategoryHeader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "model/applications/ApplicationGroups.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

// Draws one category of the grouped list as a button and describes it to assistive technology. The
// category, count and state are fixed by the constructor and have no setters, so showing another
// state takes a new header; a click only emits the button's signals and flips nothing here.
// HeaderAccessible reads the state back through isExpanded() and help(), and headerFactory() hands
// Qt that interface once the first constructor has installed it.
class HeaderAccessible : public QAccessibleWidget {
public:
    explicit HeaderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        auto* header = static_cast<ApplicationCategoryHeader*>(widget());
        if (t == QAccessible::Value) {
            return header->isExpanded() ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
        }
        if (t == QAccessible::Description || t == QAccessible::Help) {
            return header->help();
        }
        // The name comes from the base class, which returns the accessible name set in the
        // constructor.
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // click() does nothing on a disabled button, so a press from assistive technology has
            // no effect during a search.
            static_cast<ApplicationCategoryHeader*>(widget())->click();
        }
    }
};

// Returning null for other classes lets Qt go on to its remaining factories. Comparing with the
// meta object's own name keeps the namespace in the match without spelling it out.
QAccessibleInterface* headerFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ApplicationCategoryHeader::staticMetaObject.className()) &&
        object->isWidgetType()) {
        return new HeaderAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

constexpr int kPadX = 4;
constexpr int kPadY = 9;
constexpr int kChevron = 12;
constexpr int kGap = 8;

}  // namespace

// A search overrides `expanded`: m_expanded is then true, so the chevron and the accessible value
// both show an open group.
ApplicationCategoryHeader::ApplicationCategoryHeader(QString category, int count, bool expanded, bool searching,
                                                     QWidget* parent)
    : QAbstractButton(parent), m_category(std::move(category)), m_count(count), m_expanded(expanded || searching),
      m_searching(searching) {
    // The initialiser of the static runs once per process, however many headers a rebuilt list
    // creates.
    static const bool installed = [] {
        QAccessible::installFactory(headerFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setEnabled(!searching);
    setAccessibleName(m_category + QStringLiteral(", ") + qs(countText(m_count, "app", "apps")));
    setToolTip(help());
    setCursor(Qt::PointingHandCursor);
}

QString ApplicationCategoryHeader::help() const {
    if (m_searching) {
        return QStringLiteral("Matching apps are expanded during search.");
    }
    return QStringLiteral("Click to ") + (m_expanded ? QStringLiteral("collapse") : QStringLiteral("expand")) +
           QStringLiteral(" this category. Categories come from app metadata.");
}

QSize ApplicationCategoryHeader::sizeHint() const {
    const QFontMetrics name(sans(13, quovary::QVFontWeight::semibold));
    // The last 80 pixels are room for the gap and the count; the width is the name's plus 108 in
    // all.
    return {kPadX * 2 + kChevron + kGap + name.horizontalAdvance(m_category) + 80, name.height() + kPadY * 2};
}

void ApplicationCategoryHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.7);
    }
    const QColor colour = Tints::secondaryText();
    const QRect area = rect().adjusted(kPadX, 0, -kPadX, 0);
    const QRectF chevron(area.left(), area.center().y() - 4.5, 9, 9);
    // The 9-pixel symbol is centred in its 12-pixel column by a shift of 1.5, so the name starts
    // at the same x in both states.
    quovary::QVIcons::paint(&painter, chevron.translated((kChevron - 9) / 2.0, 0),
                            m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), colour);
    int x = area.left() + kChevron + kGap;
    const QFont nameFont = sans(13, quovary::QVFontWeight::semibold);
    painter.setFont(nameFont);
    painter.setPen(colour);
    // Elision keeps 60 pixels free for the gap and the count. The count is then placed by the
    // width of the elided text, so it follows directly after a shortened name.
    const QString name = QFontMetrics(nameFont).elidedText(m_category, Qt::ElideRight, area.right() - x - 60);
    painter.drawText(QRect(x, area.top(), area.right() - x, area.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += QFontMetrics(nameFont).horizontalAdvance(name) + kGap;
    painter.setFont(sans(11));
    painter.drawText(QRect(x, area.top(), area.right() - x, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     qs(countText(m_count, "app", "apps")));
    if (hasFocus()) {
        painter.setOpacity(1);
        QPen ring(Tints::mint(), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 6, 6);
    }
}

}  // namespace zizarer
