// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/CleanupPreflight.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "PreflightRecords.h"
#include "diskcore/cleanup/ChromeSigningClones.h"
#include "diskcore/cleanup/CleanupGuidance.h"
#include "diskcore/cleanup/CleanupPreflightError.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/scan/SensitivePaths.h"
#include "support/PathText.h"

namespace diskcore::CleanupPreflight {
namespace {

struct Item {
    int64_t id = 0;
    const DiskNode* node = nullptr;
    std::string scanPath;  // as the scan builds it
    std::string path;      // standardised
    bool confirmed = false;
    bool exempt = false;
};

struct Call {
    const ScanResult& scan;
    const std::map<int64_t, CleanupIncompleteReview>& acknowledged;
    std::string_view home;
    const CancellationToken& cancel;
    std::string rootPath;
    std::vector<Item> items;
    std::vector<std::string> activeUse;
};

// `a` equals `b` or lies below it.
bool within(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const std::string prefix = !b.empty() && b.back() == '/' ? b : b + "/";
    return a.compare(0, prefix.size(), prefix) == 0;
}

std::vector<Item> keptItems(const std::vector<int64_t>& ids, const ScanResult& scan) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    std::unordered_set<int64_t> seen;
    std::vector<Item> items;
    for (int64_t id : ids) {
        if (id < 0 || id >= count || scan.nodes[static_cast<size_t>(id)].id != id) {
            throw CleanupPreflightError::invalidNodeID(id);
        }
        if (!seen.insert(id).second) {
            throw CleanupPreflightError::overlappingNodes(id, id);
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        if (!node.hasParent()) {
            throw CleanupPreflightError::rootNode(id);
        }
        std::string scanPath = scan.path(id);
        std::string path = paths::standardized(scanPath);
        items.push_back(Item{id, &node, std::move(scanPath), std::move(path)});
    }
    return items;
}

void checkToolRules(const Call& call) {
    for (const Item& item : call.items) {
        ToolStorage::validateCleanup(item.path);
        if (auto command = CleanupGuidance::requiredNativeCleaner(item.path, call.home)) {
            throw DiskAnalysisError::unsafePath(item.path,
                                                "Use " + *command +
                                                    " in Vorodozev Orivuver \u2192 Package-manager "
                                                    "cleanup. Direct removal bypasses the "
                                                    "tool\u2019s cache lock.");
        }
    }
}

void checkOverlaps(const Call& call) {
    for (size_t i = 0; i < call.items.size(); ++i) {
        for (size_t j = i + 1; j < call.items.size(); ++j) {
            const std::string& a = call.items[i].path;
            const std::string& b = call.items[j].path;
            if (within(a, b) || within(b, a)) {
                throw CleanupPreflightError::overlappingNodes(call.items[i].id, call.items[j].id);
            }
        }
    }
}

void safetyPass(const Call& call, bool pollEachItem) {
    for (const Item& item : call.items) {
        if (pollEachItem) {
            call.cancel.throwIfCancelled();
        }
        CleanupSafety::validate(item.scanPath, *item.node, call.rootPath, item.confirmed,
                                call.home);
    }
}

void refuseIncomplete(const Call& call, const Item& item, const ScanResult& fresh) {
    if (ChromeSigningClones::location(item.path)) {
        throw EngineError(
            ChromeSigningClones::kDomain, 1,
            "The signing copy could not be checked completely. Keep it and rescan after resolving "
            "unreadable or excluded contents.");
    }
    std::vector<ScanIncompleteEvidence> evidence = fresh.evidence();
    const bool partial =
        fresh.evidenceTruncated() || static_cast<int64_t>(evidence.size()) != fresh.skipped;
    if (partial) {
        evidence.push_back({item.path, "unknown evidence (truncated)"});
    }
    std::stable_sort(evidence.begin(), evidence.end(), [](const auto& a, const auto& b) {
        return a.path != b.path ? a.path < b.path : a.reason < b.reason;
    });
    CleanupIncompleteReview review =
        CleanupIncompleteReview::fromRescan(fresh.skipped, std::move(evidence), partial,
                                            fresh.rootPath, item.node->device, item.node->inode);
    auto stored = call.acknowledged.find(item.id);
    if (!review.canAcknowledge || stored == call.acknowledged.end() ||
        !(stored->second == review)) {
        throw CleanupPreflightError::incompleteRescan(item.path, std::move(review));
    }
}

void rescan(Call& call, const Item& item) {
    call.cancel.throwIfCancelled();
    ScanOptions options;
    options.root = item.path;
    options.backend = ScanBackend::Parallel;
    options.parallelism = 0;
    const ScanResult fresh = DiskScanner::scan(options, call.cancel);

    for (std::string& root : ToolStorage::dataRoots(fresh)) {
        call.activeUse.push_back(std::move(root));
    }
    const auto count = static_cast<int64_t>(fresh.nodes.size());
    for (int64_t id = 0; id < count; ++id) {
        const DiskNode& node = fresh.nodes[static_cast<size_t>(id)];
        const std::string lower = sensitive::lowercasedName(node.name);
        if (lower == ".marrowby" || lower == ".loomtrail") {
            ToolStorage::validateCleanup(fresh.path(id));
        }
        if (protectedplaces::endsCredentialStore(lower) &&
            protectedplaces::hasCredentialStore(protectedplaces::lowerComponents(fresh.path(id)))) {
            throw DiskAnalysisError::unsafePath(item.path,
                                                "a credential store or a folder that holds one");
        }
    }
    for (int64_t id = 0; id < count; ++id) {
        const DiskNode& node = fresh.nodes[static_cast<size_t>(id)];
        if (node.isDirectory && node.name == "com.google.Chrome.code_sign_clone") {
            ChromeSigningClones::validateForCleanup(fresh.path(id));
        }
    }
    if (!item.confirmed) {
        preflight::compare(preflight::records(call.scan, item.id, call.cancel),
                           preflight::records(fresh, 0, call.cancel));
    }
    if (fresh.skipped > 0) {
        refuseIncomplete(call, item, fresh);
    }
}

// Steps 1 to 11 of one call (everything before the in-use check): the call
// that the in-use check and the last safety pass finish.
std::optional<Call> begin(const std::vector<int64_t>& ids, const ScanResult& scan,
                          const std::map<int64_t, CleanupIncompleteReview>& acknowledgedIncomplete,
                          const std::vector<std::string>& excludedFolders,
                          const std::set<int64_t>& regenerableIDs, std::string_view home,
                          const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    if (ids.empty()) {
        return std::nullopt;
    }
    std::optional<Call> call(std::in_place, Call{scan,
                                                 acknowledgedIncomplete,
                                                 home,
                                                 cancel,
                                                 paths::standardized(scan.rootPath),
                                                 keptItems(ids, scan),
                                                 {}});
    checkToolRules(*call);
    checkOverlaps(*call);

    const FolderExclusions exclusions(excludedFolders, true);
    for (const Item& item : call->items) {
        if (exclusions.blocksCleanup(item.path)) {
            throw CleanupPreflightError::excludedFolder(item.path);
        }
    }
    const std::string platformHome = paths::homeDirectory();
    for (Item& item : call->items) {
        item.confirmed = regenerableIDs.contains(item.id) && item.node->isDirectory &&
                         CleanupGuidance::isRegenerableFolder(item.path, home);
        item.exempt = item.confirmed && paths::lastComponent(item.path) == "node_modules" &&
                      CleanupGuidance::isRegenerableFolder(item.path, platformHome);
    }

    safetyPass(*call, false);
    for (const Item& item : call->items) {
        call->activeUse.push_back(item.path);
    }
    for (const Item& item : call->items) {
        if (item.node->isDirectory && !item.exempt) {
            rescan(*call, item);
        }
    }
    return call;
}

// Steps 12 and 13: the in-use check and the last safety pass.
void finish(const Call& call, const CleanupActiveUse::Sources& activeUseSources) {
    CleanupActiveUse::validate(call.activeUse, call.home, call.cancel, activeUseSources);
    safetyPass(call, true);
}

}  // namespace

void validate(const std::vector<int64_t>& ids, const ScanResult& scan,
              const std::map<int64_t, CleanupIncompleteReview>& acknowledgedIncomplete,
              const std::vector<std::string>& excludedFolders,
              const std::set<int64_t>& regenerableIDs, std::string_view home,
              const CancellationToken& cancel, const CleanupActiveUse::Sources& activeUseSources) {
    if (auto call = begin(ids, scan, acknowledgedIncomplete, excludedFolders, regenerableIDs, home,
                          cancel)) {
        finish(*call, activeUseSources);
    }
}

std::vector<std::exception_ptr> validateEach(
    const std::vector<int64_t>& ids, const ScanResult& scan,
    const std::map<int64_t, CleanupIncompleteReview>& acknowledgedIncomplete,
    const std::vector<std::string>& excludedFolders, const std::set<int64_t>& regenerableIDs,
    std::string_view home, const CancellationToken& cancel,
    const CleanupActiveUse::Sources& activeUseSources) {
    cancel.throwIfCancelled();
    std::vector<std::exception_ptr> failures(ids.size());
    std::vector<std::optional<Call>> calls(ids.size());
    for (size_t at = 0; at < ids.size(); ++at) {
        try {
            if (auto call = begin({ids[at]}, scan, acknowledgedIncomplete, excludedFolders,
                                  regenerableIDs, home, cancel)) {
                calls[at].emplace(std::move(*call));
            }
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            failures[at] = std::current_exception();
        }
    }
    // One walk of the process table for the whole batch, taken only now:
    // after every earlier step of every item, so that a process that used an
    // item when its checks began is seen. A failed walk is not kept; the
    // next item walks again.
    CleanupActiveUse::Sources sources = activeUseSources;
    sources.shared = std::make_shared<SharedProcessUse>(
        activeUseSources.table, activeUseSources.uid,
        SharedProcessUse::Options{std::numeric_limits<double>::infinity(), nullptr});
    for (size_t at = 0; at < ids.size(); ++at) {
        if (!calls[at]) {
            continue;
        }
        try {
            finish(*calls[at], sources);
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            failures[at] = std::current_exception();
        }
    }
    return failures;
}

}  // namespace diskcore::CleanupPreflight
