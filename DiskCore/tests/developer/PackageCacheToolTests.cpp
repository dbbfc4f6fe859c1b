// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "diskcore/developer/PackageCacheCleanerError.h"
#include "diskcore/developer/PackageCacheTool.h"
#include "diskcore/developer/PackageToolCommand.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Records every request and answers with a fixed result.
class FakeRunner : public ProcessRunner {
public:
    // The same reply serves each call, so a test that needs another answer makes another runner.
    explicit FakeRunner(ProcessResult reply) : m_reply(std::move(reply)) {}

    // Checks for cancellation before it records, so a cancelled call leaves the list of requests
    // empty. The cancellation test at the end relies on that.
    ProcessResult run(const ProcessRequest& request,
                      const CancellationToken& cancel) const override {
        cancel.throwIfCancelled();
        requests.push_back(request);
        return m_reply;
    }

    // Mutable because run is const in the interface, yet has to note the request.
    mutable std::vector<ProcessRequest> requests;

private:
    ProcessResult m_reply;
};

// Builds the reply of a process that ended by itself. A test for the time limit sets timedOut on
// the result afterwards.
ProcessResult printed(std::string output, int status = 0) {
    ProcessResult r;
    r.output = std::move(output);
    r.status = status;
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Passes for an EngineError with this domain and code. No exception is reported as a failure, and
// one of another type is not caught here and fails the test. In these tests code 1 is an unusable
// answer and code 2 a query that ran out of time.
void expectCacheCleanerError(const std::function<void()>& action, int code) {
    try {
        action();
        ADD_FAILURE() << "expected CacheCleaner code " << code;
    } catch (const EngineError& e) {
        EXPECT_EQ(e.domain(), "CacheCleaner");
        EXPECT_EQ(e.code(), code);
    }
}

}  // namespace

TEST(PackageCacheTool, TableOfTools) {
    struct Row {
        // The raw value is the stable key and may differ from the rest: pip runs pip3, and brew is
        // shown as Homebrew.
        std::string raw, title, executable, command;
        std::vector<std::string> query;
    } rows[] = {
        {"yarn", "yarn", "yarn", "yarn cache clean", {"cache", "dir"}},
        {"uv", "uv", "uv", "uv cache clean", {"cache", "dir"}},
        {"npm", "npm", "npm", "npm cache clean --force", {"config", "get", "cache"}},
        {"brew", "Homebrew", "brew", "brew cleanup -s", {"--cache"}},
        {"pip", "pip3", "pip3", "pip3 cache purge", {"cache", "dir"}},
        {"pnpm", "pnpm", "pnpm", "pnpm store prune", {"store", "path"}},
    };
    // The rows are compared with allCases() by position, so both the number and the order matter.
    // The ASSERT stops the test before the loop could index past the end.
    ASSERT_EQ(PackageCacheTool::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        PackageCacheTool tool = PackageCacheTool::allCases()[i];
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(tool.rawValue(), rows[i].raw);
        EXPECT_EQ(tool.id(), rows[i].raw);
        EXPECT_EQ(tool.title(), rows[i].title);
        EXPECT_EQ(tool.executableName(), rows[i].executable);
        EXPECT_EQ(tool.command(), rows[i].command);
        EXPECT_EQ(tool.cacheQueryArguments(), rows[i].query);
        EXPECT_EQ(PackageCacheTool::fromRawValue(rows[i].raw), tool);
    }
    // These are the words of the command without the program: "npm cache clean --force" becomes
    // three arguments.
    EXPECT_EQ(PackageCacheTool(PackageCacheTool::Kind::npm).arguments(),
              (std::vector<std::string>{"cache", "clean", "--force"}));
    // The raw value must match exactly, with no change of case and no trimming. pip3 and homebrew
    // fail because they are the program name and the title in another case, not the key.
    for (std::string_view other : {"", "Yarn", "pip3", "homebrew", "yarn "}) {
        EXPECT_FALSE(PackageCacheTool::fromRawValue(other)) << other;
    }
}

TEST(PackageCacheTool, ConsequencesNameWhatIsLost) {
    using Kind = PackageCacheTool::Kind;
    // yarn, npm and pip share this text. uv, pnpm and brew have their own, since their commands
    // treat the cache differently.
    std::string shared(PackageCacheTool(Kind::yarn).consequence());
    EXPECT_EQ(shared,
              "Permanently clears downloaded packages and cache records. Future installs may need "
              "the network; unavailable versions cannot be recovered from Trash.");
    EXPECT_EQ(PackageCacheTool(Kind::npm).consequence(), shared);
    EXPECT_EQ(PackageCacheTool(Kind::pip).consequence(), shared);
    EXPECT_EQ(PackageCacheTool(Kind::uv).consequence(),
              "Permanently clears uv’s cache using uv’s locking and link rules. Future installs "
              "may download or rebuild packages.");
    EXPECT_EQ(PackageCacheTool(Kind::pnpm).consequence(),
              "Permanently prunes unreferenced packages from pnpm’s store. Installed project "
              "dependencies remain; future installs may download packages again.");
    EXPECT_NE(PackageCacheTool(Kind::brew).consequence().find("Rollback versions"),
              std::string_view::npos);
}

