// SPDX-License-Identifier: MIT
// Stand-in for the conversation archive model of the AI Sessions page. The
// AI sessions subsystem replaces this file.
#pragma once

#include <QObject>
#include <functional>

namespace zizarer {

class ConversationArchiveModel : public QObject {
    Q_OBJECT
public:
    enum class Provider { all, codex, claude };

    // `didMoveOriginals` is called after exported originals were moved to the
    // Trash (the stand-in never moves anything).
    explicit ConversationArchiveModel(std::function<void()> didMoveOriginals, QObject* parent = nullptr)
        : QObject(parent), m_didMoveOriginals(std::move(didMoveOriginals)) {}

    bool busy() const { return m_busy; }
    bool reviewCleanup() const { return m_reviewCleanup; }
    Provider provider() const { return m_provider; }

    // A real change while no export runs clears the last export (nothing to
    // clear in the stand-in).
    void setProvider(Provider value) {
        m_provider = value;
        emit changed();
    }
    void setBusy(bool value) { m_busy = value; emit changed(); }
    void setReviewCleanup(bool value) { m_reviewCleanup = value; emit changed(); }
    void notifyOriginalsMoved() const {
        if (m_didMoveOriginals) {
            m_didMoveOriginals();
        }
    }

signals:
    void changed();

private:
    std::function<void()> m_didMoveOriginals;
    Provider m_provider = Provider::all;
    bool m_busy = false;
    bool m_reviewCleanup = false;
};

}  // namespace zizarer
