// SPDX-License-Identifier: MIT
// The name and position rules of the developer storage classification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/NameVocabulary.h"
#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/foundation/Date.h"

namespace diskcore::developer {

inline constexpr uint8_t kNoCategory = 0xFF;
inline constexpr int64_t kNoRoot = -1;

enum class AIHome : uint8_t { none, claude, codex };

// What a folder passes down to its children. Roots are slots of the
// classification's root table (kNoRoot for none); names are vocabulary ids
// of lower-cased names (0 for a name no rule tests).
struct NodeContext {
    enum Flag : uint8_t {
        kTemporaryFallback = 1u << 0,
        kDirectAIHomeChild = 1u << 1,
        kClaudeSessionScope = 1u << 2,
        kCodexSessionScope = 1u << 3,
        kContainerTool = 1u << 4,
        kContainerStorageScope = 1u << 5,
        kInDownloads = 1u << 6,
    };

    int64_t ownerRoot = kNoRoot;
    int64_t temporaryRoot = kNoRoot;
    uint8_t owner = kNoCategory;
    AIHome aiHome = AIHome::none;
    uint8_t flags = 0;
    vocab::NameId parentName = 0;
    vocab::NameId grandparentName = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    void set(Flag flag) { flags |= flag; }
    void clear(Flag flag) { flags &= static_cast<uint8_t>(~flag); }
    bool hasOwner() const { return owner != kNoCategory; }
};

// The category of a folder subtree by the folder's lower-cased name and the
// context it inherits (its parent's and grandparent's names, scopes), or
// kNoCategory.
uint8_t subtreeCategory(const NameInfo& name, const NodeContext& inherited);

// Applies a node's lower-cased name to the context it passes on: AI homes and
// session scopes, container scopes, downloads, and the parent names.
void updateScope(const NameInfo& name, NodeContext& context);

// The per-file category of a file (installers, old downloads) or kNoCategory.
struct OldDownloadClock;
uint8_t fileCategory(const NameInfo& name, int64_t logicalBytes, Date modified,
                     const NodeContext& context, const OldDownloadClock& clock);

// Whole calendar days from `from` to a fixed reference date in the local
// time zone, as a calendar counts them: the difference of the two calendar
// dates, less one when the reference's time of day is earlier than `from`'s
// (and the mirror rule for dates after the reference).
struct OldDownloadClock {
    explicit OldDownloadClock(Date now);
    int64_t wholeDaysSince(Date from) const;

private:
    int64_t m_day = 0;
    double m_secondOfDay = 0;
};

// True for the lower-cased components of a per-user macOS temporary folder:
// /var/folders/<a>/<b>/T or /private/var/folders/<a>/<b>/T.
bool isMacOSTemporaryRoot(const std::vector<std::string>& pieces);

// The context the scanned folder's node inherits from the folders of its
// path (every component but the last, lower-cased), with the scan's owner
// when the root path itself lies in a classified subtree or in tool data,
// and the temporary fallback when the root is a temporary folder. A folder
// of the path at `cacheHome` (when given) counts as a ".cache" folder.
NodeContext contextForRootPath(std::string_view rootPath,
                               const std::optional<std::string>& cacheHome = std::nullopt);

// The user's cache folder when $XDG_CACHE_HOME moves it away from a folder
// the rules know by name (".cache", "caches"): its standardised absolute
// path. None when the variable is unset, relative or names such a folder.
std::optional<std::string> relocatedCacheHome();

// The NameInfo that makes a folder count as a ".cache" folder.
NameInfo cacheFolderName();

// a + b, stopping at the 64-bit signed limits instead of overflowing.
inline int64_t saturatingSum(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return out;
}

}  // namespace diskcore::developer
