// SPDX-License-Identifier: MIT
// quarryd's request loop: one reply line per request line.
#pragma once

#include <cstddef>
#include <string>

#include "filename-search/service/Snapshot.h"

namespace quarry::service {

struct ServiceOptions {
    LoadLimits limits;
    size_t readBufferBytes = size_t{1} << 20;
};

// The reply texts, one JSON object each (keys in byte order, no line feed).
std::string loadedReply();
std::string searchReply(const SearchReply& reply);
std::string errorReply(std::string_view message);

// Serves requests from `inFd` and writes replies to `outFd` until the input
// ends, a read fails or a reply cannot be written; returns the exit status
// (0). When the memory of an index cannot be mapped it writes the
// diagnostic to standard error and returns 1. Runs on the calling thread.
int runService(int inFd, int outFd, const ServiceOptions& options = {});

}  // namespace quarry::service
