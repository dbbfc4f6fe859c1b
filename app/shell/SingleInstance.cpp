// SPDX-License-Identifier: MIT
#include "shell/SingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zizarer {
namespace {

constexpr qint64 kMaxRequest = 64 * 1024;
constexpr int kConnectTimeoutMs = 1000;
constexpr int kReplyTimeoutMs = 5000;

QString runtimeFolder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!base.startsWith(QLatin1Char('/'))) {
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return base + QStringLiteral("/zizarer");
}

bool ensurePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        return false;
    }
    if ((status.st_mode & 0077) != 0) {
        return ::chmod(path.constData(), 0700) == 0;
    }
    return true;
}

bool peerIsThisUser(QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    const int fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() { return runtimeFolder() + QStringLiteral("/instance.sock"); }

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

bool SingleInstance::forwardOrListen(const QStringList& arguments) {
    if (!ensurePrivateFolder(runtimeFolder())) {
        return false;
    }
    // Two launches at once must not both decide to listen.
    QLockFile lock(runtimeFolder() + QStringLiteral("/instance.lock"));
    lock.setStaleLockTime(0);
    lock.tryLock(3000);

    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        const QByteArray request =
            QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
        socket.write(request);
        socket.flush();
        while (!socket.canReadLine() && socket.waitForReadyRead(kReplyTimeoutMs)) {
        }
        if (socket.canReadLine() && socket.readLine().trimmed() == "ok") {
            return true;
        }
        // An instance that does not answer is left alone; this one runs
        // without taking the socket.
        return false;
    }
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return false;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->disconnectFromServer();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxRequest && !socket->canReadLine()) {
                socket->disconnectFromServer();
                return;
            }
            if (!socket->canReadLine()) {
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(socket->readLine(kMaxRequest));
            QStringList arguments;
            if (document.isArray()) {
                for (const QJsonValue& value : document.array()) {
                    arguments << value.toString();
                }
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (!arguments.isEmpty()) {
                emit argumentsReceived(arguments);
            }
        });
    }
}

}  // namespace zizarer
