// SPDX-License-Identifier: MIT
#include "diskcore/git/GitRepositoryGuard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>

#include "diskcore/process/TrustedPrograms.h"

namespace diskcore {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Keys without a subsection ("section.name").
constexpr std::array kProgramKeys = {
    "core.pager",      "core.editor",         "core.askpass",           "core.sshcommand",
    "core.gitproxy",   "sequence.editor",     "diff.external",          "gpg.program",
    "credential.helper", "interactive.difffilter", "uploadpack.packobjectshook", "web.browser",
};

// Keys with a subsection ("section.<any>.name"), as section and name.
constexpr std::array<std::pair<const char*, const char*>, 17> kSubsectionProgramKeys = {{
    {"filter", "clean"},       {"filter", "smudge"},        {"filter", "process"},
    {"diff", "textconv"},      {"diff", "command"},         {"merge", "driver"},
    {"gpg", "program"},        {"gpg", "defaultkeycommand"}, {"credential", "helper"},
    {"remote", "uploadpack"},  {"remote", "receivepack"},   {"difftool", "cmd"},
    {"mergetool", "cmd"},      {"browser", "cmd"},          {"man", "cmd"},
    {"trailer", "command"},    {"trailer", "cmd"},
}};

struct ConfigEntry {
    std::string_view scope;
    std::string_view key;
    std::string_view value;
};

// scope NUL key [LF value] NUL, repeated.
std::optional<std::vector<ConfigEntry>> parseListing(std::string_view listing) {
    std::vector<ConfigEntry> entries;
    std::size_t position = 0;
    while (position < listing.size()) {
        auto scopeEnd = listing.find('\0', position);
        if (scopeEnd == std::string_view::npos) {
            return std::nullopt;
        }
        auto entryEnd = listing.find('\0', scopeEnd + 1);
        if (entryEnd == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view entry = listing.substr(scopeEnd + 1, entryEnd - scopeEnd - 1);
        auto newline = entry.find('\n');
        ConfigEntry parsed{listing.substr(position, scopeEnd - position), entry.substr(0, newline), {}};
        if (newline != std::string_view::npos) {
            parsed.value = entry.substr(newline + 1);
        }
        entries.push_back(parsed);
        position = entryEnd + 1;
    }
    return entries;
}

bool isTrue(std::string_view value) {
    std::string text = lowered(value);
    return value.data() == nullptr || text.empty() || text == "true" || text == "yes" || text == "on" || text == "1";
}

bool isPartialClone(const ConfigEntry& entry) {
    std::string key = lowered(entry.key);
    if (key == "extensions.partialclone") {
        return true;
    }
    auto last = key.rfind('.');
    return key.starts_with("remote.") && last != std::string::npos && key.substr(last) == ".promisor" &&
           last > 7 && isTrue(entry.value);
}

bool isForeignStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return true;
    }
    return status.st_uid != ::geteuid();
}

std::optional<GitGuardRefusal> checkListingOf(const std::string& folder, const GitRunner& run,
                                              const std::vector<std::string>& pinned) {
    std::vector<std::string> arguments = pinned;
    arguments.insert(arguments.end(), {"config", "--list", "--includes", "--show-scope", "-z"});
    auto listing = run(folder, arguments);
    if (!listing) {
        return GitGuardRefusal{GitGuardRefusal::Kind::unreadable, GitRepositoryGuard::kUnreadableReason, {}};
    }
    return GitRepositoryGuard::judgeListing(*listing);
}

void collectModules(const std::string& folder, int depth, std::vector<std::string>& out) {
    if (depth > 16) {
        return;
    }
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) {
        return;
    }
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string child = folder + "/" + std::string(name);
        struct stat status {};
        if (::lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            children.push_back(child);
        }
    }
    ::closedir(directory);
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        struct stat head {};
        if (::lstat((child + "/HEAD").c_str(), &head) == 0 && S_ISREG(head.st_mode)) {
            out.push_back(child);
            collectModules(child + "/modules", depth + 1, out);
        } else {
            collectModules(child, depth + 1, out);  // a submodule named with slashes
        }
    }
}

}  // namespace

std::vector<std::string> GitRepositoryPin::arguments() const {
    std::vector<std::string> out{"--git-dir=" + gitDirectory};
    if (workTree) {
        out.push_back("--work-tree=" + *workTree);
    }
    return out;
}

