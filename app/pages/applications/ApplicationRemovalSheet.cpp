// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationRemovalSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "model/applications/InstalledApplicationsModel.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Builds the confirmation dialog once and then keeps it in step with the model's removal review.
// The buttons never close the sheet themselves: they call cancelRemoval() or confirmRemoval(), and
// follow(), run on each change of the model, closes it once the review is gone. The sheet keeps no
// state of its own beyond its widgets, so follow() may run any number of times. Escape and the
// window's close button go through reject() instead.
ApplicationRemovalSheet::ApplicationRemovalSheet(FeatureHost& model, QWidget* parent)
    : QDialog(parent), m_model(model), m_apps(model.feature<InstalledApplicationsModel>()) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    setWindowTitle(QStringLiteral("Remove application"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    m_title = makeLabel({}, TextTone::ink, sans(20, quovary::QVFontWeight::semibold), this);
    // The title holds the application's name; as plain text, a name with markup characters is
    // shown as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_location = makeLabel({}, TextTone::secondary, sans(11), this);
    m_location->setTextFormat(Qt::PlainText);
    m_location->setWordWrap(true);
    column->addWidget(m_location);
    m_size = makeLabel({}, TextTone::mint, sans(17, quovary::QVFontWeight::medium), this);
    column->addWidget(m_size);
    const char* lines[] = {"Only this application moves to Trash, with its menu entries.",
                           "Documents, preferences and support data stay on this computer.",
                           "You can restore it from Trash in the file manager."};
    for (const char* line : lines) {
        // This compares pointers, which is enough because `line` is a copy of the array's element.
        // The note's place depends on the order of `lines`.
        if (line == lines[2]) {
            // Between the second and the last line, for one browser only.
            m_browserNote = makeLabel(QStringLiteral("Your Chrome profile, bookmarks, saved site data and sign-ins are "
                                                     "stored outside the AppImage. Moving Chrome to Trash does not "
                                                     "erase or reset them. Removing browser data separately can sign "
                                                     "you out."),
                                      TextTone::secondary, sans(13), this);
            m_browserNote->setWordWrap(true);
            // The note stays hidden until follow() knows which application is under review.
            m_browserNote->setVisible(false);
            column->addWidget(m_browserNote);
        }
        auto* label = makeLabel(QString::fromUtf8(line), TextTone::ink, sans(13), this);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    auto* caption = makeLabel(QStringLiteral("Space is not freed until Trash is emptied. zizarer will not empty it."),
                              TextTone::secondary, sans(11), this);
    caption->setWordWrap(true);
    column->addWidget(caption);
    m_error = makeLabel({}, TextTone::yellow, sans(13), this);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    auto* actions = new QHBoxLayout;
    m_verifying = new QWidget(this);
    auto* verifying = new QHBoxLayout(m_verifying);
    verifying->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_verifying);
    // An empty range makes the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 5);
    verifying->addWidget(spinner);
    verifying->addWidget(makeLabel(QStringLiteral("Verifying app…"), TextTone::secondary, sans(11), m_verifying));
    actions->addWidget(m_verifying);
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setDefault(true);
    m_move = new QPushButton(QStringLiteral("Move to Trash"), this);
    // An auto-default button in a dialog becomes the default while it has focus. With that off,
    // Return still means Cancel even when this button is focused.
    m_move->setAutoDefault(false);
    actions->addWidget(m_cancel);
    actions->addWidget(m_move);
    column->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_apps.cancelRemoval(); });
    connect(m_move, &QPushButton::clicked, this, [this] {
        // The button's enabled state dates from the last follow(), so the review and the busy
        // state are checked again at the click.
        const auto& review = m_apps.removalReview();
        if (!review || m_model.busy()) {
            return;
        }
        // The id ties the confirmation to the review open at the click; the callback passes the
        // path on to the host so its scan can take note of the removal.
        m_apps.confirmRemoval(review->id, [this](const std::string& path) { m_model.noteRemovedInsideScan(path); });
    });
    connect(&m_apps, &InstalledApplicationsModel::changed, this, &ApplicationRemovalSheet::follow);
    follow();
}

void ApplicationRemovalSheet::follow() {
    const auto& review = m_apps.removalReview();
    if (!review) {
        if (isVisible()) {
            // The base class version is called on purpose: the sheet's own reject() would call
            // cancelRemoval() for a review that no longer exists. While the constructor runs the
            // sheet is not visible, so there is nothing to close.
            QDialog::reject();
        }
        return;
    }
    m_title->setText(QStringLiteral("Remove ") + QString::fromStdString(review->application.name) +
                     QStringLiteral("?"));
    // Until the review has a plan, the application's id stands in for the path and the size line
    // is empty. The tooltip keeps the full path beside the label's display form.
    const std::string path = review->plan ? review->plan->path : review->application.id;
    m_location->setText(QString::fromStdString(StorageLabels::location(path)));
    m_location->setToolTip(QString::fromStdString(path));
    m_size->setText(review->plan ? qs(diskcore::DiskFormat::bytes(review->plan->allocatedBytes)) +
                                       QStringLiteral(" AppImage")
                                 : QString());
    m_browserNote->setVisible(isGoogleChrome(review->application));
    const bool moving = m_apps.movingApplication();
    m_error->setVisible(m_apps.removalError().has_value());
    m_error->setText(QString::fromStdString(m_apps.removalError().value_or("")));
    m_verifying->setVisible(moving);
    m_cancel->setEnabled(!moving);
    // An error keeps the move disabled while Cancel stays usable, so the owner can only leave the
    // sheet until the model clears the error. During a move both buttons are off.
    m_move->setEnabled(!moving && !m_apps.removalError() && !m_model.busy());
}

// The IDs must match exactly, while names are compared whole after case folding: "GOOGLE CHROME"
// matches, "Google Chrome Beta" does not.
bool ApplicationRemovalSheet::isGoogleChrome(const diskcore::InstalledApplication& application) {
    if (application.bundleID == "com.google.Chrome" || application.bundleID == "google-chrome" ||
        application.flatpakID == "com.google.Chrome") {
        return true;
    }
    return std::any_of(application.names.begin(), application.names.end(), [](const std::string& name) {
        const QString folded = QString::fromStdString(name).toCaseFolded();
        return folded == QStringLiteral("google chrome") || folded == QStringLiteral("google-chrome") ||
               folded == QStringLiteral("google-chrome-stable");
    });
}

void ApplicationRemovalSheet::reject() {
    if (m_apps.movingApplication()) {
        return;  // a move under way is not interrupted
    }
    // The model is told before the dialog closes, so the review is not left open behind a closed
    // sheet.
    m_apps.cancelRemoval();
    QDialog::reject();
}

}  // namespace zizarer
