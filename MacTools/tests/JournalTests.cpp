// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "mactools/BinaryPlist.h"
#include "mactools/Journal.h"
#include "mactools/Plan.h"
#include "support/FaultyFileLayer.h"
#include "support/MacFixture.h"
#include "support/StoredFileFixtures.h"

namespace mactools {
namespace {

using test::obj;

// Pins down the journal's JSON form, how its file is saved, loaded and set aside, and the binary
// plist coding used for Dock tiles. The first tests encode and decode in memory; the JournalStore
// ones go through an engine over a sample folder, where a file layer can make opens or renames
// fail. A load that goes wrong ends in one of two ways: the file is moved aside with a warning
// that can be taken once, or the engine is blocked and refuses to save until a later load
// succeeds.
constexpr int64_t kMarch1 = 1740821400;  // 2025-03-01T09:30:00Z

TEST(Journal, BytesOfOnePreferenceEntry) {
    Journal journal;
    journal.entries["pref:com.apple.finder:FXDefaultSearchScope"] =
        JournalEntry{"search-this-folder", kMarch1, Previous::pref(PlistValue::string("a/b"))};
    // Compares the exact text, so a change in layout shows even if it would still decode: keys in
    // alphabetical order, a space on both sides of the colon, the slash escaped and no newline at
    // the end.
    EXPECT_EQ(journal.encoded(),
              "{\n"
              "  \"entries\" : {\n"
              "    \"pref:com.apple.finder:FXDefaultSearchScope\" : {\n"
              "      \"date\" : \"2025-03-01T09:30:00Z\",\n"
              "      \"previous\" : {\n"
              "        \"pref\" : {\n"
              "          \"_0\" : {\n"
              "            \"string\" : {\n"
              "              \"_0\" : \"a\\/b\"\n"
              "            }\n"
              "          }\n"
              "        }\n"
              "      },\n"
              "      \"tweak\" : \"search-this-folder\"\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(Journal, EveryKindRoundTrips) {
    Journal journal;
    journal.entries["pref:a:b"] = {"t1", kMarch1, Previous::pref(std::nullopt)};
    journal.entries["pref:a:c:currentHost"] = {"t1", kMarch1, Previous::pref(PlistValue::real(0.5))};
    journal.entries["service:x"] = {"t2", kMarch1 + 1, Previous::service(true)};
    // The explicit length of 10 keeps the zero byte and the one after it; without it the string
    // would stop after the 8 bytes of bplist00. The "z" is no plist at all, so tile bytes pass
    // through the journal without being interpreted.
    journal.entries["dock:a,b"] = {"t3", kMarch1, Previous::dock({{1, std::string("bplist00\0\x01", 10)}, {3, "z"}})};
    journal.entries["library"] = {"t4", kMarch1, Previous::hidden(false)};
    journal.entries["background:gui/x"] = {"background:gui/x", kMarch1, Previous::background(false)};
    EXPECT_EQ(Journal::decoded(journal.encoded()), journal);
    // A key that had no value is written as an empty pref object, so undo can tell that it must
    // delete the key.
    EXPECT_NE(journal.encoded().find("\"pref\" : {}"), std::string::npos);
}

TEST(Journal, ABackgroundEntryKeepsTheLinkOrHidingEntryItWrote) {
    Journal journal;
    journal.entries["background:gui/a"] = {"background:gui/a", kMarch1,
                                           Previous::background(false, "../a.desktop")};
    journal.entries["background:gui/b"] = {
        "background:gui/b", kMarch1,
        Previous::background(true, std::string("/opt/\xff/b.desktop"))};
    journal.entries["background:gui/h"] = {
        "background:gui/h", kMarch1,
        Previous::background(false, std::nullopt, "[Desktop Entry]\nType=Application\nName=H\nHidden=true\n")};
    // After the disabled flag come the link, the hiding entry and the replacement, each optional.
    // This case has a link and a replacement but no hiding entry.
    journal.entries["background:gui/r"] = {
        "background:gui/r", kMarch1,
        Previous::background(false, "/usr/share/applications/r.desktop", std::nullopt, "[Desktop Entry]\nExec=r\nHidden=true\n")};
    EXPECT_EQ(Journal::decoded(journal.encoded()), journal)
        << "a target that is not UTF-8 keeps its bytes";
    EXPECT_NE(journal.encoded().find(R"("link" : "..\/a.desktop")"), std::string::npos)
        << journal.encoded();
    EXPECT_NE(journal.encoded().find(R"("hidingEntry" : "[Desktop Entry]\nType=Application\nName=H\nHidden=true\n")"),
              std::string::npos)
        << journal.encoded();
    EXPECT_NE(journal.encoded().find(R"("replacement" : "[Desktop Entry]\nExec=r\nHidden=true\n")"), std::string::npos)
        << journal.encoded();
    // Written before links were recorded: no link.
    auto older = Journal::decoded(
        R"({"entries":{"background:gui/c":{"tweak":"background:gui/c","date":"2025-03-01T09:30:00Z",)"
        R"("previous":{"background":{"disabled":false}}}}})");
    EXPECT_EQ(older.entries.at("background:gui/c").previous, Previous::background(false));
}

TEST(Journal, UnreadableForms) {
    const std::string entry = R"({"entries":{"k":{"tweak":"t","date":"DATE","previous":PREV}}})";
    // Fills a copy of the template. The search minds upper and lower case, so the keys date and
    // previous are not mistaken for the placeholders.
    auto with = [&](std::string date, std::string previous) {
        auto text = entry;
        text.replace(text.find("DATE"), 4, date);
        text.replace(text.find("PREV"), 4, previous);
        return text;
    };
    // Each text breaks one rule: no entries, no JSON, a fraction in the seconds, a date without T
    // and Z, two kinds of record at once, an unknown kind, a plist that is not base64, text where
    // a boolean belongs, and an entry without a tweak.
    const std::string bad[] = {
        "{}",
        "not json",
        with("2025-03-01T09:30:00.5Z", R"({"hidden":{"_0":true}})"),
        with("2025-03-01 09:30:00", R"({"hidden":{"_0":true}})"),
        with("2025-03-01T09:30:00Z", R"({"hidden":{"_0":true},"service":{"disabled":true}})"),
        with("2025-03-01T09:30:00Z", R"({"other":{}})"),
        with("2025-03-01T09:30:00Z", R"({"dock":{"_0":[{"index":0,"plist":"!!"}]}})"),
        with("2025-03-01T09:30:00Z", R"({"service":{"disabled":"yes"}})"),
        R"({"entries":{"k":{"date":"2025-03-01T09:30:00Z","previous":{"hidden":{"_0":true}}}}})",
    };
    // Decoding throws on one bad entry and does not skip it, so a partly damaged journal cannot
    // pass for a complete one.
    for (const auto& text : bad) EXPECT_ANY_THROW(Journal::decoded(text)) << text;
    // Unknown keys beside the known ones are ignored; "pref": {} is no value.
    auto ok = Journal::decoded(with("2025-03-01T09:30:00Z", R"({"pref":{},"note":1})"));
    EXPECT_EQ(ok.entries.at("k").previous, Previous::pref(std::nullopt));
}

TEST(JournalStore, MissingFileIsEmptyAndSaveCreatesThePrivateFolder) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    // No file is the normal first start, so it causes neither a block nor a warning, unlike a file
    // that exists but cannot be read.
    EXPECT_TRUE(engine.loadJournal().entries.empty());
    EXPECT_FALSE(engine.journalBlocked());
    EXPECT_FALSE(engine.takeWarning());
    Journal journal;
    journal.entries["library"] = {"show-library", kMarch1, Previous::hidden(true)};
    ASSERT_TRUE(engine.save(journal));
    struct stat file{}, folder{};
    ASSERT_EQ(::stat(engine.journalPath().c_str(), &file), 0);
    ASSERT_EQ(::stat(sample.mac.places().journalFolder.c_str(), &folder), 0);
    // Masking with 0777 removes the file type bits and leaves the permissions: only the owner may
    // read or write the file, and only the owner may enter the folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(engine.loadJournal(), journal);
}

TEST(JournalStore, UndecodableFileIsMovedAsideWithAWarningKeptOnce) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    ASSERT_TRUE(engine.save(Journal{}));
    // An object without entries is well-formed JSON but no journal, so it takes the undecodable
    // path and is not treated as empty.
    sample.folder.write("Users/owner/Library/Application Support/Zizarer/MacTools/journal.json", "{}");
    EXPECT_TRUE(engine.loadJournal().entries.empty());
    EXPECT_FALSE(engine.journalBlocked());
    auto warning = engine.takeWarning();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("could not be read, so it was kept as "), std::string::npos);
    EXPECT_NE(warning->find("/journal-unreadable-"), std::string::npos);
    EXPECT_TRUE(warning->ends_with(".json. Undo can't restore what it recorded."));
    // Taking the warning clears it, so it is shown to the user once.
    EXPECT_FALSE(engine.takeWarning());
    // The name is free again, so the next save writes a new file and does not replace the
    // unreadable one.
    EXPECT_FALSE(std::filesystem::exists(engine.journalPath()));
}

