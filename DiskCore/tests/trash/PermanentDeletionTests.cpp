// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "diskcore/foundation/Error.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// lstat looks at the name itself, so a dangling link still counts as existing and an absence
// proves the entry is gone, not just its target. An lstat failure of whatever cause reads as
// absent.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Describes a link as itself, because lstat does not follow it. Tests take the identity first,
// change the item, then hand the old identity to remove.
FileIdentity fullIdentityOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return FileIdentity::full(status);
}

// Turns a refusal into text: the EngineError's message, or an empty string when the body returns
// normally. Unrelated exception types pass through and fail the test.
std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const EngineError& error) {
        return error.message();
    }
    return "";
}

}  // namespace

TEST(PermanentDeletion, RemovesATreeAndCountsEveryEntry) {
    TempDir dir;
    dir.write("project/node_modules/a/index.js", "a");
    dir.write("project/node_modules/a/lib/deep/x.js", "x");
    dir.write("project/node_modules/.bin/tool", "t");
    dir.mkdir("project/node_modules/empty");
    // A neighbour outside the target, which has to survive the removal.
    dir.write("project/package.json", "{}");
    const std::string target = dir.path("project/node_modules");
    // Entries: a, a/index.js, a/lib, a/lib/deep, a/lib/deep/x.js, .bin,
    // .bin/tool, empty, and the folder itself.
    EXPECT_EQ(PermanentDeletion::remove(target, fullIdentityOf(target)).removed, 9);
    EXPECT_FALSE(exists(target));
    EXPECT_TRUE(exists(dir.path("project/package.json")));
}

TEST(PermanentDeletion, NeverFollowsALinkInsideTheItem) {
    TempDir dir;
    dir.write("outside/keep.txt", "keep");
    dir.write("cache/entry", "e");
    dir.symlink(dir.path("outside"), "cache/link-to-folder");
    dir.symlink(dir.path("outside/keep.txt"), "cache/link-to-file");
    // The count is entry, the two links and cache itself: a link is one entry, whatever it points
    // to. With nullopt there is no recorded identity to compare.
    EXPECT_EQ(PermanentDeletion::remove(dir.path("cache"), std::nullopt).removed, 4);
    EXPECT_FALSE(exists(dir.path("cache")));
    EXPECT_TRUE(exists(dir.path("outside/keep.txt")));
}

TEST(PermanentDeletion, RefusesALinkOnTheWayOrAChangedItem) {
    TempDir dir;
    dir.write("real/cache/entry", "e");
    dir.symlink(dir.path("real"), "via");
    const std::string real = dir.path("real/cache");
    // Taken through the real path, so it also fits the folder that via/cache leads to. The first
    // refusal below can therefore only come from the link on the way.
    const FileIdentity identity = fullIdentityOf(real);

    // A folder on the way swapped for a link: the walk to the parent stops.
    EXPECT_FALSE(messageOf([&] { PermanentDeletion::remove(dir.path("via/cache"), identity); }).empty());
    EXPECT_TRUE(exists(dir.path("real/cache/entry")));

    // The item itself swapped for a link to a folder of the same content.
    dir.write("other/entry", "e");
    // A rename keeps the folder's inode, so the original lives on as "moved" while its old path is
    // free for the link.
    ASSERT_EQ(::rename(real.c_str(), dir.path("moved").c_str()), 0);
    dir.symlink(dir.path("other"), "real/cache");
    EXPECT_EQ(messageOf([&] { PermanentDeletion::remove(real, identity); }), PermanentDeletion::kChanged);
    EXPECT_TRUE(exists(dir.path("other/entry")));
    EXPECT_TRUE(exists(dir.path("moved/entry")));
}

TEST(PermanentDeletion, AFileThatGrewIsKept) {
    TempDir dir;
    dir.write("cache.bin", "1234");
    const std::string path = dir.path("cache.bin");
    const FileIdentity identity = fullIdentityOf(path);
    {
        // The inner scope closes the stream, so the four added bytes are in the file before remove
        // looks at it. The inode stays the same while the size goes from 4 to 8, so matching the
        // inode alone would not notice.
        std::ofstream more(path, std::ios::app);
        more << "5678";
    }
    EXPECT_EQ(messageOf([&] { PermanentDeletion::remove(path, identity); }), PermanentDeletion::kChanged);
    EXPECT_TRUE(exists(path));
}

