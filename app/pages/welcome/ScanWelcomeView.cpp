// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/welcome/ScanWelcomeView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "pages/common/AppColors.h"
#include "pages/common/DecorativeWidget.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/WelcomeIllustration.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

using diskcore::FullDiskAccessStatus;
using quovary::QVFontWeight;

// The side margin kept inside the column for card shadows. The constructor takes it off the page's
// padding and adds it to the column's maximum width.
constexpr int kShadowRoom = 28;

QFont caption() {
    return sans(11);
}
QFont callout() {
    return sans(12);
}
QFont headline() {
    return sans(13, QVFontWeight::semibold);
}

// Returns the label it was given, so that a label can be made, wrapped and added in one
// expression.
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

// The application panel with the welcome cards' thin mint outline.
class OutlinedPanel : public quovary::QVCard {
public:
    // The outline is a child laid over the whole card rather than part of its content layout, so
    // it has to be sized and kept on top by hand.
    OutlinedPanel(QWidget* content, QWidget* parent) : QVCard(16, content, parent) {
        m_outline =
            new OutlineFrame({.radius = 12, .border = &Tints::mint, .borderOpacity = 0.2}, this);
        // The overlay covers the card's buttons; without this attribute it would take their
        // clicks.
        m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_outline->setAttribute(Qt::WA_NoSystemBackground);
        m_outline->setFocusPolicy(Qt::NoFocus);
        m_outline->raise();
    }

protected:
    // The base class goes first, then the outline is stretched over the new size and raised again
    // above the content.
    void resizeEvent(QResizeEvent* event) override {
        QVCard::resizeEvent(event);
        m_outline->setGeometry(rect());
        m_outline->raise();
    }

private:
    OutlineFrame* m_outline = nullptr;
};

// The used share: a blue track with the mint used part from the leading edge.
class UsageBar : public QWidget {
public:
    explicit UsageBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setFraction(double fraction) {
        // Clamped so that a share slightly out of range cannot draw past the track.
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        update();
    }
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(track, quovary::qvOpacity(Tints::electricBlue(), 0.25));
        const double width = rect().width() * m_fraction;
        if (width > 0) {
            QPainterPath used;
            // The corner radius is at most half the width: a 400-pixel bar at 1 % has a 4-pixel
            // used part with a radius of 2 instead of 5.
            used.addRoundedRect(QRectF(0, 0, width, height()), std::min(5.0, width / 2), 5);
            painter.fillPath(used, Tints::mint());
        }
    }

private:
    double m_fraction = 0;
};

