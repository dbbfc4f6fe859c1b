// SPDX-License-Identifier: MIT
// The page of a workspace whose own page has not been built yet: its title
// and one calm sentence.
#pragma once

#include <QWidget>

#include "model/Workspace.h"

namespace zizarer {

class PendingPage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kSentence = "This page is not available yet.";

    PendingPage(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    explicit PendingPage(Workspace workspace, QWidget* parent = nullptr);
};

}  // namespace zizarer