namespace GitRepositoryGuard {

bool namesProgram(std::string_view rawKey) {
    std::string key = lowered(rawKey);
    auto first = key.find('.');
    auto last = key.rfind('.');
    if (first == std::string::npos) {
        return false;
    }
    std::string_view section = std::string_view(key).substr(0, first);
    std::string_view name = std::string_view(key).substr(last + 1);
    if (section == "pager") {
        return true;
    }
    if (first == last) {
        return std::find(kProgramKeys.begin(), kProgramKeys.end(), key) != kProgramKeys.end();
    }
    return std::any_of(kSubsectionProgramKeys.begin(), kSubsectionProgramKeys.end(),
                       [&](const auto& pair) { return section == pair.first && name == pair.second; });
}

std::optional<GitGuardRefusal> judgeListing(std::string_view listing) {
    auto entries = parseListing(listing);
    if (!entries) {
        return GitGuardRefusal{GitGuardRefusal::Kind::unreadable, kUnreadableReason, {}};
    }
    for (const ConfigEntry& entry : *entries) {
        if (isPartialClone(entry)) {
            return GitGuardRefusal{GitGuardRefusal::Kind::partialClone, kPartialCloneReason, std::string(entry.key)};
        }
    }
    for (const ConfigEntry& entry : *entries) {
        if ((entry.scope == "local" || entry.scope == "worktree") && namesProgram(entry.key)) {
            return GitGuardRefusal{GitGuardRefusal::Kind::programs, kProgramsReason, std::string(entry.key)};
        }
    }
    return std::nullopt;
}

std::vector<std::string> submoduleDirectories(const std::string& gitDirectory) {
    std::vector<std::string> out;
    collectModules(gitDirectory + "/modules", 0, out);
    return out;
}

bool isForeign(const std::string& path) { return isForeignStatus(path); }

std::optional<GitGuardRefusal> checkRepository(const std::string& folder, const std::string& gitDirectory,
                                               const std::string& commonDirectory, const GitRunner& run,
                                               const std::vector<std::string>& pinned) {
    if (isForeign(gitDirectory) || isForeign(commonDirectory)) {
        return GitGuardRefusal{GitGuardRefusal::Kind::foreignOwner, kForeignOwnerReason, {}};
    }
    std::vector<std::string> modules = submoduleDirectories(commonDirectory);
    if (gitDirectory != commonDirectory) {
        auto own = submoduleDirectories(gitDirectory);
        modules.insert(modules.end(), own.begin(), own.end());
    }
    for (const std::string& module : modules) {
        if (isForeign(module)) {
            return GitGuardRefusal{GitGuardRefusal::Kind::foreignOwner, kForeignOwnerReason, {}};
        }
    }
    // The partial-clone refusal comes first wherever it is found.
    std::vector<std::optional<GitGuardRefusal>> refusals;
    refusals.push_back(checkListingOf(folder, run, pinned));
    for (const std::string& module : modules) {
        refusals.push_back(checkListingOf(module, run, {"--git-dir=" + module}));
    }
    for (auto kind : {GitGuardRefusal::Kind::partialClone, GitGuardRefusal::Kind::unreadable,
                      GitGuardRefusal::Kind::programs}) {
        for (const auto& refusal : refusals) {
            if (refusal && refusal->kind == kind) {
                return refusal;
            }
        }
    }
    return std::nullopt;
}

GitGuardVerdict checkAndPin(const std::string& folder, const GitRunner& run) {
    auto refused = [](GitGuardRefusal::Kind kind, const char* reason) {
        return GitGuardVerdict{GitGuardRefusal{kind, reason, {}}, std::nullopt};
    };
    struct stat pointer {};
    std::string dotGit = folder + "/.git";
    if (::lstat(dotGit.c_str(), &pointer) == 0 && pointer.st_uid != ::geteuid()) {
        return refused(GitGuardRefusal::Kind::foreignOwner, kForeignOwnerReason);
    }
    // One question, so that the directories and the work tree come from the
    // same resolution of `.git`; a bare repository has no work tree to show.
    auto answer = run(folder, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir",
                               "--is-bare-repository", "--show-toplevel"});
    bool bare = false;
    if (!answer) {
        answer = run(folder, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir",
                              "--is-bare-repository"});
        bare = true;
    }
    if (!answer) {
        return refused(GitGuardRefusal::Kind::unreadable, kUnreadableReason);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < answer->size()) {
        auto end = answer->find('\n', start);
        if (end == std::string::npos) {
            end = answer->size();
        }
        lines.push_back(answer->substr(start, end - start));
        start = end + 1;
    }
    const std::size_t expected = bare ? 3 : 4;
    if (lines.size() != expected || !lines[0].starts_with('/') || !lines[1].starts_with('/') ||
        lines[2] != (bare ? "true" : "false") || (!bare && !lines[3].starts_with('/'))) {
        return refused(GitGuardRefusal::Kind::unreadable, kUnreadableReason);
    }
    // The directories as they are now, with no link left for anyone to
    // change; and no folder on their way that another account could swap.
    std::vector<std::string> real;
    for (std::size_t i = 0; i < expected; ++i) {
        if (i == 2) {
            real.push_back(lines[i]);
            continue;
        }
        char* resolved = ::realpath(lines[i].c_str(), nullptr);
        if (resolved == nullptr) {
            return refused(GitGuardRefusal::Kind::unreadable, kUnreadableReason);
        }
        real.emplace_back(resolved);
        std::free(resolved);
    }
    if (isForeign(real[0]) || isForeign(real[1])) {
        return refused(GitGuardRefusal::Kind::foreignOwner, kForeignOwnerReason);
    }
    if (TrustedPrograms::distrustFolder(real[0]) || TrustedPrograms::distrustFolder(real[1])) {
        return refused(GitGuardRefusal::Kind::foreignOwner, kReplaceableReason);
    }
    GitRepositoryPin pin{real[0], bare ? std::nullopt : std::optional<std::string>(real[3])};
    if (auto refusal = checkRepository(folder, real[0], real[1], run, pin.arguments())) {
        return {std::move(refusal), std::nullopt};
    }
    return {std::nullopt, std::move(pin)};
}

std::optional<GitGuardRefusal> check(const std::string& folder, const GitRunner& run) {
    return checkAndPin(folder, run).refusal;
}

}  // namespace GitRepositoryGuard

}  // namespace diskcore
