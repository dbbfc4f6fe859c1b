// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "larkspool/access/TranscriptWalk.h"
#include "larkspool/cli/Run.h"
#include "support/ChildRun.h"
#include "support/Fixtures.h"
#include "support/PrivateMounts.h"

using namespace larkspool;

namespace {

// One in-process run over a fixture folder.
struct Harness {
    test::TestFolder folder;
    std::map<std::string, std::string> variables;
    std::ostringstream out, err;
    TranscriptAccessHooks* hooks = nullptr;

    Harness() {
        test::writeHistoryFixture(folder);
        variables["HOME"] = folder.path("home");
    }

    int run(std::vector<std::string> arguments) {
        ParsedCommandLine parsed = parseCommandLine(arguments);
        EXPECT_TRUE(parsed.shouldRun) << parsed.standardError;
        RunEnvironment environment{[this](const char* name) -> std::optional<std::string> {
                                       auto found = variables.find(name);
                                       if (found == variables.end()) {
                                           return std::nullopt;
                                       }
                                       return found->second;
                                   },
                                   out, err, [] { return 1709900000.0; }, folder.root(), hooks};
        return larkspool::run(parsed.cli, environment);
    }

    std::string unzipped(const std::string& entry, const std::string& archive = "out.zip") {
        return test::unzip({"-p", entry}, folder.path(archive)).out;
    }
};

// The names in `folder`, sorted, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

}  // namespace

TEST(Run, PacksTheFixtureHistory) {
    Harness h;
    h.folder.write("out.zip", "an older file");
    ::chmod(h.folder.path("out.zip").c_str(), 0644);
    ASSERT_EQ(h.run({"-o", h.folder.path("out.zip"), "--receipt", h.folder.path("receipt.json"),
                     "--list"}),
              0)
        << h.err.str();
    std::string home = h.folder.path("home");
    EXPECT_EQ(h.err.str(), "Reading Claude Code sessions from " + home + "/.claude\n" +
                               "Reading Codex sessions from " + home + "/.codex\n" +
                               "Recovered 3 prompts from prompt history, rebuilding 2 pruned sessions\n");
    std::string out = h.out.str();
    EXPECT_TRUE(out.starts_with(
        "\nFound 6 sessions spanning 2024-02-28 to 2024-03-04\n"
        "  Claude Code     3 sessions       5 prompts       8 messages\n"
        "  Codex           3 sessions       4 prompts       6 messages\n"
        "  2024-02-28  codex         1p  Pruned thread\n"
        "  2024-03-01  claude-code   1p  Old pruned question\u2026\n"
        "  2024-03-01  claude-code   2p  Login page\n"
        "  2024-03-02  claude-code   2p  An earlier lost prompt\n"
        "  2024-03-03  codex         2p  Parser refactor\n"
        "  2024-03-04  codex         1p  Archived question\n"
        "\nWrote " + h.folder.path("out.zip") + " ("))
        << out;
    EXPECT_TRUE(out.ends_with(" KB, 9 prompts)\nUpload it to Tidemark without unzipping it.\n")) << out;

    std::string archive = h.folder.path("out.zip");
    EXPECT_EQ(test::unzip({"-tqq"}, archive).status, 0);
    EXPECT_EQ(test::unzip({"-Z1"}, archive).out,
              "conversations.json\nefficiency.json\nlarkspool.json\nREADME.txt\n");
    EXPECT_EQ(modeOf(archive), 0600u);
    EXPECT_EQ(modeOf(h.folder.path("receipt.json")), 0600u);

    std::string conversations = h.unzipped("conversations.json");
    EXPECT_EQ(conversations.find(test::kFixtureSecret), std::string::npos);
    EXPECT_NE(conversations.find("Deploy with key [redacted-secret] now"), std::string::npos);
    EXPECT_NE(conversations.find("A compacted-away prompt"), std::string::npos);
    EXPECT_EQ(conversations.find("Search for auth code"), std::string::npos);  // a subagent
    EXPECT_EQ(conversations.find("environment_context"), std::string::npos);
    EXPECT_NE(conversations.find(R"("default_model_slug":"gpt-5")"), std::string::npos);
    std::string efficiency = h.unzipped("efficiency.json");
    EXPECT_NE(efficiency.find(R"("top_commands":[["cargo test",1]])"), std::string::npos);
    EXPECT_NE(efficiency.find(R"("id":"claude-a1")"), std::string::npos);
    EXPECT_EQ(efficiency.find(R"("id":"codex-c2")"), std::string::npos);
    std::string manifest = h.unzipped("larkspool.json");
    EXPECT_NE(manifest.find("\"generated_at\": 1709900000.0"), std::string::npos);
    EXPECT_NE(manifest.find("\"sessions\": 6,\n    \"prompts\": 9,\n    \"messages\": 14"),
              std::string::npos);

    std::string receipt = h.folder.read("receipt.json");
    EXPECT_NE(receipt.find("\"sourceFiles\": 4,"), std::string::npos);
    EXPECT_NE(receipt.find("\"sessions\": 6,\n  \"prompts\": 9,\n  \"messages\": 14,\n"
                           "  \"skippedFiles\": 0,"),
              std::string::npos);
    EXPECT_NE(receipt.find(home + "/.codex/archived_sessions/rollout-c2.jsonl"), std::string::npos);
    EXPECT_EQ(receipt.find("agent-1.jsonl"), std::string::npos);
}

