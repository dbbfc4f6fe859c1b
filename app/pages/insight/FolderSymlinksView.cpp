// SPDX-License-Identifier: MIT
#include "pages/insight/FolderSymlinksView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "diskcore/foundation/Utf8.h"
#include "model/LocaleFormat.h"
#include "pages/common/Divider.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/insight/MiddleElidedLabel.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Shows a folder's symbolic links as a collapsible section, with a header that carries the count
// and a body drawn from the model. Each changed signal runs rebuild, which updates the header,
// swaps in a new body widget and, when the section is expanded, has fillBody choose between
// failure, searching, empty, checking and the list of links. Expanding, paging and refreshing are
// requests to the model, and the view redraws on its signal; copying a path goes to the callback
// given at construction. Showing the view starts the model, and staying hidden stops it.
QFont caption() { return sans(12); }
QFont smallCaption() { return sans(11); }

// The label points to a string literal, which lives as long as the program, so a StatusLook can be
// returned and copied freely.
struct StatusLook {
    const char* label;
    TextTone tone;
};

// The switch has no default, so a compiler that checks enum switches can warn when a status is
// added without a case.
StatusLook look(FolderSymlinkStatus status) {
    switch (status) {
        case FolderSymlinkStatus::inside: return {"Inside this folder", TextTone::mint};
        case FolderSymlinkStatus::outside: return {"Outside this folder", TextTone::yellow};
        case FolderSymlinkStatus::broken: return {"Broken link \u00B7 target missing", TextTone::coral};
        case FolderSymlinkStatus::unavailable: return {"Target could not be checked", TextTone::secondary};
        case FolderSymlinkStatus::changed: return {"Changed since scan \u00B7 rescan folder", TextTone::secondary};
    }
    // Reached only by a value outside the cases above. It gets the same look as unavailable, so an
    // unknown status is not presented as a checked one.
    return {"Target could not be checked", TextTone::secondary};
}

QLabel* wrapped(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    auto* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    // An explicit minimum width overrides the label's own size hint, so long text wraps in a
    // narrow panel instead of forcing the panel wider.
    label->setMinimumWidth(1);
    return label;
}

// The header: the whole row is the button.
class SectionHeader : public QPushButton {
public:
    explicit SectionHeader(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(36);
        setFocusPolicy(Qt::StrongFocus);
        // Removes the style's border and focus outline; paintEvent draws a ring in their place, so
        // keyboard focus stays visible.
        setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"
                                     "QPushButton:focus { outline: none; }"));
    }

protected:
    // Lets the button paint first, so that the ring lies on top of its background.
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor ring = Tints::mint();
            ring.setAlphaF(0.6);
            painter.setPen(QPen(ring, 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }
};

// One checked link; the context menu copies its paths.
class LinkRow : public QWidget {
public:
    // Copies the paths out of the detail, because the model may replace its details while the row,
    // or a menu opened from it, still exists.
    LinkRow(const FolderSymlinkDetail& detail, FolderSymlinksView::Copy copy, QWidget* parent)
        : QWidget(parent), m_path(detail.path), m_target(detail.targetPath), m_copy(std::move(copy)) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        auto* menu = new QMenu(this);
        giveMnemonics(menu);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Copy Link Path"), this, [this] { m_copy(m_path); });
        // A link without a resolved target path gets only the first action, even if its raw target
        // is known.
        if (m_target) {
            menu->addAction(QStringLiteral("Copy Target Path"), this, [this] { m_copy(*m_target); });
        }
        // popup() returns at once, whereas exec() would run a nested event loop in which a rebuild
        // could delete this row. The menu is a child of the row and so goes with it at the latest.
        menu->popup(event->globalPos());
    }

private:
    std::string m_path;
    std::optional<std::string> m_target;
    FolderSymlinksView::Copy m_copy;
};

}  // namespace

