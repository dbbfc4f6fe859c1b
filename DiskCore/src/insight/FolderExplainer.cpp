// SPDX-License-Identifier: MIT
#include "diskcore/insight/FolderExplainer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"

namespace diskcore {
namespace {

using Kind = FolderExplanationError::Kind;

// An empty name selects ICU's default locale, so callers can pass an unset locale straight
// through.
icu::Locale icuLocale(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Returns null when ICU reports a failure, and callers must check for that. ICU warnings, such as
// falling back to a more general locale, do not count as failures and still give a usable format.
std::unique_ptr<icu::NumberFormat> numberFormat(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icuLocale(locale), status));
    return U_FAILURE(status) ? nullptr : std::move(format);
}

// In en_US, 1234567 becomes "1,234,567". Without a formatter the plain digits are returned, so the
// caller gets a number either way.
std::string groupedNumber(int64_t value, const std::string& locale) {
    auto format = numberFormat(locale);
    if (!format) {
        return std::to_string(value);
    }
    format->setGroupingUsed(true);
    icu::UnicodeString text;
    format->format(value, text);
    return utf8Of(text);
}

// The locale's abbreviated date with its short time ("Mar 5, 2025, 3:04 PM").
std::string dateText(Date date, const FolderExplainer::PromptFormat& format) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                icuLocale(format.locale)));
    if (!formatter) {
        return "Unknown";
    }
    // An empty zone leaves the formatter on ICU's default time zone. adoptTimeZone takes ownership
    // of the raw pointer, so it must not be deleted here.
    if (!format.timeZone.empty()) {
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(format.timeZone.c_str()));
    }
    icu::UnicodeString text;
    // ICU dates count milliseconds since 1970, hence the factor of 1000.
    formatter->format(date.unixSeconds() * 1000.0, text);
    return utf8Of(text);
}

std::string bytesText(int64_t value, const FolderExplainer::PromptFormat& format) {
    return format.binaryUnits ? DiskFormat::bytes(value, *format.binaryUnits, format.locale.c_str())
                              : DiskFormat::bytes(value);
}

