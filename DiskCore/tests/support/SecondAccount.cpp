// SPDX-License-Identifier: MIT
#include "support/SecondAccount.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

// Makes throwaway accounts and groups by running the system's own tools through runQuietly, which
// turns each outcome into one exit status. The constructors stop at the first failing step and
// leave the reason in m_whyNot. A non-empty m_name is what tells the destructors that there is
// something to remove. Commands for the account are built by command(), which run() executes,
// while become() switches the calling process itself.
extern char** environ;

namespace diskcore::test {

int runQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the spawn. The list must not be empty,
    // since its first entry names the program.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return 127;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (9) answers 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

SecondAccount::SecondAccount() {
    if (::geteuid() != 0) {
        m_whyNot = "making an account needs root";
        return;
    }
    static std::atomic<int> made{0};
    // The counter tells apart accounts made by one process: process 4321 makes zztest4321x0, then
    // zztest4321x1.
    m_name = "zztest" + std::to_string(::getpid()) + "x" + std::to_string(made++);
    const int added = runQuietly({"useradd", "--system", "--user-group", "--no-create-home", "--shell",
                                  "/usr/sbin/nologin", m_name});
    if (added != 0) {
        m_whyNot = "useradd answered " + std::to_string(added);
        // Cleared so that the destructor does not run userdel for an account that was not made.
        // The later failures keep the name, and the account is still removed.
        m_name.clear();
        return;
    }
    const struct passwd* entry = ::getpwnam(m_name.c_str());
    if (entry == nullptr) {
        m_whyNot = "the new account cannot be looked up";
        return;
    }
    m_uid = entry->pw_uid;
    m_gid = entry->pw_gid;
    // Needs m_uid and m_gid, which command() puts on the setpriv line, so it follows the lookup.
    if (run({"true"}) != 0) {
        m_whyNot = "setpriv cannot run a command as the new account";
        return;
    }
    m_ready = true;
}

SecondAccount::~SecondAccount() {
    if (!m_name.empty()) {
        runQuietly({"userdel", m_name});
    }
}

SecondGroup::SecondGroup() {
    if (::geteuid() != 0) {
        m_whyNot = "making a group needs root";
        return;
    }
    static std::atomic<int> made{0};
    m_name = "zzgroup" + std::to_string(::getpid()) + "x" + std::to_string(made++);
    const int added = runQuietly({"groupadd", "--system", m_name});
    if (added != 0) {
        m_whyNot = "groupadd answered " + std::to_string(added);
        m_name.clear();
        return;
    }
    const struct group* entry = ::getgrnam(m_name.c_str());
    if (entry == nullptr) {
        m_whyNot = "the new group cannot be looked up";
        return;
    }
    m_gid = entry->gr_gid;
    m_ready = true;
}

SecondGroup::~SecondGroup() {
    if (!m_name.empty()) {
        runQuietly({"groupdel", m_name});
    }
}

bool SecondGroup::add(const std::string& account) const {
    // This changes the group database only: SecondAccount's run() and become() still drop
    // supplementary groups.
    return runQuietly({"gpasswd", "-a", account, m_name}) == 0;
}

int SecondAccount::run(const std::vector<std::string>& arguments) const {
    return runQuietly(command(arguments));
}

std::vector<std::string> SecondAccount::command(const std::vector<std::string>& arguments) const {
    // The closing "--" ends setpriv's own options, so what follows is taken as the program and its
    // arguments.
    std::vector<std::string> all{"setpriv", "--reuid=" + std::to_string(m_uid), "--regid=" + std::to_string(m_gid),
                                 "--clear-groups", "--"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

bool SecondAccount::become() const {
    // The user id goes last, since giving up root first would take away the right to change
    // groups. Setting the real, effective and saved ids together leaves no way back to root.
    // Without m_ready the ids could still be 0, which is root.
    return m_ready && ::setgroups(0, nullptr) == 0 && ::setresgid(m_gid, m_gid, m_gid) == 0 &&
           ::setresuid(m_uid, m_uid, m_uid) == 0;
}

}  // namespace diskcore::test
