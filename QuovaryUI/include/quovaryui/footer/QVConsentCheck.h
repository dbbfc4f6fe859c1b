// SPDX-License-Identifier: MIT
// A consent box with its sentence and a link to the privacy page.
#pragma once

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

class QLabel;

namespace quovary {

// The check symbol of a consent line: a checkable button, 16 points, that
// reads "Checked" or "Unchecked" to screen readers.
class QVConsentBox : public QAbstractButton {
    Q_OBJECT

public:
    explicit QVConsentBox(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check symbol (brand when on, muted when off; Space toggles it) and the
// sentence, one space and an underlined "Privacy" link to `privacyUrl`, in the
// palette's sans font at 12 points, muted, wrapping. The sentence is plain
// text. Screen readers hear the sentence as the box's name and "Checked" or
// "Unchecked". The form owns the consent: `setChecked` and `toggled`. GUI
// thread.
class QVConsentCheck : public QWidget {
    Q_OBJECT

public:
    QVConsentCheck(const QString& copy, const QUrl& privacyUrl, QWidget* parent = nullptr);

    bool isChecked() const;
    void setChecked(bool on);
    QVConsentBox* box() const { return m_box; }
    QLabel* text() const { return m_text; }
    // The sentence's rich text: the escaped copy, a space and the link.
    static QString richText(const QString& copy, const QUrl& privacyUrl);

signals:
    void toggled(bool on);

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    QVConsentBox* m_box;
    QLabel* m_text;
    QString m_copy;
    QUrl m_privacyUrl;
};

}  // namespace quovary
