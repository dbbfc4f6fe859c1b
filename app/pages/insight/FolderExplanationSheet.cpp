// SPDX-License-Identifier: MIT
#include "pages/insight/FolderExplanationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "diskcore/foundation/Utf8.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/insight/FolderExplanationModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/insight/MiddleElidedLabel.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Builds a dialog whose header and footer stay in place around a stack of three pages: asking,
// answered and failed. The constructor creates every widget first and then calls setState, which
// fills the labels and picks the page from the optional result. Closing ends in done(), which has
// the model dismiss the explanation unless m_quiet is already set. The asking and failed pages
// start from one shared helper that puts a stretch above their content; each adds the matching
// stretch below itself, and the two together keep the content vertically centred.
QWidget* centredColumn(QWidget* parent, QVBoxLayout*& column) {
    auto* page = new QWidget(parent);
    column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    return page;
}

}  // namespace

// Keeps its own copy of the state, so the caller's object may go away afterwards. The model is
// held by reference and must outlive the sheet.
FolderExplanationSheet::FolderExplanationSheet(FeatureHost& model, const FolderExplanationState& state,
                                               QWidget* parent)
    : QDialog(parent), m_model(model), m_state(state) {
    setObjectName(QStringLiteral("folder-explanation"));
    setWindowTitle(QStringLiteral("Folder Explanation"));
    // Needs a sheet made with new; one on the stack would be deleted twice.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    header->addWidget(new SymbolGlyph(QStringLiteral("sparkles"), [] { return Tints::mint(); }, 22, this),
                      0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeLabel(QStringLiteral("Folder Explanation"), TextTone::ink,
                                sans(15, quovary::QVFontWeight::semibold), this));
    auto* path = new MiddleElidedLabel(this);
    path->setObjectName(QStringLiteral("explanation-path"));
    path->setFont(sans(12));
    setTextTone(path, TextTone::secondary);
    m_path = path;
    titles->addWidget(path);
    header->addLayout(titles, 1);
    auto* done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), false, this);
    done->setObjectName(QStringLiteral("done"));
    // reject() leads to the overridden done(), the same route that Escape and the window's close
    // button take.
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(done, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new Divider(0.18, Qt::Horizontal, this));

    // The order of these three calls fixes the page numbers that setState and bodyText use: 0
    // asking, 1 answered, 2 failed.
    m_content = new QStackedLayout;
    m_content->addWidget(buildAsking());
    m_content->addWidget(buildAnswered());
    m_content->addWidget(buildFailed());
    column->addLayout(m_content, 1);

    column->addWidget(new Divider(0.18, Qt::Horizontal, this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_footer = makeLabel(QString(), TextTone::secondary, sans(12), this);
    m_footer->setObjectName(QStringLiteral("explanation-footer"));
    m_footer->setWordWrap(true);
    footer->addWidget(m_footer, 1);
    m_copy = new StorageButton(QStringLiteral("copy"), QStringLiteral("Copy"), QString(), false, this);
    m_copy->setObjectName(QStringLiteral("copy"));
    // Reads m_state at the time of the click, so it copies the answer of the latest state. With no
    // result, or with a failure, get_if is not reached or gives null, and the clipboard is left
    // alone.
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        if (m_state.result) {
            if (const auto* result = std::get_if<FolderExplanationResult>(&*m_state.result)) {
                m_model.platform().copyToClipboard(result->text);
            }
        }
    });
    footer->addWidget(m_copy, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    StorageTheme::apply(this);
    setAutoFillBackground(true);
    // Starts from the palette as it stands after the theme is applied and changes only the Window
    // role, which is the one autoFillBackground paints with.
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, AppColors::canvas());
    setPalette(canvas);
    // Has to come last: it writes to labels made by the three build methods and by the footer code
    // above.
    setState(state);
}

QWidget* FolderExplanationSheet::buildAsking() {
    QVBoxLayout* column = nullptr;
    QWidget* page = centredColumn(this, column);
    page->setObjectName(QStringLiteral("explanation-asking"));
    auto* progress = new QProgressBar(page);
    // An empty range makes Qt show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setAccessibleName(QStringLiteral("Working"));
    column->addWidget(progress, 0, Qt::AlignHCenter);
    m_asking = makeLabel(QString(), TextTone::ink, sans(14), page);
    column->addWidget(m_asking, 0, Qt::AlignHCenter);
    auto* note = makeLabel(QStringLiteral("This can take a minute. The agent can only read files; it cannot change "
                                          "anything."),
                           TextTone::secondary, sans(12), page);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    auto* cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), QString(), false, page);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Only tells the model; this handler does not close the sheet itself.
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_model.feature<FolderExplanationModel>().dismissFolderExplanation(); });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Does not use centredColumn, because the answer fills the whole page and scrolls inside it.
QWidget* FolderExplanationSheet::buildAnswered() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("explanation-answered"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_answer = new QTextBrowser(page);
    m_answer->setObjectName(QStringLiteral("explanation-answer"));
    m_answer->setFrameShape(QFrame::NoFrame);
    m_answer->setFont(sans(14));
    m_answer->setOpenLinks(false);
    // A scroll bar that is always there keeps the text width the same for short and long answers.
    m_answer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_answer->document()->setDocumentMargin(20);
    // The viewport and the frame each paint a background of their own; both are turned off so that
    // the sheet's canvas colour shows through.
    m_answer->viewport()->setAutoFillBackground(false);
    m_answer->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    column->addWidget(m_answer, 1);
    m_elapsed = makeLabel(QString(), TextTone::secondary, sans(12), page);
    m_elapsed->setObjectName(QStringLiteral("explanation-elapsed"));
    m_elapsed->setContentsMargins(20, 0, 20, 12);
    column->addWidget(m_elapsed);
    return page;
}