TEST(PermanentDeletion, CancellationStopsBeforeTheNextFolder) {
    TempDir dir;
    dir.write("cache/a/file", "a");
    CancellationToken cancel;
    // Cancelling before the call leaves no race: the outcome does not depend on how fast the
    // removal runs.
    cancel.cancel();
    EXPECT_THROW(PermanentDeletion::remove(dir.path("cache"), std::nullopt, cancel), CancelledError);
    EXPECT_TRUE(exists(dir.path("cache/a/file")));
}

TEST(PermanentDeletion, NeverEntersAnotherMountAndSaysWhatWentBeforeIt) {
    // A tmpfs (another device) and a bind mount of a folder of the same
    // device: neither is entered, and the folders above them stay.
    struct Case {
        const char* name;
        // Called inside the private namespace, after the folders exist, because the mount point
        // must be there to mount on.
        std::function<void(const TempDir&)> mount;
    };
    const Case cases[] = {
        {"tmpfs", [](const TempDir& dir) { mountTmpfs(dir.path("cache/mounted")); }},
        {"bind mount on the same device", [](const TempDir& dir) { bindMount(dir.path("elsewhere"), dir.path("cache/mounted")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("cache/plain", "p");
        dir.mkdir("cache/mounted");
        dir.mkdir("elsewhere");
        // Folders beside the mount point, whichever order the listing gives,
        // still go: only the folders holding the mount point stay.
        for (const char* sibling : {"cache/a/inner/file", "cache/m/file", "cache/z/file"}) {
            dir.write(sibling, "s");
        }
        // The findings leave the namespace as one string and are compared outside it. No string at
        // all means the namespace was refused, and the test is skipped.
        auto seen = inPrivateMountNamespace([&]() -> std::string {
            c.mount(dir);
            // Written after mounting, so the file lands in the mounted file system and not in the
            // folder it covers. For the bind mount that is "elsewhere".
            std::ofstream(dir.path("cache/mounted/precious")) << "keep";
            auto removal = PermanentDeletion::remove(dir.path("cache"), std::nullopt);
            std::string left;
            for (const char* entry : {"cache/plain", "cache/a", "cache/m", "cache/z"}) {
                // Collects only the siblings that survived, so the expected text ends right after
                // its last bar.
                left += exists(dir.path(entry)) ? std::string(" left ") + entry : "";
            }
            return std::to_string(removal.removed) + "|" + removal.keptPart.value_or("complete") + "|" +
                   (exists(dir.path("cache/mounted/precious")) ? "kept" : "gone") + "|" + left;
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        // plain, a, a/inner, a/inner/file, m, m/file, z, z/file.
        EXPECT_EQ(*seen, "8|" + PermanentDeletion::otherVolumeMessage("cache", dir.path("cache/mounted")) + "|kept|");
        // A bind mount writes into an ordinary folder that can still be checked outside the
        // namespace. The tmpfs case puts nothing there.
        if (std::string(c.name) != "tmpfs") {
            EXPECT_TRUE(exists(dir.path("elsewhere/precious"))) << "the bind mount's source kept its file";
        }
    }
}

TEST(PermanentDeletion, AnItemThatIsAMountPointIsKeptWhole) {
    TempDir dir;
    dir.mkdir("elsewhere");
    dir.write("elsewhere/file", "f");
    dir.mkdir("node_modules");
    auto seen = inPrivateMountNamespace([&]() -> std::string {
        bindMount(dir.path("elsewhere"), dir.path("node_modules"));
        // A mount point as the item itself makes remove throw, whereas one deeper inside is
        // reported through keptPart beside a count.
        std::string message = messageOf([&] { PermanentDeletion::remove(dir.path("node_modules"), std::nullopt); });
        return message + "|" + (exists(dir.path("node_modules/file")) ? "kept" : "gone");
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, PermanentDeletion::otherVolumeMessage("node_modules", dir.path("node_modules")) + "|kept");
}
