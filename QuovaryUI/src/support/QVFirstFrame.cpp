// SPDX-License-Identifier: MIT
#include "quovaryui/support/QVFirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <time.h>

namespace quovary {
namespace {

class FirstFrameFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Report after this paint has been composed and flushed.
            QTimer::singleShot(0, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first-frame %lld\n",
                            static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

}  // namespace

void QVFirstFrame::watch(QWidget* window) {
    if (!window || qEnvironmentVariableIsEmpty(kVariable)) {
        return;
    }
    window->installEventFilter(new FirstFrameFilter(window));
}

}  // namespace quovary
