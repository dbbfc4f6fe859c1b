// SPDX-License-Identifier: MIT
#include "pages/acknowledgments/AcknowledgmentsView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/acknowledgments/LicenseNoticeModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// One entry of the page. The constructor shows the entries in table order: the title as a link,
// the detail below it and, where a notice is named and present, a button that opens it.
struct Credit {
    // Read as UTF-8, so signs such as the middle dot are allowed. Write a plain ampersand: link()
    // escapes it for the markup.
    const char* title;
    // Read as Latin-1, so the address has to be written in plain ASCII or percent-encoded form.
    const char* url;
    const char* detail;
    // Also forms the object names of the button and its failure label, so each notice should be
    // named by one entry.
    const char* notice;       // resource name without ".txt", or null
    // Must be set when a notice is named; without a notice the constructor does not read it.
    const char* buttonTitle;  // shown
    // May be null even with a notice, as in two entries; the button then gets an empty label.
    const char* buttonLabel;  // read by screen readers
};

// The libraries this build is made of, after the language.
const Credit kCredits[] = {
    {"C++20 · CMake", "https://isocpp.org",
     "zizarer is written in standard C++20 and built with CMake, GCC and Ninja from the GNU/Linux "
     "toolchain "
     "(GPL-3.0 with the GCC Runtime Library Exception; CMake under BSD-3-Clause).",
     nullptr, nullptr, nullptr},
    {"Qt 6", "https://www.qt.io",
     "Qt Widgets, Qt GUI and Qt D-Bus power the native interface, the tray icon and desktop "
     "notices. "
     "Used under the GNU LGPL version 3.",
     "Qt-LICENSE", "open qt license", "Open Qt license"},
    {"OpenSSL", "https://www.openssl.org",
     "Hashes, random identifiers and the TLS behind the health heartbeat. Apache License 2.0.",
     "OpenSSL-LICENSE", "open openssl license", "Open OpenSSL license"},
    {"libcurl", "https://curl.se/libcurl/",
     "Carries the optional health heartbeat over HTTPS. curl License.", "libcurl-LICENSE",
     "open libcurl license", "Open libcurl license"},
    {"nlohmann/json", "https://github.com/nlohmann/json",
     "Reads and writes settings, scan history and records. MIT License.", "nlohmann-json-LICENSE",
     "open json license", "Open JSON license"},
    {"simdjson", "https://simdjson.org",
     "Reads large conversation transcripts at speed. Apache License 2.0.", "simdjson-LICENSE",
     "open simdjson license", "Open simdjson license"},
    {"ICU", "https://icu.unicode.org",
     "Unicode normalisation, case folding and collation of file names. Unicode License.",
     "ICU-LICENSE", "open icu license", "Open ICU license"},
    {"oneTBB", "https://github.com/uxlfoundation/oneTBB",
     "The data-parallel pool behind scans and duplicate checks. Apache License 2.0.",
     "oneTBB-LICENSE", "open onetbb license", "Open oneTBB license"},
    {"RE2", "https://github.com/google/re2",
     "Safe regular expressions over raw file-name bytes. BSD 3-Clause License.", "RE2-LICENSE",
     "open re2 license", "Open RE2 license"},
    {"zlib", "https://zlib.net", "Compression of archives and saved scans. zlib License.",
     "zlib-LICENSE", "open zlib license", "Open zlib license"},
    {"pugixml", "https://pugixml.org", "Reads XML property lists. MIT License.", "pugixml-LICENSE",
     "open pugixml license", "Open pugixml license"},
    {"Larkspool · Tidemark", "https://github.com/zizarer/larkspool",
     "The local conversation archiver (larkspool) extracts prompts, replies and session metadata "
     "from Claude Code "
     "and Codex transcripts. It is MIT-licensed; the packages it is built from are credited in its "
     "license notices.",
     "Larkspool-THIRD_PARTY_NOTICES", "open larkspool license notices",
     "Open Larkspool license notices"},
    {"Seekfold & qseek", "https://github.com/seekfold/seekfold",
     "Seekfold supplies the pattern of the search client's transport; its MIT-licensed engine "
     "qseek powers the local "
     "fuzzy filename search over the scan's metadata. No separate whole-disk service runs.",
     "Seekfold-THIRD_PARTY_NOTICES", "Open Seekfold license notices", nullptr},
    {"Tolvane", "https://github.com/tolvane/tolvane",
     "Tolvane supplies the system controls, the reviewed settings changes, the storage candidates "
     "and the undo "
     "journal. It is MIT-licensed; zizarer keeps its own profile and undo history.",
     "Tolvane-THIRD_PARTY_NOTICES", "Open Tolvane license notices", nullptr},
    {"Welloby", "https://github.com/zizarer/welloby",
     "The MIT-licensed health client supports optional foreground-session heartbeats. Reporting is "
     "disabled unless "
     "a per-user native public key is configured; it receives no file or scan details.",
     "Welloby-LICENSE", "open welloby license", "Open Welloby license"},
    {"Geist, Figtree, Fraunces, Newsreader, Instrument Serif · Phosphor icons",
     "https://fonts.google.com",
     "The interface kit's fonts (SIL Open Font License 1.1) and icons (Phosphor and LobeHub, MIT "
     "License) ship "
     "with the program together with their licenses.",
     nullptr, nullptr, nullptr},
    {"GNOME Disk Usage Analyzer", "https://gitlab.gnome.org/GNOME/baobab",
     "Credited as inspiration and for comparison. None of its code is included in zizarer. "
     "GPL-2.0-or-later.",
     nullptr, nullptr, nullptr},
    {"gdu & ncdu", "https://github.com/dundee/gdu",
     "Evaluated for scan performance; the benchmarks compare against gdu as an isolated "
     "experiment. Neither "
     "ships with zizarer.",
     nullptr, nullptr, nullptr},
};