TEST(PackageCacheTool, CandidateFoldersInOrder) {
    using Kind = PackageCacheTool::Kind;
    // The order of these lists is the order of the search: system folders, the home folder,
    // Homebrew, and last the folders from PATH.
    const std::vector<std::string> system{"/usr/local/bin", "/usr/bin", "/bin"};
    const std::vector<std::string> homebrew{"/opt/homebrew/bin", "/home/linuxbrew/.linuxbrew/bin"};
    std::vector<std::string> yarn = system;
    yarn.push_back("/h/.local/bin");
    yarn.insert(yarn.end(), homebrew.begin(), homebrew.end());
    yarn.insert(yarn.end(), {"/a", "/b/bin", "/a"});
    // Of the PATH ":/a:rel/bin::/b/bin:./x:/a" the empty and relative parts are dropped, since
    // they would depend on the current folder. What stays is /a, /b/bin, /a; the repeated folder
    // is kept.
    EXPECT_EQ(PackageCacheTool(Kind::yarn).candidateFolders("/h", ":/a:rel/bin::/b/bin:./x:/a"),
              yarn);

    std::vector<std::string> pnpm = system;
    // pnpm has further places to look, and they come after .local/bin but before the Homebrew
    // folders.
    pnpm.insert(pnpm.end(), {"/h/.local/bin", "/h/.local/share/mise/shims",
                             "/h/.local/share/mise/installs/node/lts/bin", "/h/Library/pnpm",
                             "/h/.local/share/pnpm"});
    pnpm.insert(pnpm.end(), homebrew.begin(), homebrew.end());
    EXPECT_EQ(PackageCacheTool(Kind::pnpm).candidateFolders("/h", std::nullopt), pnpm);
    // An empty PATH adds nothing, just like one that is not set; it must not turn into a folder
    // with an empty name.
    EXPECT_EQ(PackageCacheTool(Kind::pnpm).candidateFolders("/h", "").size(), pnpm.size());
}

TEST(PackageCacheTool, FirstExecutableCandidateWins) {
    using Kind = PackageCacheTool::Kind;
    // The made-up file system: a path exists and can be run exactly when it is in this set, so the
    // result does not depend on the machine.
    std::set<std::string> present{"/h/Library/pnpm/pnpm", "/opt/homebrew/bin/pnpm", "/usr/bin/npm",
                                  "/h/.local/bin/npm", "/p/uv", "/h/.local/bin/yarn",
                                  "/opt/homebrew/bin/yarn"};
    auto test = [&](const std::string& path) { return present.count(path) > 0; };
    // These paths are made up: every one counts as trusted but the ones named.
    std::set<std::string> foreign{"/h/.local/bin/yarn"};
    // Returns the reason for refusing a program, or nullopt to accept it.
    auto trust = [&](const std::string& path) -> std::optional<std::string> {
        return foreign.count(path) ? std::optional<std::string>("it belongs to another account") : std::nullopt;
    };
    // Both copies of pnpm are present. The one in the home folder wins because its folder precedes
    // Homebrew's in the list.
    EXPECT_EQ(PackageCacheTool(Kind::pnpm).executable("/h", std::nullopt, test, trust),
              "/h/Library/pnpm/pnpm");
    // The system's copy comes before the home folder's.
    EXPECT_EQ(PackageCacheTool(Kind::npm).executable("/h", std::nullopt, test, trust), "/usr/bin/npm");
    // /p is reached through PATH alone, so the next call, without a PATH, finds no uv.
    EXPECT_EQ(PackageCacheTool(Kind::uv).executable("/h", "rel:/p", test, trust), "/p/uv");
    EXPECT_EQ(PackageCacheTool(Kind::uv).executable("/h", std::nullopt, test, trust), std::nullopt);
    EXPECT_EQ(PackageCacheTool(Kind::pip).executable("/h", "/p", test, trust), std::nullopt);
    // The copy in .local/bin comes first but is refused. The search goes on to the next folder and
    // keeps the reason, so the user can be told why that copy was passed over.
    const ProgramSearch yarn = PackageCacheTool(Kind::yarn).search("/h", std::nullopt, test, trust);
    EXPECT_EQ(yarn.program, "/opt/homebrew/bin/yarn");
    EXPECT_EQ(yarn.skippedSentence(), "Skipped /h/.local/bin/yarn: it belongs to another account.");
}

