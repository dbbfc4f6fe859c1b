// SPDX-License-Identifier: MIT
#include "support/PrivateMounts.h"

#include "support/ChildRun.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace diskcore::test {

namespace {

void mountOrThrow(const char* source, const std::string& target, const char* type, unsigned long flags,
                  const char* data) {
    if (::mount(source, target.c_str(), type, flags, data) != 0) {
        throw std::runtime_error("mount on " + target + ": " + std::strerror(errno));
    }
}

}  // namespace

std::optional<std::string> inPrivateMountNamespace(const std::function<std::string()>& body) {
    // Private propagation keeps every mount of this namespace to itself.
    return inChild(body, [] {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    });
}

void bindMount(const std::string& source, const std::string& target) {
    mountOrThrow(source.c_str(), target, nullptr, MS_BIND, nullptr);
}

void mountTmpfs(const std::string& target) {
    mountOrThrow("zizarer-test", target, "tmpfs", 0, "size=8m,mode=0755");
}

}  // namespace diskcore::test
