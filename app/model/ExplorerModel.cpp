// SPDX-License-Identifier: MIT
// Construction, the feature models of the registered modules, and the small
// operations of the session's own settings.
#include "model/ExplorerModel.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "diskcore/foundation/Paths.h"
#include "model/AppLog.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureSet.h"
#include "model/SettingWrite.h"
#include "model/UserFolders.h"

namespace zizarer {

ExplorerModel::ExplorerModel(ExplorerServices services, ExplorerPlatform& platform, QObject* parent)
    : FeatureHost(parent),
      m_services(std::make_unique<ExplorerServices>(std::move(services))),
      m_platform(platform) {
    if (!m_services->defaults) {
        m_services->defaults = &diskcore::DefaultsStore::standard();
    }
    // Called on whichever thread meets the notice; the store's own readers
    // are the first.
    defaults().setNoticeHandler([this](const std::string& sentence) {
        QMetaObject::invokeMethod(
            this, [this, sentence] { tellSettingsNotice(sentence); }, Qt::QueuedConnection);
    });
    m_excludedFolders = readStringList("excludedFolders");
    m_cleanupRefreshPaths = readStringList("cleanupRefreshPaths");
    observeWork();
    m_features = std::make_unique<FeatureSet>(*this);
    m_features->makeModels();
    m_developerReport = &feature<DeveloperReportModel>();
}

ExplorerModel::~ExplorerModel() {
    // No notice is posted to the model from here on.
    defaults().setNoticeHandler({});
    // Work that ends from here on is not published.
    QObject::disconnect(&m_work, nullptr, this, nullptr);
    emit closing();
    m_jobs.shutdown();
}

diskcore::DefaultsStore& ExplorerModel::defaults() const { return *m_services->defaults; }

const FeatureEngines& ExplorerModel::engines() const { return m_services->engines; }

const std::string& ExplorerModel::snapshotDirectory() const { return m_services->historyDirectory; }

QObject* ExplorerModel::featureObject(const QMetaObject& type, bool make) {
    // The storage workspace's model is the session itself.
    if (&type == &ExplorerModel::staticMetaObject) {
        return this;
    }
    return m_features->find(type, make);
}

void ExplorerModel::replaceFeature(const QMetaObject& type, QObject* model) { m_features->replace(type, model); }

std::vector<std::string> ExplorerModel::readStringList(const char* key) const {
    std::vector<std::string> out;
    auto value = defaults().value(key);
    if (!value || !value->is_array()) {
        return out;
    }
    for (const auto& item : *value) {
        if (!item.is_string()) {
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

void ExplorerModel::writeStringList(const char* key, const std::vector<std::string>& list) {
    // A failed write is logged; the in-memory list stands and the next
    // change tries again.
    writeSetting(defaults(), key, nlohmann::json(list));
}

void ExplorerModel::tellSettingsNotice(const std::string& sentence) {
    logFailure(lcSession, sentence, nullptr);
    if (m_services->startupCheck) {
        // No window: standard error is where the owner reads it.
        std::fprintf(stderr, "warning: %s\n", sentence.c_str());
        return;
    }
    m_settingsNoticeMessage = message() ? *message() + "\n\n" + sentence : sentence;
    setMessage(m_settingsNoticeMessage);
}

void ExplorerModel::releaseOffThread(diskcore::SharedScan scan) {
    if (scan && scan.use_count() == 1) {
        m_jobs.detach([scan = std::move(scan)](const diskcore::CancellationToken&) mutable { scan.reset(); });
    }
}

std::vector<std::string> ExplorerModel::userMediaFolderNames() const {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configHome =
        config && *config == '/' ? std::string(config) : diskcore::paths::appending(m_services->home, ".config");
    return UserFolders::mediaFolderNames(UserFolders::read(m_services->home, configHome));
}

}  // namespace zizarer
