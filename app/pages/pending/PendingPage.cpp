// SPDX-License-Identifier: MIT
#include "pages/pending/PendingPage.h"

#include <QVBoxLayout>

#include "pages/common/StorageEmptyView.h"

namespace zizarer {

// Fills the page edge to edge with one StorageEmptyView that shows the title, the symbol and a
// fixed sentence; the workspace constructor looks up both texts and delegates here.
PendingPage::PendingPage(const QString& title, const QString& symbol, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StorageEmptyView(title, symbol, QString::fromLatin1(kSentence), this));
}

// The sizes are passed because the texts need not end in a null.
PendingPage::PendingPage(Workspace workspace, QWidget* parent)
    : PendingPage(QString::fromUtf8(title(workspace).data(), static_cast<qsizetype>(title(workspace).size())),
                  QString::fromUtf8(icon(workspace).data(), static_cast<qsizetype>(icon(workspace).size())), parent) {}

}  // namespace zizarer
