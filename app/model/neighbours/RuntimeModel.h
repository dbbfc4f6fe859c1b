// SPDX-License-Identifier: MIT
// Stand-in for the Processes and Drive Monitoring model: the explorer model
// mirrors its status line into `scanStatus`. The monitoring pages replace
// this file.
#pragma once

#include <QObject>
#include <string>

namespace zizarer {

class RuntimeModel : public QObject {
    Q_OBJECT
public:
    explicit RuntimeModel(QObject* parent = nullptr) : QObject(parent) {}

    const std::string& scanStatus() const { return m_scanStatus; }
    void setScanStatus(std::string value) {
        m_scanStatus = std::move(value);
        emit scanStatusChanged();
    }

signals:
    void scanStatusChanged();

private:
    std::string m_scanStatus = "No scan running";
};

}  // namespace zizarer
