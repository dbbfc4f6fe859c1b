// SPDX-License-Identifier: MIT
// The credits page: what zizarer is built on, each credit linked to its
// public page, with the licence notices the program carries. Shown as a
// settings tab and as the main window's Acknowledgments workspace.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "pages/common/AheadWork.h"

namespace zizarer {

// Interface thread only. Reads no model and holds no state.
class AcknowledgmentsView : public QWidget, public PreparesAhead {
    Q_OBJECT

public:
    // The folder of the notice resources (":/licenses").
    static constexpr const char* kNoticeFolder = ":/licenses";

    explicit AcknowledgmentsView(QWidget* parent = nullptr);

    // While hidden, at the page's size: its layout, then its paint in bands.
    std::vector<Step> aheadSteps() override;

    // What opening a notice does: copies the resource (for instance
    // ":/licenses/Qt-LICENSE.txt") to $XDG_CACHE_HOME/Zizarer/Licenses and
    // asks the desktop to open it. Replaceable for tests.
    static void setNoticeOpener(std::function<void(const QString& resource)> opener);
    static void openNotice(const QString& resource);
};

}  // namespace zizarer
