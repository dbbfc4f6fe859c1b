// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionsView.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "model/FeatureHost.h"
#include "model/aiSessions/AISessionsWorkspaceModel.h"
#include "pages/aiSessions/AIProviderIcon.h"
#include "pages/aiSessions/AISessionCoverageSheet.h"
#include "pages/aiSessions/AISessionListModel.h"
#include "pages/aiSessions/AISessionRowDelegate.h"
#include "pages/aiSessions/AISessionTexts.h"
#include "pages/aiSessions/ConversationArchiveView.h"
#include "pages/aiSessions/SymbolTextLabel.h"
#include "pages/common/AppColors.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

namespace {

using diskcore::AISessionProvider;

// Shared by the loading, no-match and no-history placeholders, and converted with fromLatin1 each
// time, so the name has to stay within Latin-1.
const char* const kListSymbol = "bubble.left.and.text.bubble.right";

QFont captionFont() {
    return sans(11);
}

QFont trackedMonoFont(double size, double tracking) {
    QFont font = quovary::QVFonts::font(QStringLiteral("Geist Mono"), size,
                                        quovary::QVFontWeight::semibold, false, QFont::Monospace);
    // Absolute spacing is an amount added after each letter, not a percentage, so each caller
    // picks a tracking that suits its own size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// The yellow frame of the page's two notices.
QWidget* noticeFrame(QWidget* content) {
    auto* frame = new OutlineFrame({.radius = 8,
                                    .border = &Tints::yellow,
                                    .borderOpacity = 0.24,
                                    .fill = &Tints::yellow,
                                    .fillOpacity = 0.08});
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addWidget(content, 1);
    return frame;
}

// A provider choice: the page's button with the provider's mark at 16
// points, 6 points before the name.
class ProviderButton : public StorageButton {
public:
    explicit ProviderButton(AISessionProvider provider)
        : StorageButton(qs(diskcore::rawValue(provider))), m_provider(provider) {}

    // Room for the mark and the gap is added to the base width: a text button 60 wide becomes 60 +
    // 16 + 6 = 82. The height stays that of the other buttons, so the row lines up.
    QSize sizeHint() const override {
        const QSize base = StorageButton::sizeHint();
        return {base.width() + kMark + kGap, base.height()};
    }
    // The minimum equals the preferred size, so a narrow layout does not squeeze the button until
    // the name is cut off.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The whole button is drawn here without calling the base class, so a change to the look of
    // StorageButton has to be repeated here. The base still supplies the state: text, prominence,
    // enabled, pressed and focus.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacityFor(isEnabled(), isDown()));
        const QColor mint = AppColors::mint();
        const QColor canvas = AppColors::canvas();
        painter.setPen(QPen(isProminent() ? mint : quovary::qvOpacity(mint, 0.35), 1));
        painter.setBrush(isProminent() ? mint : canvas);
        // A pen 1 wide is centred on its path. The inset of 0.5 keeps the outer half inside the
        // widget, where it would otherwise be clipped; the focus ring, 2 wide, needs an inset of 1
        // for the same reason.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        if (hasFocus()) {
            painter.setPen(QPen(quovary::qvOpacity(mint, 0.9), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        }
        const QFont font = sans(13, quovary::QVFontWeight::medium);
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(text());
        // Mark, gap and name are centred as one group. In a button 100 wide with a name of 40, the
        // group takes 62, the mark starts at 19 and the name at 41.
        int x = (width() - (kMark + kGap + textWidth)) / 2;
        AIProviderIcon::paint(&painter, QRectF(x, (height() - kMark) / 2.0, kMark, kMark),
                              m_provider);
        x += kMark + kGap;
        painter.setFont(font);
        painter.setPen(isProminent() ? canvas : mint);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

private:
    static constexpr int kMark = 16;
    static constexpr int kGap = 6;
    AISessionProvider m_provider;
};

// A placeholder with a button under it, the pair centred in the area.
QWidget* placeholderWithButton(StorageEmptyView* placeholder, StorageButton* button) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(StorageEmptyView::kSpacing);
    // With a vertical policy of Preferred the placeholder leaves the spare height to the two
    // stretches, so the button stays right under it.
    placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addStretch(1);
    layout->addWidget(placeholder);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return column;
}

}  // namespace

// Only the header, the section switch and the first two states are built here; the rest is queued
// as build steps. After that the page is driven by signals. A change in m_sessions leads to
// refreshSessions, which picks the region and, with a report, fills the cards and calls
// refreshRows. Filter, provider and sort changes enter at refreshRows directly. Section and
// refresh ID live in the workspace model, so buttons only set them there and the page reacts to
// the model.
AISessionsView::AISessionsView(FeatureHost& host, AISessionsModel::Discover discover, QWidget* parent)
    : SteppedPage(parent, Showing::beforeComplete),
      m_model(host),
      m_workspace(host.feature<AISessionsWorkspaceModel>()),
      m_sessions(std::move(discover)) {
    setAccessibleName(QStringLiteral("AI Sessions"));
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(18);
    buildHeader(page);

    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(10);
    for (size_t i = 0; i < 2; ++i) {
        AISessionsSection section = allAISessionsSections[i];
        QString raw = qs(rawValue(section));
        m_sectionButtons[i] = new StorageButton(raw.toLower(), raw);
        connect(m_sectionButtons[i], &QPushButton::clicked, this,
                [this, section] { m_workspace.setSection(section); });
        switchRow->addWidget(m_sectionButtons[i]);
    }
    switchRow->addStretch();
    page->addLayout(switchRow);

    m_sections = new QStackedWidget;
    auto* sessionsHost = new QWidget;
    buildSessions(sessionsHost);
    // The sessions host must stay at index 0, which refreshSection uses. The archive view joins
    // the stack later, when it is placed.
    m_sections->addWidget(sessionsHost);
    page->addWidget(m_sections, 1);

    // The relative ages follow the clock while the page is shown.
    m_ageTimer = new QTimer(this);
    m_ageTimer->setInterval(30'000);
    connect(m_ageTimer, &QTimer::timeout, this, [this] {
        // The list is made by the last build step, so the timer can fire before it exists.
        // Repainting is enough, since the delegate draws the rows anew; no data is loaded.
        if (m_list) {
            m_list->viewport()->update();
        }
    });

    connect(&m_sessions, &AISessionsModel::changed, this, &AISessionsView::refreshSessions);
    connect(&m_workspace, &AISessionsWorkspaceModel::sectionChanged, this,
            &AISessionsView::refreshSection);
    connect(&m_workspace, &AISessionsWorkspaceModel::refreshIDChanged, this, [this] {
        // A hidden page ignores the new ID. It loads when it is next shown, from showEvent.
        if (isVisible()) {
            m_sessions.load();
        }
    });
    // Both calls come after the stack and the region exist. If the workspace already has the
    // archive selected, refreshSection builds that view here; refreshSessions has no report yet
    // and returns before it touches parts that are still to be built.
    refreshSection();
    refreshSessions();
    StorageTheme::apply(this);
    // Remembered so that followAppearance can tell on the next showing whether the theme has to be
    // applied again.
    m_appearance = AppColors::current();
}

AISessionsView::~AISessionsView() {
    // The sheet works on m_sessions, a member. Left to the base class it would be deleted as a
    // child only after the members are gone, so it goes first. With no sheet open the pointer is
    // null and delete does nothing.
    delete m_sheet;
}

void AISessionsView::buildHeader(QVBoxLayout* page) {
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* eyebrow = makeLabel(QStringLiteral("LOCAL AI HISTORY"), TextTone::mint, trackedMonoFont(11, 2));
    eyebrow->setAccessibleName(QStringLiteral("LOCAL AI HISTORY"));
    titles->addWidget(eyebrow);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("AI Sessions"), 28);
    title->setAccessibleName(QStringLiteral("AI Sessions"));
    titles->addWidget(title);
    auto* lede = makeLabel(
        QStringLiteral(
            "See how much space Claude and Codex history files use, without running a disk scan."),
        TextTone::secondary, sans(13));
    lede->setWordWrap(true);
    titles->addWidget(lede);
    header->addLayout(titles, 1);
    auto* doodle = new DoodleArt(DoodleTopic::agents);
    doodle->setFixedSize(94, 94);
    header->addWidget(doodle, 0, Qt::AlignVCenter);
    header->addStretch();
    auto* spinner = new QProgressBar;
    // An equal minimum and maximum turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 5);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    m_spinner = spinner;
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"),
                                  QStringLiteral("arrow.clockwise"));
    // Refresh does not call load itself. It renews the ID in the workspace model, and the page
    // loads when that change is signalled.
    connect(m_refresh, &QPushButton::clicked, this, &AISessionsView::renewInventory);
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    page->addLayout(header);
}

