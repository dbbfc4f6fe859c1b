// SPDX-License-Identifier: MIT
// Moving verified originals to the Trash: any change to an original, before
// the last check or inside the window between it and the move, keeps it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "aisessions/ArchiveFixture.h"
#include "diskcore/aisessions/ArchiveCleanupVerifier.h"
#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "history/HistoryFixtures.h"
#include "support/EngineErrorOf.h"
#include "support/FaultyFileLayer.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Prepares a cleanup from a fixture's receipt and archive, then moves single items to a Trash kept
// inside the same fixture. One table of changes drives both refusal tests: a change is applied
// directly after `prepare`, or handed to a file layer that applies it when the Trash asks for its
// rename. Each round builds its own fixture, because the changes alter or rename files and folders
// for good.
const Date kCutoff = Date::fromUnix(1'800'000'000.0);

// Runs a change right before the Trash renames the item: inside the window
// between the last identity check and the move.
class ChangeBeforeRename final : public ForwardingFileLayer {
public:
    std::function<void()> change;
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        if (change) {
            // Taken out and cleared before it runs, so it fires for one rename only and any later
            // rename through this layer goes ahead undisturbed. A moved-from `std::function` has
            // an unspecified value, so the explicit null is needed.
            auto once = std::move(change);
            change = nullptr;
            once();
        }
        return ForwardingFileLayer::renameAt(fromDirFd, from, toDirFd, to, flags);
    }
};

FreedesktopTrashOptions options(const ArchiveFixture& f, FileLayer* layer) {
    FreedesktopTrashOptions o;
    o.homeTrash = f.dir.path("xdg/Trash");
    o.uid = ::getuid();
    // Every path gets the fixture's root as its top directory, whatever the real mounts are. The
    // root is captured by value, so the callback does not depend on `f`.
    o.topDirectory = [root = f.dir.root()](const std::string&) { return root; };
    o.now = [] { return Date::fromUnix(1'750'000'000.0); };
    o.layer = layer;
    return o;
}

// `lstat` does not follow a final link, so a link at the path counts as present even if its target
// is gone.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

struct Change {
    const char* name;
    std::function<void(ArchiveFixture&, const std::string& path)> apply;
};

// The changes defeat simpler checks: the equal copy has the same bytes but another inode, the link
// still leads to the original file, and with a linked folder even `lstat` on the path reports the
// original inode.
std::vector<Change> changes() {
    return {
        {"appended to", [](ArchiveFixture&,
                           const std::string& path) { std::ofstream(path, std::ios::app) << "+"; }},
        {"replaced by an equal copy",
         [](ArchiveFixture& f, const std::string& path) {
             // Written while the original still exists, so the two cannot share an inode.
             f.dir.write("copy", readFile(path));
             ::rename(f.dir.path("copy").c_str(), path.c_str());
         }},
        {"made a link",
         [](ArchiveFixture& f, const std::string& path) {
             ::rename(path.c_str(), f.dir.path("moved").c_str());
             ::symlink(f.dir.path("moved").c_str(), path.c_str());
         }},
        {"under a folder made a link",
         [](ArchiveFixture& f, const std::string& path) {
             // Cuts at the last slash, so `/r/p/b.jsonl` gives `/r/p`. The file itself is not
             // touched, only the way to it.
             std::string folder = path.substr(0, path.rfind('/'));
             ::rename(folder.c_str(), f.dir.path("realfolder").c_str());
             ::symlink(f.dir.path("realfolder").c_str(), folder.c_str());
         }},
    };
}

}  // namespace

TEST(ArchivedOriginalRemoval, MovesAnUnchangedOriginalWithAValidTrashInfo) {
    ArchiveFixture f;
    auto cleanup = ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);
    FreedesktopTrash trash(options(f, nullptr));
    std::string trashed = ArchiveCleanupVerifier::moveToTrash(cleanup.items[0], trash);
    EXPECT_EQ(trashed, f.dir.path("xdg/Trash/files/a.jsonl"));
    EXPECT_FALSE(exists(f.originals[0]));
    std::string info = readFile(f.dir.path("xdg/Trash/info/a.jsonl.trashinfo"));
    EXPECT_NE(info.find("Path=" + FreedesktopTrash::percentEncoded(f.originals[0])),
              std::string::npos);
}

TEST(ArchivedOriginalRemoval, AChangeBetweenExportAndRemovalKeepsTheOriginal) {
    for (const Change& change : changes()) {
        ArchiveFixture f;
        auto cleanup = ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);
        // Read before the change, so the last check can show that a refused move leaves the
        // archive's bytes alone.
        std::string archiveBefore = readFile(f.archive);
        FreedesktopTrash trash(options(f, nullptr));
        change.apply(f, f.originals[1]);
        EngineError error =
            errorOfCall([&] { ArchiveCleanupVerifier::moveToTrash(cleanup.items[1], trash); });
        EXPECT_TRUE(isError(error, ArchiveCleanupError::changed))
            << change.name << ": " << error.message();
        EXPECT_EQ(error.message(),
                  "The archive or an original has changed since export. Export again before "
                  "cleaning up.");
        EXPECT_TRUE(exists(f.originals[1])) << change.name;
        EXPECT_FALSE(exists(f.dir.path("xdg/Trash/files/b.jsonl"))) << change.name;
        EXPECT_EQ(readFile(f.archive), archiveBefore);
    }
}

TEST(ArchivedOriginalRemoval, AChangeInsideTheCheckToMoveWindowKeepsTheOriginal) {
    for (const Change& change : changes()) {
        ArchiveFixture f;
        auto cleanup = ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);
        ChangeBeforeRename layer;
        FreedesktopTrash trash(options(f, &layer));
        // The first original moves normally; the second changes in the window.
        ASSERT_NO_THROW(ArchiveCleanupVerifier::moveToTrash(cleanup.items[0], trash));
        // Armed only after the first item has moved, or that item's rename would use up the one
        // change.
        layer.change = [&] { change.apply(f, f.originals[1]); };
        EngineError error =
            errorOfCall([&] { ArchiveCleanupVerifier::moveToTrash(cleanup.items[1], trash); });
        EXPECT_TRUE(isError(error, ArchiveCleanupError::changed))
            << change.name << ": " << error.message();
        // A refusal this late must leave neither half of the second item's Trash entry, while the
        // pair of the first, moved earlier, stays.
        EXPECT_FALSE(exists(f.dir.path("xdg/Trash/files/b.jsonl"))) << change.name;
        EXPECT_FALSE(exists(f.dir.path("xdg/Trash/info/b.jsonl.trashinfo"))) << change.name;
        EXPECT_TRUE(exists(f.dir.path("xdg/Trash/files/a.jsonl"))) << change.name;
        EXPECT_TRUE(exists(f.dir.path("xdg/Trash/info/a.jsonl.trashinfo"))) << change.name;
    }
}
