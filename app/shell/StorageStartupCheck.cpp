// SPDX-License-Identifier: MIT
#include "shell/StorageStartupCheck.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"

namespace zizarer {
namespace {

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
    if (model.isScanning()) {
        return 1;
    }
    if (arguments.contains(QStringLiteral("--scan")) && !model.scan()) {
        return 1;
    }
    return mainWindow() ? 0 : 1;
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
        timer->deleteLater();
        const int status = verify(model, arguments);
        if (status == 0) {
            QWidget* window = mainWindow();
            window->ensurePolished();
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
