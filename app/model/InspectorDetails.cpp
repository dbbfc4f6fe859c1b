// SPDX-License-Identifier: MIT
#include "model/InspectorDetails.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/cleanup/CleanupGuidance.h"
#include "model/CleanupEngine.h"
#include "model/DeveloperEngine.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/ReviewEngines.h"
#include "model/StorageLabels.h"
#include "model/insight/FolderAssessmentModel.h"
#include "model/insight/FolderExplanationModel.h"

namespace zizarer {
namespace {

// The platform's distant past (year 1), in seconds since 2001: what a scan
// stores when a modification time could not be read.
constexpr double kDistantPast = -63114076800.0;

// The shortest decimal form of a double that reads back as the same value.
std::string shortestDouble(double value) {
    // Each round allows one more significant digit until the text parses back to the same number:
    // 1700000000 prints as "2e+09" with one digit, which fails, and as "1.7e+09" with two, which
    // is returned. Seventeen digits restore any finite double, so the code after the loop serves
    // NaN, which never equals itself.
    for (int precision = 1; precision <= 17; ++precision) {
        std::ostringstream out;
        out.precision(precision);
        out << value;
        if (std::stod(out.str()) == value) {
            return out.str();
        }
    }
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

std::string headline(const ExplorerModel& model, const diskcore::DiskNode& node) {
    // A plain zero would read as an empty item, so shared files known to the index change the
    // text. The index may be null and is tested before it is asked.
    if (model.allocated() && node.allocatedBytes == 0 && model.allocationIndex() &&
        model.allocationIndex()->summary(node).sharedFiles > 0) {
        return "Shared storage";
    }
    return StorageLabels::size(node, model.allocated(), true);
}

bool hasGitChild(const diskcore::ScanResult& scan, const diskcore::DiskNode& node) {
    if (!node.isDirectory) {
        return false;
    }
    for (int64_t child : scan.children(node)) {
        // Ids outside the node table are passed over, not indexed. Only the name is compared, so a
        // file called .git counts as well as a folder.
        if (child >= 0 && child < static_cast<int64_t>(scan.nodes.size()) &&
            scan.nodes[static_cast<size_t>(child)].name == ".git") {
            return true;
        }
    }
    return false;
}

}  // namespace

// The reference points into the cache, and a call with another key refills the same vector: a
// caller that keeps the list must copy it.
const std::vector<int64_t>& LargestChildrenCache::largest(const diskcore::SharedScan& scan, int64_t folderID,
                                                          bool allocated, size_t limit) {
    // The address alone cannot identify a scan, since a freed scan's memory may be reused by the
    // next one; the weak pointer must also be alive. Being weak, it does not keep an old scan in
    // memory.
    const bool same = scan && m_scanAddress == scan.get() && !m_scan.expired() && m_folder == folderID &&
                      m_allocated == allocated && m_limit == limit;
    if (same) {
        return m_ids;
    }
    m_scan = scan;
    m_scanAddress = scan.get();
    m_folder = folderID;
    m_allocated = allocated;
    m_limit = limit;
    m_ids.clear();
    // The key is already stored here, so asking again for an out-of-range folder of the same scan
    // is a cache hit with an empty list.
    if (!scan || folderID < 0 || folderID >= static_cast<int64_t>(scan->nodes.size())) {
        return m_ids;
    }
    ++m_sorts;
    // (bytes, position in the child list): the position breaks ties, so the
    // partial sort keeps the child-list order of equal sizes.
    std::vector<std::pair<int64_t, size_t>> sizes;
    const auto children = scan->children(folderID);
    sizes.reserve(children.size());
    size_t position = 0;
    std::vector<int64_t> ids;
    ids.reserve(children.size());
    for (int64_t child : children) {
        if (child < 0 || child >= static_cast<int64_t>(scan->nodes.size())) {
            continue;
        }
        const auto& node = scan->nodes[static_cast<size_t>(child)];
        // The position advances only for children that are kept, so it indexes `ids` and not the
        // child list: with ten nodes, children 7, 99 and 4 give ids 7 and 4 at positions 0 and 1.
        sizes.emplace_back(allocated ? node.allocatedBytes : node.logicalBytes, position++);
        ids.push_back(child);
    }
    const size_t kept = std::min(limit, sizes.size());
    // Only the first `kept` entries are put in order. Sizes 5, 9, 5 with a limit of 2 give (9, 1)
    // and (5, 0): the second child, then the first.
    std::partial_sort(
        sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(kept), sizes.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    for (size_t i = 0; i < kept; ++i) {
        m_ids.push_back(ids[sizes[i].second]);
    }
    return m_ids;
}

std::string inspectorModifiedText(diskcore::Date modified) {
    const double seconds = modified.unixSeconds();
    // The marker is a whole number that a double holds exactly, so equality is enough. Times that
    // are not finite must stop here, because the date formatting converts to integer milliseconds,
    // which is undefined for them.
    if (modified.secondsSinceReferenceDate == kDistantPast || !std::isfinite(seconds)) {
        return "Unknown";
    }
    return LocaleFormat::abbreviatedDate(modified);
}

std::string inspectorContentsText(const diskcore::DiskNode& node) {
    // Tested before the count, so a folder that could not be listed is not shown as having 0
    // items.
    if (node.contentsUnreadable()) {
        return "Not enumerated";
    }
    std::string text = std::to_string(node.childCount) + (node.childCount == 1 ? " immediate item" : " immediate items");
    if (node.scanIncomplete()) {
        text += " · incomplete";
    }
    return text;
}

InspectorDetails inspectorDetails(const ExplorerModel& model, const diskcore::DiskNode& node,
                                  LargestChildrenCache& cache, const std::string& home) {
    InspectorDetails d;
    const auto& scanPointer = model.scan();
    // The model must hold a scan: the pointer is dereferenced without a test.
    const diskcore::ScanResult& scan = *scanPointer;
    d.id = node.id;
    d.isFolder = node.isDirectory;
    d.isRoot = !node.hasParent();
    d.symbol = node.isDirectory ? "folder.fill" : "doc.fill";
    d.name = StorageLabels::component(node.name);
    d.path = scan.path(node.id);
    d.location = StorageLabels::location(d.path);
    d.headline = headline(model, node);
    // Unlike the headline, this stays a size even when the headline reads "Shared storage".
    d.headlineTooltip = StorageLabels::size(node, model.allocated(), false);
    d.sizeMetrics = {
        {"Attributed allocation", StorageLabels::size(node, true, false)},
        {"Logical", StorageLabels::size(node, false, false)},
        {"Modified", inspectorModifiedText(node.modified)},
        {"Contents", inspectorContentsText(node)},
    };
    d.kindMetrics = {
        {"Kind", std::string(diskcore::rawValue(model.storageKind(node)))},
        {"File entries", LocaleFormat::grouped(model.fileEntries(node))},
    };
    d.showsGitEvidence = hasGitChild(scan, node);
    d.showsSymlinks = node.isDirectory;
    d.symlinkIdentity = symlinkSectionIdentity(scan, node.id);

    d.showsQuickLook = !node.isDirectory;
    d.showsFolderActions = node.isDirectory;
    d.signingLocation = diskcore::ChromeSigningClones::location(d.path);
    const auto category = model.developerReport().category(node.id);
    if (d.signingLocation) {
        d.guidance = "Signing copy · Quit Chrome first";
    } else {
        d.guidance = CleanupGuidance::label(category);
        d.guidanceExplanation = CleanupGuidance::explanation(category);
    }
    // A folder of many children is assessed on a worker: its context joins
    // the details when the model says it changed.
    if (auto* assessments = model.featureIfMade<FolderAssessmentModel>()) {
        if (const auto& assessment = assessments->assessment(node.id).value) {
            d.folderContext = assessment->explanation();
        }
    }
    d.cacheNote = CleanupGuidance::chromeCacheNote(d.path, home);

    const bool staged = model.staged().count(node.id) > 0;
    // Only the store itself turns the button into a review; a signing copy at another location
    // takes the ordinary staging branch below.
    if (d.signingLocation == diskcore::ChromeSigningClones::Location::store) {
        d.cleanupTitle = "Review signing copies";
        d.cleanupReviewsSigningCopies = true;
        d.cleanupEnabled = !model.busy();
    } else {
        d.cleanupTitle = staged ? "Staged for Cleanup" : "Add to Cleanup";
        d.cleanupEnabled = !staged && !model.busy() && !d.isRoot;
    }
    // The count belongs to the whole scan, so the notice appears for every node of it, and on the
    // root it takes the place of the protected-root notice.
    if (scan.skipped > 0) {
        d.notice = InspectorNotice::skipped;
        d.scanFolderEnabled = !model.busy();
        if (node.isDirectory) {
            d.scanFolderPath = d.path;
        } else {
            // "/home/a/b.txt" gives "/home/a"; "/b.txt" has its slash at 0 and gives "/", where
            // the substring would be empty.
            const auto slash = d.path.find_last_of('/');
            d.scanFolderPath = slash == 0 || slash == std::string::npos ? "/" : d.path.substr(0, slash);
        }
    } else if (d.isRoot) {
        d.notice = InspectorNotice::protectedRoot;
    }
    d.largestInside = cache.largest(scanPointer, node.id, model.allocated());
    return d;
}

std::string symlinkSectionIdentity(const diskcore::ScanResult& scan, int64_t id) {
    // A start of 1700000000 under "/home" with id 42 gives "1.7e+09:/home:42". The round-trip form
    // keeps starts that differ by a fraction of a second apart.
    return shortestDouble(scan.started.unixSeconds()) + ":" + scan.rootPath + ":" + std::to_string(id);
}

void copyFolderPrompt(FeatureHost& host, int64_t id) { host.feature<FolderExplanationModel>().copyFolderPrompt(id); }

}  // namespace zizarer
