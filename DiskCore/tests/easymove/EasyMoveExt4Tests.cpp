// SPDX-License-Identifier: MIT
// Moves onto a real second ext4 file system (a loop-mounted image in a
// private mount namespace) and back: everything that describes a file, and
// not only its bytes, arrives and returns.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "easymove/EasyMoveFixture.h"
#include "support/PrivateMounts.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// A valid POSIX access ACL in the kernel's extended-attribute form: the owner
// rw, user 4242 r, the group r, mask r, others nothing (mode 0640).
std::string ext4AccessAcl() {
    // The fields take 2 + 2 + 4 bytes with no padding, so each entry can be appended below as its
    // raw 8 bytes.
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    // The kernel accepts the entries only in this order, and a named user requires a mask entry.
    // UINT32_MAX is the undefined id for entries that name nobody.
    const Entry entries[] = {{0x01, 6, UINT32_MAX}, {0x02, 4, 4242}, {0x04, 4, UINT32_MAX},
                             {0x10, 4, UINT32_MAX}, {0x20, 0, UINT32_MAX}};
    // Four bytes of version come first, then five entries of 8 bytes, 44 bytes in all.
    std::string blob(4, '\0');
    const uint32_t version = 2;
    std::memcpy(blob.data(), &version, 4);
    for (const Entry& e : entries) blob.append(reinterpret_cast<const char*>(&e), sizeof e);
    return blob;
}

// The value's own size is passed on, so bytes after an embedded NUL are stored too. Flags of 0
// create the attribute or replace it.
void setAttributeOrThrow(const std::string& path, const char* name, const std::string& value) {
    if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0) {
        throw std::runtime_error(path + " " + name + ": " + std::strerror(errno));
    }
}

// One line per item below `root`, sorted: its path, type and mode, owner,
// modification time to the nanosecond, every extended attribute with its
// value, and for a hard-linked file the first path of its inode.
std::string describeForMove(const std::string& root) {
    std::vector<std::string> lines;
    // Keyed by device and inode but holding a path: inode numbers differ between file systems, so
    // only the path may appear in the text.
    std::map<std::pair<dev_t, ino_t>, std::string> firstName;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.push_back(entry.path());
    paths.push_back(root);
    // Directory order is up to the file system, so sorting is what makes two descriptions
    // comparable. It also settles which name of a hard-linked file counts as the first.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        struct stat s {};
        ::lstat(path.c_str(), &s);
        // Paths are relative to the root, so the tree reads the same below src and below dst.
        const std::string rel = path == root ? "." : path.substr(root.size() + 1);
        std::string line = rel + " " + std::to_string(s.st_mode) + " " + std::to_string(s.st_uid) + ":" +
                           std::to_string(s.st_gid) + " " + std::to_string(s.st_mtim.tv_sec) + "." +
                           std::to_string(s.st_mtim.tv_nsec);
        char names[4096];
        // The list is a run of NUL-terminated names. A failed call gives -1, the loop does not run
        // and the item is shown without attributes.
        const ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
        std::vector<std::string> attributes;
        for (ssize_t i = 0; i < length;) {
            const std::string name(names + i);
            i += ssize_t(name.size()) + 1;
            // Security labels can be assigned by the system according to its own policy, so they
            // may differ between places without the move being at fault.
            if (name.rfind("security.", 0) == 0) continue;
            char value[1024];
            const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
            // The explicit length keeps NUL bytes in the value. A failed read gives -1, which is
            // raised to 0 and shows as an empty value.
            attributes.push_back(name + "=" + std::string(value, size_t(std::max<ssize_t>(size, 0))));
        }
        std::sort(attributes.begin(), attributes.end());
        for (const auto& a : attributes) line += " [" + a + "]";
        if (S_ISREG(s.st_mode) && s.st_nlink > 1) {
            // emplace keeps the existing entry, so sub/alias ends in " = a.txt". If a copy split
            // the pair, both link counts would be 1 and the suffix would vanish.
            auto [it, first] = firstName.emplace(std::make_pair(s.st_dev, s.st_ino), rel);
            if (!first) line += " = " + it->second;
        }
        lines.push_back(line);
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

bool hasHoles(const std::string& path) {
    struct stat s {};
    // st_blocks counts 512-byte units. For the 1 MiB sparse file the limit is 524288 bytes: one 4
    // KiB block is far below it, a fully written copy is not. A missing file counts as having no
    // holes.
    return ::stat(path.c_str(), &s) == 0 && s.st_blocks * 512 < s.st_size / 2;
}

}  // namespace