FolderSymlinksView::FolderSymlinksView(FolderSymlinksModel* model, bool cleanupReview, Copy copy, std::string home,
                                       QWidget* parent)
    : QWidget(parent), m_model(model), m_cleanupReview(cleanupReview), m_copy(std::move(copy)), m_home(std::move(home)) {
    setObjectName(QStringLiteral("folder-symlinks"));
    // The view takes ownership of the model here. The model must come from new, have no other
    // owner and live on the same thread.
    m_model->setParent(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    auto* header = new SectionHeader(this);
    header->setObjectName(QStringLiteral("symlinks-header"));
    header->setToolTip(QStringLiteral("Review symbolic links found inside this folder, including subfolders"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolGlyph(QStringLiteral("link"), [] { return Tints::mint(); }, 14, header));
    row->addWidget(makeLabel(QStringLiteral("Symlinks"), TextTone::ink, sans(13, quovary::QVFontWeight::medium),
                             header));
    m_count = makeLabel(QString(), TextTone::secondary, sans(13), header);
    m_count->setObjectName(QStringLiteral("symlinks-count"));
    row->addWidget(m_count);
    row->addStretch(1);
    m_chevron = new QLabel(header);
    row->addWidget(m_chevron);
    // Lets clicks on the icon, the labels and the chevron fall through to the button. It has to
    // run after all of them are added, since a child added later would swallow clicks on its area.
    for (QWidget* child : header->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Flips the state in the model only; the chevron and the body follow when changed arrives. A
    // direct call is fine here, because rebuild keeps the header and replaces just the body.
    connect(header, &QAbstractButton::clicked, this, [this] { m_model->setExpanded(!m_model->expanded()); });
    header->setObjectName(QStringLiteral("symlinks-header"));
    m_header = header;
    outer->addWidget(header);

    // An empty first body, needed because rebuild swaps the new body for one that is already in
    // the layout.
    m_body = new QWidget(this);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    outer->addWidget(m_body);
    connect(m_model, &FolderSymlinksModel::changed, this, &FolderSymlinksView::rebuild);
    rebuild();
}

// Draws the model's present state again without asking it to check the links anew.
void FolderSymlinksView::refreshNow() { rebuild(); }

void FolderSymlinksView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Can be called again with no stop() in between, when a hide and a show fall within one turn
    // of the event loop.
    m_model->start();
}

void FolderSymlinksView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A page that moves the section into its next build hides and shows it
    // within one turn: stop only when it stays hidden.
    QPointer<FolderSymlinksView> self(this);
    QTimer::singleShot(0, this, [self] {
        // isVisible() is also false when a parent is hidden, so a section on a page that is no
        // longer shown stops its model too.
        if (self && !self->isVisible()) {
            self->m_model->stop();
        }
    });
}

// Redraws everything from the model and keeps no state of its own between calls, so it can run
// after any change. The header is updated in place, while the body is built anew each time.
void FolderSymlinksView::rebuild() {
    const auto& m = *m_model;
    const auto& index = m.index();
    // The count is shown only when the index is there and the details carry no error; after a
    // failure the header falls back to the plain "Symlinks".
    const bool counted = index && !m.details().error;
    m_count->setText(counted ? qs(LocaleFormat::grouped(index->totalCount)) : QString());
    m_count->setVisible(counted);
    m_chevron->setPixmap(quovary::QVIcons::pixmap(m.expanded() ? QStringLiteral("chevron.up")
                                                               : QStringLiteral("chevron.down"),
                                                  10, Tints::secondaryText(), devicePixelRatioF()));
    // Uses the number without group separators: 1234 links give "Symlinks, 1234 found", while the
    // visible count is formatted for the locale.
    m_header->setAccessibleName(counted ? QStringLiteral("Symlinks, ") + QString::number(index->totalCount) +
                                              QStringLiteral(" found")
                                        : QStringLiteral("Symlinks"));
    m_header->setAccessibleDescription(m.expanded() ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));

    // The old content goes later: this may run inside one of its clicks.
    QWidget* old = m_body;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("symlinks-body"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    // replaceWidget hands back the layout item of the old body, which now belongs to the caller.
    // Deleting it frees the item only, not the widget.
    delete layout()->replaceWidget(old, m_body);
    // Hidden at once, because deleteLater waits for the event loop and the old body would
    // otherwise stay on screen outside the layout.
    old->hide();
    old->deleteLater();
    // A collapsed section keeps an empty body, so no rows are made until it is opened.
    if (m.expanded()) {
        fillBody();
    }
    // Shown once filled, so its contents show with it.
    m_body->setVisible(m.expanded());
    refreshTextTones(m_body);
}

// Goes from the least to the most complete state and returns at the first that applies: error, no
// index yet, no links, targets still being checked. Past those, it lists the links of the current
// page. The order matters, as the later parts rely on an index and on loaded details.
void FolderSymlinksView::fillBody() {
    const auto& m = *m_model;
    const auto& index = m.index();
    if (m_cleanupReview) {
        m_column->addWidget(wrapped(QStringLiteral("Links move with the folder. A link does not add an outside "
                                                   "target to cleanup."),
                                    TextTone::secondary, caption(), m_body));
    }
    if (m.details().error) {
        auto* failure = wrapped(qs(*m.details().error), TextTone::yellow, caption(), m_body);
        failure->setObjectName(QStringLiteral("symlinks-failure"));
        m_column->addWidget(failure);
        auto* retry = new StorageButton(QStringLiteral("try again"), QStringLiteral("Try again"), QString(), false,
                                        m_body);
        // Queued, so the model acts only after the click has been handled. Its changed signal
        // replaces the body that holds this very button.
        connect(retry, &QAbstractButton::clicked, m_model, &FolderSymlinksModel::refresh, Qt::QueuedConnection);
        m_column->addWidget(retry, 0, Qt::AlignLeft);
        return;
    }
    if (!index) {
        auto* finding = new QHBoxLayout;
        finding->setSpacing(6);
        finding->addWidget(new SymbolGlyph(QStringLiteral("ellipsis"), [] { return Tints::secondaryText(); }, 12,
                                           m_body));
        finding->addWidget(makeLabel(QStringLiteral("Finding links in the scan…"), TextTone::secondary, caption(),
                                     m_body), 1);
        m_column->addLayout(finding);
        return;
    }
    // Does not return: the warning stays above whatever follows, so "No symlinks found" is not
    // read as covering the skipped locations.
    if (index->incompleteScan) {
        m_column->addWidget(wrapped(QStringLiteral("Some locations were skipped by the scan. Only discovered links are "
                                                   "shown."),
                                    TextTone::yellow, caption(), m_body));
    }
    // Tested before loading, since without links there are no targets to check.
    if (index->totalCount == 0) {
        auto* empty = wrapped(QStringLiteral("No symlinks found in this folder\u2019s scanned contents."),
                              TextTone::secondary, caption(), m_body);
        empty->setObjectName(QStringLiteral("symlinks-empty"));
        m_column->addWidget(empty);
        return;
    }
    // While targets are being checked this line stands in place of the rows, the paging and the
    // footer.
    if (m.details().loading) {
        auto* checking = new QHBoxLayout;
        checking->setSpacing(8);
        auto* spinner = new QProgressBar(m_body);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        spinner->setAccessibleName(QStringLiteral("Checking"));
        checking->addWidget(spinner);
        checking->addWidget(makeLabel(QStringLiteral("Checking link targets…"), TextTone::ink, caption(), m_body), 1);
        m_column->addLayout(checking);
        return;
    }
    const auto& details = m.details().value;
    for (size_t i = 0; i < details.size(); ++i) {
        m_column->addWidget(linkRow(details[i], m_body));
        // Puts dividers between rows only, so three rows get two. Adding 1 to i, rather than
        // taking 1 from size(), avoids wrapping below zero for an empty list.
        if (i + 1 < details.size()) {
            m_column->addWidget(new Divider(0.12, Qt::Horizontal, m_body));
        }
    }
    // Paging appears only when there is more than one page; exactly kPageSize candidates fit on
    // one and need no buttons.
    if (m.candidateCount() > FolderSymlinksModel::kPageSize) {
        m_column->addWidget(pagingRow(m_body));
    }
    // An empty text means that there is nothing to say about truncation, and no label is made.
    if (const std::string note = m.truncationText(); !note.empty()) {
        auto* truncated = wrapped(qs(note), TextTone::secondary, caption(), m_body);
        truncated->setObjectName(QStringLiteral("symlinks-truncated"));
        m_column->addWidget(truncated);
    }
    auto* footer = new QHBoxLayout;
    footer->addWidget(makeLabel(QStringLiteral("Target status is checked when viewed."), TextTone::secondary,
                                smallCaption(), m_body));
    footer->addStretch(1);
    auto* refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), QString(), false, m_body);
    refresh->setObjectName(QStringLiteral("symlinks-refresh"));
    connect(refresh, &QAbstractButton::clicked, m_model, &FolderSymlinksModel::refresh, Qt::QueuedConnection);
    footer->addWidget(refresh);
    m_column->addLayout(footer);
}