// A one-line figure that shrinks down to 75 % of its size to fit its width.
class FittingLabel : public TintedLabel {
public:
    FittingLabel(std::function<QColor()> colour, QWidget* parent)
        : TintedLabel(QString(), std::move(colour), parent) {
        // m_font keeps the full size for good. fit() sets smaller copies on the widget, so the
        // label can grow back when there is room.
        m_font = quovary::QVFonts::font(QStringLiteral("Figtree"), 23, QVFontWeight::semibold,
                                        false, QFont::SansSerif);
        setFont(m_font);
        // The text's length must not claim width, or the figure would widen its column instead of
        // shrinking to fit it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Measured on the full-size font, so the row keeps its height when the figure shrinks.
        setMinimumHeight(QFontMetrics(m_font).height());
    }
    void setFigure(const QString& text) {
        setText(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        TintedLabel::resizeEvent(event);
        fit();
    }

private:
    // Starts from the full size on each call and steps down one pixel at a time until the text
    // fits. From 23 the sizes are 22, 21, 20, 19, 18 and last 17, as the floor of 17.25 is cut to
    // whole pixels. Text too wide even then stays at that size.
    void fit() {
        QFont font = m_font;
        // pixelSize() is -1 for a font set in points; 23 is then used as the full size.
        const double full = m_font.pixelSize() > 0 ? m_font.pixelSize() : 23;
        double size = full;
        while (size > full * 0.75 && QFontMetrics(font).horizontalAdvance(text()) > width()) {
            size = std::max(full * 0.75, size - 1);
            font.setPixelSize(static_cast<int>(size));
        }
        // Setting an equal font would cost another layout for nothing, and resize events come
        // often.
        if (font != this->font()) {
            setFont(font);
        }
    }

    QFont m_font;
};

StorageButton* actionButton(const QString& title, const QString& spoken, const QString& symbol,
                            bool prominent, const std::function<void()>& action, QWidget* parent) {
    auto* button = new StorageButton(title, spoken, symbol, prominent, parent);
    // The action is copied into the connection, so the button does not depend on the caller's
    // object. An empty action leaves a button that does nothing when clicked.
    QObject::connect(button, &QAbstractButton::clicked, parent, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

// A figure above its caption, read as one element.
QWidget* metricColumn(const QString& caption, FittingLabel** value, std::function<QColor()> colour,
                      QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    *value = new FittingLabel(std::move(colour), column);
    layout->addWidget(*value);
    // The parameter named caption hides the font function of the same name, hence the qualified
    // call.
    layout->addWidget(makeLabel(caption, TextTone::secondary, zizarer::caption(), column));
    layout->addStretch(1);
    return column;
}

}  // namespace

// Sets up the scroll area and the centred column at once and leaves the sections to build steps.
// The steps depend on their order: each appends to the same column, and the last one applies state
// to widgets made by the earlier ones.
ScanWelcomeView::ScanWelcomeView(ScanWelcomeActions actions, QWidget* parent)
    : SteppedPage(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("scan-welcome"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    m_viewport = scroll->viewport();
    // The viewport's width decides between the wide and narrow forms, and it can change without
    // this widget's own size changing, as when a scroll bar appears. Its resize events are
    // therefore watched in eventFilter().
    m_viewport->installEventFilter(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    auto* centring = new QHBoxLayout(page);
    // The column keeps part of the 32-point padding inside itself, so the
    // cards' shadows have room to fade out sideways instead of being cut.
    centring->setContentsMargins(32 - kShadowRoom, 32, 32 - kShadowRoom, 32);
    m_column = new QWidget(page);
    // The limit includes the shadow room on both sides: 720 + 2 × 28 = 776, which leaves 720 for
    // the content.
    m_column->setMaximumWidth(720 + 2 * kShadowRoom);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(kShadowRoom, 0, kShadowRoom, 0);
    column->setSpacing(24);
    centring->addStretch(1);
    // With a factor of 100 against 1 on each side, the column takes nearly all the width until it
    // reaches its maximum. The outer stretches then share the rest and centre it.
    centring->addWidget(m_column, 100);
    centring->addStretch(1);

    // The sections, top to bottom: one build step each.
    addBuildStep([this, column] {
        column->addWidget(buildHeader(m_column));
        column->addWidget(buildIntroduction(m_column));
    });
    addBuildStep([this, column] {
        column->addWidget(wrapped(
            makeLabel(QStringLiteral("Find bulky builds, forgotten caches, installed modules and AI "
                                     "sessions. Your results appear as the scan runs."),
                      TextTone::secondary, sans(15), m_column)));
        column->addWidget(buildStorageCard(m_column));
    });
    addBuildStep([this, column] { buildScanButtons(column); });
    addBuildStep([this, column] { column->addWidget(buildAccessCard(m_column)); });
    addBuildStep([this, column, scroll, page] {
        column->addSpacing(2);
        column->addWidget(buildSteps(m_column));
        column->addWidget(
            makeLabel(QStringLiteral("On this computer. No uploads. Nothing deleted by a scan."),
                      TextTone::mint, sans(13), m_column));
        column->addStretch(1);
        // The scroll area takes the page here, after the last section has been added, so it does
        // not have to manage a half-filled page.
        scroll->setWidget(page);

        // Access may have been changed in another application, so it is checked again when this
        // one becomes active. Hidden pages skip this, because showEvent() checks anyway.
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive && isVisible()) {
                        probeAccess();
                    }
                });
        // The cards are created with empty texts and all their alternative bodies. These calls
        // bring them to the state held in the members, whether or not a reading has finished.
        applyCapacity();
        applyAccess();
        updateLayoutForm();
    });
}

// Introduction and illustration: side by side when wide, stacked when
// narrow (the illustration above).
QWidget* ScanWelcomeView::buildIntroduction(QWidget* parent) {
    auto* introHost = new QWidget(parent);
    // This direction is a starting value; updateLayoutForm() sets the real one, with the spacing
    // and sizes that go with it.
    m_introRow = new QBoxLayout(QBoxLayout::LeftToRight, introHost);
    m_introRow->setContentsMargins(0, 0, 0, 0);
    m_introduction = new QWidget(introHost);
    auto* introduction = new QVBoxLayout(m_introduction);
    introduction->setContentsMargins(0, 0, 0, 0);
    introduction->setSpacing(12);
    const QString titleText = QStringLiteral("See what’s taking space.\nStart with a scan.");
    auto* title = new quovary::QVSectionHeader(titleText, 34, m_introduction);
    title->setAccessibleName(titleText);
    introduction->addWidget(title);
    m_illustration = new WelcomeIllustration(introHost);
    m_introRow->addWidget(m_introduction);
    m_introRow->addWidget(m_illustration);
    m_introRow->addStretch(1);
    return introHost;
}

// The row of three scan choices, the hint about the home folder, and the caches shortcut below.
// The buttons copy their actions here, so a later change to m_actions would not reach them.
void ScanWelcomeView::buildScanButtons(QBoxLayout* column) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(actionButton(QStringLiteral("scan a disk…"), QStringLiteral("Scan a Disk…"),
                                    QStringLiteral("internaldrive.fill"), true, m_actions.scanDisk,
                                    m_column));
    buttons->addWidget(actionButton(QStringLiteral("scan home folder"),
                                    QStringLiteral("Scan Home Folder"), QStringLiteral("house"),
                                    false, m_actions.scanHome, m_column));
    buttons->addWidget(
        actionButton(QStringLiteral("scan a folder…"), QStringLiteral("Scan a Folder…"),
                     QStringLiteral("folder.badge.plus"), false, m_actions.scanFolder, m_column));
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Uses the folder names stored so far, since setMediaFolderNames() may have been called before
    // this step ran.
    m_homeHint = wrapped(makeLabel(homeHint(m_mediaFolderNames), TextTone::secondary, callout(), m_column));
    column->addWidget(m_homeHint);

