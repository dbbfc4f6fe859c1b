// SPDX-License-Identifier: MIT
// The Archive section of the AI Sessions page: the export plan, its status,
// the receipt and the review of originals for cleanup.
#pragma once

#include <QWidget>
#include <optional>

#include "diskcore/aisessions/AISessionInventory.h"

class QLabel;
class QDateEdit;
class QCheckBox;
class QListWidget;

namespace zizarer {

class ConversationArchiveModel;
class StorageButton;

// Reads the model and calls its operations; the inventory (which may be
// absent while the first one runs) sizes the plan. Interface thread.
class ConversationArchiveView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationArchiveView(ConversationArchiveModel& model, QWidget* parent = nullptr);
    void setInventory(const std::optional<diskcore::AISessionInventoryReport>& report);

private:
    void refresh();

    ConversationArchiveModel& m_model;
    std::optional<diskcore::AISessionInventoryReport> m_report;
    StorageButton* m_providers[3] = {};
    QDateEdit* m_before = nullptr;
    QLabel* m_plan = nullptr;
    StorageButton* m_export = nullptr;
    StorageButton* m_cancel = nullptr;
    QLabel* m_helperMissing = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_receipt = nullptr;
    StorageButton* m_review = nullptr;
    QWidget* m_reviewBox = nullptr;
    QLabel* m_reviewText = nullptr;
    QCheckBox* m_acknowledge = nullptr;
    StorageButton* m_move = nullptr;
    QListWidget* m_trashed = nullptr;
    QWidget* m_receiptPanel = nullptr;
};

}  // namespace zizarer
