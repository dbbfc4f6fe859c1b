// SPDX-License-Identifier: MIT
#include "pages/inspector/QuickLookWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "pages/common/Divider.h"
#include "pages/common/ItemOpening.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// The spinner and "Loading preview…", centred.
QWidget* makeLoadingView(QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto* spinner = new QProgressBar(view);
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 5);
    spinner->setAccessibleName(QStringLiteral("Loading preview…"));
    row->addWidget(spinner);
    row->addWidget(makeLabel(QStringLiteral("Loading preview…"), TextTone::secondary, sans(13), view));
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return view;
}

// A page with a hairline round it, so white paper stands out from a light
// window.
QPixmap outlined(const QImage& page) {
    QPixmap pixmap = QPixmap::fromImage(page);
    QPainter painter(&pixmap);
    // A pen of width 0 is cosmetic: it stays one device pixel wide at every scale.
    painter.setPen(QPen(QColor(0, 0, 0, 60), 0));
    // The pixmap keeps the image's pixel ratio, so the painter works in logical units: a page 1280
    // pixels wide at scale 2 is 640 wide here. Using the pixel size would put the right and bottom
    // edges outside the picture.
    const QSizeF size = page.deviceIndependentSize();
    // Moved in by half a unit so the line lies within the pixmap instead of being cut in half at
    // its edge.
    painter.drawRect(QRectF(0, 0, size.width(), size.height()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.end();
    return pixmap;
}

// The first pages of a PDF one under another, scrolling, with a line that
// says how many pages the document has when not all are shown.
QWidget* makePdfView(const PreviewContent& content, const QString& name, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget grow to the width of the view, so the pages can be centred in it. With
    // the default fit, a page needs 640 plus two margins of 16, or 672 of the window's 700, which
    // leaves room for the vertical scroll bar while the horizontal one is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAccessibleName(QStringLiteral("PDF preview of ") + name);
    auto* pages = new QWidget(scroll);
    auto* column = new QVBoxLayout(pages);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const QString total = qs(LocaleFormat::grouped(content.pageCount));
    for (size_t i = 0; i < content.pages.size(); ++i) {
        auto* page = new QLabel(pages);
        page->setObjectName(QStringLiteral("quick-look-page"));
        page->setPixmap(outlined(content.pages[i]));
        page->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        page->setAccessibleName(QStringLiteral("Page %1 of %2").arg(i + 1).arg(total));
        column->addWidget(page);
    }
    // For a document of 12 pages with 5 drawn, the line reads "Showing the first 5 pages of 12".
    if (content.pageCount > static_cast<int>(content.pages.size())) {
        auto* more = makeLabel(QStringLiteral("Showing the first %1 pages of %2. Open the file to read the rest.")
                                   .arg(content.pages.size())
                                   .arg(total),
                               TextTone::secondary, sans(12), pages);
        more->setObjectName(QStringLiteral("quick-look-more-pages"));
        more->setAlignment(Qt::AlignHCenter);
        column->addWidget(more);
    }
    // Takes up the spare height, so a short document stays at the top.
    column->addStretch(1);
    scroll->setWidget(pages);
    return scroll;
}

}  // namespace

QuickLookWindow::QuickLookWindow(FeatureHost& model, int64_t id, QWidget* parent, Load load) : QDialog(parent) {
    setObjectName(QStringLiteral("quick-look"));
    setWindowTitle(QStringLiteral("zizarer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    const auto scan = model.scan();
    // A missing scan or an id out of range still builds the whole window, with an empty name, and
    // ends in "No preview" below.
    const bool valid = scan && id >= 0 && id < static_cast<int64_t>(scan->nodes.size());
    m_name = valid ? qs(StorageLabels::component(scan->nodes[static_cast<size_t>(id)].name)) : QString();

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = makeLabel(m_name, TextTone::ink, sans(16, quovary::QVFontWeight::semibold), this);
    title->setObjectName(QStringLiteral("quick-look-name"));
    // Ignored keeps a long file name from asking for more width than the fixed window has; the
    // tooltip gives the name in full.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(m_name);
    header->addWidget(title, 1);
    auto* done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), false, this);
    done->setObjectName(QStringLiteral("quick-look-done"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);  // Escape rejects too
    header->addWidget(done);
    m_column->addLayout(header);
    m_column->addWidget(new Divider(0.18, Qt::Horizontal, this));

    m_preview = makeLoadingView(this);
    m_preview->setObjectName(QStringLiteral("quick-look-loading"));
    // The only stretching item in the column, so the middle gets all the height that header and
    // footer leave.
    m_column->addWidget(m_preview, 1);
    m_column->addWidget(new Divider(0.18, Qt::Horizontal, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    footer->addWidget(makeLabel(QStringLiteral("No preview? Open its location in the file manager."),
                                TextTone::secondary, sans(12), this));
    footer->addStretch(1);
    // The buttons hold the model weakly: if it goes before the window, a click does nothing.
    QPointer<FeatureHost> m(&model);
    auto* open = new StorageButton(QStringLiteral("open"), QStringLiteral("Open"), QString(), false, this);
    open->setObjectName(QStringLiteral("quick-look-open"));
    connect(open, &QAbstractButton::clicked, this, [m, id] {
        if (m) {
            openItem(*m, id);
        }
    });
    footer->addWidget(open);
    auto* reveal = new StorageButton(QStringLiteral("reveal in file manager"), QStringLiteral("Reveal in File Manager"),
                                     QString(), false, this);
    reveal->setObjectName(QStringLiteral("quick-look-reveal"));
    connect(reveal, &QAbstractButton::clicked, this, [m, id] {
        if (m) {
            m->reveal(id);
        }
    });
    footer->addWidget(reveal);
    m_column->addLayout(footer);
    StorageTheme::apply(this);

    if (!valid) {
        // Default content has kind none and no reason. This runs inside the constructor, so
        // loaded() is emitted before a caller can connect to it; callers have to check isLoading()
        // first.
        present(PreviewContent{});
        return;
    }
    m_loading = true;
    PreviewContent::Fit fit;
    // The window has not been shown yet, so the ratio comes from the parent when there is one.
    fit.scale = parent ? parent->devicePixelRatioF() : devicePixelRatioF();
    if (!load) {
        load = &PreviewContent::load;
    }
    QPointer<QuickLookWindow> self(this);
    // The first lambda runs on a worker and therefore captures only values: the load, the path
    // taken from the scan here, and the fit. The other two hold the window through a QPointer; the
    // second uses it unchecked and relies on the third, which tells whether the window still
    // exists.
    m_job = model.jobs().run(
        [load = std::move(load), path = scan->path(id), fit](const diskcore::CancellationToken& token) {
            return load(path, fit, token);
        },
        [self](JobOutcome<PreviewContent>& outcome) {
            // An outcome without a value, from a load that failed, becomes "No preview" with no
            // reason.
            self->present(outcome.value ? std::move(*outcome.value) : PreviewContent{});
        },
        [self] { return !self.isNull(); });
}

// A decode under way stops at its next look at the token, for a PDF before the next page is drawn.
QuickLookWindow::~QuickLookWindow() { m_job.cancel(); }

// Swaps the middle of the window for the finished preview. The content is stored first because
// makePreview reads it from m_content.
void QuickLookWindow::present(PreviewContent content) {
    m_content = std::move(content);
    m_loading = false;
    QWidget* preview = makePreview(m_name);
    preview->setObjectName(QStringLiteral("quick-look-preview"));
    delete m_column->replaceWidget(m_preview, preview);  // the layout's item is ours
    // replaceWidget takes the old view out of the layout but leaves it a child of the window, so
    // it has to be deleted before m_preview moves on to the new one.
    delete m_preview;
    m_preview = preview;
    // The new widget did not exist when the constructor applied the theme.
    StorageTheme::apply(this);
    // Comes last, so that a slot finds isLoading() false and the new content in place.
    emit loaded();
}

QWidget* QuickLookWindow::makePreview(const QString& name) {
    switch (m_content.kind) {
    case PreviewContent::Kind::image: {
        auto* image = new QLabel(this);
        image->setAlignment(Qt::AlignCenter);
        // The pixmap takes over the pixel ratio set in decodeImage, so the label shows the picture
        // at its logical size, not at its count of device pixels.
        image->setPixmap(QPixmap::fromImage(m_content.image));
        image->setAccessibleName(QStringLiteral("Image preview of ") + name);
        return image;
    }
    case PreviewContent::Kind::pdf:
        return makePdfView(m_content, name, this);
    case PreviewContent::Kind::text: {
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setFrameShape(QFrame::NoFrame);
        text->setFont(quovary::QVFonts::font(QStringLiteral("GeistMono"), 12, std::nullopt, false, QFont::Monospace));
        // The closing "…" line is added for display only; m_content.text keeps the text as it was
        // decoded.
        text->setPlainText(m_content.truncated ? m_content.text + QStringLiteral("\n…") : m_content.text);
        text->setAccessibleName(QStringLiteral("Text preview of ") + name);
        return text;
    }
    case PreviewContent::Kind::none:
        break;
    }
    // An empty reason is passed as no value, so the view gets a title alone and not an empty line
    // of text.
    return new StorageEmptyView(QStringLiteral("No preview"), QStringLiteral("eye.slash"),
                                m_content.reason.isEmpty() ? std::nullopt : std::optional(m_content.reason), this);
}

}  // namespace zizarer
