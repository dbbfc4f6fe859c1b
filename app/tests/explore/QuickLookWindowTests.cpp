// SPDX-License-Identifier: MIT
// The preview window offscreen: what is read of a file and what is never
// opened, PDF pages, the loading state, and work that runs on the model's
// workers and is dropped when the window goes first.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ModelTestSupport.h"
#include "model/ExplorerModel.h"
#include "model/PreviewFile.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/inspector/PreviewContent.h"
#include "pages/inspector/QuickLookWindow.h"

namespace zizarer::test {
namespace {

// A PDF of `pages` pages, each black in its upper half and white below.
std::string writePdf(const std::string& path, int pages) {
    // Page size and margins are set before the painter opens, because the painter starts the first
    // page with them. With no margins the viewport is the whole page, so half its height is half
    // the paper.
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer begins with a page already open. Calling newPage() for the first one too
        // would add a blank page and spoil the page counts.
        if (page > 0) {
            writer.newPage();
        }
        const QRect area = painter.viewport();
        painter.fillRect(QRect(0, 0, area.width(), area.height() / 2), Qt::black);
    }
    // Ending the painter completes the PDF, and the callers read the file as soon as this returns.
    painter.end();
    return path;
}

// Encodes in memory, so tests can use the bytes as file content, cut them short or take their
// length as the expected size.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool dark(const QImage& image, double x, double y) {
    // x and y are fractions of the image and must stay below 1: at a width of 1280, 0.5 is column
    // 640, but 1.0 would be column 1280, one past the last.
    return qGray(image.pixel(static_cast<int>(image.width() * x), static_cast<int>(image.height() * y))) < 60;
}

TEST(PreviewContentTest, APdfShowsItsFirstPagesToTheWidth) {
    TempFolder temp;
    PreviewContent::Fit fit;
    fit.scale = 2;
    auto content = PreviewContent::load(writePdf(temp.path() + "/seven.pdf", 7), fit);
    ASSERT_EQ(content.kind, PreviewContent::Kind::pdf);
    EXPECT_EQ(content.pageCount, 7);
    // The file has 7 pages and the preview stops at the cap, while pageCount still reports all 7.
    ASSERT_EQ(content.pages.size(), static_cast<size_t>(PreviewContent::kPdfPages));
    for (const QImage& page : content.pages) {
        EXPECT_EQ(page.width(), 1280);  // 640 points at twice the pixels
        EXPECT_EQ(page.devicePixelRatio(), 2.0);
        // 1280 * 210 / 148 is about 1816, and the tolerance of 18 allows roughly one percent for
        // rounding.
        EXPECT_NEAR(page.height(), 1280 * 210.0 / 148.0, 18);  // A5 keeps its proportion
        EXPECT_TRUE(dark(page, 0.5, 0.25));
        EXPECT_FALSE(dark(page, 0.5, 0.75));  // white paper, never transparent
    }

    // Below the cap every page is rendered, and the default Fit is enough.
    content = PreviewContent::load(writePdf(temp.path() + "/two.pdf", 2));
    ASSERT_EQ(content.kind, PreviewContent::Kind::pdf);
    EXPECT_EQ(content.pageCount, 2);
    EXPECT_EQ(content.pages.size(), 2u);

    // The text starts like a PDF and then breaks off. It is recognised as a PDF, so the reason
    // speaks of a damaged PDF and not of an unknown kind of file.
    content = PreviewContent::load(temp.write("broken.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog"));
    EXPECT_EQ(content.kind, PreviewContent::Kind::none);
    EXPECT_EQ(content.reason, QStringLiteral("This PDF could not be opened. It may be damaged."));
}

