// SPDX-License-Identifier: MIT
// The conversation export and the removal of archived originals: packs older
// Claude Code and Codex conversations into one verified ZIP through
// larkspool, and after a separate review moves exactly the verified
// originals to the Trash.
#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/aisessions/ConversationArchiveReceipt.h"
#include "diskcore/aisessions/ConversationExportStaging.h"
#include "diskcore/aisessions/VerifiedArchiveCleanup.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/trash/TrashMover.h"
#include "model/BackgroundJobs.h"
#include "model/ExplorerPlatform.h"

namespace zizarer {

// What the model needs of the machine; tests give their own.
struct ConversationArchiveEnvironment {
    // The larkspool executable (next to the application's own).
    std::string helper;
    // The owner's home folder, resolved (realpath); asked once per run.
    std::function<std::string()> home;
    // Where originals go; FreedesktopTrash::standard() by default.
    diskcore::TrashMover* trash = nullptr;
    // Save panel and alerts; none answers every question with "no".
    ExplorerPlatform* platform = nullptr;
    std::function<diskcore::Date()> now;
    // The folder the save panel opens in (the Desktop), empty for none.
    std::string initialDirectory;

    // The application's: larkspool beside /proc/self/exe, realpath($HOME),
    // the user's Trash, the system clock, XDG_DESKTOP_DIR or ~/Desktop.
    static ConversationArchiveEnvironment standard(ExplorerPlatform* platform);
};

// Lives on the interface thread; every member is called there. The packer,
// the verification and every check of the removal run on the model's worker
// pool; their results come back as queued calls. `changed()` follows every
// change of the published state. Destroying the model while an export runs
// stops larkspool (SIGTERM, SIGKILL 2 s later), waits for it and removes
// the staging folder; a process killed outright takes larkspool with it,
// and the next export beside the same destination removes the staging
// folder it left.
class ConversationArchiveModel : public QObject {
    Q_OBJECT
public:
    enum class Provider { all, codex, claude };
    static constexpr std::array<Provider, 3> allProviders{Provider::all, Provider::codex,
                                                          Provider::claude};
    // "Both", "Codex", "Claude".
    static std::string_view title(Provider provider);
    static std::optional<Provider> providerFromTitle(std::string_view title);
    // larkspool's --source value: "all", "codex", "claude".
    static std::string_view sourceArgument(Provider provider);

    struct Completed {
        diskcore::ConversationArchiveReceipt receipt;
        std::string url;  // the published archive
        int64_t bytes = 0;
        double elapsed = 0;
        std::optional<diskcore::VerifiedArchiveCleanup> cleanup;
    };

    explicit ConversationArchiveModel(std::function<void()> didMoveOriginals,
                                      ConversationArchiveEnvironment environment = {},
                                      QObject* parent = nullptr);
    ~ConversationArchiveModel() override;

    Provider provider() const { return m_provider; }
    diskcore::Date before() const { return m_before; }
    bool busy() const { return m_busy; }
    const std::string& status() const { return m_status; }
    // The last export ended in a failure (status() says which), not
    // finished, cancelled or without conversations to pack.
    bool exportFailed() const { return m_exportFailed; }
    const std::optional<Completed>& completed() const { return m_completed; }
    // Goes up each time completed() is set or cleared, never otherwise: a
    // page compares it instead of the whole record.
    int64_t completedRevision() const { return m_completedRevision; }
    const std::optional<diskcore::Date>& started() const { return m_started; }
    bool reviewCleanup() const { return m_reviewCleanup; }
    bool cleanupAcknowledged() const { return m_cleanupAcknowledged; }
    const std::vector<std::string>& trashedURLs() const { return m_trashedURLs; }
    bool cleanupFinished() const { return m_cleanupFinished; }
    const std::string& helper() const { return m_environment.helper; }
    // Whether the helper is an executable regular file.
    bool helperIsExecutable() const;
    // Whether larkspool runs now.
    bool isPackerRunning() const { return m_packerRunning; }

    // A different value while not busy clears the completed export and the
    // status; while busy the value is only stored.
    void setProvider(Provider value);
    void setBefore(diskcore::Date value);
    void setReviewCleanup(bool value);
    void setCleanupAcknowledged(bool value);
    // For the explorer model's tests of busy work.
    void setBusy(bool value);
    void notifyOriginalsMoved() const;

    // Asks where to save (save panel) and starts the export.
    void chooseDestination();
    // Starts the export to `destination` with `cutoff` (local midnight).
    void exportTo(const std::string& destination, diskcore::Date cutoff);
    // Asks a running export to stop (SIGTERM only).
    void cancelExport();
    // The reviewed removal: alert, whole check, then per original its checks
    // and its move, stopping at the first failure.
    void trashVerifiedOriginals();

    // Shows `paths` selected in the file manager, all in one request.
    void reveal(const std::vector<std::string>& paths) const;

    // A published state as the archive page draws it, without running
    // anything: screenshots and page tests.
    struct PreviewState {
        bool busy = false;
        bool packerRunning = false;
        std::string status;
        std::optional<diskcore::Date> started;
        std::optional<Completed> completed;
        bool reviewCleanup = false;
        bool cleanupAcknowledged = false;
        std::vector<std::string> trashedURLs;
        bool cleanupFinished = false;
        bool exportFailed = false;
    };
    void showPreview(PreviewState state);

    // Waits until no job runs (processing nothing); tools and tests.
    void waitForIdle() { m_jobs.waitForIdle(); }

signals:
    void changed();

private:
    void publish() { emit changed(); }
    struct PackerRun {
        int exitCode = -1;
        size_t inputFiles = 0;  // the files below the folders it was given
    };
    void finishPacker(const PackerRun& run, const std::string& destination, diskcore::Date cutoff);
    void verify(diskcore::ConversationArchiveReceipt receipt, std::string destination,
                int64_t bytes, diskcore::Date cutoff);
    void endExport(std::string status);
    // endExport() of an export that failed.
    void failExport(std::string status);
    // One removal's record, shared by each original's jobs and never
    // changed; the archive's identity as last checked travels beside it.
    using CleanupRecord = std::shared_ptr<const diskcore::VerifiedArchiveCleanup>;
    void setCompleted(std::optional<Completed> completed);
    void recheckItem(size_t index, CleanupRecord record, diskcore::ArchivedSource archiveIdentity,
                     size_t moved);
    void moveItem(size_t index, CleanupRecord record, diskcore::ArchivedSource archiveIdentity,
                  size_t moved);
    void endRemoval(size_t moved, std::optional<std::string> failure);
    bool removalAllowed() const;

    std::function<void()> m_didMoveOriginals;
    ConversationArchiveEnvironment m_environment;
    Provider m_provider = Provider::all;
    diskcore::Date m_before;
    bool m_busy = false;
    std::string m_status;
    bool m_exportFailed = false;
    std::optional<Completed> m_completed;
    int64_t m_completedRevision = 0;
    std::optional<diskcore::Date> m_started;
    bool m_reviewCleanup = false;
    bool m_cleanupAcknowledged = false;
    std::vector<std::string> m_trashedURLs;
    bool m_cleanupFinished = false;

    bool m_cancellationRequested = false;
    bool m_packerRunning = false;
    std::string m_home;  // resolved once per run
    std::optional<diskcore::ConversationExportStaging> m_staging;
    diskcore::CancellationToken m_packerCancel;
    diskcore::CancellationToken m_shutdown;
    BackgroundJobs m_jobs{this, 2};
};

}  // namespace zizarer
