// SPDX-License-Identifier: MIT
// The floor of a move whose copy is flushed item by item: the tree copied
// file by file (data, owner, mode, times), each file flushed before the next
// item is copied and each folder once its entries are complete, then the
// source removed and its parent folder flushed. No digests, no checks: what
// any tool with that durability pays on the disk at hand.
//
//   easymove_floor SOURCE DESTINATION [--early-writeback]
//       moves the tree SOURCE to the new path DESTINATION, printing
//       COPY_SECONDS, REMOVE_SECONDS, FILES, FOLDERS and FLUSH_SECONDS (the
//       time spent in fsync). With --early-writeback the writeback of each
//       file's data is started as the data is written (sync_file_range),
//       so that its fsync finds less left to write.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One instance is passed by reference through the whole copy. It holds the option, the totals that
// are printed at the end, and a 1 MiB buffer that every file reuses, so no file allocates its own.
struct Floor {
    bool earlyWriteback = false;
    long files = 0;
    long folders = 0;
    Clock::duration flushing{};
    std::vector<char> buffer = std::vector<char>(1 << 20);
};

// Prints the text of the current errno, so it has to follow the failed call directly. It exits on
// the spot and undoes nothing: a failure while copying leaves a partial destination beside the
// untouched source.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "easymove_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void flush(int fd, const std::string& what, Floor& floor) {
    const auto start = Clock::now();
    if (::fsync(fd) != 0) die("fsync " + what);
    floor.flushing += Clock::now() - start;
}

std::vector<std::string> entries(int dirFd) {
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // the caller can go on using dirFd for its children. Both share one read position, which is
    // why a descriptor is listed only once after it is opened.
    const int copy = ::dup(dirFd);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) die("list folder");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // The full list is read before any entry is handled, so removal never changes a folder while
    // it is being read. Sorting makes the order independent of the file system.
    std::sort(names.begin(), names.end());
    return names;
}

void copyMetadata(int to, const struct stat& from) {
    ::fchown(to, from.st_uid, from.st_gid);
    // Follows the change of owner, which can clear the set-user-ID and set-group-ID bits. The mask
    // keeps those, the sticky bit and the permissions, and drops the file type.
    if (::fchmod(to, from.st_mode & 07777) != 0) die("chmod");
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    if (::futimens(to, times) != 0) die("set times");
}

void copyData(int from, int to, off_t size, const std::string& name, Floor& floor) {
    constexpr size_t kStep = 64u << 20;  // writeback is started once per step
    off_t done = 0;
    while (done < size) {
        // A file of 150 MiB is handled in steps ending at 64, 128 and 150 MiB; inside a step the
        // data moves in pieces no larger than the buffer.
        const off_t stepEnd = std::min<off_t>(size, done + off_t(kStep));
        const off_t stepStart = done;
        while (done < stepEnd) {
            const ssize_t n = ::pread(from, floor.buffer.data(),
                                      std::min<size_t>(floor.buffer.size(), size_t(stepEnd - done)), done);
            if (n < 0) die("read " + name);
            // The file ended before the size its stat gave: the copy stops here without an error,
            // keeping what was read.
            if (n == 0) return;
            // pwrite may take fewer bytes than asked, so the rest is offered again. The offset
            // done moves on only once the whole piece is written, which keeps reads and writes
            // aligned.
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::pwrite(to, floor.buffer.data() + written, size_t(n - written), done + written);
                if (w <= 0) die("write " + name);
                written += w;
            }
            done += n;
        }
        // This only starts the writeback and promises no durability; the fsync after the copy is
        // still needed.
        if (floor.earlyWriteback) {
            ::sync_file_range(to, stepStart, done - stepStart, SYNC_FILE_RANGE_WRITE);
        }
    }
}

