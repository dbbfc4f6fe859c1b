// SPDX-License-Identifier: MIT
// The explanation of Chrome's temporary signing copies, with the review
// button on the folder that holds them.
#pragma once

#include <QWidget>
#include <cstdint>

namespace zizarer {

class ExplorerModel;
class StorageButton;

// Empty without a scan. Otherwise the heading, the two explanations and,
// for the store folder, "<n> signing copies found" with "review signing
// copies" (disabled while the model is busy; stages through the model), or
// for anything else the note that whole copies are reviewed from the
// inspector. Built once; the owner rebuilds it when the scan or the busy
// flag changes. Interface thread.
class ChromeSigningCopiesView : public QWidget {
    Q_OBJECT

public:
    ChromeSigningCopiesView(ExplorerModel& model, int64_t nodeID, QWidget* parent = nullptr);
    // Null unless the node is the store.
    StorageButton* reviewButton() const { return m_review; }

private:
    StorageButton* m_review = nullptr;
};

}  // namespace zizarer
