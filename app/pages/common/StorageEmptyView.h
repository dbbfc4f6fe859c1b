// SPDX-License-Identifier: MIT
// The placeholder of a page or pane that has nothing to show yet.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace zizarer {

// A large light symbol in mint, a semibold title in ink and, when given, an
// explanation in the secondary text colour, centred line by line and wrapped
// within 420 points; one column with 14 points between its items and 24 of
// padding, centred in the whole area, on the page background. Title and
// description are plain text (never rich text) shown verbatim, and screen
// readers read them as labels; the symbol is decoration. Colours are read
// when painting. Interface thread.
class StorageEmptyView : public QWidget {
    Q_OBJECT

public:
    StorageEmptyView(const QString& title, const QString& systemImage,
                     const std::optional<QString>& description = std::nullopt,
                     QWidget* parent = nullptr);

    QString title() const;
    QString systemImage() const { return m_systemImage; }
    // The description, absent when none was given.
    std::optional<QString> description() const;

    // The parts, for tests.
    QWidget* symbolView() const { return m_symbol; }
    QLabel* titleLabel() const { return m_title; }
    // Null without a description.
    QLabel* descriptionLabel() const { return m_description; }

    static constexpr int kSymbolSize = 42;
    static constexpr int kDescriptionWidth = 420;
    static constexpr int kPadding = 24;
    static constexpr int kSpacing = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restyle();

    QString m_systemImage;
    QWidget* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

}  // namespace zizarer
