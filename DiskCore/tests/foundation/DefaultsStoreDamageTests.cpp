// SPDX-License-Identifier: MIT
// The settings document when it is damaged, nested without end, cannot be
// moved aside, or cannot be written.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "support/ChildRun.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

constexpr const char* kSaved =
    R"({"automaticallySaveScans": false, "cleanupRefreshPaths": ["/a"], "scanWorkerCount": 4})";

// Reads the bytes unchanged, white space included. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the folder that the store set aside.
std::vector<std::string> keptAside(const test::TempDir& dir) {
    std::vector<std::string> kept;
    for (const auto& name : dir.list()) {
        // Whatever stands between the prefix and ".json" is accepted, so the tests do not depend
        // on how the store tells its kept files apart.
        if (name.rfind("defaults-unreadable-", 0) == 0 && name.size() > 5 &&
            name.compare(name.size() - 5, 5, ".json") == 0) {
            kept.push_back(name);
        }
    }
    return kept;
}

struct Notices {
    std::vector<std::string> sentences;
    // The handler holds a pointer to this object, which must therefore stay where it is for as
    // long as the store may call it.
    DefaultsStore::NoticeHandler handler() {
        return [this](const std::string& sentence) { sentences.push_back(sentence); };
    }
};

}  // namespace

// 100,000 nested objects (600 KB): the scan's end writes a setting from a
// worker, whose copy and write of the document used to recurse once per
// level and overflow the stack.
TEST(DefaultsStoreDamage, ADocumentNestedWithoutEndIsSetAsideAndChangesStillLand) {
    test::TempDir dir;
    const std::string file = dir.path("defaults.json");
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    deep += "0";
    for (int i = 0; i < 100000; ++i)
        deep += "}";
    { std::ofstream(file) << deep; }
    // On a worker's stack, as the application's pool threads have.
    std::string text = test::withFewResources(
        [&] {
            // The body only gathers text, "a gone" and then one line for each notice; the checks
            // are made on that text outside the limited run.
            DefaultsStore store(file);
            Notices notices;
            store.setNoticeHandler(notices.handler());
            store.set("cleanupRefreshPaths", nlohmann::json::array());
            std::string out = store.value("a") ? "a kept" : "a gone";
            for (const auto& sentence : notices.sentences)
                out += "\n" + sentence;
            return out;
        },
        256, 512 * 1024);
    // The newline is part of the prefix looked for, so this also requires that at least one notice
    // followed.
    ASSERT_EQ(text.rfind("a gone\n", 0), 0u) << text;
    EXPECT_NE(text.find("these went back to their defaults: a."), std::string::npos) << text;
    ASSERT_EQ(keptAside(dir).size(), 1u);
    EXPECT_EQ(contents(dir.path(keptAside(dir).front())), deep)
        << "the damaged document is kept as it was";
    // A second store has to read the file, so this shows that the change reached the disk and not
    // just the first store's memory.
    EXPECT_EQ(DefaultsStore(file).value("cleanupRefreshPaths"), nlohmann::json::array());
}

