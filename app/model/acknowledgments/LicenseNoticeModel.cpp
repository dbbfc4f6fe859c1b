// SPDX-License-Identifier: MIT
#include "model/acknowledgments/LicenseNoticeModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "diskcore/foundation/Error.h"
#include "model/ExplorerPlatform.h"
#include "model/acknowledgments/AcknowledgmentsModule.h"

namespace zizarer {
namespace {

// Copies `resource` into `folder`; the copy's path. Throws EngineError
// ("LicenseNotice") with the sentence the owner is shown.
std::string copyNotice(const QString& resource, const QString& folder) {
    // Throws every time, so the code after each check below runs only when that step succeeded.
    auto refuse = [](const QString& sentence) {
        throw diskcore::EngineError("LicenseNotice", 1, sentence.toStdString());
    };
    if (!QDir().mkpath(folder)) {
        refuse(QStringLiteral("Could not make the folder %1 for the license notice.").arg(folder));
    }
    const QString target = folder + QLatin1Char('/') + QFileInfo(resource).fileName();
    // QFile::copy does not overwrite, so an earlier copy has to go first or the second opening of
    // the same notice would fail.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        refuse(QStringLiteral("Could not replace the earlier copy %1 of the license notice.").arg(target));
    }
    QFile source(resource);
    if (!source.copy(target)) {
        refuse(QStringLiteral("Could not copy the license notice to %1: %2").arg(target, source.errorString()));
    }
    // QFile::copy carries the source's permissions over, and files in Qt resources are read-only;
    // this replaces them with read and write for the owner alone.
    if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        refuse(QStringLiteral("Could not make the license notice %1 private.").arg(target));
    }
    return target.toStdString();
}

}  // namespace

LicenseNoticeModel::LicenseNoticeModel(FeatureHost& host, std::string folder)
    : m_host(host), m_folder(std::move(folder)) {}

LicenseNoticeModel::~LicenseNoticeModel() {
    // The publish and currency callbacks capture this, so the job is cancelled before the members
    // go.
    m_task.cancel();
}

std::string LicenseNoticeModel::defaultFolder() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Zizarer/Licenses"))
        .toStdString();
}

void LicenseNoticeModel::open(const std::string& resource) {
    m_task.cancel();
    const uint64_t generation = ++m_generation;
    m_resource = resource;
    // The loading state is published before the job is started, so observers see it ahead of any
    // result.
    Loadable<std::string> next;
    next.begin();
    publishFeatureValue(m_host, *this, m_opening, std::move(next), &LicenseNoticeModel::openingChanged);
    // Captures copies of both strings and not this, so the worker touches no member of the model.
    auto work = [resource = QString::fromStdString(resource),
                 folder = QString::fromStdString(m_folder)](const diskcore::CancellationToken&) {
        return copyNotice(resource, folder);
    };
    // A failed copy never reaches the desktop; a copy that no application takes still ends as a
    // failure, though the file stays in the folder.
    auto publish = [this](JobOutcome<std::string>& outcome) {
        Loadable<std::string> done;
        if (!outcome.value) {
            done.fail(lcAcknowledgments, outcome.errorMessage());
        } else if (!m_host.platform().openWithDefaultApplication(*outcome.value)) {
            done.fail(lcAcknowledgments, "No application could open the license notice " + *outcome.value + ".");
        } else {
            done.succeed(std::move(*outcome.value));
        }
        publishFeatureValue(m_host, *this, m_opening, std::move(done), &LicenseNoticeModel::openingChanged);
    };
    // The last callback tells whether this call is still the newest: after two calls the first
    // compares its 1 with the current 2 and is out of date.
    m_task = m_host.jobs().run(std::move(work), std::move(publish), [this, generation] { return generation == m_generation; });
}

}  // namespace zizarer
