// SPDX-License-Identifier: MIT
// The Background Items, Storage cleanup and Undo pages.
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "mactools/ControlsRules.h"
#include "mactools/Tweaks.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AgentSymbol.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TintedLabel.h"
#include "pages/macControls/BackgroundItemsPage.h"
#include "pages/macControls/MacControlsPages.h"
#include "pages/macControls/MacControlsParts.h"

namespace zizarer::maccontrols {

namespace ap = agentpage;

namespace {

QWidget* listPage(QVBoxLayout** column, const QString& title, QPushButton* action = nullptr) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->addWidget(pageTitle(title), 1);
    if (action) header->addWidget(action);
    layout->addLayout(header);
    *column = layout;
    return page;
}

QLabel* ink(const QString& text, const QFont& font) { return oneLine(text, [] { return AppColors::ink(); }, font); }

QFont monoFont(int size) {
    QFont font = ap::monoCaption();
    font.setPixelSize(size);
    return font;
}

QLabel* mono(const QString& text, std::function<QColor()> colour, int size) {
    return ap::selectable(text, std::move(colour), monoFont(size));
}

// A label's text, tooltip, a control's accessible name: set only when they
// differ (a label's new text lays the page out again).
void showText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}
void showTip(QWidget* widget, const QString& tip) {
    if (widget->toolTip() != tip) widget->setToolTip(tip);
}
void showName(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

// Enables or disables `control`; one that had the keyboard lets it go
// first, as a disabled page would (the screen gives it back once enabled).
void enable(QWidget* control, bool enabled) {
    if (control->isEnabled() == enabled) return;
    if (!enabled && control->hasFocus()) control->clearFocus();
    control->setEnabled(enabled);
}

}  // namespace

// The widgets of one row, kept to show the model's later values in place.
struct BackgroundItemsPage::Row {
    mactools::BackgroundItem item;
    bool running = true;
    QLabel* owner = nullptr;
    QLabel* label = nullptr;
    QLabel* program = nullptr;
    QLabel* warning = nullptr;
    QCheckBox* toggle = nullptr;
};

