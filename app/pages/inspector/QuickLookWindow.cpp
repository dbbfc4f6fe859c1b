// SPDX-License-Identifier: MIT
#include "pages/inspector/QuickLookWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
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

// Up to `cap` bytes of a regular file, or nothing.
std::optional<QByteArray> readHead(const std::string& path, int64_t cap, int64_t* fileSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    *fileSize = info.st_size;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(std::min<int64_t>(cap, info.st_size)));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got <= 0) {
            break;
        }
        filled += got;
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

}  // namespace

PreviewContent PreviewContent::load(const std::string& path, QSize fit) {
    PreviewContent content;
    int64_t size = 0;
    auto head = readHead(path, kTextCap, &size);
    if (!head) {
        return content;
    }
    if (size <= kImageCap) {
        std::optional<QByteArray> whole = size <= kTextCap ? head : readHead(path, kImageCap, &size);
        if (whole) {
            QBuffer buffer(&*whole);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            if (reader.canRead()) {
                const QSize natural = reader.size();
                if (natural.isValid() && (natural.width() > fit.width() || natural.height() > fit.height())) {
                    reader.setScaledSize(natural.scaled(fit, Qt::KeepAspectRatio));
                }
                QImage image = reader.read();
                if (!image.isNull()) {
                    content.kind = Kind::image;
                    content.image = std::move(image);
                    return content;
                }
            }
        }
    }
    if (head->contains('\0')) {
        return content;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForData(*head);
    if (!head->isEmpty() && !type.inherits(QStringLiteral("text/plain"))) {
        return content;
    }
    content.kind = Kind::text;
    content.text = QString::fromUtf8(*head);
    content.truncated = size > kTextCap;
    return content;
}

QuickLookWindow::QuickLookWindow(FeatureHost& model, int64_t id, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("quick-look"));
    setWindowTitle(QStringLiteral("zizarer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    const auto scan = model.scan();
    const bool valid = scan && id >= 0 && id < static_cast<int64_t>(scan->nodes.size());
    const std::string path = valid ? scan->path(id) : std::string();
    const QString name =
        valid ? QString::fromStdString(StorageLabels::component(scan->nodes[static_cast<size_t>(id)].name)) : QString();
    if (valid) {
        m_content = PreviewContent::load(path);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = makeLabel(name, TextTone::ink, sans(16, quovary::QVFontWeight::semibold), this);
    title->setObjectName(QStringLiteral("quick-look-name"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(name);
    header->addWidget(title, 1);
    auto* done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), false, this);
    done->setObjectName(QStringLiteral("quick-look-done"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);  // Escape rejects too
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(new Divider(0.18, Qt::Horizontal, this));

    QWidget* preview = nullptr;
    switch (m_content.kind) {
        case PreviewContent::Kind::image: {
            auto* image = new QLabel(this);
            image->setAlignment(Qt::AlignCenter);
            image->setPixmap(QPixmap::fromImage(m_content.image));
            image->setAccessibleName(QStringLiteral("Image preview of ") + name);
            preview = image;
            break;
        }
        case PreviewContent::Kind::text: {
            auto* text = new QPlainTextEdit(this);
            text->setReadOnly(true);
            text->setFrameShape(QFrame::NoFrame);
            text->setFont(
                quovary::QVFonts::font(QStringLiteral("GeistMono"), 12, std::nullopt, false, QFont::Monospace));
            text->setPlainText(m_content.truncated ? m_content.text + QStringLiteral("\n…") : m_content.text);
            text->setAccessibleName(QStringLiteral("Text preview of ") + name);
            preview = text;
            break;
        }
        case PreviewContent::Kind::none:
            preview =
                new StorageEmptyView(QStringLiteral("No preview"), QStringLiteral("eye.slash"), std::nullopt, this);
            break;
    }
    preview->setObjectName(QStringLiteral("quick-look-preview"));
    column->addWidget(preview, 1);
    column->addWidget(new Divider(0.18, Qt::Horizontal, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    footer->addWidget(makeLabel(QStringLiteral("No preview? Open its location in the file manager."),
                                TextTone::secondary, sans(12), this));
    footer->addStretch(1);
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
    column->addLayout(footer);
    StorageTheme::apply(this);
}

}  // namespace zizarer
