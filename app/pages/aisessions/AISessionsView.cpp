// SPDX-License-Identifier: MIT
#include "pages/aisessions/AISessionsView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "pages/aisessions/AISessionListModel.h"
#include "pages/aisessions/ConversationArchiveView.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

namespace {

using diskcore::AISessionProvider;

// Builds the AI Sessions page and keeps it in step with two sources: the explorer model, which
// holds the chosen section and the refresh ID, and the page's own sessions model, which loads the
// inventory. A change in the sessions model runs refreshSessions, which picks the placeholder or
// the report, totals the cards and goes on to refreshRows. There the search text, provider and
// sort become an order of indices for the list model. Filter and sort controls enter at
// refreshRows, so they work on records already loaded. Loading starts when the page is shown and
// is cancelled when it is hidden.
const char* kCardLabels[4] = {"ON DISK", "CLAUDE", "CODEX", "CODEX ARCHIVE"};
// Shares its index with kCardLabels and m_cards: cards 0 to 2 show byte totals, card 3 a count of
// archived records.
const TextTone kCardTones[4] = {TextTone::mint, TextTone::coral, TextTone::ink, TextTone::yellow};

QString grouped(int64_t value) {
    return qs(LocaleFormat::grouped(value));
}

QString coverageText(const diskcore::AISessionInventoryCoverage& c) {
    QString text = QStringLiteral("%1 entries examined · %2 existing roots · %3 missing")
                       .arg(grouped(c.visitedEntries))
                       .arg(c.existingRoots.size())
                       .arg(c.missingRoots.size());
    if (c.isPartial()) {
        text += QStringLiteral(" · partial");
    }
    return text;
}

}  // namespace

// Builds the widgets first, then connects the models and runs both refreshes by hand. The refresh
// methods use the section buttons, the stacks and m_archive without null checks, so these must
// exist before a signal can arrive.
AISessionsView::AISessionsView(ExplorerModel& model, AISessionsModel::Discover discover,
                               QWidget* parent)
    : QWidget(parent), m_model(model), m_sessions(std::move(discover)) {
    setAccessibleName(QStringLiteral("AI Sessions"));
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
        // The click only writes the section to the model. The highlight and the visible page
        // change in refreshSection, once the model reports the change, so a section set from
        // elsewhere takes the same path.
        connect(m_sectionButtons[i], &QPushButton::clicked, this,
                [this, section] { m_model.setAiSessionsSection(section); });
        switchRow->addWidget(m_sectionButtons[i]);
    }
    switchRow->addStretch();
    page->addLayout(switchRow);

    // The order of insertion matters: refreshSection selects sessions as index 0 and the archive
    // as index 1.
    m_sections = new QStackedWidget;
    auto* sessionsHost = new QWidget;
    buildSessions(sessionsHost);
    m_sections->addWidget(sessionsHost);
    m_archive = new ConversationArchiveView(m_model.conversationArchive());
    m_sections->addWidget(m_archive);
    page->addWidget(m_sections, 1);

    connect(&m_sessions, &AISessionsModel::changed, this, &AISessionsView::refreshSessions);
    connect(&m_model, &ExplorerModel::aiSessionsSectionChanged, this,
            &AISessionsView::refreshSection);
    connect(&m_model, &ExplorerModel::aiSessionsRefreshIDChanged, this, [this] {
        // A hidden page ignores a new refresh ID, and nothing is lost by that, because showEvent
        // loads again when the page comes back.
        if (isVisible()) {
            m_sessions.load();
        }
    });
    // No signal has fired yet, so these calls give the controls their first state.
    refreshSection();
    refreshSessions();
}