namespace {

// A wrapped text that tells the layouts no height for a width: its height
// is the one for the width it was given, asked again only when that width
// changes. Rows of them are laid out from their size hints alone, so a
// change elsewhere on the page never asks every row for its height again.
class WidthBoundLabel : public TintedLabel {
public:
    WidthBoundLabel(std::function<QColor()> colour, const QFont& font) : TintedLabel({}, std::move(colour)) {
        setFont(font);
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMinimumWidth(1);
    }
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override { return {TintedLabel::sizeHint().width(), height(width())}; }
    QSize minimumSizeHint() const override { return {1, height(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        TintedLabel::resizeEvent(event);
        if (height(event->size().width()) != event->size().height()) updateGeometry();
    }

private:
    int height(int width) const { return width > 1 ? heightForWidth(width) : TintedLabel::sizeHint().height(); }
};

// The warning line of a row: the symbol before the text, both orange.
QWidget* warningLine(QLabel** words) {
    const QFont font = ap::caption();
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new AgentSymbol(QStringLiteral("exclamationmark.triangle"), orangeInk, QFontMetrics(font).height()),
                      0, Qt::AlignTop);
    *words = new WidthBoundLabel(orangeInk, font);
    layout->addWidget(*words, 1);
    return line;
}

// Whether a row built for `a` has the parts a row for `b` needs.
bool sameParts(const mactools::BackgroundItem& a, const mactools::BackgroundItem& b) {
    return a.id() == b.id() && a.system == b.system && a.systemWide == b.systemWide &&
           a.warning().has_value() == b.warning().has_value();
}

}  // namespace

BackgroundItemsPage::BackgroundItemsPage(PageContext& ctx)
    : SteppedPage(nullptr, Showing::beforeComplete), m_context(ctx), m_items(ctx.model.background()) {
    auto& m = ctx.model;
    m_locked = lockedBy(m);
    auto* reload = new StorageButton(QStringLiteral("Reload"), {}, QStringLiteral("arrow.clockwise"));
    QObject::connect(reload, &QPushButton::clicked, reload, [&m] { m.loadBackground(); });
    reload->setEnabled(!m_locked);
    m_reload = reload;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->addWidget(pageTitle(QStringLiteral("Background Items")), 1);
    header->addWidget(reload);
    layout->addLayout(header);
    m_mac = isMacSystem(m);
    // On Linux they are the desktop's autostart entries, read at login.
    section(layout,
            m_mac ? QStringLiteral("Updaters, helpers and agents other apps installed. They run whether or not their app "
                                   "is open. Every switch asks you to review the change. Turning an updater off stops "
                                   "automatic updates; a helper can be what makes its app work, such as a VPN or Docker.")
                  : QStringLiteral("Updaters, helpers and agents other apps start when you log in. They run whether or "
                                   "not their app is open. Every switch asks you to review the change and takes effect "
                                   "at your next login. Turning an updater off stops automatic updates; a helper can be "
                                   "what makes its app work, such as a VPN or Docker."),
            m_mac ? QStringLiteral("Items marked All users ask for your password. Apple's own background services are "
                                   "protected by System Integrity Protection, so Zizarer leaves them alone.")
                  : QStringLiteral("Items marked For all users start for everyone on this computer; switching one "
                                   "changes it only for you."),
            &m_rows);
    if (m_items.empty()) {
        m_rows->addWidget(ap::text(QStringLiteral("No background items from other apps."), secondaryInk, ap::body()));
    }
    layout->addStretch(1);
    // A list longer than a step shows its header first and its rows a step
    // at a time after that: the first paint of the screen already pays the
    // first use of its fonts and its card's shadow; the rows' own (the
    // label's fixed-width font among them) go with the first step.
    if (m_items.size() <= kRowsPerStep) {
        addRows(0, m_items.size());
        return;
    }
    for (std::size_t begin = 0; begin < m_items.size(); begin += kRowsPerStep) {
        addBuildStep([this, begin] { addRows(begin, std::min(begin + kRowsPerStep, m_items.size())); });
    }
    if (!isComplete()) {
        // Room for every row at first, from the lines of a row's fonts: a
        // long list's scroll bar is there from the first paint, so the rows
        // are never narrowed and laid out again when it comes. The first
        // step shown measures its rows for the rest (keepRoom).
        const int lines = QFontMetrics(ap::body()).height() + QFontMetrics(monoFont(11)).height() +
                          2 * QFontMetrics(ap::caption()).height();
        m_room = new QWidget;
        m_room->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_room->setFixedHeight(static_cast<int>(m_items.size()) * (lines + 2 * m_rows->spacing()));
        m_rows->addWidget(m_room);
    }
}

BackgroundItemsPage::~BackgroundItemsPage() = default;

// The rows of a step are built into a block of their own before it joins
// the page: added to a page already shown, each widget would show, and lay
// the page out, on its own.
void BackgroundItemsPage::addRows(std::size_t begin, std::size_t end) {
    auto* block = new QWidget;
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(m_rows->spacing());
    for (std::size_t i = begin; i < end; ++i) {
        const auto& item = m_items[i];
        if (i > 0) rowDivider(rows);
        auto row = std::make_unique<Row>();
        Row* r = row.get();
        auto* line = maccontrols::row(rows);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* owner = new QHBoxLayout;
        r->owner = ink({}, ap::body());
        owner->addWidget(r->owner);
        if (item.system) owner->addWidget(oneLine(QStringLiteral("All users"), secondaryInk, ap::caption()));
        if (item.systemWide) owner->addWidget(oneLine(QStringLiteral("For all users"), secondaryInk, ap::caption()));
        owner->addStretch(1);
        texts->addLayout(owner);
        // A label is one word (the entry's or the job's name): one line,
        // so the row asks no height for its width of it.
        r->label = mono({}, secondaryInk, 11);
        r->label->setWordWrap(false);
        texts->addWidget(r->label);
        r->program = ap::text({}, tertiaryInk, ap::caption());
        r->program->setWordWrap(false);
        texts->addWidget(r->program);
        if (item.warning()) {
            texts->addWidget(warningLine(&r->warning));
        }
        line->addLayout(texts, 1);
        r->toggle = toggle({}, true, [&ctx = m_context, r](bool on) {
            const bool off = !on;
            if (on == r->running) return;
            ctx.confirm(off ? QStringLiteral("Turn off this background item?") : QStringLiteral("Turn on this background item?"),
                        qs(mactools::rules::backgroundConfirmation(r->item, off)),
                        off ? QStringLiteral("Turn Off") : QStringLiteral("Turn On"),
                        [&m = ctx.model, item = r->item, off] { m.setBackground(item, off); });
        });
        line->addWidget(r->toggle, 0, Qt::AlignTop);
        r->toggle->setEnabled(!m_locked);
        showItem(*r, item);
        m_built.push_back(std::move(row));
    }
    m_blocks.emplace_back(block, begin);
    if (m_room) {
        m_rows->insertWidget(m_rows->indexOf(m_room), block);
    } else {
        m_rows->addWidget(block);
    }
    if (isVisible()) {
        fitBeforeShowing(block, begin);
    } else if (m_built.size() == m_items.size()) {
        delete std::exchange(m_room, nullptr);
    }
}

// A block added to a page already shown shows on the next turn, and
// showing it lays the page out at once: had the page not grown for it by
// then, every row above it would be squeezed, then laid out again at the
// new height. So the block is polished and laid out at the column's width
// while hidden (its place kept), so its wrapped warnings know their
// height, and the page grows for it first.
void BackgroundItemsPage::fitBeforeShowing(QWidget* block, std::size_t firstRow) {
    QSizePolicy policy = block->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    block->setSizePolicy(policy);
    block->ensurePolished();
    block->resize(m_rows->contentsRect().width(), block->sizeHint().height());
    block->layout()->activate();
    block->layout()->invalidate();
    block->resize(block->width(), block->sizeHint().height());
    keepRoom(block, firstRow);
    // The widgets between the block and the page learn its height (their
    // layouts keep each part's size until the part says it changed), then
    // are laid out from the page down: each one is at its new size before
    // the one inside it places its parts, so no row above is squeezed.
    // The page grows itself, or the widget it is shown in when that is
    // what the scroll area sizes.
    QWidget* top = this;
    for (QWidget* w = parentWidget(); w && w->parentWidget(); w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()->parentWidget());
            area && w->parentWidget() == area->viewport()) {
            top = w;
            break;
        }
    }
    std::vector<QLayout*> layouts;
    for (QWidget* w = block->parentWidget(); w; w = w == top ? nullptr : w->parentWidget()) {
        if (w != top) w->updateGeometry();
        if (w->layout()) layouts.push_back(w->layout());
    }
    const int needed = top->hasHeightForWidth() ? top->heightForWidth(top->width()) : top->sizeHint().height();
    if (needed > top->height()) top->resize(top->width(), needed);
    for (auto layout = layouts.rbegin(); layout != layouts.rend(); ++layout) (*layout)->activate();
}

