// SPDX-License-Identifier: MIT
// The whole road of a removal on a real disk: the preflight, then the move to
// the Trash, with mounts made in a private mount namespace. Each case says
// whether the item was refused (and why) or moved, what the Trash holds
// afterwards, and whether every mount made for it is still where it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diskcore/cleanup/CleanupPreflight.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "support/FakeProcessSources.h"
#include "support/PrivateMounts.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Replaces each match from left to right and goes on searching behind the inserted text, so a
// replacement that contains `from` is not replaced again. `from` must not be empty: an empty
// string matches at every position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The mount table as this process sees it, so inside a private namespace it shows the mounts made
// there. Each line holds the mount's id and mount point, so comparing the whole text reveals a
// mount that was moved along with a folder as well as one that is gone.
std::string mountTable() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every name below `folder` (relative, sorted), "" when there is none.
std::string contents(const std::string& folder) {
    std::vector<std::string> names;
    // Held in a std::function because the lambda has to call itself for subfolders. The prefix
    // carries the relative path so far, so the names come out as "plain" and "plain/file".
    std::function<void(const std::string&, const std::string&)> walk =
        [&](const std::string& path, const std::string& prefix) {
            DIR* d = ::opendir(path.c_str());
            // A folder that cannot be opened adds nothing. A Trash that was never created
            // therefore reads the same as an empty one, which is what the refusal cases rely on.
            if (!d) {
                return;
            }
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") {
                    continue;
                }
                names.push_back(prefix + name);
                struct stat st {};
                // lstat keeps the walk from following links: a link to a folder is listed as a
                // name but not entered, so it can neither leave the tree nor loop.
                if (::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    walk(path + "/" + name, prefix + name + "/");
                }
            }
            ::closedir(d);
        };
    walk(folder, "");
    // readdir gives names in no fixed order, and the expected texts need one.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// One attempt to remove an item. With the preflight turned off, only the mover's own checks stand
// between the item and the Trash, which shows that they hold without help; scanRoot and
// regenerable are then not used.
struct Removal {
    std::string scanRoot;
    std::string item;
    bool regenerable = false;
    bool preflight = true;  // false: straight to the Trash mover
};

// Runs the preflight over `removal` and, when it passes, moves the item to
// `trash`. Answers "moved" or "refused: <message>".
std::string remove(const Removal& removal, FreedesktopTrash& trash) {
    try {
        if (removal.preflight) {
            // The scan is made anew for each attempt, because an earlier attempt of the same test
            // may have moved part of the tree.
            const ScanResult scan = scanFolder(removal.scanRoot);
            const int64_t id = nodeAt(scan, removal.item);
            // The process table and the command runner are fakes, so programs that happen to run
            // on the machine cannot decide whether the item counts as in use.
            FakeTable table;
            FakeRunner runner;
            CleanupActiveUse::Sources sources{table, runner, 1000, "/tmp"};
            std::set<int64_t> regenerable;
            if (removal.regenerable) {
                regenerable.insert(id);
            }
            CleanupPreflight::validate({id}, scan, {}, {}, regenerable, paths::homeDirectory(),
                                       CancellationToken(), sources);
        }
        // Reached when the preflight passed or was left out. The mover words its refusals
        // differently ("This item cannot be moved to the Trash" against "Refusing unsafe path"),
        // so the expected texts also tell which of the two stopped the item.
        trash.moveToTrash(removal.item);
        return "moved";
    } catch (const std::exception& error) {
        // Any other standard exception also ends up as "refused:", with its own text. A mistake in
        // the setup thus shows in the comparison and is not taken for an expected refusal.
        const auto* engine = dynamic_cast<const EngineError*>(&error);
        return "refused: " + (engine ? engine->message() : std::string(error.what()));
    }
}

// Builds a mover whose home Trash lies below the given folder, whatever HOME says, and whose clock
// stands still, so its results do not depend on the time of the run.
FreedesktopTrash trashIn(const std::string& home) {
    FreedesktopTrashOptions options;
    options.homeTrash = home + "/.local/share/Trash";
    options.uid = ::getuid();
    options.now = [] { return Date::fromUnix(1700000000.0); };
    return FreedesktopTrash(options);
}

