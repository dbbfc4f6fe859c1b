// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVNavigation.h"

namespace quovary {

// Holds navigation entries, grouped into sections, and a selected value that announces its
// changes. An entry without an id uses its label, which must be read before the label is moved
// away, so this relies on `id` being declared ahead of `label`.
QVNavItem::QVNavItem(QString label, std::optional<QString> id, std::optional<QString> systemImage,
                     std::optional<long long> count)
    : id(id ? std::move(*id) : label),
      label(std::move(label)),
      systemImage(std::move(systemImage)),
      count(count) {}

QVNavSection::QVNavSection(std::optional<QString> title, QList<QVNavItem> items)
    : title(std::move(title)), items(std::move(items)) {}

QString QVNavSection::id() const {
    if (title) {
        return *title;
    }
    return items.isEmpty() ? QString() : items.front().id;
}

QVSelection::QVSelection(QObject* parent) : QObject(parent) {}

void QVSelection::setValue(std::optional<QString> value) {
    const bool different = value != m_value;
    m_value = std::move(value);
    // Sent even when the same value is set again, unlike changed(); the new value is already
    // stored when either goes out.
    emit assigned();
    if (different) {
        emit changed();
    }
}

}  // namespace quovary
