// SPDX-License-Identifier: MIT
#include "model/aiSessions/ConversationArchiveModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <QUuid>
#include <climits>
#include <cstdlib>
#include <limits>

#include "diskcore/aisessions/ArchiveCleanupVerifier.h"
#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/aisessions/ArchivePublisher.h"
#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/AppLog.h"
#include "model/LocaleFormat.h"
#include "model/aiSessions/AISessionsModule.h"

namespace zizarer {

namespace {

using diskcore::ArchiveCleanupVerifier;
using diskcore::EngineError;

// Runs two chains of background jobs over one set of published state: an export, and later the
// removal of the originals it archived. exportTo() starts larkspool into a staging folder,
// finishPacker() reads the receipt and publishes the archive, and verify() records which originals
// may go; endExport() closes the chain and drops the staging folder. trashVerifiedOriginals()
// needs that record and an acknowledgement, then recheckItem() and moveItem() alternate until
// endRemoval(). m_busy stays set along a whole chain, which keeps the two apart. Jobs work on
// captured values, and their results change the members back on the interface thread.
constexpr const char* kCouldNotCreate =
    "Could not create the archive there. Choose another folder or check available space.";
constexpr const char* kCouldNotStart =
    "The archiving helper could not start. Your sessions are unchanged.";
constexpr const char* kCancelled =
    "Export cancelled. Your sessions and existing archives are unchanged.";
constexpr const char* kPackerFailed =
    "Export stopped because a session changed, could not be read, or the destination became "
    "unavailable. Your originals are unchanged.";
constexpr const char* kDestinationFull =
    "Export stopped because the destination is full. Free some space there or choose another "
    "folder. Your originals are unchanged.";
constexpr const char* kCouldNotFinish =
    "Could not finish the export. Your sessions and existing archives are unchanged. Try another "
    "destination.";
constexpr const char* kNothingFound =
    "No conversations found before this date. Try a later date or another provider. No archive was "
    "saved.";

// What stopped an export after larkspool succeeded: a receipt that is not
// one, or the publication's own sentence; anything else (the receipt or the
// archive unreadable) as kCouldNotFinish.
std::string finishingFailure(const EngineError& error) {
    if (error.domain() == "JSONDecoder") {
        return std::string(diskcore::message(diskcore::ArchivePublicationError::invalidReceipt));
    }
    if (error.domain() == diskcore::kArchivePublicationDomain) {
        return error.message();
    }
    return kCouldNotFinish;
}

std::string resolvedHome() {
    return diskcore::paths::resolvedHomeDirectory();
}

std::string executableFolder() {
    char buffer[PATH_MAX];
    // readlink() does not terminate the text it writes, so the path is taken by the returned
    // length. An error or an empty result gives an empty folder.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(diskcore::paths::parent(std::string_view(buffer, static_cast<size_t>(n))));
}

std::string desktopFolder(const std::string& home) {
    // An absolute XDG_DESKTOP_DIR is taken as it stands. An unset, empty or relative one falls
    // back to Desktop below the home folder, which counts only if it is an existing directory;
    // otherwise the save panel gets no starting folder.
    if (const char* xdg = std::getenv("XDG_DESKTOP_DIR"); xdg && xdg[0] == '/') {
        return xdg;
    }
    std::string desktop = diskcore::paths::appending(home, "Desktop");
    struct stat status {};
    return ::stat(desktop.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? desktop
                                                                            : std::string();
}

std::string sentence(const std::exception_ptr& error) {
    return describe(error);
}

// Rethrows the stored exception to look at its type, and anything but an EngineError answers
// false. The pointer must not be null, since rethrowing a null one is undefined; verify() tests it
// first.
bool isInvalidZip(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        return diskcore::isError(e, diskcore::ArchiveCleanupError::invalidZIP);
    } catch (...) {
        return false;
    }
}

}  // namespace

ConversationArchiveEnvironment ConversationArchiveEnvironment::standard(
    ExplorerPlatform* platform) {
    ConversationArchiveEnvironment environment;
    environment.helper = diskcore::paths::appending(executableFolder(), "larkspool");
    environment.home = resolvedHome;
    // The trash and the platform are held as plain pointers that the model does not own, so both
    // must outlive it.
    environment.trash = &diskcore::FreedesktopTrash::standard();
    environment.platform = platform;
    environment.now = diskcore::Date::now;
    environment.initialDirectory = desktopFolder(resolvedHome());
    return environment;
}

std::string_view ConversationArchiveModel::title(Provider provider) {
    switch (provider) {
        case Provider::all:
            return "Both";
        case Provider::codex:
            return "Codex";
        case Provider::claude:
            return "Claude";
    }
    return {};
}

std::optional<ConversationArchiveModel::Provider> ConversationArchiveModel::providerFromTitle(
    std::string_view text) {
    // The match is exact, so "Both" gives Provider::all while "both" gives none. A new provider
    // must also join allProviders to be found here.
    for (Provider provider : allProviders) {
        if (title(provider) == text) {
            return provider;
        }
    }
    return std::nullopt;
}

// Kept apart from title() because the two differ in more than case: Provider::all is shown as
// "Both" but passed to larkspool as "all".
std::string_view ConversationArchiveModel::sourceArgument(Provider provider) {
    switch (provider) {
        case Provider::all:
            return "all";
        case Provider::codex:
            return "codex";
        case Provider::claude:
            return "claude";
    }
    return {};
}

ConversationArchiveModel::ConversationArchiveModel(std::function<void()> didMoveOriginals,
                                                   ConversationArchiveEnvironment environment,
                                                   QObject* parent)
    : QObject(parent),
      m_didMoveOriginals(std::move(didMoveOriginals)),
      m_environment(std::move(environment)) {
    // Calling an empty std::function throws, so a default environment gets the real clock and home
    // here. This has to come before the cutoff below, which already asks for the time.
    if (!m_environment.now) {
        m_environment.now = diskcore::Date::now;
    }
    if (!m_environment.home) {
        m_environment.home = resolvedHome;
    }
    // The cutoff starts 30 local days back; chooseDestination() later takes it to the start of its
    // day.
    m_before = diskcore::ConversationExport::localDaysBefore(m_environment.now(), 30);
}

ConversationArchiveModel::~ConversationArchiveModel() {
    // Quitting mid-export: larkspool is asked to stop and killed 2 s later;
    // the jobs end before the staging folder goes.
    m_shutdown.cancel();
    m_packerCancel.cancel();
    m_jobs.shutdown();
    if (m_staging) {
        m_staging->remove();
    }
}

bool ConversationArchiveModel::helperIsExecutable() const {
    struct stat status {};
    // stat() follows links, so a link to an executable file passes. The regular file test is
    // needed because a directory can carry execute permission too.
    return !m_environment.helper.empty() && ::stat(m_environment.helper.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) && ::access(m_environment.helper.c_str(), X_OK) == 0;
}

void ConversationArchiveModel::setProvider(Provider value) {
    bool different = value != m_provider;
    m_provider = value;
    // A finished result and its status belong to the old choice, so they go when the choice
    // changes. During a run they stay, because the status then tells of the work in progress; the
    // new value counts for the next export.
    if (different && !m_busy) {
        setCompleted(std::nullopt);
        m_status.clear();
        m_exportFailed = false;
    }
    publish();
}

// Follows the same rule as setProvider(). A running export carries its own copy of the cutoff, so
// a change here does not reach it.
void ConversationArchiveModel::setBefore(diskcore::Date value) {
    bool different = value != m_before;
    m_before = value;
    if (different && !m_busy) {
        setCompleted(std::nullopt);
        m_status.clear();
        m_exportFailed = false;
    }
    publish();
}

void ConversationArchiveModel::setReviewCleanup(bool value) {
    // The module reports this flag to the host as archive review work, and both exportTo() and
    // endRemoval() take it back.
    m_reviewCleanup = value;
    publish();
}

void ConversationArchiveModel::setCleanupAcknowledged(bool value) {
    m_cleanupAcknowledged = value;
    publish();
}

void ConversationArchiveModel::setBusy(bool value) {
    m_busy = value;
    publish();
}

// Does not publish by itself, so callers must do so once the rest of their state is set. On a
// fresh model, a successful export takes the revision from 0 to 2: exportTo() clears the record
// and verify() fills it.
void ConversationArchiveModel::setCompleted(std::optional<Completed> completed) {
    m_completed = std::move(completed);
    ++m_completedRevision;
}

void ConversationArchiveModel::reveal(const std::vector<std::string>& paths) const {
    if (m_environment.platform && !paths.empty()) {
        m_environment.platform->revealItems(paths);
    }
}

// Copies the state over as given, without checking that its fields agree, and publishes once at
// the end so a page draws it whole.
void ConversationArchiveModel::showPreview(PreviewState state) {
    m_busy = state.busy;
    m_packerRunning = state.packerRunning;
    m_status = std::move(state.status);
    m_started = state.started;
    setCompleted(std::move(state.completed));
    m_reviewCleanup = state.reviewCleanup;
    m_cleanupAcknowledged = state.cleanupAcknowledged;
    m_trashedURLs = std::move(state.trashedURLs);
    m_cleanupFinished = state.cleanupFinished;
    m_exportFailed = state.exportFailed;
    publish();
}

void ConversationArchiveModel::notifyOriginalsMoved() const {
    if (m_didMoveOriginals) {
        m_didMoveOriginals();
    }
}

void ConversationArchiveModel::chooseDestination() {
    if (m_busy || !helperIsExecutable()) {
        return;
    }
    // Taken before the panel opens, so the suggested file name and the export use the same day
    // even if the date is changed meanwhile.
    diskcore::Date cutoff = diskcore::ConversationExport::startOfLocalDay(m_before);
    if (!m_environment.platform) {
        return;
    }
    SavePanelRequest request;
    request.title = "Export older conversations";
    request.prompt = "Export Archive";
    request.directory = m_environment.initialDirectory;
    request.fileName =
        "Conversations-before-" + diskcore::ConversationExport::localDayText(cutoff) + ".zip";
    request.extension = "zip";
    auto chosen = m_environment.platform->chooseSaveLocation(request);
    // The panel may run an event loop in which other work starts, so m_busy is tested again after
    // it.
    if (!chosen || m_busy) {
        return;
    }
    exportTo(*chosen, cutoff);
}

void ConversationArchiveModel::exportTo(const std::string& destination, diskcore::Date cutoff) {
    if (m_busy) {
        return;
    }
    m_exportFailed = false;
    try {
        // Checked before the staging folder is made, so a refused destination leaves nothing to
        // remove. These early failures come before m_busy is set and before the last result is
        // cleared, so an earlier finished export stays on show.
        diskcore::ArchivePublisher::validateDestination(destination);
    } catch (const EngineError& error) {
        m_status = error.message();
        m_exportFailed = true;
        publish();
        return;
    }
    try {
        // Each run gets a new UUID, so its staging folder does not share a name with that of
        // another run.
        m_staging = diskcore::ConversationExportStaging::create(
            destination,
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    } catch (const EngineError& error) {
        m_staging.reset();
        // Only an unsafe destination keeps its own sentence; other staging errors become the
        // general advice to try another folder or check the space.
        m_status = diskcore::isError(error, diskcore::ArchivePublicationError::unsafeDestination)
                       ? error.message()
                       : kCouldNotCreate;
        m_exportFailed = true;
        publish();
        return;
    }
    // Asked once and kept, so the packer and the later verification work from the same home
    // folder.
    m_home = m_environment.home();
    diskcore::ProcessRequest request;
    request.executable = m_environment.helper;
    request.arguments = diskcore::ConversationExport::packerArguments(
        sourceArgument(m_provider), m_home, cutoff, m_staging->receiptPath(),
        m_staging->archivePath());
    request.outputDescriptor = m_staging->log();
    // There is no time limit, since the length of a run depends on how much history there is. The
    // packer ends by itself, by cancellation or at shutdown.
    request.timeLimit.reset();
    // A user's cancellation is never raised to a kill, however long the packer takes to stop. Only
    // m_shutdown brings the 2 second limit below.
    request.killGrace = std::numeric_limits<double>::infinity();
    request.shutdown = m_shutdown;
    request.shutdownKillGrace = 2.0;
    // A killed application must not leave the packer writing on.
    request.diesWithCaller = true;

    // The review state goes with the old record. A leftover acknowledgement would otherwise count
    // for the new archive, and a leftover m_cleanupFinished would make removalAllowed() refuse it.
    setCompleted(std::nullopt);
    m_cancellationRequested = false;
    m_reviewCleanup = false;
    m_cleanupAcknowledged = false;
    m_cleanupFinished = false;
    m_trashedURLs.clear();
    m_started = m_environment.now();
    // Set before publish(), so a listener that reacts to changed() cannot start a second export.
    m_busy = true;
    m_status = "Reading older session files and building your archive…";
    m_packerRunning = true;
    // A cancelled token stays cancelled, so each run needs a new one; with the old one, an export
    // after a cancelled export would be stopped at once.
    m_packerCancel = diskcore::CancellationToken();
    publish();

    m_jobs.run(
        [request, home = m_home](const diskcore::CancellationToken& token) {
            diskcore::ProcessResult result =
                diskcore::ChildProcessRunner::shared().run(request, token);
            PackerRun run;
            // A signal is folded into the exit code the way shells do it: signal 15 gives 128 + 15
            // = 143. Any signal is therefore nonzero and cannot pass for success.
            run.exitCode = result.exitedBySignal ? 128 + result.status : result.status;
            // What its receipt can list, counted once the files are read.
            run.inputFiles = run.exitCode == 0 ? diskcore::ConversationExport::packerInputFiles(home) : 0;
            return run;
        },
        [this, destination, cutoff](const JobOutcome<PackerRun>& outcome) {
            m_packerRunning = false;
            if (m_staging) {
                // The packer's output goes to this log, so it is closed only now that the run is
                // over.
                m_staging->closeLog();
            }
            if (outcome.error && !m_cancellationRequested) {
                // The program could not be launched.
                m_status = kCouldNotStart;
                failExport(kCouldNotStart);
                return;
            }
            // Without a value the default exit code is -1. That happens here after a cancellation,
            // which finishPacker() tests before it looks at the code.
            finishPacker(outcome.value.value_or(PackerRun{}), destination, cutoff);
        },
        {}, m_packerCancel);
}

void ConversationArchiveModel::cancelExport() {
    if (!m_busy) {
        return;
    }
    // The flag is needed beside the token: a packer that finishes before the signal reaches it
    // still returns 0, and finishPacker() then drops its archive instead of publishing it.
    m_cancellationRequested = true;
    m_status = "Stopping export…";
    if (m_packerRunning) {
        m_packerCancel.cancel();
    }
    publish();
}

void ConversationArchiveModel::finishPacker(const PackerRun& run, const std::string& destination,
                                            diskcore::Date cutoff) {
    // Cancellation is tested first because a packer stopped by a signal also returns a nonzero
    // code, which would otherwise be shown as a failure.
    if (m_cancellationRequested) {
        return endExport(kCancelled);
    }
    if (run.exitCode != 0) {
        return failExport(m_staging && m_staging->packerRanOutOfSpace() ? kDestinationFull
                                                                       : kPackerFailed);
    }
    diskcore::ConversationArchiveReceipt receipt;
    int64_t bytes = 0;
    try {
        // The number of input files counted after the run goes along as a bound on what the
        // receipt may list.
        receipt = diskcore::ConversationArchiveReceipt::read(m_staging->receiptPath(), run.inputFiles);
        // A run without conversations ends normally: m_exportFailed stays false, nothing is
        // published, and endExport() removes the staging folder.
        if (receipt.sessions < 1) {
            return endExport(kNothingFound);
        }
        bytes = m_staging->archiveSize();
        // Done while the archive is still in the staging folder, before it appears at the
        // destination.
        m_staging->restrictArchive();
        diskcore::ArchivePublisher::publish(
            m_staging->folder(), diskcore::ConversationExportStaging::kArchive, destination);
    } catch (const EngineError& error) {
        logFailure(lcAISessions, "Could not finish the conversation archive");
        return failExport(finishingFailure(error));
    } catch (const std::exception&) {
        logFailure(lcAISessions, "Could not finish the conversation archive");
        return failExport(kCouldNotFinish);
    }
    // The archive is at its destination now, but m_busy stays set until the verification returns,
    // so no removal or new export can start in between.
    m_status = "Archive saved. Verifying its contents and original session files…";
    publish();
    verify(std::move(receipt), destination, bytes, cutoff);
}

void ConversationArchiveModel::verify(diskcore::ConversationArchiveReceipt receipt,
                                      std::string destination, int64_t bytes,
                                      diskcore::Date cutoff) {
    std::string home = m_home;
    m_jobs.run(
        [receipt, destination, cutoff, home](const diskcore::CancellationToken&) {
            return ArchiveCleanupVerifier::prepare(receipt, destination, cutoff, home);
        },
        [this, receipt, destination,
         bytes](const JobOutcome<diskcore::VerifiedArchiveCleanup>& outcome) {
            // Only an invalid ZIP fails the export here. After any other error the archive still
            // counts as finished, but without a cleanup record.
            if (outcome.error && isInvalidZip(outcome.error)) {
                // A broken archive is never offered as a finished export.
                return failExport(sentence(outcome.error));
            }
            diskcore::Date now = m_environment.now();
            Completed completed;
            completed.receipt = receipt;
            completed.url = destination;
            completed.bytes = bytes;
            // Covers packing and verification together: started at 10:00:00 and verified at
            // 10:01:30 gives 90 seconds. Without a start time it is 0.
            completed.elapsed = now.secondsSince(m_started.value_or(now));
            // Empty when the verification failed, and removalAllowed() then refuses to move any
            // original.
            completed.cleanup = outcome.value;
            setCompleted(std::move(completed));
            endExport(outcome.value
                          ? "Archive verified. Review originals separately if you want to clean up."
                          : "Archive saved, but original cleanup could not be verified. Your "
                            "originals are unchanged.");
        });
}

void ConversationArchiveModel::failExport(std::string status) {
    // Set before endExport(), which publishes, so listeners see the failure together with its
    // sentence.
    m_exportFailed = true;
    endExport(std::move(status));
}

// Success, cancellation and failure after the start all end here, so the staging folder goes in
// each case. m_exportFailed is left alone: exportTo() cleared it, and only failExport() sets it
// again.
void ConversationArchiveModel::endExport(std::string status) {
    m_status = std::move(status);
    m_packerRunning = false;
    m_busy = false;
    if (m_staging) {
        m_staging->remove();
        m_staging.reset();
    }
    publish();
}

// Each verified record allows one removal. m_cleanupFinished is set even after a removal that
// failed, so another attempt needs a new export.
bool ConversationArchiveModel::removalAllowed() const {
    return !m_busy && !m_cleanupFinished && m_cleanupAcknowledged && m_completed &&
           m_completed->cleanup;
}

void ConversationArchiveModel::trashVerifiedOriginals() {
    if (!removalAllowed()) {
        return;
    }
    std::string count =
        LocaleFormat::grouped(static_cast<int64_t>(m_completed->cleanup->items.size()));
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = "Move " + count + " original session files to Trash?";
    alert.informative =
        "The compact archive keeps conversations, not full resumable histories. Tool payloads, "
        "attachments, reasoning and unsupported records are omitted. Close sessions using these "
        "files "
        "before continuing. The archive and every original will be checked again. Trash continues "
        "to "
        "use disk space until you empty it yourself.";
    alert.buttons = {"Keep Originals", "Move Originals to Trash"};
    // Only the second button, index 1, moves anything. Any other answer, or having no platform to
    // ask, keeps the originals.
    if (!m_environment.platform || m_environment.platform->showAlert(alert) != 1) {
        return;
    }
    // The alert's event loop may have let other work start: check again.
    if (!removalAllowed()) {
        return;
    }
    // Keeps the record in place as well: while busy, setProvider() and setBefore() do not clear
    // m_completed.
    m_busy = true;
    m_started = m_environment.now();
    m_status = "Rechecking the archive and each original…";
    m_home = m_environment.home();
    publish();
    // The job gets its own copy, so the worker does not read m_completed while the interface
    // thread may change it.
    diskcore::VerifiedArchiveCleanup record = *m_completed->cleanup;
    std::string home = m_home;
    m_jobs.run(
        [record = std::move(record), home](const diskcore::CancellationToken&) {
            return CleanupRecord(std::make_shared<const diskcore::VerifiedArchiveCleanup>(
                ArchiveCleanupVerifier::validate(record, home)));
        },
        [this](const JobOutcome<CleanupRecord>& outcome) {
            // The whole record is validated before the first move, so a failure here means that
            // nothing has moved.
            if (!outcome.value) {
                return endRemoval(0, sentence(outcome.error));
            }
            m_trashedURLs.clear();
            publish();
            const CleanupRecord& record = *outcome.value;
            // Starts the chain at the first item with the archive identity from the validated
            // record and a count of 0.
            recheckItem(0, record, record->archiveIdentity, 0);
        });
}

// Each original's jobs share the one record and read their item in place:
// a removal of N originals copies no record, only the archive's identity.
void ConversationArchiveModel::recheckItem(size_t index, CleanupRecord record,
                                           diskcore::ArchivedSource archiveIdentity, size_t moved) {
    // Index and count go up together. With two originals the calls are recheckItem(0),
    // moveItem(0), recheckItem(1), moveItem(1) and recheckItem(2), which ends with 2 moved. Each
    // step only queues a job and returns, so a long list does not deepen the stack.
    if (index >= record->items.size()) {
        return endRemoval(moved, std::nullopt);
    }
    std::string home = m_home;
    m_jobs.run(
        [record, archiveIdentity, index, home](const diskcore::CancellationToken&) {
            // The archive is checked before every original, not just once, because it is the copy
            // that remains. If this throws, the original is not examined and stays where it is.
            diskcore::ArchivedSource refreshed =
                ArchiveCleanupVerifier::validateArchiveIdentity(*record, archiveIdentity);
            ArchiveCleanupVerifier::validateItem(record->items[index], home);
            return refreshed;
        },
        [this, record, index, moved](const JobOutcome<diskcore::ArchivedSource>& outcome) {
            if (!outcome.value) {
                // What the Trash left there after a failed check was moved.
                const bool left = diskcore::FreedesktopTrash::leftInTrash(outcome.error);
                return endRemoval(moved + (left ? 1 : 0), sentence(outcome.error));
            }
            moveItem(index, record, *outcome.value, moved);
        });
}

void ConversationArchiveModel::moveItem(size_t index, CleanupRecord record,
                                        diskcore::ArchivedSource archiveIdentity, size_t moved) {
    // The job uses this pointer on a worker thread, so a trash given by the environment must live
    // until the job ends.
    diskcore::TrashMover* trash =
        m_environment.trash ? m_environment.trash : &diskcore::FreedesktopTrash::standard();
    // The last identity check and the move share one job: nothing of the
    // run happens between them, and the Trash compares once more on the
    // folder's descriptor right before it renames.
    m_jobs.run(
        [record, index, trash](const diskcore::CancellationToken&) {
            return ArchiveCleanupVerifier::moveToTrash(record->items[index], *trash);
        },
        [this, index, record, archiveIdentity = std::move(archiveIdentity),
         moved](const JobOutcome<std::string>& outcome) mutable {
            if (!outcome.value) {
                // What the Trash left there after a failed check was moved.
                const bool left = diskcore::FreedesktopTrash::leftInTrash(outcome.error);
                return endRemoval(moved + (left ? 1 : 0), sentence(outcome.error));
            }
            // An empty path still counts as a moved file but is not listed, so m_trashedURLs can
            // be shorter than the count in the status.
            if (!outcome.value->empty()) {
                m_trashedURLs.push_back(*outcome.value);
            }
            publish();
            // The identity confirmed for this original becomes the one the next check compares
            // against.
            recheckItem(index + 1, std::move(record), std::move(archiveIdentity), moved + 1);
        });
}

// The listener is told whenever at least one file moved, even if the run then failed, since the
// session inventory has changed. If the third of five originals fails and stays in place, the
// count is 2 and the status says the rest remain.
void ConversationArchiveModel::endRemoval(size_t moved, std::optional<std::string> failure) {
    std::string count = LocaleFormat::grouped(static_cast<int64_t>(moved));
    if (!failure) {
        notifyOriginalsMoved();
        m_status = count +
                   " originals moved to Trash. Your verified archive is saved. Space is freed only "
                   "when Trash is emptied.";
    } else {
        if (moved > 0) {
            notifyOriginalsMoved();
            m_status = "Stopped after " + count +
                       " files moved to Trash. The rest remain in place. " + *failure +
                       " Export remaining originals again to start a new review.";
        } else {
            m_status = "Nothing moved. " + *failure + " Export again to start a new review.";
        }
    }
    // Set on every ending. The checks behind the record are used up, which is why the failure
    // sentences ask for another export.
    m_cleanupFinished = true;
    m_reviewCleanup = false;
    m_busy = false;
    publish();
}

}  // namespace zizarer
