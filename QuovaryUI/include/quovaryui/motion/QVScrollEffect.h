// SPDX-License-Identifier: MIT
// The common part of the scroll-driven effects: where a view is in its scroll view.
#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace quovary {

// A controller attached to a widget inside a scroll area (a child object of
// the widget, so it dies with it). It follows scrolling, resizing and moving
// and asks the subclass to update the widget's look. A widget that is not
// (yet) inside a scroll area keeps its normal look; the area is looked up
// again when the widget is shown or gets another parent. GUI thread.
class QVScrollEffect : public QObject {
    Q_OBJECT

public:
    QWidget* target() const;
    // The scroll area the widget currently sits in, or null.
    QAbstractScrollArea* scrollArea() const { return m_area; }

    // Evaluates the effect now, without animation (tests, screenshots).
    void refresh();

protected:
    explicit QVScrollEffect(QWidget* target);

    // The widget's controller of type T, created on first use; null for a
    // null widget.
    template <class T>
    static T* attachOnce(QWidget* widget) {
        if (widget == nullptr) {
            return nullptr;
        }
        if (auto* existing = widget->findChild<T*>(QString(), Qt::FindDirectChildrenOnly)) {
            return existing;
        }
        return new T(widget);
    }

    // The widget's extent and the visible region along one axis, in the
    // viewport's coordinates.
    struct Span {
        double start = 0;
        double extent = 0;
        double visibleStart = 0;
        double visibleEnd = 0;
        bool vertical = true;
    };
    // The widget against its viewport along the area's scroll axis (vertical
    // unless the area only scrolls horizontally), or along `forceVertical`.
    std::optional<Span> span(bool forceVertical) const;

    // Updates the widget's look; `animated` is false for the first evaluation
    // and for refresh().
    virtual void evaluate(bool animated) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void findScrollArea();
    void schedule();

    QPointer<QAbstractScrollArea> m_area;
    bool m_scheduled = false;
    bool m_evaluated = false;
};

}  // namespace quovary
