// SPDX-License-Identifier: MIT
#include "shell/ShellSheets.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "model/StorageLabels.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/common/UiText.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "quovaryui/text/QVFonts.h"
#include "shell/ShellRules.h"
#include "shell/ZizarerAppDelegate.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// A plain function, because displayMessage() takes a function pointer.
std::string locationOf(std::string_view path) { return StorageLabels::location(path); }

}  // namespace

// The sheet must be created with new, since closing it deletes it; a pointer kept by the caller
// dangles after that unless it is a guarded one.
void prepareSheet(QDialog* sheet, const QSize& size) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(size);
    StorageTheme::apply(sheet);
}

// --- StorageMessageSheet ---

StorageMessageSheet::StorageMessageSheet(const QString& message, QWidget* parent)
    : QDialog(parent), m_message(message) {
    setWindowTitle(QStringLiteral("zizarer"));
    setObjectName(QStringLiteral("message-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The heading keeps its margin in the layout: the theme's label style
    // would override a margin of the label's own.
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->addWidget(makeLabel(QStringLiteral("zizarer"), TextTone::ink, sans(17, QVFontWeight::semibold), this));
    column->addLayout(headerRow);
    column->addWidget(new Divider(0.24, Qt::Horizontal, this));

    // The raw text feeds both the display form below and the height at the end, so line breaks
    // added for display do not count towards the 500 characters.
    const std::string raw = message.toStdString();
    // A plain text editor shows markup characters in paths or error texts literally.
    m_text = new QPlainTextEdit(QString::fromStdString(displayMessage(raw, &locationOf)), this);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // Must follow setReadOnly(), which sets the interaction flags itself; this adds selection by
    // keyboard to selection by mouse.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->document()->setDocumentMargin(16);
    m_text->setFont(sans(13));
    m_text->setAccessibleName(QStringLiteral("Message"));
    // The only stretching item of the column: the text takes whatever height the heading and
    // footer leave, and scrolls beyond that.
    column->addWidget(m_text, 1);
    column->addWidget(new Divider(0.24, Qt::Horizontal, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    auto* copy = new StorageButton(QStringLiteral("Copy Details"), QStringLiteral("Copy Details"),
                                   QStringLiteral("doc.on.doc"), false, this);
    // Copies m_message and not the text on display, so a line such as "/path: reason" is copied in
    // one piece with its full path.
    connect(copy, &QAbstractButton::clicked, this, [this] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(m_message);
    });
    auto* done = new StorageButton(QStringLiteral("Done"), QStringLiteral("Done"), QString(), false, this);
    // As the default button, Done also answers Return.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    footer->addWidget(copy);
    footer->addStretch(1);
    footer->addWidget(done);
    column->addLayout(footer);
    // The width is fixed at 620, and the height is 230 or 420 by the length of the raw message.
    prepareSheet(this, QSize(620, messageSheetHeight(raw)));
    // Focus starts on the button instead of in the text, so the keyboard can dismiss the sheet at
    // once.
    done->setFocus();
}

// Gives the display form, with path lines split in two; message() gives the text as it was passed
// in.
QString StorageMessageSheet::displayedText() const { return m_text->toPlainText(); }

// --- AboutSheet ---

AboutSheet::AboutSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About zizarer"));
    setObjectName(QStringLiteral("about-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);
    // Without a brand icon the sheet simply starts with the name, and no empty space is reserved.
    if (const auto& brand = ZizarerAppDelegate::brandIcon()) {
        auto* image = new QLabel(this);
        // The pixel ratio is passed along so that the image stays sharp on dense screens: 120
        // logical pixels at ratio 2 are drawn from 240.
        image->setPixmap(brand->pixmap(QSize(120, 120), devicePixelRatioF()));
        image->setFixedSize(120, 120);
        image->setAlignment(Qt::AlignCenter);
        column->addWidget(image, 0, Qt::AlignHCenter);
    }
    QFont nameFont = quovary::QVFonts::font(QStringLiteral("Figtree"), 28, QVFontWeight::semibold, false,
                                            QFont::SansSerif);
    column->addWidget(makeLabel(QStringLiteral("zizarer"), TextTone::ink, nameFont, this), 0, Qt::AlignHCenter);
    column->addWidget(makeLabel(QStringLiteral("Make room for what’s next."), TextTone::secondary, sans(13), this), 0,
                      Qt::AlignHCenter);
    column->addWidget(makeLabel(QStringLiteral("Yours free forever, including all future versions."), TextTone::mint,
                                sans(12), this),
                      0, Qt::AlignHCenter);
    column->addWidget(makeLabel(versionText(QCoreApplication::applicationVersion()), TextTone::secondary, sans(11),
                                this),
                      0, Qt::AlignHCenter);
    column->addWidget(makeLabel(QString::fromLatin1(kLicenceText), TextTone::secondary, sans(11), this), 0,
                      Qt::AlignHCenter);
    auto* done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), true, this);
    done->setDefault(true);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(done, 0, Qt::AlignHCenter);
    // These are the steps of prepareSheet() except for the size: only the width is fixed, so the
    // height follows the content, with or without the icon. Like the other sheets, this one must
    // be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(340);
    StorageTheme::apply(this);
    done->setFocus();
}

QString AboutSheet::versionText(const QString& version) {
    // The prefix stays in both cases: "1.2.0" gives "Version 1.2.0", and an empty version gives
    // "Version Development".
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("Development") : version);
}

// --- CleanupSheet ---

CleanupSheet::CleanupSheet(ExplorerModel& model, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Review cleanup"));
    setObjectName(QStringLiteral("cleanup-sheet"));
    auto* column = new QVBoxLayout(this);
    // No margins, so the page reaches the edges of the sheet.
    column->setContentsMargins(0, 0, 0, 0);
    // The page is a child of the sheet and is deleted with it, so a pointer from page() is good
    // only while the sheet is open.
    m_page = new CleanupPage(model, this);
    column->addWidget(m_page, 1);
    prepareSheet(this, QSize(640, 490));
}

}  // namespace zizarer