// The region's first two states now; the error and the content in build
// steps, the parts a page shown before they ran shows only once it has
// finished building (refreshSessions).
void AISessionsView::buildSessions(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    // refreshSessions casts a Region value to a page index, so pages must be added in the order of
    // that enum: nothing at 0, loading at 1, error at 2 and content at 3.
    m_region = new QStackedWidget;
    layout->addWidget(m_region);

    m_region->addWidget(new QWidget);  // nothing
    m_loading = new StorageEmptyView(
        QStringLiteral("Finding local AI history\u2026"), QString::fromLatin1(kListSymbol),
        QStringLiteral("Checking the standard Claude and Codex folders directly."));
    m_region->addWidget(m_loading);
    // The order of these steps is fixed: buildError has to add its page before buildList adds the
    // content, or the two indexes would swap, and buildList continues the widget that buildContent
    // makes.
    addBuildStep([this] { buildError(); });
    addBuildStep([this] { buildContent(); });
    addBuildStep([this] { buildList(); });
}

void AISessionsView::buildError() {
    // The description is left empty here; refreshSessions writes the model's message into it each
    // time the error state is shown.
    m_error = new StorageEmptyView(QStringLiteral("Session inventory needs attention"),
                                   QStringLiteral("exclamationmark.bubble"), QString());
    m_tryAgain = new StorageButton(QStringLiteral("try again"), QStringLiteral("Try Again"),
                                   QStringLiteral("arrow.clockwise"), true);
    connect(m_tryAgain, &QPushButton::clicked, this, &AISessionsView::renewInventory);
    m_errorColumn = placeholderWithButton(m_error, m_tryAgain);
    m_region->addWidget(m_errorColumn);
}

