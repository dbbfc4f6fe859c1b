// SPDX-License-Identifier: MIT
// The labels of names, places and assistant sessions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "diskcore/foundation/Paths.h"
#include "model/StorageLabels.h"

namespace zizarer::test {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable {
public:
    // A null value removes the variable. The old value is copied into a string because setenv may
    // invalidate the pointer that getenv returned. Only the pointer to the name is kept, so the
    // name must outlive the object, as a literal does.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = ::getenv(name)) {
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty optional means that the variable did not exist, so it is removed again. One that
    // existed with an empty value gets that empty value back.
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(StorageLabels, ComponentNames) {
    struct Case {
        const char* name;
        const char* label;
    };
    // A project folder's name is split at its dashes and the last two pieces are kept:
    // "-Users-ana-work-site" gives Users, ana, work, site and so "work site". The name must begin
    // with "-Users-" or "-home-" in full, which is why "-homework-site" stays as it is.
    const Case cases[] = {
        {".npm", "npm cache"},
        {".venv", "Python environment"},
        {"venv", "Python environment"},
        {"DerivedData", "Xcode builds"},
        {"derivedData", "derivedData"},  // exact, case-sensitive
        {"T", "Temporary files"},
        {"tmp", "Temporary files"},
        {"Data", "Startup data"},
        {".com.apple.templatemigration.boot-install", "macOS installation metadata"},
        {"node_modules", "node_modules"},
        {".cache", ".cache"},
        {".config", ".config"},
        // Assistant project folders named after their path.
        {"-Users-", "Users"},
        {"-Users-ana", "Users ana"},
        {"-Users-ana-work-site", "work site"},
        {"-Users--ana--site-", "ana site"},  // empty pieces dropped
        {"-home-", "home"},
        {"-home-ana", "home ana"},
        {"-home-ana-work-site", "work site"},
        {"-homework-site", "-homework-site"},
        {"-", "-"},
        {"", ""},
        // Invalid UTF-8 is shown with U+FFFD, also inside a project folder.
        {"caf\xE9", "caf\uFFFD"},
        {"-home-ana-caf\xE9", "ana caf\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorageLabels::component(c.name), c.label) << c.name;
    }
}

TEST(StorageLabels, Locations) {
    // The trailing slash is deliberate: "/var/cache/scratch/job" must still match, while
    // "/var/cache/scratchpad", which merely starts with the same letters, must not.
    ScopedVariable tmpdir("TMPDIR", "/var/cache/scratch/");
    struct Case {
        const char* path;
        const char* home;
        const char* label;
    };
    // Up to five entries are shown whole. With more, the first, an ellipsis and the last three
    // remain, so a, b, c, d, e, f becomes "a › … › d › e › f". Home and the temporary folder each
    // count as one entry. A prefix matches only at a slash, so "/Users/anabel" is not inside
    // "/Users/ana", and a home that is empty or "/" matches nothing. The "/System/Volumes/Data/"
    // prefix is dropped before the home folder is looked for.
    const Case cases[] = {
        {"/", "/Users/ana", "Startup storage"},
        {"/System/Volumes/Data/", "/Users/ana", "Startup storage"},
        {"/System/Volumes/Data", "/Users/ana", "System › Volumes › Startup data"},
        {"/Users/ana", "/Users/ana", "Home"},
        {"/Users/ana/", "/Users/ana", "Home"},
        {"/Users/anabel/x", "/Users/ana", "Users › anabel › x"},
        {"/System/Volumes/Data/Users/ana/.npm/_cacache", "/Users/ana",
         "Home › npm cache › _cacache"},
        {"/private/var/folders/zz/ab12/T/com.example.tmp", "/Users/ana",
         "Temporary files › com.example.tmp"},
        {"/var/folders/zz/ab12/C/com.example", "/Users/ana", "Caches › com.example"},
        {"/private/var/folders/zz/ab12/X/f", "/Users/ana", "private › … › ab12 › X › f"},
        {"/Users/ana/Library/Developer/Xcode/DerivedData/App-x/Build", "/Users/ana",
         "Home › … › Xcode builds › App-x › Build"},
        {"/a/b/c/d/e", "/Users/ana", "a › b › c › d › e"},  // five entries stay
        {"/a/b/c/d/e/f", "/Users/ana", "a › … › d › e › f"},
        {"/srv/work/(test fixture) big/x", "/srv/work", "(test fixture) big › x"},
        {"/Users/ana/.claude/projects/-Users-ana-work-site", "/Users/ana",
         "Home › Claude › projects › work site"},
        // Linux: the home folder under /home, the temporary folders.
        {"/home/ana/.claude/projects/-home-ana-work-site", "/home/ana",
         "Home › Claude › projects › work site"},
        // The home's folders read by their own names.
        {"/home/ana/.cache/pip", "/home/ana/", "Home › .cache › pip"},
        {"/home/ana/.local/share/Trash", "/home/ana", "Home › .local › share › Trash"},
        {"/tmp", "/home/ana", "Temporary files"},
        {"/tmp/build-1/out", "/home/ana", "Temporary files › build-1 › out"},
        {"/tmpfiles/x", "/home/ana", "tmpfiles › x"},
        {"/var/cache/scratch/job", "/home/ana", "Temporary files › job"},
        {"/var/cache/scratchpad", "/home/ana", "var › cache › scratchpad"},
        {"/home/ana/x", "", "home › ana › x"},
        {"/home/ana/x", "/", "home › ana › x"},
        {"/media/ana/caf\xE9/DerivedData", "/home/ana", "media › ana › caf\uFFFD › Xcode builds"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorageLabels::location(c.path, c.home), c.label)
            << c.path << " with home " << c.home;
    }
}

TEST(StorageLabels, LocationReadsHomeFromTheEnvironment) {
    ScopedVariable home("HOME", "/home/zoe");
    // The form without a home argument takes it from HOME, so the variable has to be set before
    // the call.
    EXPECT_EQ(StorageLabels::location("/home/zoe/Music"), "Home › Music");
    // With TMPDIR removed, "/tmp" has to be recognised by itself and not through the variable.
    ScopedVariable tmpdir("TMPDIR", nullptr);
    EXPECT_EQ(StorageLabels::location("/tmp/a"), "Temporary files › a");
}

TEST(StorageLabels, SessionTitles) {
    struct Case {
        const char* name;
        const char* title;
    };
    // The last extension is dropped first. A "session-" prefix then becomes "Session " and the
    // rest stays whole; other names keep their last eight characters, so "1234abcd-99" gives
    // "4abcd-99". In the accented case the literals are split because the digits after \xA9 would
    // otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"session-a1.json", "Session a1"},
        {"1234abcd-99.jsonl", "Session · 4abcd-99"},
        {"abc", "Session · abc"},
        {"session-", "Session "},
        {"archive.tar.gz", "Session · hive.tar"},  // only the last extension goes
        {".jsonl", "Session · .jsonl"},            // a leading dot is no extension
        {"", "Session · "},
        {"a\xC3\xA9"
         "1234567.json",
         "Session · \xC3\xA9"
         "1234567"},  // characters, not bytes
        {"ab\xFF.json", "Session · ab\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorageLabels::session(c.name), c.title) << c.name;
    }
}

}  // namespace
}  // namespace zizarer::test
