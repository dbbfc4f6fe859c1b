// SPDX-License-Identifier: MIT
#include "pages/common/DecorativeWidget.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace zizarer {
namespace {

// Hides drawings from screen readers by giving them an accessible interface without text, role or
// children. The DecorativeWidget constructor registers a factory that Qt calls when it needs an
// interface for an object.
class DecorationAccessible : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QString text(QAccessible::Text) const override { return {}; }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* decorationFactory(const QString& className, QObject* object) {
    // Qt tries an object's class name, then its base classes' names, so subclasses are matched
    // here too; null leaves other objects to other factories.
    if (className == QLatin1String(DecorativeWidget::staticMetaObject.className()) &&
        object->isWidgetType()) {
        return new DecorationAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

DecorativeWidget::DecorativeWidget(QWidget* parent) : QWidget(parent) {
    // The static initialiser registers the factory once, however many widgets are made.
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace zizarer