void AISessionsView::buildHeader(QVBoxLayout* page) {
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* eyebrow = makeLabel(QStringLiteral("LOCAL AI HISTORY"), TextTone::mint,
                              sans(11, quovary::QVFontWeight::semibold));
    eyebrow->setAccessibleName(QStringLiteral("LOCAL AI HISTORY"));
    titles->addWidget(eyebrow);
    titles->addWidget(new quovary::QVSectionHeader(QStringLiteral("AI Sessions"), 28));
    auto* lede = makeLabel(
        QStringLiteral(
            "See how much space Claude and Codex history files use, without running a disk scan."),
        TextTone::secondary, sans(13));
    lede->setWordWrap(true);
    titles->addWidget(lede);
    header->addLayout(titles, 1);
    auto* doodle = new DoodleArt(DoodleTopic::agents);
    doodle->setFixedSize(94, 94);
    header->addWidget(doodle);
    auto* spinner = new QProgressBar;
    // An empty range of 0 to 0 turns the bar into Qt's busy indicator, since the load reports no
    // percentage here.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    spinner->setTextVisible(false);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    m_spinner = spinner;
    header->addWidget(m_spinner);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"),
                                  QStringLiteral("arrow.clockwise"));
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { m_model.setAiSessionsRefreshID(QUuid::createUuid()); });
    header->addWidget(m_refresh);
    page->addLayout(header);
}

