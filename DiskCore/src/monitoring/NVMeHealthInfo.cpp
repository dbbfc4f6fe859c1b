// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/NVMeHealthInfo.h"

namespace diskcore {

// Turns a drive's health values into display text: a two-way status label, and a list of warnings
// taken from the critical-warning bits, followed by the media error count.
std::string NVMeHealthInfo::statusLabel() const {
    return isHealthy() ? "Verified" : "Needs attention";
}

std::vector<std::string> NVMeHealthInfo::warningDescriptions() const {
    static const char* const kBits[] = {
        "Available spare below threshold",
        "Temperature warning",
        "Reliability degraded",
        "Media in read-only mode",
        "Volatile memory backup failed",
        "Persistent memory region read-only",
    };
    std::vector<std::string> texts;
    for (int bit = 0; bit < 6; ++bit) {
        // Bit n selects text n, so the order of kBits must follow the bits: 0x05 yields the spare
        // and reliability texts.
        if (criticalWarning & (1u << bit)) {
            texts.emplace_back(kBits[bit]);
        }
    }
    if (mediaErrors > 0) {
        texts.push_back(std::to_string(mediaErrors) + " media " +
                        (mediaErrors == 1 ? "error" : "errors") + " logged");
    }
    return texts;
}

}  // namespace diskcore