TEST(EasyMoveExt4, AMoveOntoAnotherExt4AndItsRestoreKeepAttributesAclsModesTimesHolesAndLinks) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        const auto files = makeTree(dir, "src/tree");
        dir.mkdir("dst");
        if (auto refused = mountExt4Image(dir.path("ext4.img"), dir.path("dst"))) return "skip: " + *refused;
        const std::string tree = dir.path("src/tree");
        setAttributeOrThrow(tree + "/a.txt", "user.origin", "camera roll");
        // The length 7 is needed because a plain literal would end at the NUL and store only
        // "bin".
        setAttributeOrThrow(tree + "/sub", "user.tag", std::string("bin\0ary", 7));
        setAttributeOrThrow(tree + "/sub/b.bin", "system.posix_acl_access", ext4AccessAcl());
        // Only directories can carry a default ACL, and whatever is created inside inherits it.
        // sub/deep already exists and has none, so an entry inherited during the copy would show
        // up as a difference.
        setAttributeOrThrow(tree + "/sub", "system.posix_acl_default", ext4AccessAcl());
        ::chmod((tree + "/sub/deep").c_str(), 0701);
        ::chmod((tree + "/sparse").c_str(), 0604);
        // The first value is the access time, the second the modification time; describeForMove
        // prints only the second. Its nonzero nanoseconds reveal a copy that rounds to seconds.
        const struct timespec when[2] = {{1'600'000'000, 123'456'789}, {1'500'000'000, 987'654'321}};
        // The empty name stands for the tree's root. Directory times are set after all children
        // exist, since creating one would change them again.
        for (const char* rel : {"a.txt", "sub/deep", "empty", ""}) {
            ::utimensat(AT_FDCWD, (tree + (*rel ? "/" : "") + rel).c_str(), when, AT_SYMLINK_NOFOLLOW);
        }
        const std::string before = describeForMove(tree);
        // Attributes that could not be read would be absent from both descriptions and compare
        // equal, so their presence is checked first.
        for (const char* attribute : {"[user.origin=camera roll]", "[system.posix_acl_access=", "[system.posix_acl_default="}) {
            if (before.find(attribute) == std::string::npos) return "the fixture lacks " + std::string(attribute);
        }

        auto store = quietStore(dir);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        // A rename cannot cross file systems, so "copy" is the expected plan here.
        std::string out = plan.copyRequired ? "copy" : "rename";
        out += std::string("|") + EasyMoveRecord::phaseName(store.execute(plan).phase).data();
        const std::string moved = dir.path("dst/tree");
        const std::string there = describeForMove(moved);
        out += there == before ? "|same there" : "|there:\n" + there + "before:\n" + before;
        // describeForMove records neither size nor allocated blocks, so holes need their own
        // check.
        out += hasHoles(moved + "/sparse") ? "|holes" : "|filled";
        // The rollback reads from the mounted image, so it has to run before the unmount below.
        out += std::string("|") + EasyMoveRecord::phaseName(store.rollback(plan.id).phase).data();
        const std::string back = describeForMove(tree);
        out += back == before ? "|same back" : "|back:\n" + back + "before:\n" + before;
        out += hasHoles(tree + "/sparse") ? "|holes" : "|filled";
        // File contents are compared here, after the return. Nothing is added when they match, so
        // the expected text ends at "holes".
        out += treeDifference(tree, files);
        ::umount2(dir.path("dst").c_str(), MNT_DETACH);
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    if (seen->rfind("skip: ", 0) == 0) GTEST_SKIP() << "no loop-mounted ext4 here: " << seen->substr(6);
    EXPECT_EQ(*seen, "copy|completed|same there|holes|restored|same back|holes");
}