// The room below the rows built so far keeps the page at the height it
// will have once built: each step's block takes its own height of it, so
// the page, its card and the rows already shown keep their size, and
// nothing shown is painted again (a page that grew each step repainted all
// of its view, the card through its shadow, every turn). The first block
// shown at the page's width sizes the room for the rest anew (until then it
// is a rough one, from the lines of a row's fonts): the distance from
// one row's switch to the next (the row, its divider and the spacing) of
// its rows without a warning and of those with one stands for every row to
// come. What the guess missed moves the page's end once, when the room
// goes with the last step (or, where rows are taller than guessed, at the
// steps after the room ran out).
void BackgroundItemsPage::keepRoom(QWidget* block, std::size_t firstRow) {
    if (!m_room) return;
    const int spacing = m_rows->spacing();
    if (m_built.size() == m_items.size()) {
        delete std::exchange(m_room, nullptr);
        return;
    }
    if (std::exchange(m_roomSized, true)) {
        m_room->setFixedHeight(std::max(m_room->height() - block->height() - spacing, 0));
        return;
    }
    double pitches[2] = {0, 0};  // without a warning, with one
    int counted[2] = {0, 0};
    for (std::size_t i = firstRow; i + 1 < m_built.size(); ++i) {
        const int kind = m_built[i]->warning ? 1 : 0;
        pitches[kind] += m_built[i + 1]->toggle->y() - m_built[i]->toggle->y();
        ++counted[kind];
    }
    const double warningLine = QFontMetrics(ap::caption()).height() + 2;  // and the texts' spacing
    double plain = counted[0] ? pitches[0] / counted[0] : 0;
    double warned = counted[1] ? pitches[1] / counted[1] : 0;
    if (!counted[0]) plain = warned - warningLine;
    if (!counted[1]) warned = plain + warningLine;
    double rest = 0;
    // An item has a warning unless it is an updater (asked without making
    // the warning's text).
    for (std::size_t i = m_built.size(); i < m_items.size(); ++i) rest += m_items[i].isUpdater() ? plain : warned;
    m_room->setFixedHeight(std::max(static_cast<int>(std::lround(rest)) - spacing, 0));
}