TEST(JournalStore, UnmovableFileBlocksEveryRunUntilTheNextLoad) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    ASSERT_TRUE(engine.save(Journal{}));
    sample.folder.write("Users/owner/Library/Application Support/Zizarer/MacTools/journal.json", "[");
    // Moving the file aside takes a rename, which now fails as on a read-only disk. With the text
    // both undecodable and stuck in place, blocking is the only way left to keep it.
    test::RenameFails<EROFS> layer;
    sample.mac.setFileLayer(&layer);
    engine.loadJournal();
    ASSERT_TRUE(engine.journalBlocked());
    EXPECT_NE(engine.journalBlocked()->find("journal.json can't be read or moved aside (Read-only file system)"),
              std::string::npos);
    EXPECT_TRUE(engine.journalBlocked()->ends_with("so Zizarer changes nothing until it is moved or fixed."));
    // Even an empty plan returns the block message as its single problem, so the check comes
    // before any work.
    EXPECT_EQ(engine.runLocal(Plan{}), std::vector<std::string>{*engine.journalBlocked()});
    EXPECT_EQ(engine.revertAll(), std::vector<std::string>{*engine.journalBlocked()});
    EXPECT_FALSE(engine.save(Journal{}));
    // After the refused run, undo and save, the file still holds the text it had.
    EXPECT_EQ(sample.folder.read("Users/owner/Library/Application Support/Zizarer/MacTools/journal.json"), "[");
    sample.mac.setFileLayer(nullptr);
    // The block is lifted by this load, which can now move the file aside.
    engine.loadJournal();
    EXPECT_FALSE(engine.journalBlocked());
}

