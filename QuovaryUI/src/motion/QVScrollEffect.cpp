// SPDX-License-Identifier: MIT
#include "quovaryui/motion/QVScrollEffect.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace quovary {

// Watches a widget and the nearest scroll area around it, and calls evaluate() when its place in
// the viewport may have changed. Scroll bar signals and widget events lead to schedule(), which
// merges them into one call from the event loop, while refresh() evaluates at once. The object is
// a child of its target, and target() relies on that.
QVScrollEffect::QVScrollEffect(QWidget* target) : QObject(target) {
    target->installEventFilter(this);
    findScrollArea();
    schedule();
}

QWidget* QVScrollEffect::target() const {
    return static_cast<QWidget*>(parent());
}

void QVScrollEffect::findScrollArea() {
    QAbstractScrollArea* found = nullptr;
    for (QWidget* w = target()->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            found = area;
            break;
        }
    }
    // Stopping here for the same area keeps its signals from being connected twice.
    if (found == m_area) {
        return;
    }
    if (m_area) {
        m_area->horizontalScrollBar()->disconnect(this);
        m_area->verticalScrollBar()->disconnect(this);
        m_area->viewport()->removeEventFilter(this);
    }
    m_area = found;
    if (m_area) {
        for (QScrollBar* bar : {m_area->horizontalScrollBar(), m_area->verticalScrollBar()}) {
            connect(bar, &QScrollBar::valueChanged, this, &QVScrollEffect::schedule);
            connect(bar, &QScrollBar::rangeChanged, this, &QVScrollEffect::schedule);
        }
        m_area->viewport()->installEventFilter(this);
    }
}

void QVScrollEffect::schedule() {
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    // Deferring also keeps the constructor from reaching evaluate() before the subclass is built.
    // The context object cancels the call if this is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        // False the first time, so the widget takes its first state without animation.
        evaluate(m_evaluated);
        m_evaluated = true;
    });
}

void QVScrollEffect::refresh() {
    findScrollArea();
    evaluate(false);
    m_evaluated = true;
}

bool QVScrollEffect::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
            // The filter sits on the viewport too, but only the target's own events call for a new
            // search.
            if (watched == target()) {
                findScrollArea();
            }
            schedule();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            schedule();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

std::optional<QVScrollEffect::Span> QVScrollEffect::span(bool forceVertical) const {
    if (!m_area) {
        return std::nullopt;
    }
    QWidget* viewport = m_area->viewport();
    QWidget* widget = target();
    // mapTo() needs the viewport to be an ancestor of the widget.
    if (!viewport->isAncestorOf(widget)) {
        return std::nullopt;
    }
    const QPoint origin = widget->mapTo(viewport, QPoint(0, 0));
    // The horizontal axis is used only when the content scrolls sideways and not up and down.
    const bool onlyHorizontal =
        m_area->horizontalScrollBar()->maximum() > 0 && m_area->verticalScrollBar()->maximum() == 0;
    Span result;
    result.vertical = forceVertical || !onlyHorizontal;
    if (result.vertical) {
        result.start = origin.y();
        result.extent = widget->height();
        result.visibleEnd = viewport->height();
    } else {
        result.start = origin.x();
        result.extent = widget->width();
        result.visibleEnd = viewport->width();
    }
    return result;
}

}  // namespace quovary
