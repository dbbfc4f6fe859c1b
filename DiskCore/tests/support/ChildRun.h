// SPDX-License-Identifier: MIT
// Running a piece of a test in a forked child, so that limits it sets, or a
// crash, stay with the child.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace diskcore::test {

// Runs `body` in a forked child and returns the text it produced, "failed: "
// + its message when it throws, or "failed: the child ended by signal N"
// when it dies. `prepare` runs first in the child; a false answer ends the
// child unused and makes the call answer nullopt (the caller skips). With
// `deadlineSeconds`, a child still running then is killed with everything it
// started and the answer is "failed: the child did not end within N s".
std::optional<std::string> inChild(const std::function<std::string()>& body,
                                   const std::function<bool()>& prepare = {},
                                   std::optional<double> deadlineSeconds = std::nullopt);

// A user id for a child whose threads are limited: unprivileged and, being
// made of this process's id, used by no other process, so that its
// RLIMIT_NPROC counts that child's own threads alone.
uid_t threadLimitedUser();
// Gives `path` and everything below it to threadLimitedUser() (root only).
void lendToThreadLimitedUser(const std::string& path);
// In a child before its work (a fork, or a QProcess's child modifier):
// becomes `user` (no supplementary groups) with an RLIMIT_NPROC of
// `threads`, its own thread included. False when a step fails.
bool becomeThreadLimited(uid_t user, int threads);
// Runs `body` as inChild does, in a child that has become
// threadLimitedUser() and may start `extraThreads` threads beside its own
// (RLIMIT_NPROC); one still running after `deadlineSeconds` is killed. Root
// alone can change the user and root ignores the limit: anyone else gets
// nullopt (the caller skips).
std::optional<std::string> withThreadLimit(int extraThreads, const std::function<std::string()>& body,
                                           double deadlineSeconds = 120);

// Runs `body` in a forked child whose open files are limited to `openFiles`
// (RLIMIT_NOFILE), on a thread with a stack of `stackBytes`, as a pool
// worker's might be. Answers as inChild.
std::string withFewResources(const std::function<std::string()>& body, int openFiles, size_t stackBytes);

// /dev/shm when it is a writable folder on a memory file system, else "":
// deep fixtures are made and removed there in a moment, where a disk that
// discards freed blocks takes minutes.
std::string scratchBase();

// A chain of `depth` nested folders named "d" in a new folder `name` inside
// the folder `parent`, made with mkdirat from each previous folder, so its
// length is no limit. The destructor removes what is left of it.
class DeepChain {
public:
    DeepChain(const std::string& parent, const std::string& name, int depth);
    ~DeepChain();
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace diskcore::test
