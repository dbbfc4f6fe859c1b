// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVStudioFooter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "quovaryui/components/QVButton.h"
#include "quovaryui/footer/QVAskAI.h"
#include "quovaryui/footer/QVFeedbackForm.h"
#include "quovaryui/footer/QVFlow.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterSettings.h"
#include "quovaryui/footer/QVSubscribeCard.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"
#include "QVTextLook.h"

namespace quovary {
namespace {

// Builds a product's footer: an optional subscribe card, the product name with a feedback button,
// a QVAskAI block, and a strip of links to the studio's other products. QVStudioFooter owns the
// client that the card and the feedback form share, and passes the catalog id both to that client
// and to the strip as the links' ref. The strip filters and tags its links through QVStudioLink
// and opens clicked ones through m_opener. Theme events lead to restyle, while the links and the
// hairline rule read the palette as they paint.
QFont stripFont(const QVPalette& palette) {
    return QVFonts::font(palette.sansFont, 14, QVFontWeight::medium, false);
}

QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

constexpr double kSymbolGap = 2;
constexpr double kSymbolSize = 10;

}  // namespace

// --- QVStudioLink ---

const std::vector<QVStudioLink>& QVStudioLink::studio() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // returned reference.
    static const std::vector<QVStudioLink> links = [] {
        std::vector<QVStudioLink> list;
        for (const auto& [label, url] : footer::studioProducts()) {
            list.push_back({label, QUrl(url)});
        }
        return list;
    }();
    return links;
}

QUrl QVStudioLink::allProjects() {
    return QUrl(footer::allProjects());
}

std::vector<QVStudioLink> QVStudioLink::siblings(const QString& product,
                                                 const std::vector<QVStudioLink>& links) {
    std::vector<QVStudioLink> kept;
    for (const QVStudioLink& link : links) {
        // The whole label must match, ignoring case: the product "quill" drops "Quill" but keeps
        // "Quill Pro". A product that is not in the list leaves the list complete.
        if (link.label.compare(product, Qt::CaseInsensitive) != 0) {
            kept.push_back(link);
        }
    }
    return kept;
}

// Returns the url with its ref parameter set, replacing one that is already there. With the ref "a
// b", the query ref=old&lang=en becomes lang=en&ref=a%20b. A missing or empty ref, or an invalid
// url, gives the url back unchanged.
QUrl QVStudioLink::referred(const std::optional<QString>& ref) const {
    if (!ref || ref->isEmpty() || !url.isValid()) {
        return url;
    }
    QStringList items;
    if (url.hasQuery()) {
        // Split in encoded form, so an escaped ampersand inside a value is not taken for a
        // separator.
        const QString query = url.query(QUrl::FullyEncoded);
        for (const QString& item : query.split(QLatin1Char('&'))) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            if (QUrl::fromPercentEncoding(name.toUtf8()) != QLatin1String("ref")) {
                items.append(item);
            }
        }
    }
    items.append(QStringLiteral("ref=") + QString::fromLatin1(ref->toUtf8().toPercentEncoding()));
    QUrl result = url;
    // The items are already percent-encoded, and strict mode takes them as they are instead of
    // repairing them. Should the result be invalid, the untagged url is returned.
    result.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return result.isValid() ? result : url;
}

// --- QVStripLink ---

QVStripLink::QVStripLink(const QString& text, const QUrl& target, const QString& symbol,
                         QWidget* parent)
    : QAbstractButton(parent), m_target(target), m_symbol(symbol) {
    setText(text);
    setAccessibleName(text);
    setToolTip(target.toString());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The 2 extra pixels are the 1-pixel inset that paintEvent leaves on each side. Text 80 wide and
// 17 high asks for 82 by 19, or 94 by 19 with a symbol. Both methods must use the same font and
// gap, or the symbol is cut off.
QSize QVStripLink::sizeHint() const {
    const QFontMetrics metrics(stripFont(QVTheme::paletteOf(this)));
    int width = metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) {
        width += static_cast<int>(kSymbolGap + kSymbolSize);
    }
    return {width + 2, metrics.height() + 2};
}