TEST(Run, ApplicationArgumentsReadSubagentsWithoutHistory) {
    Harness h;
    ASSERT_EQ(h.run({"--no-history", "--include-subagents", "--source", "all", "--claude-dir",
                     h.folder.path("home/.claude"), "--codex-dir", h.folder.path("home/.codex"),
                     "--modified-before", "4000000000.5", "--receipt",
                     h.folder.path("stage/receipt.json"), "--output",
                     h.folder.path("stage/archive.zip")}),
              0)
        << h.err.str();
    EXPECT_EQ(test::unzip({"-tqq"}, h.folder.path("stage/archive.zip")).status, 0);
    std::string receipt = h.folder.read("stage/receipt.json");
    EXPECT_NE(receipt.find("\"sourceFiles\": 5,"), std::string::npos) << receipt;
    EXPECT_NE(receipt.find("\"sessions\": 4,\n  \"prompts\": 7,\n  \"messages\": 13,"),
              std::string::npos);
    EXPECT_NE(receipt.find("subagents/agent-1.jsonl"), std::string::npos);
    std::string manifest = h.unzipped("larkspool.json", "stage/archive.zip");
    EXPECT_NE(manifest.find("\"title\": \"Refactor the parser\""), std::string::npos);
    EXPECT_NE(manifest.find("\"include_history\": false"), std::string::npos);
}

TEST(Run, SinceKeepsSessionsActiveFromMidnightOn) {
    Harness h;
    // b1's last message is 2024-03-02T09:00:10Z; c1's is 2024-03-03T12:30:00Z.
    ASSERT_EQ(h.run({"--since", "2024-03-03", "--dry-run", "--list", "--no-history"}), 0);
    EXPECT_EQ(h.out.str(),
              "\nFound 2 sessions spanning 2024-03-03 to 2024-03-04\n"
              "  Codex           2 sessions       3 prompts       5 messages\n"
              "  2024-03-03  codex         2p  Parser refactor\n"
              "  2024-03-04  codex         1p  Archived question\n"
              "\nDry run: nothing was written.\n");
    Harness boundary;
    boundary.folder.write("home/.codex/sessions/edge.jsonl",
                          test::jsonLines({R"({"type":"response_item","timestamp":"2024-03-05T00:00:00Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"at midnight"}]}})"}));
    boundary.folder.write("home/.codex/sessions/before.jsonl",
                          test::jsonLines({R"({"type":"response_item","timestamp":"2024-03-04T23:59:59Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"a second before"}]}})"}));
    ASSERT_EQ(boundary.run({"--since", "2024-03-05", "--dry-run", "--list", "--no-history"}), 0);
    EXPECT_NE(boundary.out.str().find("at midnight"), std::string::npos);
    EXPECT_EQ(boundary.out.str().find("a second before"), std::string::npos);
}

