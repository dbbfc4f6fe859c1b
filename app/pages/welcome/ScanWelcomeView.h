// SPDX-License-Identifier: MIT
// The page that invites a first scan: the four ways to begin, how full the
// start-up volume is, whether protected folders can be read, the three steps
// of the product and, on first run, a way to look at the tools first.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "diskcore/privacy/FullDiskAccessProbe.h"
#include "pages/common/SteppedPage.h"
#include "model/StartupCapacity.h"
#include "model/VolumeListing.h"

class QBoxLayout;
class QLabel;

namespace zizarer {

class StorageButton;
class WelcomeIllustration;

struct ScanWelcomeActions {
    std::function<void()> scanDisk;
    std::function<void()> scanFolder;
    std::function<void()> scanHome;
    std::function<void()> scanCaches;
    // Absent: no "explore tools first" button.
    std::function<void()> later;
};

// Interface thread. Built ahead (see SteppedPage), one section per step.
// The actions run only in answer to their buttons. Each
// time the page comes on screen it probes the access to protected folders
// (again whenever the application becomes active) and reads the start-up
// volume's capacity once, off the interface thread; a reading that arrives
// after the page has left the screen is dropped.
class ScanWelcomeView : public SteppedPage {
    Q_OBJECT

public:
    explicit ScanWelcomeView(ScanWelcomeActions actions, QWidget* parent = nullptr);
    ~ScanWelcomeView() override;

    // What lists the mounted volumes (the system inventory by default) and
    // what answers the access probe (the home folder's probe by default).
    // Set before the page is shown.
    void setVolumeLister(VolumeLister lister) { m_lister = std::move(lister); }
    void setAccessProbe(std::function<diskcore::FullDiskAccessStatus()> probe) {
        m_probe = std::move(probe);
    }

    // While hidden: probes the access and starts reading the capacity now,
    // so that a page laid out and painted ahead takes the form its showing
    // gives it (showing probes and reads again). Does nothing while shown.
    void readAhead();

    // The page's state.
    const std::optional<StartupCapacity>& startupCapacity() const { return m_startupCapacity; }
    bool capacityLoaded() const { return m_capacityLoaded; }
    diskcore::FullDiskAccessStatus accessStatus() const { return m_accessStatus; }
    bool accessDetails() const { return m_accessDetails; }
    // Whether the introduction and the illustration stand side by side.
    bool isWideLayout() const { return m_wide; }

    // The hint under the scan buttons, naming the owner's media folders
    // ("Videos, Music and Pictures"; none when empty), and its update.
    static QString homeHint(const QStringList& mediaFolders);
    void setMediaFolderNames(const QStringList& names);

    // The texts of the access card for a status.
    static QString accessTitle(diskcore::FullDiskAccessStatus status);
    static QString accessDetail(diskcore::FullDiskAccessStatus status);
    static QString accessNote(diskcore::FullDiskAccessStatus status);
    // The usage bar's spoken text: "67 percent used, 33 percent available".
    static QString usageDescription(const StartupCapacity& capacity);

    static constexpr int kWideIntroductionWidth = 330;
    static constexpr int kIllustrationSpacing = 20;
    static constexpr int kWideIllustrationWidth = 260;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildIntroduction(QWidget* parent);
    void buildScanButtons(QBoxLayout* column);
    QWidget* buildStorageCard(QWidget* parent);
    QWidget* buildAccessCard(QWidget* parent);
    QWidget* buildSteps(QWidget* parent);
    void probeAccess();
    void readCapacity();
    void applyCapacity();
    void applyAccess();
    void updateLayoutForm();

    ScanWelcomeActions m_actions;
    VolumeLister m_lister;
    std::function<diskcore::FullDiskAccessStatus()> m_probe;

    bool m_accessDetails = false;
    diskcore::FullDiskAccessStatus m_accessStatus = diskcore::FullDiskAccessStatus::unknown;
    std::optional<StartupCapacity> m_startupCapacity;
    bool m_capacityLoaded = false;
    bool m_wide = true;
    // Bumped each time the page leaves the screen: a capacity reading started
    // before carries an older number and is dropped.
    uint64_t m_appearance = 0;
    bool m_readingCapacity = false;

    QWidget* m_viewport = nullptr;
    QWidget* m_column = nullptr;
    QBoxLayout* m_introRow = nullptr;
    QWidget* m_introduction = nullptr;
    WelcomeIllustration* m_illustration = nullptr;
    QWidget* m_reading = nullptr;
    QLabel* m_unavailable = nullptr;
    QWidget* m_metrics = nullptr;
    QLabel* m_capacityValue = nullptr;
    QLabel* m_usedValue = nullptr;
    QLabel* m_availableValue = nullptr;
    QWidget* m_usageBar = nullptr;
    QLabel* m_usedPercent = nullptr;
    QLabel* m_availablePercent = nullptr;
    QLabel* m_accessTitle = nullptr;
    QLabel* m_accessDetail = nullptr;
    QWidget* m_accessOptions = nullptr;
    QLabel* m_accessNote = nullptr;
    QWidget* m_accessInstructions = nullptr;
    QLabel* m_homeHint = nullptr;
    QStringList m_mediaFolderNames;
};

}  // namespace zizarer