// Every shape of file, ending in data or in a hole, arrives with its size
// and its holes, there and back: a copy that left the size to the data it
// wrote would lose a trailing hole (and the move would stop as changed).
TEST(EasyMoveExt4, FilesEndingInHolesOrDataKeepTheirSizeAndHoles) {
    // Data must end within `size`: the file is cut or extended to `size`, while the expected
    // content is laid over a string of that length.
    struct Shape {
        const char* name;
        off_t dataAt;  // -1: no data
        size_t dataSize;
        off_t size;
    } shapes[] = {
        {"empty", -1, 0, 0},
        {"only-a-hole", -1, 0, 3 << 20},
        {"data-then-hole", 0, 4096, 3 << 20},
        {"hole-data-hole", 1 << 20, 4096, 3 << 20},
        {"hole-then-data", (3 << 20) - 5, 5, 3 << 20},
        {"data-to-the-end", 0, 9 << 20, 9 << 20},
    };
    auto seen = inPrivateMountNamespace([&]() -> std::string {
        TempDir dir;
        std::map<std::string, std::string> files;
        for (const Shape& shape : shapes) {
            const std::string path = dir.path("src/tree/" + std::string(shape.name));
            dir.write("src/tree/" + std::string(shape.name), "");
            // Holes read back as zeros, so the expected content starts as all zeros and the data
            // is laid over it.
            std::string content(size_t(shape.size), '\0');
            if (shape.dataAt >= 0) {
                const std::string data(shape.dataSize, 'x');
                const int fd = ::open(path.c_str(), O_WRONLY);
                (void)!::pwrite(fd, data.data(), data.size(), shape.dataAt);
                ::close(fd);
                content.replace(size_t(shape.dataAt), data.size(), data);
            }
            // Extending the file leaves a hole after the data, as in data-then-hole, which grows
            // from 4096 to 3145728 bytes. Where the data already reaches the end, nothing changes.
            if (::truncate(path.c_str(), shape.size) != 0) return "truncate failed";
            files[shape.name] = content;
        }
        dir.mkdir("dst");
        if (auto refused = mountExt4Image(dir.path("ext4.img"), dir.path("dst"))) return "skip: " + *refused;
        auto shapesAt = [&](const std::string& root) {
            std::string out;
            for (const Shape& shape : shapes) {
                struct stat s {};
                ::stat((root + "/" + shape.name).c_str(), &s);
                // Sparse means fewer bytes allocated than the file has outside its data. For
                // data-then-hole that is 4096 against 3141632; for data-to-the-end the limit is 0,
                // so it never counts as sparse.
                const bool sparse = s.st_blocks * 512 < s.st_size - off_t(shape.dataSize);
                out += std::string("|") + shape.name + " " + std::to_string(s.st_size) + (sparse ? " holes" : "");
            }
            return out + treeDifference(root, files);
        };
        auto store = quietStore(dir);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        std::string out = EasyMoveRecord::phaseName(store.execute(plan).phase).data();
        out += shapesAt(dir.path("dst/tree"));
        out += std::string("|") + EasyMoveRecord::phaseName(store.rollback(plan.id).phase).data();
        out += shapesAt(dir.path("src/tree"));
        ::umount2(dir.path("dst").c_str(), MNT_DETACH);
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    if (seen->rfind("skip: ", 0) == 0) GTEST_SKIP() << "no loop-mounted ext4 here: " << seen->substr(6);
    // The order follows `shapes`, and the sizes are 3 << 20 and 9 << 20. The same text is expected
    // after the move and after the rollback.
    const std::string each =
        "|empty 0|only-a-hole 3145728 holes|data-then-hole 3145728 holes|hole-data-hole 3145728 holes"
        "|hole-then-data 3145728 holes|data-to-the-end 9437184";
    EXPECT_EQ(*seen, "completed" + each + "|restored" + each);
}