// A layer whose opens of the journal for reading fail with `error`: a file
// the owner may not read (root reads through mode 000), or a process out of
// descriptors.
struct JournalOpenFails : diskcore::test::ForwardingFileLayer {
    // Tests set this to choose the failure: EACCES concerns the file itself, EMFILE only the
    // process.
    int error = EACCES;
    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and
        // compared. Other names and opens for writing go through, which lets a save still create
        // its temporary file.
        if (name == "journal.json" && (flags & O_ACCMODE) == O_RDONLY) {
            // Callers learn the reason from errno, as with a real failed open.
            errno = error;
            return -1;
        }
        return ForwardingFileLayer::openAt(dirFd, name, flags, mode);
    }
};

// A journal that stands there but cannot be read back is kept aside with
// the warning, like an undecodable one: never replaced by the next save
// without a word.
TEST(JournalStore, AJournalThatCannotBeReadBackIsKeptAsideWithTheWarning) {
    const std::string kFolder = "Users/owner/Library/Application Support/Zizarer/MacTools";
    struct Case {
        const char* name;
        std::function<void(test::SampleMac&)> make;
    };
    // Each case puts something at the journal's path that cannot be read as a plain file. Opening
    // a FIFO for reading normally waits for a writer, so that case also shows that loading does
    // not hang.
    const std::vector<Case> cases = {
        {"a symbolic link",
         [&](test::SampleMac& s) {
             // The target holds a valid journal, so it is the link itself that is refused and not
             // what it points to.
             s.folder.write("recorded.json", R"({"entries":{}})");
             ASSERT_EQ(
                 ::symlink(s.folder.path("recorded.json").c_str(), s.engine.journalPath().c_str()),
                 0);
         }},
        {"a FIFO",
         [&](test::SampleMac& s) { ASSERT_EQ(::mkfifo(s.engine.journalPath().c_str(), 0600), 0); }},
        {"a folder",
         [&](test::SampleMac& s) { ASSERT_EQ(::mkdir(s.engine.journalPath().c_str(), 0700), 0); }},
        {"over 64 MiB",
         [&](test::SampleMac& s) {
             s.folder.write(kFolder + "/journal.json", "");
             // Sets the length to 67,108,865 bytes, one past 64 MiB, without writing them, so the
             // case stays quick.
             ASSERT_EQ(::truncate(s.engine.journalPath().c_str(), (64 << 20) + 1), 0);
         }},
        {"no permission",
         [&](test::SampleMac& s) {
             s.folder.write(kFolder + "/journal.json", R"({"entries":{}})");
             ::chmod(s.engine.journalPath().c_str(), 0);
             // Static because the platform keeps using the layer after this function has returned.
             static JournalOpenFails layer;
             s.mac.setFileLayer(&layer);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SampleMac sample;
        auto& engine = sample.engine;
        // Saving and then deleting leaves the folder in place and the journal's name free, which
        // symlink, mkfifo and mkdir need in order to create something there.
        ASSERT_TRUE(engine.save(Journal{}));
        ASSERT_EQ(::unlink(engine.journalPath().c_str()), 0);
        c.make(sample);
        EXPECT_TRUE(engine.loadJournal().entries.empty());
        EXPECT_FALSE(engine.journalBlocked());
        auto warning = engine.takeWarning();
        ASSERT_TRUE(warning) << "an unreadable journal is never dropped without a word";
        EXPECT_TRUE(
            warning->starts_with(engine.journalPath() + " could not be read, so it was kept as "));
        EXPECT_TRUE(warning->ends_with(".json. Undo can't restore what it recorded."));
        struct stat status {};
        // lstat looks at the name itself. With stat, a link would be followed and its target
        // examined in its place.
        EXPECT_NE(::lstat(engine.journalPath().c_str(), &status), 0) << "moved aside";
        // The marker is 9 characters long, so the path starts right after it; the next line cuts
        // at ". Undo", which keeps the .json ending.
        std::string kept = warning->substr(warning->find(" kept as ") + 9);
        kept = kept.substr(0, kept.find(". Undo"));
        EXPECT_EQ(::lstat(kept.c_str(), &status), 0) << kept;
        // Takes off the failing layer, so the save and the cases that follow work with ordinary
        // file calls.
        sample.mac.setFileLayer(nullptr);
        ASSERT_TRUE(engine.save(Journal{})) << "the next save starts a fresh journal";
        if (std::string(c.name) == "a symbolic link") {
            // status still describes the file that was kept: the link was moved as a link and not
            // replaced by a copy of its target.
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            EXPECT_EQ(sample.folder.read("recorded.json"), R"({"entries":{}})")
                << "its target is left alone";
        }
    }
}

// Out of descriptors says nothing of the file: it stays, and nothing changes
// until it can be read.
TEST(JournalStore, AReadThatFailsForWantOfResourcesBlocksAndKeepsTheFile) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    Journal journal;
    journal.entries["library"] = {"show-library", kMarch1, Previous::hidden(true)};
    ASSERT_TRUE(engine.save(journal));
    JournalOpenFails layer;
    // The same open fails as in the no-permission case and only the errno differs, yet here the
    // file must stay where it is.
    layer.error = EMFILE;
    sample.mac.setFileLayer(&layer);
    // A blocked load also returns an empty journal, so callers have to look at journalBlocked
    // before they take it to mean that nothing was recorded.
    EXPECT_TRUE(engine.loadJournal().entries.empty());
    ASSERT_TRUE(engine.journalBlocked());
    EXPECT_NE(engine.journalBlocked()->find(
                  "journal.json can't be read or moved aside (Too many open files)"),
              std::string::npos);
    EXPECT_FALSE(engine.takeWarning());
    // Saving now would replace the entry still on disk with an empty journal, so it is refused.
    EXPECT_FALSE(engine.save(Journal{}));
    sample.mac.setFileLayer(nullptr);
    EXPECT_EQ(engine.loadJournal(), journal);
}

// The journal's saves sweep their own stale temporaries, the form of earlier
// versions too.
TEST(JournalStore, ASaveSweepsItsOwnLeftovers) {
    test::SampleMac home;
    ASSERT_TRUE(home.engine.save(Journal{}));
    const std::string folder = "Users/owner/Library/Application Support/Zizarer/MacTools/";
    const struct {
        const char* name;
        int minutesOld;
        // Two files an hour old, one of each form, are swept. The one 2 minutes old stays, as it
        // could belong to a save still under way. The name with lowercase letters does not match
        // the earlier form, and a journal set aside is kept whatever its age, since it may be the
        // last record of what was changed.
        bool swept;
    } leftovers[] = {
        {".journal.json.tmp-0123456789abcdef", 60, true},
        {".journal-0123456789AB.tmp", 60, true},
        {".journal.json.tmp-fedcba9876543210", 2, false},
        {".journal-0123456789ab.tmp", 60, false},
        {"journal-unreadable-2025-03-01T09-30-00Z-1F0C2A7B.json", 60, false},
    };
    for (const auto& leftover : leftovers) {
        home.folder.write(folder + leftover.name, "half");
        // Moves the time back after writing, since writing would set it to now and make every
        // leftover look young.
        diskcore::test::writtenMinutesAgo(home.folder.path(folder + leftover.name),
                                          leftover.minutesOld);
    }
    ASSERT_TRUE(home.engine.save(Journal{}));
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(!std::filesystem::exists(home.folder.path(folder + leftover.name)),
                  leftover.swept)
            << leftover.name;
    }
}

