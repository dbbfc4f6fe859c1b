// SPDX-License-Identifier: MIT
// The errors of the conversation export's receipt, publication and cleanup
// checks: EngineError with the enumeration's name as domain, the case number
// (from 1, in declared order) as code and the owner's sentence.
#pragma once

#include <string_view>

#include "diskcore/foundation/Error.h"

namespace diskcore {

enum class ArchivePublicationError {
    invalidReceipt = 1,
    invalidArchive,
    unsafeDestination,
    publishFailed
};
enum class ArchiveCleanupError { missingManifest = 1, unsafeSource, changed, invalidZIP };

std::string_view message(ArchivePublicationError error);
std::string_view message(ArchiveCleanupError error);

EngineError makeError(ArchivePublicationError error);
EngineError makeError(ArchiveCleanupError error);

// Whether `error` is that case.
bool isError(const EngineError& error, ArchivePublicationError which);
bool isError(const EngineError& error, ArchiveCleanupError which);

inline constexpr std::string_view kArchivePublicationDomain = "ArchivePublicationError";
inline constexpr std::string_view kArchiveCleanupDomain = "ArchiveCleanupError";

}  // namespace diskcore