// The summary cards, the notices and the controls.
void AISessionsView::buildContent() {
    // The content is kept out of m_region until buildList has finished it, so a half-built page
    // never becomes a state that can be shown.
    m_content = new QWidget;
    auto* body = new QVBoxLayout(m_content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    // The cards' shadows spill into the content column.
    body->addLayout(buildSummary());

    m_refreshFailureLabel = new SymbolTextLabel(QStringLiteral("exclamationmark.triangle"),
                                                QString(), TextTone::yellow, captionFont());
    // Both notices are made once and then only shown or hidden: this one by refreshSessions, when
    // an error comes with a held report, the partial one by showSummary.
    m_refreshFailure = noticeFrame(m_refreshFailureLabel);
    body->addWidget(m_refreshFailure);

    auto* partialRow = new QWidget;
    auto* partialLayout = new QHBoxLayout(partialRow);
    partialLayout->setContentsMargins(0, 0, 0, 0);
    partialLayout->setSpacing(8);
    m_partialLabel = new SymbolTextLabel(QStringLiteral("exclamationmark.triangle"), QString(),
                                         TextTone::yellow, captionFont(), false);
    partialLayout->addWidget(m_partialLabel);
    partialLayout->addStretch(1);
    m_viewCoverage = new StorageButton(QStringLiteral("view coverage"), QStringLiteral("View coverage"));
    connect(m_viewCoverage, &QPushButton::clicked, this, &AISessionsView::showCoverage);
    partialLayout->addWidget(m_viewCoverage);
    m_partial = noticeFrame(partialRow);
    body->addWidget(m_partial);

    body->addWidget(buildControls());
}

// The list, its placeholders and the footer; the content then takes its
// place in the region.
void AISessionsView::buildList() {
    // The cast is unchecked and relies on buildContent having given m_content a QVBoxLayout.
    // Changing the layout type there means changing it here.
    auto* body = static_cast<QVBoxLayout*>(m_content->layout());
    // The indexes of this stack are used as plain numbers in refreshRows and listState: 0 is the
    // list, 1 no match, 2 no history. A new state belongs at the end, or both places must be
    // changed with it.
    m_listStates = new QStackedWidget;
    m_rows = new AISessionListModel(this);
    m_list = new QListView;
    m_list->setModel(m_rows);
    m_delegate = new AISessionRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    // The view then measures one row and applies its height to all, which keeps long lists fast
    // but requires the delegate to give every row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always there keeps the row width constant, so rows do not shift when a
    // filter shortens the list.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAccessibleName(QStringLiteral("AI sessions"));
    // Without tracking, mouse moves are delivered only while a button is held, and the rows could
    // not react to the pointer passing over them.
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_delegate, &AISessionRowDelegate::revealRequested, this, &AISessionsView::revealRow);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        // The point is in viewport coordinates. When no row lies under it, as can happen when the
        // menu is opened from the keyboard, the current row is used; without one, row() is -1 and
        // the check below returns.
        const int row = index.isValid() ? index.row() : m_list->currentIndex().row();
        if (row < 0 || row >= visibleRows()) {
            return;
        }
        std::unique_ptr<QMenu> menu = rowMenu(row);
        // exec runs its own event loop until the menu closes, and the unique_ptr then deletes it.
        // The list can be refreshed meanwhile, which is why the actions check the row number
        // again.
        menu->exec(m_list->viewport()->mapToGlobal(at));
    });
    m_listStates->addWidget(m_list);

    m_noMatch = new StorageEmptyView(
        QStringLiteral("No matching history files"), QString::fromLatin1(kListSymbol),
        QStringLiteral("Try another project, provider, session ID or filename."));
    m_noMatchClear = new StorageButton(QStringLiteral("clear filters"),
                                       QStringLiteral("Clear filters"),
                                       QStringLiteral("xmark.circle"), true);
    connect(m_noMatchClear, &QPushButton::clicked, this, &AISessionsView::clearFilters);
    m_listStates->addWidget(placeholderWithButton(m_noMatch, m_noMatchClear));
    m_noHistory = new StorageEmptyView(
        QStringLiteral("No local AI history files found"), QString::fromLatin1(kListSymbol),
        QStringLiteral("Claude and Codex history files will appear here automatically when their "
                       "standard folders exist."));
    m_listStates->addWidget(m_noHistory);
    body->addWidget(m_listStates, 1);

    body->addWidget(buildFooter());
    m_region->addWidget(m_content);
}

// Builds the four cards empty. showSummary fills them by index, so their order has to match the
// metrics that AISessionTexts::summary returns.
QHBoxLayout* AISessionsView::buildSummary() {
    struct Card {
        const char* label;
        std::function<QColor()> colour;
        // Set only for the two cards that carry a provider's icon; the other two reserve the same
        // space instead.
        std::optional<AISessionProvider> provider;
    };
    const Card cards[4] = {{"ON DISK", &Tints::mint, std::nullopt},
                           {"CLAUDE", &Tints::coral, AISessionProvider::claude},
                           {"CODEX", &Tints::electricBlue, AISessionProvider::codex},
                           {"CODEX ARCHIVE", &Tints::yellow, std::nullopt}};
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        // A metric card's surface: the panel with a 1-point outline of
        // radius 12 in the card's colour at 24 %.
        auto* body =
            new OutlineFrame({.radius = 12, .border = cards[i].colour, .borderOpacity = 0.24});
        auto* c = new QVBoxLayout(body);
        c->setContentsMargins(14, 14, 14, 14);
        c->setSpacing(7);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        auto* label = new TintedLabel(QString::fromLatin1(cards[i].label), cards[i].colour, body);
        label->setFont(trackedMonoFont(10, 1.3));
        top->addWidget(label);
        top->addStretch();
        if (cards[i].provider) {
            top->addWidget(new AIProviderIcon(*cards[i].provider, 24, body));
        } else {
            // Rows of all four cards keep one height.
            top->addSpacing(24);
            // A strut sets the minimum size across the row, here the height of 24, which the
            // spacing alone does not give.
            top->addStrut(24);
        }
        c->addLayout(top);
        m_cardValues[i] = new TintedLabel(QString(), &AppColors::ink, body);
        m_cardValues[i]->setFont(quovary::QVFonts::font(QStringLiteral("Figtree"), 23,
                                                        quovary::QVFontWeight::semibold, false,
                                                        QFont::SansSerif));
        c->addWidget(m_cardValues[i]);
        m_cardCaptions[i] = makeLabel(QString(), TextTone::secondary, captionFont(), body);
        c->addWidget(m_cardCaptions[i]);
        layout->addWidget(makePanel(body), 1);
    }
    return layout;
}