void QVStripLink::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = stripFont(palette);
    font.setUnderline(hasFocus() || underMouse());
    painter.setFont(font);
    painter.setPen(palette.foreground);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!m_symbol.isEmpty()) {
        // Starts from the same 1-pixel inset as the text. For text 80 wide the symbol runs from 83
        // to 93, inside the 94 that sizeHint asked for.
        const double x = 1 + QFontMetricsF(font).horizontalAdvance(text()) + kSymbolGap;
        QVIcons::paint(&painter,
                       QRectF(x, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize),
                       m_symbol, palette.foreground);
    }
}

// --- QVStudioStrip ---

QVStudioStrip::QVStudioStrip(const QString& product, const std::vector<QVStudioLink>& studio,
                             const std::optional<QString>& ref, QWidget* parent)
    : QWidget(parent),
      m_lead(new QLabel(tr("From the studio"))),
      m_opener([](const QUrl& target) { QDesktopServices::openUrl(target); }) {
    setAccessibleName(tr("From the studio"));
    auto* flow = new QVFlow(18, 8, this);
    m_lead->setTextFormat(Qt::PlainText);
    flow->addWidget(m_lead);
    for (const QVStudioLink& link : QVStudioLink::siblings(product, studio)) {
        m_links.append(new QVStripLink(link.label, link.referred(ref)));
    }
    // Added after the filtering, so this link is present even when there are no siblings, and it
    // carries no ref.
    m_links.append(new QVStripLink(tr("All projects"), QVStudioLink::allProjects(),
                                   QStringLiteral("arrow.up.right")));
    for (QVStripLink* link : m_links) {
        flow->addWidget(link);
        // m_opener is read at click time, so replacing it also affects links that already exist.
        // An empty opener makes a click do nothing.
        connect(link, &QAbstractButton::clicked, this, [this, link] {
            if (m_opener) {
                m_opener(link->target());
            }
        });
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells a parent layout that the strip's height depends on the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    restyle();
}

bool QVStudioStrip::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

void QVStudioStrip::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    qvSetTextLook(m_lead, stripFont(palette), palette.mutedForeground);
    // The links take their font from the palette inside sizeHint and paintEvent, so a theme change
    // alters their size without Qt noticing. They have to report it here, and the layout has to
    // drop its cached sizes.
    for (QVStripLink* link : m_links) {
        link->updateGeometry();
    }
    if (layout()) {
        layout()->invalidate();
    }
}

// --- QVStudioFooter ---

QString QVStudioFooter::appIdentifier() {
    // Falls back from the desktop file name to the application name and then to "app", so the
    // result is not empty. The footer's constructor reads this and clientVersion once, so the
    // application must set its name and version before it builds a footer.
    if (!QGuiApplication::desktopFileName().isEmpty()) {
        return QGuiApplication::desktopFileName();
    }
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("app") : name;
}