// Fills `host` with a stack of two pages: the placeholder at index 0, for loading and errors, and
// the report at index 1. refreshSessions switches between them by these numbers. Texts that depend
// on the inventory start empty and are filled there.
void AISessionsView::buildSessions(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sessionStates = new QStackedWidget;
    layout->addWidget(m_sessionStates);
    m_placeholder = makeLabel(QString(), TextTone::secondary, sans(15));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_sessionStates->addWidget(m_placeholder);

    auto* report = new QWidget;
    auto* body = new QVBoxLayout(report);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        auto* card = new QWidget;
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(14, 14, 14, 14);
        c->setSpacing(7);
        c->addWidget(makeLabel(QString::fromLatin1(kCardLabels[i]), kCardTones[i],
                               sans(10, quovary::QVFontWeight::semibold)));
        m_cards[i] = makeLabel(QString(), TextTone::ink, sans(23, quovary::QVFontWeight::semibold));
        c->addWidget(m_cards[i]);
        m_cardCaptions[i] = makeLabel(QString(), TextTone::secondary, sans(11));
        c->addWidget(m_cardCaptions[i]);
        cards->addWidget(makePanel(card), 1);
    }
    body->addLayout(cards);
    m_refreshFailure = makeLabel(QString(), TextTone::coral, sans(12));
    body->addWidget(m_refreshFailure);
    m_partial = makeLabel(
        QStringLiteral("Some folders could not be read completely. Open Coverage for details."),
        TextTone::yellow, sans(12));
    body->addWidget(m_partial);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(10);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search project or session ID"));
    m_search->setAccessibleName(
        QStringLiteral("Search AI sessions by project, provider, session ID or filename"));
    m_search->setMinimumWidth(180);
    m_search->setMaximumWidth(300);
    // Typing, setFilter and the clear button all reach m_filter through this signal, because
    // QLineEdit emits textChanged for changes made in code too. The field and the filter therefore
    // stay equal.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter = text;
        refreshRows();
    });
    row1->addWidget(m_search);
    row1->addWidget(makeLabel(QStringLiteral("Provider"), TextTone::secondary, sans(12)));
    m_allButton = new StorageButton(QStringLiteral("all"), QStringLiteral("All"));
    connect(m_allButton, &QPushButton::clicked, this, [this] { setProviderFilter(std::nullopt); });
    row1->addWidget(m_allButton);
    for (size_t i = 0; i < 2; ++i) {
        AISessionProvider provider = diskcore::allAISessionProviders[i];
        QString raw = qs(diskcore::rawValue(provider));
        m_providerButtons[i] = new StorageButton(raw, raw,
                                                 provider == AISessionProvider::claude
                                                     ? QStringLiteral("sparkles")
                                                     : QStringLiteral("terminal.fill"));
        connect(m_providerButtons[i], &QPushButton::clicked, this,
                [this, provider] { setProviderFilter(provider); });
        row1->addWidget(m_providerButtons[i]);
    }
    m_clearFilters =
        new StorageButton(QStringLiteral("clear filters"), QStringLiteral("Clear filters"),
                          QStringLiteral("xmark.circle"));
    connect(m_clearFilters, &QPushButton::clicked, this, [this] {
        // clear() emits textChanged at once if there was text, so m_filter is already empty when
        // setProviderFilter rebuilds the rows. If the field was empty, that second call is the one
        // that refreshes.
        m_search->clear();
        setProviderFilter(std::nullopt);
    });
    row1->addWidget(m_clearFilters);
    row1->addStretch();
    body->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(10);
    row2->addWidget(makeLabel(QStringLiteral("Sort by"), TextTone::secondary, sans(12)));
    for (size_t i = 0; i < 3; ++i) {
        AISessionSort sort = allAISessionSorts[i];
        QString raw = qs(rawValue(sort));
        m_sortButtons[i] = new StorageButton(raw.toLower(), raw);
        connect(m_sortButtons[i], &QPushButton::clicked, this, [this, sort] { setSort(sort); });
        row2->addWidget(m_sortButtons[i]);
    }
    row2->addStretch();
    m_showing = makeLabel(QString(), TextTone::secondary, sans(12));
    row2->addWidget(m_showing);
    auto* archiveOlder = new StorageButton(QStringLiteral("archive older\u2026"),
                                           QStringLiteral("Archive Older\u2026"),
                                           QStringLiteral("archivebox"), true);
    connect(archiveOlder, &QPushButton::clicked, this,
            [this] { m_model.openConversationArchive(ConversationArchiveModel::Provider::all); });
    row2->addWidget(archiveOlder);
    body->addLayout(row2);

    m_rows = new AISessionListModel(this);
    m_list = new QListView;
    m_list->setModel(m_rows);
    // Lets the view measure one item and use its size for the others, which speeds up long lists.
    // This holds while every row has the same height; the model gives each row two lines of text.
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(QStringLiteral("AI sessions"));
    m_list->setFont(sans(13));
    m_list->setSpacing(2);
    body->addWidget(m_list, 1);
    m_emptyList = makeLabel(QStringLiteral("No sessions match these filters."), TextTone::secondary,
                            sans(14));
    m_emptyList->setAlignment(Qt::AlignCenter);
    // The list and this label take the same stretch, and refreshRows shows exactly one of them, so
    // the footer stays at the bottom either way.
    body->addWidget(m_emptyList, 1);

    auto* footer = new QHBoxLayout;
    footer->addWidget(
        makeLabel(QStringLiteral("Local and read-only \u00B7 no disk scan \u00B7 no uploads"),
                  TextTone::mint, sans(11)));
    footer->addStretch();
    m_footerCoverage = makeLabel(QString(), TextTone::secondary, sans(11));
    footer->addWidget(m_footerCoverage);
    auto* coverage = new StorageButton(QStringLiteral("coverage"), QStringLiteral("Coverage"),
                                       QStringLiteral("info.circle"));
    connect(coverage, &QPushButton::clicked, this, &AISessionsView::showCoverage);
    footer->addWidget(coverage);
    body->addLayout(footer);
    m_sessionStates->addWidget(report);
}

// Starts a load each time the page is shown, so files changed while it was hidden are picked up.
void AISessionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_sessions.load();
}

// Stops a load that nobody is looking at; the next showEvent starts another.
void AISessionsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_sessions.cancel();
}

// Mirrors the model's section in the buttons and the stack. A section other than archive falls to
// index 0.
void AISessionsView::refreshSection() {
    AISessionsSection section = m_model.aiSessionsSection();
    for (size_t i = 0; i < 2; ++i) {
        m_sectionButtons[i]->setProminent(allAISessionsSections[i] == section);
    }
    m_sections->setCurrentIndex(section == AISessionsSection::archive ? 1 : 0);
}

