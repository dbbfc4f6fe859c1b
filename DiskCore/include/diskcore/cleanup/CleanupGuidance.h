// SPDX-License-Identifier: MIT
// Fixed, metadata-only rules that say what a scanned folder is for cleanup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::CleanupGuidance {

// Every rule works on absolute paths and names; `home` is the user's home
// folder. The only disk accesses are lstat of sibling project manifests and
// an existence check of a cleaner folder, so answers follow the disk at the
// moment of the call. Nothing throws; any thread may call.
//
// Linux places are recognised in addition to the macOS ones: the cache
// folder `$XDG_CACHE_HOME` (when set to an absolute path) beside
// ~/Library/Caches and ~/.cache, and ~/.cache/google-chrome for the Chrome
// cache note.

// The folder can be recreated by its tool or build: never an installed
// runtime; ~/.npm/_cacache; a suggested package or model cache;
// "__pycache__" anywhere; "DerivedData" under ~/Library/Developer/; a build
// or dependency folder name ("node_modules", ".next", ".nuxt", ".build",
// "target", "build", "dist") beside one of its manifests as a regular file.
bool isRegenerableFolder(std::string_view path, std::string_view home);

// The command text of the tool cleaner that must be used instead of direct
// removal ("uv cache clean" for the uv cache and, while that cache exists,
// every folder above it), or nothing.
std::optional<std::string> requiredNativeCleaner(std::string_view path, std::string_view home);

// The path belongs to an installed application, framework, system location
// or tool runtime.
bool isInstalledRuntime(std::string_view path);

// One of the eleven package-cache folder names directly in ~/Library/Caches,
// ~/.cache or $XDG_CACHE_HOME.
bool isSuggestedPackageCache(std::string_view path, std::string_view home);

// ~/.cache/huggingface/hub (or under $XDG_CACHE_HOME).
bool isSuggestedModelCache(std::string_view path, std::string_view home);

// One of the well-known cache folders of `category`: isSuggestedPackageCache
// for packageCaches, isSuggestedModelCache for modelCaches, false otherwise.
bool isSuggestedCache(DeveloperCategory category, std::string_view path, std::string_view home);

// A project's "node_modules" folder beside its "package.json" (the current
// user's home folder is used for the runtime rules).
bool isProjectDependencies(std::string_view path);

// The item may be deleted permanently instead of moved to the Trash: project
// dependencies, ~/.npm/_cacache, or an npm, pnpm or yarn package cache.
bool canDeletePermanently(std::string_view path, std::string_view home);

// The Chrome cache note for paths in the Chrome cache folder, or nothing.
std::optional<std::string> chromeCacheNote(std::string_view path, std::string_view home);

// A short regeneration label and a one- or two-sentence caution for a
// category (or none).
std::string label(std::optional<DeveloperCategory> category);
std::string explanation(std::optional<DeveloperCategory> category);

// The Quick Cleanup candidates of a scan: the folders of package-cache,
// model-cache, dependency and build-output findings (for a model cache, its
// direct "hub" children too) that are not the root, need no native cleaner
// and are regenerable; without duplicates and without any candidate inside
// another; largest allocation first. Reads the node array in place.
std::vector<int64_t> quickCleanupIDs(const ScanResult& scan,
                                     const std::vector<DeveloperFinding>& findings,
                                     std::string_view home);

// The comparable form the rules use: standardised, "/System/Volumes/Data/"
// folded ("/System/Volumes/Data" alone unchanged).
std::string comparableForm(std::string_view path);

}  // namespace diskcore::CleanupGuidance
