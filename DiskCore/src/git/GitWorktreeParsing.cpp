// SPDX-License-Identifier: MIT
// The worktree engine's readers of git's answers, and its error type.
#include <sys/stat.h>

#include <charconv>
#include <set>

#include "diskcore/git/GitWorktreeManager.h"
#include "git/GitText.h"

namespace diskcore {

// Turns the raw text git prints into checked values and builds the errors the worktree engine
// throws. parseList() cuts NUL-separated output into records and hands each to finish(), which
// fills one listing or throws. validObjectID() and validStatus() answer yes or no, count() gives
// nullopt for text it cannot read, and pathOutput() throws. Unexpected text is refused rather than
// skipped, so a half-understood answer does not pass for a full one.
bool WorktreeIdentity::isDirectory() const { return S_ISDIR(mode); }
bool WorktreeIdentity::isRegularFile() const { return S_ISREG(mode); }

GitWorktreeError GitWorktreeError::unsafe(const std::string& reason) {
    return {Kind::unsafe, "Worktree kept: " + reason, reason};
}
GitWorktreeError GitWorktreeError::unknown(const std::string& reason) {
    return {Kind::unknown, "Worktree could not be fully checked: " + reason, reason};
}
GitWorktreeError GitWorktreeError::command(const std::string& text) {
    return {Kind::command, "Git could not remove the worktree: " + text, text};
}
GitWorktreeError GitWorktreeError::changed() { return {Kind::changed, kChangedMessage, {}}; }
// For text that is already a whole sentence: it is used as it stands, without the prefix that
// command() adds.
GitWorktreeError GitWorktreeError::commandSentence(const std::string& sentence) {
    return {Kind::command, sentence, sentence};
}

namespace {

// Needs at least one line, since lines[0] is read unchecked; parseList() calls it only with a
// non-empty record. The views point into git's text, so what the listing keeps is copied into
// strings.
WorktreeListing finish(const std::vector<std::string_view>& lines, bool first) {
    auto fail = [](const std::string& reason) { return GitWorktreeError::unknown(reason); };
    if (!lines[0].starts_with("worktree ")) {
        throw fail("invalid worktree registration");
    }
    WorktreeListing listing;
    listing.path = std::string(lines[0].substr(9));
    std::set<std::string_view> seen;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A flag such as "bare" has no space: find() gives npos and the whole line becomes the
        // key.
        std::string_view key = line.substr(0, line.find(' '));
        if (!seen.insert(key).second) {
            throw fail("duplicate worktree field");
        }
        if (key == "HEAD") {
            // 5 is the length of "HEAD " with its space. For a line of just "HEAD", 4 long, min()
            // keeps substr() from throwing and the value is empty.
            listing.head = std::string(line.substr(std::min<size_t>(5, line.size())));
        } else if (key == "branch") {
            listing.branch = std::string(line.substr(std::min<size_t>(7, line.size())));
        } else if (key == "detached") {
            listing.detached = true;
        } else if (key == "bare") {
            listing.bare = true;
        } else if (key == "locked") {
            // The reason is optional: "locked" alone stores an empty string, "locked on usb"
            // stores "on usb".
            listing.locked = line == "locked" ? std::string() : std::string(line.substr(std::min<size_t>(7, line.size())));
        } else if (key == "prunable") {
            listing.prunable =
                line == "prunable" ? std::string() : std::string(line.substr(std::min<size_t>(9, line.size())));
        } else {
            throw fail("unsupported worktree registration field: " + std::string(key));
        }
    }
    // A worktree is on a branch or detached, not both. A "branch" line without a value also fails
    // here, as its empty text lacks the prefix.
    if ((listing.detached && listing.branch) || (listing.branch && !listing.branch->starts_with("refs/heads/"))) {
        throw fail("invalid worktree branch");
    }
    listing.main = first;
    return listing;
}

}  // namespace

std::vector<WorktreeListing> GitWorktreeManager::parseList(std::string_view text) {
    if (text.empty() || text.back() != '\0') {
        throw GitWorktreeError::unknown("Git returned an incomplete worktree list");
    }
    std::vector<WorktreeListing> listings;
    std::vector<std::string_view> record;
    // An empty piece, from two NULs in a row, closes a record; further empty pieces find `record`
    // empty and add nothing.
    for (std::string_view piece : gittext::pieces(text, '\0', true)) {
        if (!piece.empty()) {
            record.push_back(piece);
        } else if (!record.empty()) {
            // listings.empty() holds only for the first record, and git lists the main worktree
            // first.
            listings.push_back(finish(record, listings.empty()));
            record.clear();
        }
    }
    if (listings.empty()) {
        throw GitWorktreeError::unknown("empty worktree list");
    }
    return listings;
}

bool GitWorktreeManager::validObjectID(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool GitWorktreeManager::validStatus(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.back() != '\0') {
        return false;
    }
    auto entries = gittext::pieces(text, '\0', false);
    size_t index = 0;
    while (index < entries.size()) {
        std::string_view entry = entries[index];
        // Two status letters, a space and at least one path character make 4 the shortest entry.
        if (entry.size() < 4 || entry[2] != ' ') {
            return false;
        }
        std::string_view code = entry.substr(0, 2);
        // A rename or copy is followed by its other path as an entry without a code. For "R  new",
        // "old" the index goes from 0 to 2; a step of 1 would test "old" as a status entry and
        // refuse valid output.
        if (code.find('R') != std::string_view::npos || code.find('C') != std::string_view::npos) {
            if (index + 1 >= entries.size()) {
                return false;
            }
            index += 2;
        } else {
            index += 1;
        }
    }
    return true;
}

namespace {

std::string_view withoutFinalNewline(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// "12\n" gives 12; absent text, "", "-1" and "1 2" give nullopt, so a failed answer cannot be
// mistaken for zero.
std::optional<int64_t> GitWorktreeManager::count(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string_view digits = withoutFinalNewline(*text);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits are already checked, so this catches overflow: 9223372036854775808 is one past
    // the int64_t maximum and gives nullopt.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::string GitWorktreeManager::systemAliases(const std::string& path) {
    // Linux has no /private aliases: every path is its own form.
    return path;
}

std::string GitWorktreeManager::pathOutput(std::string_view text) {
    std::string_view path = withoutFinalNewline(text);
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. Only
    // one final newline was removed, so "/a\n\n" is still refused.
    if (!path.starts_with('/') || path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        throw GitWorktreeError::unknown("Git returned an invalid or multiline path");
    }
    return std::string(path);
}

}  // namespace diskcore
