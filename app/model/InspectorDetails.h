// SPDX-License-Identifier: MIT
// What the inspector shows for one item, computed from the model: the facts
// table, the notices and which actions exist and are enabled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

class ExplorerModel;
class FeatureHost;

// One row of the facts table.
struct InspectorMetric {
    std::string label;
    std::string value;
    friend bool operator==(const InspectorMetric&, const InspectorMetric&) = default;
};

// The notice under the cleanup button.
enum class InspectorNotice { none, skipped, protectedRoot };

// The largest children of one folder in one measure, remembered for the last
// (scan, folder, measure) asked: the inspector redraws on every change of the
// model, and a folder of a million children is sorted once. Interface thread
// (one cache per view).
class LargestChildrenCache {
public:
    // At most `limit` child ids of `folderID`, largest first by allocated or
    // logical bytes; equal sizes keep their child-list order. Empty for an id
    // outside the scan or a node without children.
    const std::vector<int64_t>& largest(const diskcore::SharedScan& scan, int64_t folderID, bool allocated,
                                        size_t limit = 8);
    // How many times a sort ran (for tests).
    int sorts() const { return m_sorts; }

private:
    std::weak_ptr<const diskcore::ScanResult> m_scan;
    const diskcore::ScanResult* m_scanAddress = nullptr;
    int64_t m_folder = -1;
    bool m_allocated = false;
    size_t m_limit = 0;
    std::vector<int64_t> m_ids;
    int m_sorts = 0;
};

// Everything the inspector shows for the selected node.
struct InspectorDetails {
    int64_t id = 0;
    bool isFolder = false;
    bool isRoot = false;
    std::string symbol;           // "folder.fill" or "doc.fill"
    std::string name;             // the display name (invalid UTF-8 as U+FFFD)
    std::string path;             // the node's path in the scan
    std::string location;         // the one-line place label of the path
    std::string headline;         // the large size text
    std::string headlineTooltip;  // the long size text in the measure in use
    // "Attributed allocation", "Logical", "Modified", "Contents".
    std::vector<InspectorMetric> sizeMetrics;
    // "Kind", "File entries".
    std::vector<InspectorMetric> kindMetrics;
    bool showsGitEvidence = false;
    bool showsSymlinks = false;
    std::string symlinkIdentity;  // started seconds ":" rootPath ":" id

    // Actions.
    bool showsQuickLook = false;      // files only
    bool showsFolderActions = false;  // explain, copy prompt, open folder
    std::optional<diskcore::ChromeSigningClones::Location> signingLocation;
    std::string guidance;             // the one-line caution
    std::string guidanceExplanation;  // its longer text (empty for a signing copy)
    std::optional<std::string> folderContext;
    std::optional<std::string> cacheNote;
    std::string cleanupTitle;  // "Add to Cleanup", "Staged for Cleanup", "Review signing copies"
    bool cleanupReviewsSigningCopies = false;
    bool cleanupEnabled = false;
    InspectorNotice notice = InspectorNotice::none;
    bool scanFolderEnabled = false;
    std::string scanFolderPath;  // the folder, or the folder that holds the file
    std::vector<int64_t> largestInside;
};

// The details of `node` (a node of the model's current scan) as the model
// stands now. `home` is the current user's home folder (for the browser-cache
// note). The folder context of a folder with many children is made on a
// worker: it is absent until FolderAssessmentModel::changed(). Interface
// thread.
InspectorDetails inspectorDetails(const ExplorerModel& model, const diskcore::DiskNode& node,
                                  LargestChildrenCache& cache, const std::string& home);

// "Unknown" for the distant past or a time that is not finite, else the
// abbreviated date without a time ("Mar 5, 2025").
std::string inspectorModifiedText(diskcore::Date modified);
// "Not enumerated" for unreadable contents, else "<n> immediate items" with
// " · incomplete" for an incomplete node (n without grouping).
std::string inspectorContentsText(const diskcore::DiskNode& node);

// The identity of a symlink section: the scan's start in seconds since 1970,
// its root path and the folder's id, joined by ":". Another scan or folder
// gives another identity, and with it a fresh section.
std::string symlinkSectionIdentity(const diskcore::ScanResult& scan, int64_t id);

// The "Copy Ask AI Prompt" action: puts the folder's prompt on the clipboard
// and says so in the status line; nothing when the model has no prompt.
void copyFolderPrompt(FeatureHost& host, int64_t id);

}  // namespace zizarer
