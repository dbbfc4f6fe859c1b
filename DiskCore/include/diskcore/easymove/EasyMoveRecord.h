// SPDX-License-Identifier: MIT
// The values every Easy Move step shares: identities, the manifest, the
// reviewed plan, the journal record and the one error of Easy Move.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/history/Uuid.h"

namespace diskcore {

// The identity of one file-system item as its status reads: equal only when
// all eight fields are equal.
struct EasyMoveIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint16_t mode = 0;  // file type and permission bits
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    bool isFolder() const;
    bool isRegularFile() const;
    bool isSymlink() const;
    // device, inode and mode equal: the same item, whatever happened to its
    // times and size.
    bool sameItem(const EasyMoveIdentity& other) const {
        return device == other.device && inode == other.inode && mode == other.mode;
    }
    friend bool operator==(const EasyMoveIdentity&, const EasyMoveIdentity&) = default;
};

using EasyMoveDigest = std::array<uint8_t, 32>;

// One item of a move's manifest: its identity and, for a regular file, the
// SHA-256 of its contents.
struct EasyMoveEntry {
    EasyMoveIdentity identity;
    std::optional<EasyMoveDigest> digest;
    friend bool operator==(const EasyMoveEntry&, const EasyMoveEntry&) = default;
};

// Every item of a tree keyed by its path relative to the tree's top ("" for
// the top itself, else names joined by "/"), ordered by bytes.
using EasyMoveManifest = std::map<std::string, EasyMoveEntry>;

// The reviewed description of one move. Paths are absolute, as the owner
// chose them (not normalised).
struct EasyMovePlan {
    Uuid id;
    std::string source;
    std::string destination;
    int64_t bytes = 0;  // sum of the sizes of the manifest's regular files
    std::optional<bool> leavesSourceLink;  // absent counts as true
    bool copyRequired = false;  // copy and verify instead of one rename
    EasyMoveIdentity sourceParent;
    EasyMoveIdentity destinationParent;
    EasyMoveManifest manifest;
    std::vector<std::string> exclusions;

    bool sameVolume() const { return !copyRequired; }
    bool leavesLink() const { return leavesSourceLink.value_or(true); }
    friend bool operator==(const EasyMovePlan&, const EasyMovePlan&) = default;
};

// The journal record of one move, identified by its plan's id.
struct EasyMoveRecord {
    enum class Phase {
        prepared,
        copying,
        destinationReady,
        sourceStaged,
        linked,
        completed,
        restoring,
        restored
    };

    EasyMovePlan plan;
    Date created;
    Phase phase = Phase::prepared;
    std::optional<std::string> message;
    std::optional<EasyMoveIdentity> destinationIdentity;
    std::optional<EasyMoveIdentity> linkIdentity;
    std::optional<EasyMoveIdentity> restoreIdentity;
    // The top of the restore's staging copy as the restore made it, saved
    // before anything is copied into it: what stands under the staging name
    // is the restore's own (and may be removed) only while its device, inode
    // and mode are these. Dropped when the restore closes.
    std::optional<EasyMoveIdentity> restoreStageIdentity;

    const Uuid& id() const { return plan.id; }
    // Beside the source: where a copy move sets the source aside.
    std::string sourceBackup() const;
    // Beside the destination: where a copy move builds and verifies the copy.
    std::string destinationStage() const;
    // Beside the source: where a restore builds the copy that goes back.
    std::string restoreStage() const;
    // The three places above, in that order.
    std::vector<std::string> recoveryPaths() const;

    static std::string_view phaseName(Phase phase);
    // Nothing for a name outside the eight.
    static std::optional<Phase> phaseNamed(std::string_view name);

    friend bool operator==(const EasyMoveRecord&, const EasyMoveRecord&) = default;
};

// The one error of Easy Move: an EngineError of domain "EasyMoveError" whose
// code tells the case and whose message is the owner's sentence.
namespace EasyMoveError {

inline constexpr std::string_view kDomain = "EasyMoveError";
enum Code : int { unsafeCode = 1, changedCode = 2, occupiedCode = 3, failedCode = 4 };

// "Cannot move this item: " + reason.
EngineError unsafe(std::string_view reason);
// path + " changed after review. Nothing will be overwritten; review it again."
EngineError changed(std::string_view path);
// name + " already exists. Choose another destination; Easy Move never overwrites an item."
EngineError occupied(std::string_view name);
// "Easy Move stopped: " + step + ". Open move history to recover or restore."
EngineError failed(std::string_view step);
// failed(step + ": " + the system's description of `errnoValue`).
EngineError failedErrno(std::string_view step, int errnoValue);

// The case of an Easy Move error; 0 for any other error.
int codeOf(const EngineError& error);

}  // namespace EasyMoveError

}  // namespace diskcore
