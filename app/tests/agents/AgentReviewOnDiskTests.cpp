// SPDX-License-Identifier: MIT
// The road of an agent's removal request: filed by the tool executor, nothing
// moves; reviewed by the owner, it is staged through the real preflight and
// still in place; the reviewed cleanup re-validates it and moves it to a
// private freedesktop Trash. Revocation, replaced files and the review's
// refusals stop it on the way.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "OnDiskTestSupport.h"
#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/cleanup/CleanupActiveUse.h"

namespace zizarer::test {
namespace {

using agentbridge::AgentJSON;
using agentbridge::AgentRole;
using Object = AgentJSON::Object;

// Scans a small real folder, then adopts a policy with one approved Admin session that may request
// both kinds of removal. The tests file requests as that session and play the owner by calling
// review, revoke, setRole and the cleanup directly. Files and Trash both lie in the temporary
// folder, so moves are real but stay inside it.
class AgentReviewOnDisk : public ModelTest {
protected:
    void SetUp() override {
        // Must come before the next line, which finds the Trash from the environment set here.
        dataHome.emplace(temp.make("data"));
        trash = homeTrashOfEnvironment();
        services.trash = trash.get();

        root = temp.make("disk");
        temp.write("disk/old.log", "old\n");
        temp.write("disk/keep/inner.txt", "inner\n");
        services.scan = ExplorerServices::standard().scan;
        services.preflight = preflightWith(table, runner, temp.path());
        model().start(root, std::nullopt, false, false, false);
        // Node ids come from the loaded scan, so no request can be filed until it has finished.
        ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
        settle();
        ASSERT_TRUE(model().scan()) << model().progress();

        AgentSession s;
        s.id = agentbridge::AgentSecurity::randomUUID();
        s.name = "Helper";
        // The policy stores the hash, not the token. The tests never present a token: they pass
        // the session id straight to call().
        s.tokenHash = agentbridge::AgentSecurity::hash("helper-token");
        s.role = AgentRole::Admin;
        s.requestedPermissions = {"read", "request_trash", "request_permanent"};
        s.approvedAt = std::chrono::system_clock::now();
        sessionID = s.id;
        AgentPolicy policy;
        policy.sessions = {s};
        agents().adoptPolicy(policy);
    }

    AgentAccessModel& agents() { return model().feature<AgentAccessModel>(); }

    // Finds a node by comparing full paths; empty text stands for the scanned root. A missing path
    // is recorded as a failure and gives -1, because an ASSERT cannot be used in a function that
    // returns a value.
    int64_t nodeAt(const std::string& relative) {
        const auto& scan = *model().scan();
        for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
            if (scan.path(id) == root + (relative.empty() ? "" : "/" + relative)) {
                return id;
            }
        }
        ADD_FAILURE() << relative << " was not scanned";
        return -1;
    }

    // Files a request through the executor; returns its id.
    std::string file(const std::string& relative, const std::string& tool = "zizarer_move_to_trash") {
        AgentJSON reply = agents().call(tool, Object{{"nodeIDs", AgentJSON::Array{nodeAt(relative)}}, {"reason", "old log"}},
                                        sessionID);
        return *reply["requestIDs"].array()->front().string();
    }

    // The id must be one that was filed and is still in the list. The reference points into the
    // model's own list, so the tests look it up again after each step instead of keeping it.
    const AgentReviewRequest& request(const std::string& id) {
        return *std::find_if(agents().reviews().begin(), agents().reviews().end(),
                             [&](const auto& r) { return r.id == id; });
    }

    // For a request expected to pass: staging goes through the preflight and finishes later, so
    // this waits until nothing is pending and the model is idle. Refusals are decided within
    // review() itself, and tests of those call it directly.
    void reviewAndWait(const std::string& id) {
        agents().review(id);
        ASSERT_TRUE(waitUntil([&] { return agents().pendingStaging.empty() && !model().busy(); }, 30000));
        settle();
    }

    void confirmAndWait() {
        // The answer is queued before the cleanup starts, so that it is there when the
        // confirmation is asked for.
        platform.answers = {1};
        model().trashStaged();
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
        settle();
    }

