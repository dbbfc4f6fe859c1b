// SPDX-License-Identifier: MIT
#include "pages/inspector/PreviewScreenshots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <future>

#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "pages/inspector/QuickLookWindow.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::saveWithSheet;
using screenshots::settle;

// A three-page report: a title, paragraphs and a bar chart.
void writeReport(const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Storage report"));
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    // Positions and sizes are multiples of a sixtieth of the page width, so the layout does not
    // depend on the writer's resolution.
    const int unit = page.width() / 60;
    const QString paragraph = QStringLiteral(
        "The home folder grew by 14 GiB this quarter. Most of it is build output and package caches that the "
        "projects rebuild on demand; photos and documents grew by less than a gigabyte. Old conversation "
        "histories of the coding assistants now take 3.1 GiB.");
    for (int number = 1; number <= 3; ++number) {
        // The writer starts with its first page open, so a new one is asked for only from the
        // second on.
        if (number > 1) {
            writer.newPage();
        }
        int y = 0;
        QFont title(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
        painter.setFont(title);
        painter.setPen(QColor(30, 40, 50));
        painter.drawText(QRect(0, y, page.width(), unit * 4), Qt::AlignLeft | Qt::AlignVCenter,
                         number == 1 ? QStringLiteral("Storage report, third quarter")
                                     : QStringLiteral("Where the space went (%1)").arg(number));
        y += unit * 6;
        QFont body(QStringLiteral("DejaVu Sans"), 10);
        painter.setFont(body);
        for (int block = 0; block < 2; ++block) {
            const QRect area(0, y, page.width(), unit * 9);
            painter.drawText(area, Qt::TextWordWrap, paragraph);
            y += unit * 10;
        }
        const QColor bars[] = {QColor(67, 170, 139), QColor(84, 148, 212), QColor(238, 108, 77),
                               QColor(240, 180, 60), QColor(90, 190, 200)};
        const int heights[] = {34, 21, 12, 8, 5};
        // The title takes 6 units and the two paragraphs 10 each, so y is 26 here and the base
        // line lies at 64. The tallest bar, 34 units, then begins at 30, clear of the text above.
        const int base = y + unit * 38;
        for (int i = 0; i < 5; ++i) {
            // Shifts the heights by one place per page, so the pages differ: the first bar is 34
            // units high on page 1, 21 on page 2 and 12 on page 3.
            const int h = heights[(i + number - 1) % 5] * unit;
            painter.fillRect(QRect(unit * (4 + i * 11), base - h, unit * 8, h), bars[i]);
        }
        painter.setPen(QColor(120, 120, 120));
        painter.drawLine(0, base, page.width(), base);
        y = base + unit * 3;
        painter.setPen(QColor(30, 40, 50));
        painter.drawText(QRect(0, y, page.width(), unit * 9), Qt::TextWordWrap, paragraph);
    }
}

// A scanned folder with the report, a longer PDF and a file without a
// preview.
diskcore::SharedScan previewFolder(const QString& root) {
    QDir().mkpath(root + QStringLiteral("/Documents"));
    writeReport(root + QStringLiteral("/Documents/storage-report.pdf"));
    QFile blob(root + QStringLiteral("/Documents/backup.img"));
    if (blob.open(QIODevice::WriteOnly)) {
        // The zero bytes fail the text test of PreviewContent, which is what brings up the state
        // without a preview.
        blob.write(QByteArray(4096, '\0'));
    }
    // Closed before the scan starts, so the bytes are written out and the scan meets the file at
    // its full size. The report is complete by now too, as its painter and writer ended with
    // writeReport.
    blob.close();
    diskcore::ScanOptions options;
    options.root = (root + QStringLiteral("/Documents")).toStdString();
    return std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, {}));
}

