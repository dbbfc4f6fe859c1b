// SPDX-License-Identifier: MIT
#include "diskcore/apps/AppLeftoverReview.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

#include "diskcore/foundation/Paths.h"
#include "support/PathText.h"

namespace diskcore {

namespace {

using Status = AppLeftoverRecord::Status;

constexpr std::string_view kSecretFragments[] = {"secret", "credential", "keychain", "privatekey", "private-key",
                                                 "private_key", "token", ".env", ".ssh", ".aws", ".gnupg",
                                                 "kube", "apikey", "api-key", "api_key"};
constexpr std::string_view kEndings[] = {".plist", ".savedState", ".app", ".desktop"};
constexpr std::string_view kReservedWords[] = {"shared", "common", "group", "system"};
constexpr std::string_view kReservedPrefixes[] = {
    "com.apple", "org.apple", "group", "system", "shared", "common", "com.microsoft", "com.google",
    "com.adobe", "com.amazon", "com.mozilla", "org.mozilla", "org.freedesktop", "org.gnome", "org.kde"};

constexpr const char* kNoMatch =
    "No exact bundle ID, dot-delimited subidentifier, or normalized full app-name match in the supplied inventory.";
constexpr const char* kMatchedReason = "Matches an installed application reference.";
constexpr const char* kReservedReason = "OS, shared vendor, or ambiguous ownership must remain protected.";
constexpr const char* kCandidateReason =
    "Identifier is absent from the supplied complete reference; ownership and removal safety remain unknown.";
constexpr const char* kUnidentifiedReason = "Ownership is unidentified; review is not a cleanup recommendation.";
constexpr const char* kNoEvidenceReason =
    "Installed-app reference is incomplete, unknown, empty, undated, or missing metadata; absence cannot be "
    "inferred.";
constexpr const char* kIncompleteUnknown = "Scan is incomplete; allocated upper bound is unknown.";
constexpr const char* kFixedUnknowns[] = {
    "Actual owner and current use are unverified.", "Removal safety and recoverability are unknown.",
    "Apps outside the checked folders or installed later may be missing from this reference."};

std::vector<std::string_view> pieces(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (keepEmpty || !piece.empty()) {
            out.push_back(piece);
        }
        if (dot == std::string_view::npos) {
            return out;
        }
        start = dot + 1;
    }
}

bool beginsWithPiece(std::string_view text, std::string_view prefix) {
    return text == prefix || (text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '.');
}

// The node's absolute path when its chain to the root is intact in both
// directions and holds no symbolic link.
std::optional<std::string> metadataPath(int64_t id, const ScanResult& scan) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (id < 0 || id >= count) {
        return std::nullopt;
    }
    std::set<int64_t> visited;
    std::vector<std::string_view> names;
    int64_t current = id;
    while (true) {
        if (!visited.insert(current).second) {
            return std::nullopt;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
        if (node.id != current || node.isSymlink) {
            return std::nullopt;
        }
        if (current == 0) {
            if (node.hasParent() || !node.isDirectory) {
                return std::nullopt;
            }
            std::string path = paths::standardized(scan.rootPath);
            for (auto name = names.rbegin(); name != names.rend(); ++name) {
                path = paths::appending(path, *name);
            }
            return path;
        }
        if (node.name.empty() || node.name == "." || node.name == ".." ||
            node.name.find('/') != std::string_view::npos || !node.hasParent() || node.parentId >= count ||
            node.parentId < 0) {
            return std::nullopt;
        }
        const DiskNode& parent = scan.nodes[static_cast<size_t>(node.parentId)];
        if (!parent.isDirectory) {
            return std::nullopt;
        }
        const auto children = scan.children(parent);
        if (std::find(children.begin(), children.end(), current) == children.end()) {
            return std::nullopt;
        }
        names.push_back(node.name);
        current = node.parentId;
    }
}

bool secretLooking(const std::string& path) {
    const std::string lower = asciiLowercased(path);
    return std::any_of(std::begin(kSecretFragments), std::end(kSecretFragments),
                       [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

std::string stem(std::string_view name) {
    std::string out(name);
    for (std::string_view ending : kEndings) {
        if (asciiLowercased(out).ends_with(asciiLowercased(ending))) {
            out.resize(out.size() - ending.size());
        }
    }
    return out;
}

// Case and diacritics folded, only letters, marks and digits kept.
std::string normalized(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase();
    if (U_SUCCESS(status)) {
        folded = nfd->normalize(folded, status);
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < folded.length();) {
        const UChar32 c = folded.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) {
            continue;  // a diacritic
        }
        if (u_isalnum(c) || u_charType(c) == U_COMBINING_SPACING_MARK || u_charType(c) == U_ENCLOSING_MARK) {
            kept.append(c);
        }
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::string withoutAppEnding(std::string text) {
    if (asciiLowercased(text).ends_with(".app")) {
        text.resize(text.size() - 4);
    }
    return text;
}

bool reserved(std::string_view key) {
    for (auto piece : pieces(key, false)) {
        if (std::find(std::begin(kReservedWords), std::end(kReservedWords), piece) != std::end(kReservedWords)) {
            return true;
        }
    }
    return std::any_of(std::begin(kReservedPrefixes), std::end(kReservedPrefixes),
                       [&](std::string_view prefix) { return beginsWithPiece(key, prefix); });
}

bool shared(std::string_view key, const AppLeftoverInventory& inventory) {
    const auto parts = pieces(key, false);
    if (parts.size() < 2) {
        return false;
    }
    const std::string vendor = std::string(parts[0]) + "." + std::string(parts[1]);
    return std::any_of(inventory.applications.begin(), inventory.applications.end(), [&](const auto& app) {
        return app.bundleID && beginsWithPiece(asciiLowercased(*app.bundleID), vendor);
    });
}

const AppLeftoverInventory::Application* owner(const std::string& name, const std::string& key,
                                               const AppLeftoverInventory& inventory) {
    std::optional<std::string> normalizedStem;
    for (const auto& app : inventory.applications) {
        if (app.bundleID) {
            const std::string id = asciiLowercased(*app.bundleID);
            if (AppLeftoverReview::isIdentifier(id) && beginsWithPiece(key, id)) {
                return &app;
            }
        }
        if (!normalizedStem) {
            normalizedStem = normalized(withoutAppEnding(stem(name)));
        }
        if (normalizedStem->empty()) {
            continue;
        }
        for (const auto& appName : app.names) {
            if (normalized(withoutAppEnding(appName)) == *normalizedStem) {
                return &app;
            }
        }
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        out += (out.empty() ? "" : ", ") + text;
    }
    return out;
}

AppLeftoverRecord attribute(int64_t id, std::string path, std::string_view name, const AppDataCategory& category,
                            const AppLeftoverInventory& inventory, bool scanIncomplete, int64_t allocated) {
    AppLeftoverRecord record;
    record.id = id;
    record.path = std::move(path);
    record.name = std::string(name);
    record.category = category.label;
    record.evidence.push_back("Direct root in " + category.label + "; filename metadata only.");
    const std::string key = asciiLowercased(stem(name));
    const bool evidence = inventory.supportsAbsenceEvidence();
    if (const auto* app = owner(record.name, key, inventory)) {
        record.status = Status::protectedData;
        record.reason = kMatchedReason;
        record.evidence.push_back("Installed reference: " + app->bundleID.value_or("no bundle ID") +
                                  "; names: " + joined(app->names) + ".");
    } else if (reserved(key) || shared(key, inventory)) {
        record.status = Status::protectedData;
        record.reason = kReservedReason;
    } else if (evidence && AppLeftoverReview::isIdentifier(key)) {
        record.status = Status::unattributedCandidate;
        record.evidence.push_back(kNoMatch);
        record.reason = kCandidateReason;
    } else {
        record.status = Status::unidentified;
        record.reason = evidence ? kUnidentifiedReason : kNoEvidenceReason;
    }
    record.unknowns.assign(std::begin(kFixedUnknowns), std::end(kFixedUnknowns));
    if (scanIncomplete) {
        record.unknowns.push_back(kIncompleteUnknown);
    } else if (allocated >= 0) {
        record.allocatedUpperBound = allocated;
    }
    return record;
}

}  // namespace

bool AppLeftoverInventory::supportsAbsenceEvidence() const {
    return completeness == Completeness::complete && checkedAt && !applications.empty() &&
           std::all_of(applications.begin(), applications.end(), [](const Application& app) {
               return app.bundleID && AppLeftoverReview::isIdentifier(*app.bundleID) && !app.names.empty();
           });
}

std::string_view completenessWord(AppLeftoverInventory::Completeness completeness) {
    switch (completeness) {
    case AppLeftoverInventory::Completeness::complete: return "complete";
    case AppLeftoverInventory::Completeness::partial: return "partial";
    case AppLeftoverInventory::Completeness::unknown: break;
    }
    return "unknown";
}

std::vector<AppLeftoverRecord> AppLeftoverReviewResult::candidates() const {
    std::vector<AppLeftoverRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out),
                 [](const AppLeftoverRecord& record) { return record.status == Status::unattributedCandidate; });
    return out;
}

bool AppLeftoverReviewResult::hasCandidate(int64_t id, const std::string& path) const {
    return std::any_of(records.begin(), records.end(), [&](const AppLeftoverRecord& record) {
        return record.status == Status::unattributedCandidate && record.id == id && record.path == path;
    });
}

namespace AppLeftoverReview {

bool isIdentifier(std::string_view text) {
    const auto parts = pieces(text, true);
    if (parts.size() < 3) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](std::string_view piece) {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        return !piece.empty() && letter(piece.front()) && std::all_of(piece.begin(), piece.end(), [&](char c) {
                   return letter(c) || (c >= '0' && c <= '9') || c == '-';
               });
    });
}

std::vector<AppDataCategory> categories(const std::string& home, const std::string& configHome,
                                        const std::string& cacheHome, const std::string& dataHome,
                                        const std::string& stateHome) {
    const std::string standardHome = paths::standardized(home);
    auto label = [&](const std::string& path) {
        if (path == standardHome) {
            return std::string("~");
        }
        if (!standardHome.empty() && standardHome != "/" && paths::isSameOrDescendant(path, standardHome)) {
            return "~" + path.substr(standardHome.size());
        }
        return path;
    };
    std::vector<AppDataCategory> out;
    auto add = [&](const std::string& path, AppDataCategory::Reference reference) {
        const std::string standard = paths::standardized(path);
        out.push_back({standard, label(standard), reference});
    };
    add(configHome, AppDataCategory::Reference::all);
    add(cacheHome, AppDataCategory::Reference::all);
    add(dataHome, AppDataCategory::Reference::all);
    add(stateHome, AppDataCategory::Reference::all);
    add(paths::appending(standardHome, ".var/app"), AppDataCategory::Reference::flatpak);
    add(paths::appending(paths::standardized(configHome), "autostart"), AppDataCategory::Reference::all);
    return out;
}

AppLeftoverReviewResult analyze(const ScanResult& scan, const AppReference& reference,
                                const std::vector<AppDataCategory>& categories, const CancellationCheck& check) {
    poll(check);
    AppLeftoverReviewResult result;
    result.scanIncomplete = scan.skipped > 0 || !scan.errors.empty() || !scan.evidence().empty() ||
                            scan.evidenceTruncated();
    result.inventoryCompleteness = reference.all.completeness;
    result.inventoryCheckedAt = reference.all.checkedAt;
    result.flatpakCompleteness = reference.flatpak.completeness;
    const bool allEvidence = reference.all.supportsAbsenceEvidence();
    const bool flatpakEvidence = reference.flatpak.supportsAbsenceEvidence();
    result.absenceEvidenceAvailable = allEvidence || flatpakEvidence;
    result.flatpakEvidenceOnly = flatpakEvidence && !allEvidence;

    std::vector<std::string_view> folderNames;
    for (const auto& category : categories) {
        folderNames.push_back(paths::lastComponent(category.path));
    }
    const auto count = static_cast<int64_t>(scan.nodes.size());
    for (int64_t index = 0; index < count; ++index) {
        if (index % 256 == 0) {
            poll(check);
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(index)];
        if (index != 0) {
            if (!node.hasParent() || node.parentId < 0 || node.parentId >= count) {
                continue;
            }
            const std::string_view parentName = scan.nodes[static_cast<size_t>(node.parentId)].name;
            if (std::find(folderNames.begin(), folderNames.end(), parentName) == folderNames.end()) {
                continue;
            }
        }
        auto path = metadataPath(index, scan);
        if (!path || secretLooking(*path)) {
            continue;
        }
        const std::string_view parent = paths::parent(*path);
        auto category = std::find_if(categories.begin(), categories.end(),
                                     [&](const AppDataCategory& candidate) { return candidate.path == parent; });
        if (category == categories.end()) {
            continue;
        }
        const AppLeftoverInventory& inventory =
            category->reference == AppDataCategory::Reference::flatpak ? reference.flatpak : reference.all;
        result.records.push_back(attribute(index, std::move(*path), node.name, *category, inventory,
                                           result.scanIncomplete, node.allocatedBytes));
    }
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const AppLeftoverRecord& a, const AppLeftoverRecord& b) { return a.path < b.path; });
    return result;
}

}  // namespace AppLeftoverReview

}  // namespace diskcore
