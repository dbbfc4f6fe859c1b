// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DiskAnalysisError.h"

namespace diskcore {

DiskAnalysisError::DiskAnalysisError(Case kind, std::string path, std::string reason,
                                     std::string message)
    : EngineError(kDomain, static_cast<int>(kind), std::move(message)),
      m_case(kind),
      m_path(std::move(path)),
      m_reason(std::move(reason)) {}

DiskAnalysisError DiskAnalysisError::metadataFailed(std::string path, std::string reason) {
    std::string message = "Could not inspect " + path + ": " + reason;
    return {Case::metadataFailed, std::move(path), std::move(reason), std::move(message)};
}

DiskAnalysisError DiskAnalysisError::metadataFailed(std::string path, int errnoValue) {
    DiskAnalysisError error = metadataFailed(std::move(path), errnoDescription(errnoValue));
    error.m_errorNumber = errnoValue;
    return error;
}

DiskAnalysisError DiskAnalysisError::readFailed(std::string path, std::string reason) {
    std::string message = "Could not read " + path + ": " + reason;
    return {Case::readFailed, std::move(path), std::move(reason), std::move(message)};
}

DiskAnalysisError DiskAnalysisError::fileMutated(std::string path) {
    std::string message = "File changed while it was being inspected: " + path;
    return {Case::fileMutated, std::move(path), {}, std::move(message)};
}

DiskAnalysisError DiskAnalysisError::unsafePath(std::string path, std::string reason) {
    std::string message = "Refusing unsafe path " + path + ": " + reason;
    return {Case::unsafePath, std::move(path), std::move(reason), std::move(message)};
}

DiskAnalysisError DiskAnalysisError::invalidExpectedMetadata(std::string path) {
    std::string message = "The expected metadata for " + path + " is incomplete";
    return {Case::invalidExpectedMetadata, std::move(path), {}, std::move(message)};
}

}  // namespace diskcore
