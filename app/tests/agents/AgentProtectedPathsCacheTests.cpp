// SPDX-License-Identifier: MIT
// The protected lists are made once and made again when the home, the config
// home or user-dirs.dirs change, or when invalidated; the cached lists are
// always those a fresh making gives for the same inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ModelTestSupport.h"
#include "model/agents/AgentProtectedPathsCache.h"

namespace zizarer::test {
namespace {

// An environment variable set to `value` while this lives, then restored.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        // The text is copied before the variable is set, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        set(value);
    }
    // A variable that was unset before is removed again, not left behind as empty text, which
    // programs can treat differently.
    ~ScopedVariable() {
        if (m_previous) {
            ::setenv(m_name, m_previous->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // Can be called again during a test: the value to restore was taken once, in the constructor,
    // and is not touched here.
    void set(const std::string& value) const { ::setenv(m_name, value.c_str(), 1); }
    // A copy would restore the variable a second time, possibly while the original is still in
    // use.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept, not the characters, so the name must outlive this object; a string
    // literal does.
    const char* m_name;
    std::optional<std::string> m_previous;
};

// Every change is followed by a comparison with AgentProtectedPaths::current(), which makes the
// lists without the cache. The moved link is the exception: there the cache must still give the
// older answer.
TEST(AgentProtectedPathsCache, FollowsHomeAndUserDirsAndKeepsLinksUntilInvalidated) {
    TempFolder temp;
    // Links in the temporary folder's own path are resolved first, so the paths asked about below
    // have the same form as a resolved link target.
    const std::string base = std::filesystem::canonical(temp.path()).string();
    const std::string first = base + "/first";
    const std::string second = base + "/second";
    std::filesystem::create_directories(first + "/Pictures");
    std::filesystem::create_directories(second + "/Music");
    std::filesystem::create_directories(base + "/docs-one");
    std::filesystem::create_directories(base + "/docs-two");
    std::filesystem::create_directory_symlink(base + "/docs-one", second + "/Documents");
    std::filesystem::create_directories(base + "/config");
    const std::string userDirs = base + "/config/user-dirs.dirs";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // cache looks.
    std::ofstream(userDirs) << "XDG_DOWNLOAD_DIR=\"$HOME/Pictures\"\n";

    ScopedVariable home("HOME", first);
    // The config home lies outside both homes, so changing HOME leaves the same user-dirs.dirs in
    // use.
    ScopedVariable config("XDG_CONFIG_HOME", base + "/config");
    AgentProtectedPathsCache cache;
    const AgentProtectedPaths forFirst = cache.current();
    EXPECT_EQ(forFirst, AgentProtectedPaths::current());
    EXPECT_TRUE(forFirst.refuses(first + "/Pictures")) << "named in user-dirs.dirs";
    EXPECT_TRUE(forFirst.refuses(first));

    home.set(second);
    EXPECT_EQ(cache.current(), AgentProtectedPaths::current()) << "a new home makes new lists";
    EXPECT_NE(cache.current(), forFirst);
    // The former home is dropped from the lists, not merely joined by the new one.
    EXPECT_FALSE(cache.current().refuses(first));
    EXPECT_TRUE(cache.current().refuses(base + "/docs-one"))
        << "Documents resolved through its link";

    std::ofstream(userDirs) << "XDG_DOWNLOAD_DIR=\"$HOME/Music\"\n";
    EXPECT_EQ(cache.current(), AgentProtectedPaths::current())
        << "a rewritten user-dirs.dirs makes new lists";
    EXPECT_TRUE(cache.current().refuses(second + "/Music"));

    // The link moves: the lists made before stay until invalidated.
    std::filesystem::remove(second + "/Documents");
    std::filesystem::create_directory_symlink(base + "/docs-two", second + "/Documents");
    EXPECT_TRUE(cache.current().refuses(base + "/docs-one"));
    EXPECT_FALSE(cache.current().refuses(base + "/docs-two"));
    cache.invalidate();
    EXPECT_EQ(cache.current(), AgentProtectedPaths::current());
    EXPECT_TRUE(cache.current().refuses(base + "/docs-two"));
    EXPECT_FALSE(cache.current().refuses(base + "/docs-one"));
}

}  // namespace
}  // namespace zizarer::test
