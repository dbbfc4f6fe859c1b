// SPDX-License-Identifier: MIT
#include "pages/projects/ProjectLedgerAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <cmath>
#include <map>
#include <memory>

#include "pages/projects/ProjectLedgerView.h"

namespace zizarer {
namespace {

const QString kBarName = QStringLiteral("Candidate artifact footprint relative to largest project");

// Turns a rectangle in viewport coordinates into the screen coordinates that accessibility clients
// expect. With the viewport at (100, 200), a corner at (0, 76) becomes (100, 276) and the size
// stays. Without a view or an area the result is empty.
QRect onScreen(const ProjectLedgerView* view, const QRect& inViewport) {
    if (!view || inViewport.isEmpty()) {
        return {};
    }
    return QRect(view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// What a row or its bar reads of the ledger: the view, while it lives.
class LedgerPart : public QAccessibleInterface {
public:
    // Stores a position, not a project: after the ledger is reordered, the same object answers for
    // whichever project stands at that row.
    LedgerPart(ProjectLedgerView* view, int row) : m_view(view), m_row(row) {}

    // A client can hold a part longer than its row exists. The part turns invalid when the view is
    // destroyed or the list becomes too short, and valid again if the list grows back.
    bool isValid() const override { return m_view && m_row < m_view->rowCount(); }
    // Rows and bars are painted, not widgets, so there is no QObject to name. This is why they are
    // registered by hand and found by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QAccessibleInterface* ledger() const { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QModelIndex index() const { return m_view ? m_view->model()->index(m_row, 0) : QModelIndex(); }

    // Becomes null by itself when the view is destroyed; the parts may still be asked after that,
    // so each use checks it first.
    QPointer<ProjectLedgerView> m_view;
    int m_row;
};

class FootprintBar : public LedgerPart, public QAccessibleValueInterface {
public:
    using LedgerPart::LedgerPart;

    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        // The row is reached through the list instead of a stored pointer, so a row past the end
        // of a shortened list gives null.
        QAccessibleInterface* list = ledger();
        return list ? list->child(m_row) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return kBarName;
        }
        if (t == QAccessible::Value) {
            // Rounded for reading out: a fraction of 0.256 is spoken as "26%", while
            // currentValue() gives 25.6.
            return QString::number(std::lround(percent())) + QLatin1Char('%');
        }
        return {};
    }
    QRect rect() const override { return onScreen(m_view, m_view ? m_view->footprintRect(m_row) : QRect()); }
    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !m_view || !m_view->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast picks the value part of this object. Because of the multiple inheritance its
        // address can differ from that of the object itself, and a void pointer could not be
        // corrected later.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }

    QVariant currentValue() const override { return percent(); }
    // The bar only reports, in line with the readOnly state, so a value set from outside is
    // dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    double percent() const { return m_view ? m_view->footprintFractionAt(m_row) * 100.0 : 0.0; }
};

class LedgerRow : public LedgerPart, public QAccessibleActionInterface {
public:
    LedgerRow(ProjectLedgerView* view, int row) : LedgerPart(view, row) {
        // Registration hands the bar to Qt's accessibility cache, and the row keeps only the id.
        // The destructor gives it back through that id, which also deletes the bar.
        m_bar = QAccessible::registerAccessibleInterface(new FootprintBar(view, row));
    }
    ~LedgerRow() override { QAccessible::deleteAccessibleInterface(m_bar); }

    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* bar = child(0);
        // Takes screen coordinates, as rect() returns them. A point on the card but off the bar
        // gives null, meaning that the row itself was hit.
        return bar && bar->rect().contains(x, y) ? bar : nullptr;
    }
    QAccessibleInterface* parent() const override { return ledger(); }
    QAccessibleInterface* child(int at) const override {
        return at == 0 ? QAccessible::accessibleInterface(m_bar) : nullptr;
    }
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compared by id, because the cache knows interfaces by that. uniqueId() takes a non-const
        // pointer, hence the cast.
        return child && QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)) == m_bar ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        // The model composes the summary under AccessibleTextRole; other kinds of text are empty.
        return t == QAccessible::Name ? index().data(Qt::AccessibleTextRole).toString() : QString();
    }
    QRect rect() const override { return onScreen(m_view, m_view ? m_view->visualRect(index()) : QRect()); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.focusable = true;
        // Reported before anything is read from the view, since the lines below use it unchecked.
        if (!m_view) {
            state.invalid = true;
            return state;
        }
        state.selected = m_view->selectionModel()->isSelected(index());
        // Keyboard focus and selection are separate: a row can be the selected project while the
        // focus is elsewhere, so this needs both the view's focus and the current index.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == index();
        state.invisible = !m_view->isVisible();
        state.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(index()));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The client may act on a row that has gone in the meantime; an unknown action name is
        // ignored as well.
        if (name == pressAction() && isValid()) {
            // Makes the row current and then emits the signal that Space also raises, so a press
            // from a screen reader reaches projectPressed by the same route.
            m_view->setCurrentIndex(index());
            emit m_view->activated(index());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAccessible::Id m_bar = 0;
};

// The ledger: its rows, made once per row index and read live.
class LedgerAccessible : public QAccessibleWidget {
public:
    explicit LedgerAccessible(ProjectLedgerView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~LedgerAccessible() override {
        // Deleting a row's interface also removes its bar, through the row's destructor.
        for (const auto& [row, id] : m_rows) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return view()->rowCount(); }
    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= childCount()) {
            return nullptr;
        }
        // Rows are made at the first request and kept for later ones. If five were read and the
        // ledger shrinks to three, entries 3 and 4 remain in the map, but the range check above
        // hides them until the list grows again.
        auto at = m_rows.find(row);
        if (at == m_rows.end()) {
            at = m_rows.emplace(row, QAccessible::registerAccessibleInterface(new LedgerRow(view(), row))).first;
        }
        return QAccessible::accessibleInterface(at->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessible::Id id = child ? QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)) : 0;
        for (const auto& [row, rowID] : m_rows) {
            // The second test leaves out kept rows that lie past the present end, so the answer
            // agrees with child().
            if (rowID == id && row < childCount()) {
                return row;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while indexAt() works in those of the viewport.
        const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(point);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return view()->hasFocus() && view()->currentIndex().isValid() ? child(view()->currentIndex().row())
                                                                       : nullptr;
    }

private:
    // The cast holds because ledgerFactory() makes this interface only for a ProjectLedgerView.
    ProjectLedgerView* view() const { return static_cast<ProjectLedgerView*>(widget()); }

    // Mutable because child() is const in Qt's interface and yet has to remember the rows it
    // makes.
    mutable std::map<int, QAccessible::Id> m_rows;
};

QAccessibleInterface* ledgerFactory(const QString& className, QObject* object) {
    // Qt offers the class names of an object from its own class upwards, so a null answer passes
    // the object on to other factories or to the interface of a base class.
    if (className == QLatin1String(ProjectLedgerView::staticMetaObject.className()) && object->isWidgetType()) {
        return new LedgerAccessible(static_cast<ProjectLedgerView*>(object));
    }
    return nullptr;
}

}  // namespace

void installProjectLedgerAccessibility() {
    // The static is initialised once, however many views call this, so the factory is not
    // installed again by each new ledger.
    static const bool installed = [] {
        QAccessible::installFactory(ledgerFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace zizarer