QWidget* AISessionsView::buildControls() {
    auto* controls = new QWidget;
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(10);
    // The search field's outline: radius 7, mint at 38 %.
    auto* searchFrame =
        new OutlineFrame({.radius = 7, .border = &Tints::mint, .borderOpacity = 0.38});
    auto* searchLayout = new QHBoxLayout(searchFrame);
    searchLayout->setContentsMargins(9, 9, 9, 9);
    searchFrame->setMinimumWidth(180);
    searchFrame->setMaximumWidth(300);
    searchFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_search = new QLineEdit;
    searchLayout->addWidget(m_search);
    m_search->setPlaceholderText(QStringLiteral("Search project or session ID"));
    m_search->setAccessibleName(
        QStringLiteral("Search AI sessions by project, provider, session ID or filename"));
    m_search->setFrame(false);
    m_search->setFont(sans(13));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field draws no frame or fill of its own: the outline is the
    // frame's. Only the base role is set, so text and placeholder colours
    // still follow the appearance.
    QPalette onlyBase;
    // Clearing the mask marks no role as set, and setColor then marks Base alone. A palette with
    // every role marked would pin the text colours too.
    onlyBase.setResolveMask(0);
    onlyBase.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(onlyBase);
    m_search->setAttribute(Qt::WA_NoSystemBackground);
    m_search->setAutoFillBackground(false);
    // The one place where m_filter changes. setFilter and clearFilters go through the field as
    // well, so the text seen and the filter applied cannot differ.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter = text;
        refreshRows();
    });
    row1->addWidget(searchFrame, 1);
    row1->addWidget(makeLabel(QStringLiteral("Provider"), TextTone::secondary, captionFont()));
    m_allButton = new StorageButton(QStringLiteral("all"), QStringLiteral("All"));
    // No provider means all of them, so the All button resets the choice and needs no value of its
    // own.
    connect(m_allButton, &QPushButton::clicked, this, [this] { setProviderFilter(std::nullopt); });
    row1->addWidget(m_allButton);
    // The buttons follow allAISessionProviders; refreshControls compares by the same index, and
    // providerButton expects Claude at 0.
    for (size_t i = 0; i < 2; ++i) {
        AISessionProvider provider = diskcore::allAISessionProviders[i];
        QString raw = qs(diskcore::rawValue(provider));
        m_providerButtons[i] = new ProviderButton(provider);
        connect(m_providerButtons[i], &QPushButton::clicked, this,
                [this, provider] { setProviderFilter(provider); });
        row1->addWidget(m_providerButtons[i]);
    }
    m_clearFilters =
        new StorageButton(QStringLiteral("clear filters"), QStringLiteral("Clear filters"),
                          QStringLiteral("xmark.circle"));
    connect(m_clearFilters, &QPushButton::clicked, this, &AISessionsView::clearFilters);
    row1->addWidget(m_clearFilters);
    row1->addStretch();
    column->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(10);
    row2->addWidget(makeLabel(QStringLiteral("Sort by"), TextTone::secondary, captionFont()));
    for (size_t i = 0; i < 3; ++i) {
        AISessionSort sort = allAISessionSorts[i];
        QString raw = qs(rawValue(sort));
        m_sortButtons[i] = new StorageButton(raw.toLower(), raw);
        connect(m_sortButtons[i], &QPushButton::clicked, this, [this, sort] { setSort(sort); });
        row2->addWidget(m_sortButtons[i]);
    }
    row2->addStretch();
    m_showing = makeLabel(QString(), TextTone::secondary, sans(13));
    row2->addWidget(m_showing);
    auto* archiveOlder = new StorageButton(QStringLiteral("archive older\u2026"),
                                           QStringLiteral("Archive Older\u2026"),
                                           QStringLiteral("archivebox"), true);
    // The request goes to the workspace model, for all providers. The page does not switch its own
    // stack here; it follows the model's sectionChanged like any other change of section.
    connect(archiveOlder, &QPushButton::clicked, this,
            [this] { m_workspace.openConversationArchive(ConversationArchiveModel::Provider::all); });
    row2->addWidget(archiveOlder);
    column->addLayout(row2);
    return controls;
}

