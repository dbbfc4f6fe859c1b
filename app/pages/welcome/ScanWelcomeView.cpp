// SPDX-License-Identifier: MIT
#include "pages/welcome/ScanWelcomeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

QFont sans(double size, std::optional<quovary::QVFontWeight> weight = std::nullopt) {
    return quovary::QVFonts::font(QStringLiteral("Geist"), size, weight, false, QFont::SansSerif);
}

StorageButton* actionButton(const QString& title, const QString& spoken, const QString& symbol, bool prominent,
                            const std::function<void()>& action, QWidget* parent) {
    auto* button = new StorageButton(title, spoken, symbol, prominent, parent);
    QObject::connect(button, &QAbstractButton::clicked, parent, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

}  // namespace

ScanWelcomeView::ScanWelcomeView(ScanWelcomeActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("scan-welcome"));
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(32, 32, 32, 32);
    auto* columnHost = new QWidget(page);
    columnHost->setMaximumWidth(720);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    centring->addStretch(1);
    centring->addWidget(columnHost, 100);
    centring->addStretch(1);

    auto* header = new QHBoxLayout;
    QFont eyebrow = sans(11, quovary::QVFontWeight::semibold);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    auto* welcome = makeLabel(QStringLiteral("✦ welcome to zizarer"), TextTone::mint, eyebrow, columnHost);
    welcome->setAccessibleName(QStringLiteral("Welcome to zizarer"));
    header->addWidget(welcome);
    header->addStretch(1);
    if (m_actions.later) {
        header->addWidget(actionButton(QStringLiteral("explore tools first"), QStringLiteral("Explore tools first"),
                                       QString(), false, m_actions.later, columnHost));
    }
    column->addLayout(header);

    auto* title = new quovary::QVSectionHeader(QStringLiteral("See what’s taking space.\nStart with a scan."), 34,
                                               columnHost);
    title->setAccessibleName(QStringLiteral("See what’s taking space.\nStart with a scan."));
    column->addWidget(title);

    auto* lede = makeLabel(QStringLiteral("Find bulky builds, forgotten caches, installed modules and AI sessions. "
                                          "Your results appear as the scan runs."),
                           TextTone::secondary, sans(15), columnHost);
    lede->setWordWrap(true);
    column->addWidget(lede);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(actionButton(QStringLiteral("scan a disk…"), QStringLiteral("Scan a Disk…"),
                                    QStringLiteral("internaldrive.fill"), true, m_actions.scanDisk, columnHost));
    buttons->addWidget(actionButton(QStringLiteral("scan home folder"), QStringLiteral("Scan Home Folder"),
                                    QStringLiteral("house"), false, m_actions.scanHome, columnHost));
    buttons->addWidget(actionButton(QStringLiteral("scan a folder…"), QStringLiteral("Scan a Folder…"),
                                    QStringLiteral("folder.badge.plus"), false, m_actions.scanFolder, columnHost));
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* hint = makeLabel(QStringLiteral("Scan Home Folder finds caches and node_modules in readable locations. "
                                          "Scan a Disk covers the rest of that volume."),
                           TextTone::secondary, sans(12), columnHost);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* caches = new QHBoxLayout;
    caches->addWidget(actionButton(QStringLiteral("scan only user caches (faster)"),
                                   QStringLiteral("Scan only user caches (faster)"), QStringLiteral("archivebox"),
                                   false, m_actions.scanCaches, columnHost));
    caches->addStretch(1);
    column->addLayout(caches);

    column->addWidget(makeLabel(QStringLiteral("On this computer. No uploads. Nothing deleted by a scan."),
                                TextTone::mint, sans(13), columnHost));
    column->addStretch(1);
    scroll->setWidget(page);
}

}  // namespace zizarer
