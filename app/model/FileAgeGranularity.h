// SPDX-License-Identifier: MIT
// The bucket size of the file-age histogram.
#pragma once

#include <array>

namespace zizarer {

enum class FileAgeGranularity { monthly, quarterly, yearly };

inline constexpr std::array<FileAgeGranularity, 3> allFileAgeGranularities{
    FileAgeGranularity::monthly, FileAgeGranularity::quarterly, FileAgeGranularity::yearly};

}  // namespace zizarer