TEST(BinaryPlist, RoundTripsEveryKind) {
    // The values reach the different encodings: a negative number, one that needs more than 32
    // bits, a character outside the 16-bit range, and data that starts with a zero byte. The list
    // of 20 and the text of 300 are too long for the 4-bit length in an object's marker, so their
    // lengths are stored separately.
    PlistObject::Dictionary tile{
        {"tile-data", obj(PlistObject::Dictionary{{"bundle-identifier", obj(std::string("com.apple.Music"))},
                                                  {"file-label", obj(std::string("Musique \u00e9\U0001F3B5"))}})},
        {"count", obj(int64_t(-3))},
        {"big", obj(int64_t(1) << 40)},
        {"ratio", obj(0.25)},
        {"on", obj(true)},
        {"blob", obj(PlistObject::Data{std::string("\0\1\2", 3)})},
        {"when", obj(PlistObject::DateText{"2025-03-01T09:30:00Z"})},
        {"list", obj(PlistObject::Array(20, obj(std::string("x"))))},
        {"long", obj(std::string(300, 'a'))},
    };
    PlistObject value = obj(std::move(tile));
    auto bytes = BinaryPlist::encode(value);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("bplist00"));
    auto back = BinaryPlist::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(BinaryPlist, DamagedInputGivesNothing) {
    auto bytes = *BinaryPlist::encode(obj(PlistObject::Array{obj(std::string("a")), obj(int64_t(1))}));
    EXPECT_FALSE(BinaryPlist::decode(""));
    EXPECT_FALSE(BinaryPlist::decode("bplist00"));
    // A binary plist ends with a fixed 32-byte trailer that locates everything else, so losing the
    // last byte shifts all its fields.
    EXPECT_FALSE(BinaryPlist::decode(bytes.substr(0, bytes.size() - 1)));
    // Damages one byte at a time. The result is not checked, since some damage may still leave a
    // readable plist; what counts is that decode returns.
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto damaged = bytes;
        damaged[i] = char(0xFF);
        BinaryPlist::decode(damaged);  // never crashes or reads out of bounds
    }
    // An array that holds itself.
    std::string cycle = "bplist00";
    // 0xA1 marks an array of one element and the 0 after it refers to object 0, the array itself.
    // The header fills bytes 0 to 7, so the array stands at 8, its reference at 9 and the offset
    // table at 10.
    cycle += char(0xA1);
    cycle += char(0);
    cycle += char(8);  // offset table: object 0 at 8
    // Starts the trailer: six zero bytes, then the sizes of an offset and of a reference, one byte
    // each.
    cycle += std::string(6, '\0') + char(1) + char(1);
    // The number of objects, the index of the top object and the start of the offset table, each
    // as 8 bytes with the highest first: 10 becomes seven zero bytes and 0x0A. That completes the
    // 32 bytes.
    for (uint64_t v : {uint64_t(1), uint64_t(0), uint64_t(10)}) {
        for (int b = 7; b >= 0; --b) cycle += char((v >> (8 * b)) & 0xFF);
    }
    // A decoder that simply followed references would recurse here without end, so it has to
    // notice the cycle and give nothing.
    EXPECT_FALSE(BinaryPlist::decode(cycle));
}

}  // namespace
}  // namespace mactools
