// SPDX-License-Identifier: MIT
#include "pages/developer/NpxCacheReviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;
constexpr size_t kRows = 10;

}  // namespace

NpxCacheReviewView::NpxCacheReviewView(FeatureHost& model, QWidget* parent) : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("npx-cache"));
    outer()->setContentsMargins(16, 16, 16, 16);
}

void NpxCacheReviewView::setShowAll(bool showAll) {
    m_showAll = showAll;
    rebuild();
}

void NpxCacheReviewView::build(QVBoxLayout* body) {
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("npx cache entries"), TextTone::ink, sans(17, QVFontWeight::semibold),
                                this));
    header->addStretch(1);
    auto* scan = new StorageButton(QStringLiteral("Scan npx cache"), {}, {}, false, this);
    scan->setEnabled(!m_model.busy());
    connect(scan, &QAbstractButton::clicked, this, [this] {
        m_model.start(m_model.services().home + "/.npm/_npx", Workspace::developer, false, true, false);
    });
    header->addWidget(scan);
    body->addLayout(header);
    body->addWidget(secondaryText(QStringLiteral("Review individual downloaded tool versions. Cleanup checks open files "
                                                 "and running CLI names, including tools that already closed their "
                                                 "scripts. Modification dates do not prove an entry is unused."),
                                  13, this));
    const auto& entries = m_model.feature<NpxCacheModel>().current();
    if (entries.empty()) {
        body->addWidget(secondaryText(QStringLiteral("Scan the npx cache to review its entries. Active tools are kept; "
                                                     "uncertain package metadata blocks cleanup."),
                                      13, this));
        return;
    }
    const size_t shown = m_showAll ? entries.size() : std::min(entries.size(), kRows);
    for (size_t i = 0; i < shown; ++i) {
        body->addWidget(entryRow(entries[i]));
    }
    if (const auto toggle = DeveloperPageTexts::npxToggle(entries.size(), m_showAll)) {
        auto* button = new StorageButton(qs(*toggle), {}, {}, false, this);
        button->setObjectName(QStringLiteral("npx-show-all"));
        connect(button, &QAbstractButton::clicked, this, [this] { setShowAll(!m_showAll); }, Qt::QueuedConnection);
        addLeading(body, button);
    }
}

QWidget* NpxCacheReviewView::entryRow(const diskcore::NpxCacheEntry& entry) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("npx-entry"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* summary = makeLabel(qs(entry.packageSummary.value_or("Package metadata unavailable")), TextTone::ink,
                              sans(13), row);
    summary->setWordWrap(true);
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(summary);
    texts->addWidget(makeLabel(qs(entry.name), TextTone::secondary,
                               quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11, std::nullopt, false,
                                                      QFont::Monospace),
                               row));
    texts->addWidget(makeLabel(QStringLiteral("Modified ") + qs(LocaleFormat::abbreviatedDateTime(entry.modified)),
                               TextTone::secondary, sans(11), row));
    line->addLayout(texts, 1);
    line->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(entry.allocatedBytes)), TextTone::ink, sans(13), row));
    const bool staged = m_model.staged().count(entry.id) > 0;
    auto* add = new StorageButton(staged ? QStringLiteral("Added") : QStringLiteral("Add to Cleanup"), {}, {}, false,
                                  row);
    add->setEnabled(!m_model.busy() && !staged);
    const int64_t id = entry.id;
    connect(add, &QAbstractButton::clicked, this,
            [this, id] { QMetaObject::invokeMethod(&m_model, [this, id] { m_model.feature<NpxCacheModel>().stage(id); },
                                                   Qt::QueuedConnection); });
    line->addWidget(add);
    return row;
}

}  // namespace zizarer
