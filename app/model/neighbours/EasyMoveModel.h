// SPDX-License-Identifier: MIT
// Stand-in for the Easy Move model: its busy flag, plan, sheet state and the
// gate it asks before every operation. The Easy Move subsystem replaces this
// file.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"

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

    // Surplus duplicate copies to move after a review. Does nothing while
    // busy, when operations are not allowed, or for an empty list. A batch of
    // more than 200 ids, an id twice, or an id that is not an ordinary file
    // of `scan` (a folder, a link, the root, beyond the scan) opens the sheet
    // with kInvalidCopies. Moving itself is not available yet: a valid batch
    // opens the sheet with kMovesUnavailable and asks for no folder.
    static constexpr const char* kInvalidCopies = "Choose up to 200 ordinary duplicate copies per move.";
    static constexpr const char* kMovesUnavailable = "Moving duplicate copies is not available yet.";
    void reviewCopies(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                      const std::vector<std::string>& excludedFolders) {
        (void)excludedFolders;
        if (m_busy || !operationAllowed() || ids.empty()) {
            return;
        }
        bool valid = ids.size() <= 200 && std::set<int64_t>(ids.begin(), ids.end()).size() == ids.size();
        for (size_t i = 0; valid && i < ids.size(); ++i) {
            const int64_t id = ids[i];
            valid = id >= 0 && static_cast<size_t>(id) < scan.nodes.size();
            if (valid) {
                const auto& node = scan.nodes[static_cast<size_t>(id)];
                valid = !node.isDirectory && !node.isSymlink && node.hasParent();
            }
        }
        m_error = valid ? kMovesUnavailable : kInvalidCopies;
        setPresented(true);
    }
    // The sentence the sheet shows, if any.
    const std::optional<std::string>& error() const { return m_error; }

    // Asked before a review, confirmation or restore; true when allowed.
    std::function<bool()> operationAllowed = [] { return true; };

signals:
    void changed();

private:
    bool m_busy = false;
    bool m_isPresented = false;
    std::optional<Plan> m_plan;
    std::optional<ReviewRequest> m_lastReview;
    std::optional<std::string> m_error;
};

}  // namespace zizarer