// Returns the index in scan.nodes, which serves as the node's id elsewhere; the first match wins
// and -1 means that no node has the name.
int64_t nodeNamed(const diskcore::ScanResult& scan, const std::string& name) {
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        if (scan.nodes[i].name == name) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// Takes one picture of the preview window. With beforeWaiting the picture is taken at once, while
// the load is still held back, and the callback then lets it go on; without it the picture waits
// for the preview to arrive. The load must stay blocked until the callback runs, or the loading
// state may be missed.
bool shootPreview(const ScreenshotScene& scene, int64_t id, QuickLookWindow::Load load, const char* name,
                  const std::function<void()>& beforeWaiting = {}) {
    // The inspector beside shows the file, as when its Quick Look is pressed.
    scene.host.setSelected(id);
    scene.refresh();
    // The window deletes itself when closed, so nobody frees it here and the pointer must not be
    // used after close().
    auto* window = new QuickLookWindow(scene.host, id, &scene.window, std::move(load));
    window->open();
    bool ok = true;
    if (beforeWaiting) {
        ok &= saveWithSheet(&scene.window, window, scene.out.filePath(QString::fromLatin1(name)));
        beforeWaiting();
    }
    QElapsedTimer timer;
    timer.start();
    while (window->isLoading() && timer.elapsed() < 20000) {
        settle(20);
    }
    if (!beforeWaiting) {
        ok &= saveWithSheet(&scene.window, window, scene.out.filePath(QString::fromLatin1(name)));
    }
    window->close();
    settle();
    return ok;
}

// True when the focused folder's list holds nodes of `scan`.
bool listShows(const ExplorerModel& model, const diskcore::ScanResult& scan) {
    const auto& visible = model.visible();
    // all_of is true for an empty list, so emptiness is tested first. An id left over from another
    // scan may well be in range here, which is why the names are compared too.
    return !visible.empty() && std::all_of(visible.begin(), visible.end(), [&](const diskcore::DiskNode& node) {
        return node.id >= 0 && static_cast<size_t>(node.id) < scan.nodes.size() &&
               scan.nodes[static_cast<size_t>(node.id)].name == node.name;
    });
}

// Gives the model `scan` and waits until the focused folder's list shows it.
void showScan(const ScreenshotScene& scene, diskcore::SharedScan scan) {
    ExplorerModel& model = scene.model<ExplorerModel>();
    model.setScan(scan, scene.seam());
    model.refreshFocus();
    QElapsedTimer timer;
    timer.start();
    // A null scan is valid and skips the wait: the model may have held none before the pictures,
    // and that is what is put back at the end.
    while (scan && !listShows(model, *scan) && timer.elapsed() < 5000) {
        settle(20);
    }
    scene.refresh();
}

bool shootPreviews(const ScreenshotScene& scene) {
    // Must outlive every load below, since the directory and its files are removed when this goes
    // out of scope.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return false;
    }
    ExplorerModel& model = scene.model<ExplorerModel>();
    // Holds on to the scan the model has now, so that it survives being replaced and can be put
    // back afterwards.
    const diskcore::SharedScan loaded = model.scan();
    const auto scan = previewFolder(folder.path());
    showScan(scene, scan);
    const int64_t report = nodeNamed(*scan, "storage-report.pdf");
    const int64_t image = nodeNamed(*scan, "backup.img");
    // nodeNamed gives -1 for a missing file; index 0 is refused as well.
    bool ok = report > 0 && image > 0;
    if (ok) {
        // Loading: the read waits until the picture is taken.
        std::promise<void> taken;
        // Shared because the lambda below goes into a std::function, which needs a callable that
        // can be copied; a plain future cannot be.
        std::shared_future<void> gate = taken.get_future().share();
        ok &= shootPreview(
            scene, report,
            [gate](const std::string& path, const PreviewContent::Fit& fit, const diskcore::CancellationToken& token) {
                // Runs on the worker, so the interface thread stays free to take the picture. The
                // limit keeps the worker from waiting for good should the signal not come.
                gate.wait_for(std::chrono::seconds(20));
                return PreviewContent::load(path, fit, token);
            },
            "state-quick-look-loading.png", [&] { taken.set_value(); });
        // An empty Load makes the window use PreviewContent::load, so this goes through the same
        // path as in normal use.
        ok &= shootPreview(scene, report, {}, "state-quick-look-pdf.png");
        ok &= shootPreview(scene, image, {}, "state-quick-look-none.png");
    }
    // Runs after a failure too, and before the temporary folder goes, so the model is not left
    // with a scan of deleted files.
    showScan(scene, loaded);
    return ok;
}

}  // namespace

std::vector<ScreenshotState> previewScreenshots() { return {{720, shootPreviews}}; }

}  // namespace zizarer