QString QVStudioFooter::clientVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QVStudioFooter::QVStudioFooter(const Setup& setup, QVHTTPTransport* transport, QWidget* parent)
    : QWidget(parent),
      m_setup(setup),
      m_client(new QVFooterClient(setup.projectKey, setup.catalogId, transport, appIdentifier(),
                                  clientVersion(), this)),
      m_name(plainLabel(setup.product)),
      m_feedback(QVButton::qvOutline(tr("Send feedback"))),
      m_strip(new QVStudioStrip(setup.product, setup.studio, setup.catalogId)),
      m_rule(new QWidget) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(36);

    if (setup.capture != QVCapture::off) {
        m_subscribe =
            new QVSubscribeCard(setup.product, setup.capture, m_client, setup.privacyUrl);
        column->addWidget(m_subscribe);
    }

    auto* product = new QVBoxLayout;
    product->setSpacing(18);
    auto* names = new QVBoxLayout;
    names->setSpacing(8);
    names->addWidget(m_name);
    if (setup.summary) {
        m_summary = plainLabel(*setup.summary);
        names->addWidget(m_summary);
    }
    product->addLayout(names);
    m_feedback->setSymbol(QStringLiteral("bubble.left"));
    product->addWidget(m_feedback, 0, Qt::AlignLeft);
    column->addLayout(product);

    column->addWidget(new QVAskAI(setup.product, setup.url));

    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(14);
    m_rule->setFixedHeight(1);
    m_rule->setObjectName(QStringLiteral("studioRule"));
    bottom->addWidget(m_rule);
    bottom->addWidget(m_strip);
    if (setup.legal) {
        m_legal = plainLabel(*setup.legal);
        bottom->addWidget(m_legal);
    }
    column->addLayout(bottom);

    connect(m_feedback, &QAbstractButton::clicked, this, &QVStudioFooter::openFeedback);
    restyle();
}

// The sheet is a child of the window, not of the footer, so it has to be deleted by hand. This
// runs before QObject deletes the footer's children, so the client that the form was given still
// exists while the form goes away. If the sheet is already gone the pointer is null and the delete
// does nothing.
QVStudioFooter::~QVStudioFooter() {
    delete m_sheet.data();
}

QVFeedbackForm* QVStudioFooter::feedbackForm() const {
    return m_sheet ? m_sheet->findChild<QVFeedbackForm*>() : nullptr;
}

void QVStudioFooter::openFeedback() {
    // One sheet at a time: a further request raises the open one and keeps what has been typed.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    auto* sheet = new QDialog(window());
    // Closing deletes the dialog, which resets the m_sheet pointer to null, so the next request
    // builds a fresh form.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(tr("Send feedback"));
    sheet->setFixedWidth(500);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The guard turns null once the dialog is deleted, so a late call of the form's callback has
    // no effect.
    QPointer<QDialog> guard(sheet);
    layout->addWidget(new QVFeedbackForm(m_setup.product, m_setup.screen, m_client,
                                         m_setup.privacyUrl, [guard] {
                                             if (guard) {
                                                 guard->close();
                                             }
                                         }));
    // The sheet does not sit below the footer in the widget tree, so it is handed the footer's
    // palette here and again by restyle while it is open.
    qvTheme(sheet, QVTheme::paletteOf(this));
    sheet->resize(500, 720);
    m_sheet = sheet;
    sheet->open();
}

bool QVStudioFooter::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

void QVStudioFooter::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QFont name = QVFonts::font(palette.displayFont, 18, QVFontWeight::bold, false,
                               QVFonts::styleHint(palette.displaySerif));
    name.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    qvSetTextLook(m_name, name, palette.foreground);
    if (m_summary) {
        qvSetTextLook(m_summary,
                QVFonts::font(palette.textFont, 16, std::nullopt, false,
                              QVFonts::styleHint(palette.textSerif)),
                palette.mutedForeground);
    }
    if (m_legal) {
        qvSetTextLook(m_legal,
                QVFonts::font(palette.displayFont, 13, std::nullopt, false,
                              QVFonts::styleHint(palette.displaySerif)),
                palette.mutedForeground);
    }
    // An open sheet follows the footer's theme change at once.
    if (m_sheet) {
        qvTheme(m_sheet, palette);
    }
    // The hairline is painted by the footer itself, not by a child, so a new colour needs a
    // repaint here.
    update();
}

void QVStudioFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // m_rule merely reserves the 1-pixel row. Nested layouts do not create widgets, so its parent
    // is the footer and its geometry is already in the footer's coordinates.
    painter.fillRect(m_rule->geometry(), QVTheme::paletteOf(this).hairline);
}

}  // namespace quovary
