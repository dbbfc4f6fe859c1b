// SPDX-License-Identifier: MIT
// The private home of a program the tests run.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace zizarer::clitest {

// HOME and the XDG data, config, cache and runtime folders of `env` become
// private folders under `root` (made, owner-only).
inline void usePrivateFolders(QProcessEnvironment& env, const QString& root) {
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
}

}  // namespace zizarer::clitest