// Compares ASCII characters only. Bytes of multi-byte UTF-8 characters are 0x80 or higher and
// cannot match, so trimming byte by byte does not cut a character. Unicode spaces such as U+00A0
// stay.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Decoded (invalid UTF-8 as U+FFFD) and trimmed of white space at both ends.
std::string decodedText(std::string_view bytes) {
    std::string text = utf8::sanitized(bytes);
    size_t first = 0;
    while (first < text.size() && isTrimmed(text[first])) {
        ++first;
    }
    size_t last = text.size();
    // Stopping at `first` keeps an all-blank text from underflowing and makes it come out empty.
    // For "  ok \n", first ends at 2 and last at 4, which leaves "ok".
    while (last > first && isTrimmed(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// Removes everything below the folder open at `fd` (closed here) without
// following a link: each folder is opened from its parent's descriptor.
void emptyFolder(int fd) {
    // On success the stream owns the descriptor and closedir closes it. Only when fdopendir fails
    // does it have to be closed by hand.
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Files and links go here, a link itself being removed rather than its target. What cannot
        // be unlinked this way is tried as a folder below.
        if (::unlinkat(::dirfd(stream), name.c_str(), 0) == 0) {
            continue;
        }
        // O_NOFOLLOW makes the open fail if the name is a link, so the recursion stays inside the
        // tree. An entry that cannot be opened is left where it is, and the removal of its parent
        // then fails quietly.
        const int child = ::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            // The child must be emptied before AT_REMOVEDIR, which only removes empty folders. The
            // call also closes `child`, so it must not be used afterwards. Each level of nesting
            // holds one descriptor open.
            emptyFolder(child);
            ::unlinkat(::dirfd(stream), name.c_str(), AT_REMOVEDIR);
        }
    }
    ::closedir(stream);
}

// A fresh empty folder only this user may enter, removed with what the
// agent left in it when it goes.
class PrivateFolder {
public:
    PrivateFolder() {
        // A relative or empty TMPDIR is ignored in favour of /tmp, so the path does not depend on
        // the current directory.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/zizarer-agent-XXXXXX";
        // mkdtemp creates the folder with mode 0700 and writes the chosen name over the X
        // characters in `pattern`, which is why m_path is taken from it afterwards. If this
        // throws, the destructor does not run and there is nothing to remove.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw EngineError::posix(errno, pattern);
        }
        m_path = pattern;
        // The descriptor pins the folder that was just created, so the destructor empties that one
        // even if the path is later renamed or replaced. A failed open leaves -1, and then only
        // the rmdir is tried.
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    ~PrivateFolder() {
        // emptyFolder closes m_fd, so no close follows. The rmdir comes last because it succeeds
        // only on an empty folder.
        if (m_fd >= 0) {
            emptyFolder(m_fd);
        }
        ::rmdir(m_path.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// One run of an agent. Building the task only stores the request; the process is started inside
// wait(), on the thread that calls it. cancel() sets the token that wait() checks before and after
// the run and that the runner receives.
class AgentProcessTask final : public FolderExplainTask {
public:
    AgentProcessTask(ProcessRequest request, const ProcessRunner& runner)
        : m_request(std::move(request)), m_runner(runner) {}

    void cancel() override { m_cancel.cancel(); }

    // Turns every outcome other than a successful run with text into a FolderExplanationError. The
    // checks run in a fixed order: cancelled, timed out, bad exit, empty output. When several
    // apply, the first one is reported.
    FolderExplanationResult wait() override {
        if (m_cancel.isCancelled()) {
            throw FolderExplanationError(Kind::cancelled);
        }
        ProcessResult result;
        try {
            // The folder lives only as long as this block, so it is removed before the result is
            // examined, and also when the run throws. The request is copied so that m_request
            // stays without a working directory. Failing to create the folder is reported as
            // launchFailed, like a failed start.
            PrivateFolder folder;
            ProcessRequest request = m_request;
            request.workingDirectory = folder.path();
            result = m_runner.run(request, m_cancel);
        } catch (const CancelledError&) {
            throw FolderExplanationError(Kind::cancelled);
        } catch (const EngineError& error) {
            throw FolderExplanationError(Kind::launchFailed, 0, error.message());
        }
        // A cancel may arrive as the process is ending, so that the runner still returns normally.
        // Checking again makes cancellation win over a finished answer.
        if (m_cancel.isCancelled()) {
            throw FolderExplanationError(Kind::cancelled);
        }
        if (result.timedOut) {
            throw FolderExplanationError(Kind::timedOut);
        }
        if (result.status != 0 || result.exitedBySignal) {
            // The view avoids copying the whole error output just to cut it. The cut is made by
            // bytes and may split a character; decodedText then shows the broken piece as U+FFFD.
            const std::string_view error(result.errorOutput);
            throw FolderExplanationError(Kind::nonZeroExit, result.status,
                                         decodedText(error.substr(0, FolderExplainer::shownErrorBytes)));
        }
        std::string text = decodedText(result.output);
        if (text.empty()) {
            throw FolderExplanationError(Kind::emptyOutput);
        }
        return {std::move(text), result.elapsed};
    }

private:
    ProcessRequest m_request;
    // Held by reference and not owned, so the runner must outlive the task, however long the
    // shared pointer from start() is kept.
    const ProcessRunner& m_runner;
    CancellationToken m_cancel;
};

}  // namespace

// This value doubles as the program name that detectAgents searches for, so changing it changes
// which executable is found.
std::string_view rawValue(FolderAgent agent) { return agent == FolderAgent::claude ? "claude" : "codex"; }

std::string label(FolderAgent agent) { return agent == FolderAgent::claude ? "Claude" : "Codex"; }

// The prompt is a single element of the list, line breaks included. It follows -p for claude and
// comes last for codex, so new options have to go before it there.
std::vector<std::string> arguments(FolderAgent agent, const std::string& prompt) {
    if (agent == FolderAgent::claude) {
        return {"-p", prompt, "--tools", "", "--strict-mcp-config"};
    }
    return {"--disable", "shell_tool", "exec", "--sandbox", "read-only", "--skip-git-repo-check", prompt};
}

// Error codes are the kind's position plus one, so reordering the Kind enumerators changes the
// codes callers see.
FolderExplanationError::FolderExplanationError(Kind kind, int status, std::string message)
    : EngineError("FolderExplanation", static_cast<int>(kind) + 1, std::move(message)), m_kind(kind), m_status(status) {}

// For nonZeroExit the message is the trimmed error output. Status 2 with "bad flag" gives "The
// agent exited with code 2: bad flag", and with no output the sentence ends "code 2."
std::string FolderExplanationError::sentence() const {
    switch (m_kind) {
        case Kind::launchFailed: return "The agent could not start. " + message();
        case Kind::nonZeroExit:
            return "The agent exited with code " + std::to_string(m_status) +
                   (message().empty() ? std::string(".") : ": " + message());
        case Kind::timedOut: return "The agent took too long to answer and was stopped.";
        case Kind::emptyOutput: return "The agent finished without an explanation.";
        case Kind::cancelled: return "The explanation was cancelled.";
    }
    return "The agent could not explain this folder. " + message();
}

std::string answeredLine(double elapsed, const std::string& agentLabel, const char* locale) {
    std::string seconds;
    if (auto format = numberFormat(locale ? locale : "")) {
        // Shows at most one decimal and drops a trailing zero: 12.0 reads "12" and 3.46 reads
        // "3.5" in an English locale.
        format->setMinimumFractionDigits(0);
        format->setMaximumFractionDigits(1);
        icu::UnicodeString text;
        format->format(elapsed, text);
        seconds = utf8Of(text);
    } else {
        seconds = std::to_string(elapsed);
    }
    return "Answered in " + seconds + "s by " + agentLabel;
}

// The regular-file test is needed because folders usually carry the execute bit too and would pass
// access(). stat follows links, so a link to a program counts.
bool FolderExplainer::isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Searches for each known agent and returns at most one path for each, in the order of
// kAllFolderAgents. An agent that is not found is simply absent from the result.
std::vector<std::pair<FolderAgent, std::string>> FolderExplainer::detectAgents(
    const ExistsCheck& exists, const std::map<std::string, std::string>& environment, const std::string& home,
    const TrustedPrograms::TrustTest& trust, std::vector<SkippedProgram>* skipped) {
    std::optional<std::string> pathVariable;
    // A missing PATH is kept apart from an empty one: only the former leaves the optional unset.
    if (auto path = environment.find("PATH"); path != environment.end()) {
        pathVariable = path->second;
    }
    const std::vector<std::string> folders = TrustedPrograms::searchFolders(
        {home + "/.local/bin", home + "/.claude/local", "/opt/homebrew/bin"}, pathVariable);
    std::vector<std::pair<FolderAgent, std::string>> found;
    for (FolderAgent agent : kAllFolderAgents) {
        ProgramSearch search = TrustedPrograms::find(rawValue(agent), folders, exists, trust);
        // Skipped programs are appended for every agent, found or not. The caller's vector is not
        // cleared first, and a null pointer means the caller does not want them.
        if (skipped) {
            skipped->insert(skipped->end(), search.skipped.begin(), search.skipped.end());
        }
        if (search.program) {
            found.emplace_back(agent, std::move(*search.program));
        }
    }
    return found;
}

// Makes a path fit on one line of the prompt. A folder named "a\nb" is shown as "a↵b", so a name
// cannot begin a line of its own among the measurements.
std::string FolderExplainer::singleLine(std::string_view path) {
    const std::string text = utf8::sanitized(path);
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        // U8_NEXT moves `i` past the whole character, which is why the loop has no increment.
        // `start` remembers where it began so that ordinary characters can be copied as their
        // original bytes.
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const int8_t type = u_charType(c);
        // Line breaks and tabs are control characters themselves, so these tests must precede the
        // general control test or they would turn into U+FFFD.
        if (c == '\n' || c == '\r' || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
            out += "\u21B5";
        } else if (c == '\t') {
            out += "\u21E5";
        } else if (c < 0 || type == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
            out += "\uFFFD";  // C0 and C1 controls, and the marks that reorder text
        } else {
            out.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
        }
    }
    return out;
}

std::string FolderExplainer::prompt(const std::string& path, int64_t allocatedBytes, int64_t logicalBytes,
                                    int64_t children, Date modified, const std::optional<FolderAssessment>& assessment,
                                    const PromptFormat& format) {
    std::string text = "Help me understand this folder on this computer before I change anything.\n\n";
    text += "Folder: " + singleLine(path) + "\n";
    text += "zizarer measured:\n";
    text += "- Scanned allocation: " + bytesText(allocatedBytes, format) + "\n";
    text += "- Scanned logical size: " + bytesText(logicalBytes, format) + "\n";
    text += "- Observed immediate items: " + groupedNumber(children, format.locale) + "\n";
    text += "- Modified: " + dateText(modified, format) + "\n\n";
    // Without an assessment the prompt says outright that role and completeness are unconfirmed,
    // so the agent does not take the figures above as complete.
    if (assessment) {
        text += "Detected folder context (metadata inference, not proof):\n" + assessment->explanation() + "\n";
    } else {
        text += "Folder role and scan completeness have not been confirmed.\n";
    }
    text +=
        "\nExplain:\n"
        "1. What usually creates and uses this folder.\n"
        "2. Whether it is normally safe to remove or clean.\n"
        "3. What could stop working or need to be downloaded or rebuilt afterward.\n"
        "4. The safest way to reduce its size.\n"
        "5. What I should inspect before acting.\n\n"
        "Tailor the explanation to the detected context, but verify assumptions. If the scan is incomplete, do not "
        "treat observed bytes or item counts as the full contents, and do not describe zero scanned bytes as empty "
        "or unused. Allocated bytes do not establish reclaimable space.\n"
        "Do not delete or modify anything. If the path is app-specific or ambiguous, say what evidence would "
        "confirm it.";
    return text;
}

// Checks the executable and prepares the task but runs nothing; the process starts in wait(). A
// missing or unsuitable file therefore fails here at once with launchFailed, while later start
// errors come out of wait().
std::shared_ptr<FolderExplainTask> FolderExplainer::start(FolderAgent agent, const std::string& executable,
                                                          const std::string& prompt, double timeout, size_t maxOutput,
                                                          const ProcessRunner& runner) {
    struct stat status {};
    if (::stat(executable.c_str(), &status) != 0) {
        throw FolderExplanationError(Kind::launchFailed, 0, EngineError::posix(errno, executable).message());
    }
    // A folder or a file without execute permission has no errno of its own at this point, so
    // EACCES supplies the message.
    if (!S_ISREG(status.st_mode) || ::access(executable.c_str(), X_OK) != 0) {
        throw FolderExplanationError(Kind::launchFailed, 0, EngineError::posix(EACCES, executable).message());
    }
    ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments(agent, prompt);
    // Error output is captured because wait() quotes it when the agent exits badly. It has its own
    // byte limit, separate from the one for the answer.
    request.errorStream = ErrorStream::capture;
    request.timeLimit = timeout;
    request.killGrace = stopGrace;
    request.maximumOutputBytes = maxOutput;
    request.maximumErrorBytes = maxErrorBytes;
    request.drainGrace = 1.0;
    return std::make_shared<AgentProcessTask>(std::move(request), runner);
}

}  // namespace diskcore
