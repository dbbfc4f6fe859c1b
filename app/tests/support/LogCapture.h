// SPDX-License-Identifier: MIT
// Records what the application logs while it lives: Qt's message handler is
// replaced by one that keeps each line's type, category and text (any
// thread), and put back at the end. Filter rules given are set for its life.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <mutex>
#include <vector>

namespace zizarer::test {

class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    explicit LogCapture(const QString& rules = {}) {
        std::lock_guard lock(mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        if (!rules.isEmpty()) {
            QLoggingCategory::setFilterRules(rules);
        }
        m_rules = !rules.isEmpty();
    }
    ~LogCapture() {
        if (m_rules) {
            QLoggingCategory::setFilterRules(QString());
        }
        std::lock_guard lock(mutex());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(mutex());
        return m_lines;
    }
    // The lines of `category` with `type`.
    std::vector<QString> texts(const QString& category, QtMsgType type) const {
        std::vector<QString> out;
        for (const auto& line : lines()) {
            if (line.category == category && line.type == type) {
                out.push_back(line.text);
            }
        }
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard lock(mutex());
        if (current()) {
            current()->m_lines.push_back({type, QString::fromUtf8(context.category ? context.category : ""), text});
        }
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }

    QtMessageHandler m_previous = nullptr;
    bool m_rules = false;
    std::vector<Line> m_lines;
};

}  // namespace zizarer::test
