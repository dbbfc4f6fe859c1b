// SPDX-License-Identifier: MIT
// The App Data review on a Linux home: the reference is built from what the
// system records (desktop entries, dpkg's file lists, the PATH, /opt), so a
// folder of an uninstalled program can be offered, while the desktop's own
// folders and this program's are never in doubt.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "apps/AppFixture.h"
#include "diskcore/apps/AppLeftoverReview.h"
#include "diskcore/apps/AppReferenceDiscovery.h"
#include "diskcore/apps/ApplicationDiscovery.h"
#include "support/ScanFixture.h"

namespace diskcore {
namespace {

using Status = AppLeftoverRecord::Status;
using test::AppFixture;

std::map<std::string, Status> statusByPath(const AppLeftoverReviewResult& result, const std::string& home) {
    std::map<std::string, Status> out;
    for (const auto& record : result.records) {
        out.emplace(record.path.substr(home.size() + 1), record.status);
    }
    return out;
}

const char* word(Status status) {
    switch (status) {
    case Status::protectedData: return "protected";
    case Status::unidentified: return "unknown";
    case Status::unattributedCandidate: return "candidate";
    }
    return "?";
}

}  // namespace

TEST(AppDataOnLinux, InstalledNamesOfListedPaths) {
    struct Case {
        const char* path;
        std::vector<std::string> names;
    } cases[] = {
        {"/usr/bin/htop", {"htop"}},
        {"/usr/bin", {}},
        {"/usr/games/sl", {"sl"}},
        {"/usr/share/gtk-3.0/settings.ini", {"gtk-3.0"}},
        {"/usr/share/gtk-3.0", {}},  // a file or a folder: only a path below tells
        {"/usr/lib/libreoffice/program/soffice", {"libreoffice"}},
        {"/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstx.so", {"x86_64-linux-gnu", "gstreamer-1.0"}},
        {"/usr/lib/x86_64-linux-gnu/libfoo.so.1", {"x86_64-linux-gnu"}},
        {"/etc/pulse/client.conf", {"pulse"}},
        {"/etc/xdg/autostart/tracker.desktop", {"autostart", "xdg"}},
        {"/opt/google/chrome/chrome", {"google"}},
        {"/usr/share/doc/htop/copyright", {"doc"}},
        {"/usr/share/.hidden/x", {}},
        {"/usr/bin/[", {}},
        {"/var/lib/dpkg/x", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        ApplicationDiscovery::installedNames(c.path, [&](std::string_view name) { names.emplace_back(name); });
        EXPECT_EQ(names, c.names) << c.path;
    }
}

// dpkg's lists are read a chunk at a time: a line across chunk borders, a
// last line without a line feed, an overlong line passed over; a list that
// cannot be read leaves the reference incomplete.
TEST(AppDataOnLinux, DpkgListsStream) {
    AppFixture f;
    std::string big = "/.\n/usr\n";
    for (int i = 0; i < 5000; ++i) {
        big += "/usr/share/doc/big/file" + std::to_string(i) + "\n";
    }
    big += "/usr/bin/" + std::string(100000, 'x') + "\n/usr/bin/bigtool\n/usr/share/bigdata/last";
    f.dir.write("dpkg/info/big.list", big);
    f.package("small:amd64", {"/usr/bin/smalltool"});
    const auto lists = ApplicationDiscovery::readDpkgLists(f.dir.path("dpkg/info"), {"/usr/bin/bigtool"},
                                                           CancellationToken(), 1e18);
    EXPECT_TRUE(lists.complete);
    EXPECT_EQ(lists.names, (std::map<std::string, std::string>{{"big", "big"},
                                                                {"bigdata", "big"},
                                                                {"bigtool", "big"},
                                                                {"doc", "big"},
                                                                {"small", "small"},
                                                                {"smalltool", "small"}}));
    ASSERT_EQ(lists.owners.size(), 1u);
    EXPECT_EQ(lists.owners[0].second.package, "big");

    f.dir.symlink(f.dir.path("dpkg/info/big.list"), "dpkg/info/linked.list");
    EXPECT_FALSE(ApplicationDiscovery::readDpkgLists(f.dir.path("dpkg/info"), {}, CancellationToken(), 1e18).complete);
    EXPECT_FALSE(ApplicationDiscovery::readDpkgLists(f.dir.path("dpkg/info"), {}, CancellationToken(), 0).complete)
        << "the time budget ran out";
}

// A home on a small Debian computer: the folders of installed software are
// protected whether a menu entry, a package, the PATH or /opt names them;
// the desktop's folders and this program's are protected by name; the
// folders of an uninstalled program are offered.
TEST(AppDataOnLinux, FixtureHomeOffersOnlyTheUninstalledProgramsFolders) {
    AppFixture f;
    f.entry("usr/share", "vim.desktop", "Name=Vim\nExec=vim %F\n");
    f.entry("usr/share", "firefox-esr.desktop",
            "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\nStartupWMClass=Firefox-esr\n");
    f.package("vim", {f.dir.path("usr/share/applications/vim.desktop"), "/usr/bin/vim"});
    f.package("htop", {"/usr/bin/htop", "/usr/share/doc/htop/copyright"});
    f.package("libgtk-3-common", {"/usr/share/gtk-3.0/settings.ini"});
    f.package("pulseaudio", {"/etc/pulse/client.conf"});
    f.package("libreoffice-core:amd64", {"/usr/lib/libreoffice/program/soffice"});
    f.package("gnome-shell", {"/usr/bin/gnome-shell"});
    f.dir.write("bin/rclone", "#!/bin/sh\n");
    ::chmod(f.dir.path("bin/rclone").c_str(), 0755);
    f.dir.mkdir("opt/Obsidian");

    const std::string home = f.home();
    for (const char* folder :
         {".config/obscureapp", ".config/htop", ".config/gtk-3.0", ".config/pulse", ".config/libreoffice",
          ".config/rclone", ".config/obsidian", ".config/Zizarer", ".config/gnome-boxes", ".config/vim",
          ".config/com.removed.Tool", ".local/share/Trash", ".local/share/applications",
          ".local/share/Zizarer", ".local/share/old-game", ".cache/thumbnails", ".cache/obscureapp",
          ".cache/mozilla"}) {
        f.dir.write("home/" + std::string(folder) + "/data", "x");
    }
    f.dir.mkdir("home/.config/autostart");
    f.dir.write("home/.config/monitors.xml", "<x/>");
    f.dir.write("home/.config/uninstalledrc", "x");

    const ScanResult scan = test::scanFolder(home);
    const ApplicationSources sources = f.sources();
    const AppReference reference =
        AppReferenceDiscovery::collect(sources, Date{5}, AppReferenceDiscovery::standardLimits(), CancellationToken());
    ASSERT_EQ(reference.all.completeness, AppLeftoverInventory::Completeness::complete);
    ASSERT_TRUE(reference.all.supportsAbsenceEvidence());
    const auto categories = AppLeftoverReview::categories(home, sources.configHome, sources.cacheHome,
                                                          sources.dataHome, sources.stateHome);
    const AppLeftoverReviewResult result = AppLeftoverReview::analyze(scan, reference, categories);
    EXPECT_TRUE(result.absenceEvidenceAvailable);

    std::map<std::string, std::string> seen;
    for (const auto& [path, status] : statusByPath(result, home)) {
        seen.emplace(path, word(status));
    }
    const std::map<std::string, std::string> expected{
        {".cache/mozilla", "protected"},  // Firefox's, though named otherwise
        {".cache/obscureapp", "candidate"},
        {".cache/thumbnails", "protected"},
        {".config/autostart", "protected"},
        {".config/com.removed.Tool", "candidate"},
        {".config/gnome-boxes", "protected"},
        {".config/gtk-3.0", "protected"},
        {".config/htop", "protected"},
        {".config/libreoffice", "protected"},
        {".config/monitors.xml", "unknown"},
        {".config/obscureapp", "candidate"},
        {".config/obsidian", "protected"},
        {".config/pulse", "protected"},
        {".config/rclone", "protected"},
        {".config/uninstalledrc", "unknown"},
        {".config/vim", "protected"},
        {".config/Zizarer", "protected"},
        {".local/share/applications", "protected"},
        {".local/share/old-game", "candidate"},
        {".local/share/Trash", "protected"},
        {".local/share/Zizarer", "protected"},
    };
    EXPECT_EQ(seen, expected);

    // A match names where the name was found.
    for (const auto& record : result.records) {
        if (record.path == home + "/.config/htop") {
            EXPECT_EQ(record.evidence.back(), "Installed reference: htop; names: htop.");
        }
        if (record.path == home + "/.config/rclone") {
            EXPECT_EQ(record.evidence.back(), "Installed reference: " + f.dir.path("bin") + "; names: rclone.");
        }
    }
}

// A base-directory variable that names the home folder, or a folder above
// it, however written or reached, would make the owner's own folders
// (Documents, Pictures, the home itself) look like an uninstalled program's:
// such a folder is no category. The user folders user-dirs.dirs names are
// protected wherever they lie.
TEST(AppDataOnLinux, TheOwnersOwnFoldersAreNeverOffered) {
    AppFixture f;
    f.entry("usr/share", "vim.desktop", "Name=Vim\nExec=vim %F\n");
    f.package("vim", {f.dir.path("usr/share/applications/vim.desktop"), "/usr/bin/vim"});
    for (const char* folder : {"Documents", "Pictures", ".config/obscureapp", ".local/share/old-game",
                               ".local/share/Musik"}) {
        f.dir.write("home/" + std::string(folder) + "/data", "x");
    }
    f.dir.symlink(f.home(), "linked-home");
    const std::string home = f.home();
    const std::string linkedHome = f.dir.path("linked-home");

    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::string givenHome;  // HOME as the account names it; the scan is of the folder itself
        bool userDirs;          // user-dirs.dirs puts the music folder in the data home
        std::set<std::string> candidates;
    };
    const std::set<std::string> all{".config/obscureapp", ".local/share/Musik", ".local/share/old-game"};
    const Case cases[] = {
        {"the usual folders", {}, home, false, all},
        {"a music folder in the data home", {}, home, true, {".config/obscureapp", ".local/share/old-game"}},
        {"state home is the home", {{"XDG_STATE_HOME", home}}, home, false, all},
        {"data home is the home, written otherwise",
         {{"XDG_DATA_HOME", home + "/Documents/../"}},
         home,
         false,
         {".config/obscureapp"}},
        {"cache home holds the home", {{"XDG_CACHE_HOME", f.dir.root()}}, home, false, all},
        {"config home is the root", {{"XDG_CONFIG_HOME", "/"}}, home, false,
         {".local/share/Musik", ".local/share/old-game"}},
        {"state home is the home the account reaches through a link",
         {{"XDG_STATE_HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}},
         linkedHome,
         false,
         {".config/obscureapp"}},
    };
    const ScanResult scan = test::scanFolder(home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.userDirs) {
            f.dir.write("home/.config/user-dirs.dirs",
                        "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/.local/share/Musik\"\n"
                        "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        } else {
            ::unlink(f.dir.path("home/.config/user-dirs.dirs").c_str());
        }
        auto environment = f.environment();
        environment.erase("XDG_DATA_HOME");
        for (const auto& [name, value] : c.variables) {
            environment[name] = value;
        }
        ApplicationSources sources = ApplicationSources::forUser(c.givenHome, environment);
        sources.installedFolders = {f.dir.path("opt")};
        const AppReference reference = AppReferenceDiscovery::collect(
            sources, Date{5}, AppReferenceDiscovery::standardLimits(), CancellationToken());
        ASSERT_TRUE(reference.all.supportsAbsenceEvidence());
        const auto categories = AppLeftoverReview::categories(sources.home, sources.configHome, sources.cacheHome,
                                                              sources.dataHome, sources.stateHome);
        const AppLeftoverReviewResult result = AppLeftoverReview::analyze(scan, reference, categories);
        std::set<std::string> offered;
        for (const auto& record : result.candidates()) {
            offered.insert(record.path == home ? "~" : record.path.substr(home.size() + 1));
        }
        EXPECT_EQ(offered, c.candidates);
    }
}

// This computer's own dpkg database, with its hundreds of packages: the
// reference is complete, so absence can be judged, and it holds the names
// the packages install.
TEST(AppDataOnLinux, ThisComputersDpkgDatabaseMakesACompleteReference) {
    if (::access("/var/lib/dpkg/info", R_OK) != 0) {
        GTEST_SKIP() << "no dpkg database here";
    }
    ApplicationSources sources = ApplicationSources::current();
    const AppReference reference =
        AppReferenceDiscovery::collect(sources, Date::now(), AppReferenceDiscovery::standardLimits(), CancellationToken());
    EXPECT_EQ(reference.all.completeness, AppLeftoverInventory::Completeness::complete);
    EXPECT_TRUE(reference.all.supportsAbsenceEvidence());
    const auto& names = reference.all.installedNames;
    EXPECT_EQ(names.count("dpkg"), 1u);
    EXPECT_EQ(names.count("apt"), 1u);  // /etc/apt and the package
    EXPECT_EQ(names.count("bash"), 1u);
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const auto& entry) {
        return entry.first.find('/') != std::string::npos || entry.first.size() < 2;
    }));
    // Only names that may name a folder are kept: not the libraries'
    // thousands of files.
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const auto& entry) {
        return entry.first.starts_with("lib") && entry.first.find(".so") != std::string::npos;
    }));
}

}  // namespace diskcore
