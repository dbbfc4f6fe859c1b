// SPDX-License-Identifier: MIT
#include "diskcore/easymove/EasyMoveRecord.h"

#include <sys/stat.h>

#include <array>

#include "diskcore/foundation/Paths.h"

namespace diskcore {

// Reads an item's type from its recorded mode bits, works out the hidden names a move uses beside
// its two paths, translates phases to and from text, and builds the Easy Move errors. The names
// come only from the plan's paths and id, so a later restore works out the same ones from the
// loaded record.
bool EasyMoveIdentity::isFolder() const { return S_ISDIR(mode); }
bool EasyMoveIdentity::isRegularFile() const { return S_ISREG(mode); }
bool EasyMoveIdentity::isSymlink() const { return S_ISLNK(mode); }

namespace {

// Position is meaning here: phaseName indexes with the enum's value and phaseNamed casts the index
// back, so the order must follow Phase.
constexpr std::array kPhaseNames{"prepared",     "copying", "destinationReady", "sourceStaged",
                                 "linked",       "completed", "restoring",      "restored"};

// With the path /a/b the result is /a/, then the prefix, then the id: a sibling of the item, so a
// rename between the two stays in one folder.
std::string beside(std::string_view path, std::string_view prefix, const Uuid& id) {
    return paths::appending(paths::parent(path), std::string(prefix) + id.text());
}

}  // namespace

std::string EasyMoveRecord::sourceBackup() const {
    return beside(plan.source, ".Zizarer-move-", plan.id);
}
std::string EasyMoveRecord::destinationStage() const {
    return beside(plan.destination, ".Zizarer-move-", plan.id);
}
// Has its own prefix because it shares the source's folder with sourceBackup, which is built from
// the same id.
std::string EasyMoveRecord::restoreStage() const {
    return beside(plan.source, ".Zizarer-restore-", plan.id);
}
std::vector<std::string> EasyMoveRecord::recoveryPaths() const {
    return {sourceBackup(), destinationStage(), restoreStage()};
}

// The index is not checked, so phase must be one of the named values.
std::string_view EasyMoveRecord::phaseName(Phase phase) {
    return kPhaseNames[static_cast<size_t>(phase)];
}
// The match is exact and case-sensitive: "copying" gives index 1, unknown text gives nothing.
std::optional<EasyMoveRecord::Phase> EasyMoveRecord::phaseNamed(std::string_view name) {
    for (size_t i = 0; i < kPhaseNames.size(); ++i) {
        if (name == kPhaseNames[i]) {
            return static_cast<Phase>(i);
        }
    }
    return std::nullopt;
}

namespace EasyMoveError {

EngineError unsafe(std::string_view reason) {
    return EngineError(std::string(kDomain), unsafeCode,
                       "Cannot move this item: " + std::string(reason));
}
EngineError changed(std::string_view path) {
    return EngineError(std::string(kDomain), changedCode,
                       std::string(path) +
                           " changed after review. Nothing will be overwritten; review it again.");
}
EngineError occupied(std::string_view name) {
    return EngineError(
        std::string(kDomain), occupiedCode,
        std::string(name) +
            " already exists. Choose another destination; Easy Move never overwrites an item.");
}
EngineError failed(std::string_view step) {
    return EngineError(std::string(kDomain), failedCode,
                       "Easy Move stopped: " + std::string(step) +
                           ". Open move history to recover or restore.");
}
EngineError failedErrno(std::string_view step, int errnoValue) {
    return failed(std::string(step) + ": " + errnoDescription(errnoValue));
}
// Gives 0 for an error of another domain, whose equal number would mean something else.
int codeOf(const EngineError& error) {
    return error.domain() == kDomain ? error.code() : 0;
}

}  // namespace EasyMoveError

}  // namespace diskcore
