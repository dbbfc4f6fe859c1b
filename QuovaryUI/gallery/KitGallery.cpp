// SPDX-License-Identifier: MIT
// kit_gallery: a window showing every kit component under one preset; with
// --screenshot it renders offscreen to a PNG file and exits.
#include <QApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "DashboardGallery.h"
#include "FooterGallery.h"
#include "GalleryOptions.h"
#include "GalleryPage.h"
#include "ShellGallery.h"
#include "ShowcaseGallery.h"
#include "quovaryui/support/QVFirstFrame.h"
#include "quovaryui/support/RefusedQtThreads.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;
using namespace quovary::gallery;

namespace {

// Runs the event loop for `milliseconds`.
void settle(int milliseconds) {
    // Blocks the caller but not the GUI: the nested loop goes on delivering layout, paint and
    // timer events until the single shot quits it.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Renders `page` at `width` to `file`; 0 on success, 1 when the file could
// not be written.
int writeScreenshot(QWidget* page, int width, const QString& file) {
    // Has to be set before show(), which then lays out and activates the page without putting a
    // window on the screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(width, 800);
    page->show();
    settle(100);
    // The 800 above is only a starting height. Once the first settle has let the layouts activate,
    // the page can tell how tall it must be at this width, and the picture then holds all of it.
    page->resize(width, page->heightForWidth(width));
    // Let the layouts follow and the press animations reach their end.
    settle(600);
    const QPixmap pixmap = page->grab();
    if (!pixmap.save(file, "PNG")) {
        QTextStream(stderr) << "kit_gallery: could not write \"" << file << "\"\n";
        return 1;
    }
    return 0;
}

// The page of the chosen section (owned by the caller).
QWidget* sectionPage(const GalleryOptions& options, int motionScroll) {
    if (options.section == QLatin1String("dashboard")) {
        return buildDashboardGalleryPage(options.preset);
    }
    if (options.section == QLatin1String("shell")) {
        return buildShellGalleryPage(options.preset);
    }
    if (options.section == QLatin1String("showcase")) {
        return buildShowcaseGalleryPage(options.preset);
    }
    // Any nonempty name not matched above ends at the footer page, so a new section needs its own
    // test before this line. Only the default page uses `motionScroll`.
    return options.section.isEmpty() ? buildGalleryPage(options.preset, motionScroll)
                                     : buildFooterGalleryPage(options.preset);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    // Parsing comes before QApplication is constructed, so a run that stops here needs no display.
    const auto parsed = parseGalleryOptions(arguments);
    if (const auto* stop = std::get_if<GalleryExit>(&parsed)) {
        QTextStream(stop->status == 0 ? stdout : stderr) << stop->text;
        return stop->status;
    }
    const auto options = std::get<GalleryOptions>(parsed);
    // QApplication picks its platform plugin in its constructor, so the variable must be set by
    // then. A value already in the environment wins.
    if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kit_gallery"));
    if (quovary::startPaintingThreads(2) == 0) {
        std::fprintf(stderr, "%s: %s\n", "kit_gallery", quovary::kPaintingThreadsRefused);
        // _exit() neither flushes stdio nor runs destructors, hence the explicit flush; `app` is
        // not torn down on this path.
        std::fflush(stderr);
        ::_exit(1);
    }

    const QVPalette palette = *QVPalette::preset(options.preset);

    if (!options.screenshot.isEmpty()) {
        QWidget* page = sectionPage(options, 60);
        qvTheme(page, palette);
        const int status = writeScreenshot(page, options.width, options.screenshot);
        // The page has no parent to delete it, and widgets must go before `app` does.
        delete page;
        return status;
    }

    QScrollArea window;
    window.setWindowTitle(QStringLiteral("QuovaryUI kit gallery: ") + options.preset);
    window.setWidgetResizable(true);
    window.setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page. Being declared after `app`, it is destroyed
    // first, taking the page with it.
    window.setWidget(sectionPage(options, 0));
    qvTheme(&window, palette);
    window.resize(options.width, 900);
    QVFirstFrame::watch(&window);
    QVFirstFrame::markShow();
    window.show();
    return app.exec();
}
