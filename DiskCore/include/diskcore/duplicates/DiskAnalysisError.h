// SPDX-License-Identifier: MIT
// The error of the engine's file checks: duplicate search and cleanup checks.
#pragma once

#include <string>

#include "diskcore/foundation/Error.h"

namespace diskcore {

// An EngineError of domain "DiskAnalysisError" whose code is its case and
// whose message is the full sentence built from the path (and reason). The
// payload stays readable so callers can tell the cases apart; catching it as
// EngineError loses nothing the owner reads.
class DiskAnalysisError : public EngineError {
public:
    // Declaration order; the code of each case is its value.
    enum class Case {
        metadataFailed = 1,
        readFailed = 2,
        fileMutated = 3,
        unsafePath = 4,
        invalidExpectedMetadata = 5,
    };

    static constexpr const char* kDomain = "DiskAnalysisError";

    // "Could not inspect <path>: <reason>" (an empty reason still keeps ": ").
    static DiskAnalysisError metadataFailed(std::string path, std::string reason);
    // The same with the system's description of `errnoValue` as the reason;
    // errorNumber() then tells the failure apart.
    static DiskAnalysisError metadataFailed(std::string path, int errnoValue);
    // "Could not read <path>: <reason>".
    static DiskAnalysisError readFailed(std::string path, std::string reason);
    // "File changed while it was being inspected: <path>".
    static DiskAnalysisError fileMutated(std::string path);
    // "Refusing unsafe path <path>: <reason>".
    static DiskAnalysisError unsafePath(std::string path, std::string reason);
    // "The expected metadata for <path> is incomplete".
    static DiskAnalysisError invalidExpectedMetadata(std::string path);

    Case kind() const noexcept { return m_case; }
    const std::string& path() const noexcept { return m_path; }
    // Empty for the cases without a reason.
    const std::string& reason() const noexcept { return m_reason; }
    // The errno behind a metadataFailed made from one; 0 otherwise.
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    DiskAnalysisError(Case kind, std::string path, std::string reason, std::string message);

    Case m_case;
    std::string m_path;
    std::string m_reason;
    int m_errorNumber = 0;
};

}  // namespace diskcore
