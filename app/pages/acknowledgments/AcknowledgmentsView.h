// SPDX-License-Identifier: MIT
// The credits page: what zizarer is built on, each credit linked to its
// public page, with the licence notices the program carries. Shown as a
// settings tab and as the main window's Acknowledgments workspace.
#pragma once

#include <QString>
#include <QWidget>
#include <map>

#include "pages/common/AheadWork.h"

class QLabel;

namespace zizarer {

class LicenseNoticeModel;

// Interface thread only. Its notices open through `notices`, which must
// outlive the page; the page shows what failed under the notice's button.
class AcknowledgmentsView : public QWidget, public PreparesAhead {
    Q_OBJECT

public:
    // The folder of the notice resources (":/licenses").
    static constexpr const char* kNoticeFolder = ":/licenses";

    explicit AcknowledgmentsView(LicenseNoticeModel& notices, QWidget* parent = nullptr);

    // While hidden, at the page's size: its layout, then its paint in bands.
    std::vector<Step> aheadSteps() override;

private:
    void refresh();

    LicenseNoticeModel& m_notices;
    // Each notice's failure line ("notice-failure-<notice>"), by resource.
    std::map<QString, QLabel*> m_failures;
};

}  // namespace zizarer