// A picture taller than the window is decoded to fit it at the screen's
// pixel ratio, a smaller one keeps its size, one that is no picture past its
// signature says so.
TEST(PreviewContentTest, ImagesAreDecodedToFitTheWindow) {
    TempFolder temp;
    struct Case {
        const char* name;
        QByteArray bytes;
        qreal scale;
        QSize pixels;  // invalid: no preview
    };
    // The tall picture shrinks by 0.4 on both sides, from 500 by 2200 to 200 by 880, which is 440
    // high on a screen with ratio 2. The small one is not enlarged to match the ratio. The damaged
    // one keeps the 8-byte PNG signature and continues with zeros.
    const Case cases[] = {
        {"tall.png", png(500, 2200), 2, QSize(200, 880)},
        {"small.png", png(40, 30), 2, QSize(40, 30)},
        {"damaged.png", png(40, 30).left(8) + QByteArray(200, '\0'), 1, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewContent::Fit fit;
        fit.scale = c.scale;
        const PreviewContent content = PreviewContent::load(temp.write(c.name, c.bytes.toStdString()), fit);
        // A default QSize is invalid and marks the case that must give a reason instead of an
        // image.
        if (!c.pixels.isValid()) {
            EXPECT_EQ(content.kind, PreviewContent::Kind::none);
            EXPECT_EQ(content.reason, QStringLiteral("This image could not be read. It may be damaged."));
            continue;
        }
        ASSERT_EQ(content.kind, PreviewContent::Kind::image);
        EXPECT_EQ(content.image.size(), c.pixels);
        EXPECT_EQ(content.image.devicePixelRatio(), c.scale);
    }
}

// What is read of each kind of file, and what is never opened.
TEST(PreviewFileTest, ReadsRegularFilesWithinBoundsAndNothingElse) {
    TempFolder temp;
    const std::string image = temp.write("photo.png", png(20, 10).toStdString());
    // The link's target is a valid image that previews well on its own, so a refusal can only come
    // from the link.
    ASSERT_EQ(::symlink(image.c_str(), (temp.path() + "/link.png").c_str()), 0);
    // Opening a pipe for reading normally blocks until someone writes to it, so a reader that did
    // not check the file type first would hang here.
    ASSERT_EQ(::mkfifo((temp.path() + "/pipe").c_str(), 0600), 0);
    // Sparse: the size without the disk space.
    const std::string huge = temp.write("huge.png", png(4, 4).toStdString());
    // One byte over the cap is enough. The file still begins as a real PNG, which is why the
    // reason names the size limit and not an unknown kind.
    ASSERT_EQ(::truncate(huge.c_str(), PreviewFile::kWholeCap + 1), 0);
    const std::string blob = temp.write("blob.bin", std::string(3 * 1024 * 1024, '\0'));
    // Longer than the part that is read. Text is shown from its beginning alone, whereas an image
    // needs the whole file.
    const std::string log = temp.write("big.log", std::string(200 * 1024, 'a'));

    using Fault = PreviewFile::Fault;
    struct Case {
        std::string path;
        Fault fault;
        int64_t bytes;
        bool whole;
        PreviewContent::Kind kind;
        QString reason;
    };
    const QString never = QStringLiteral("Links, folders, pipes and devices are never opened for a preview.");
    // A refused or missing path yields no bytes. Files that are too long or not an image or PDF
    // yield exactly kHeadBytes with `whole` false, and only the small image is read completely.
    const Case cases[] = {
        {image, Fault::none, static_cast<int64_t>(png(20, 10).size()), true, PreviewContent::Kind::image, {}},
        {temp.path() + "/link.png", Fault::notRegularFile, 0, false, PreviewContent::Kind::none, never},
        {temp.path() + "/pipe", Fault::notRegularFile, 0, false, PreviewContent::Kind::none, never},
        {temp.path(), Fault::notRegularFile, 0, false, PreviewContent::Kind::none, never},
        {"/dev/zero", Fault::notRegularFile, 0, false, PreviewContent::Kind::none, never},
        {temp.path() + "/gone.txt", Fault::missing, 0, false, PreviewContent::Kind::none,
         QStringLiteral("The file is no longer where the scan found it.")},
        {huge, Fault::none, PreviewFile::kHeadBytes, false, PreviewContent::Kind::none,
         QStringLiteral("Images and PDFs over 64 MiB are not previewed.")},
        {blob, Fault::none, PreviewFile::kHeadBytes, false, PreviewContent::Kind::none,
         QStringLiteral("This kind of file has no preview.")},
        {log, Fault::none, PreviewFile::kHeadBytes, false, PreviewContent::Kind::text, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PreviewFile read = PreviewFile::read(c.path);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.bytes.size(), c.bytes);
        EXPECT_EQ(read.whole, c.whole);
        // Decoding starts from the read just checked, faults included, so each case covers both
        // the reading and the text the user sees.
        const PreviewContent content = PreviewContent::decode(read);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.reason, c.reason);
    }
}

TEST(PreviewFileTest, CancellingStopsTheRead) {
    TempFolder temp;
    const std::string image = temp.write("photo.png", png(20, 10).toStdString());
    // The token is cancelled before the read begins, so the outcome does not depend on timing. A
    // cancelled read throws and does not return a partial result.
    diskcore::CancellationToken token;
    token.cancel();
    EXPECT_THROW(PreviewFile::read(image, token), diskcore::CancelledError);
}

// Gives the window a scan whose nodes match real files on disk, and a loader that the test can
// hold back. A promise acts as the gate: a test opens a window with gatedLoad(), looks at the
// loading state while the worker waits, then calls release() to let the real load run.
class QuickLookWindowTest : public ModelTest {
protected:
    void SetUp() override {
        temp.write("tree/notes.txt", "first line\n");
        writePdf(temp.path() + "/tree/manual.pdf", 7);
        // The scan is built by hand on the same folder the files were written to, so a node's path
        // leads to a real file. The sizes given here need not match the files.
        TreeBuilder tree(temp.path() + "/tree");
        pdf = tree.file(0, "manual.pdf", 8192);
        notes = tree.file(0, "notes.txt", 4096);
        scanTo(tree.build());
    }

