// SPDX-License-Identifier: MIT
// The card of one App Data review: what it compared, how complete the
// application reference was, every judged item with its status and size
// bound, and the detail of the item the owner picked.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "model/appData/AppDataReview.h"

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace zizarer {

class StorageButton;

// Shows the values it is given and calls its two actions with the
// inspected record; changes nothing else. Interface thread.
class AppLeftoverReviewView : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void(const AppLeftoverRecord&)>;
    AppLeftoverReviewView(Action onInspect, Action onReview, QWidget* parent = nullptr);

    // Shows `result`; the inspected path is kept.
    void setResult(const AppLeftoverReviewResult& result, bool reviewEnabled);

    QListWidget* list() const { return m_list; }
    QLabel* referenceLine() const { return m_reference; }
    QLabel* coverageWarning() const { return m_coverage; }
    StorageButton* reviewButton() const { return m_review; }
    const std::optional<std::string>& inspectedPath() const { return m_inspected; }
    // Opens the detail of the record at `path` (as a click on its row).
    void inspect(const std::string& path);

private:
    void showDetail();
    void markInspected();
    const AppLeftoverRecord* inspectedRecord() const;

    Action m_onInspect;
    Action m_onReview;
    AppLeftoverReviewResult m_result;
    bool m_reviewEnabled = false;
    std::optional<std::string> m_inspected;
    QLabel* m_reference = nullptr;
    QLabel* m_coverage = nullptr;
    QLabel* m_scanWarning = nullptr;
    QLabel* m_empty = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_detail = nullptr;
    QLabel* m_detailName = nullptr;
    QLabel* m_detailText = nullptr;
    QPushButton* m_disclosure = nullptr;
    QLabel* m_evidence = nullptr;
    StorageButton* m_inspect = nullptr;
    StorageButton* m_review = nullptr;
};

// "Protected", "Ownership unknown", "Unattributed candidate".
QString appLeftoverStatusLabel(AppLeftoverRecord::Status status);

}  // namespace zizarer