// The Ignored width makes the layout disregard how wide the text would like to be, so a long
// paragraph takes the width of the column. The Maximum height keeps the label from growing past
// its size hint, which leaves spare height to the stretch at the end of the page.
QLabel* wrapping(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    QLabel* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    return label;
}

// Makes a label whose whole text is one anchor. The link colour is given both in the markup and in
// the palette.
QLabel* link(const QString& title, const QString& url, double size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // The address and title are escaped because they go into markup: a title with an ampersand
    // would otherwise be read as the start of an entity, and a quote in the address would close
    // the attribute. The three values are passed in a single arg() call, so a percent sequence
    // inside one of them is not taken for a placeholder of the next.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"text-decoration:none; color:%3\">%2</a>")
                       .arg(url.toHtmlEscaped(), title.toHtmlEscaped(), Tints::mint().name()));
    label->setFont(sans(size, QVFontWeight::semibold));
    // Qt then hands a clicked link to the desktop's browser itself, and no slot for linkActivated
    // is needed.
    label->setOpenExternalLinks(true);
    // These flags replace the default ones. The keyboard flag also gives the label a strong focus
    // policy, so the link can be reached with Tab and opened without a mouse.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Uses the unescaped title, so a screen reader gets the words without markup or entities.
    label->setAccessibleName(title);
    setTextTone(label, TextTone::mint);
    // The palette is copied after setTextTone(), so that what that call set is kept and just the
    // link colour changes.
    QPalette palette = label->palette();
    palette.setColor(QPalette::Link, Tints::mint());
    label->setPalette(palette);
    return label;
}

}  // namespace