QWidget* AISessionsView::buildFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SymbolTextLabel(
        QStringLiteral("lock.shield"),
        QStringLiteral("Local and read-only \u00B7 no disk scan \u00B7 no uploads"), TextTone::mint,
        captionFont(), false));
    row->addStretch();
    m_footerCoverage = makeLabel(QString(), TextTone::secondary, captionFont());
    row->addWidget(m_footerCoverage);
    // A second way to the coverage sheet. The one in the partial notice disappears with the
    // notice, while this button stays when the inventory is complete.
    m_footerCoverageButton = new StorageButton(QStringLiteral("coverage"),
                                               QStringLiteral("Coverage"),
                                               QStringLiteral("info.circle"));
    connect(m_footerCoverageButton, &QPushButton::clicked, this, &AISessionsView::showCoverage);
    row->addWidget(m_footerCoverageButton);
    return footer;
}

void AISessionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Set once and never reset. From here on, the steps handed out by aheadSteps do nothing, since
    // they would rearrange a page that is in use.
    m_appeared = true;
    // The theme is brought up to date before the load, so the loading state already appears in the
    // current appearance.
    followAppearance();
    // A window coming back from the dock is no new appearance of the page.
    if (!event->spontaneous()) {
        m_sessions.load();
    }
    m_ageTimer->start();
}

void AISessionsView::builtAfterShowing() {
    // A report or an error that arrived before the parts existed was held back behind the loading
    // state. Running the refresh again now puts it on show.
    refreshSessions();
}

void AISessionsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_ageTimer->stop();
    // The counterpart of showEvent: only a hide made by the program cancels the load. When the
    // window is minimised the load goes on, because coming back would not start another.
    if (!event->spontaneous()) {
        m_sessions.cancel();
    }
}

// Returns work to be done in small pieces while the page is hidden, so that its first showing
// finds layout, fonts and the archive view ready. The order counts: each widget is laid out before
// it is painted, and the archive is built between the two sections' paints. The page's own build
// steps are finished right here, because the later pieces use its content and list.
std::vector<PreparesAhead::Step> AISessionsView::aheadSteps() {
    finishBuilding();
    // The steps run later and may outlast the page, so they hold a guarded pointer that turns null
    // with it instead of a plain this.
    const QPointer<AISessionsView> self(this);
    const auto step = [self](std::function<void(AISessionsView&)> part) -> PreparesAhead::Step {
        return [self, part = std::move(part)] {
            // A step that comes up after the page was shown, even if it is hidden again, is
            // skipped; the showing itself has done that work by then.
            if (self && !self->isVisible() && !self->m_appeared) {
                part(*self);
            }
        };
    };
    // Each paint is split in bands of a few milliseconds; the bands share
    // one image.
    static constexpr int kBands = 4;
    // Held through a shared pointer because the steps that use it run after this function has
    // returned.
    auto canvas = std::make_shared<QImage>();
    std::vector<PreparesAhead::Step> steps;
    // Takes a function that finds the widget, not the widget itself: m_archive is still null while
    // this list is put together, and is looked up only when the band is painted. Each call appends
    // four steps, one per band.
    const auto paint = [&](QWidget* (*widget)(AISessionsView&)) {
        for (int band = 0; band < kBands; ++band) {
            steps.push_back(step([widget, band, canvas](AISessionsView& page) {
                page.withFirstRegion([&] { paintBandAhead(widget(page), band, kBands, *canvas); });
            }));
        }
    };
    steps.push_back(step([](AISessionsView& page) { page.withFirstRegion([&] { layOutAhead(&page, page.size()); }); }));
    paint([](AISessionsView& page) -> QWidget* { return &page; });
    steps.push_back(step([](AISessionsView& page) { page.layOutSessionsAhead(); }));
    paint([](AISessionsView& page) { return page.m_content; });
    steps.push_back(step([](AISessionsView& page) { page.paintRowsAhead(); }));
    // One call creates the archive view, kBuildSteps calls build one part each, and one puts it in
    // place, hence the 2 on top. If kBuildSteps were 3, five calls would be needed. Calls after
    // the placing return at once.
    for (int part = 0; part < ConversationArchiveView::kBuildSteps + 2; ++part) {
        steps.push_back(step([](AISessionsView& page) { page.buildArchiveAhead(); }));
    }
    steps.push_back(
        step([](AISessionsView& page) { layOutAhead(page.archive(), page.m_sections->size()); }));
    paint([](AISessionsView& page) -> QWidget* { return page.m_archive; });
    // Drops the shared picture's memory as soon as the last band is painted, without waiting for
    // the steps themselves to be destroyed.
    steps.push_back(step([canvas](AISessionsView&) { *canvas = QImage(); }));
    return steps;
}

// The first showing puts the loading placeholder up (or the content, when a
// report is already held).
void AISessionsView::withFirstRegion(const std::function<void()>& work) {
    // The index is saved and put back around the work, so a hidden page ends in the state it was
    // in and only the measuring sees the loading placeholder.
    const int shown = m_region->currentIndex();
    if (!m_sessions.report()) {
        m_region->setCurrentIndex(static_cast<int>(Region::loading));
    }
    work();
    m_region->setCurrentIndex(shown);
}

// Laid out with the texts an empty report gives, so that the cards and the
// list's panel take the sizes (and shadows) a report shows them at; the
// content shows only with a report, which sets every one of them again.
void AISessionsView::layOutSessionsAhead() {
    // The same function that fills in a real report, so the labels are measured with the kind of
    // text they will later hold.
    showSummary(diskcore::AISessionInventoryReport{});
    m_showing->setText(qs(AISessionTexts::showing(0, 0)));
    layOutAhead(m_content, m_region->size());
}