// Brings the page in line with the sessions model, and runs on every changed signal, including
// those that only alter the loading or error state. The spinner, the refresh button and the
// archive view are updated before the early return, so they follow the model even without a
// report.
void AISessionsView::refreshSessions() {
    m_spinner->setVisible(m_sessions.loading());
    m_refresh->setEnabled(!m_sessions.loading());
    m_archive->setInventory(m_sessions.report());
    const auto& report = m_sessions.report();
    if (!report) {
        // The placeholder shows an error only while there is no report. Once a report exists, a
        // failed refresh leaves it on screen and the message goes to m_refreshFailure above the
        // list.
        m_placeholder->setText(m_sessions.errorMessage()
                                   ? qs(*m_sessions.errorMessage())
                                   : QStringLiteral("Reading local AI history…"));
        m_sessionStates->setCurrentIndex(0);
        return;
    }
    m_sessionStates->setCurrentIndex(1);
    // The records are copied once per report version. Later signals for the same version keep the
    // shared vector, so the list model and this view go on pointing at the same records.
    // m_shownReport starts at -1, and the null check covers the first report whatever its version.
    if (!m_records || m_shownReport != m_sessions.reportVersion()) {
        m_records =
            std::make_shared<const std::vector<diskcore::AISessionRecord>>(report->sessions);
        m_shownReport = m_sessions.reportVersion();
    }
    // Slot 0 is the total, 1 is Claude and 2 takes every other provider. A Claude record of 3 MB
    // and an archived Codex record of 5 MB give bytes of 8, 3 and 5 MB, counts of 2, 1 and 1, and
    // archived 1.
    int64_t bytes[3] = {};
    int64_t counts[3] = {};
    int64_t archived = 0;
    for (const auto& record : report->sessions) {
        size_t slot = record.provider == AISessionProvider::claude ? 1 : 2;
        bytes[0] += record.allocatedBytes;
        bytes[slot] += record.allocatedBytes;
        ++counts[0];
        ++counts[slot];
        // An archived record is counted here on top of its provider's slot, so the fourth card
        // overlaps the others and must not be added to them.
        archived += record.isArchived ? 1 : 0;
    }
    // Stops before the fourth card, which shows a number of files instead of a size.
    for (int i = 0; i < 3; ++i) {
        m_cards[i]->setText(qs(diskcore::DiskFormat::bytes(bytes[i])));
    }
    m_cardCaptions[0]->setText(
        QStringLiteral("across %1 transcript files").arg(grouped(counts[0])));
    m_cardCaptions[1]->setText(QStringLiteral("%1 transcript files").arg(grouped(counts[1])));
    m_cardCaptions[2]->setText(QStringLiteral("%1 transcript files").arg(grouped(counts[2])));
    m_cards[3]->setText(grouped(archived));
    m_cardCaptions[3]->setText(QStringLiteral("transcript files archived by Codex"));
    m_refreshFailure->setText(m_sessions.errorMessage() ? qs(*m_sessions.errorMessage())
                                                        : QString());
    m_refreshFailure->setVisible(m_sessions.errorMessage().has_value());
    m_partial->setVisible(report->coverage.isPartial());
    m_footerCoverage->setText(coverageText(report->coverage));
    // Comes last because it reads m_records, which may just have been replaced, and the list still
    // holds the previous vector until then.
    refreshRows();
}

// Turns the filter, provider and sort into the rows on screen. The controls are refreshed before
// the check for a report, so a filter chosen during the first load is highlighted at once and
// applied when the report arrives.
void AISessionsView::refreshRows() {
    refreshControls();
    if (!m_sessions.report() || !m_records) {
        return;
    }
    std::vector<uint32_t> order;
    const auto& records = *m_records;
    // filteredIndices gets the search text and the sort; the provider is applied here and keeps
    // the order it returned. Indices 4, 0, 2 with record 0 from another provider become 4, 2.
    for (uint32_t index : filteredIndices(records, m_filter.toStdString(), m_sort)) {
        if (!m_provider || records[index].provider == *m_provider) {
            order.push_back(index);
        }
    }
    // Sums the rows that passed the filters, unlike the cards, which cover the whole report.
    int64_t bytes = 0;
    for (uint32_t index : order) {
        bytes += records[index].allocatedBytes;
    }
    m_showing->setText(qs("Showing " + LocaleFormat::grouped(static_cast<int64_t>(order.size())) +
                          " \u00B7 " + diskcore::DiskFormat::bytes(bytes)));
    // Must be read before the next statement, which moves `order` away.
    bool empty = order.empty();
    m_rows->setRows(m_records, std::move(order));
    m_list->setVisible(!empty);
    m_emptyList->setVisible(empty);
}

