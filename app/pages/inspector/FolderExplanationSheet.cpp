// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/inspector/FolderExplanationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "diskcore/foundation/Utf8.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

}  // namespace

// Builds the dialog's widgets once and afterwards replaces only their texts: the constructor ends
// by passing the first state to setState(), and later states come in the same way. Closing runs
// through done(), which closes the dialog and then tells the model to dismiss the explanation.
// closeQuietly() sets m_quiet first, so that last step is left out.
FolderExplanationSheet::FolderExplanationSheet(ExplorerModel& model, const FolderExplanationState& state,
                                               QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("folder-explanation"));
    setWindowTitle(QStringLiteral("zizarer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = makeLabel(QString(), TextTone::ink, sans(16, quovary::QVFontWeight::semibold), this);
    // Ignoring the width hint keeps a long folder name from claiming more room than the
    // fixed-width dialog has beside the button.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(m_title);
    m_status = makeLabel(QString(), TextTone::secondary, sans(12), this);
    titles->addWidget(m_status);
    header->addLayout(titles, 1);
    auto* done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), false, this);
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(done, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new Divider(0.18, Qt::Horizontal, this));
    m_body = new QPlainTextEdit(this);
    m_body->setReadOnly(true);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(sans(14));
    m_body->document()->setDocumentMargin(16);
    column->addWidget(m_body, 1);
    StorageTheme::apply(this);
    setState(state);
}

void FolderExplanationSheet::setState(const FolderExplanationState& state) {
    // The title is the part after the last slash: "/data/cache" gives "cache". For "/" or a path
    // that ends in a slash that part is empty, and the whole path is shown instead.
    const auto slash = state.folderPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? state.folderPath : state.folderPath.substr(slash + 1);
    m_title->setText(qs(StorageLabels::component(name.empty() ? state.folderPath : name)));
    m_title->setToolTip(qs(state.folderPath));
    const QString agent = qs(state.agentLabel);
    // No result means the agent is still working. Otherwise the variant holds an answer or a
    // failure; std::get in the last branch would throw on a third kind.
    if (!state.result) {
        m_status->setText(agent + QStringLiteral(" is looking at this folder…"));
        m_body->setPlainText(QStringLiteral("The answer appears here when ") + agent + QStringLiteral(" is done."));
    } else if (const auto* result = std::get_if<FolderExplanationResult>(&*state.result)) {
        m_status->setText(QStringLiteral("Explained by ") + agent);
        m_body->setPlainText(qs(result->text));
    } else {
        const auto& failure = std::get<FolderExplanationFailure>(*state.result);
        m_status->setText(agent + QStringLiteral(" could not explain this folder"));
        m_body->setPlainText(qs(failure.message));
    }
}

QString FolderExplanationSheet::bodyText() const {
    return m_body->toPlainText();
}

void FolderExplanationSheet::closeQuietly() {
    m_quiet = true;
    close();
}

void FolderExplanationSheet::done(int result) {
    // The flag is read before it is set, and set before the two calls below, so a nested close
    // started by either of them cannot dismiss a second time. Deletion on close is deferred to the
    // event loop, so m_model can still be used after the base call.
    const bool dismiss = !m_quiet;
    m_quiet = true;
    QDialog::done(result);
    if (dismiss) {
        m_model.dismissFolderExplanation();
    }
}

}  // namespace zizarer