    // Looks for the info record that a freedesktop Trash keeps beside each trashed item. The Trash
    // starts empty, so the record carries the file's own name with no suffix for a clash.
    bool inTrash(const std::string& name) const {
        return std::filesystem::exists(temp.path() + "/data/Trash/info/" + name + ".trashinfo");
    }

    NoProcesses table;
    SilentRunner runner;
    std::string root;
    std::string sessionID;
    // Optional because its folder is not known until SetUp creates it.
    std::optional<ScopedDataHome> dataHome;
};

TEST_F(AgentReviewOnDisk, ARequestMovesOnlyAfterReviewAndTheOwnersCleanup) {
    const std::string id = file("old.log");
    EXPECT_TRUE(model().staged().empty()) << "filing stages nothing";
    EXPECT_TRUE(request(id).pending);
    EXPECT_EQ(request(id).outcome, "Waiting for native review");

    reviewAndWait(id);
    const int64_t node = nodeAt("old.log");
    EXPECT_EQ(model().staged(), (NodeIDSet{node}));
    // Links the staged node back to its request, so that staging can be checked again when the
    // session's permissions change.
    EXPECT_EQ(agents().stagedRequests.at(node), id);
    // Pending refers to the owner's review, not to the removal: it ends here although the file has
    // not moved.
    EXPECT_FALSE(request(id).pending);
    EXPECT_EQ(request(id).outcome,
              "Sent to native Cleanup preflight. Nothing removed; verify staging and choose the cleanup action there.");
    EXPECT_EQ(model().workspace(), Workspace::cleanup);
    EXPECT_TRUE(std::filesystem::exists(root + "/old.log")) << "staged, still in place";

    confirmAndWait();
    EXPECT_FALSE(std::filesystem::exists(root + "/old.log"));
    EXPECT_TRUE(inTrash("old.log"));
}

TEST_F(AgentReviewOnDisk, RevokedBetweenReviewAndCleanupNothingMoves) {
    const std::string id = file("old.log");
    reviewAndWait(id);
    ASSERT_EQ(model().staged().size(), 1u);
    // The item is already staged, so revoking has to take it back out of staging, not just block
    // later requests.
    agents().revoke(sessionID);
    EXPECT_TRUE(model().staged().empty()) << "revocation re-validates at once";
    // Runs the cleanup anyway, to show that no staged item is left for it to move.
    confirmAndWait();
    EXPECT_TRUE(std::filesystem::exists(root + "/old.log"));
    EXPECT_FALSE(inTrash("old.log"));
}

TEST_F(AgentReviewOnDisk, AFileReplacedAfterStagingIsRefusedByTheRecheck) {
    const std::string id = file("old.log");
    reviewAndWait(id);
    ASSERT_EQ(model().staged().size(), 1u);
    // The path stays the same but the file behind it is new. Its size differs too, 17 bytes
    // against 4, so it is distinguishable even where the file system reuses the inode number.
    std::filesystem::remove(root + "/old.log");
    temp.write("disk/old.log", "a different file\n");
    confirmAndWait();
    EXPECT_TRUE(std::filesystem::exists(root + "/old.log"));
    EXPECT_FALSE(inTrash("old.log"));
}

TEST_F(AgentReviewOnDisk, ValidationDropsAStagedItemWhosePermissionWentAway) {
    // The tool used for filing decides which permission the request depends on: this one needs
    // request_permanent, and having request_trash does not replace it.
    const std::string id = file("old.log", "zizarer_delete_permanently");
    reviewAndWait(id);
    ASSERT_EQ(model().staged().size(), 1u);
    // Operators keep request_trash but not request_permanent.
    agents().setRole(sessionID, AgentRole::Operator);
    EXPECT_TRUE(model().staged().empty());
    EXPECT_TRUE(agents().stagedRequests.empty());
    EXPECT_TRUE(agents().validateStagedPermissions()) << "nothing left to remove";
}

// Takes requests through the ways a review can end without staging: permission lost, skipped by
// the owner, identity changed and overlap with what is already staged.
TEST_F(AgentReviewOnDisk, ReviewOutcomes) {
    const std::string trashRequest = file("old.log");
    const std::string permanentRequest = file("keep/inner.txt", "zizarer_delete_permanently");
    const std::string skipped = file("keep");

    // A permanent request of a session that lost request_permanent.
    AgentPolicy policy;
    policy.sessions = agents().sessions();
    // The role stays Admin; narrowing the requested permissions is enough to take the right away.
    policy.sessions[0].requestedPermissions = {"read", "request_trash"};
    // Adopting replaces the whole policy, so the filed requests have to be carried over or they
    // would be gone.
    policy.reviews = agents().reviews();
    agents().adoptPolicy(policy);
    agents().review(permanentRequest);
    EXPECT_EQ(request(permanentRequest).outcome, "Refused: permission revoked");

    agents().skipReview(skipped);
    EXPECT_EQ(request(skipped).outcome, "Skipped by owner");
    EXPECT_FALSE(request(skipped).pending);

    // The item no longer matches the loaded scan.
    policy.reviews = agents().reviews();
    for (auto& r : policy.reviews) {
        if (r.id == trashRequest) {
            // The path still names a scanned file, so the inode alone causes the refusal.
            r.inode += 1000000;
        }
    }
    agents().adoptPolicy(policy);
    agents().review(trashRequest);
    EXPECT_EQ(request(trashRequest).outcome, "Refused: scan or item identity changed; scan again");
    EXPECT_TRUE(model().staged().empty());

    // Overlap with the owner's staging: the folder holding a staged file.
    bool finished = false;
    // Staged by the owner directly, with no agent request behind it. The wait needs both the
    // callback and an idle model.
    model().stage(nodeAt("keep/inner.txt"), {}, {}, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished && !model().busy(); }, 30000));
    ASSERT_EQ(model().staged().size(), 1u);
    AgentJSON reply = agents().call("zizarer_move_to_trash",
                                    Object{{"nodeIDs", AgentJSON::Array{nodeAt("keep")}}, {"reason", "folder"}},
                                    sessionID);
    const std::string overlap = *reply["requestIDs"].array()->front().string();
    agents().review(overlap);
    EXPECT_EQ(request(overlap).outcome, "Overlaps native Cleanup review. Existing staging is unchanged.");
    // The owner's choice wins: the folder is not added and the file inside it is not replaced by
    // the folder.
    EXPECT_EQ(model().staged(), (NodeIDSet{nodeAt("keep/inner.txt")}));

    // A second review of a decided request does nothing.
    agents().review(overlap);
    EXPECT_EQ(request(overlap).outcome, "Overlaps native Cleanup review. Existing staging is unchanged.");
}

