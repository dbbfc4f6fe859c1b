// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

namespace zizarer {

class StorageEmptyView : public QWidget {
    Q_OBJECT

public:
    StorageEmptyView(const QString& title, const QString& systemImage, const QString& description = {},
                     QWidget* parent = nullptr);
    void setDescription(const QString& description);

private:
    QLabel* m_description = nullptr;
};

}  // namespace zizarer
