// SPDX-License-Identifier: MIT
// Real mounts for tests, made in a child process with a mount namespace of
// its own so that they vanish with it and never touch the machine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace diskcore::test {

// Runs `body` in a forked child that has a private mount namespace (in a user
// namespace of its own, mapping this user to itself, where the mount
// namespace alone needs privileges this user lacks) and returns the text it
// produced.
// Answers nullopt when this machine allows neither, so the caller can skip. A body
// that throws makes the text "failed: " + its message.
std::optional<std::string> inPrivateMountNamespace(const std::function<std::string()>& body);

// Inside such a body: mount `source` again at `target`, or a small new
// tmpfs at `target`. Both throw std::runtime_error on failure.
void bindMount(const std::string& source, const std::string& target);
void mountTmpfs(const std::string& target);

// Fills the file system holding `folder` with the file `folder`/filler to
// its last block, then gives `leaveBytes` back (a whole number of blocks for
// a block-exact room). Throws std::runtime_error when the file cannot be made.
void fillUp(const std::string& folder, size_t leaveBytes = 0);

// Inside such a body: detaches whatever is mounted at `target` when it goes
// out of scope, so that a TempDir made before it can remove its folders
// (a mount point outlives the namespace as an empty folder otherwise).
class DetachedOnExit {
public:
    explicit DetachedOnExit(std::string target) : m_target(std::move(target)) {}
    ~DetachedOnExit();
    DetachedOnExit(const DetachedOnExit&) = delete;
    DetachedOnExit& operator=(const DetachedOnExit&) = delete;

private:
    std::string m_target;
};

// Inside such a body: a fresh ext4 file system of `megabytes` in the image
// file `image`, made with mkfs.ext4 and mounted at `target` through a loop
// device that is released with the mount. Answers why it cannot be done here
// (no mkfs.ext4, no free loop device) or nullopt once mounted; throws
// std::runtime_error when a step that should work fails. `mkfsOptions` go to
// mkfs.ext4 before the image ("-m", "50" reserves half the blocks for root).
std::optional<std::string> mountExt4Image(const std::string& image, const std::string& target, int megabytes = 32,
                                          const std::vector<std::string>& mkfsOptions = {});

}  // namespace diskcore::test