// Damaged documents of every kind are kept aside, read as empty, and the
// owner is told once which settings went back to their defaults: the keys
// still recognisable in what could be read.
TEST(DefaultsStoreDamage, DamagedDocumentsAreKeptAsideAndNamed) {
    std::string flipped = kSaved;
    // The search finds the opening quote; the name's 15 letters and two quotes make 17, so this is
    // the colon. Without it scanWorkerCount no longer counts as a key, which is why the notice
    // expected below leaves it out although its name is intact.
    flipped[flipped.find("\"scanWorkerCount\":") + 17] = ';';  // ':' with its lowest bit flipped
    struct Case {
        const char* name;
        std::string text;   // written as the document, unless `make` says otherwise
        const char* make;   // "file", "fifo", "link", "folder"
        const char* named;  // what the notice says went back
    };
    // The first 60 characters of kSaved end inside the path "/a": the two keys before that point
    // are whole and have their colons, so both are named. In the array the setting's name is an
    // element and not a key, so the notice names none.
    const std::vector<Case> cases = {
        {"truncated", std::string(kSaved).substr(0, 60), "file",
         "these went back to their defaults: automaticallySaveScans, cleanupRefreshPaths."},
        {"flipped bit", flipped, "file",
         "these went back to their defaults: automaticallySaveScans, cleanupRefreshPaths."},
        {"garbage", std::string("\x8f\x01garbage\xff{{", 12), "file",
         "every setting went back to its default."},
        {"not an object", "[\"automaticallySaveScans\", false]", "file",
         "every setting went back to its default."},
        {"a FIFO", "", "fifo", "every setting went back to its default."},
        {"a symbolic link to a folder", "", "link", "every setting went back to its default."},
        {"a folder", "", "folder", "every setting went back to its default."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string file = dir.path("defaults.json");
        const std::string make = c.make;
        if (make == "file") {
            std::ofstream(file, std::ios::binary) << c.text;
        } else if (make == "fifo") {
            // Nothing ever writes to this FIFO, so a store that opened it for reading in the
            // ordinary blocking way would wait here for good.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else if (make == "link") {
            dir.write("elsewhere/defaults.json", kSaved);
            // The link leads to the folder, not to the document in it. The good settings one level
            // down must be neither read as the store's own nor changed.
            dir.symlink("elsewhere", "defaults.json");
        } else {
            dir.mkdir("defaults.json");
        }
        DefaultsStore store(file);
        Notices notices;
        store.setNoticeHandler(notices.handler());
        EXPECT_FALSE(store.boolValue("automaticallySaveScans")) << "read as empty";
        // Two changes follow the damage, so that a store which set the document aside or told the
        // owner at every change would fail the counts of one below.
        store.set("cleanupRefreshPaths", nlohmann::json::array());
        store.set("scanWorkerCount", 2);

        const auto kept = keptAside(dir);
        ASSERT_EQ(kept.size(), 1u);
        // Only a regular file has text to compare; opening the kept FIFO for reading would block.
        if (make == "file") {
            EXPECT_EQ(contents(dir.path(kept.front())), c.text);
        }
        ASSERT_EQ(notices.sentences.size(), 1u) << "told once";
        EXPECT_NE(notices.sentences[0].find(c.named), std::string::npos) << notices.sentences[0];
        EXPECT_NE(notices.sentences[0].find("The damaged file was kept as " +
                                            dir.path(kept.front()) + "."),
                  std::string::npos)
            << notices.sentences[0];
        if (make == "link") {
            EXPECT_EQ(contents(dir.path("elsewhere/defaults.json")), kSaved)
                << "the link's target is left alone";
        }
        // The name was freed when the damaged item was moved aside, so a fresh store must find an
        // ordinary document there with the last value set.
        DefaultsStore again(file);
        EXPECT_EQ(again.integerValue("scanWorkerCount"), 2);
    }
}

// A store can find the damage before anyone listens. The notice is held, handed to the first
// handler set, and then forgotten.
TEST(DefaultsStoreDamage, NoticesBeforeAHandlerWaitForIt) {
    test::TempDir dir;
    const std::string file = dir.path("defaults.json");
    // The text breaks off inside the value, after a whole key and its colon: the setting can be
    // named, but its value is lost.
    std::ofstream(file) << "{\"appearanceMode\": \"li";
    DefaultsStore store(file);
    // Asking for a value before a handler is set makes sure that the document has been read by
    // then, whenever the store does its reading.
    EXPECT_FALSE(store.stringValue("appearanceMode"));
    Notices notices;
    store.setNoticeHandler(notices.handler());
    ASSERT_EQ(notices.sentences.size(), 1u);
    EXPECT_NE(notices.sentences[0].find("these went back to their defaults: appearanceMode."),
              std::string::npos);
    // Setting a handler again would deliver anything still waiting; the count stays at 1 because
    // the notice was already handed over.
    store.setNoticeHandler(notices.handler());
    EXPECT_EQ(notices.sentences.size(), 1u) << "each notice goes out once";
}

TEST(DefaultsStoreDamage, AMissingDocumentIsNoNotice) {
    test::TempDir dir;
    // This test does not make the folder Zizarer, so set() below must cope with a missing folder
    // as well as a missing file, without a notice.
    DefaultsStore store(dir.path("Zizarer/defaults.json"));
    Notices notices;
    store.setNoticeHandler(notices.handler());
    EXPECT_FALSE(store.boolValue("automaticallySaveScans"));
    store.set("automaticallySaveScans", false);
    EXPECT_TRUE(notices.sentences.empty());
    EXPECT_TRUE(keptAside(dir).empty());
}

TEST(DefaultsStoreDamage, ValuesNestedTooDeeplyAreRefused) {
    test::TempDir dir;
    DefaultsStore store(dir.path("defaults.json"));
    nlohmann::json fits = 1;
    // This wraps the number in kMaximumDepth - 1 arrays, and the document's own object is the last
    // level: for a maximum of 4, three arrays and the object. json::array is spelled out because
    // braces around a single json value may copy it instead of wrapping it.
    for (size_t i = 0; i + 1 < DefaultsStore::kMaximumDepth; ++i)
        fits = nlohmann::json::array({fits});
    store.set("fits", fits);
    // One more array is one level too many. The refusal must come before the file is touched, as
    // the check after it reads "fits" back from disk.
    EXPECT_THROW(store.set("deeper", nlohmann::json::array({fits})), EngineError);
    EXPECT_EQ(DefaultsStore(dir.path("defaults.json")).value("fits"), fits)
        << "the deepest document it writes reads back";
}

// A damaged document that cannot be moved aside (here a mount point, which
// rename refuses) is never written over.
TEST(DefaultsStoreDamage, ADocumentThatCannotBeMovedAsideIsNeverWrittenOver) {
    test::TempDir dir;
    dir.write("garbled", "{\"automaticallySaveScans\": fa");
    // A bind mount needs an existing target of the same kind, so an empty file is put there for it
    // to cover.
    dir.write("defaults.json", "");
    auto text = test::inPrivateMountNamespace([&] {
        test::bindMount(dir.path("garbled"), dir.path("defaults.json"));
        DefaultsStore store(dir.path("defaults.json"));
        Notices notices;
        store.setNoticeHandler(notices.handler());
        std::string out = store.boolValue("automaticallySaveScans") ? "read" : "empty";
        try {
            store.set("automaticallySaveScans", true);
            out += " written";
        } catch (const EngineError& e) {
            out += std::string(" refused: ") + e.what();
        }
        for (const auto& sentence : notices.sentences)
            out += "\nnotice: " + sentence;
        return out;
    });
    if (!text)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_NE(text->find("empty refused: "), std::string::npos) << *text;
    // This is the system's text for EBUSY, the error that rename gives for a mount point.
    EXPECT_NE(text->find("can't be read or moved aside (Device or resource busy)"),
              std::string::npos)
        << *text;
    // Each notice is added after a newline of its own, so one newline means one notice, although
    // both the read and the refused change met the damage.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1) << "told once: " << *text;
    // The bind mount shows this same file under the other name, so a write through defaults.json
    // would appear here.
    EXPECT_EQ(contents(dir.path("garbled")), "{\"automaticallySaveScans\": fa");
}

// A full disk: the first failed write is told, later ones are not until a
// write succeeded again.
TEST(DefaultsStoreDamage, AFailedWriteIsToldOnce) {
    test::TempDir dir;
    dir.mkdir("config");
    auto text = test::inPrivateMountNamespace([&] {
        // The settings get a small file system of their own, so that filling it up leaves the rest
        // of the machine alone.
        test::mountTmpfs(dir.path("config"));
        DefaultsStore store(dir.path("config/defaults.json"));
        Notices notices;
        store.setNoticeHandler(notices.handler());
        store.set("before", 1);
        std::string filler = dir.path("config/filler");
        {
            std::ofstream out(filler, std::ios::binary);
            std::string block(1 << 20, 'x');
            // The loop writes 1 MiB blocks until the stream fails for want of space. The enclosing
            // block then closes the filler before the store tries to write.
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        std::string out;
        // Both changes must throw, so each caller learns of its own failure, while only the first
        // adds a notice.
        for (int i = 0; i < 2; ++i) {
            try {
                store.set("blocked", i);
                out += "written ";
            } catch (const EngineError&) {
                out += "refused ";
            }
        }
        ::unlink(filler.c_str());
        // With the filler gone there is room again. This success is what lets the next failure be
        // told, and it is outside any try because it must not throw.
        store.set("after", 1);
        {
            std::ofstream more(filler, std::ios::binary);
            std::string block(1 << 20, 'x');
            while (more.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        // The third refusal comes after a success, so it brings the second notice: three refusals
        // and two notices in all.
        try {
            store.set("again", 1);
        } catch (const EngineError&) {
            out += "refused";
        }
        for (const auto& sentence : notices.sentences)
            out += "\nnotice: " + sentence;
        return out;
    });
    if (!text)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*text,
              "refused refused refused"
              "\nnotice: Zizarer could not save its settings (No space left on device). Changes "
              "made since may be "
              "lost when Zizarer quits."
              "\nnotice: Zizarer could not save its settings (No space left on device). Changes "
              "made since may be "
              "lost when Zizarer quits.");
}

TEST(DefaultsStoreDamage, RecognisableKeysAreTheDocumentsOwn) {
    // Only keys of the outermost object count: "inner" and "x" lie deeper, the second "a" is not
    // repeated, and the name cut off at the end is dropped. The rest keep the order in which they
    // appear.
    EXPECT_EQ(
        DefaultsStore::recognisableKeys(R"({"a": {"inner": 1}, "b-c.d_e": [{"x": 2}], "a": 3, "t)"),
        (std::vector<std::string>{"a", "b-c.d_e"}));
    // A space, a leading digit and an escaped quote each rule a name out, even though the document
    // itself is whole.
    EXPECT_EQ(
        DefaultsStore::recognisableKeys(R"({"with space": 1, "9lives": 2, "k\"q": 3, "ok": 4})"),
        (std::vector<std::string>{"ok"}))
        << "only names a setting could have";
    // Here "a" has a colon after it but stands in an array, so it is no key of the document.
    EXPECT_TRUE(DefaultsStore::recognisableKeys(R"(["a": 1])").empty());
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i)
        many.push_back("key" + std::to_string(i));
    // The notice lists at most ten names and counts the rest: of 12 keys, key0 to key9 are written
    // out and 12 - 10 = 2 are left as "2 more".
    EXPECT_EQ(DefaultsStore::damagedSettingsNotice(many, "/x/kept.json"),
              "Zizarer's settings could not be read, so these went back to their defaults: key0, "
              "key1, key2, key3, "
              "key4, key5, key6, key7, key8, key9 and 2 more. The damaged file was kept as "
              "/x/kept.json.");
}
