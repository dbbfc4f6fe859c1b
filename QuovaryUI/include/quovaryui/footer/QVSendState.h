// SPDX-License-Identifier: MIT
// Where a footer form's send stands, and the line that shows it.
#pragma once

#include <QLabel>

namespace quovary {

// idle (nothing sent yet), sending, or done with the sentence to show. Two
// done states are equal when their sentences are.
struct QVSendState {
    enum class Kind { idle, sending, done };
    Kind kind = Kind::idle;
    QString sentence;

    static QVSendState idle() { return {}; }
    static QVSendState sending() { return {Kind::sending, {}}; }
    static QVSendState done(const QString& sentence) { return {Kind::done, sentence}; }

    bool operator==(const QVSendState&) const = default;
};

// Hidden while idle (it takes no room); else "Sending…" or the done sentence,
// verbatim and as plain text, in the palette's sans font at 13 points and
// foreground, wrapping. A change to a different done state is announced to
// assistive technologies (an alert); idle and sending announce nothing.
// GUI thread.
class QVStatusLine : public QLabel {
    Q_OBJECT

public:
    explicit QVStatusLine(QWidget* parent = nullptr);

    const QVSendState& state() const { return m_state; }
    void setState(const QVSendState& state);
    // How many announcements were made (for tests and the gallery).
    int announcements() const { return m_announcements; }

signals:
    void announced(const QString& sentence);

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    QVSendState m_state;
    int m_announcements = 0;
};

}  // namespace quovary
