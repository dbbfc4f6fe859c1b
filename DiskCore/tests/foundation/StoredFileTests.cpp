// SPDX-License-Identifier: MIT
// The one road by which stores read their files back, and its neighbours:
// setting an unreadable file aside, recognising our own temporaries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using files::FinalLink;
using files::StoredFileFault;

// Each row checks the whole result at once, so a refusal must agree in its fault, its errno, its
// empty bytes and its closed descriptor.
TEST(StoredFile, ReadsOnlyRegularFilesWithinTheirBound) {
    test::TempDir dir;
    dir.write("record.json", "{\"a\":1}");
    dir.symlink("record.json", "link.json");
    dir.mkdir("folder");
    // No writer ever opens this FIFO. A plain blocking open for reading would wait for one, so a
    // reader that opened that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        size_t maxBytes;
        FinalLink link;
        StoredFileFault fault;
        int error;
        std::string bytes;
    };
    // The record is 7 bytes long, and the bound is inclusive: 7 reads it all, 6 refuses it with
    // EFBIG and hands back no partial text.
    const std::vector<Case> cases = {
        {"a regular file", dir.path("record.json"), 100, FinalLink::refuse, StoredFileFault::none,
         0, "{\"a\":1}"},
        {"exactly the bound", dir.path("record.json"), 7, FinalLink::refuse, StoredFileFault::none,
         0, "{\"a\":1}"},
        {"over the bound", dir.path("record.json"), 6, FinalLink::refuse, StoredFileFault::tooLarge,
         EFBIG, ""},
        {"a link, refused", dir.path("link.json"), 100, FinalLink::refuse,
         StoredFileFault::cannotOpen, ELOOP, ""},
        {"a link, followed", dir.path("link.json"), 100, FinalLink::follow, StoredFileFault::none,
         0, "{\"a\":1}"},
        {"a FIFO", dir.path("fifo"), 100, FinalLink::refuse, StoredFileFault::notRegularFile,
         EINVAL, ""},
        {"a folder", dir.path("folder"), 100, FinalLink::refuse, StoredFileFault::notRegularFile,
         EINVAL, ""},
        {"nothing there", dir.path("missing.json"), 100, FinalLink::refuse,
         StoredFileFault::cannotOpen, ENOENT, ""},
        // /proc files report no size: bounded by what they hold.
        {"a file without a size", "/proc/self/status", 16, FinalLink::refuse,
         StoredFileFault::tooLarge, EFBIG, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file =
            files::readStoredFile(FileLayer::system(), AT_FDCWD, c.path, c.maxBytes, c.link);
        EXPECT_EQ(file.fault, c.fault);
        EXPECT_EQ(files::faultErrno(file), c.error);
        EXPECT_EQ(file.bytes, c.bytes);
        // cannotOpen alone does not mean missing: the refused link has the same fault with ELOOP,
        // and only ENOENT counts as nothing there.
        EXPECT_EQ(file.missing(), c.error == ENOENT);
        EXPECT_FALSE(file.isTransient());
        EXPECT_EQ(file.fd.valid(), file.ok())
            << "the descriptor stays open only for a read that succeeded";
    }
}

namespace {

// A layer whose first read of a file lets another writer append to it in
// place, as an editor saving over the file would.
struct AppendedWhileRead : test::ForwardingFileLayer {
    // Must be set before the first read, because that read appends to whatever this names.
    std::string path;
    bool appended = false;
    ssize_t read(int fd, void* buffer, size_t size) override {
        // exchange() returns the old value and sets the flag, so only the first read appends. The
        // temporary stream is closed at the end of its statement, which puts the new bytes in the
        // file before the read below is forwarded.
        if (!std::exchange(appended, true)) {
            std::ofstream(path, std::ios::app) << " and more";
        }
        return ForwardingFileLayer::read(fd, buffer, size);
    }
};

struct OpenFails : test::ForwardingFileLayer {
    // The errno the failed open reports; a test sets another before handing the layer over.
    int error = EMFILE;
    int openAt(int, const std::string&, int, mode_t) override {
        // Set right before the -1, as a system call leaves it, since the reader can learn the
        // reason only from errno.
        errno = error;
        return -1;
    }
};

}  // namespace

