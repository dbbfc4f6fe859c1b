// SPDX-License-Identifier: MIT
// The texts that explain what the application's sizes mean.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/ScanStorageAccounting.h"

namespace zizarer::SizeExplanation {

// One paragraph: a heading or a body text.
struct Item {
    bool isHeading = false;
    std::string text;
    friend bool operator==(const Item&, const Item&) = default;
};

// Top to bottom: with `accounting`, why a whole-disk scan differs from the
// disk's used space (its heading, the measured breakdown when there is one,
// the explanation, the capacity note); with a scan that skipped entries, its
// coverage; always the two measures of size, naming `fileSystem` (the scanned
// volume's, empty when unknown) where files share storage. Pure; any thread.
std::vector<Item> items(const std::optional<ScanStorageAccounting>& accounting, const diskcore::ScanResult* scan,
                        const std::string& fileSystem = {});

}  // namespace zizarer::SizeExplanation
