// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "diskcore/foundation/Error.h"
#include "larkspool/access/TranscriptAccess.h"
#include "larkspool/access/TranscriptWalk.h"
#include "support/ChildRun.h"
#include "support/TestFolder.h"

using namespace larkspool;

namespace {

// Feeds the given chunks, then the end; a chunk "!EINTR" or "!EIO" fails once.
ReadFunction chunks(std::vector<std::string> parts) {
    auto state = std::make_shared<std::pair<std::vector<std::string>, size_t>>(std::move(parts), 0);
    return [state](char* buffer, size_t size) -> ssize_t {
        auto& [list, next] = *state;
        if (next == list.size()) {
            return 0;
        }
        std::string part = list[next++];
        if (part == "!EINTR" || part == "!EIO") {
            errno = part == "!EINTR" ? EINTR : EIO;
            return -1;
        }
        EXPECT_LE(part.size(), size);
        std::memcpy(buffer, part.data(), part.size());
        return static_cast<ssize_t>(part.size());
    };
}

std::pair<bool, std::vector<std::string>> lines(std::vector<std::string> parts,
                                                size_t maxLineBytes = kMaxLineBytes) {
    std::vector<std::string> seen;
    bool complete = readLines(chunks(std::move(parts)),
                              [&](std::string_view line) { seen.emplace_back(line); },
                              maxLineBytes);
    return {complete, seen};
}

// Records what the walk delivered.
class Recorder : public TranscriptConsumer {
public:
    std::function<bool(std::string_view)> filter;
    std::map<std::string, std::vector<std::string>> linesByFile;
    std::vector<WalkedFile> files;
    std::string current;

    bool accepts(std::string_view relative) override { return !filter || filter(relative); }
    void beginFile(const std::string& path) override { current = path; }
    void line(std::string_view text) override { linesByFile[current].emplace_back(text); }
    void endFile(const WalkedFile& file) override {
        files.push_back(file);
        files.back().relative = {};
    }
};

}  // namespace

TEST(ReadLines, SplitsAcrossChunksAndKeepsTheLastLine) {
    auto [complete, seen] = lines({"a\r\nb", "c\n\nd", "!EINTR", "e"});
    EXPECT_TRUE(complete);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "bc", "", "de"}));
    EXPECT_EQ(lines({"x\n"}).second, std::vector<std::string>{"x"});
    EXPECT_TRUE(lines({}).second.empty());
}

TEST(ReadLines, StopsAtInvalidUtf8OrAReadError) {
    auto [complete, seen] = lines({"good\nbad \xff line\nnever\n"});
    EXPECT_FALSE(complete);
    EXPECT_EQ(seen, std::vector<std::string>{"good"});
    auto [completeAfterError, before] = lines({"one\ntw", "!EIO", "o\n"});
    EXPECT_FALSE(completeAfterError);
    EXPECT_EQ(before, std::vector<std::string>{"one"});
}

TEST(ReadLines, PassesOverLinesLongerThanTheCap) {
    const std::string longLine(40, 'x');
    struct Case {
        std::vector<std::string> parts;
        bool complete;
        std::vector<std::string> seen;
    } cases[] = {
        // Within the cap, "\r" included; one byte more is passed over.
        {{"12345678\n1234567\r\n123456789\nafter\n"}, true, {"12345678", "1234567", "after"}},
        // A long line over many chunks, also one that starts mid-chunk.
        {{"a\nxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xx\nb\n"}, true, {"a", "b"}},
        {{"a\n" + longLine + "\n" + longLine + "\nb"}, true, {"a", "b"}},
        // A long last line without "\n" is passed over too.
        {{"a\n", longLine}, true, {"a"}},
        // Invalid UTF-8 in a passed-over line still ends the file's reading,
        // also when it straddles two chunks.
        {{"a\nxxxxxxxxxxxx\xff", "xxxxx\nb\n"}, false, {"a"}},
        {{"a\nxxxxxxxxxxxx\xc3", "\xa9xxxx\nb\n"}, true, {"a", "b"}},
        {{"a\nxxxxxxxxxxxx\xc3", "xxxxx\nb\n"}, false, {"a"}},
        {{"a\nxxxxxxxxxxxx\xc3"}, false, {"a"}},
    };
    for (const Case& c : cases) {
        auto [complete, seen] = lines(c.parts, 8);
        EXPECT_EQ(complete, c.complete) << ::testing::PrintToString(c.parts);
        EXPECT_EQ(seen, c.seen) << ::testing::PrintToString(c.parts);
    }
}

