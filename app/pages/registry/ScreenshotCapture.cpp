// SPDX-License-Identifier: MIT
#include "pages/registry/ScreenshotCapture.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>

namespace zizarer::screenshots {

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < milliseconds);
}

bool save(QWidget* widget, const QString& path) {
    settle();
    return widget->grab().save(path, "PNG");
}

bool saveWithSheet(QWidget* window, QDialog* sheet, const QString& path) {
    settle();
    QPixmap image = window->grab();
    if (sheet) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
        const QPixmap front = sheet->grab();
        const QPoint at((image.width() - front.width()) / 2, 60);
        painter.drawPixmap(at, front);
        // The edge a window manager would draw, so a dark sheet stands out
        // from the dark window behind it.
        painter.setPen(QColor(128, 128, 128, 110));
        painter.drawRect(QRect(at, front.size()).adjusted(0, 0, -1, -1));
    }
    return image.save(path, "PNG");
}

}  // namespace zizarer::screenshots