// Builds one row: the link's name, its status and, if known, where it points. The accessible name
// is put together from the same texts, for example "docs, Inside this folder, Points to
// ../shared".
QWidget* FolderSymlinksView::linkRow(const FolderSymlinkDetail& detail, QWidget* parent) {
    auto* row = new LinkRow(detail, m_copy, parent);
    row->setObjectName(QStringLiteral("symlink-row"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* name = new MiddleElidedLabel(row);
    name->setFont(sans(12, quovary::QVFontWeight::semibold));
    setTextTone(name, TextTone::ink);
    name->setFullText(qs(FolderSymlinksModel::readable(detail.relativePath, m_home)));
    // The label may be shortened in the middle and shows the relative path, so the tooltip gives
    // the full one.
    name->setToolTip(qs(diskcore::utf8::sanitized(detail.path)));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name);
    const StatusLook status = look(detail.status);
    auto* statusLabel = makeLabel(qs(status.label), status.tone, sans(11, quovary::QVFontWeight::medium), row);
    statusLabel->setObjectName(QStringLiteral("symlink-status"));
    column->addWidget(statusLabel);
    QString accessible = name->fullText() + QStringLiteral(", ") + qs(status.label);
    if (detail.rawTarget || detail.targetPath) {
        // Prefers the target as written in the link and falls back to the resolved path. With the
        // raw target "../shared" and the resolved path "/data/shared", the label shows the first
        // and the tooltip reads "Resolved target: /data/shared".
        const std::string shown = detail.rawTarget ? *detail.rawTarget : *detail.targetPath;
        auto* target = new MiddleElidedLabel(row);
        target->setObjectName(QStringLiteral("symlink-target"));
        target->setFont(caption());
        setTextTone(target, TextTone::secondary);
        target->setFullText(QStringLiteral("Points to ") + qs(FolderSymlinksModel::readable(shown, m_home)));
        if (detail.targetPath) {
            target->setToolTip(
                (detail.status == FolderSymlinkStatus::broken ? QStringLiteral("Unresolved target")
                                                              : QStringLiteral("Resolved target")) +
                QStringLiteral(": ") + qs(diskcore::utf8::sanitized(*detail.targetPath)));
        } else {
            target->setToolTip(qs(*detail.rawTarget));
        }
        target->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(target);
        accessible += QStringLiteral(", ") + target->fullText();
    }
    row->setAccessibleName(accessible);
    // Lets the keyboard reach the row, so that its accessible name can be read out; a click does
    // not move the focus to it.
    row->setFocusPolicy(Qt::TabFocus);
    row->setContextMenuPolicy(Qt::DefaultContextMenu);
    return row;
}

// Reads the range and both enabled flags once, when the row is made. They stay right because a
// page change makes the model signal, and rebuild then creates a new row.
QWidget* FolderSymlinksView::pagingRow(QWidget* parent) {
    auto* paging = new QWidget(parent);
    paging->setObjectName(QStringLiteral("symlinks-paging"));
    auto* row = new QHBoxLayout(paging);
    row->setContentsMargins(0, 0, 0, 0);
    auto* previous = new StorageButton(QString(), QStringLiteral("Previous symlinks"), QStringLiteral("chevron.left"),
                                       false, paging);
    previous->setObjectName(QStringLiteral("symlinks-previous"));
    previous->setEnabled(m_model->hasPreviousPage());
    // Queued for the same reason as "Refresh": changing the page replaces the row that this button
    // sits in.
    connect(previous, &QAbstractButton::clicked, m_model, &FolderSymlinksModel::previousPage, Qt::QueuedConnection);
    row->addWidget(previous);
    // This stretch and the one after the range share the free space and so keep the range between
    // the two buttons.
    row->addStretch(1);
    auto* range = makeLabel(qs(m_model->rangeText()), TextTone::secondary, caption(), paging);
    range->setObjectName(QStringLiteral("symlinks-range"));
    row->addWidget(range);
    row->addStretch(1);
    auto* next = new StorageButton(QString(), QStringLiteral("Next symlinks"), QStringLiteral("chevron.right"), false,
                                   paging);
    next->setObjectName(QStringLiteral("symlinks-next"));
    // Disabled on the last page, as "Previous" is on the first, so a click cannot ask for a page
    // that does not exist.
    next->setEnabled(m_model->hasNextPage());
    connect(next, &QAbstractButton::clicked, m_model, &FolderSymlinksModel::nextPage, Qt::QueuedConnection);
    row->addWidget(next);
    return paging;
}

}  // namespace zizarer