    auto* caches = new QHBoxLayout;
    caches->addWidget(actionButton(QStringLiteral("scan only user caches (faster)"),
                                   QStringLiteral("Scan only user caches (faster)"),
                                   QStringLiteral("archivebox"), false, m_actions.scanCaches,
                                   m_column));
    caches->addStretch(1);
    column->addLayout(caches);
}

ScanWelcomeView::~ScanWelcomeView() = default;

// The small title row, with a button for leaving the welcome page when the owner offers that
// action.
QWidget* ScanWelcomeView::buildHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolGlyph(QStringLiteral("sparkle"), &Tints::mint, 12, header), 0,
                   Qt::AlignVCenter);
    QFont eyebrow = sans(11, QVFontWeight::semibold);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    auto* welcome =
        makeLabel(QStringLiteral("welcome to zizarer"), TextTone::mint, eyebrow, header);
    // The visible title is in lower case by design; the accessible name gives the ordinary
    // spelling.
    welcome->setAccessibleName(QStringLiteral("Welcome to zizarer"));
    row->addWidget(welcome);
    row->addStretch(1);
    // The scan buttons exist even with an empty action, but this one is left out altogether when
    // there is nowhere to go.
    if (m_actions.later) {
        auto* later = actionButton(QStringLiteral("explore tools first"),
                                   QStringLiteral("Explore tools first"), QString(), false,
                                   m_actions.later, header);
        later->setObjectName(QStringLiteral("explore-tools-first"));
        row->addWidget(later);
    }
    return header;
}

