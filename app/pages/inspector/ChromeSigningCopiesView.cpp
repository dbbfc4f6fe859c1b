// SPDX-License-Identifier: MIT
#include "pages/inspector/ChromeSigningCopiesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/LocaleFormat.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Shows what Chrome's signing copies are and, depending on where the inspected node lies, offers
// to review them. The constructor gets the node's path from the current scan and classifies it:
// the store folder gets a count and a review button, any other location a note on what can be
// reviewed. A click only hands the node to the explorer model for staging; nothing is removed
// here.
QLabel* caption(const QString& text, TextTone tone, QWidget* parent) {
    auto* label = makeLabel(text, tone, sans(12), parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ChromeSigningCopiesView::ChromeSigningCopiesView(ExplorerModel& model, int64_t nodeID, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chrome-signing-copies"));
    const auto& scan = model.scan();
    // With no scan there is no path to classify, so the view hides itself and returns before any
    // layout or button is created.
    if (!scan) {
        setVisible(false);
        return;
    }
    using diskcore::ChromeSigningClones::Location;
    // Classification works on the node's path in the scan, so it tells the store folder from other
    // locations without reading the node's contents.
    const auto location = diskcore::ChromeSigningClones::location(scan->path(nodeID));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(quovary::QVIcons::pixmap(QStringLiteral("square.on.square"), 15, textToneColor(TextTone::mint),
                                             devicePixelRatioF()));
    heading->addWidget(icon);
    heading->addWidget(makeLabel(QStringLiteral("Chrome signing copies"), TextTone::mint,
                                 sans(15, quovary::QVFontWeight::semibold), this));
    heading->addStretch(1);
    column->addLayout(heading);
    column->addWidget(caption(QStringLiteral("Temporary Chrome app copies keep code-signature checks working during "
                                             "updates. They share APFS blocks; browser profiles and browsing history "
                                             "live elsewhere."),
                              TextTone::secondary, this));
    column->addWidget(caption(QStringLiteral("Quit Chrome first. Copies modified within 24 hours and copies that "
                                             "cannot be verified are kept."),
                              TextTone::yellow, this));
    if (location == Location::store) {
        // Counted from the scan under this node when the view is built, so the number describes
        // the scan and not the disk at this moment. Zero still produces the row and its button.
        const auto count = static_cast<int64_t>(diskcore::ChromeSigningClones::copyIDs(*scan, nodeID).size());
        auto* row = new QHBoxLayout;
        row->addWidget(
            caption(QString::fromStdString(LocaleFormat::grouped(count)) + QStringLiteral(" signing copies found"),
                    TextTone::ink, this),
            1);
        m_review = new StorageButton(QStringLiteral("review signing copies"), QStringLiteral("Review signing copies"),
                                     QStringLiteral("tray.and.arrow.down"), true, this);
        // The busy state is read once, when the view is built.
        m_review->setEnabled(!model.busy());
        // The click may come after the model is gone. The guarded pointer then reads null and
        // nothing is staged.
        QPointer<ExplorerModel> m(&model);
        connect(m_review, &QAbstractButton::clicked, this, [m, nodeID] {
            if (m) {
                // Passes the store's node and not the copies counted above, leaving the choice of
                // what to stage to the model at the time of the click.
                m->stageChromeSigningCopies(nodeID);
            }
        });
        row->addWidget(m_review);
        column->addLayout(row);
    } else {
        // Reached for every location other than the store itself, so no review button is created
        // here.
        column->addWidget(caption(QStringLiteral("Review a whole signing copy from the inspector. Individual bundle "
                                                 "files are protected from cleanup."),
                                  TextTone::secondary, this));
    }
}

}  // namespace zizarer
