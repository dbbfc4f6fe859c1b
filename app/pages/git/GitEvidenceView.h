// SPDX-License-Identifier: MIT
// The inspector's panel of local git evidence for a checkout folder:
// changed entries, unpushed commits and stashes. Information only.
#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace zizarer {

class GitEvidenceModel;

// Shows `model` (which the owner of the panel keeps across rebuilds) for
// `folder`; asks the model to load that folder when it is not the one
// shown. Interface thread.
class GitEvidenceView : public QWidget {
    Q_OBJECT

public:
    GitEvidenceView(GitEvidenceModel& model, const std::string& folder, QWidget* parent = nullptr);

    // "12,345" in the user's locale, or "Unavailable".
    static QString countText(std::optional<int64_t> count);

    QLabel* loadingLine() const { return m_loading; }
    QLabel* value(int row) const { return m_values[row]; }

private:
    void refresh();

    GitEvidenceModel& m_model;
    QLabel* m_loading = nullptr;
    QWidget* m_rows = nullptr;
    QLabel* m_values[3] = {};
};

}  // namespace zizarer