// Creates every part of the card once, with empty figures. applyCapacity() later fills them in and
// picks the body to show, so the pointers stored here must all be set before it runs.
QWidget* ScanWelcomeView::buildStorageCard(QWidget* parent) {
    // Made without a parent because the panel created at the end takes it as its content.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    QFont eyebrow = sans(11, QVFontWeight::semibold);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    auto* title =
        makeLabel(QStringLiteral("startup storage"), TextTone::secondary, eyebrow, content);
    title->setAccessibleName(QStringLiteral("STARTUP STORAGE"));
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addWidget(
        makeLabel(QStringLiteral("Linux estimate"), TextTone::secondary, caption(), content));
    column->addLayout(heading);

    // One of three bodies is shown: reading, unavailable, the figures.
    m_reading = new QWidget(content);
    auto* readingRow = new QHBoxLayout(m_reading);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(8);
    auto* spinner = new QProgressBar(m_reading);
    // An empty range shows a busy indicator, as there is no progress to report for reading the
    // volumes.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 4);
    spinner->setAccessibleName(QStringLiteral("Reading startup storage…"));
    readingRow->addWidget(spinner, 0, Qt::AlignVCenter);
    readingRow->addWidget(makeLabel(QStringLiteral("Reading startup storage…"), TextTone::secondary,
                                    callout(), m_reading));
    readingRow->addStretch(1);
    column->addWidget(m_reading);

    m_unavailable = wrapped(
        makeLabel(QStringLiteral("Capacity unavailable. You can still scan a disk or folder."),
                  TextTone::secondary, callout(), content));
    column->addWidget(m_unavailable);

    m_metrics = new QWidget(content);
    auto* figures = new QVBoxLayout(m_metrics);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(14);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(16);
    // One local receives each figure in turn and is copied to its member straight after the call,
    // before the next column overwrites it.
    FittingLabel* value = nullptr;
    // The same stretch factor on all three columns, together with figures that ignore their text
    // width, keeps the columns equal whatever the numbers are.
    metrics->addWidget(metricColumn(QStringLiteral("Capacity"), &value, &AppColors::ink, m_metrics),
                       1);
    m_capacityValue = value;
    metrics->addWidget(metricColumn(QStringLiteral("Used"), &value, &Tints::mint, m_metrics), 1);
    m_usedValue = value;
    metrics->addWidget(
        metricColumn(QStringLiteral("Available"), &value, &Tints::electricBlue, m_metrics), 1);
    m_availableValue = value;
    figures->addLayout(metrics);
    // Stored as a plain widget, since UsageBar is local to this source file; applyCapacity() casts
    // it back. The object made here must therefore stay a UsageBar.
    m_usageBar = new UsageBar(m_metrics);
    figures->addWidget(m_usageBar);
    auto* percents = new QHBoxLayout;
    m_usedPercent = new TintedLabel(QString(), &Tints::mint, m_metrics);
    m_usedPercent->setFont(caption());
    m_availablePercent = new TintedLabel(QString(), &Tints::electricBlue, m_metrics);
    m_availablePercent->setFont(caption());
    percents->addWidget(m_usedPercent);
    percents->addStretch(1);
    percents->addWidget(m_availablePercent);
    figures->addLayout(percents);
    column->addWidget(m_metrics);

    column->addWidget(
        wrapped(makeLabel(QStringLiteral("These are disk capacity figures, not scanned file totals."),
                          TextTone::secondary, caption(), content)));
    auto* card = new OutlinedPanel(content, parent);
    card->setObjectName(QStringLiteral("startup-storage"));
    return card;
}

// Lays out the card with empty title, detail and note labels. applyAccess() supplies their texts
// and decides whether the options and the instructions show.
QWidget* ScanWelcomeView::buildAccessCard(QWidget* parent) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* shield = new SymbolGlyph(QStringLiteral("lock.shield"), &Tints::mint, 18, content);
    // The glyph has its own column with a stretch below, so it stays beside the title when the
    // text on the right grows taller.
    auto* shieldColumn = new QVBoxLayout;
    shieldColumn->setContentsMargins(0, 2, 0, 0);
    shieldColumn->addWidget(shield);
    shieldColumn->addStretch(1);
    row->addLayout(shieldColumn);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    m_accessTitle = makeLabel(QString(), TextTone::ink, headline(), content);
    column->addWidget(m_accessTitle);
    m_accessDetail = wrapped(makeLabel(QString(), TextTone::secondary, callout(), content));
    column->addWidget(m_accessDetail);

    m_accessOptions = new QWidget(content);
    auto* options = new QHBoxLayout(m_accessOptions);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(12);
    auto* toggle =
        new StorageButton(QStringLiteral("access options"), QStringLiteral("Access options"),
                          QString(), false, m_accessOptions);
    toggle->setObjectName(QStringLiteral("access-options"));
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // The button flips a stored flag and has applyAccess() redraw, which keeps the rule for
        // showing the instructions in one place.
        m_accessDetails = !m_accessDetails;
        applyAccess();
    });
    options->addWidget(toggle);
    options->addWidget(makeLabel(QStringLiteral("Or scan just one folder"), TextTone::secondary,
                                 caption(), m_accessOptions));
    options->addStretch(1);
    column->addWidget(m_accessOptions);

    m_accessNote = wrapped(makeLabel(QString(), TextTone::secondary, caption(), content));
    column->addWidget(m_accessNote);

    // Linux has no settings pane to open for this, so only the instructions
    // are shown.
    m_accessInstructions =
        wrapped(makeLabel(QStringLiteral("Open Privacy & Security → Full Disk Access, add zizarer "
                                         "with + and enable it. Reopen the app "
                                         "if Linux asks. This grants broad access to your files; "
                                         "protected and excluded items can "
                                         "still be skipped."),
                          TextTone::secondary, callout(), content));
    m_accessInstructions->setObjectName(QStringLiteral("access-instructions"));
    column->addWidget(m_accessInstructions);
    // The text column gets all the spare width, so the wrapped labels use the full card.
    row->addLayout(column, 1);

    auto* card = new OutlinedPanel(content, parent);
    card->setObjectName(QStringLiteral("access"));
    return card;
}