// Builds the whole page once; later changes are limited to the failure labels, which refresh()
// updates. The model is held by reference and must outlive this view.
AcknowledgmentsView::AcknowledgmentsView(LicenseNoticeModel& notices, QWidget* parent)
    : QWidget(parent), m_notices(notices) {
    setObjectName(QStringLiteral("acknowledgments"));
    setAutoFillBackground(true);
    // Without a role of its own a widget takes over its parent's. Setting it fixes which palette
    // colour the automatic fill above paints.
    setBackgroundRole(QPalette::Window);
    // The content goes on the returned page, not on this view, so the labels and buttons below
    // take the page as their parent.
    QWidget* page = makeScrollingPage(this);
    page->setObjectName(QStringLiteral("acknowledgments-page"));
    // Searches the descendants of this view, so it has to come after makeScrollingPage(). A bar
    // that is shown at all times keeps the width for the text the same whether or not the page is
    // taller than the window.
    findChild<QScrollArea*>()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With no sideways scrolling, anything wider than the view would be cut off, which is why the
    // long texts go through wrapping().
    findChild<QScrollArea*>()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    // The space between entries. Within an entry it is 8, so a title stays visibly closer to its
    // own detail than to the next title.
    column->setSpacing(24);

    QFont eyebrowFont = quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11,
                                               QVFontWeight::semibold, false, QFont::Monospace);
    // Absolute spacing adds 2 pixels after each letter, whatever the font size.
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    column->addWidget(
        makeLabel(QStringLiteral("BUILT WITH THANKS"), TextTone::mint, eyebrowFont, page));

    // Created without a parent; addLayout() further down hands it to the column, which then owns
    // it.
    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Acknowledgments"), 32, page);
    title->setAccessibleName(QStringLiteral("Acknowledgments"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    auto* doodle = new DoodleArt(DoodleTopic::thanks, page);
    doodle->setFixedSize(90, 90);
    header->addWidget(doodle, 0, Qt::AlignVCenter);
    // Takes the remaining width, so the title and the drawing stay together at the left.
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(wrapping(QStringLiteral("The foundations behind zizarer."),
                               TextTone::secondary, sans(13), page));

    for (const Credit& credit : kCredits) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(8);
        entry->addWidget(
            link(QString::fromUtf8(credit.title), QString::fromLatin1(credit.url), 17, page));
        entry->addWidget(
            wrapping(QString::fromUtf8(credit.detail), TextTone::secondary, sans(13), page));
        // Added before the notice is looked at, so an entry without a notice, or with one the
        // build lacks, still shows its title and detail.
        column->addLayout(entry);
        if (!credit.notice) {
            continue;
        }
        // For the notice "Qt-LICENSE" this gives the folder followed by "/Qt-LICENSE.txt". The
        // same string is used to open the notice and as the key in m_failures, and refresh()
        // compares it with the model's current resource, so the three must stay identical.
        const QString resource = QString::fromLatin1(kNoticeFolder) + QLatin1Char('/') +
                                 QString::fromLatin1(credit.notice) + QStringLiteral(".txt");
        if (!QFile::exists(resource)) {
            continue;  // the build does not carry it
        }
        auto* button = new StorageButton(
            QString::fromUtf8(credit.buttonTitle),
            credit.buttonLabel ? QString::fromUtf8(credit.buttonLabel) : QString(), QString(),
            false, page);
        button->setObjectName(QStringLiteral("notice-") + QString::fromLatin1(credit.notice));
        // The path is captured by value because it is local to this pass of the loop. Naming this
        // view as the context object ends the connection when the view is destroyed.
        connect(button, &QAbstractButton::clicked, this,
                [this, resource] { m_notices.open(resource.toStdString()); });
        column->addWidget(button, 0, Qt::AlignLeft);
        // Each button has its own label for errors, placed directly below it, so a failure appears
        // next to the button that was pressed.
        QLabel* failure = wrapping(QString(), TextTone::coral, sans(13), page);
        failure->setObjectName(QStringLiteral("notice-failure-") + QString::fromLatin1(credit.notice));
        // The text comes from the model at run time. Plain text shows it literally, where the
        // default setting would render anything that looks like markup.
        failure->setTextFormat(Qt::PlainText);
        // A hidden widget takes no room in the layout, so the page shows no gap until an opening
        // fails.
        failure->hide();
        column->addWidget(failure);
        // Entries skipped above have no label here, and refresh() has nothing to do for them.
        m_failures[resource] = failure;
    }

    QFont heading = sans(17, QVFontWeight::semibold);
    column->addWidget(
        makeLabel(QStringLiteral("AI provider marks"), TextTone::mint, heading, page));
    column->addWidget(
        wrapping(QStringLiteral("Claude artwork is provided by Anthropic’s official media kit. The "
                                "ChatGPT mark comes from "
                                "OpenAI’s signed app and identifies Codex history here. Claude and "
                                "Anthropic are trademarks of "
                                "Anthropic PBC; ChatGPT, Codex and OpenAI are trademarks of "
                                "OpenAI. Their display identifies "
                                "local history sources and does not imply endorsement."),
                 TextTone::secondary, sans(13), page));
    // Puts the two links side by side; the stretch after them keeps them at the left instead of
    // spreading them over the width.
    auto* marks = new QHBoxLayout;
    marks->setSpacing(16);
    marks->addWidget(link(QStringLiteral("Anthropic media kit"),
                          QStringLiteral("https://www.anthropic.com/press-kit"), 13, page));
    marks->addWidget(link(QStringLiteral("OpenAI design guidelines"),
                          QStringLiteral("https://openai.com/brand/"), 13, page));
    marks->addStretch(1);
    column->addLayout(marks);
    column->addWidget(link(QStringLiteral("ncdu source and license"),
                           QStringLiteral("https://dev.yorhel.nl/ncdu"), 13, page));
    // Grouped like an entry of the table, with the same spacing of 8 and link size of 17, but
    // built by hand as it has no notice.
    auto* assistance = new QVBoxLayout;
    assistance->setSpacing(8);
    assistance->addWidget(link(QStringLiteral("Development assistance"),
                               QStringLiteral("https://openai.com/codex/"), 17, page));
    assistance->addWidget(
        wrapping(QStringLiteral("OpenAI Codex assisted implementation and review. The app icon and "
                                "doodle illustrations were "
                                "created with OpenAI image generation. Scanning and developer "
                                "insights run locally without AI "
                                "calls."),
                 TextTone::secondary, sans(13), page));
    column->addLayout(assistance);
    column->addWidget(
        wrapping(QStringLiteral("Larkspool is bundled for conversation exports. Scanning uses the "
                                "Linux kernel's own interfaces. Experimental tools are credited "
                                "separately from shipped components."),
                 TextTone::secondary, sans(12), page));
    // Absorbs the spare height when the window is taller than the content, so the entries stay
    // together at the top.
    column->addStretch(1);

    connect(&m_notices, &LicenseNoticeModel::openingChanged, this, &AcknowledgmentsView::refresh);
    // Shows an error the model already holds from before this view existed, for which no signal
    // will come. It has to follow the loop above, which fills m_failures.
    refresh();
}

// Builds no steps of its own: the shared helper gets this view and the count and returns the list.
std::vector<PreparesAhead::Step> AcknowledgmentsView::aheadSteps() {
    static constexpr int kBands = 4;
    return layOutAndPaintAheadSteps(this, kBands);
}

// Sets every label anew from the model's current state, so at most one shows an error. If one
// notice fails and then another, the first label is cleared and hidden as the second appears; once
// the model has no error, all are hidden.
void AcknowledgmentsView::refresh() {
    const auto& error = m_notices.opening().error;
    for (const auto& [resource, label] : m_failures) {
        // The error is tested first, so the resource is compared just when there is something to
        // show. It also guards the next line, which reads the error's text when this is true.
        const bool failed = error && resource.toStdString() == m_notices.resource();
        label->setText(failed ? QString::fromStdString(*error) : QString());
        label->setVisible(failed);
    }
}

}  // namespace zizarer