void BackgroundItemsPage::showItem(Row& row, const mactools::BackgroundItem& item) {
    const auto& m = m_context.model;
    row.item = item;
    row.running = !m.backgroundOff().count(item.id());
    const QString owner = qs(item.owner());
    if (row.owner->text() != owner) {
        row.owner->setText(owner);
        row.owner->setMinimumSize(row.owner->sizeHint());
    }
    const QString label = qs(item.label);
    const QString program = qs(item.program);
    showText(row.label, label);
    showText(row.program, program);
    showTip(row.program, program);
    if (row.warning) showText(row.warning, qs(item.warning().value_or(std::string())));
    showName(row.toggle, owner + QStringLiteral(" ") + label);
    // The owner's own flip waits for the confirmation: the switch shows the
    // model's value until the change is made.
    if (row.toggle->isChecked() != row.running) {
        const QSignalBlocker quiet(row.toggle);
        row.toggle->setChecked(row.running);
    }
}

bool BackgroundItemsPage::lockedBy(const AppModel& model) { return model.isBusy() || model.reading(); }

void BackgroundItemsPage::setLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    enable(m_reload, !locked);
    for (const auto& row : m_built) enable(row->toggle, !locked);
}

bool BackgroundItemsPage::shedRows(std::size_t steps) {
    abandonSteps();
    for (; steps > 0 && !m_blocks.empty(); --steps) {
        const auto [block, first] = m_blocks.back();
        m_blocks.pop_back();
        m_built.resize(first);
        delete block;
    }
    return !m_blocks.empty();
}

bool BackgroundItemsPage::follow() {
    const auto& items = m_context.model.background();
    if (isMacSystem(m_context.model) != m_mac || items.size() != m_items.size() ||
        !std::equal(items.begin(), items.end(), m_items.begin(), sameParts)) {
        return false;
    }
    m_items = items;
    for (std::size_t i = 0; i < m_built.size(); ++i) showItem(*m_built[i], m_items[i]);
    return true;
}

QWidget* backgroundPage(PageContext& ctx) { return new BackgroundItemsPage(ctx); }