TEST(Run, FailuresBeforeAnythingIsWritten) {
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> variables;
        std::string message;
    } cases[] = {
        {{"--since", "2024-03-01T10:00"}, {{"HOME", ""}},
         "larkspool: --since expects a YYYY-MM-DD date, got `2024-03-01T10:00`\n"},
        {{"--since", ""}, {}, "larkspool: --since expects a YYYY-MM-DD date, got ``\n"},
        {{}, {{"HOME", ""}, {"USERPROFILE", "/elsewhere"}},
         "larkspool: Could not find a home directory. Pass --claude-dir and --codex-dir.\n"},
        {{"--source", "codex", "--codex-dir", "/x"}, {{"HOME", ""}},
         "larkspool: Could not find a home directory. Pass --claude-dir and --codex-dir.\n"},
        {{"--claude-dir", "/nonexistent/c", "--codex-dir", "/nonexistent/x"}, {},
         "larkspool: No sessions were found. Check --claude-dir and --codex-dir, or widen "
         "--since.\n"},
    };
    for (const Case& c : cases) {
        Harness h;
        for (const auto& [name, value] : c.variables) {
            h.variables[name] = value;
        }
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", h.folder.path("out.zip")});
        EXPECT_EQ(h.run(arguments), 1);
        EXPECT_TRUE(h.err.str().ends_with(c.message)) << h.err.str();
        EXPECT_FALSE(h.folder.exists("out.zip"));
    }
    Harness unset;
    unset.variables.erase("HOME");
    unset.variables["USERPROFILE"] = unset.folder.path("home");
    EXPECT_EQ(unset.run({"--dry-run"}), 0);
}

TEST(Run, NoMatchWithAReceipt) {
    Harness h;
    ASSERT_EQ(h.run({"--since", "2030-01-01", "--dry-run", "--receipt", h.folder.path("r.json")}), 0);
    EXPECT_EQ(h.out.str(), "No sessions matched; wrote receipt.\n");
    std::string receipt = h.folder.read("r.json");
    EXPECT_NE(receipt.find("\"sessions\": 0,"), std::string::npos);
    EXPECT_NE(receipt.find("\"sources\": []"), std::string::npos);
    Harness matched;
    ASSERT_EQ(matched.run({"--dry-run", "--receipt", matched.folder.path("r.json")}), 0);
    EXPECT_FALSE(matched.folder.exists("r.json"));
}

TEST(Run, OutputProblemsAndReceiptFailures) {
    Harness h;
    h.folder.mkdir("a-folder");
    EXPECT_EQ(h.run({"-o", h.folder.path("a-folder")}), 1);
    EXPECT_TRUE(h.err.str().ends_with("larkspool: Could not write " + h.folder.path("a-folder") +
                                      ": Is a directory (os error 21)\n"))
        << h.err.str();

    Harness nested;
    ASSERT_EQ(nested.run({"-o", nested.folder.path("x/y/out.zip")}), 0);
    EXPECT_EQ(test::unzip({"-tqq"}, nested.folder.path("x/y/out.zip")).status, 0);

    Harness taken;
    taken.folder.write("r.json", "keep me");
    EXPECT_EQ(taken.run({"-o", taken.folder.path("out.zip"), "--receipt", taken.folder.path("r.json")}),
              1);
    EXPECT_TRUE(taken.err.str().ends_with(
        "larkspool: could not create receipt: File exists (os error 17)\n"));
    EXPECT_EQ(taken.folder.read("r.json"), "keep me");
    EXPECT_EQ(test::unzip({"-tqq"}, taken.folder.path("out.zip")).status, 0);
}

