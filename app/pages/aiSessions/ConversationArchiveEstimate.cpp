// SPDX-License-Identifier: MIT
#include "pages/aiSessions/ConversationArchiveEstimate.h"

#include <algorithm>

#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"

namespace zizarer {

namespace {

using Provider = ConversationArchiveModel::Provider;

// Has no default case, so a provider value that matches no case leaves the switch and selects
// nothing.
bool selects(Provider provider, diskcore::AISessionProvider session) {
    switch (provider) {
        case Provider::all:
            return true;
        case Provider::codex:
            return session == diskcore::AISessionProvider::codex;
        case Provider::claude:
            return session == diskcore::AISessionProvider::claude;
    }
    return false;
}

}  // namespace

// Returns no value only when there is no inventory. An inventory with no match gives an estimate
// with an empty selection, and selectionSentence and exportEnabled treat the two differently.
std::optional<ConversationArchiveEstimate> ConversationArchiveEstimate::of(Report inventory,
                                                                           Provider provider,
                                                                           diskcore::Date before) {
    if (!inventory) {
        return std::nullopt;
    }
    // The comparison below is strict, so a transcript modified exactly at the cutoff stays out.
    const diskcore::Date cutoff = diskcore::ConversationExport::startOfLocalDay(before);
    // Positions index the report's sessions and keep their order, so records are not copied one by
    // one.
    std::vector<uint32_t> positions;
    const auto& records = inventory->sessions;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].modified < cutoff && selects(provider, records[i].provider)) {
            positions.push_back(static_cast<uint32_t>(i));
        }
    }
    ConversationArchiveEstimate estimate;
    // The inventory is moved only here, after the loop has finished with `records`, which refers
    // into it.
    estimate.sessions = AISessionSelection(std::move(inventory), std::move(positions));
    return estimate;
}

// Copies the whole report into shared ownership, so the estimate does not depend on the caller's
// optional staying alive. A caller that already holds a Report avoids that copy with the other
// overload.
std::optional<ConversationArchiveEstimate> ConversationArchiveEstimate::of(
    const std::optional<diskcore::AISessionInventoryReport>& inventory, Provider provider,
    diskcore::Date before) {
    if (!inventory) {
        return std::nullopt;
    }
    return of(std::make_shared<const diskcore::AISessionInventoryReport>(*inventory), provider,
              before);
}

// Walks only the selected records, so a provider the plan left out gets a zero count and zero
// bytes.
ConversationArchiveEstimate::Share ConversationArchiveEstimate::share(
    diskcore::AISessionProvider provider) const {
    Share share;
    for (const auto& record : sessions) {
        if (record.provider == provider) {
            ++share.count;
            share.allocatedBytes += record.allocatedBytes;
        }
    }
    return share;
}

int64_t ConversationArchiveEstimate::allocatedBytes() const {
    int64_t total = 0;
    for (const auto& record : sessions) {
        total += record.allocatedBytes;
    }
    return total;
}

int64_t ConversationArchiveEstimate::logicalBytes() const {
    int64_t total = 0;
    for (const auto& record : sessions) {
        total += record.logicalBytes;
    }
    return total;
}

// The missing estimate must be tested first, as the later lines dereference it.
std::string ConversationArchiveEstimate::selectionSentence(
    const std::optional<ConversationArchiveEstimate>& estimate) {
    if (!estimate) {
        return "zizarer is finding the transcript files that match this plan.";
    }
    if (estimate->sessions.empty()) {
        return "No transcript files match yet. Choose a later cutoff or another agent.";
    }
    const auto count = static_cast<int64_t>(estimate->sessions.size());
    return "About " + bytes(estimate->allocatedBytes()) + " across " + LocaleFormat::grouped(count) +
           (count == 1 ? " transcript file" : " transcript files") +
           " will be read into one compact ZIP.";
}

bool ConversationArchiveEstimate::exportEnabled(
    bool busy, bool helperExecutable, const diskcore::AISessionInventoryReport* inventory,
    const std::optional<ConversationArchiveEstimate>& estimate) {
    if (busy || !helperExecutable || !inventory || !estimate) {
        return false;
    }
    // With partial coverage an empty selection still allows an export, because the inventory may
    // not have listed every transcript.
    return !estimate->sessions.empty() || inventory->coverage.isPartial();
}

// Zero gets a fixed text here and does not reach DiskFormat.
std::string ConversationArchiveEstimate::bytes(int64_t value) {
    return value == 0 ? std::string("0 KB") : diskcore::DiskFormat::bytes(value);
}

// For width 200, 300 of 400 bytes gives 150. 1 of 1000 bytes gives 0.2, raised to 4 when there are
// records, so the widths of several shares can add up to more than `width`.
double ConversationArchiveEstimate::shareWidth(double width, int64_t assistantBytes, int64_t total,
                                               bool hasRecords) {
    // A total below 1 gives a share of 0, which avoids dividing by zero.
    const double share =
        total >= 1 ? static_cast<double>(assistantBytes) / static_cast<double>(total) : 0.0;
    return std::max(hasRecords ? 4.0 : 0.0, width * share);
}

}  // namespace zizarer
