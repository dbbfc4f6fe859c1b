// SPDX-License-Identifier: MIT
// A second, ordinary account for a test: made with useradd, removed with
// userdel, and commands run as it through setpriv.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace diskcore::test {

// Construction makes a fresh system account with its own group and no home
// (a name of this process's id, so parallel test programs never meet);
// destruction removes it again. Only root can do this: without root, or
// without useradd and setpriv, `ready()` is false and `whyNot()` says why
// (the caller skips). Not thread-safe; one test at a time uses it.
class SecondAccount {
public:
    SecondAccount();
    ~SecondAccount();
    SecondAccount(const SecondAccount&) = delete;
    SecondAccount& operator=(const SecondAccount&) = delete;

    bool ready() const { return m_ready; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::string& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs `arguments` (a program looked up on PATH, then its arguments) as
    // this account, with its group alone and no other groups; answers the
    // exit status (128 + signal when killed, 127 when it cannot start).
    int run(const std::vector<std::string>& arguments) const;
    // The same command as a vector (setpriv first, looked up on PATH), for a
    // caller that runs it through its own runner to read its output.
    std::vector<std::string> command(const std::vector<std::string>& arguments) const;
    // In a forked child before its work (inChild's `prepare`): becomes this
    // account as `run` does, with its group alone and no other groups, so
    // that the rest of the test's body meets the permissions an ordinary
    // user meets. False when a step fails.
    bool become() const;

private:
    bool m_ready = false;
    std::string m_whyNot;
    std::string m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// A fresh group for a test, made with groupadd (no members) and removed with
// groupdel; `add` lists an account as a member. As SecondAccount: root only,
// `ready()` false with `whyNot()` otherwise; one test at a time.
class SecondGroup {
public:
    SecondGroup();
    ~SecondGroup();
    SecondGroup(const SecondGroup&) = delete;
    SecondGroup& operator=(const SecondGroup&) = delete;

    bool ready() const { return m_ready; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::string& name() const { return m_name; }
    gid_t gid() const { return m_gid; }

    // Lists the account `account` (a name) as a member (gpasswd -a); false
    // when that fails.
    bool add(const std::string& account) const;

private:
    bool m_ready = false;
    std::string m_whyNot;
    std::string m_name;
    gid_t m_gid = 0;
};

// Runs `arguments` (looked up on PATH) with standard output and standard
// error sent to the null device; answers the exit status as above.
int runQuietly(const std::vector<std::string>& arguments);

}  // namespace diskcore::test