// Three equal cells, each with a drawing, a title and a line of detail. They are fixed content, so
// no pointers are kept for later updates.
QWidget* ScanWelcomeView::buildSteps(QWidget* parent) {
    auto* steps = new QWidget(parent);
    auto* row = new QHBoxLayout(steps);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    struct Step {
        DoodleTopic topic;
        const char* title;
        const char* detail;
    };
    for (const Step& step : {Step{DoodleTopic::overview, "1. Scan", "Choose your storage"},
                             Step{DoodleTopic::explore, "2. Explore", "See what takes space"},
                             Step{DoodleTopic::cleanup, "3. Review", "You decide what goes"}}) {
        auto* cell = new QWidget(steps);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        auto* art = new DoodleArt(step.topic, cell);
        art->setFixedSize(62, 62);
        column->addWidget(art);
        const QString title = QString::fromUtf8(step.title);
        // "1. Scan" is shown as "1. scan", while the accessible name keeps the original capitals.
        auto* titleLabel = makeLabel(title.toLower(), TextTone::ink, headline(), cell);
        titleLabel->setAccessibleName(title);
        column->addWidget(titleLabel);
        column->addWidget(wrapped(
            makeLabel(QString::fromUtf8(step.detail), TextTone::secondary, sans(12), cell)));
        // Pushes the contents up, so the three drawings stay level even when one detail wraps to
        // more lines.
        column->addStretch(1);
        row->addWidget(cell, 1);
    }
    return steps;
}

// The unknown case leaves the switch for the final return, which also covers a value outside the
// enumeration. With no default label, a compiler can warn when a new status is not handled here.
QString ScanWelcomeView::accessTitle(FullDiskAccessStatus status) {
    switch (status) {
        case FullDiskAccessStatus::accessible:
            return QStringLiteral("Ready to scan");
        case FullDiskAccessStatus::limited:
            return QStringLiteral("Protected-folder access is limited");
        case FullDiskAccessStatus::unknown:
            break;
    }
    return QStringLiteral("Protected-folder access is unknown");
}

// Has the same shape as accessTitle(); a new status needs its text in both, or it will read as
// unknown.
QString ScanWelcomeView::accessDetail(FullDiskAccessStatus status) {
    switch (status) {
        case FullDiskAccessStatus::accessible:
            return QStringLiteral(
                "Protected-folder access is available. Choose a scan option above.");
        case FullDiskAccessStatus::limited:
            return QStringLiteral(
                "Automatic scans skip Linux-protected folders. Choose a specific folder to include "
                "it.");
        case FullDiskAccessStatus::unknown:
            break;
    }
    return QStringLiteral(
        "Protected-folder access could not be confirmed. Automatic scans skip those folders to "
        "avoid prompts.");
}

QString ScanWelcomeView::homeHint(const QStringList& mediaFolders) {
    QString media;
    for (qsizetype i = 0; i < mediaFolders.size(); ++i) {
        // The first name gets no separator, the last gets " and ", the others a comma: Music,
        // Pictures, Videos becomes "Music, Pictures and Videos". The first-name test must come
        // first, because a single name is also the last one.
        media += (i == 0 ? QString() : i + 1 == mediaFolders.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) +
                 mediaFolders[i];
    }
    return QStringLiteral("Scan Home Folder finds caches and node_modules in readable locations") +
           (media.isEmpty() ? QString() : QStringLiteral(", including your ") + media + QStringLiteral(" folders")) +
           QStringLiteral(". Choose a single folder with Scan a Folder. Scan a Disk covers the rest of that volume.");
}

