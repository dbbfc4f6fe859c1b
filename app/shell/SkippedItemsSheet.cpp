// SPDX-License-Identifier: MIT
#include "shell/SkippedItemsSheet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

#include "diskcore/foundation/Utf8.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/LocaleFormat.h"
#include "model/ScanStorageAccounting.h"
#include "pages/common/Divider.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "quovaryui/text/QVFonts.h"
#include "shell/ShellSheets.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// The list of places; the copy key copies the current row's path through
// `onCopy` instead of its shown text.
class PlaceList final : public QTreeView {
public:
    using QTreeView::QTreeView;
    std::function<void()> onCopy;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy) && onCopy) {
            onCopy();
            event->accept();
            return;
        }
        QTreeView::keyPressEvent(event);
    }
};

// The storage accounting (when the scan has one) and the coverage
// explanation, as paragraphs.
std::string explanationOf(const ExplorerModel& model) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? "" : "\n\n";
        text += part;
    };
    if (const auto& accounting = model.scanStorageAccounting()) {
        if (auto breakdown = accounting->measuredBreakdown()) {
            add(*breakdown);
        }
        add(accounting->explanation());
    }
    if (model.scan()) {
        add(coverageExplanation(*model.scan()));
    }
    return text;
}

}  // namespace

// --- SkippedPlacesModel ---

SkippedPlacesModel::SkippedPlacesModel(diskcore::SharedScan scan, QObject* parent)
    : QAbstractTableModel(parent), m_scan(std::move(scan)) {}

int SkippedPlacesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_scan ? 0 : static_cast<int>(m_scan->evidence().size());
}

int SkippedPlacesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

std::string SkippedPlacesModel::rawPath(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return m_scan->evidence()[static_cast<size_t>(row)].path;
}

QVariant SkippedPlacesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto& entry = m_scan->evidence()[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return qs(diskcore::utf8::sanitized(index.column() == PathColumn ? entry.path : entry.reason));
    case Qt::ToolTipRole:
        return index.column() == PathColumn ? qs(diskcore::utf8::sanitized(entry.path)) : QVariant();
    case RawPathRole:
        return QByteArray::fromStdString(entry.path);
    default:
        return {};
    }
}

QVariant SkippedPlacesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == PathColumn ? QStringLiteral("Location") : QStringLiteral("Reason");
}

// --- SkippedItemsSheet ---

SkippedItemsSheet::SkippedItemsSheet(ExplorerModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowTitle(QStringLiteral("Skipped items"));
    setObjectName(QStringLiteral("skipped-items-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 14);
    header->addWidget(
        makeLabel(QStringLiteral("Skipped items"), TextTone::ink, sans(17, QVFontWeight::semibold), this));
    column->addLayout(header);
    column->addWidget(new Divider(0.24, Qt::Horizontal, this));

    m_text = new QPlainTextEdit(qs(explanationOf(model)), this);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->document()->setDocumentMargin(20);
    m_text->setFont(sans(13));
    m_text->setAccessibleName(QStringLiteral("Why items were skipped"));
    column->addWidget(m_text, 2);

    m_places = new SkippedPlacesModel(model.scan(), this);
    const int rows = m_places->rowCount();
    auto* listBlock = new QWidget(this);
    auto* listColumn = new QVBoxLayout(listBlock);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(new Divider(0.24, Qt::Horizontal, listBlock));
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(20, 12, 20, 8);
    caption->addWidget(makeLabel(QStringLiteral("Skipped locations"), TextTone::ink,
                                 sans(13, QVFontWeight::semibold), listBlock));
    caption->addStretch(1);
    caption->addWidget(makeLabel(qs(LocaleFormat::grouped(rows) + " recorded"), TextTone::secondary, sans(12),
                                 listBlock));
    listColumn->addLayout(caption);

    auto* list = new PlaceList(listBlock);
    list->setModel(m_places);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemsExpandable(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(sans(12));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setAccessibleName(QStringLiteral("Skipped locations"));
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(SkippedPlacesModel::PathColumn, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(SkippedPlacesModel::ReasonColumn, QHeaderView::Interactive);
    list->header()->resizeSection(SkippedPlacesModel::ReasonColumn, 230);
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(16, 0, 16, 4);
    inset->addWidget(list);
    listColumn->addLayout(inset, 1);
    m_list = list;
    connect(list, &QWidget::customContextMenuRequested, this, &SkippedItemsSheet::showRowMenu);
    list->onCopy = [this] { copyCurrentPath(); };
    listBlock->setVisible(rows > 0);
    column->addWidget(listBlock, 3);
    column->addWidget(new Divider(0.24, Qt::Horizontal, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    m_copyPath = new StorageButton(QStringLiteral("Copy Path"), QStringLiteral("Copy Path"), QStringLiteral("doc.on.doc"),
                                   false, this);
    m_copyPath->setEnabled(false);
    m_copyPath->setVisible(rows > 0);
    connect(m_copyPath, &QAbstractButton::clicked, this, &SkippedItemsSheet::copyCurrentPath);
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { m_copyPath->setEnabled(current.isValid()); });
    auto* copyDetails = new StorageButton(QStringLiteral("Copy Details"), QStringLiteral("Copy Details"),
                                          QStringLiteral("doc.on.doc"), false, this);
    connect(copyDetails, &QAbstractButton::clicked, this, [this] {
        std::string text = m_text->toPlainText().toStdString();
        const int count = m_places->rowCount();
        for (int row = 0; row < count; ++row) {
            text += row == 0 ? "\n\nSkipped locations:\n" : "\n";
            text += m_places->index(row, SkippedPlacesModel::PathColumn).data().toString().toStdString() + ": " +
                    m_places->index(row, SkippedPlacesModel::ReasonColumn).data().toString().toStdString();
        }
        m_model.platform().copyToClipboard(text);
    });
    auto* done = new StorageButton(QStringLiteral("Done"), QStringLiteral("Done"), QString(), false, this);
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_copyPath);
    footer->addWidget(copyDetails);
    footer->addStretch(1);
    footer->addWidget(done);
    column->addLayout(footer);
    prepareSheet(this, QSize(720, rows > 0 ? 620 : 420));
    done->setFocus();
}

QString SkippedItemsSheet::explanation() const { return m_text->toPlainText(); }

void SkippedItemsSheet::copyCurrentPath() {
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid()) {
        m_model.platform().copyPathToClipboard(m_places->rawPath(current.row()));
    }
}

void SkippedItemsSheet::showRowMenu(const QPoint& position) {
    QModelIndex index = m_list->indexAt(position);
    if (!index.isValid()) {
        index = m_list->currentIndex();
    }
    if (!index.isValid()) {
        return;
    }
    m_list->setCurrentIndex(index);
    QMenu menu(this);
    giveMnemonics(&menu);
    menu.addAction(QStringLiteral("Copy Path"), this, &SkippedItemsSheet::copyCurrentPath);
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

}  // namespace zizarer