TEST(Run, AnEarlierArchiveSurvivesARunThatFailsOrIsKilledMidWrite) {
    // Each way the archive's write can break off: the process killed by a
    // signal (SIGXFSZ past the file size limit, as kill -9 would), the same
    // limit as an error, and a full disk.
    struct Case {
        const char* name;
        bool fullDisk;
        bool ignoreSizeSignal;
        std::string expected;
    } cases[] = {
        {"killed", false, false, "failed: the child ended by signal " + std::to_string(SIGXFSZ)},
        {"file too large", false, true, "status 1: Could not write {}: File too large (os error 27)"},
        {"full disk", true, false, "status 1: Could not write {}: No space left on device (os error 28)"},
    };
    // Words of random letters: on the full disk an archive of several
    // blocks (more than the earlier archive frees), which masking leaves as
    // it is. (Under the size limit the fixture alone: its spooled texts stay
    // below the limit, the archive passes it.)
    std::string words;
    for (uint32_t seed = 7; words.size() < 40000;) {
        for (int letters = 3 + static_cast<int>(seed % 6); letters > 0; --letters) {
            seed = seed * 1103515245u + 12345u;
            words += static_cast<char>('a' + (seed >> 16) % 26);
        }
        words += ' ';
    }
    for (const Case& c : cases) {
        Harness h;
        if (c.fullDisk) {
            h.folder.write("home/.claude/projects/-work-big/big.jsonl",
                           test::jsonLines({R"({"type":"user","sessionId":"big","cwd":"/work/big","timestamp":"2024-03-05T10:00:00Z","message":{"content":")" +
                                            words + R"("}})"}));
        }
        h.folder.mkdir("dest");
        const std::string dest = h.folder.path("dest");
        const std::string output = dest + "/l.zip";
        auto body = [&]() -> std::string {
            if (c.fullDisk) {
                diskcore::test::mountTmpfs(dest);
            }
            h.folder.write("dest/l.zip", "the earlier good archive");
            if (c.fullDisk) {
                diskcore::test::fillUp(dest);
            } else {
                ::signal(SIGXFSZ, c.ignoreSizeSignal ? SIG_IGN : SIG_DFL);
                struct rlimit limit{512, 512};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            int status = h.run({"-o", output, "--no-history"});
            std::string err = h.err.str();
            std::string last = err.substr(err.rfind("larkspool: ") + 11);
            last.pop_back();
            std::string names;
            for (const std::string& name : namesIn(dest)) {
                names += " " + name;
            }
            return "status " + std::to_string(status) + ": " + last + " |" + names + " | " +
                   h.folder.read("dest/l.zip");
        };
        std::optional<std::string> result =
            c.fullDisk ? diskcore::test::inPrivateMountNamespace(body) : diskcore::test::inChild(body);
        if (!result) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        std::string expected = c.expected;
        if (auto at = expected.find("{}"); at != std::string::npos) {
            expected.replace(at, 2, output);
            expected += std::string(" |") + (c.fullDisk ? " filler" : "") + " l.zip | the earlier good archive";
            EXPECT_EQ(*result, expected) << c.name;
        } else {
            EXPECT_EQ(*result, expected) << c.name;
            EXPECT_EQ(namesIn(dest), std::vector<std::string>{"l.zip"}) << c.name;
            EXPECT_EQ(h.folder.read("dest/l.zip"), "the earlier good archive") << c.name;
        }
    }
}

TEST(Run, NoRedactWarnsAndKeepsTheSecret) {
    Harness h;
    ASSERT_EQ(h.run({"-o", h.folder.path("out.zip"), "--no-redact", "--no-usage"}), 0);
    EXPECT_NE(h.out.str().find(
                  "Secrets were not masked: this archive was built with --no-redact.\n"
                  "Upload it to Tidemark without unzipping it.\n"),
              std::string::npos);
    EXPECT_NE(h.unzipped("conversations.json").find(test::kFixtureSecret), std::string::npos);
    EXPECT_EQ(test::unzip({"-Z1"}, h.folder.path("out.zip")).out,
              "conversations.json\nlarkspool.json\nREADME.txt\n");
}

