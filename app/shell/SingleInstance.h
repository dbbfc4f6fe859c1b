// SPDX-License-Identifier: MIT
// One running application per user: a second launch hands its arguments to
// the first over a local socket in the user's runtime folder and exits.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

namespace zizarer {

// Interface thread. The socket lives in "$XDG_RUNTIME_DIR/zizarer/" (mode
// 0700); only connections from the same user are answered.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path.
    static QString socketPath();

    // Hands `arguments` to a running instance and waits for its answer;
    // true when one took them (this process should then exit 0). Otherwise
    // starts listening, so that later launches reach this process, and
    // returns false. A stale socket left by a crashed instance is replaced.
    bool forwardOrListen(const QStringList& arguments);

    bool isListening() const;

signals:
    // Another launch's arguments (its program path first).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();

    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace zizarer
