// SPDX-License-Identifier: MIT
#include "shell/WindowProbe.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <cstdio>

#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/UiText.h"
#include "pages/map/DiskMapCanvas.h"

namespace zizarer {

namespace {

// Enough of a list or a map for a test's small fixture.
constexpr int kMostItems = 50;

// A node id is its index in the loaded scan's `nodes`. With three nodes, ids 0 to 2 give a name,
// while 3, -1 and an absent id give an empty string, as does having no scan. The sign is tested
// before the cast to `size_t`, because -1 would otherwise turn into a huge index.
QString nodeName(const ExplorerModel& model, std::optional<int64_t> id) {
    const auto& scan = model.scan();
    if (!scan || !id || *id < 0 || static_cast<size_t>(*id) >= scan->nodes.size()) {
        return {};
    }
    return qs(StorageLabels::component(scan->nodes[static_cast<size_t>(*id)].name));
}

QJsonObject place(const QString& name, const QPoint& global) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("x"), global.x()}, {QStringLiteral("y"), global.y()}};
}

QJsonArray tiles(const ExplorerModel& model, QWidget* window) {
    QJsonArray out;
    for (DiskMapCanvas* canvas : window->findChildren<DiskMapCanvas*>()) {
        if (!canvas->isVisible()) {
            continue;
        }
        const auto& items = model.visible();
        // The limit counts the items looked at, not the tiles written, so items without a visible
        // point use it up too.
        for (size_t i = 0; i < items.size() && i < kMostItems; ++i) {
            const auto point = canvas->pointOf(items[i].id);
            // `pointOf` may have no point for an item. The one it gives is in the canvas's own
            // coordinates, so it is checked against the part of the canvas that is showing and
            // then mapped to the screen, where outside input events are aimed.
            if (point && canvas->visibleRegion().contains(point->toPoint())) {
                out.append(place(qs(StorageLabels::component(items[i].name)), canvas->mapToGlobal(point->toPoint())));
            }
        }
    }
    return out;
}

QJsonArray rows(QWidget* window) {
    QJsonArray out;
    for (QListView* list : window->findChildren<QListView*>()) {
        if (!list->isVisible() || !list->model()) {
            continue;
        }
        // Rows are counted from the top of the model, so the limit covers rows 0 to 49 wherever
        // the list is scrolled.
        for (int row = 0; row < list->model()->rowCount() && row < kMostItems; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // `visualRect` answers in the viewport's coordinates, not the list's. The visibility
            // test and the mapping to the screen below both go through the viewport for that
            // reason.
            const QRect rect = list->visualRect(index);
            if (!list->viewport()->visibleRegion().contains(rect.center())) {
                continue;
            }
            QJsonObject entry = place(index.data().toString(), list->viewport()->mapToGlobal(rect.center()));
            entry.insert(QStringLiteral("list"), list->objectName());
            out.append(entry);
        }
    }
    return out;
}

// The active popup belongs to the whole application, so this takes no window. A popup that is not
// a `QMenu`, such as a combo box's list, gives JSON null just as no popup does.
QJsonValue openMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) {
        return QJsonValue::Null;
    }
    QJsonArray entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) {
            continue;
        }
        // The text as the owner reads it, without the mnemonic's marker.
        QJsonObject entry = place(shownText(action->text()), menu->mapToGlobal(menu->actionGeometry(action).center()));
        // Disabled entries stay in the list and are told apart by this flag; only separators and
        // hidden actions are left out.
        entry.insert(QStringLiteral("enabled"), action->isEnabled());
        entries.append(entry);
    }
    return QJsonObject{{QStringLiteral("name"), menu->objectName()}, {QStringLiteral("entries"), entries}};
}

}  // namespace

void WindowProbe::installFromEnvironment(ExplorerModel& model, QWidget* window) {
    const QString path = qEnvironmentVariable(kFileVariable);
    if (!path.isEmpty()) {
        // The probe is not leaked: its constructor passes `window` to `QObject` as the parent,
        // which deletes it.
        new WindowProbe(model, window, path);
    }
}

// The timer is a child of the probe, so the polling ends when the probe goes. Nothing is written
// here; the first file appears after the first interval.
WindowProbe::WindowProbe(ExplorerModel& model, QWidget* window, QString path)
    : QObject(window), m_model(model), m_window(window), m_path(std::move(path)) {
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &WindowProbe::write);
    timer->start();
}

// The names go through `nodeName`, so no selection reads as an empty string. `focusWidget` is
// empty both when nothing has the focus and when the focused widget has no object name, whereas
// `menu` and `modal` are null when there is none.
QJsonObject WindowProbe::snapshot(const ExplorerModel& model, QWidget* window) {
    QJsonArray staged;
    for (int64_t id : model.staged()) {
        staged.append(nodeName(model, id));
    }
    const QWidget* focus = QApplication::focusWidget();
    return {{QStringLiteral("folder"), nodeName(model, model.focus())},
            {QStringLiteral("selected"), nodeName(model, model.selected())},
            {QStringLiteral("staged"), staged},
            {QStringLiteral("focusWidget"), focus ? focus->objectName() : QString()},
            {QStringLiteral("tiles"), tiles(model, window)},
            {QStringLiteral("rows"), rows(window)},
            {QStringLiteral("menu"), openMenu()},
            {QStringLiteral("modal"), QApplication::activeModalWidget()
                                          ? QApplication::activeModalWidget()->windowTitle()
                                          : QJsonValue(QJsonValue::Null)}};
}

void WindowProbe::write() {
    // Starting from the top-level window lets the search find canvases and lists anywhere in it.
    // `QJsonObject` keeps its keys sorted, so an unchanged state gives the same bytes and the
    // comparison below can skip the write.
    const QByteArray text = QJsonDocument(snapshot(m_model, m_window->window())).toJson(QJsonDocument::Compact);
    if (text == m_written) {
        return;
    }
    // The temporary file sits beside the target, so the rename stays within one directory and a
    // reader finds either the old document or the new one, not half of one.
    const QString temporary = m_path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        return;
    }
    // Closing flushes what `QFile` still buffers; renaming first could put an incomplete file in
    // place.
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) == 0) {
        // Remembered only after the rename has worked. After a failure at any earlier step
        // `m_written` still differs from the state, so the next tick tries again.
        m_written = text;
    }
}

}  // namespace zizarer
