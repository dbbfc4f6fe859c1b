// SPDX-License-Identifier: MIT
// The reviewed removal of archived originals through the real model, timed
// from the owner's confirmation to the end of the run, for growing numbers
// of originals:   archive_removal_bench [originals...]   (default 500 2000 8000)
// Each original is a small transcript under a temporary home; the archive is
// a plain file beside it (the removal re-hashes it, it does not unzip it);
// the Trash is a folder the originals are renamed into. A removal whose cost
// per original grows with their number is quadratic.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/aisessions/ArchiveCleanupVerifier.h"
#include "diskcore/foundation/Date.h"
#include "model/aiSessions/ConversationArchiveModel.h"

namespace {

// Says yes to the confirmation.
class ConfirmingPlatform : public zizarer::HeadlessPlatform {
public:
    size_t showAlert(const zizarer::AlertRequest&) override { return 1; }
};

// Renames each original into one folder; the identity checks before it are
// the verifier's own.
class FolderTrash : public diskcore::TrashMover {
public:
    explicit FolderTrash(std::string folder) : m_folder(std::move(folder)) {}
    std::string moveToTrash(const std::string& path,
                            std::optional<diskcore::FileIdentity>) override {
        const std::string target = m_folder + "/" + std::to_string(++m_count) + ".jsonl";
        if (::rename(path.c_str(), target.c_str()) != 0) {
            throw diskcore::EngineError::posix(errno, path);
        }
        return target;
    }

private:
    std::string m_folder;
    int m_count = 0;
};

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

double timeRemoval(int originals) {
    QTemporaryDir root;
    char resolved[PATH_MAX];
    const std::string base = ::realpath(root.path().toUtf8().constData(), resolved);
    const std::string home = base + "/home";
    const std::string trashFolder = base + "/trash";
    std::filesystem::create_directories(trashFolder);
    const std::string archive = base + "/out/Conversations.zip";
    write(archive, std::string(4096, 'z'));

    diskcore::VerifiedArchiveCleanup cleanup;
    cleanup.archive = archive;
    struct stat status {};
    ::lstat(archive.c_str(), &status);
    cleanup.archiveIdentity = diskcore::ArchivedSource::of(archive, status);
    cleanup.archiveDigest =
        diskcore::ArchiveCleanupVerifier::digest(archive, cleanup.archiveIdentity);
    for (int i = 0; i < originals; ++i) {
        const std::string path = home + "/.claude/projects/-home-me-work-project" +
                                 std::to_string(i % 50) + "/" + std::to_string(100000 + i) +
                                 "-aaaa-bbbb-cccc-dddddddddddd.jsonl";
        write(path, "{\"type\":\"user\",\"message\":\"" + std::to_string(i) + "\"}\n");
        ::lstat(path.c_str(), &status);
        diskcore::VerifiedArchiveCleanup::Item item;
        item.source = diskcore::ArchivedSource::of(path, status);
        item.digest = diskcore::ArchiveCleanupVerifier::digest(path, item.source);
        cleanup.items.push_back(std::move(item));
    }

    ConfirmingPlatform platform;
    FolderTrash trash(trashFolder);
    zizarer::ConversationArchiveEnvironment environment;
    environment.home = [home] { return home; };
    environment.trash = &trash;
    environment.platform = &platform;
    zizarer::ConversationArchiveModel model([] {}, environment);
    zizarer::ConversationArchiveModel::PreviewState state;
    state.completed.emplace();
    state.completed->url = archive;
    state.completed->cleanup = std::move(cleanup);
    state.reviewCleanup = true;
    state.cleanupAcknowledged = true;
    model.showPreview(std::move(state));

    const double start = diskcore::monotonicSeconds();
    model.trashVerifiedOriginals();
    while (model.busy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double seconds = diskcore::monotonicSeconds() - start;
    if (model.trashedURLs().size() != static_cast<size_t>(originals)) {
        std::fprintf(stderr, "removal stopped: %s\n", model.status().c_str());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: archive_removal_bench [ORIGINALS...]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    std::vector<int> sizes;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(static_cast<int>(values.whole("ORIGINALS", argv[i], 1, 10'000'000)));
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QCoreApplication app(argc, argv);
    if (sizes.empty()) {
        sizes = {500, 2000, 8000};
    }
    for (int originals : sizes) {
        const double seconds = timeRemoval(originals);
        std::printf("%d originals: %.2f s, %.1f us per original\n", originals, seconds,
                    seconds / originals * 1e6);
    }
    return 0;
}
