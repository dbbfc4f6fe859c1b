// SPDX-License-Identifier: MIT
#include "developer/DeveloperRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore::developer {

using vocab::has;
using vocab::id;
using vocab::NameId;

namespace {

// Sorts folders and files into developer storage categories by lower-cased names and by a small
// context handed down the tree. For each folder, subtreeCategory is asked first and updateScope
// then prepares the context for its children; the reverse order would make a folder look like its
// own parent. contextForRootPath replays these two steps over the scanned folder's path, so a scan
// started deep in a tree still knows what lies above it. Files are judged separately, by extension
// or by size and age against a fixed clock.
constexpr uint8_t cat(DeveloperCategory category) {
    return static_cast<uint8_t>(category);
}

bool isCache(NameId n) {
    return n == id("cache");
}

}  // namespace

// The first matching rule wins, so order matters where names overlap. The context must not yet
// include this folder's own name.
uint8_t subtreeCategory(const NameInfo& info, const NodeContext& c) {
    const NameId n = info.name;
    const NameId parent = c.parentName;
    const NameId grandparent = c.grandparentName;
    if (n == id(".git")) {
        return cat(DeveloperCategory::gitRepositories);
    }
    if (n == id("node_modules")) {
        return cat(DeveloperCategory::nodeModules);
    }
    if (n == id("bower_components")) {
        return cat(DeveloperCategory::installedModules);
    }
    if (has(n, vocab::kPythonDirectory) || n == id("site-packages")) {
        return cat(DeveloperCategory::pythonEnvironments);
    }
    if (n == id(".npm") || n == id(".pnpm-store")) {
        return cat(DeveloperCategory::packageCaches);
    }
    // pnpm's store: ~/Library/pnpm/store on macOS, ~/.local/share/pnpm/store on Linux.
    if (n == id("store") && parent == id("pnpm") &&
        (grandparent == id("library") || grandparent == id("share"))) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (has(n, vocab::kPackageCacheTool) && has(parent, vocab::kPackageCacheParent)) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (isCache(n) && has(parent, vocab::kLanguageCacheParent)) {
        return cat(DeveloperCategory::packageCaches);
    }
    // All three levels must fit: caches/org.swift.swiftpm/artifacts matches, but an artifacts
    // folder elsewhere does not.
    if ((isCache(n) || n == id("artifacts") || n == id("repositories")) &&
        parent == id("org.swift.swiftpm") && has(grandparent, vocab::kPackageCacheParent)) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (n == id("diagnosticreports") && parent == id("logs") && grandparent == id("library")) {
        return cat(DeveloperCategory::temporary);
    }
    if (isCache(n) && parent == id(".yarn")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (isCache(n) && parent == id("install") && grandparent == id(".bun")) {
        return cat(DeveloperCategory::packageCaches);
    }
    // Names as common as mod and pkg are accepted only as the full chain go/pkg/mod.
    if (n == id("mod") && parent == id("pkg") && grandparent == id("go")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if ((n == id("registry") || n == id("git")) && parent == id(".cargo")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (n == id("caches") && parent == id(".gradle")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (n == id("dists") && parent == id("wrapper") && grandparent == id(".gradle")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (n == id("repository") && parent == id(".m2")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (n == id("packages") && parent == id(".nuget")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if ((n == id("providers") || n == id("modules")) && parent == id(".terraform")) {
        return cat(DeveloperCategory::packageCaches);
    }
    if (has(n, vocab::kModelCacheTool) && has(parent, vocab::kPackageCacheParent)) {
        return cat(DeveloperCategory::modelCaches);
    }
    if (n == id("models") && parent == id(".ollama")) {
        return cat(DeveloperCategory::modelCaches);
    }
    // Tests an inherited flag, not the parent's name, so the volume folder may lie at any depth
    // below the container tool's folder.
    if (has(n, vocab::kContainerVolume) && c.has(NodeContext::kContainerTool)) {
        return cat(DeveloperCategory::containerStorage);
    }
    if (n == id("storage") && c.has(NodeContext::kContainerStorageScope)) {
        return cat(DeveloperCategory::containerStorage);
    }
    // Placed after the narrower rules, so a folder they recognise keeps its more specific
    // category.
    if (has(n, vocab::kBuildDirectory) || info.has(NameInfo::kStartsWithCmakeBuild)) {
        return cat(DeveloperCategory::buildOutputs);
    }
    // aiHome stays set further down, so the flag is what limits this to direct children:
    // .claude/cache matches, but .claude/x/cache does not, because x cleared the flag.
    if ((isCache(n) || info.has(NameInfo::kStartsWithCacheSeparator)) && c.aiHome != AIHome::none &&
        c.has(NodeContext::kDirectAIHomeChild)) {
        return cat(DeveloperCategory::aiCaches);
    }
    return kNoCategory;
}

// Apart from kDirectAIHomeChild, a flag once set is not cleared here, so it holds for the whole
// subtree.
void updateScope(const NameInfo& info, NodeContext& c) {
    const NameId n = info.name;
    if (n == id(".claude")) {
        c.aiHome = AIHome::claude;
        c.set(NodeContext::kDirectAIHomeChild);
    } else if (n == id(".codex")) {
        c.aiHome = AIHome::codex;
        c.set(NodeContext::kDirectAIHomeChild);
    } else if (c.has(NodeContext::kDirectAIHomeChild)) {
        // Session folders count only directly inside their own AI home.
        if (c.aiHome == AIHome::codex && (n == id("sessions") || n == id("archived_sessions"))) {
            c.set(NodeContext::kCodexSessionScope);
        } else if (c.aiHome == AIHome::claude && n == id("projects")) {
            c.set(NodeContext::kClaudeSessionScope);
        }
        // Any direct child ends the flag, whether or not it opened a session scope, so the flag
        // lasts one level.
        c.clear(NodeContext::kDirectAIHomeChild);
    }
    if (has(n, vocab::kContainerTool)) {
        c.set(NodeContext::kContainerTool);
    }
    if (n == id("downloads")) {
        c.set(NodeContext::kInDownloads);
    }
    // Reads the ancestors' names, so it must run before they are shifted below.
    if (n == id("containers") && c.parentName == id("share") && c.grandparentName == id(".local")) {
        c.set(NodeContext::kContainerStorageScope);
    }
    // The grandparent is assigned first; the other way round, both fields would hold n.
    c.grandparentName = c.parentName;
    c.parentName = n;
}

uint8_t fileCategory(const NameInfo& info, int64_t logicalBytes, Date modified,
                     const NodeContext& context, const OldDownloadClock& clock) {
    // Installers match in any folder, whatever their size or age.
    if (has(info.pathExtension(), vocab::kInstallerExtension)) {
        return cat(DeveloperCategory::installers);
    }
    // These cheap tests come first, so the local time conversion is done only for large files in
    // downloads.
    if (!context.has(NodeContext::kInDownloads) ||
        logicalBytes < DeveloperInsights::oldDownloadMinimumBytes) {
        return kNoCategory;
    }
    if (clock.wholeDaysSince(modified) >= DeveloperInsights::oldDownloadDays) {
        return cat(DeveloperCategory::oldDownloads);
    }
    return kNoCategory;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so January and February belong to the previous year and a leap
    // day falls at its end. 1970-01-01 becomes year 1969, with era 4, yoe 369, doy 306 and doe
    // 135080; 584388 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted to round down: year -1 gives
    // era -1 and yoe 399, not era 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The local calendar day and second of the day of a date.
void localDay(Date date, int64_t& day, double& secondOfDay) {
    double unix = date.unixSeconds();
    // NaN would pass through the clamp and make the cast to time_t undefined, so non-finite dates
    // count as 1970.
    if (!std::isfinite(unix)) {
        unix = 0;
    }
    // Keeps the value within a 64-bit time_t and the resulting year within an int.
    unix = std::clamp(unix, -1e15, 1e15);
    // Rounds down so the fraction is never negative, even before 1970: -0.25 splits into -1 and
    // 0.75.
    const double whole = std::floor(unix);
    const time_t seconds = static_cast<time_t>(whole);
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) {
        gmtime_r(&seconds, &local);
    }
    day = daysFromCivil(local.tm_year + int64_t{1900}, local.tm_mon + 1, local.tm_mday);
    // The fraction is added back, so 13:30:15.5 gives 48615.5.
    secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + (unix - whole);
}

}  // namespace

OldDownloadClock::OldDownloadClock(Date now) {
    localDay(now, m_day, m_secondOfDay);
}

// From the 8th at 18:00 to a reference on the 10th at 09:00 the dates differ by 2, but the second
// day is not complete, so the result is 1. From the 12th at 09:00 to a reference on the 10th at
// 18:00, -2 becomes -1.
int64_t OldDownloadClock::wholeDaysSince(Date from) const {
    int64_t day = 0;
    double second = 0;
    localDay(from, day, second);
    int64_t days = m_day - day;
    if (days > 0 && m_secondOfDay < second) {
        --days;
    } else if (days < 0 && m_secondOfDay > second) {
        ++days;
    }
    return days;
}

// Expects lower-cased pieces. For var, folders, ab, cd, t the index of folders is 1 and 5 - 1 - 1
// = 3 pieces follow; with private in front it is 2 and again 3 follow.
bool isMacOSTemporaryRoot(const std::vector<std::string>& pieces) {
    if (pieces.size() <= 4 || pieces.back() != "t") {
        return false;
    }
    size_t folders = pieces.size();
    for (size_t i = pieces.size(); i-- > 0;) {
        if (pieces[i] == "folders") {
            folders = i;
            break;
        }
    }
    // An index equal to the size means that no such piece was found; below 1 there would be no
    // piece before it to compare with var.
    if (folders == pieces.size() || folders < 1 || pieces.size() - folders - 1 != 3) {
        return false;
    }
    if (pieces[folders - 1] != "var") {
        return false;
    }
    if (!(folders == 1 || (folders == 2 && pieces[0] == "private"))) {
        return false;
    }
    return !pieces[folders + 1].empty() && !pieces[folders + 2].empty();
}

NodeContext contextForRootPath(std::string_view rootPath, const std::optional<std::string>& cacheHome) {
    const std::vector<std::string_view> raw = vocab::splitPath(rootPath);
    NodeContext context;
    if (raw.empty()) {
        return context;
    }
    std::vector<std::string> lowered;
    vocab::NameLowering lowering;
    std::string prefix;
    for (size_t i = 0; i < raw.size(); ++i) {
        NameInfo info = ScanNameIndex::describe(raw[i]);
        prefix.append("/").append(raw[i]);
        // The prefix keeps the original spelling, because it is compared as a path and not as a
        // lower-cased name.
        if (cacheHome && paths::standardized(prefix) == *cacheHome) {
            info = cacheFolderName();
        }
        lowered.emplace_back(lowering.lower(raw[i]));
        // The outermost classified folder wins: below a node_modules folder, a build folder
        // further down the path does not change the owner.
        if (!context.hasOwner()) {
            context.owner = subtreeCategory(info, context);
        }
        // The scanned folder's own name is applied once, by its node.
        if (i + 1 < raw.size()) {
            updateScope(info, context);
        }
    }
    if (has(vocab::lookup(lowered.back()), vocab::kTemporaryName) ||
        isMacOSTemporaryRoot(lowered)) {
        context.set(NodeContext::kTemporaryFallback);
    }
    // Checked last, so tool data replaces an owner found by name.
    if (ToolStorage::containingData(rootPath) != nullptr) {
        context.owner = cat(DeveloperCategory::toolData);
    }
    return context;
}

std::optional<std::string> relocatedCacheHome() {
    const char* value = std::getenv("XDG_CACHE_HOME");
    // An empty value fails this test too, as its first character is the terminator.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    std::string path = paths::standardized(value);
    // A path such as /data/.cache needs no special handling, since the name rules already
    // recognise it; /data/xdg would be returned.
    if (has(ScanNameIndex::describe(paths::lastComponent(path)).name, vocab::kPackageCacheParent)) {
        return std::nullopt;
    }
    return path;
}

NameInfo cacheFolderName() {
    NameInfo info;
    info.name = id(".cache");
    info.flags = NameInfo::kDotIsLeading;
    info.extension = vocab::lookup("cache");
    return info;
}

}  // namespace diskcore::developer