namespace {

class ReplaceTranscript : public TranscriptAccessHooks {
public:
    void beforeOpen(const std::string& path) override {
        if (path.ends_with("b1.jsonl")) {
            test::replaceFile(path, "{}\n");
        }
    }
};

class GrowTranscript : public TranscriptAccessHooks {
public:
    void afterRead(const std::string& path) override {
        if (path.ends_with("rollout-c2.jsonl")) {
            test::appendToFile(path, "{}\n");
        }
    }
};

}  // namespace

TEST(Run, TranscriptsThatChangeUnderTheRun) {
    for (bool strict : {false, true}) {
        ReplaceTranscript replace;
        GrowTranscript grow;
        for (TranscriptAccessHooks* hooks : {static_cast<TranscriptAccessHooks*>(&replace),
                                             static_cast<TranscriptAccessHooks*>(&grow)}) {
            Harness h;
            h.hooks = hooks;
            std::vector<std::string> arguments = {"--no-history", "-o", h.folder.path("out.zip"),
                                                  "--receipt", h.folder.path("r.json")};
            if (strict) {
                arguments.insert(arguments.end(), {"--modified-before", "4000000000"});
            }
            int status = h.run(arguments);
            if (strict) {
                EXPECT_EQ(status, 1);
                std::string expected = hooks == &replace ? "selected transcript changed before read"
                                                         : "selected transcript changed during read";
                EXPECT_TRUE(h.err.str().ends_with("larkspool: " + expected + "\n")) << h.err.str();
                EXPECT_FALSE(h.folder.exists("out.zip"));
                EXPECT_FALSE(h.folder.exists("r.json"));
                continue;
            }
            ASSERT_EQ(status, 0) << h.err.str();
            std::string receipt = h.folder.read("r.json");
            if (hooks == &replace) {
                EXPECT_NE(receipt.find("\"skippedFiles\": 1,"), std::string::npos);
                EXPECT_EQ(receipt.find("b1.jsonl"), std::string::npos);
            } else {
                // The lines read before the growth count; the identity is the one it was opened with.
                EXPECT_NE(receipt.find("rollout-c2.jsonl"), std::string::npos);
                EXPECT_NE(h.unzipped("conversations.json").find("Archived answer"),
                          std::string::npos);
            }
        }
    }
}

TEST(Run, TranscriptCutShortByInvalidUtf8IsNeverListedAsASource) {
    Harness h;
    std::string path = h.folder.path("home/.claude/projects/-work-beta/b1.jsonl");
    std::string content = h.folder.read("home/.claude/projects/-work-beta/b1.jsonl");
    h.folder.write("home/.claude/projects/-work-beta/b1.jsonl",
                   content.substr(0, content.find('\n') + 1) + "\"\xc3\x28\"\n" +
                       content.substr(content.find('\n') + 1));
    ASSERT_EQ(h.run({"--no-history", "-o", h.folder.path("out.zip"), "--receipt",
                     h.folder.path("r.json")}),
              0);
    std::string receipt = h.folder.read("r.json");
    EXPECT_NE(receipt.find("\"skippedFiles\": 1,"), std::string::npos);
    EXPECT_EQ(receipt.find("b1.jsonl"), std::string::npos);
    std::string conversations = h.unzipped("conversations.json");
    EXPECT_NE(conversations.find("Deploy with key"), std::string::npos);
    EXPECT_EQ(conversations.find("Deployed."), std::string::npos);
}

TEST(RunTexts, CountsAndSizes) {
    EXPECT_EQ(countText(1, "session"), "1 session");
    EXPECT_EQ(countText(0, "session"), "0 sessions");
    EXPECT_EQ(countText(2, "pruned session"), "2 pruned sessions");
    EXPECT_EQ(sizeText(1024), "1 KB");
    EXPECT_EQ(sizeText(2560), "2 KB");
    EXPECT_EQ(sizeText(104857), "102 KB");
    EXPECT_EQ(sizeText(104858), "0.1 MB");
    EXPECT_EQ(sizeText(3 * 1048576), "3.0 MB");
}