    // Blocks each load until `release()`, and notes where it ran.
    QuickLookWindow::Load gatedLoad() {
        return [this](const std::string& path, const PreviewContent::Fit& fit,
                      const diskcore::CancellationToken& token) {
            // Thread id and token are stored before `started` is set. A test that has seen the
            // atomic turn true can therefore read both without a data race.
            loaderThread = std::this_thread::get_id();
            loaderToken = token;
            started = true;
            // The time limit frees the worker after ten seconds if a failed assertion leaves the
            // test before release().
            gate.wait_for(std::chrono::seconds(10));
            return PreviewContent::load(path, fit, token);
        };
    }
    // Works once per test: setting the value of a promise a second time throws.
    void release() { opened.set_value(); }

    int64_t pdf = 0, notes = 0;
    std::promise<void> opened;
    // Shared, so more than one load can wait on the same gate. It is initialised from `opened` and
    // must stay declared after it.
    std::shared_future<void> gate = opened.get_future().share();
    std::atomic<bool> started = false;
    std::thread::id loaderThread;
    diskcore::CancellationToken loaderToken;
};

TEST_F(QuickLookWindowTest, LoadsOnAWorkerThenShowsThePdfScrolling) {
    QuickLookWindow window(model(), pdf, nullptr, gatedLoad());
    window.show();
    // The window is up while the file is still being read.
    EXPECT_TRUE(window.isLoading());
    auto* loading = window.findChild<QWidget*>(QStringLiteral("quick-look-loading"));
    ASSERT_NE(loading, nullptr);
    auto* label = loading->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Loading preview…"));
    // The thread id is valid only once the loader has started, so this wait has to come before the
    // comparison.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    EXPECT_NE(loaderThread, std::this_thread::get_id());

    // Up to here the loader is held at the gate, which is what makes the checks of the loading
    // state independent of timing.
    release();
    ASSERT_TRUE(waitUntil([&] { return !window.isLoading(); }));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("quick-look-loading")), nullptr);
    ASSERT_EQ(window.content().kind, PreviewContent::Kind::pdf);
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->accessibleName(), QStringLiteral("PDF preview of manual.pdf"));
    const auto pages = scroll->findChildren<QLabel*>(QStringLiteral("quick-look-page"));
    ASSERT_EQ(pages.size(), PreviewContent::kPdfPages);
    EXPECT_EQ(pages[0]->accessibleName(), QStringLiteral("Page 1 of 7"));
    auto* more = scroll->findChild<QLabel*>(QStringLiteral("quick-look-more-pages"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("Showing the first 5 pages of 7. Open the file to read the rest."));
    // The scroll range is known only after the new pages have been laid out, which happens in the
    // event loop.
    QApplication::processEvents();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window.size(), QSize(700, 540));  // the pages scroll inside the fixed window
}

TEST_F(QuickLookWindowTest, AWindowClosedFirstCancelsItsWorkAndDropsTheResult) {
    // Allocated on the heap because closing the window deletes it; a local variable would be
    // destroyed twice.
    auto* window = new QuickLookWindow(model(), pdf, nullptr, gatedLoad());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    window->close();  // deletes itself
    // Delivers the deferred deletion right away instead of leaving it to a later event loop, so
    // the window is really gone before the worker goes on.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The loader is still held at the gate here, so the cancellation comes from the window going
    // away and not from the load ending.
    EXPECT_TRUE(loaderToken.isCancelled());
    release();
    // The worker must have finished before the events are processed, or its result could still be
    // on the way when the test moves on.
    model().jobs().waitForIdle();
    QApplication::processEvents();  // the outcome's queued call finds no window

    // The next window shows its own file.
    QuickLookWindow next(model(), notes);
    ASSERT_TRUE(waitUntil([&] { return !next.isLoading(); }));
    ASSERT_EQ(next.content().kind, PreviewContent::Kind::text);
    EXPECT_EQ(next.content().text, QStringLiteral("first line\n"));
}

TEST_F(QuickLookWindowTest, AFileThatCannotBePreviewedSaysWhy) {
    // Removed after the scan was built, so the node still exists while its file does not.
    ASSERT_EQ(::unlink((temp.path() + "/tree/manual.pdf").c_str()), 0);
    QuickLookWindow window(model(), pdf);
    ASSERT_TRUE(waitUntil([&] { return !window.isLoading(); }));
    auto* empty = window.findChild<StorageEmptyView*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), QStringLiteral("No preview"));
    EXPECT_EQ(empty->description(), QStringLiteral("The file is no longer where the scan found it."));

    // Checked without waiting: an id outside the scan leaves the window idle from the start, with
    // content of kind none.
    QuickLookWindow outside(model(), 999);  // not a node of the scan: no work at all
    EXPECT_FALSE(outside.isLoading());
    EXPECT_EQ(outside.content().kind, PreviewContent::Kind::none);
}

}  // namespace
}  // namespace zizarer::test