TEST(PackageCacheTool, ExecutableOnTheLiveFileSystem) {
    test::TempDir home;
    home.write(".local/bin/yarn", "#!/bin/sh\n");
    home.write(".local/bin/uv", "not executable");
    // For a folder, mode 0755 means it may be entered, so a check of the execute bit alone would
    // accept it as a program.
    home.mkdir(".local/bin/pnpm");
    ASSERT_EQ(::chmod(home.path(".local/bin/yarn").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home.path(".local/bin/pnpm").c_str(), 0755), 0);
    EXPECT_EQ(PackageCacheTool(PackageCacheTool::Kind::yarn).executable(home.root()),
              home.path(".local/bin/yarn"));
    // A folder with the tool's name is no executable, whatever its mode.
    auto pnpm = PackageCacheTool(PackageCacheTool::Kind::pnpm).executable(home.root());
    // Compares with NE rather than with nullopt, because the search also looks in the machine's
    // real folders and may find a pnpm there.
    EXPECT_NE(pnpm, home.path(".local/bin/pnpm"));
}

TEST(PackageCacheTool, CacheDirectoryFromOutputTable) {
    // The last line that starts with a slash is the answer, once blanks and line ends are trimmed
    // and the path is normalised: "  /second/./cache/  " becomes /second/cache. If that line is
    // "/", the result is nullopt, and an earlier /good is not used instead.
    struct Case {
        std::string output;
        std::optional<std::string> folder;
    } cases[] = {
        {"/home/me/.cache/yarn\n", "/home/me/.cache/yarn"},
        {"/home/me/.cache/uv\nwarning: something newer exists\n", "/home/me/.cache/uv"},
        {"/first\n  /second/./cache/  \n\n", "/second/cache"},
        {"relative/cache\n", std::nullopt},
        {"/\n", std::nullopt},
        {"/good\n/\n", std::nullopt},
        {std::string("/bad\0name\n", 10), std::nullopt},
        {"", std::nullopt},
        {"\r\n/with/crlf\r\n", "/with/crlf"},
    };
    // The case with a zero byte is built with its length of 10, since a plain literal would end at
    // that byte and leave the good-looking path /bad.
    for (const Case& c : cases) {
        EXPECT_EQ(PackageCacheTool::cacheDirectoryFromOutput(c.output), c.folder) << c.output;
    }
}

TEST(PackageCacheTool, CacheDirectoryRunsTheQueryWithItsLimits) {
    // The warning before the path is what merged error output can look like; the answer must still
    // be found on the second line.
    FakeRunner runner(printed("npm warn config\n/home/me/.npm\n"));
    PackageCacheTool npm(PackageCacheTool::Kind::npm);
    EXPECT_EQ(npm.cacheDirectory("/usr/bin/npm", "/home/me", CancellationToken(), runner),
              "/home/me/.npm");
    ASSERT_EQ(runner.requests.size(), 1u);
    const ProcessRequest& request = runner.requests[0];
    EXPECT_EQ(request.executable, "/usr/bin/npm");
    EXPECT_EQ(request.arguments, (std::vector<std::string>{"config", "get", "cache"}));
    // The query runs in the home folder it asks about, not in whatever folder the program was
    // started from, where a project's settings might change the answer.
    EXPECT_EQ(request.workingDirectory, "/home/me");
    EXPECT_EQ(request.timeLimit, 20.0);
    // 262144 bytes are 256 KiB. Together with the 20 seconds this bounds a tool that keeps
    // printing or hangs.
    EXPECT_EQ(request.maximumOutputBytes, 262144u);
    EXPECT_EQ(request.errorStream, ErrorStream::merge);
    EXPECT_EQ(request.input, std::nullopt);
    EXPECT_EQ(request.killGrace, 1.0);
    std::vector<std::pair<std::string, std::optional<std::string>>> env{
        {"HOMEBREW_NO_AUTO_UPDATE", "1"},
        {"HOMEBREW_NO_ANALYTICS", "1"},
        {"COREPACK_ENABLE_NETWORK", "0"},
        {"COREPACK_ENABLE_DOWNLOAD_PROMPT", "0"},
        // The question is about this home, and leaves nothing in it.
        {"HOME", "/home/me"},
        {"npm_config_logs_max", "0"},
        {"npm_config_update_notifier", "false"},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"YARN_DISABLE_SELF_UPDATE_CHECK", "true"},
        {"YARN_ENABLE_TELEMETRY", "0"}};
    // Compared as a list, so the order of the variables counts too; a new switch has to be added
    // at the same place in both.
    EXPECT_EQ(request.environment, env);
}

