// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"
#include "support/TempFolder.h"

using namespace agentbridge;
using agentbridge::testing::modeOf;
using agentbridge::testing::TempFolder;
using agentbridge::testing::writeFile;

namespace {

// Checks the helpers that place, create, write and read the agent's private files, and the text
// helpers that count and cut characters. Tests that touch the disk work in temporary folders,
// where wrong modes, links and odd file types can be set up. Refusals are compared as text:
// messageOf runs an action and returns the bare message for the agent access domain, puts the
// domain in front for other engine errors, and gives "no error" when nothing is thrown.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const diskcore::EngineError& error) {
        return error.domain() == "Zizarer.AgentAccess" ? error.message()
                                                       : error.domain() + ": " + error.message();
    }
    return "no error";
}

size_t fileCount(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(AgentSecurity, SocketPathFollowsTheRuntimeFolderAndTheAgentFolder) {
    TempFolder home;
    TempFolder runtime;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_EQ(AgentSecurity::directory(), home.path() + "/Zizarer/Agent Bridge");
    EXPECT_EQ(AgentSecurity::runtimeDirectory(), runtime.path());
    EXPECT_EQ(AgentSecurity::socketPath(), runtime.path() + "/zizarer/agent.sock");
    // No folder x is created here, so the path has to be normalised without needing it on disk:
    // "./x/.." drops out and the default agent folder, with its plain socket name, is left.
    EXPECT_EQ(AgentSecurity::socketPath(home.path() + "/Zizarer/./x/../Agent Bridge"),
              runtime.path() + "/zizarer/agent.sock");

    // A folder other than the default puts the first 16 characters of its hash into the socket
    // folder's name, so agents with different folders do not share a socket.
    std::string other = AgentSecurity::socketPath("/srv/agents/one");
    std::string prefix = runtime.path() + "/zizarer-";
    ASSERT_EQ(other.rfind(prefix, 0), 0u) << other;
    EXPECT_EQ(other.substr(prefix.size()),
              AgentSecurity::hash("/srv/agents/one").substr(0, 16) + "/agent.sock");
    EXPECT_NE(AgentSecurity::socketPath("/srv/agents/two"), other);

    // A runtime folder open to others is not used.
    ::chmod(runtime.path().c_str(), 0755);
    EXPECT_NE(AgentSecurity::runtimeDirectory(), runtime.path());
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_NE(AgentSecurity::runtimeDirectory(), "relative/dir");
    // With the variable unusable the result depends on the machine: a private /run/user folder of
    // this user may be chosen, so the /tmp names are checked only where that folder is missing or
    // unfit. lstat keeps a symbolic link from counting as a folder.
    std::string perUser = "/run/user/" + std::to_string(::getuid());
    struct stat st {};
    bool perUserUsable = ::lstat(perUser.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                         (st.st_mode & 077) == 0 && st.st_uid == ::getuid();
    if (!perUserUsable) {
        std::string uid = std::to_string(::getuid());
        EXPECT_EQ(AgentSecurity::socketPath(), "/tmp/zizarer-agent-" + uid + "/agent.sock");
        EXPECT_EQ(AgentSecurity::socketPath("/srv/agents/one"),
                  "/tmp/zizarer-agent-" + uid + "-" +
                      AgentSecurity::hash("/srv/agents/one").substr(0, 16) + "/agent.sock");
    }
}

TEST(AgentSecurity, HashTokenAndUUIDForms) {
    EXPECT_EQ(AgentSecurity::hash(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(AgentSecurity::hash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Case {
        std::string text;
        bool valid;
    };
    std::string empty = AgentSecurity::hash("");
    std::string upper = empty;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Only 64 lower-case hex digits pass: the cases cover upper case, 63 and 65 characters, a
    // letter past f, and empty text.
    for (const Case& c :
         {Case{empty, true}, Case{upper, false}, Case{empty.substr(1), false},
          Case{empty + "0", false}, Case{"g" + empty.substr(1), false}, Case{"", false}}) {
        EXPECT_EQ(AgentSecurity::validHash(c.text), c.valid) << c.text;
    }
    std::string first = AgentSecurity::randomToken();
    for (int i = 0; i < 50; ++i) {
        std::string token = AgentSecurity::randomToken();
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_of("+/="), std::string::npos);
    }
    EXPECT_NE(first, AgentSecurity::randomToken());
    std::string uuid = AgentSecurity::randomUUID();
    EXPECT_EQ(uuid.size(), 36u);
    // Groups of 8 and 4 digits with their dashes take indexes 0 to 13, so index 14 is the version
    // digit, 4 for random UUIDs. The next check demands upper-case hex.
    EXPECT_EQ(uuid[14], '4');
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos);
}

TEST(AgentSecurity, PrivateFolderIsCreatedOrRefusedNeverRepaired) {
    TempFolder temp;
    std::string nested = temp / "a/b/c";
    AgentSecurity::preparePrivateDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700);
    EXPECT_EQ(modeOf(temp / "a"), 0700);
    AgentSecurity::preparePrivateDirectory(nested);  // again: fine

    const std::string refused =
        "The agent directory must belong to your account and be private (0700).";
    ::mkdir((temp / "open").c_str(), 0755);
    ::chmod((temp / "open").c_str(), 0755);
    EXPECT_EQ(messageOf([&] { AgentSecurity::preparePrivateDirectory(temp / "open"); }), refused);
    EXPECT_EQ(modeOf(temp / "open"), 0755);
    ::symlink(nested.c_str(), (temp / "link").c_str());
    // The link leads to a folder that passes on its own, so the refusal shows that the link itself
    // is examined and not just its target.
    EXPECT_EQ(messageOf([&] { AgentSecurity::preparePrivateDirectory(temp / "link"); }), refused);
    writeFile(temp / "file", "x");
    EXPECT_EQ(messageOf([&] { AgentSecurity::preparePrivateDirectory(temp / "file"); }), refused);
}

TEST(AgentSecurity, SaveIsAtomicPrivateAndCapped) {
    TempFolder temp;
    std::string folder = temp / "Agent Bridge";
    std::string file = folder + "/agent-policy.json";
    AgentSecurity::save(AgentJSON(AgentJSON::Object{{"v", 1}}), file);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(AgentSecurity::load(file)["v"], AgentJSON(1));

    // A digit followed by spaces is still valid JSON, filled up to exactly the limit. One more
    // space is refused, and the file keeps the earlier text.
    std::string exact(AgentSecurity::kMaximumPolicyBytes, ' ');
    exact.front() = '1';
    AgentSecurity::saveText(exact, file);
    EXPECT_EQ(AgentSecurity::loadText(file).size(), exact.size());
    EXPECT_EQ(messageOf([&] { AgentSecurity::saveText(exact + " ", file); }),
              "Agent policy reached its storage limit.");
    EXPECT_EQ(AgentSecurity::loadText(file).size(), exact.size());

    // A rename that cannot happen leaves the destination and no temporary.
    std::string blocked = folder + "/blocked";
    ::mkdir(blocked.c_str(), 0700);
    writeFile(blocked + "/inside", "keep");
    // A file cannot be renamed over a directory, so this save gets as far as its last step and
    // fails there.
    EXPECT_EQ(messageOf([&] { AgentSecurity::saveText("{}", blocked); }),
              "Cannot commit agent policy.");
    EXPECT_EQ(fileCount(folder), 2u);  // agent-policy.json and blocked
    EXPECT_EQ(fileCount(blocked), 1u);
}

TEST(AgentSecurity, LoadRefusesAnythingButAPrivateRegularFile) {
    TempFolder temp;
    std::string good = temp / "good.json";
    writeFile(good, R"({"a":true})", 0600);
    EXPECT_EQ(AgentSecurity::load(good)["a"], AgentJSON(true));
    struct Case {
        std::string path;
        std::string message;
    };
    writeFile(temp / "group.json", "{}", 0640);
    writeFile(temp / "other.json", "{}", 0604);
    ::symlink(good.c_str(), (temp / "link.json").c_str());
    ::mkdir((temp / "dir.json").c_str(), 0700);
    ::mkfifo((temp / "fifo.json").c_str(), 0600);
    writeFile(temp / "big.json", std::string(AgentSecurity::kMaximumPolicyBytes + 1, ' '), 0600);
    const std::string unavailable = "Agent policy is unavailable.";
    const std::string notPrivate = "Agent policy must be a private regular file.";
    // The link and the missing file report as unavailable, while items with the wrong type, mode
    // or size get the other message. The FIFO has no writer, so a plain blocking open for reading
    // would hang here.
    for (const Case& c :
         {Case{temp / "group.json", notPrivate}, Case{temp / "other.json", notPrivate},
          Case{temp / "link.json", unavailable}, Case{temp / "missing.json", unavailable},
          Case{temp / "dir.json", notPrivate}, Case{temp / "fifo.json", notPrivate},
          Case{temp / "big.json", notPrivate}}) {
        EXPECT_EQ(messageOf([&] { AgentSecurity::loadText(c.path); }), c.message) << c.path;
    }
    writeFile(temp / "bad.json", "{", 0600);
    // Errors from other domains carry their domain in front, so matching the start identifies the
    // decoder without fixing the rest of its wording.
    EXPECT_EQ(messageOf([&] { AgentSecurity::load(temp / "bad.json"); }).rfind("JSONDecoder", 0),
              0u);
}

TEST(AgentText, CountsAndCutsGraphemeClusters) {
    EXPECT_EQ(AgentText::characterCount(""), 0u);
    EXPECT_EQ(AgentText::characterCount("abc"), 3u);
    // e + combining acute, a flag of two regional indicators, a family emoji.
    std::string text =
        "e\xCC\x81"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";
    // The text holds 22 bytes and 7 code points (2 + 2 + 3) but 3 clusters, so counting either of
    // the others would fail.
    EXPECT_EQ(AgentText::characterCount(text), 3u);
    EXPECT_EQ(AgentText::firstCharacters(text, 1), "e\xCC\x81");
    EXPECT_EQ(AgentText::firstCharacters(text, 2), "e\xCC\x81\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    EXPECT_EQ(AgentText::firstCharacters(text, 10), text);
    // The invalid byte becomes U+FFFD, three bytes in UTF-8, and counts as one character. The
    // literal is split because \xffb would be read as a single hex escape.
    EXPECT_EQ(AgentText::firstCharacters("a\xff"
                                         "b",
                                         2),
              "a\xEF\xBF\xBD");
    EXPECT_EQ(AgentText::firstCharacters(std::string(150, 'x'), 100), std::string(100, 'x'));
}
