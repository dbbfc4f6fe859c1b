// SPDX-License-Identifier: MIT
// Stand-in for the Easy Move model: its busy flag, plan, sheet state and the
// gate it asks before every operation. The Easy Move subsystem replaces this
// file.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zizarer {

class EasyMoveModel : public QObject {
    Q_OBJECT
public:
    struct Plan {
        std::string source;
        std::string destination;
    };
    // A move the owner asked to review from an item's menu.
    struct ReviewRequest {
        std::string source;
        int64_t expectedID = 0;
        std::string scanRoot;
        std::vector<std::string> excludedFolders;
    };

    explicit EasyMoveModel(QObject* parent = nullptr) : QObject(parent) {}

    bool busy() const { return m_busy; }
    bool isPresented() const { return m_isPresented; }
    const std::optional<Plan>& plan() const { return m_plan; }
    void setBusy(bool value) { m_busy = value; emit changed(); }
    void setPresented(bool value) { m_isPresented = value; emit changed(); }
    void setPlan(std::optional<Plan> value) { m_plan = std::move(value); emit changed(); }

    // Stand-in: remembers the request and presents the move sheet.
    void review(ReviewRequest request) {
        m_lastReview = std::move(request);
        setPresented(true);
    }
    const std::optional<ReviewRequest>& lastReview() const { return m_lastReview; }

    // Asked before a review, confirmation or restore; true when allowed.
    std::function<bool()> operationAllowed = [] { return true; };

signals:
    void changed();

private:
    bool m_busy = false;
    bool m_isPresented = false;
    std::optional<Plan> m_plan;
    std::optional<ReviewRequest> m_lastReview;
};

}  // namespace zizarer