// The names are kept even when the label has not been built; buildScanButtons() reads them when
// its step runs.
void ScanWelcomeView::setMediaFolderNames(const QStringList& names) {
    m_mediaFolderNames = names;
    if (m_homeHint) {
        m_homeHint->setText(homeHint(names));
    }
}

// Limited and unknown share one note, because in both cases access is not confirmed.
QString ScanWelcomeView::accessNote(FullDiskAccessStatus status) {
    if (status == FullDiskAccessStatus::accessible) {
        return QStringLiteral("Unreadable or excluded items can still be skipped.");
    }
    return QStringLiteral(
        "Full Disk Access is optional. A folder you choose may still need Linux approval; "
        "automatic scans avoid those prompts.");
}

// Spells out "percent" in a full phrase because it is used as the usage bar's accessible name. A
// 75 % full disk gives "75 percent used, 25 percent available" if the two shares add up to 100.
QString ScanWelcomeView::usageDescription(const StartupCapacity& capacity) {
    return QString::number(capacity.usedPercent()) + QStringLiteral(" percent used, ") +
           QString::number(capacity.availablePercent()) + QStringLiteral(" percent available");
}

// Both facts can change while the page is hidden, so each appearance reads them afresh.
void ScanWelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    probeAccess();
    readCapacity();
}

void ScanWelcomeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The reading in flight belongs to this appearance; drop it.
    ++m_appearance;
    // Clearing the flag lets the next appearance start its own reading at once, without waiting
    // for the dropped one to return.
    m_readingCapacity = false;
}

// Observes the viewport's resizes and passes the event on, so the scroll area still handles it.
bool ScanWelcomeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_viewport && event->type() == QEvent::Resize) {
        updateLayoutForm();
    }
    return QWidget::eventFilter(watched, event);
}

// Prepares a page that is not on show yet, so its contents can be ready when it appears. A visible
// page has already started the same work in showEvent().
void ScanWelcomeView::readAhead() {
    if (isVisible()) {
        return;
    }
    // Must come before the probe: applyAccess() writes to labels that exist only after the build
    // steps have run.
    finishBuilding();
    probeAccess();
    // If the page is shown while this reading is under way, showEvent() finds the flag set and
    // shares it. The appearance number changes on hiding, not on showing, so the result is still
    // accepted.
    readCapacity();
}

// Runs on the calling thread and updates the card before returning. A probe set in m_probe takes
// the place of the check on the home folder.
void ScanWelcomeView::probeAccess() {
    m_accessStatus = m_probe
                         ? m_probe()
                         : diskcore::FullDiskAccessProbe::status(diskcore::paths::homeDirectory());
    applyAccess();
}

// Starts one reading of the mounted volumes at a time. Figures from an earlier reading stay on
// show until the new ones arrive.
void ScanWelcomeView::readCapacity() {
    if (m_readingCapacity) {
        return;
    }
    m_readingCapacity = true;
    // The number of the appearance that asked. If the page is hidden meanwhile, the count moves
    // from, say, 0 to 1, and a result still carrying 0 is recognised as old.
    const uint64_t appearance = m_appearance;
    listVolumesOffThread(this, m_lister,
                         [this, appearance](std::vector<diskcore::MountedVolumeInfo> volumes) {
                             // Returns before touching m_readingCapacity, because the flag may by
                             // now belong to a newer reading.
                             if (appearance != m_appearance) {
                                 return;
                             }
                             m_readingCapacity = false;
                             m_startupCapacity = StartupCapacity::fromVolumes(volumes);
                             // Set even when no startup volume was found; this is what turns
                             // "reading" into "unavailable". It is not reset here, so later
                             // readings do not bring the spinner back.
                             m_capacityLoaded = true;
                             applyCapacity();
                         });
}