TEST_F(AgentReviewOnDisk, ReviewFindsTheScannedItemByItsExactPath) {
    // Each request keeps the identity of the node it names; only its path is
    // rewritten. The review stages only the node whose path is exactly the
    // one filed.
    const int64_t log = nodeAt("old.log");
    const int64_t inner = nodeAt("keep/inner.txt");
    struct Case {
        const char* name;
        std::string path;
        // The node whose device and inode are put into the request, which need not be the node
        // that the path names.
        int64_t identityOf;
        bool handedOver;
    };
    // A doubled slash or a dot leads to the same file on disk, yet is refused because the text
    // differs from the scanned path. "Another node's path" is the reverse: the path is in the scan
    // but the identity belongs to old.log. The accepted case comes last because it leaves an item
    // staged, while the earlier ones expect none.
    const Case cases[] = {
        {"a folder with a trailing slash", root + "/keep/", nodeAt("keep"), false},
        {"a file with a trailing slash", root + "/old.log/", log, false},
        {"not in the scan", root + "/gone.log", log, false},
        {"a doubled slash", root + "/keep//inner.txt", inner, false},
        {"a dot", root + "/./old.log", log, false},
        {"outside the scanned root", "/etc/old.log", log, false},
        {"the scanned root", root, 0, false},
        {"another node's path", root + "/keep/inner.txt", log, false},
        {"the exact path", root + "/keep/inner.txt", inner, true},
    };
    const std::string refused = "Refused: scan or item identity changed; scan again";
    const std::string handedOver =
        "Sent to native Cleanup preflight. Nothing removed; verify staging and choose the cleanup action there.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh request for each case, since one already decided is not reviewed again.
        const std::string id = file("old.log");
        AgentPolicy policy;
        policy.sessions = agents().sessions();
        policy.reviews = agents().reviews();
        const auto& node = model().scan()->nodes[static_cast<size_t>(c.identityOf)];
        for (auto& r : policy.reviews) {
            // Rewrites this round's request alone; the decided ones from earlier rounds are
            // carried over as they are.
            if (r.id == id) {
                r.path = c.path;
                r.device = node.device;
                r.inode = node.inode;
            }
        }
        agents().adoptPolicy(policy);
        if (c.handedOver) {
            reviewAndWait(id);
        } else {
            agents().review(id);
        }
        EXPECT_EQ(request(id).outcome, c.handedOver ? handedOver : refused);
        EXPECT_EQ(model().staged(), c.handedOver ? NodeIDSet{inner} : NodeIDSet{});
    }
}

