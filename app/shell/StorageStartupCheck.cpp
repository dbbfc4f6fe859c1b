// SPDX-License-Identifier: MIT
#include "shell/StorageStartupCheck.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"

namespace zizarer {
namespace {

// Waits for a start-up scan to settle, then turns the outcome into an exit status.
// windowAppeared() drives this from a timer on the model. Once the wait is over, failure() gives
// the verdict as text, where an empty string means success, and verify() reduces the same verdict
// to 0 or 1 without waiting. The two flags are process-wide: g_enabled is just held for callers
// and does not gate the check, while g_started lets it run once.
bool g_enabled = false;
bool g_started = false;

QWidget* mainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == QStringLiteral("zizarer")) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

bool StorageStartupCheck::enabled() { return g_enabled; }

void StorageStartupCheck::setEnabled(bool enabled) { g_enabled = enabled; }

int StorageStartupCheck::verify(const FeatureHost& model, const QStringList& arguments) {
    return failure(model, arguments).isEmpty() ? 0 : 1;
}

QString StorageStartupCheck::failure(const FeatureHost& model, const QStringList& arguments) {
    if (model.isScanning()) {
        return QStringLiteral("the scan was still running");
    }
    if (arguments.contains(QStringLiteral("--scan")) && !model.scan()) {
        // The alert's sentence says why, else the status line.
        const std::string why = model.message().value_or(model.progress());
        return QStringLiteral("no scan was loaded: ") + QString::fromStdString(why);
    }
    return mainWindow() ? QString() : QStringLiteral("the main window was not shown");
}

void StorageStartupCheck::windowAppeared(FeatureHost& model, const QStringList& arguments,
                                         std::function<void(int)> finish) {
    if (g_started) {
        return;
    }
    g_started = true;
    // The task lives as a child of the model and ends with it.
    auto* timer = new QTimer(&model);
    timer->setSingleShot(true);
    auto sleeps = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &model, [timer, sleeps, &model, arguments, finish] {
        // The first sleep is 0.3 s; then up to 100 sleeps of 0.1 s while a
        // scan runs, the 100th ending the wait without looking.
        if (model.isScanning() && *sleeps < 100) {
            ++*sleeps;
            timer->start(100);
            return;
        }
        // This runs inside the timer's own signal, so the deletion has to wait for the event loop.
        timer->deleteLater();
        const QString failed = failure(model, arguments);
        const int status = failed.isEmpty() ? 0 : 1;
        if (status != 0) {
            std::fprintf(stderr, "zizarer: the start-up check failed: %s\n", failed.toLocal8Bit().constData());
            std::fflush(stderr);
        } else {
            // Not null: the empty verdict means mainWindow() found a window just before, and no
            // events ran in between.
            QWidget* window = mainWindow();
            window->ensurePolished();
            // repaint() paints before it returns, so the success line is printed after the
            // drawing.
            window->repaint();
            std::fputs(kSuccessLine, stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }
        finish(status);
    });
    timer->start(300);
}

}  // namespace zizarer