TEST(StrictMetadata, RefusesLinksAnywhereOnThePath) {
    test::TestFolder folder;
    std::string file = folder.write("real/dir/t.jsonl", "{}\n");
    folder.symlink(folder.path("real"), "alias");
    folder.symlink(file, "real/link.jsonl");
    EXPECT_TRUE(strictMetadata(file));
    EXPECT_FALSE(strictMetadata(folder.path("alias/dir/t.jsonl")));
    EXPECT_FALSE(strictMetadata(folder.path("real/link.jsonl")));
    EXPECT_FALSE(strictMetadata(folder.path("real/dir")));  // not a regular file
    EXPECT_FALSE(strictMetadata("relative/t.jsonl"));
    EXPECT_EQ(absoluteLexical("/a//./b/../c/"), "/a/b/../c");
}

TEST(TranscriptWalk, NamesLinksAndMissingRoots) {
    test::TestFolder folder;
    folder.write("root/a.jsonl", "1\n");
    folder.write("root/noext", "2\n");
    folder.write("root/.hidden", "3\n");
    folder.write("root/b.json", "x\n");
    folder.write("root/c.JSONL", "x\n");
    folder.write("root/d.", "x\n");
    folder.write("root/deep/er/e.jsonl", "4\n");
    folder.write("outside/f.jsonl", "x\n");
    folder.symlink(folder.path("outside"), "root/linked-folder");
    folder.symlink(folder.path("outside/f.jsonl"), "root/linked.jsonl");
    Recorder recorder;
    uint64_t skipped = 0;
    walkTranscripts(folder.path("root"), ReadOptions(), nullptr, recorder, skipped);
    std::vector<std::string> names;
    for (const auto& [path, content] : recorder.linesByFile) {
        names.push_back(path.substr(folder.path("root").size() + 1) + "=" + content.front());
    }
    EXPECT_EQ(names, (std::vector<std::string>{".hidden=3", "a.jsonl=1", "deep/er/e.jsonl=4",
                                               "noext=2"}));
    EXPECT_EQ(skipped, 0u);

    // A missing root or a file in its place is passed over without a count.
    walkTranscripts(folder.path("missing"), ReadOptions(), nullptr, recorder, skipped);
    walkTranscripts(folder.path("root/a.jsonl"), ReadOptions(), nullptr, recorder, skipped);
    EXPECT_EQ(skipped, 0u);

    // A root that is itself a link is entered, but every file fails the strict check.
    folder.symlink(folder.path("root"), "root-link");
    Recorder linked;
    walkTranscripts(folder.path("root-link"), ReadOptions(), nullptr, linked, skipped);
    EXPECT_TRUE(linked.files.empty());
    EXPECT_EQ(skipped, 4u);
    ReadOptions strict;
    strict.modifiedBefore = 4e9;
    try {
        walkTranscripts(folder.path("root-link"), strict, nullptr, linked, skipped);
        FAIL() << "no error";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.message(), kBecameUnavailable);
    }
}

TEST(TranscriptWalk, WalksPastADeepChainWithFewDescriptorsAndASmallStack) {
    test::TestFolder folder(diskcore::test::scratchBase());
    folder.write("root/a.jsonl", "1\n");
    diskcore::test::DeepChain chain(folder.path("root"), "chain", 20000);
    std::string seen = diskcore::test::withFewResources(
        [&] {
            Recorder recorder;
            uint64_t skipped = 0;
            walkTranscripts(folder.path("root"), ReadOptions(), nullptr, recorder, skipped);
            return std::to_string(recorder.files.size()) + " file, " + std::to_string(skipped) + " skipped";
        },
        256, 256 * 1024);
    EXPECT_EQ(seen, "1 file, 0 skipped");
}

