// SPDX-License-Identifier: MIT
#include "pages/inspector/InspectorSection.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include "pages/common/StorageButton.h"

namespace zizarer {

// Creates a full-width button, ties its click to the given action and appends it to the layout.
// The connection owns the action and ends with the button; the action must not be empty, as a
// click calls it unchecked.
StorageButton* addInspectorButton(QWidget* page, QVBoxLayout* layout, const char* objectName, const QString& title,
                                  const QString& label, const QString& symbol, std::function<void()> action) {
    auto* button = new StorageButton(title, label, symbol, false, page);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFullWidth(true);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    layout->addWidget(button);
    return button;
}

}  // namespace zizarer