QWidget* FolderExplanationSheet::buildFailed() {
    QVBoxLayout* column = nullptr;
    QWidget* page = centredColumn(this, column);
    page->setObjectName(QStringLiteral("explanation-failed"));
    column->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle"), [] { return Tints::yellow(); }, 28,
                                      page),
                      0, Qt::AlignHCenter);
    m_failure = makeLabel(QString(), TextTone::ink, sans(14), page);
    m_failure->setObjectName(QStringLiteral("explanation-failure"));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_failure);
    auto* copyPrompt = new StorageButton(QStringLiteral("copy prompt instead"), QStringLiteral("Copy Prompt Instead"),
                                         QString(), false, page);
    copyPrompt->setObjectName(QStringLiteral("copy prompt instead"));
    // Takes the prompt from the sheet's own copy of the state, and does so before the dismissal,
    // so nothing the dismissal sets off can affect what is copied.
    connect(copyPrompt, &QAbstractButton::clicked, this, [this] {
        m_model.platform().copyToClipboard(m_state.prompt);
        m_model.feature<FolderExplanationModel>().dismissFolderExplanation();
    });
    column->addWidget(copyPrompt, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Maps the optional result to a page: none gives 0, a FolderExplanationResult gives 1, a failure
// gives 2. With the agent label "Claude" and no result, page 0 reads "Asking Claude…". May be
// called again at any time, in any order of states.
void FolderExplanationSheet::setState(const FolderExplanationState& state) {
    m_state = state;
    m_path->setFullText(qs(diskcore::utf8::sanitized(state.folderPath)));
    const QString agent = qs(state.agentLabel);
    m_footer->setText(QStringLiteral("zizarer sent only this folder's path and measurements to your local ") + agent +
                      QStringLiteral(" install. The agent ran read-only."));
    // Hidden first and shown again only in the answer branch, so going from an answer back to
    // asking cannot leave the button behind.
    m_copy->setVisible(false);
    if (!state.result) {
        m_asking->setText(QStringLiteral("Asking ") + agent + QStringLiteral("…"));
        m_content->setCurrentIndex(0);
    } else if (const auto* result = std::get_if<FolderExplanationResult>(&*state.result)) {
        m_answer->setPlainText(qs(result->text));
        m_elapsed->setText(qs(diskcore::answeredLine(result->elapsed, state.agentLabel)));
        m_copy->setVisible(true);
        m_content->setCurrentIndex(1);
    } else {
        // std::get throws if the variant holds another alternative, so a third kind of result
        // would need its own branch above this one.
        m_failure->setText(qs(std::get<FolderExplanationFailure>(*state.result).message));
        m_content->setCurrentIndex(2);
    }
}

// Reads the text back from the current page's widget rather than from m_state, so it returns what
// is really displayed.
QString FolderExplanationSheet::bodyText() const {
    switch (m_content->currentIndex()) {
        case 0: return m_asking->text();
        case 1: return m_answer->toPlainText();
        default: return m_failure->text();
    }
}

void FolderExplanationSheet::closeQuietly() {
    // Set before close(), because close() on a visible dialog runs reject() and done() before it
    // returns.
    m_quiet = true;
    close();
}

// Dismisses at most once. On a click on "Done", m_quiet is false, so dismiss becomes true and
// m_quiet is set before the base call; a further done(), for instance from closeQuietly during the
// dismissal, then finds m_quiet true and leaves the model alone.
void FolderExplanationSheet::done(int result) {
    const bool dismiss = !m_quiet;
    m_quiet = true;
    QDialog::done(result);
    if (dismiss) {
        // Members can still be used here, since WA_DeleteOnClose deletes through deleteLater and
        // not inside QDialog::done.
        m_model.feature<FolderExplanationModel>().dismissFolderExplanation();
    }
}

}  // namespace zizarer
