// SPDX-License-Identifier: MIT
// A test aid of the real-window tests, which drive the program with real
// input events from outside: where the map's tiles and the item lists' rows
// are on the screen, the open popup menu with its entries, the focused
// folder, the selection, the cleanup list, the widget with the keyboard
// focus and the title of an open modal window, written as one JSON document to the file named by
// ZIZARER_TEST_PROBE_FILE.
#pragma once

#include <QJsonObject>
#include <QObject>

namespace zizarer {

class ExplorerModel;

// Interface thread.
class WindowProbe : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kFileVariable = "ZIZARER_TEST_PROBE_FILE";

    // Starts a probe owned by `window` when the variable is set; otherwise
    // does nothing. The file is replaced (write, then rename) whenever what
    // it says changes, checked ten times a second.
    static void installFromEnvironment(ExplorerModel& model, QWidget* window);

    // What the probe writes now.
    static QJsonObject snapshot(const ExplorerModel& model, QWidget* window);

private:
    WindowProbe(ExplorerModel& model, QWidget* window, QString path);
    void write();

    ExplorerModel& m_model;
    QWidget* m_window;
    QString m_path;
    QByteArray m_written;
};

}  // namespace zizarer
