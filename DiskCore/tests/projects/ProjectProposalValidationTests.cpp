// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

#include "diskcore/foundation/Error.h"
#include "diskcore/projects/ProjectProposalValidation.h"
#include "diskcore/scan/DiskScanner.h"
#include "support/TempDir.h"

using namespace diskcore;
namespace Validation = diskcore::ProjectProposalValidation;

namespace {

// Every entry below `root` dated a year back, so nothing counts as recent.
void ageTree(const std::string& root) {
    ::nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            // 365 * 86400 is 31,536,000 seconds. Slot 0 is the access time and slot 1 the
            // modification time, and both get the same value. The walk takes children before their
            // folder and does not follow links, and the no-follow flag dates a link itself, not
            // its target.
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 365 * 86400;
            times[0].tv_nsec = times[1].tv_nsec = 0;
            ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
            // Zero keeps nftw going. Another value would end the walk here and leave the remaining
            // entries with their fresh dates.
            return 0;
        },
        16, FTW_PHYS | FTW_DEPTH);
}

// A small project on disk together with a scan of it. The order in the constructor matters: the
// files are written first, then aged, then scanned. A write after the ageing would leave a recent
// date, and a scan before it would record the fresh ones.
struct Workspace {
    test::TempDir dir;
    ScanResult scan;
    Workspace() {
        dir.write("proj/package.json", "{}");
        dir.write("proj/node_modules/m/index.js", "module.exports = 1;");
        dir.write("proj/node_modules/m/package.json", "{}");
        ageTree(dir.root());
        ScanOptions options;
        options.root = dir.root();
        scan = DiskScanner::scan(options, CancellationToken());
    }
    // Node ids are indexes into scan.nodes, so the position of the matching full path is the id.
    // An unknown path gives 1'000'000, far beyond the handful of nodes here, which a test can
    // detect with a range check.
    int64_t id(const std::string& relative) const {
        for (size_t i = 0; i < scan.nodes.size(); ++i) {
            if (scan.path(static_cast<int64_t>(i)) == dir.path(relative)) {
                return static_cast<int64_t>(i);
            }
        }
        return 1'000'000;
    }
};

// A git that says the folder is a work tree and lists `listing`.
GitRunner listingGit(std::string listing) {
    // Only the first argument is looked at, so the list must not be empty. Any command other than
    // rev-parse gets the listing, and the result is never nullopt. The lambda holds its own copy
    // of the listing, so it stays usable after listingGit returns.
    return [listing](const std::string&, const std::vector<std::string>& arguments) -> std::optional<std::string> {
        if (arguments[0] == "rev-parse") {
            return "true\n";
        }
        return listing;
    };
}

// What validate threw: "" for nothing, the message of an EngineError,
// "cancelled" for a cancellation.
std::string outcome(const std::function<void()>& call) {
    // An EngineError from the validation's own domain becomes "changed" whatever its text says.
    // One from another domain becomes "other: " plus its message, which keeps the two kinds apart
    // in the expectations. Exceptions of other types are not caught here.
    try {
        call();
        return "";
    } catch (const CancelledError&) {
        return "cancelled";
    } catch (const EngineError& error) {
        return error.domain() == Validation::kDomain ? "changed" : "other: " + error.message();
    }
}

}  // namespace