// The user name the rules take for this process.
std::string userName() {
    struct passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "";
}

}  // namespace

// A folder with a mount point at or below it never moves: the mount would go
// into the Trash with it, and emptying the Trash would delete the mounted
// volume's files. The preflight and the mover both refuse, naming the mount.
TEST(RemovalSafety, MountsAtOrBelowAnItemAreRefused) {
    TempDir dir;
    dir.write("home/.keep", "");
    dir.write("proj/package.json", "{}");
    dir.write("proj/node_modules/left-pad/index.js", "x");
    dir.mkdir("proj/node_modules/.cache/shared");
    dir.write("proj/build/out.o", "x");
    dir.mkdir("proj/build/cache");
    dir.write("proj/plain/file", "x");
    dir.write("source/data", "volume data");
    dir.mkdir("proj/bound");
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        ::setenv("HOME", dir.path("home").c_str(), 1);
        mountTmpfs(dir.path("proj/node_modules/.cache/shared"));
        std::ofstream(dir.path("proj/node_modules/.cache/shared/volume-file")) << "v";
        bindMount(dir.path("source"), dir.path("proj/build/cache"));
        bindMount(dir.path("source"), dir.path("proj/bound"));
        // Taken after the test's own mounts and before the first attempt, so any later difference
        // comes from the removals.
        const std::string before = mountTable();
        FreedesktopTrash trash = trashIn(dir.path("home"));
        std::string out;
        // The items with a mount further down are tried with and without the preflight, so each of
        // the two checks has to refuse them alone. Being marked regenerable does not help
        // node_modules. The item bound is a mount point itself and not just the parent of one. The
        // last case, plain, has no mount and must move; without it the test would also pass if
        // everything were refused.
        const Removal cases[] = {
            {dir.path("proj"), dir.path("proj/node_modules"), true, true},
            {dir.path("proj"), dir.path("proj/node_modules"), false, false},
            {dir.path("proj"), dir.path("proj/build"), false, true},
            {dir.path("proj"), dir.path("proj/build"), false, false},
            {dir.path("proj"), dir.path("proj/bound"), false, false},
            {dir.path("proj"), dir.path("proj/plain"), false, true},
        };
        for (const Removal& removal : cases) {
            out += replaced(remove(removal, trash), dir.root(), "ROOT") + "\n";
        }
        // Only plain may be in the Trash. A refused item that had been moved in part would appear
        // here.
        out += "trash: " + contents(dir.path("home/.local/share/Trash/files")) + "\n";
        out += std::string("mounts unchanged: ") + (mountTable() == before ? "yes" : "no") + "\n";
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    // One line for each case, in the order of the table. The message names the mount and not just
    // the item, even when it lies two levels down, as .cache/shared does below node_modules.
    EXPECT_EQ(*seen,
              "refused: Refusing unsafe path ROOT/proj/node_modules: the mounted volume at "
              "ROOT/proj/node_modules/.cache/shared lies at or below it\n"
              "refused: This item cannot be moved to the Trash: the mounted volume at "
              "ROOT/proj/node_modules/.cache/shared lies at or below it.\n"
              "refused: Refusing unsafe path ROOT/proj/build: the mounted volume at "
              "ROOT/proj/build/cache lies at or below it\n"
              "refused: This item cannot be moved to the Trash: the mounted volume at "
              "ROOT/proj/build/cache lies at or below it.\n"
              "refused: This item cannot be moved to the Trash: the mounted volume at "
              "ROOT/proj/bound lies at or below it.\n"
              "moved\n"
              "trash: plain plain/file\n"
              "mounts unchanged: yes\n");
}