// Shows the latest capacity, or one of the two messages when there is none. The figures are left
// alone without a capacity, as their container is hidden.
void ScanWelcomeView::applyCapacity() {
    if (m_startupCapacity) {
        const StartupCapacity& capacity = *m_startupCapacity;
        // The casts rely on buildStorageCard() having stored FittingLabel objects. setFigure() is
        // needed instead of setText(), so that the new text is also fitted to the width.
        static_cast<FittingLabel*>(m_capacityValue)
            ->setFigure(qs(diskcore::DiskFormat::bytes(capacity.total)));
        static_cast<FittingLabel*>(m_usedValue)
            ->setFigure(qs(diskcore::DiskFormat::bytes(capacity.used())));
        static_cast<FittingLabel*>(m_availableValue)
            ->setFigure(qs(diskcore::DiskFormat::bytes(capacity.available)));
        // The caption is a separate label, so it is joined to the number here and the figure makes
        // sense when read out alone.
        m_capacityValue->setAccessibleName(QStringLiteral("Capacity ") + m_capacityValue->text());
        m_usedValue->setAccessibleName(QStringLiteral("Used ") + m_usedValue->text());
        m_availableValue->setAccessibleName(QStringLiteral("Available ") +
                                            m_availableValue->text());
        static_cast<UsageBar*>(m_usageBar)->setFraction(capacity.usedFraction());
        m_usageBar->setAccessibleName(usageDescription(capacity));
        m_usedPercent->setText(QString::number(capacity.usedPercent()) + QStringLiteral("% used"));
        m_availablePercent->setText(QString::number(capacity.availablePercent()) +
                                    QStringLiteral("% available"));
    }
    // Exactly one of the three is shown: the figures when there is a capacity, "unavailable" when
    // a reading ended without one, and the spinner before the first reading has ended.
    m_metrics->setVisible(m_startupCapacity.has_value());
    m_unavailable->setVisible(!m_startupCapacity && m_capacityLoaded);
    m_reading->setVisible(!m_startupCapacity && !m_capacityLoaded);
}

// Writes the texts for the current status and shows help only where access is not confirmed.
void ScanWelcomeView::applyAccess() {
    const bool accessible = m_accessStatus == FullDiskAccessStatus::accessible;
    m_accessTitle->setText(accessTitle(m_accessStatus));
    m_accessDetail->setText(accessDetail(m_accessStatus));
    m_accessNote->setText(accessNote(m_accessStatus));
    m_accessOptions->setVisible(!accessible);
    // The open or closed choice survives while access is granted, so the instructions return as
    // the user left them if access is lost again.
    m_accessInstructions->setVisible(!accessible && m_accessDetails);
}

// Switches the introduction between its two forms. It may run many times in a row while resizing,
// so each branch sets every property that the other one changes.
void ScanWelcomeView::updateLayoutForm() {
    // The viewport filter is installed before the sections are built, so resizes can arrive while
    // there is no introduction yet.
    if (!m_introRow) {
        return;
    }
    // The column's width follows the viewport (padded 32, at most 720); the
    // wide form's own minimum must not decide it.
    const int viewport = m_viewport ? m_viewport->width() : width();
    // 64 is the 32-pixel padding on both sides. A viewport of 600 leaves 536; one of 800 would
    // leave 736 and is held to 720.
    const int available = std::min(720, viewport - 64);
    // The wide form needs room for the text, the gap and the picture together; an exact fit is
    // enough.
    const bool wide =
        available >= kWideIntroductionWidth + kIllustrationSpacing + kWideIllustrationWidth;
    m_wide = wide;
    if (wide) {
        m_introRow->setDirection(QBoxLayout::LeftToRight);
        m_introRow->setSpacing(kIllustrationSpacing);
        m_introRow->setAlignment(m_introduction, Qt::AlignVCenter);
        m_introduction->setFixedWidth(kWideIntroductionWidth);
        m_illustration->setFixedSize(kWideIllustrationWidth, 190);
        m_introRow->setAlignment(m_illustration, Qt::AlignVCenter);
    } else {
        // Bottom to top puts the illustration (added last) above.
        m_introRow->setDirection(QBoxLayout::BottomToTop);
        m_introRow->setSpacing(8);
        m_introRow->setAlignment(m_introduction, Qt::AlignLeft);
        // setFixedWidth() in the wide form pins both the minimum and the maximum, so both have to
        // be released here for the text to follow a narrow column.
        m_introduction->setMinimumWidth(0);
        m_introduction->setMaximumWidth(QWIDGETSIZE_MAX);
        m_illustration->setFixedSize(220, 135);
        m_introRow->setAlignment(m_illustration, Qt::AlignLeft);
    }
}

}  // namespace zizarer