QWidget* storagePage(PageContext& ctx) {
    auto& m = ctx.model;
    // Linux has app caches to offer; the installers, Xcode, simulators and
    // snapshots are macOS's.
    const bool mac = isMacSystem(m);
    QVBoxLayout* column = nullptr;
    auto* page = listPage(&column, QStringLiteral("Storage"));
    QVBoxLayout* rows = nullptr;
    if (!m.scanned()) {
        section(column, {}, {}, &rows);
        auto* line = row(rows);
        auto* texts = new QVBoxLayout;
        texts->addWidget(ink(QStringLiteral("Find space you can get back"), ap::headline()));
        texts->addWidget(ap::text(mac ? QStringLiteral("Looks for old installers, aerial videos, Xcode leftovers, app "
                                                       "caches and Time Machine snapshots. Nothing moves until you choose.")
                                      : QStringLiteral("Looks for app caches. Nothing moves until you choose."),
                                  secondaryInk, ap::body()));
        line->addLayout(texts, 1);
        if (m.scanning()) {
            line->addWidget(ap::text(QStringLiteral("Scanning…"), secondaryInk, ap::body()));
        } else {
            auto* scan = new StorageButton(QStringLiteral("Scan"));
            QObject::connect(scan, &QPushButton::clicked, scan, [&m] { m.scan(); });
            line->addWidget(scan);
        }
        column->addStretch(1);
        return page;
    }
    auto* header = new QHBoxLayout;
    header->addWidget(ap::text(mac ? QStringLiteral("Files go to the Trash, so they aren't gone until you empty it. "
                                                    "Simulators and snapshots are deleted right away.")
                                   : QStringLiteral("Files go to the Trash, so they aren't gone until you empty it."),
                               secondaryInk, ap::body()),
                      1);
    if (m.scanning()) {
        header->addWidget(ap::text(QStringLiteral("Scanning…"), secondaryInk, ap::body()));
    } else {
        auto* again = new StorageButton(QStringLiteral("Scan Again"));
        QObject::connect(again, &QPushButton::clicked, again, [&m] { m.scan(); });
        header->addWidget(again);
    }
    column->addLayout(header);
    section(column, {}, {}, &rows);
    if (m.storage().empty()) rows->addWidget(ap::text(QStringLiteral("Nothing to clean up."), secondaryInk, ap::body()));
    std::vector<std::string> permanent;
    bool first = true;
    for (const auto& item : m.storage()) {
        const bool chosen = m.storageChosen().count(item.id) > 0;
        if (chosen && item.kind != mactools::StorageItem::Kind::files) permanent.push_back(item.title);
        if (!first) rowDivider(rows);
        first = false;
        auto* line = row(rows);
        line->addWidget(toggle(qs(item.title), chosen, [&m, id = item.id](bool on) { m.setChosen(id, on); }), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(ink(qs(item.title), ap::body()));
        texts->addWidget(ap::text(qs(item.detail), secondaryInk, ap::callout()));
        const bool open = ctx.expanded.count(item.id) > 0;
        auto* disclosure = new QPushButton((open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                                           qs(mactools::rules::reviewPathsTitle(item.paths.size())));
        disclosure->setFlat(true);
        disclosure->setAccessibleName(qs(mactools::rules::reviewPathsTitle(item.paths.size())));
        disclosure->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
        QObject::connect(disclosure, &QPushButton::clicked, disclosure, [&ctx, id = item.id] {
            if (!ctx.expanded.erase(id)) ctx.expanded.insert(id);
            ctx.refresh();
        });
        texts->addWidget(disclosure, 0, Qt::AlignLeft);
        if (open) {
            for (const auto& path : item.paths) texts->addWidget(mono(qs(path), secondaryInk, 11));
        }
        if (item.caveat) texts->addWidget(ap::labelled(QStringLiteral("info.circle"), qs(*item.caveat), secondaryInk, ap::caption()));
        line->addLayout(texts, 1);
        line->addWidget(oneLine(qs(mactools::rules::storageItemSizeText(item)), secondaryInk, ap::body()), 0, Qt::AlignTop);
    }

    section(column, {}, {}, &rows);
    auto* action = row(rows);
    QString status;
    if (m.cleanMessage()) {
        status = qs(*m.cleanMessage());
    } else if (!m.storageChosen().empty()) {
        status = QStringLiteral("Selected: ") + qs(mactools::Term::size(m.chosenBytes()));
    } else {
        status = QStringLiteral("Nothing selected");
    }
    auto* statusLabel = ap::selectable(status, secondaryInk, ap::body());
    statusLabel->setObjectName(QStringLiteral("macControlsCleanStatus"));
    action->addWidget(statusLabel, 1);
    if (m.cleaning()) action->addWidget(ap::text(QStringLiteral("Cleaning…"), secondaryInk, ap::body()));
    const bool trashOnly = permanent.empty();
    auto* clean = new StorageButton(trashOnly ? QStringLiteral("Move to Trash…") : QStringLiteral("Remove…"), {}, {}, true);
    clean->setEnabled(!m.storageChosen().empty() && !m.cleaning());
    QObject::connect(clean, &QPushButton::clicked, clean, [&ctx, trashOnly, permanent, mac] {
        ctx.confirm(trashOnly ? QStringLiteral("Move the selected items to the Trash?") : QStringLiteral("Remove the selected items?"),
                    qs(mactools::rules::storageCleanConfirmation(ctx.model.chosenBytes(), permanent, mac)),
                    trashOnly ? QStringLiteral("Move to Trash") : QStringLiteral("Remove"), [&m = ctx.model] { m.clean(); });
    });
    action->addWidget(clean);
    column->addStretch(1);
    return page;
}

QWidget* changesPage(PageContext& ctx) {
    auto& m = ctx.model;
    const bool profiles = m.facilities().appleIntelligence;
    QVBoxLayout* column = nullptr;
    auto* page = listPage(&column, QStringLiteral("Undo"));
    QVBoxLayout* rows = nullptr;
    const auto& profile = m.snapshot().profile;
    if (profiles || profile.on) {
        section(column, QStringLiteral("Profile"), {}, &rows);
        if (profile.on) {
            auto* installed = row(rows);
            installed->addWidget(ink(QStringLiteral("Zizarer profile"), ap::body()), 1);
            installed->addWidget(ap::text(QStringLiteral("Installed"), secondaryInk, ap::body()));
            if (m.currentAI()) rows->addWidget(ink(QStringLiteral("Apple Intelligence off"), ap::body()));
            for (const auto& id : profile.tweaks) {
                const auto* tweak = mactools::Tweaks::tweak(id);
                auto* lockRow = row(rows);
                lockRow->addWidget(glyph(QStringLiteral("lock.fill"), tertiaryInk, 12));
                lockRow->addWidget(ink(qs(tweak ? tweak->title : id), ap::body()), 1);
            }
        } else {
            rows->addWidget(ap::text(QStringLiteral("Not installed."), secondaryInk, ap::body()));
        }
    }
    section(column, QStringLiteral("Other changes"), {}, &rows);
    std::vector<std::pair<std::string, const mactools::JournalEntry*>> entries;
    for (const auto& [key, entry] : m.journal().entries) entries.emplace_back(key, &entry);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second->date > b.second->date; });
    if (entries.empty()) rows->addWidget(ap::text(QStringLiteral("None."), secondaryInk, ap::body()));
    for (const auto& [key, entry] : entries) {
        auto* line = row(rows);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ink(qs(mactools::rules::changeTitle(entry->tweak, m.background(), &entry->previous)),
                             ap::body()));
        texts->addWidget(mono(qs(mactools::rules::changeDetail(key, !isMacSystem(m))), tertiaryInk, 11));
        line->addLayout(texts, 1);
        const auto date = QDateTime::fromSecsSinceEpoch(entry->date).date();
        line->addWidget(oneLine(QLocale().toString(date, QLocale::ShortFormat), secondaryInk, ap::body()), 0, Qt::AlignTop);
    }
    section(column, {}, {}, &rows);
    auto* action = row(rows);
    // On Linux the changes Zizarer records are switched background items.
    action->addWidget(ap::text(profiles ? QStringLiteral("Puts every setting back as it was before Zizarer changed it, and removes the profile.")
                                        : QStringLiteral("Puts every background item back as it was before Zizarer switched it."),
                               secondaryInk, ap::body()),
                      1);
    auto* undo = new StorageButton(QStringLiteral("Undo Everything…"));
    undo->setEnabled(profile.on || !m.journal().entries.empty());
    QObject::connect(undo, &QPushButton::clicked, undo, [&ctx, profiles] {
        ctx.confirm(QStringLiteral("Undo everything Zizarer changed?"),
                    profiles ? QStringLiteral("macOS asks you to remove the profile in System Settings. Deleted models "
                                              "download again when a feature needs them, and files in the Trash stay there.")
                             : QStringLiteral("Files in the Trash stay there."),
                    QStringLiteral("Undo Everything"), [&m = ctx.model] { m.undoEverything(); });
    });
    action->addWidget(undo);
    column->addStretch(1);
    return page;
}

}  // namespace zizarer::maccontrols
