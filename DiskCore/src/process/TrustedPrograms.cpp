// SPDX-License-Identifier: MIT
#include "diskcore/process/TrustedPrograms.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <set>

#include "diskcore/foundation/Error.h"

namespace diskcore {

namespace {

constexpr int kMaximumLinks = 40;  // as the kernel's resolution

bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            out.emplace_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return out;
}

bool selfOrRoot(uint32_t owner) { return owner == ::geteuid() || owner == 0; }

// The group database's entry of `gid` read into `buffer`; nothing when there
// is none (or it cannot be read).
const struct group* groupEntry(gid_t gid, struct group& entry, std::vector<char>& buffer) {
    buffer.resize(4096);
    struct group* found = nullptr;
    int error;
    while ((error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t(1) << 24)) {
        buffer.resize(buffer.size() * 4);
    }
    return error == 0 ? found : nullptr;
}

bool trustedAccountNamed(const char* name) {
    std::vector<char> buffer(4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error;
    while ((error = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t(1) << 24)) {
        buffer.resize(buffer.size() * 4);
    }
    return error == 0 && found != nullptr && selfOrRoot(found->pw_uid);
}

bool groupHoldsAnotherAccountImpl(gid_t gid, std::string& name) {
    struct group entry {};
    std::vector<char> buffer;
    const struct group* found = groupEntry(gid, entry, buffer);
    if (found == nullptr) {
        name = std::to_string(gid);
        return true;
    }
    name = found->gr_name;
    for (char** member = found->gr_mem; member && *member; ++member) {
        if (!trustedAccountNamed(*member)) return true;
    }
    // The account database is read from its start to its end (the one
    // enumeration of the process at a time).
    static std::mutex enumeration;
    std::lock_guard lock(enumeration);
    ::setpwent();
    bool another = false;
    std::vector<char> account(4096);
    for (;;) {
        struct passwd row {};
        struct passwd* next = nullptr;
        const int error = ::getpwent_r(&row, account.data(), account.size(), &next);
        if (error == ERANGE && account.size() < (size_t(1) << 24)) {
            account.resize(account.size() * 4);
            continue;
        }
        if (error != 0 || next == nullptr) break;
        if (next->pw_gid == gid && !selfOrRoot(next->pw_uid)) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

// Whether another account may write in (or to) an item of this status.
bool othersMayWrite(const struct stat& status) {
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
    if ((status.st_mode & S_IWOTH) && !sticky) {
        return true;
    }
    return (status.st_mode & S_IWGRP) && !sticky && TrustedPrograms::groupHoldsAnotherAccount(status.st_gid);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += "/" + name;
    }
    return out.empty() ? "/" : out;
}

std::optional<std::string> folderDistrust(const struct stat& status, const std::string& path) {
    if (!trustedOwner(status.st_uid)) {
        return "the folder " + path + " on the way belongs to another account";
    }
    if (othersMayWrite(status)) {
        return "other accounts can write in the folder " + path + " on the way";
    }
    return std::nullopt;
}

}  // namespace

std::string SkippedProgram::sentence() const { return "Skipped " + path + ": " + reason + "."; }

std::string ProgramSearch::skippedSentence() const {
    std::string out;
    for (const SkippedProgram& skip : skipped) {
        out += (out.empty() ? "" : " ") + skip.sentence();
    }
    return out;
}

namespace TrustedPrograms {

bool groupHoldsAnotherAccount(gid_t gid, std::string* name) {
    std::string group;
    const bool another = groupHoldsAnotherAccountImpl(gid, group);
    if (name) {
        *name = group;
    }
    return another;
}

const std::vector<std::string>& systemFolders() {
    static const std::vector<std::string> folders{"/usr/local/bin", "/usr/bin", "/bin"};
    return folders;
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace TrustedPrograms

namespace {

// The walk both checks share: from "/" down, following links; the last
// item is a program file or (when `folder`) a folder.
std::optional<std::string> walk(const std::string& path, bool folder) {
    if (path.empty() || path.front() != '/') {
        return std::string("it is not named by an absolute path");
    }
    struct stat status {};
    if (::lstat("/", &status) != 0) {
        return "the folder / could not be read (" + errnoDescription(errno) + ")";
    }
    if (auto why = folderDistrust(status, "/")) {
        return why;
    }
    std::deque<std::string> pending;
    for (std::string& part : components(path)) {
        pending.push_back(std::move(part));
    }
    std::vector<std::string> names;  // the folders reached below "/"
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!names.empty()) {
                names.pop_back();
            }
            continue;
        }
        std::vector<std::string> reached = names;
        reached.push_back(part);
        const std::string here = joined(reached);
        if (::lstat(here.c_str(), &status) != 0) {
            return here + " could not be read (" + errnoDescription(errno) + ")";
        }
        if (S_ISLNK(status.st_mode)) {
            if (!trustedOwner(status.st_uid)) {
                return "the symbolic link " + here + " on the way belongs to another account";
            }
            std::string target(4096, '\0');
            const ssize_t length = ::readlink(here.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size() || ++links > kMaximumLinks) {
                return here + " could not be followed";
            }
            target.resize(static_cast<std::size_t>(length));
            std::vector<std::string> parts = components(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (!target.empty() && target.front() == '/') {
                names.clear();
            }
            continue;
        }
        bool last = true;
        for (const std::string& rest : pending) {
            last = last && rest == ".";
        }
        if (S_ISDIR(status.st_mode) && last && folder) {
            return folderDistrust(status, here);
        }
        if (S_ISDIR(status.st_mode) && !last) {
            if (auto why = folderDistrust(status, here)) {
                return why;
            }
            names.push_back(part);
            continue;
        }
        if (!last) {
            return here + " on the way is not a folder";
        }
        if (folder) {
            return here + " is not a folder";
        }
        if (!S_ISREG(status.st_mode)) {
            return std::string("it is not a regular file");
        }
        if (!trustedOwner(status.st_uid)) {
            return std::string("it belongs to another account");
        }
        if (othersMayWrite(status)) {
            return std::string("other accounts can change it");
        }
        if (::access(here.c_str(), X_OK) != 0) {
            return std::string("it is not executable");
        }
        return std::nullopt;
    }
    // Only "/" was named.
    return folder ? std::string("the folder / is no repository") : std::string("it is not a regular file");
}

}  // namespace

namespace TrustedPrograms {

std::optional<std::string> distrust(const std::string& path) { return walk(path, false); }

std::optional<std::string> distrustFolder(const std::string& path) { return walk(path, true); }

std::vector<std::string> searchFolders(const std::vector<std::string>& ownFolders,
                                       const std::optional<std::string>& pathVariable) {
    std::vector<std::string> all = systemFolders();
    all.insert(all.end(), ownFolders.begin(), ownFolders.end());
    if (pathVariable) {
        std::string_view rest = *pathVariable;
        while (true) {
            const std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // A relative entry ("." or "bin") would run whatever lies where
            // the application happened to start: only absolute ones count.
            if (!entry.empty() && entry.front() == '/') {
                all.emplace_back(entry);
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (std::string& folder : all) {
        if (seen.insert(folder).second) {
            unique.push_back(std::move(folder));
        }
    }
    return unique;
}

ProgramSearch find(std::string_view name, const std::vector<std::string>& folders, const PresenceTest& present,
                   const TrustTest& trust) {
    ProgramSearch search;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        if (!seen.insert(folder).second) {
            continue;
        }
        std::string candidate = folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
        if (!present(candidate)) {
            continue;
        }
        if (auto why = trust(candidate)) {
            search.skipped.push_back({candidate, std::move(*why)});
            continue;
        }
        search.program = std::move(candidate);
        break;
    }
    return search;
}

}  // namespace TrustedPrograms

}  // namespace diskcore
