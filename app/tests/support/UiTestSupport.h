// SPDX-License-Identifier: MIT
// Helpers of the widget tests: run the event loop until a condition holds or
// for a while, write a fixture file, answer a modal message box.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string_view>

#include "pages/registry/WorkspacePages.h"
#include "tests/support/AllModels.h"

namespace zizarer::uitest {

// Runs the event loop until `condition` holds or `milliseconds` pass;
// returns the condition's last answer.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// Turns the event loop one plain turn at a time (a zero-interval timer fires
// once per turn, so idle work takes one step) until `done`; returns `done`.
inline bool turnUntil(const std::function<bool()>& done) {
    for (int turn = 0; turn < 100'000 && !done(); ++turn) {
        QCoreApplication::processEvents();
    }
    return done();
}

// Runs the event loop for at least `milliseconds` (once at the least).
inline void settle(int milliseconds = 60) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// A file of `bytes` bytes at `path`, its folders created.
inline bool writeFile(const QString& path, int bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

// The id of the first node of the model's scan named `name`, or -1.
inline int64_t nodeID(const ExplorerModel& model, std::string_view name) {
    const auto& nodes = model.scan()->nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].name == name) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// The page the registered factory of `workspace` makes over `host`, as the
// window makes it (the inspector hidden); null for a workspace that shows
// the placeholder page. Each feature's tests check its pages' classes so.
inline std::unique_ptr<QWidget> registeredPage(FeatureHost& host, Workspace workspace) {
    static const InspectorBinding inspector{[] { return false; }, [](bool) {}};
    const WorkspacePage* page = WorkspacePages::shared().find(workspace);
    if (!page || !page->make) {
        return nullptr;
    }
    return std::unique_ptr<QWidget>(page->make(PageContext{host, inspector}));
}

// A menu entry's text as the owner reads it: its mnemonic marker left out
// ("Add to &Cleanup" reads "Add to Cleanup", "&&" reads "&").
inline QString entryText(const QAction* action) {
    QString text = action->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Watches for the next modal message box, keeps its text and the text of
// its default button, and presses its button titled `button`. Start it
// before the click that opens the box; the test then waits for `asked`.
class MessageBoxAnswer {
public:
    explicit MessageBoxAnswer(QString button) : m_button(std::move(button)) {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            m_timer.stop();
            asked = box->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* choice : box->buttons()) {
                if (choice->text() == m_button) {
                    choice->click();
                }
            }
        });
        m_timer.start();
    }

    QString asked;
    QString defaultButton;

private:
    QString m_button;
    QTimer m_timer;
};

// What widgetTree reads besides each widget's class, names, text (labels and
// buttons) and whether it shows.
struct WidgetTreeReading {
    bool checked = false;  // each button's checked state
    QString opaque;        // widgets of this object name: their name alone, no children
};

// Each widget under `root` in the order of the tree, one line each, indented
// by depth: for comparing a page built one way with one built another.
inline QStringList widgetTree(QWidget* root, const WidgetTreeReading& reading = {}) {
    QStringList lines;
    const std::function<void(QWidget*, int)> walk = [&](QWidget* widget, int depth) {
        const QString indent(depth, QLatin1Char(' '));
        if (!reading.opaque.isEmpty() && widget->objectName() == reading.opaque) {
            lines << indent + widget->objectName();
            return;
        }
        QString text;
        QString checked;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            if (reading.checked) {
                checked = button->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
            }
        }
        lines << QStringLiteral("%1%2 %3 %4 %5%6 %7")
                     .arg(indent, QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                          widget->accessibleName(), text, checked)
                     .arg(widget->isVisibleTo(root));
        for (QObject* child : widget->children()) {
            if (auto* inner = qobject_cast<QWidget*>(child); inner && !inner->isWindow()) {
                walk(inner, depth + 1);
            }
        }
    };
    walk(root, 0);
    return lines;
}

}  // namespace zizarer::uitest
