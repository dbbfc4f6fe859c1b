// SPDX-License-Identifier: MIT
#include "diskcore/git/GitCheckoutProbe.h"

#include <charconv>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/git/GitRepositoryGuard.h"
#include "diskcore/process/ProcessRunner.h"
#include "git/GitText.h"

namespace diskcore {

using gittext::trimmed;

namespace {

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    return gittext::pieces(text, separator, false);
}

}  // namespace

namespace GitCheckoutProbe {

std::vector<std::pair<std::string, std::string>> environment() {
    return {{"PATH", "/usr/bin:/bin"},
            {"LC_ALL", "C"},
            {"GIT_OPTIONAL_LOCKS", "0"},
            {"GIT_TERMINAL_PROMPT", "0"},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_CONFIG_GLOBAL", "/dev/null"},
            {"GIT_LITERAL_PATHSPECS", "1"},
            {"GIT_NO_LAZY_FETCH", "1"},
            {"GIT_ATTR_NOSYSTEM", "1"},
            // An empty list of allowed transports: git reaches no remote,
            // so no ssh command, credential helper or upload-pack runs
            // (also for a git that ignores GIT_NO_LAZY_FETCH).
            {"GIT_ALLOW_PROTOCOL", ""}};
}

std::vector<std::string> fixedArguments(const std::string& folder) {
    return {"--no-pager",
            "-c", "core.fsmonitor=false",
            "-c", "core.untrackedCache=false",
            "-c", "core.hooksPath=/dev/null",
            "-c", "log.showSignature=false",
            "-C", folder};
}

std::optional<std::string> run(const GitReadLimits& limits, const std::string& folder,
                               const std::vector<std::string>& arguments) {
    ProcessRequest request;
    request.executable = limits.executable;
    request.arguments = fixedArguments(folder);
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    for (auto& [name, value] : environment()) {
        request.environment.emplace_back(name, value);
    }
    request.replaceEnvironment = true;
    request.errorStream = ErrorStream::discard;
    request.timeLimit = limits.timeLimit;
    request.killGrace = limits.killGrace;
    request.drainGrace = limits.drainGrace;
    request.maximumOutputBytes = limits.maximumOutputBytes;
    ProcessResult result;
    try {
        result = ChildProcessRunner::shared().run(request, CancellationToken());
    } catch (const std::exception&) {
        return std::nullopt;  // not launched
    }
    if (!result.isSuccess() || result.outputTruncated || !utf8::isValid(result.output)) {
        return std::nullopt;
    }
    return std::move(result.output);
}

std::optional<std::string> runLocal(const std::string& folder, const std::vector<std::string>& arguments) {
    return run(GitReadLimits{}, folder, arguments);
}

GitRunner localRunner() {
    return [](const std::string& folder, const std::vector<std::string>& arguments) {
        return runLocal(folder, arguments);
    };
}

bool supportsNoLazyFetch() {
    static const bool supported = [] {
        return run(GitReadLimits{}, "/", {"--no-lazy-fetch", "--version"}).has_value();
    }();
    return supported;
}

int64_t countChangedEntries(std::string_view output) {
    auto pieces = nonEmptyPieces(output, '\0');
    int64_t count = 0;
    std::size_t index = 0;
    while (index < pieces.size()) {
        ++count;
        std::string_view code = pieces[index].substr(0, 2);
        bool renameOrCopy = code.find('R') != std::string_view::npos || code.find('C') != std::string_view::npos;
        index += renameOrCopy ? 2 : 1;
    }
    return count;
}

std::optional<int64_t> parseCount(std::string_view output) {
    std::string_view text = trimmed(output);
    if (text.starts_with('+')) {
        text.remove_prefix(1);  // from_chars takes a minus sign only
    }
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

GitCheckoutEvidence collect(const std::string& folder, const GitRunner& run, bool guarded) {
    // Guarded, every command names the repository the guard checked: git
    // resolves `.git` no second time.
    std::vector<std::string> pinned;
    if (guarded) {
        GitGuardVerdict verdict = GitRepositoryGuard::checkAndPin(folder, run);
        if (verdict.refusal || !verdict.pin) {
            return {};
        }
        pinned = verdict.pin->arguments();
    }
    auto ask = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), pinned.begin(), pinned.end());
        return run(folder, arguments);
    };
    auto status = ask({"status", "--porcelain=v1", "-z", "--untracked-files=normal", kNestedCheckouts});
    auto unpushed = ask({"rev-list", "--count", "@{upstream}..HEAD"});
    auto stashes = ask({"stash", "list", "--format=%gd"});
    GitCheckoutEvidence evidence;
    if (status) {
        evidence.changedEntries = countChangedEntries(*status);
    }
    if (unpushed) {
        evidence.unpushedCommits = parseCount(*unpushed);
    }
    if (stashes) {
        evidence.stashes = static_cast<int64_t>(nonEmptyPieces(*stashes, '\n').size());
    }
    return evidence;
}

}  // namespace GitCheckoutProbe

}  // namespace diskcore