// A mount made below another view of the same folder counts too: the folder
// reached through a bind mount still holds the tmpfs mounted in its source.
TEST(RemovalSafety, MountsBelowAnotherViewOfTheItemAreRefused) {
    TempDir dir;
    dir.write("home/.keep", "");
    dir.write("real/cache/data", "x");
    dir.mkdir("real/cache/volume");
    dir.mkdir("view");
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        ::setenv("HOME", dir.path("home").c_str(), 1);
        bindMount(dir.path("real"), dir.path("view"));  // without the submount below
        // Made after the bind mount and below the source, so under view the folder cache/volume
        // looks like a plain empty folder. No mount point in the table starts with the path of
        // view/cache; the check has to relate the item to its other location, and the refusal
        // names the mount there.
        mountTmpfs(dir.path("real/cache/volume"));
        FreedesktopTrash trash = trashIn(dir.path("home"));
        std::string out =
            replaced(remove({dir.path("view"), dir.path("view/cache"), false, false}, trash),
                     dir.root(), "ROOT");
        out += "\ntrash: " + contents(dir.path("home/.local/share/Trash/files"));
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "refused: This item cannot be moved to the Trash: the mounted volume at "
              "ROOT/real/cache/volume lies at or below it.\ntrash: ");
}

// A run keeps the mount table instead of reading it for every item: a mount
// made, or removed, between two items of the run is still seen by the next
// item's safety check and by the Trash's own check, and the table is read
// again only then.
TEST(RemovalSafety, MountsMadeDuringARunAreSeenByItsNextChecks) {
    TempDir dir;
    dir.write("home/.keep", "");
    dir.write("proj/first/file", "x");
    dir.write("proj/cache/data", "x");
    dir.mkdir("proj/cache/volume");
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        ::setenv("HOME", dir.path("home").c_str(), 1);
        const ScanResult scan = scanFolder(dir.path("proj"));
        const std::string cache = dir.path("proj/cache");
        // A reference into the scan's nodes, so the scan has to live as long as the checks below
        // use it.
        const DiskNode& cacheNode = scan.nodes[static_cast<size_t>(nodeAt(scan, cache))];
        // Has to stay alive through all the steps: the checks share the mount table it keeps, and
        // currentSafety() is read through a pointer that needs an active scope.
        SharedEvidenceScope run;
        FreedesktopTrash trash = trashIn(dir.path("home"));
        // Prepares the mover for both items before anything is mounted, so what it learns here is
        // out of date by the time the second item is moved. The matching release comes after the
        // last check.
        trash.prepare({dir.path("proj/first"), cache});
        // The check's answer, then how often the run has read the table.
        auto safety = [&] {
            std::string answer = "passes";
            try {
                CleanupSafety::validate(cache, cacheNode, dir.path("proj"), false,
                                        dir.path("home"));
            } catch (const EngineError& error) {
                answer = "refused: " + error.message();
            }
            // The counter is read after the check, so it includes a reading that the check itself
            // caused.
            const int reads = SharedEvidenceScope::currentSafety()->mountTableReads();
            return answer + " (reads " + std::to_string(reads) + ")\n";
        };
        // The first check reads the table once, and the move and the second check do with that
        // copy. The new mount forces a second reading, which the refused move then shares. The
        // unmount forces the third, and the same folder passes again. A count that grew at every
        // step would mean that nothing is kept; one that stayed at 1 would mean that the mount
        // goes unseen.
        std::string out = safety();
        out += remove({dir.path("proj"), dir.path("proj/first"), false, false}, trash) + "\n";
        out += safety();
        mountTmpfs(dir.path("proj/cache/volume"));
        out += safety();
        out += remove({dir.path("proj"), cache, false, false}, trash) + "\n";
        // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so
        // the next check sees the change without waiting. If it fails, the returned text cannot
        // match the expected one and the test fails.
        if (::umount2(dir.path("proj/cache/volume").c_str(), MNT_DETACH) != 0) {
            return std::string("umount failed");
        }
        out += safety();
        trash.release();
        return replaced(out, dir.root(), "ROOT");
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "passes (reads 1)\n"
              "moved\n"
              "passes (reads 1)\n"
              "refused: Refusing unsafe path ROOT/proj/cache: the mounted volume at "
              "ROOT/proj/cache/volume lies at or below it (reads 2)\n"
              "refused: This item cannot be moved to the Trash: the mounted volume at "
              "ROOT/proj/cache/volume lies at or below it.\n"
              "passes (reads 3)\n");
}