void AISessionsView::refreshControls() {
    // Spaces alone do not count as a filter here, so they do not bring up the clear button.
    bool filtered = !m_filter.trimmed().isEmpty() || m_provider.has_value();
    m_clearFilters->setVisible(filtered);
    m_allButton->setProminent(!m_provider);
    for (size_t i = 0; i < 2; ++i) {
        // An empty m_provider equals no provider, so neither button is prominent while All is.
        m_providerButtons[i]->setProminent(m_provider == diskcore::allAISessionProviders[i]);
    }
    for (size_t i = 0; i < 3; ++i) {
        m_sortButtons[i]->setProminent(allAISessionSorts[i] == m_sort);
    }
}

// Goes through the search field, so the visible text and m_filter change together. Setting the
// text already there emits no signal and rebuilds nothing.
void AISessionsView::setFilter(const QString& text) {
    m_search->setText(text);
}

// An empty value means all providers. Rows are rebuilt from the loaded records, without a new
// inventory.
void AISessionsView::setProviderFilter(std::optional<AISessionProvider> provider) {
    m_provider = provider;
    refreshRows();
}

void AISessionsView::setSort(AISessionSort sort) {
    m_sort = sort;
    refreshRows();
}

// Counts the rows after filtering, as of the last refreshRows; it is 0 until a report has been
// shown.
int AISessionsView::visibleRows() const {
    return m_rows->rowCount();
}

// Writes the current report into a new dialog as plain text. The sheet is a snapshot: an inventory
// that finishes while it is open does not change it.
void AISessionsView::showCoverage() {
    const auto& report = m_sessions.report();
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    // open() below returns at once, so no caller is left to delete the dialog; it deletes itself
    // when closed. `this` as parent covers the case where the page goes first.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("AI history coverage"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new quovary::QVSectionHeader(QStringLiteral("AI history coverage"), 22));
    QString text;
    if (report) {
        const auto& c = report->coverage;
        auto list = [](const std::vector<std::string>& paths) {
            QStringList out;
            for (const auto& p : paths) {
                out << qs(p);
            }
            // The separator repeats the two-space indent of the template, so "/a" and "/b" appear
            // on lines of their own, aligned under the heading. An empty list reads "none".
            return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral("\n  "));
        };
        // The eight values go into one arg() call, which replaces the placeholders in a single
        // pass. With chained calls, a path containing "%3" would be taken for a placeholder by a
        // later one.
        text = QStringLiteral(
                   "Roots walked:\n  %1\nMissing roots:\n  %2\n\nEntries examined: %3\nUnreadable: "
                   "%4\n"
                   "Skipped links: %5\nEntry limit reached: %6\nSession limit reached: %7\n"
                   "Inventory time: %8 s")
                   .arg(list(c.existingRoots), list(c.missingRoots), grouped(c.visitedEntries),
                        grouped(c.unreadableCount), grouped(c.skippedLinks),
                        c.entryLimitReached ? QStringLiteral("yes") : QStringLiteral("no"),
                        c.sessionLimitReached ? QStringLiteral("yes") : QStringLiteral("no"),
                        QString::number(report->elapsed, 'f', 2));
    } else {
        text = QStringLiteral("No inventory yet.");
    }
    auto* body = makeLabel(text, TextTone::ink, sans(13), sheet);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    // A Close button has the reject role, so the box emits rejected, not accepted, when it is
    // pressed.
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    StorageTheme::apply(sheet);
    sheet->open();
}

}  // namespace zizarer
