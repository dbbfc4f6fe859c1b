// SPDX-License-Identifier: MIT
// The Find Files page.
#pragma once

#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

#include "model/findFiles/FilenameSearchModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;

namespace zizarer {

class FeatureHost;
class FilenameHitListModel;
class FilenameHitListView;
class StorageButton;
class StorageEmptyView;

// Turns what it shows into a search key (scan identity, query as typed,
// scope, retry) and runs one search per key through its own
// FilenameSearchModel, cancelling the previous key's request first. Lists
// the hits with their actions (inspect in Storage, reveal in the file
// manager, add to Cleanup). The page owns its search model (and so the
// helper process): destroying the page ends both. Interface thread.
class FilenameSearchView : public QWidget {
    Q_OBJECT

public:
    // What the result area shows, by the first rule that holds.
    enum class ResultState { progress, failure, start, noMatch, list, nothing };

    struct SearchKey {
        QUuid identity;
        QString query;
        int64_t scope = 0;
        QUuid retry;
        // How many items the cleanup removed from the scan: more make the
        // search run again without them.
        size_t removed = 0;
        friend bool operator==(const SearchKey&, const SearchKey&) = default;
    };

    // Takes ownership of `search`.
    FilenameSearchView(FeatureHost& host, FilenameSearchModel* search, const QString& query = {},
                       QWidget* parent = nullptr);
    ~FilenameSearchView() override;

    SearchKey key() const;
    bool resultsAreCurrent() const;
    ResultState resultState() const { return m_state; }
    FilenameSearchModel& searchModel() { return *m_search; }

    // The parts, for tests and tools.
    QLineEdit* searchField() const { return m_field; }
    StorageButton* clearButton() const { return m_clear; }
    QCheckBox* scopeToggle() const { return m_scopeToggle; }
    QLabel* caption() const { return m_caption; }
    QLabel* skippedWarning() const { return m_skipped; }
    QLabel* summary() const { return m_summary; }
    QLabel* failureText() const;
    StorageButton* tryAgainButton() const { return m_tryAgain; }
    FilenameHitListView* list() const { return m_list; }
    FilenameHitListModel* rows() const { return m_rows; }
    // The actions menu of result row `row` (the caller owns it).
    QMenu* makeActionsMenu(int row, QWidget* parent);

    static constexpr const char* kDescription =
        "Fuzzy filename search across your scan, powered by Seekfold. Results use scan metadata; rescan to "
        "include changes.";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void keyMayHaveChanged();
    void refresh();
    void showActions(int row, const QPoint& globalPosition);

    FeatureHost& m_host;
    std::unique_ptr<FilenameSearchModel> m_search;
    QUuid m_retry = QUuid::createUuid();
    std::optional<SearchKey> m_runningKey;
    std::optional<FilenameSearchModel::Request> m_request;
    ResultState m_state = ResultState::nothing;

    QLineEdit* m_field = nullptr;
    StorageButton* m_clear = nullptr;
    QCheckBox* m_scopeToggle = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_skipped = nullptr;
    QStackedWidget* m_results = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_failure = nullptr;
    StorageEmptyView* m_failureView = nullptr;
    StorageButton* m_tryAgain = nullptr;
    StorageEmptyView* m_startView = nullptr;
    StorageEmptyView* m_noMatchView = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_summary = nullptr;
    FilenameHitListView* m_list = nullptr;
    FilenameHitListModel* m_rows = nullptr;
    QWidget* m_nothing = nullptr;
    bool m_focusedOnce = false;
};

}  // namespace zizarer