// The home folder, and every protected place, is known by device and inode:
// reached through a symbolic link or a bind mount it is still refused.
// Credential stores refuse the folders that hold them; the owner's image-based
// home and removable media are not system places.
TEST(RemovalSafety, ProtectedPlacesAreKnownByIdentity) {
    TempDir dir;
    dir.write("realhome/notes.txt", "x");
    dir.write("realhome/.config/gh/hosts.yml", "token");
    dir.write("realhome/.config/app/settings", "x");
    dir.write("realhome/.local/share/keyrings/login.keyring", "k");
    dir.write("realhome/.local/share/kwalletd/kdewallet.kwl", "k");
    dir.write("realhome/.config/gcloud/credentials.db", "k");
    dir.write("realhome/.azure/msal_token_cache.json", "k");
    dir.write("realhome/.pki/nssdb/cert9.db", "k");
    // Credential stores outside the home: a project and another person's folder hold one each, so
    // the rule cannot depend on the path of the home alone. The siblings src and other have none
    // and must stay movable.
    dir.write("work/proj/.docker/config.json", "k");
    dir.write("work/proj/src/main.c", "x");
    dir.write("work/bob/.config/gh/hosts.yml", "token");
    dir.write("work/bob/.config/other/x", "x");
    dir.mkdir("work/rootview");
    // HOME will name this link while the items are given by their real path, so comparing the two
    // strings would not recognise the home.
    dir.symlink(dir.path("realhome"), "homelink");
    const std::string user = userName();
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        ::setenv("HOME", dir.path("homelink").c_str(), 1);
        // Shows the whole temporary folder a second time inside itself, which gives realhome a
        // further path with the same device and inode.
        bindMount(dir.root(), dir.path("work/rootview"));
        FreedesktopTrash trash = trashIn(dir.path("realhome"));
        std::string out;
        auto run = [&](const std::string& root, const std::string& item) {
            out += replaced(remove({root, item, false, true}, trash), dir.root(), "ROOT") + "\n";
        };
        // The home by its real path, then the same folder through the bind mount. Neither string
        // equals HOME.
        run(dir.root(), dir.path("realhome"));
        run(dir.path("work/rootview"), dir.path("work/rootview/realhome"));
        // The folder .config is refused for the gh folder in it, and .local/share for its
        // keyrings. From here to work/bob/.config each item either is a credential store or holds
        // one somewhere below.
        run(dir.path("realhome"), dir.path("realhome/.config"));
        run(dir.path("realhome"), dir.path("realhome/.local/share"));
        run(dir.path("realhome"), dir.path("realhome/.local/share/kwalletd"));
        run(dir.path("realhome"), dir.path("realhome/.config/gcloud"));
        run(dir.path("realhome"), dir.path("realhome/.azure"));
        run(dir.path("realhome"), dir.path("realhome/.pki"));
        run(dir.path("work"), dir.path("work/proj"));
        run(dir.path("work"), dir.path("work/bob"));
        run(dir.path("work/bob"), dir.path("work/bob/.config"));
        // The counterpart to the refusals: app, src and other lie right beside a credential store
        // but hold none, so they move. They show that the rule covers the stores and the folders
        // above them, not everything near them.
        run(dir.path("realhome"), dir.path("realhome/.config/app"));
        run(dir.path("work"), dir.path("work/proj/src"));
        run(dir.path("work/bob/.config"), dir.path("work/bob/.config/other"));

        // An image-based system's home and the owner's removable media.
        mountTmpfs("/var");
        mountTmpfs("/run");
        ::mkdir("/var/home", 0755);
        ::mkdir(("/var/home/" + user).c_str(), 0700);
        ::mkdir(("/var/home/" + user + "/proj").c_str(), 0700);
        std::ofstream("/var/home/" + user + "/proj/old.log") << "x";
        ::mkdir("/var/home/someone", 0755);
        std::ofstream("/var/home/someone/old.log") << "x";
        ::mkdir("/run/media", 0755);
        ::mkdir(("/run/media/" + user).c_str(), 0750);
        ::mkdir(("/run/media/" + user + "/USB").c_str(), 0755);
        std::ofstream("/run/media/" + user + "/USB/old.iso") << "x";
        ::setenv("HOME", ("/var/home/" + user).c_str(), 1);
        // A second mover is needed because the home has changed: its home Trash lies on the new
        // /var.
        FreedesktopTrash imageTrash = trashIn("/var/home/" + user);
        auto runImage = [&](const std::string& root, const std::string& item) {
            // The user name differs between machines, so it is masked in the output. It is matched
            // together with the slash before it and the slash or colon after it; a bare
            // replacement would also hit a longer word that contains the name. The colon form is
            // for messages in which the user's folder ends the path, as in "/run/media/USER:
            // protected".
            out += replaced(replaced(remove({root, item, false, true}, imageTrash),
                                     "/" + user + "/", "/USER/"),
                            "/" + user + ":", "/USER:") +
                   "\n";
        };
        // In turn: a project in the owner's home moves, a file in someone else's home is refused,
        // a file on the owner's medium moves, and the folder that holds the owner's media is
        // refused. The prefix /var or /run alone therefore decides nothing.
        runImage("/var/home/" + user, "/var/home/" + user + "/proj");
        runImage("/var/home", "/var/home/someone/old.log");
        runImage("/run/media/" + user, "/run/media/" + user + "/USB/old.iso");
        runImage("/run/media", "/run/media/" + user);
        out += "trash: " + contents(dir.path("realhome/.local/share/Trash/files")) + "\n";
        out += "image trash: " + contents("/var/home/" + user + "/.local/share/Trash/files") + "\n";
        // The medium's file lies on the tmpfs at /run and the home on the one at /var, and a
        // rename cannot cross file systems. The item goes to the Trash folder at the top of its
        // own volume, whose name carries the user id, so it is looked for there and not in the
        // home Trash.
        out += "media trash: " + contents("/run/.Trash-" + std::to_string(::getuid()) + "/files");
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    // The common start of the preflight's refusals. Each expected line adds the path and the
    // reason, either a protected root or a credential store, so a refusal for the wrong reason
    // fails as well.
    const std::string refused = "refused: Refusing unsafe path ";
    EXPECT_EQ(
        *seen,
        refused + "ROOT/realhome: protected system or container root\n" +  //
            refused + "ROOT/work/rootview/realhome: protected system or container root\n" +
            refused + "ROOT/realhome/.config: a credential store or a folder that holds one\n" +
            refused +
            "ROOT/realhome/.local/share: a credential store or a folder that holds one\n" +
            refused +
            "ROOT/realhome/.local/share/kwalletd: a credential store or a folder that holds "
            "one\n" +
            refused +
            "ROOT/realhome/.config/gcloud: a credential store or a folder that holds one\n" +
            refused + "ROOT/realhome/.azure: a credential store or a folder that holds one\n" +
            refused + "ROOT/realhome/.pki: a credential store or a folder that holds one\n" +
            refused + "ROOT/work/proj: a credential store or a folder that holds one\n" + refused +
            "ROOT/work/bob: a credential store or a folder that holds one\n" + refused +
            "ROOT/work/bob/.config: a credential store or a folder that holds one\n" +
            "moved\nmoved\nmoved\n" +  //
            "moved\n" +                //
            refused + "/var/home/someone/old.log: protected system or container root\n" +
            "moved\n" +  //
            refused + "/run/media/USER: protected system or container root\n" +
            "trash: app app/settings other other/x src src/main.c\n"
            "image trash: proj proj/old.log\n"
            "media trash: old.iso");
}

// The duplicate search's rule knows the home by identity too.
TEST(RemovalSafety, DuplicateSearchKnowsTheHomeThroughALink) {
    TempDir dir;
    dir.mkdir("realhome/docs");
    dir.symlink(dir.path("realhome"), "homelink");
    dir.write("realhome/.config/gh/hosts.yml", "token");
    // Nothing is mounted here, but the case still runs through the namespace helper and is skipped
    // where that is not allowed.
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        ::setenv("HOME", dir.path("homelink").c_str(), 1);
        std::string out;
        // The home is sensitive although HOME names it through the link, and .config is sensitive
        // for the gh folder inside it. The folder docs must stay readable: lying in the home is
        // not enough, or the search could look at none of the owner's files.
        for (const char* relative : {"realhome", "realhome/.config", "realhome/docs"}) {
            out += std::string(relative) + " " +
                   (DuplicateFinder::isSensitive(dir.path(relative)) ? "sensitive" : "readable") +
                   "\n";
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "realhome sensitive\nrealhome/.config sensitive\nrealhome/docs readable\n");
}