// A few sample rows through the row delegate, for its fonts and glyphs.
void AISessionsView::paintRowsAhead() {
    auto records = std::make_shared<std::vector<diskcore::AISessionRecord>>(3);
    for (size_t i = 0; i < records->size(); ++i) {
        diskcore::AISessionRecord& sample = (*records)[i];
        // The three samples cover the variants a row can have here: Claude, Codex and an archived
        // Codex session.
        sample.provider = i == 0 ? AISessionProvider::claude : AISessionProvider::codex;
        sample.isArchived = i == 2;
        sample.path = "/home/user/.codex/sessions/2025/01/02/rollout-0123456789abcdef.jsonl";
        sample.project = "/home/user/work/Project-" + std::to_string(i);
        sample.sessionID = "5f1c2a9e-8b7d-4c1e-9a3f-2d6b8e0c4a7" + std::to_string(i);
        sample.modified = diskcore::Date::now();
        sample.allocatedBytes = 123'456'789;
    }
    // A model of its own keeps the samples away from m_rows, so they can never turn up in the
    // page's list.
    AISessionListModel rows;
    rows.setRows(std::move(records), {0, 1, 2});
    const qreal ratio = devicePixelRatioF();
    // Before the list has a size its viewport may have no width; at least 1 keeps the image from
    // being null, which a painter cannot draw on.
    const int width = std::max(m_list->viewport()->width(), 1);
    // The image is sized in device pixels and told its ratio, so painting uses logical
    // coordinates: 600 wide at a ratio of 2 gives 1200 pixels. Glyphs are thus prepared at the
    // resolution the screen will use.
    QImage image(QSize(width, AISessionRowDelegate::rowHeight()) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(m_list->viewport());
    option.widget = m_list;
    option.rect = QRect(0, 0, width, AISessionRowDelegate::rowHeight());
    // All samples are painted over each other in one rectangle. The picture is thrown away; what
    // remains is what the fonts and the delegate have cached.
    for (int row = 0; row < rows.rowCount(); ++row) {
        m_delegate->paint(&painter, option, rows.index(row));
    }
}

void AISessionsView::renewInventory() {
    // A fresh UUID differs from the one before, so each press counts as a change. The load follows
    // from the signal connected in the constructor, and only while the page is visible.
    m_workspace.setRefreshID(QUuid::createUuid());
}

void AISessionsView::refreshSection() {
    AISessionsSection section = m_workspace.section();
    for (size_t i = 0; i < 2; ++i) {
        m_sectionButtons[i]->setProminent(allAISessionsSections[i] == section);
    }
    if (section == AISessionsSection::archive) {
        // archive() finishes and places the view when needed, so the first switch to this section
        // can take noticeably longer than later ones.
        m_sections->setCurrentWidget(archive());
    } else {
        m_sections->setCurrentIndex(0);
    }
}

// Built when first needed (the section shown), or ahead while hidden in
// parts (buildArchiveAhead): it is half of the page's construction.
ConversationArchiveView* AISessionsView::archive() {
    // m_archive is set only once the view has its place in the stack. Until then a view begun
    // ahead is held by m_archiveAhead, and whatever steps it still lacks are run here in one go.
    if (!m_archive) {
        if (!m_archiveAhead) {
            m_archiveAhead =
                std::make_unique<ConversationArchiveView>(m_model.feature<ConversationArchiveModel>());
        }
        m_archiveAhead->finishBuilding();
        placeArchive();
    }
    return m_archive;
}

// The section is built apart from the page, and takes its place among the
// sections only once complete, as a section built at once does.
void AISessionsView::buildArchiveAhead() {
    if (m_archive) {
        return;
    }
    if (!m_archiveAhead) {
        // The scope covers only the construction in this branch and ends with it; archive(), which
        // wants the view whole at once, constructs without it.
        const SteppedPage::AheadScope ahead;
        m_archiveAhead = std::make_unique<ConversationArchiveView>(m_model.feature<ConversationArchiveModel>());
    } else if (!m_archiveAhead->isComplete()) {
        m_archiveAhead->buildNextStep();
    } else {
        placeArchive();
    }
}

void AISessionsView::placeArchive() {
    // release hands the view over to the stack, which becomes its parent and deletes it. Keeping
    // it in the unique_ptr as well would delete it twice.
    m_archive = m_archiveAhead.release();
    m_sections->addWidget(m_archive);
    // The view was built outside the page, so the theme the page applied to itself did not reach
    // it.
    StorageTheme::apply(m_archive);
    m_archive->setInventory(m_sessions.report());
    // Noting the version stops the next refreshSessions from handing over the same report and
    // causing another estimate.
    m_archiveReport = m_sessions.reportVersion();
}

// A page kept while hidden missed the appearance the owner chose meanwhile.
void AISessionsView::followAppearance() {
    // Showing is frequent and a change of appearance rare, so the theme is applied again only when
    // the stored value differs from the current one.
    if (m_appearance == AppColors::current()) {
        return;
    }
    m_appearance = AppColors::current();
    StorageTheme::apply(this);
    if (m_archive) {
        StorageTheme::apply(m_archive);
    }
}

// A held report wins over everything: during a refresh, or after one that failed, the list stays
// up. Without a report, loading is tested before the error, so a retry shows the loading state
// even if the last message is still set.
AISessionsView::Region AISessionsView::region() const {
    const auto& report = m_sessions.report();
    if (m_sessions.loading() && !report) {
        return Region::loading;
    }
    if (m_sessions.errorMessage() && !report) {
        return Region::error;
    }
    return report ? Region::content : Region::nothing;
}

AISessionsView::ListState AISessionsView::listState() const {
    // Reads back the index that refreshRows chose instead of deciding again, so the answer always
    // agrees with the screen. The stack exists only after the last build step.
    switch (m_listStates->currentIndex()) {
        case 1:
            return ListState::noMatch;
        case 2:
            return ListState::noHistory;
        default:
            return ListState::rows;
    }
}

void AISessionsView::refreshSessions() {
    // A page shown before it was complete keeps its loading state until it
    // has painted it; the parts of the other states are built after that
    // (builtAfterShowing), or at once once it has painted.
    const Region state = region();
    // Only the error and content states use widgets from the build steps; nothing and loading can
    // be shown by a page that is not complete.
    const bool needsParts = state == Region::error || state == Region::content;
    if (needsParts && hasPainted()) {
        finishBuilding();
    }
    // If a report arrives before the first paint, the state is content but the parts are missing.
    // The page then shows loading, keeps the spinner on and Refresh off, and returns below before
    // it touches those parts.
    const bool waiting = needsParts && !isComplete();
    const bool loading = m_sessions.loading() || waiting;
    m_spinner->setVisible(loading);
    m_refresh->setEnabled(!loading);
    // The archive section shares the report; it estimates again only when a
    // new one arrived, not when a load merely starts or ends without one.
    if (m_archive && m_archiveReport != m_sessions.reportVersion()) {
        m_archive->setInventory(m_sessions.report());
        m_archiveReport = m_sessions.reportVersion();
    }
    const Region shown = waiting ? Region::loading : state;
    m_region->setCurrentIndex(static_cast<int>(shown));
    if (waiting) {
        return;
    }
    if (shown == Region::error) {
        // The message can be dereferenced because region() answers error only when there is one.
        m_error->descriptionLabel()->setText(qs(*m_sessions.errorMessage()));
        m_error->descriptionLabel()->setVisible(true);
    }
    const auto& report = m_sessions.report();
    if (!report) {
        return;
    }
    // Sorting and filtering reach refreshRows without passing here, and a load that starts or
    // fails leaves the version as it is, so the records change only with a new report.
    if (!m_records || m_shownReport != m_sessions.reportVersion()) {
        // The rows point into the shared report and keep it alive.
        m_records = std::shared_ptr<const std::vector<diskcore::AISessionRecord>>(
            report, &report->sessions);
        m_shownReport = m_sessions.reportVersion();
    }
    const auto& error = m_sessions.errorMessage();
    // An error at this point means that a refresh failed while an older report is still held, so
    // the notice stands above a list that stays usable.
    m_refreshFailure->setVisible(error.has_value());
    if (error) {
        m_refreshFailureLabel->setText(QString::fromUtf8(kRefreshFailurePrefix) + qs(*error));
    }
    showSummary(*report);
    refreshRows();
}

// Writes everything that depends on the report alone and not on filters: cards, partial notice and
// footer. It also runs with an empty report while the page is laid out ahead, so it must not
// assume any sessions.
void AISessionsView::showSummary(const diskcore::AISessionInventoryReport& report) {
    const auto metrics = AISessionTexts::summary(report.sessions);
    for (size_t i = 0; i < 4; ++i) {
        m_cardValues[i]->setText(qs(metrics[i].value));
        m_cardCaptions[i]->setText(qs(metrics[i].caption));
    }
    const auto& coverage = report.coverage;
    m_partial->setVisible(coverage.isPartial());
    const QString summary = qs(AISessionTexts::coverageSummary(coverage));
    // The text is written even when the notice is hidden, so it never keeps the summary of an
    // earlier report.
    m_partialLabel->setText(QString::fromUtf8(kPartialPrefix) + summary);
    m_partial->setToolTip(summary);
    m_footerCoverage->setText(qs(AISessionTexts::footer(report)));
}

void AISessionsView::refreshRows() {
    // The buttons are updated before the check for records, so they show the current choice even
    // when there is no report to filter.
    refreshControls();
    if (!m_records) {
        m_rows->setRows(nullptr, {});
        return;
    }
    // Filtering and sorting yield a list of positions; the model gets it with the shared records.
    // The report itself is neither copied nor reordered, so every change of filter starts from the
    // full set.
    m_rows->setRows(m_records, filteredIndices(*m_records, m_filter.toStdString(), m_sort,
                                               m_provider));
    m_showing->setText(qs(AISessionTexts::showing(static_cast<size_t>(m_rows->rowCount()),
                                                  m_rows->allocatedBytes())));
    if (m_rows->rowCount() > 0) {
        m_listStates->setCurrentIndex(0);
    } else if (m_records->empty()) {
        m_listStates->setCurrentIndex(2);
    } else {
        m_listStates->setCurrentIndex(1);
        // Clearing is offered only if there is a filter to clear.
        m_noMatchClear->setVisible(hasFilters());
    }
}

void AISessionsView::refreshControls() {
    m_allButton->setProminent(!m_provider);
    for (size_t i = 0; i < 2; ++i) {
        // An empty optional equals no provider, so with All chosen neither of these buttons stands
        // out.
        m_providerButtons[i]->setProminent(m_provider == diskcore::allAISessionProviders[i]);
    }
    for (size_t i = 0; i < 3; ++i) {
        m_sortButtons[i]->setProminent(allAISessionSorts[i] == m_sort);
    }
    m_clearFilters->setVisible(hasFilters());
}

bool AISessionsView::hasFilters() const {
    // A search made up of blanks counts as no filter, so it alone does not bring up the clear
    // buttons.
    return !m_filter.trimmed().isEmpty() || m_provider.has_value();
}

void AISessionsView::clearFilters() {
    finishBuilding();
    // The provider is reset before the field is cleared, so the refresh set off by textChanged
    // sees both gone and the list is filtered once. An empty field emits no signal, so that case
    // refreshes directly.
    m_provider.reset();
    if (m_search->text().isEmpty()) {
        refreshRows();
    } else {
        m_search->clear();  // refreshes through textChanged
    }
}

void AISessionsView::setFilter(const QString& text) {
    // The search field comes from a build step, so a call on a page not yet complete has to build
    // the rest first. The same holds for the provider and sort setters.
    finishBuilding();
    m_search->setText(text);
}

void AISessionsView::setProviderFilter(std::optional<AISessionProvider> provider) {
    finishBuilding();
    m_provider = provider;
    refreshRows();
}

void AISessionsView::setSort(AISessionSort sort) {
    finishBuilding();
    m_sort = sort;
    refreshRows();
}

int AISessionsView::visibleRows() const {
    // Needs the model made by the last build step; the page must be complete before rows are asked
    // for.
    return m_rows->rowCount();
}

const diskcore::AISessionRecord& AISessionsView::rowRecord(int row) const {
    // The row is not checked here: it must lie between 0 and visibleRows() - 1. The reference
    // leads into the current records, so it should not be kept across a refresh.
    return m_rows->record(row);
}

void AISessionsView::revealRow(int row) {
    // The row number may come from a menu opened before the last refresh, so its range is checked
    // at the time of use. A row that no longer exists is ignored.
    if (row >= 0 && row < visibleRows()) {
        m_model.platform().reveal(m_rows->record(row).path);
    }
}

void AISessionsView::copyRowIdentifier(int row) {
    if (row >= 0 && row < visibleRows()) {
        m_model.platform().copyToClipboard(m_rows->record(row).historyIdentifier());
    }
}

std::unique_ptr<QMenu> AISessionsView::rowMenu(int row) {
    // The caller owns the menu and must keep it alive while it is open. The page is also its
    // parent, but a menu deleted earlier simply leaves the parent's list of children.
    auto menu = std::make_unique<QMenu>(this);
    QAction* copy = menu->addAction(QStringLiteral("copy session identifier"));
    copy->setToolTip(QStringLiteral("Copy session identifier"));
    connect(copy, &QAction::triggered, this, [this, row] { copyRowIdentifier(row); });
    QAction* reveal = menu->addAction(QStringLiteral("reveal in file manager"));
    reveal->setToolTip(QStringLiteral("Reveal in File Manager"));
    connect(reveal, &QAction::triggered, this, [this, row] { revealRow(row); });
    StorageTheme::apply(menu.get());
    return menu;
}

StorageButton* AISessionsView::providerButton(AISessionProvider provider) const {
    // Matches the order in which buildControls filled the array, Claude first. A third provider
    // would need more than this test, since anything but Claude gives the second button.
    return m_providerButtons[provider == AISessionProvider::claude ? 0 : 1];
}

StorageButton* AISessionsView::sortButton(AISessionSort sort) const {
    // The enum value serves as the index, so allAISessionSorts has to list the sorts in the order
    // of the enum.
    return m_sortButtons[static_cast<size_t>(sort)];
}

StorageButton* AISessionsView::sectionButton(AISessionsSection section) const {
    return m_sectionButtons[section == AISessionsSection::archive ? 1 : 0];
}

QString AISessionsView::refreshFailureText() const {
    // Gives the text last written, whether or not the notice is visible. Like the getters below,
    // it needs the labels of the build steps.
    return m_refreshFailureLabel->text();
}

QString AISessionsView::partialText() const {
    return m_partialLabel->text();
}

QString AISessionsView::metricValue(int card) const {
    // Cards count from 0 to 3, from the left, and the index is not checked.
    return m_cardValues[card]->text();
}

QString AISessionsView::metricCaption(int card) const {
    return m_cardCaptions[card]->text();
}

QString AISessionsView::showingText() const {
    return m_showing->text();
}

QString AISessionsView::footerText() const {
    return m_footerCoverage->text();
}

void AISessionsView::showCoverage() {
    // There is at most one sheet; asking again brings the open one to the front.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    // The sheet receives the model, not a copy of the current report, so it depends on m_sessions
    // staying alive as long as it does.
    m_sheet = new AISessionCoverageSheet(m_sessions, this);
    // Any way the sheet goes away (done, Escape, the window manager) ends
    // showCoverage.
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet) {
            // finished is emitted from inside the sheet, so deleting it right here would pull the
            // object from under its own running code. The pointer is cleared at once, so the next
            // request makes a new sheet.
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
    });
    StorageTheme::apply(m_sheet);
    // open shows the sheet modal to its window and returns immediately, so showCoverage does not
    // block its caller; closing is reported through finished.
    m_sheet->open();
}

}  // namespace zizarer
