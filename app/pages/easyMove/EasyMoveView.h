// SPDX-License-Identifier: MIT
// The Easy Move sheet: the review of one move or of a batch of copies, or the
// move history with its restores; the status, the error and the cancel row.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "model/easyMove/EasyMoveModel.h"
#include "pages/common/CoalescedRebuild.h"

class QVBoxLayout;
class QLabel;
class QWidget;

namespace zizarer {

// Window-modal. Reads the model after each change (one rebuild per turn of
// the event loop) and calls its operations; `reveal` shows a path in the
// file manager (the platform's). Keeps two pieces of its own state: the
// acknowledgement of the review shown and the record whose restore awaits
// confirmation. Interface thread.
class EasyMoveView : public QDialog {
    Q_OBJECT
public:
    EasyMoveView(EasyMoveModel& model, std::function<void(const std::string&)> reveal, QWidget* parent = nullptr);

    // Rebuild at once (tests, screenshots).
    void refreshNow();
    bool acknowledged() const { return m_acknowledged; }

    // "Move 42-photo.jpg" style state label of a record's phase.
    static QString stateLabel(diskcore::EasyMoveRecord::Phase phase);

protected:
    void reject() override;

private:
    void rebuild();
    QWidget* batchReview();
    QWidget* moveReview(const diskcore::EasyMovePlan& plan);
    QWidget* history();
    QWidget* historyList();
    QWidget* recordRow(const diskcore::EasyMoveRecord& record);
    QWidget* recordBlock(const diskcore::EasyMoveRecord& record, QWidget* parent);
    void confirmRestore(const diskcore::EasyMoveRecord& record);
    void trackReviewIdentity();

    EasyMoveModel& m_model;
    std::function<void(const std::string&)> m_reveal;
    bool m_acknowledged = false;
    std::vector<std::string> m_reviewIds;
    bool m_reviewSeen = false;
    int m_historyOffset = 0;  // the history's scroll position across rebuilds
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;
    CoalescedRebuild m_rebuild;
};

}  // namespace zizarer