TEST(TranscriptWalk, ModifiedBeforeIsStrict) {
    test::TestFolder folder;
    std::string file = folder.write("root/a.jsonl", "1\n");
    struct timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ReadOptions options;
    options.modifiedBefore = 1700000000.25;
    Recorder recorder;
    uint64_t skipped = 0;
    walkTranscripts(folder.path("root"), options, nullptr, recorder, skipped);
    EXPECT_TRUE(recorder.files.empty());
    EXPECT_EQ(skipped, 1u);
    options.modifiedBefore = 1700000000.26;
    walkTranscripts(folder.path("root"), options, nullptr, recorder, skipped);
    ASSERT_EQ(recorder.files.size(), 1u);
    EXPECT_TRUE(recorder.files[0].complete);
    EXPECT_EQ(recorder.files[0].identity.modified, (FileTime{1700000000, 250000000}));
}

namespace {

// Replaces the file with a new one (another inode) before it is opened.
class ReplaceBeforeOpen : public TranscriptAccessHooks {
public:
    void beforeOpen(const std::string& path) override {
        test::replaceFile(path, "{\"replaced\":true}\n");
    }
};

// Appends a line after the file was read.
class AppendDuringRead : public TranscriptAccessHooks {
public:
    void afterRead(const std::string& path) override { test::appendToFile(path, "\"appended\"\n"); }
};

// Fails the second read of every file.
class FailingRead : public TranscriptAccessHooks {
public:
    int reads = 0;
    ssize_t read(int fd, char* buffer, size_t size) override {
        if (++reads == 2) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, buffer, std::min<size_t>(size, 6));
    }
};

// One lenient walk (no cut-off) of `root` with `hooks`.
struct LenientWalk {
    Recorder recorder;
    uint64_t skipped = 0;

    LenientWalk(const std::string& root, TranscriptAccessHooks& hooks) {
        walkTranscripts(root, ReadOptions(), &hooks, recorder, skipped);
    }
    const std::vector<std::string>& firstLines() const {
        return recorder.linesByFile.begin()->second;
    }
};

std::string expectError(const std::string& root, TranscriptAccessHooks& hooks) {
    ReadOptions strict;
    strict.modifiedBefore = 4e9;
    Recorder recorder;
    uint64_t skipped = 0;
    try {
        walkTranscripts(root, strict, &hooks, recorder, skipped);
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.domain(), kTranscriptDomain);
        return error.message();
    }
    return "no error";
}

}  // namespace

TEST(TranscriptRaces, FileReplacedBetweenWalkAndOpen) {
    test::TestFolder folder;
    folder.write("root/a.jsonl", "\"original\"\n");
    ReplaceBeforeOpen hooks;
    LenientWalk walk(folder.path("root"), hooks);
    EXPECT_TRUE(walk.recorder.files.empty());
    EXPECT_EQ(walk.skipped, 1u);
    folder.write("root/a.jsonl", "\"original\"\n");
    EXPECT_EQ(expectError(folder.path("root"), hooks), kChangedBeforeRead);
}

TEST(TranscriptRaces, FileAppendedDuringTheRead) {
    test::TestFolder folder;
    folder.write("root/a.jsonl", "\"first\"\n");
    AppendDuringRead hooks;
    LenientWalk walk(folder.path("root"), hooks);
    ASSERT_EQ(walk.recorder.files.size(), 1u);
    EXPECT_EQ(walk.firstLines(), std::vector<std::string>{"\"first\""});
    EXPECT_EQ(walk.recorder.files[0].identity.size, 8);  // the identity it was opened with
    EXPECT_EQ(walk.skipped, 0u);
    EXPECT_EQ(expectError(folder.path("root"), hooks), kChangedDuringRead);
}

TEST(TranscriptRaces, ReadErrorKeepsEarlierLinesButMarksTheFileIncomplete) {
    test::TestFolder folder;
    folder.write("root/a.jsonl", "\"one\"\n\"two\"\n\"three\"\n");
    FailingRead hooks;
    LenientWalk walk(folder.path("root"), hooks);
    ASSERT_EQ(walk.recorder.files.size(), 1u);
    EXPECT_FALSE(walk.recorder.files[0].complete);
    EXPECT_EQ(walk.firstLines(), std::vector<std::string>{"\"one\""});
    EXPECT_EQ(walk.skipped, 1u);
}
