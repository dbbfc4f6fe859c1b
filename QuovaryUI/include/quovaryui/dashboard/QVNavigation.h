// SPDX-License-Identifier: MIT
// The application shell's navigation records and its caller-owned selection.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace quovary {

// One row of the shell's sidebar. Plain value; any thread.
struct QVNavItem {
    QString id;                          // selection key, compared with the selection
    QString label;                       // text of the row
    std::optional<QString> systemImage;  // symbol name shown before the label
    std::optional<long long> count;      // number at the trailing edge

    // An absent id becomes the label, so a label doubles as the key.
    explicit QVNavItem(QString label, std::optional<QString> id = std::nullopt,
                       std::optional<QString> systemImage = std::nullopt,
                       std::optional<long long> count = std::nullopt);

    bool operator==(const QVNavItem&) const = default;
};

// A block of rows with an optional heading. Plain value; any thread.
struct QVNavSection {
    std::optional<QString> title;
    QList<QVNavItem> items;

    explicit QVNavSection(std::optional<QString> title, QList<QVNavItem> items = {});

    // The title when present, else the first item's id, else "".
    QString id() const;

    bool operator==(const QVNavSection&) const = default;
};

// The selection the shell shows and sets: the id of the selected item, or
// nothing. Owned by the caller, who decides what the detail shows for it;
// the shell only reads it and assigns to it. GUI thread.
class QVSelection : public QObject {
    Q_OBJECT

public:
    explicit QVSelection(QObject* parent = nullptr);

    const std::optional<QString>& value() const { return m_value; }

    // Stores `value`; `assigned` follows every call (choosing the selected
    // row again assigns the same id), `changed` only a different value.
    void setValue(std::optional<QString> value);

signals:
    void assigned();
    void changed();

private:
    std::optional<QString> m_value;
};

}  // namespace quovary