TEST(ProjectProposalValidation, EveryDifferenceRefusesWithTheChangedError) {
    // This workspace supplies the ids for the table, while validation runs on a fresh one per
    // case. That works because the trees are identical and are expected to number their nodes
    // alike.
    Workspace w;
    int64_t project = w.id("proj");
    int64_t modules = w.id("proj/node_modules");
    // Stops the test if id() fell back to its not-found value, since the table would then be built
    // on a node that does not exist.
    ASSERT_LT(modules, 1'000'000);
    const std::map<int64_t, std::string> plans = {{modules, "npm ci"}};
    // owners maps an artefact id to its project id. change edits the disk after the scan and
    // before validation, and null leaves the disk alone. listing is what the fake git prints, and
    // expected is the text from outcome().
    struct Case {
        std::string name;
        std::map<int64_t, int64_t> owners;
        std::map<int64_t, std::string> plans;
        std::function<void(Workspace&)> change;
        std::string listing;
        std::string expected;
    };
    // Apart from the first row, each row departs from a valid request in one respect. The tracked
    // path is 23 characters long, so the explicit length of 24 keeps the closing NUL that a plain
    // C string would lose. In the last row the new file carries the current time while its
    // neighbours are a year old.
    const std::vector<Case> cases = {
        {"unchanged", {{modules, project}}, plans, nullptr, "", ""},
        {"no plan", {{modules, project}}, {}, nullptr, "", "changed"},
        {"empty plan", {{modules, project}}, {{modules, ""}}, nullptr, "", "changed"},
        {"project outside the scan", {{modules, 999'999}}, plans, nullptr, "", "changed"},
        {"artefact outside the scan", {{999'999, project}}, {{999'999, "x"}}, nullptr, "", "changed"},
        {"artefact is the project", {{project, project}}, {{project, "x"}}, nullptr, "", "changed"},
        {"renamed", {{modules, project}}, plans,
         [](Workspace& w) { std::rename(w.dir.path("proj/node_modules").c_str(), w.dir.path("proj/nm").c_str()); },
         "", "changed"},
        {"no longer a project", {{modules, project}}, plans,
         [](Workspace& w) { std::remove(w.dir.path("proj/package.json").c_str()); }, "", "changed"},
        {"tracked inside", {{modules, project}}, plans, nullptr, std::string("node_modules/m/index.js\0", 24),
         "changed"},
        {"modified today", {{modules, project}}, plans,
         [](Workspace& w) { w.dir.write("proj/node_modules/m/new.js", "x"); }, "", "changed"},
    };
    for (const Case& c : cases) {
        // The changes rename, delete and add files, so a shared workspace would carry one case's
        // edit into the next.
        Workspace fresh;
        // Calling an empty std::function would throw std::bad_function_call, so the null rows skip
        // this step.
        if (c.change) {
            c.change(fresh);
        }
        EXPECT_EQ(outcome([&] {
                      Validation::validate(fresh.scan, c.owners, c.plans, {}, CancellationToken(),
                                           Validation::defaultScanWorkspace(), listingGit(c.listing));
                  }),
                  c.expected)
            << c.name;
    }
}

TEST(ProjectProposalValidation, NoOwnersRescanNothingAndRescanErrorsPassThrough) {
    Workspace w;
    int rescans = 0;
    // Wraps the default scanner, so rescans still read the real disk and the counter shows whether
    // any took place.
    Validation::ScanWorkspace counting = [&](const std::string& folder, const std::vector<std::string>& excluded,
                                             const CancellationToken& cancel) {
        ++rescans;
        return Validation::defaultScanWorkspace()(folder, excluded, cancel);
    };
    Validation::validate(w.scan, {}, {}, {}, CancellationToken(), counting, listingGit(""));
    EXPECT_EQ(rescans, 0);

    int64_t project = w.id("proj");
    int64_t modules = w.id("proj/node_modules");
    std::string moved = w.dir.path("gone");
    // With the folder moved away the rescan itself fails. That error must come through in its own
    // domain and not be turned into "changed". Just the six characters "other:" are compared,
    // because the rest is the scanner's message.
    std::rename(w.dir.path("proj").c_str(), moved.c_str());
    EXPECT_EQ(outcome([&] {
                  Validation::validate(w.scan, {{modules, project}}, {{modules, "npm ci"}}, {}, CancellationToken(),
                                       counting, listingGit(""));
              }).substr(0, 6),
              "other:");
    // Puts the folder back so the next check runs on an intact project and cancellation is the one
    // reason left to stop.
    std::rename(moved.c_str(), w.dir.path("proj").c_str());

    CancellationToken cancel;
    // Cancelled before validate starts. The request is otherwise valid, so the result shows that
    // cancellation surfaces as CancelledError and not as a changed workspace.
    cancel.cancel();
    EXPECT_EQ(outcome([&] {
                  Validation::validate(w.scan, {{modules, project}}, {{modules, "npm ci"}}, {}, cancel, counting,
                                       listingGit(""));
              }),
              "cancelled");
}
