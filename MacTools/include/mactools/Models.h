// SPDX-License-Identifier: MIT
// On-device Apple Intelligence model assets: the inventory, the asset
// folders, matching requested sets and removing them through the platform's
// asset service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mactools/MacPlatform.h"

namespace mactools {

using SetProblems = std::vector<std::pair<std::string, std::string>>;

namespace Models {

inline constexpr std::string_view kAssetsRoot = "/System/Library/AssetsV2";

// The inventory (asset type → bytes present), nothing when the service
// cannot be asked. Answers, a failed one included, are kept for one second
// per platform, or until a removal asks for a reset; any thread.
std::optional<std::map<std::string, int64_t>> inventory(MacPlatform& platform);
// Forgets the kept answers (tests).
void forgetInventory();

// The inventory of the service's information dictionary: the present
// entries' unarchived sizes summed per asset type (saturating).
std::map<std::string, int64_t> parseInventory(const PlistObject& information);

// Entries of a folder, nothing when it cannot be read.
std::optional<int64_t> entryCount(const std::string& path);

// Whether the asset folder of `assetType` under `root` (a local path) may
// still hold model files; the type's own descriptors do not count.
bool folderHoldsFiles(const std::string& assetType, const std::string& root);

// Whether a model set still occupies the disk (inventory, else downloaded
// bytes, else its asset folder).
bool isPresent(MacPlatform& platform, const std::string& setName);

// Splits requested sets into those present under the catalogue's asset type
// and those left alone with a reason. Throws Failure("unknown model set X").
std::pair<std::vector<std::string>, SetProblems> matching(
    const std::vector<std::string>& sets,
    const std::function<std::optional<std::string>(const std::string&)>& assetType);

// Resets the requested sets one by one, asking `approval` before each.
// Throws Failure for an empty request, a failed first approval, or an
// unknown set; everything after that is a problem of one set.
SetProblems remove(MacPlatform& platform, const std::vector<std::string>& sets, double timeout,
                   const std::function<bool()>& approval);

// The size of one set (inventory by asset type, else downloaded bytes;
// nothing when it cannot be measured).
std::optional<int64_t> size(MacPlatform& platform, const std::string& setName);

}  // namespace Models

}  // namespace mactools
