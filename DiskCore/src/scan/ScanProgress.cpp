// SPDX-License-Identifier: MIT
#include "diskcore/scan/ScanProgress.h"

namespace diskcore {

std::string_view toString(ScanBackend backend) {
    switch (backend) {
        case ScanBackend::Bulk: return "bulk";
        case ScanBackend::Foundation: return "foundation";
        case ScanBackend::Parallel: return "parallel";
    }
    return "parallel";
}

std::optional<ScanBackend> scanBackendFromString(std::string_view text) {
    if (text == "bulk") return ScanBackend::Bulk;
    if (text == "foundation") return ScanBackend::Foundation;
    if (text == "parallel") return ScanBackend::Parallel;
    return std::nullopt;
}

}  // namespace diskcore
