// SPDX-License-Identifier: MIT
#include "pages/cleanup/AutoCleanerCard.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/CleanupTexts.h"
#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

// Lays out the card of suggested cleanup items once, in the constructor: a header with count and
// size, a button that stages the whole batch, and a limited number of rows with their own buttons.
// The caption and icon of a row come from lookOf, fed with the category the developer report gives
// for that node. The card does not listen for model changes, so its texts and enabled states stay
// as they were when it was built.
struct CategoryLook {
    const char* title;
    const char* symbol;
};

// The categories Quick Cleanup suggests; anything else reads as a package
// cache.
CategoryLook lookOf(std::optional<DeveloperCategory> category) {
    // An absent category becomes packageCaches, which has no case of its own and so ends in
    // default. The struct points at string literals, so a copy of it stays valid for as long as a
    // caller keeps it.
    switch (category.value_or(DeveloperCategory::packageCaches)) {
    case DeveloperCategory::nodeModules:
        return {"Node dependencies", "shippingbox"};
    case DeveloperCategory::installedModules:
        return {"Installed modules", "shippingbox"};
    case DeveloperCategory::pythonEnvironments:
        return {"Python environments", "shippingbox"};
    case DeveloperCategory::modelCaches:
        return {"Model caches", "cpu"};
    case DeveloperCategory::buildOutputs:
        return {"Build outputs", "hammer"};
    default:
        return {"Package caches", "archivebox"};
    }
}

}  // namespace

AutoCleanerCard::AutoCleanerCard(FeatureHost& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("rebuildable-items"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // One list serves the header, the button title, the rows and the remainder line, so their
    // counts agree.
    const auto ids = m_model.easyCleanupIDs();
    const std::string bytes = diskcore::DiskFormat::bytes(m_model.easyCleanupBytes());
    // Read once for all buttons. CleanupPage makes a new card when the busy state changes, which
    // is how they become usable again.
    const bool busy = m_model.busy();

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Rebuildable items"), TextTone::ink,
                                sans(15, quovary::QVFontWeight::semibold), this));
    header->addStretch(1);
    header->addWidget(makeLabel(qs(rebuildableSummary(ids.size(), bytes)), TextTone::secondary, sans(11), this));
    column->addLayout(header);
    auto* description = makeLabel(QStringLiteral("Caches, project dependencies and build outputs. Apps may need to "
                                                 "download or rebuild them afterward. Nothing moves automatically."),
                                  TextTone::secondary, sans(11), this);
    description->setWordWrap(true);
    column->addWidget(description);
    m_review = new StorageButton(qs(rebuildableReviewTitle(ids.size(), bytes)), QString(), QString(), true, this);
    m_review->setEnabled(!busy);
    connect(m_review, &QAbstractButton::clicked, this, [this] { m_model.stageEasyCleanup(); });
    auto* reviewRow = new QHBoxLayout;
    reviewRow->addWidget(m_review);
    reviewRow->addStretch(1);
    column->addLayout(reviewRow);

    // This copy of the pointer keeps the nodes read below alive while the rows are made. Without a
    // scan the loop makes no rows.
    const auto scan = m_model.scan();
    // With 11 suggestions and kRows at 8, eight rows are drawn and the last line reads "+ 3 more
    // included in Review items".
    const size_t shown = std::min(ids.size(), kRows);
    for (size_t i = 0; scan && i < shown; ++i) {
        const int64_t id = ids[i];
        // The id is the index into nodes and is not checked here, so the suggestions must belong
        // to this scan.
        const auto& node = scan->nodes[static_cast<size_t>(id)];
        const CategoryLook look = lookOf(m_model.feature<DeveloperReportModel>().category(id));
        auto* row = new QVBoxLayout;
        row->setSpacing(5);
        auto* itemLine = new QHBoxLayout;
        itemLine->setSpacing(10);
        auto* icon = new QLabel(this);
        // Drawn for the screen's pixel ratio so that the icon stays sharp. The fixed width of 20
        // below lines up the names whatever the symbol.
        icon->setPixmap(quovary::QVIcons::pixmap(QString::fromLatin1(look.symbol), 16, textToneColor(TextTone::mint),
                                                 devicePixelRatioF()));
        icon->setFixedWidth(20);
        itemLine->addWidget(icon);
        itemLine->addWidget(makeLabel(qs(StorageLabels::component(node.name)), TextTone::ink,
                                      sans(13, quovary::QVFontWeight::medium), this));
        itemLine->addStretch(1);
        itemLine->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(node.allocatedBytes)), TextTone::ink, sans(13), this));
        row->addLayout(itemLine);
        const std::string path = scan->path(id);
        auto* location = makeLabel(qs(StorageLabels::location(path)), TextTone::secondary, sans(11), this);
        location->setToolTip(qs(path));
        location->setWordWrap(true);
        row->addWidget(location);
        auto* actions = new QHBoxLayout;
        actions->addWidget(makeLabel(QString::fromLatin1(look.title), TextTone::secondary, sans(11), this));
        actions->addStretch(1);
        auto* inspect = new StorageButton(QStringLiteral("inspect"), QStringLiteral("Inspect"), QString(), false, this);
        // Captures the id instead of the node, since the scan may have been replaced by the time
        // of the click. Cleanup is closed and the Explore section opened first; the node is opened
        // only if the id lies within the current scan. An id of 742 in a scan of 500 nodes just
        // changes the section.
        connect(inspect, &QAbstractButton::clicked, this, [this, id] {
            m_model.setShowCleanup(false);
            m_model.openStorage(StorageSection::explore);
            if (m_model.scan() && id < static_cast<int64_t>(m_model.scan()->nodes.size())) {
                m_model.open(m_model.scan()->nodes[static_cast<size_t>(id)]);
            }
        });
        actions->addWidget(inspect);
        // The deferred call below holds only the model pointer and the id, and its timer is bound
        // to the model. It therefore still runs if this card has been replaced and deleted in the
        // meantime.
        auto* add = new StorageButton(QStringLiteral("add for review"), QStringLiteral("Add for Review"), QString(),
                                      false, this);
        add->setEnabled(!busy);
        // Staging may ask a modal question: it starts once the click has been
        // handled.
        connect(add, &QAbstractButton::clicked, this,
                [this, id] { QTimer::singleShot(0, &m_model, [model = &m_model, id] { model->stage(id); }); });
        actions->addWidget(add);
        row->addLayout(actions);
        column->addLayout(row);
        column->addWidget(new Divider(0.3, Qt::Horizontal, this));
    }
    if (ids.size() > shown) {
        column->addWidget(makeLabel(QStringLiteral("+ ") + QString::number(ids.size() - shown) +
                                        QStringLiteral(" more included in Review items"),
                                    TextTone::secondary, sans(11), this));
    }
}

}  // namespace zizarer
