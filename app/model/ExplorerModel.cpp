// SPDX-License-Identifier: MIT
// Construction, ownership of the feature models and the small operations
// that belong to them.
#include "model/ExplorerModel.h"

#include <cstdio>
#include <cstdlib>

#include "diskcore/foundation/Paths.h"
#include "model/UserFolders.h"

namespace zizarer {

ExplorerModel::ExplorerModel(ExplorerServices services, ExplorerPlatform& platform, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_platform(platform) {
    if (!m_services.defaults) {
        m_services.defaults = &diskcore::DefaultsStore::standard();
    }
    // Called on whichever thread meets the notice; the store's own readers
    // are the first.
    defaults().setNoticeHandler([this](const std::string& sentence) {
        QMetaObject::invokeMethod(
            this, [this, sentence] { tellSettingsNotice(sentence); }, Qt::QueuedConnection);
    });
    m_excludedFolders = readStringList("excludedFolders");
    m_cleanupRefreshPaths = readStringList("cleanupRefreshPaths");
    m_installedApplications = std::make_unique<InstalledApplicationsModel>(
        *this, m_services.applications.discover
                   ? m_services.applications
                   : InstalledApplicationsEngine::system(
                         diskcore::ApplicationSources::forUser(m_services.home, m_services.environment)));
    m_dashboard = std::make_unique<DashboardModel>();
    m_runtime = std::make_unique<RuntimeModel>(RuntimeServices::standard(*m_services.defaults));
    m_duplicates = std::make_unique<DuplicateReviewModel>(*this);
    m_developerReportModel = std::make_unique<DeveloperReportModel>(*this);
    m_projectReview = std::make_unique<ProjectReviewModel>(*this);
    m_appDataReview = std::make_unique<AppDataReviewModel>(*this);
    m_npxCache = std::make_unique<NpxCacheModel>(*this, m_services.home);
    m_packageCaches = std::make_unique<PackageCachesModel>(*this, packageToolLocator(m_services));
    connect(this, &ExplorerModel::busyChanged, m_projectReview.get(), &ProjectReviewModel::ownerBusyChanged);
    connect(this, &ExplorerModel::busyChanged, m_appDataReview.get(), &AppDataReviewModel::ownerBusyChanged);
    observeWork();
}

ExplorerModel::~ExplorerModel() {
    // No notice is posted to the model from here on.
    defaults().setNoticeHandler({});
    // Work that ends from here on is not published.
    QObject::disconnect(&m_work, nullptr, this, nullptr);
    if (m_folderExplanation && m_folderExplanation->task) {
        m_folderExplanation->task->cancel();
    }
    m_jobs.shutdown();
    QObject::disconnect(m_macToolsSubscription);
}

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
    try {
        defaults().set(key, nlohmann::json(list));
    } catch (const diskcore::EngineError&) {
        // The settings file could not be written; the in-memory list stands
        // and the next change tries again.
    }
}

void ExplorerModel::tellSettingsNotice(const std::string& sentence) {
    std::fprintf(stderr, "warning: %s\n", sentence.c_str());
    if (m_services.startupCheck) {
        return;  // no window: standard error is where it is read
    }
    m_settingsNoticeMessage = message() ? *message() + "\n\n" + sentence : sentence;
    setMessage(m_settingsNoticeMessage);
}

void ExplorerModel::setProgress(std::string value) {
    assignProgress(std::move(value));
    m_runtime->setScanStatus(m_progress);
}

void ExplorerModel::releaseOffThread(diskcore::SharedScan scan) {
    if (scan && scan.use_count() == 1) {
        m_jobs.detach([scan = std::move(scan)](const diskcore::CancellationToken&) mutable { scan.reset(); });
    }
}

ConversationArchiveModel& ExplorerModel::conversationArchive() {
    if (!m_conversationArchive) {
        QPointer<ExplorerModel> self(this);
        m_conversationArchive = std::make_unique<ConversationArchiveModel>(
            [self] {
                if (self) {
                    self->setAiSessionsRefreshID(QUuid::createUuid());
                }
            },
            ConversationArchiveEnvironment::standard(&m_platform));
    }
    return *m_conversationArchive;
}

void ExplorerModel::openConversationArchive(ConversationArchiveModel::Provider provider) {
    auto& archive = conversationArchive();
    if (!archive.busy()) {
        archive.setProvider(provider);
    }
    setAiSessionsSection(AISessionsSection::archive);
    setShowCleanup(false);
    setWorkspace(Workspace::aiSessions);
}

AgentAccessModel& ExplorerModel::agentAccess() {
    if (!m_agentAccess) {
        m_agentAccess = std::make_unique<AgentAccessModel>(this, m_services.agentDirectory, m_services.agentHttpPort);
    }
    return *m_agentAccess;
}

EasyMoveModel& ExplorerModel::moves() {
    if (!m_moves) {
        QPointer<ExplorerModel> chooserOwner(this);
        m_moves = std::make_unique<EasyMoveModel>(
            m_services.easyMoveEngine, [chooserOwner](const EasyMoveModel::FolderPanel&) -> std::optional<std::string> {
                return chooserOwner ? chooserOwner->m_platform.chooseFolder() : std::nullopt;
            });
        QPointer<ExplorerModel> self(this);
        m_moves->operationAllowed = [self] {
            if (!self) {
                return false;
            }
            const bool allowed = self->m_work.allows(WorkRequest::easyMoveOperation) && !self->showCleanup() &&
                                 self->staged().empty();
            if (allowed) {
                // An allowed operation has asked the export, which creates
                // the archive model.
                self->conversationArchive();
            }
            return allowed;
        };
    }
    return *m_moves;
}

ScanScheduleModel& ExplorerModel::scanSchedule() {
    if (!m_scanSchedule) {
        m_scanSchedule = std::make_unique<ScanScheduleModel>(this, defaults());
    }
    return *m_scanSchedule;
}

MacToolsSession& ExplorerModel::macToolsSession() {
    if (m_macTools) {
        return *m_macTools;
    }
    m_macToolsSession = std::make_unique<MacToolsSession>();
    setMacTools(m_macToolsSession.get());
    m_macToolsSession->setExcludedFolders(m_excludedFolders);
    QObject::disconnect(m_macToolsSubscription);
    QPointer<ExplorerModel> self(this);
    m_macToolsSubscription = connect(m_macToolsSession.get(), &MacToolsSession::changed, this, [self] {
        // Each notice becomes its own later call, as a separate task would.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) {
                    emit self->aboutToChange();
                    emit self->macToolsChanged();
                }
            },
            Qt::QueuedConnection);
    });
    return *m_macToolsSession;
}

std::vector<std::string> ExplorerModel::userMediaFolderNames() const {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configHome =
        config && *config == '/' ? std::string(config) : diskcore::paths::appending(m_services.home, ".config");
    return UserFolders::mediaFolderNames(UserFolders::read(m_services.home, configHome));
}

}  // namespace zizarer