TEST_F(AgentReviewOnDisk, RemovalRequestChecks) {
    // Returns the error text, or empty text when the call is accepted. An accepted call really
    // files its request, which the count after the loop relies on.
    auto refusal = [&](AgentJSON arguments) {
        try {
            agents().call("zizarer_move_to_trash", arguments, sessionID);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // Two checks answer in turn. The form of nodeIDs, its count and whole numbers, fails with the
    // message that names the tool; a blank or overlong reason gets this one.
    const std::string shape = "Provide 1–20 scan node IDs and a brief reason, or review the waiting queue first.";
    const int64_t log = nodeAt("old.log");
    struct Case {
        const char* name;
        AgentJSON arguments;
        std::string error;
    };
    const std::string ids = "Invalid arguments for tool zizarer_move_to_trash: \"nodeIDs\" must be an array of 1 "
                            "to 20 integers of at least 0.";
    // Id 0 passes the check for "at least 0" and is then refused as the root. 999 lies beyond this
    // small scan, and the valid id beside it is not filed either: a call is accepted or refused
    // whole. The limit for the reason is inclusive, 1000 characters pass and 1001 do not.
    const Case cases[] = {
        {"no ids", Object{{"nodeIDs", AgentJSON::Array{}}, {"reason", "r"}}, ids},
        {"21 ids", Object{{"nodeIDs", AgentJSON::Array(21, AgentJSON(log))}, {"reason", "r"}}, ids},
        {"a fractional id", Object{{"nodeIDs", AgentJSON::Array{2.5}}, {"reason", "r"}}, ids},
        {"a blank reason", Object{{"nodeIDs", AgentJSON::Array{log}}, {"reason", "   "}}, shape},
        {"a reason of 1001 characters", Object{{"nodeIDs", AgentJSON::Array{log}}, {"reason", std::string(1001, 'r')}}, shape},
        {"the root", Object{{"nodeIDs", AgentJSON::Array{0}}, {"reason", "r"}}, "Scan roots and unknown nodes cannot be requested."},
        {"an unknown node", Object{{"nodeIDs", AgentJSON::Array{log, 999}}, {"reason", "r"}},
         "Scan roots and unknown nodes cannot be requested."},
        {"a reason of 1000 characters", Object{{"nodeIDs", AgentJSON::Array{log, log}}, {"reason", std::string(1000, 'r')}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.arguments), c.error);
    }
    ASSERT_EQ(agents().reviews().size(), 1u) << "only the last call filed, once for the repeated id";
    EXPECT_EQ(agents().reviews()[0].path, root + "/old.log");

    // An excluded folder is refused and audited as blocked; nothing is filed.
    model().setExcludedFolders({root + "/keep"}, testSeam());
    ASSERT_TRUE(model().scan());
    if (model().scan()) {
        const auto keep = nodeAt("keep");
        if (keep >= 0) {
            EXPECT_EQ(refusal(Object{{"nodeIDs", AgentJSON::Array{log, keep}}, {"reason", "r"}}),
                      "A protected or excluded path was refused. Nothing was removed.");
            // The newest audit entry stands first.
            EXPECT_EQ(agents().audit().front().action, "zizarer_move_to_trash · Protected location refused");
            EXPECT_TRUE(agents().audit().front().blocked);
            // Still the one request from the loop: old.log was allowed, but it shared the call
            // with the excluded folder and so was not filed.
            EXPECT_EQ(agents().reviews().size(), 1u);
        }
    }
}

}  // namespace
}  // namespace zizarer::test
