// SPDX-License-Identifier: MIT
// The confirmation of one AppImage's move to the Trash.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace diskcore {
struct InstalledApplication;
}

namespace zizarer {

class FeatureHost;
class InstalledApplicationsModel;

// Window-modal; follows the model's open review and closes when the model
// clears it. Cancel is the default button. Interface thread.
class ApplicationRemovalSheet : public QDialog {
    Q_OBJECT

public:
    ApplicationRemovalSheet(FeatureHost& model, QWidget* parent = nullptr);

    QPushButton* moveButton() const { return m_move; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* browserNote() const { return m_browserNote; }
    void follow();

    // Whether the sheet adds the browser note: the application is Google
    // Chrome (its Flatpak or desktop ID, its entry's name or its program).
    static bool isGoogleChrome(const diskcore::InstalledApplication& application);

protected:
    void reject() override;

private:
    FeatureHost& m_model;
    InstalledApplicationsModel& m_apps;
    QLabel* m_title = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_browserNote = nullptr;
    QWidget* m_verifying = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_move = nullptr;
};

}  // namespace zizarer