namespace {

struct CountedReads : test::ForwardingFileLayer {
    // Counts each call, including one that meets the end of the file, so a needless last read
    // shows up too.
    int reads = 0;
    ssize_t read(int fd, void* buffer, size_t size) override {
        ++reads;
        return ForwardingFileLayer::read(fd, buffer, size);
    }
};

}  // namespace

// Every byte, whatever the size: a small file of the size it reports in one
// read, a large one in chunks, a file that reports no size up to its end.
TEST(StoredFile, ReadsEveryByteAndASmallFileInOneRead) {
    test::TempDir dir;
    std::string large;
    // Counting numbers rather than one repeated letter: a chunk lost, doubled or out of place
    // changes the text. The loop ends at exactly 200,000 bytes, with "35184," as the last piece.
    for (int i = 0; large.size() < 200'000; ++i) {
        large += std::to_string(i) + ",";
    }
    dir.write("small.json", "{\"a\":1}");
    dir.write("large.json", large);
    dir.write("empty.json", "");
    struct Case {
        std::string path;
        std::string bytes;  // empty: compare nothing but that something was read
        // An upper limit, not an exact count. For the large file, 5 reads of 200,000 bytes means
        // at least 40,000 bytes a read on average; for the small one, 1 leaves no room for a
        // second read that only confirms the end.
        int mostReads;
    };
    const Case cases[] = {
        {dir.path("small.json"), "{\"a\":1}", 1},
        {dir.path("large.json"), large, 5},
        {dir.path("empty.json"), "", 1},
        {"/proc/self/status", "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CountedReads layer;
        // The bound of 1,048,576 bytes lies well above the largest file, so no row can fail for
        // its size.
        auto file = files::readStoredFile(layer, AT_FDCWD, c.path, 1 << 20);
        ASSERT_TRUE(file.ok());
        // The kernel writes this text anew for each reader, so there is no fixed content to
        // compare. Its first label and its closing newline show that both ends arrived.
        if (c.path.starts_with("/proc")) {
            EXPECT_TRUE(file.bytes.starts_with("Name:") && file.bytes.ends_with("\n"));
        } else {
            EXPECT_EQ(file.bytes, c.bytes);
        }
        EXPECT_LE(layer.reads, c.mostReads);
    }
}

// Transient means that a later try may succeed. The fault does not settle it: a failed open is
// transient or lasting depending on its errno.
TEST(StoredFile, ChangesWhileReadingAndWantOfResourcesAreTransient) {
    test::TempDir dir;
    dir.write("record.json", "text");
    AppendedWhileRead layer;
    layer.path = dir.path("record.json");
    // The file has 4 bytes when opened and 13 once the layer has appended " and more". Both are
    // below the bound of 100, so the result has to be changed and not tooLarge.
    auto changed = files::readStoredFile(layer, AT_FDCWD, layer.path, 100);
    EXPECT_EQ(changed.fault, StoredFileFault::changed);
    EXPECT_EQ(files::faultErrno(changed), EAGAIN);
    EXPECT_TRUE(changed.isTransient());

    // Too many descriptors in the process, too many in the system, and no memory: each says
    // something about the moment and nothing about the file.
    for (int error : {EMFILE, ENFILE, ENOMEM}) {
        OpenFails fails;
        fails.error = error;
        auto file = files::readStoredFile(fails, AT_FDCWD, layer.path, 100);
        EXPECT_EQ(file.fault, StoredFileFault::cannotOpen);
        EXPECT_TRUE(file.isTransient()) << error;
    }
    // The same failed open with another errno; permission does not come back by waiting, so this
    // one must not invite a retry.
    OpenFails denied;
    denied.error = EACCES;
    EXPECT_FALSE(files::readStoredFile(denied, AT_FDCWD, layer.path, 100).isTransient())
        << "a file this user may not read stays unreadable";
}

TEST(StoredFile, OpeningChecksWithoutReading) {
    test::TempDir dir;
    dir.write("tree.jsonl", "line\n");
    UniqueFd folder(::open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The name is relative and resolved against the folder's descriptor, not against the working
    // directory.
    auto file = files::openStoredFile(FileLayer::system(), folder.get(), "tree.jsonl", 100);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.status.st_size, 5);
    EXPECT_TRUE(file.bytes.empty());
    char head[4];
    // The file holds 5 bytes, so 4 can be read only if opening consumed at most one of them.
    EXPECT_EQ(::read(file.fd.get(), head, sizeof head), 4)
        << "the caller reads from the open descriptor";
    // With a bound of 4 the 5 bytes in the status are already too many.
    EXPECT_EQ(files::openStoredFile(FileLayer::system(), folder.get(), "tree.jsonl", 4).fault,
              StoredFileFault::tooLarge)
        << "refused by its status, unread";
}

TEST(StoredFile, SetAsideKeepsTheFileUnderAnUnreadableName) {
    test::TempDir dir;
    dir.write("journal.json", "[");
    dir.write("noextension", "x");
    UniqueFd folder(::open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Returns the new name within the same folder, or nothing with errno set if the file could not
    // be moved.
    auto aside = files::setAsideUnreadable(FileLayer::system(), folder.get(), "journal.json");
    ASSERT_TRUE(aside);
    // journal-unreadable-2025-03-01T09-30-00Z-1F0C2A7B.json
    ASSERT_EQ(aside->size(),
              std::string("journal-unreadable-2025-03-01T09-30-00Z-1F0C2A7B.json").size())
        << *aside;
    // The mark goes between stem and extension, so the file keeps its type. The stamp and the
    // suffix vary by run, hence the comparison by length and by both ends.
    EXPECT_TRUE(aside->starts_with("journal-unreadable-"));
    EXPECT_TRUE(aside->ends_with(".json"));
    EXPECT_EQ(aside->find(':'), std::string::npos);
    // The whole listing is compared: the old name is gone, and the other file is untouched.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{*aside, "noextension"}));
    // Without an extension the mark and the stamp simply follow the name.
    auto plain = files::setAsideUnreadable(FileLayer::system(), folder.get(), "noextension");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->starts_with("noextension-unreadable-"));
    EXPECT_FALSE(files::setAsideUnreadable(FileLayer::system(), folder.get(), "gone.json"));
    // Read straight after the failed call, before anything else can overwrite errno.
    EXPECT_EQ(errno, ENOENT);
}

TEST(StoredFile, OurTemporariesAreKnownByTheirExactForm) {
    EXPECT_EQ(files::temporaryStem(".defaults.json.tmp-0123456789abcdef"), "defaults.json");
    // The suffix comes from the function that makes them, so the maker and the recogniser cannot
    // drift apart unnoticed. The stem may contain dots of its own.
    EXPECT_EQ(files::temporaryStem(".a.desktop.tmp-" + files::temporarySuffix()), "a.desktop");
    // In order: no leading dot, capital hex digits, 15 digits, 17 digits, an empty stem, and an
    // underscore in place of the hyphen.
    for (const char* other :
         {"defaults.json.tmp-0123456789abcdef", ".defaults.json.tmp-0123456789ABCDEF",
          ".defaults.json.tmp-0123456789abcde", ".defaults.json.tmp-0123456789abcdefa",
          "..tmp-0123456789abcdef", ".defaults.json.tmp_0123456789abcdef"}) {
        EXPECT_FALSE(files::temporaryStem(other)) << other;
    }
}
