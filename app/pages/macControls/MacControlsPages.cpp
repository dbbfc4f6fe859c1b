// SPDX-License-Identifier: MIT
// The Overview, Apple Intelligence and tweak group pages.
#include "pages/macControls/MacControlsPages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "mactools/Catalog.h"
#include "mactools/ControlsRules.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/macControls/MacControlsParts.h"

namespace zizarer::maccontrols {

namespace ap = agentpage;
using mactools::TweakState;

bool isMacSystem(const AppModel& model) {
    return model.facilities().tweaks || model.facilities().appleIntelligence;
}

QString groupTitle(mactools::TweakGroup group) {
    switch (group) {
        case mactools::TweakGroup::privacy: return QStringLiteral("Privacy");
        case mactools::TweakGroup::annoyances: return QStringLiteral("Annoyances");
        case mactools::TweakGroup::apps: return QStringLiteral("Apple Apps");
        case mactools::TweakGroup::finder: return QStringLiteral("Finder");
        case mactools::TweakGroup::windows: return QStringLiteral("Dock and Windows");
        case mactools::TweakGroup::typing: return QStringLiteral("Typing");
    }
    return {};
}

QString groupHeader(mactools::TweakGroup group) {
    switch (group) {
        case mactools::TweakGroup::privacy:
            return QStringLiteral("Stop your Mac sending analytics, searches and recordings to Apple.");
        case mactools::TweakGroup::annoyances:
            return QStringLiteral("Turn off the pop-ups, widgets and surprises nobody asked for.");
        case mactools::TweakGroup::apps:
            return QStringLiteral("Quiet the Apple apps you don't use. macOS won't let anyone delete them.");
        case mactools::TweakGroup::finder:
            return QStringLiteral("Show what Finder hides and stop the clutter it leaves behind.");
        case mactools::TweakGroup::windows:
            return QStringLiteral("A faster Dock without the extra icons and animations.");
        case mactools::TweakGroup::typing: return QStringLiteral("Stop macOS rewriting what you type.");
    }
    return {};
}

namespace {

QWidget* pageBody(QVBoxLayout** column) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    *column = layout;
    return page;
}

// One clickable status row of the Overview.
QPushButton* statusRow(const QString& title, const QString& value, bool good, std::function<void()> action) {
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(title + QStringLiteral(": ") + value);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    line->addWidget(oneLine(title, [] { return AppColors::ink(); }, ap::body()), 1);
    line->addWidget(oneLine(value, good ? greenInk : secondaryInk, ap::body()));
    line->addWidget(glyph(QStringLiteral("chevron.right"), tertiaryInk, 11));
    button->setMinimumHeight(34);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// The presets: each fills in its choices and opens the review.
void presetSection(QVBoxLayout* column, AppModel& m) {
    QVBoxLayout* rows = nullptr;
    section(column, QStringLiteral("Start with a preset"),
            QStringLiteral("A preset adds to what's already applied and changes nothing until you "
                           "review it. Pick single tweaks from the Section menu."),
            &rows);
    struct PresetRow {
        mactools::Preset preset;
        const char* name;
        const char* description;
    };
    const PresetRow presetRows[] = {
        {mactools::Preset::recommended, "Recommended",
         "Apple Intelligence off, no analytics or ads, fewer pop-ups. Review the Apple Intelligence features you "
         "want to keep."},
        {mactools::Preset::privacy, "Maximum privacy",
         "Everything in Recommended, plus Game Center and Safari's search suggestions off."},
    };
    bool first = true;
    for (const auto& p : presetRows) {
        if (!first) rowDivider(rows);
        first = false;
        auto* line = row(rows);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(ap::text(QString::fromUtf8(p.name), [] { return AppColors::ink(); }, ap::headline()));
        texts->addWidget(ap::text(QString::fromUtf8(p.description), secondaryInk, ap::body()));
        const auto count = mactools::Tweaks::preset(p.preset, m.systemVersion()).size();
        texts->addWidget(ap::text(QStringLiteral("%1 tweaks and Apple Intelligence off").arg(count), tertiaryInk,
                                  ap::caption()));
        line->addLayout(texts, 1);
        auto* choose = new StorageButton(QStringLiteral("Choose…"), QString::fromUtf8(p.name) + QStringLiteral(": Choose…"));
        QObject::connect(choose, &QPushButton::clicked, choose, [&m, preset = p.preset] {
            m.choose(preset);
            m.setReviewing(true);
        });
        line->addWidget(choose, 0, Qt::AlignTop);
    }
}

}  // namespace

QWidget* overviewPage(PageContext& ctx) {
    auto& m = ctx.model;
    const bool mac = isMacSystem(m);
    QVBoxLayout* column = nullptr;
    auto* page = pageBody(&column);
    auto* heading = ap::text(QStringLiteral("Debloat this computer"), [] { return AppColors::ink(); },
                             [] {
                                 QFont f = ap::title();
                                 f.setPixelSize(28);
                                 f.setBold(true);
                                 return f;
                             }());
    column->addWidget(heading);
    column->addWidget(ap::text(
        mac ? QStringLiteral("Turn off Apple Intelligence, analytics and the pop-ups macOS adds, and get disk space "
                             "back. You see every change before it happens, and you can undo settings changes later.")
            : QStringLiteral("Stop what other apps start at login and get disk space back. You see every change "
                             "before it happens, and you can undo a switched login entry later."),
        secondaryInk, ap::body()));

    QVBoxLayout* rows = nullptr;
    section(column, QStringLiteral("This computer"), {}, &rows);
    if (mac) {
        int64_t featuresOn = 0;
        for (const auto& [id, state] : m.featureStates()) featuresOn += state == mactools::FeatureState::on;
        const auto ai = qs(mactools::rules::overviewAIText(m.loadingModels(), m.modelBytes(), m.currentAI().has_value(),
                                                           featuresOn));
        rows->addWidget(statusRow(QStringLiteral("Apple Intelligence"), ai, m.currentAI().has_value(),
                                  [&m] { m.setPage(Page::of(Page::Kind::intelligence)); }));
        rowDivider(rows);
        rows->addWidget(statusRow(QStringLiteral("Tweaks"),
                                  QStringLiteral("%1 of %2 applied").arg(m.appliedCount()).arg(m.availableCount()),
                                  m.appliedCount() > 0, [&m] { m.setPage(Page::tweaks(mactools::TweakGroup::privacy)); }));
        rowDivider(rows);
    }
    const auto b = static_cast<int64_t>(m.background().size());
    const auto o = static_cast<int64_t>(m.backgroundOff().size());
    rows->addWidget(statusRow(QStringLiteral("Background items from other apps"),
                              qs(mactools::rules::overviewBackgroundText(b, o)), b == 0 || o > 0,
                              [&m] { m.setPage(Page::of(Page::Kind::background)); }));
    rowDivider(rows);
    int64_t space = 0;
    for (const auto& item : m.storage()) space = mactools::rules::saturatingAdd(space, item.bytes);
    rows->addWidget(statusRow(QStringLiteral("Space you can get back"),
                              m.scanned() ? qs(mactools::Term::size(space)) : QStringLiteral("Not scanned yet"), false,
                              [&m] { m.setPage(Page::of(Page::Kind::storage)); }));
    if (mac) presetSection(column, m);
    column->addStretch(1);
    return page;
}

QWidget* intelligencePage(PageContext& ctx) {
    auto& m = ctx.model;
    QVBoxLayout* column = nullptr;
    auto* page = pageBody(&column);
    column->addWidget(pageTitle(QStringLiteral("Apple Intelligence")));
    const bool available = m.facilities().appleIntelligence;
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(18);
    column->addWidget(content);
    content->setEnabled(available);

    QVBoxLayout* rows = nullptr;
    section(inner, {}, QStringLiteral("macOS asks you to approve a configuration profile for this. Remove the profile to restore your own settings."), &rows);
    auto* master = row(rows);
    auto* texts = new QVBoxLayout;
    texts->addWidget(ap::text(QStringLiteral("Turn off Apple Intelligence"), [] { return AppColors::ink(); }, ap::headline()));
    texts->addWidget(ap::text(QStringLiteral("Turns off Siri, Writing Tools, Genmoji, Image Playground, summaries and ChatGPT, deletes the models and stops macOS downloading them again."), secondaryInk, ap::body()));
    master->addLayout(texts, 1);
    master->addWidget(toggle(QStringLiteral("Turn off Apple Intelligence"), m.aiOff(), [&m](bool on) { m.setAiOff(on); }));

    section(inner, QStringLiteral("Keep these on"), QStringLiteral("A kept feature keeps the models it needs."), &rows);
    bool first = true;
    for (const auto& feature : mactools::Catalog::features()) {
        if (!first) rowDivider(rows);
        first = false;
        auto* line = row(rows);
        auto* column2 = new QVBoxLayout;
        column2->setSpacing(2);
        column2->addWidget(oneLine(qs(feature.title), [] { return AppColors::ink(); }, ap::body()));
        auto found = m.featureStates().find(feature.id);
        std::optional<mactools::FeatureState> state;
        if (found != m.featureStates().end()) state = found->second;
        column2->addWidget(ap::text(qs(mactools::rules::featureStateText(state, m.loadingModels())), secondaryInk, ap::caption()));
        line->addLayout(column2, 1);
        auto* keep = toggle(qs(feature.title), m.aiKept().count(feature.id) > 0,
                            [&m, id = feature.id](bool on) { m.setKept(id, on); });
        keep->setEnabled(m.aiOff());
        line->addWidget(keep);
    }

    section(inner, QStringLiteral("Models on disk"),
            QStringLiteral("macOS deletes the files on its own schedule, so Storage settings can count them for a while after removal."), &rows);
    if (m.loadingModels()) {
        rows->addWidget(ap::text(QStringLiteral("Asking Apple's asset service…"), secondaryInk, ap::body()));
    } else if (m.modelsAvailable() && available) {
        for (const auto& set : mactools::Catalog::modelSets()) {
            auto* line = row(rows);
            line->addWidget(oneLine(qs(set.title), [] { return AppColors::ink(); }, ap::body()), 1);
            auto found = m.modelBytes().find(set.name);
            std::optional<int64_t> bytes;
            if (found != m.modelBytes().end()) bytes = found->second;
            line->addWidget(oneLine(qs(mactools::rules::modelSetSizeText(bytes)), secondaryInk, ap::body()));
        }
        auto* total = row(rows);
        total->addWidget(oneLine(QStringLiteral("Total"), [] { return AppColors::ink(); }, ap::body()), 1);
        auto sum = mactools::rules::modelSetsTotal(m.modelBytes());
        total->addWidget(oneLine(sum ? qs(mactools::Term::size(*sum)) : QStringLiteral("Unknown"), secondaryInk, ap::headline()));
        if (m.currentAI() && m.modelTotal() >= 1) {
            auto* leftover = row(rows);
            leftover->addWidget(ap::text(QStringLiteral("Apple Intelligence is off, but these models are still on disk."), secondaryInk, ap::body()), 1);
            auto* review = new StorageButton(QStringLiteral("Review Model Removal…"));
            QObject::connect(review, &QPushButton::clicked, review, [&ctx] {
                ctx.confirm(QStringLiteral("Remove the models for disabled features?"),
                            QStringLiteral("Models required by kept features stay. Removal goes through Apple’s asset service, not the Trash. Remove the Zizarer profile and enable features to download them again."),
                            QStringLiteral("Remove Models"), [&m = ctx.model] { m.deleteLeftoverModels(); });
            });
            leftover->addWidget(review);
        }
    } else {
        rows->addWidget(ap::text(QStringLiteral("Apple's asset service didn't answer, so the sizes are unknown."), secondaryInk, ap::body()));
    }
    column->addStretch(1);
    return page;
}

QWidget* tweakGroupPage(PageContext& ctx, mactools::TweakGroup group) {
    auto& m = ctx.model;
    QVBoxLayout* column = nullptr;
    auto* page = pageBody(&column);
    std::vector<const mactools::Tweak*> tweaks;
    bool locked = false;
    for (const auto& tweak : mactools::Tweaks::all()) {
        if (tweak.group != group) continue;
        tweaks.push_back(&tweak);
        locked |= tweak.hasProfileChange();
    }
    auto* header = new QHBoxLayout;
    header->addWidget(pageTitle(groupTitle(group)), 1);
    auto* select = new QToolButton;
    select->setText(QStringLiteral("Select"));
    select->setAccessibleName(QStringLiteral("Select"));
    select->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(select);
    const auto version = m.systemVersion();
    menu->addAction(QStringLiteral("Select All"), select, [&m, tweaks, version] {
        for (const auto* t : tweaks) {
            if (version && !(*version < t->since)) m.toggle(*t, true);
        }
    });
    menu->addAction(QStringLiteral("Select Recommended"), select, [&m, tweaks] {
        for (const auto* t : tweaks) {
            const auto state = m.state(*t);
            const bool recommended = t->presets.count(mactools::Preset::recommended) > 0;
            if (state == TweakState::partial && !recommended) {
                m.leave(*t);
            } else {
                m.toggle(*t, recommended || state == TweakState::applied);
            }
        }
    });
    menu->addAction(QStringLiteral("Deselect All"), select, [&m, tweaks] {
        for (const auto* t : tweaks) m.toggle(*t, false);
    });
    select->setMenu(menu);
    header->addWidget(select);
    column->addLayout(header);

    QVBoxLayout* rows = nullptr;
    auto* box = section(column, groupHeader(group),
                        locked ? QStringLiteral("Settings with a lock are applied by the Zizarer profile, which macOS asks you to approve.")
                               : QString(),
                        &rows);
    bool first = true;
    for (const auto* t : tweaks) {
        if (!first) rowDivider(rows);
        first = false;
        const auto state = m.state(*t);
        auto* line = row(rows);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        titleLine->addWidget(oneLine(qs(t->title), [] { return AppColors::ink(); }, ap::body()));
        if (t->hasProfileChange()) {
            titleLine->addWidget(glyph(QStringLiteral("lock.fill"), tertiaryInk, 11,
                                       QStringLiteral("Locked by the Zizarer profile")));
        }
        if (auto badge = mactools::rules::badge(state, m.wanted().count(t->id) > 0, m.touched().count(t->id) > 0)) {
            titleLine->addWidget(oneLine(qs(*badge), greenInk, ap::caption()));
        }
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        texts->addWidget(ap::text(qs(t->detail), secondaryInk, ap::callout()));
        if (t->caveat) texts->addWidget(ap::labelled(QStringLiteral("exclamationmark.triangle"), qs(*t->caveat), orangeInk, ap::caption()));
        if (auto note = mactools::rules::stateNote(state, t->since)) {
            texts->addWidget(ap::text(qs(*note), secondaryInk, ap::caption()));
        }
        line->addLayout(texts, 1);
        auto* sw = toggle(qs(t->title), m.wanted().count(t->id) > 0, [&m, t](bool on) { m.toggle(*t, on); });
        sw->setEnabled(state != TweakState::managed && state != TweakState::unsupported);
        line->addWidget(sw, 0, Qt::AlignTop);
    }
    const bool enabled = isMacSystem(m);
    box->setEnabled(enabled);
    select->setEnabled(enabled);
    column->addStretch(1);
    return page;
}

}  // namespace zizarer::maccontrols