// Every tool's question, run for real in a home of its own: each tool gets
// that home and the switches, with only its query's arguments; and the
// system's npm, where installed, answers without leaving a log or notifier
// state in it (npm writes ~/.npm/_logs/…-debug-0.log for any command
// otherwise).
TEST(PackageCacheTool, CacheQueriesLeaveTheHomeAsItWas) {
    test::TempDir home;
    // Scripts and records live apart from the home, so that the check for an empty home sees
    // nothing but what the queries left.
    test::TempDir records;
    // A stand-in for each tool outside the home: it records its arguments
    // and environment, then answers like the tool.
    for (PackageCacheTool tool : PackageCacheTool::allCases()) {
        const std::string name(tool.executableName());
        // printf puts each argument on its own line, which also shows where one ends. The answer
        // is built from $HOME, so a wrong home would show in the returned path as well as in the
        // record.
        records.write("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + records.path(name + ".args") +
                                          "'\nenv > '" + records.path(name + ".env") + "'\necho \"$HOME/.cache/" +
                                          name + "\"\n");
        ASSERT_EQ(::chmod(records.path("bin/" + name).c_str(), 0755), 0);
        EXPECT_EQ(tool.cacheDirectory(records.path("bin/" + name), home.root(), CancellationToken()),
                  home.path(".cache/" + name));
        std::string expectedArguments;
        for (const auto& argument : tool.cacheQueryArguments()) {
            expectedArguments += argument + "\n";
        }
        EXPECT_EQ(readFile(records.path(name + ".args")), expectedArguments) << name;
        // The added line break in front lets the first variable match too. The search is for a
        // whole line between two breaks, so npm_config_logs_max=0 cannot match a longer name or
        // value.
        const std::string environment = "\n" + readFile(records.path(name + ".env"));
        for (const std::string& line : {"HOME=" + home.root(), std::string("npm_config_logs_max=0"),
                                        std::string("npm_config_update_notifier=false"),
                                        std::string("PIP_DISABLE_PIP_VERSION_CHECK=1"),
                                        std::string("YARN_DISABLE_SELF_UPDATE_CHECK=true"),
                                        std::string("YARN_ENABLE_TELEMETRY=0")}) {
            EXPECT_NE(environment.find("\n" + line + "\n"), std::string::npos) << name << " lacks " << line;
        }
    }
    // Checked before the real npm runs, since that one may create its cache folder.
    EXPECT_TRUE(home.list().empty());
    if (::access("/usr/bin/npm", X_OK) != 0) {
        GTEST_SKIP() << "npm is not installed";
    }
    const std::string cache = PackageCacheTool(PackageCacheTool::Kind::npm)
                                  .cacheDirectory("/usr/bin/npm", home.root(), CancellationToken());
    EXPECT_EQ(cache, home.path(".npm")) << "npm answered for the home it was given";
    // npm makes its cache folder at every start, whatever the command; no
    // log (_logs) and no notifier state may be left in it.
    const auto left = home.list();
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{".npm"}) << left.size();
    if (left == std::vector<std::string>{".npm"}) {
        EXPECT_EQ(home.list(".npm"), std::vector<std::string>{}) << "npm left a log or notifier state";
    }
}

TEST(PackageCacheTool, CacheDirectoryFailures) {
    PackageCacheTool yarn(PackageCacheTool::Kind::yarn);
    // The output holds a usable path, but the exit status is 1. A failed query must not be
    // believed, whatever it printed.
    FakeRunner failing(printed("/home/me/.cache/yarn\n", 1));
    expectCacheCleanerError(
        [&] { yarn.cacheDirectory("/y", "/home/me", CancellationToken(), failing); }, 1);
    // The query succeeded, but a relative folder gives no definite place, so it ends in the same
    // error code as a failure.
    FakeRunner relative(printed(".yarn/cache\n"));
    expectCacheCleanerError(
        [&] { yarn.cacheDirectory("/y", "/home/me", CancellationToken(), relative); }, 1);

    ProcessResult stopped = printed("/partial\n");
    // The path printed so far may be cut short. The time limit has to be judged before the output
    // is read, and it has its own code.
    stopped.timedOut = true;
    FakeRunner slow(stopped);
    expectCacheCleanerError([&] { yarn.cacheDirectory("/y", "/h", CancellationToken(), slow); }, 2);

    CancellationToken cancel;
    cancel.cancel();
    FakeRunner unused(printed("/x\n"));
    // Cancellation keeps its own type and is not turned into a CacheCleaner error, so a caller can
    // tell it from a failure.
    EXPECT_THROW(yarn.cacheDirectory("/y", "/h", cancel, unused), CancelledError);
    EXPECT_TRUE(unused.requests.empty());
}
