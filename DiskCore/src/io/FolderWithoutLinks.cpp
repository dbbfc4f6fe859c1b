// SPDX-License-Identifier: MIT
#include "FolderWithoutLinks.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace diskcore {

namespace {

// Opens paths without following a symbolic link at any component. The usual route is a single
// openat2 call that leaves the check to the kernel; if that reports ENOSYS, or the caller asks for
// it, the folder is reached from "/" one component at a time, each opened relative to the one
// before. Both routes repeat interrupted calls.
bool hasParentComponent(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        // Whole components are compared, so "/a/.." matches while "/a/..b" does not.
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

int retrying(const auto& open) {
    int fd;
    do {
        fd = open();
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Every folder on the way opened only to pass it, the last one with `flags`.
UniqueFd openStepwise(const std::string& path, int flags) {
    UniqueFd current(retrying([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    size_t start = 1;
    while (current && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        // The new descriptor is opened through the old one, which must stay open until the call
        // has returned.
        current = UniqueFd(retrying([&] {
            return ::openat(current.get(), component.c_str(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
    }
    if (!current || (flags & O_PATH)) {
        return current;
    }
    // The folder reached, opened again for reading through its own descriptor.
    return UniqueFd(retrying([&] { return ::openat(current.get(), ".", flags); }));
}

}  // namespace

UniqueFd openFolderWithoutLinks(const std::string& path, FolderWalk walk) {
    if (path.empty() || path.front() != '/' || (walk.refuseParent && hasParentComponent(path))) {
        errno = EINVAL;
        return UniqueFd();
    }
    const int flags = (walk.pathOnly ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (!walk.stepwise) {
        // O_NOFOLLOW can go because RESOLVE_NO_SYMLINKS already covers the last component.
        UniqueFd fd = openWithoutLinks(path, flags & ~O_NOFOLLOW);
        // Any other error is a real answer about the path and must not trigger a second attempt.
        if (fd || errno != ENOSYS) {
            return fd;
        }
    }
    return openStepwise(path, flags);
}

UniqueFd openWithoutLinks(const std::string& path, int flags) {
    // Zeroed because openat2 rejects a mode set without a creating flag.
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return UniqueFd(retrying([&] {
        return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    }));
}

}  // namespace diskcore