// Copies one item and, for a folder, everything below it. The two names can differ only for the
// top item; children keep theirs. Items are reached relative to open folder descriptors, so no
// long paths are built.
void copyItem(int fromDir, const std::string& name, int toDir, const std::string& to, Floor& floor) {
    struct stat status {};
    // Links are not followed, so a symbolic link is seen as itself and ends the run in the last
    // branch.
    if (::fstatat(fromDir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) die("stat " + name);
    if (S_ISDIR(status.st_mode)) {
        const int source = ::openat(fromDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (source < 0) die("open " + name);
        // An existing folder makes this fail, so nothing is merged. The temporary mode lets the
        // owner create entries even where the source folder is read-only.
        if (::mkdirat(toDir, to.c_str(), 0700) != 0) die("create folder " + to);
        const int target = ::openat(toDir, to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (target < 0) die("open folder " + to);
        for (const std::string& child : entries(source)) copyItem(source, child, target, child, floor);
        // Has to wait for the children: creating them changes the folder's modification time, and
        // the source's mode may forbid writing.
        copyMetadata(target, status);
        flush(target, to, floor);
        ::close(target);
        ::close(source);
        ++floor.folders;
    } else if (S_ISREG(status.st_mode)) {
        const int source = ::openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (source < 0) die("open " + name);
        // O_EXCL refuses an existing file, and the file stays private to its owner until the
        // source's mode is applied.
        const int target = ::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (target < 0) die("create " + to);
        copyData(source, target, status.st_size, name, floor);
        // Set after the data, since writing would change the modification time, and before the
        // flush, so that the fsync covers the metadata too.
        copyMetadata(target, status);
        flush(target, to, floor);
        ::close(target);
        ::close(source);
        ++floor.files;
    } else {
        // No system call has failed here, so errno is set by hand to give die a fitting text.
        errno = EINVAL;
        die("not a folder or regular file: " + name);
    }
}

void removeItem(int dirFd, const std::string& name) {
    struct stat status {};
    if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) die("stat " + name);
    if (S_ISDIR(status.st_mode)) {
        const int folder = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) die("open " + name);
        for (const std::string& child : entries(folder)) removeItem(folder, child);
        ::close(folder);
        // A folder can be removed only when empty, so its children go first.
        if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) die("remove folder " + name);
    } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
        die("remove " + name);
    }
}

// Splits a path into an open parent folder and a last name: "a/b" gives "a" and "b", "/b" gives
// "/" and "b", and a bare "b" gives "." and "b". The caller closes the descriptor.
int openParent(const std::string& path, std::string& name) {
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) die("open " + parent);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine = "usage: easymove_floor SOURCE DESTINATION [--early-writeback]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--early-writeback")) {
        return *exit;
    }
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--early-writeback")) {
        std::fputs(kCommandLine, stderr);
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    values.existing("SOURCE", argv[1]);
    values.destination("DESTINATION", argv[2]);
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    Floor floor;
    // A fourth argument can only be the option, as the check above turned away anything else.
    floor.earlyWriteback = argc == 4;
    std::string from, to;
    const int fromDir = openParent(argv[1], from);
    const int toDir = openParent(argv[2], to);
    const auto start = Clock::now();
    copyItem(fromDir, from, toDir, to, floor);
    // The new top entry is made durable before the source is removed; otherwise a crash could lose
    // both. Its time counts towards the copy.
    flush(toDir, "destination folder", floor);
    const auto copied = Clock::now();
    removeItem(fromDir, from);
    // Called directly rather than through flush(), so this time is part of REMOVE_SECONDS but not
    // of FLUSH_SECONDS.
    if (::fsync(fromDir) != 0) die("fsync source folder");
    const auto removed = Clock::now();
    std::printf("COPY_SECONDS %.3f\nREMOVE_SECONDS %.3f\nFLUSH_SECONDS %.3f\nFILES %ld\nFOLDERS %ld\n",
                seconds(copied - start), seconds(removed - copied), seconds(floor.flushing), floor.files,
                floor.folders);
    ::close(fromDir);
    ::close(toDir);
    return 0;
}
