// SPDX-License-Identifier: MIT
#include "model/processes/RuntimeGroupList.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>

namespace zizarer {

namespace {

using diskcore::RuntimeProcess;
using diskcore::RuntimeProcessGroup;

// Turns a sample's processes into the rows of the list, the rows of the CPU heat map and the tiles
// of the memory map. make groups the processes, drops the groups that fail the trimmed search and
// sorts what is left; heatRows and memoryTiles then pick from a list of groups and return copies,
// leaving that list as it was. Text is compared as QString, so case is ignored beyond ASCII too.
// No function keeps state between calls.
QString utf8Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool containsFolded(const std::string& text, const QString& query) {
    return utf8Text(text).contains(query, Qt::CaseInsensitive);
}

bool memberMatches(const RuntimeProcess& process, const QString& query, const std::string& rawQuery) {
    if (containsFolded(process.name, query)) {
        return true;
    }
    // Any run of digits counts: the search "12" finds PIDs 12, 312 and 4123.
    if (std::to_string(process.id.pid).find(rawQuery) != std::string::npos) {
        return true;
    }
    return process.executablePath && containsFolded(*process.executablePath, query);
}

std::string trimmed(const std::string& text) {
    // Only the ends are trimmed: "  web server " becomes "web server".
    return utf8Text(text).trimmed().toStdString();
}

// Measured figures first, larger first; unmeasured ones tie among
// themselves. Returns <0 when a comes first, >0 when b does, 0 for a tie.
template <class T>
int compareDescending(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) {
        return a.has_value() ? -1 : 1;
    }
    // Past the check above, both are present or both absent, so testing a alone protects both
    // reads.
    if (!a || *a == *b) {
        return 0;
    }
    return *a > *b ? -1 : 1;
}

std::optional<double> usableCPU(const std::optional<double>& value) {
    // NaN would compare as unequal yet never larger, giving the sort contradictory answers, so it
    // counts as unmeasured, as do infinite and negative figures.
    if (!value || !std::isfinite(*value) || *value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool RuntimeGroupList::matches(const RuntimeProcessGroup& group, const std::string& query) {
    const QString folded = utf8Text(query);
    if (containsFolded(group.name, folded)) {
        return true;
    }
    return std::any_of(group.members.begin(), group.members.end(),
                       [&](const RuntimeProcess& member) { return memberMatches(member, folded, query); });
}

void RuntimeGroupList::sort(std::vector<RuntimeProcessGroup>& groups, RuntimeSort order) {
    // Settles equal figures, so rows with the same value keep their places from one sample to the
    // next: two groups at 12.5 with PIDs 40 and 7 come out as 7, 40.
    const auto pidFirst = [](const RuntimeProcessGroup& a, const RuntimeProcessGroup& b) {
        return a.representative.id.pid < b.representative.id.pid;
    };
    switch (order) {
    case RuntimeSort::cpu:
        std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
            const int c = compareDescending(usableCPU(a.metrics.cpuPercent), usableCPU(b.metrics.cpuPercent));
            return c != 0 ? c < 0 : pidFirst(a, b);
        });
        break;
    case RuntimeSort::memory:
        std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
            const int c = compareDescending(a.metrics.residentBytes, b.metrics.residentBytes);
            return c != 0 ? c < 0 : pidFirst(a, b);
        });
        break;
    case RuntimeSort::name: {
        // The locale's order with digits by value; the "C" locale has no
        // such order, so English's stands in.
        QLocale locale;
        if (locale.language() == QLocale::C) {
            locale = QLocale(QLocale::English);
        }
        QCollator collator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Each name is converted once here rather than in every comparison; the index leads back
        // to its group.
        std::vector<std::pair<QString, size_t>> names;
        names.reserve(groups.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            names.emplace_back(utf8Text(groups[i].name), i);
        }
        // Numeric mode puts "worker 2" before "worker 10". The comparison still reads the groups
        // for ties, so they may be moved only after this sort is done.
        std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) {
            const int c = collator.compare(a.first, b.first);
            return c != 0 ? c < 0 : pidFirst(groups[a.second], groups[b.second]);
        });
        std::vector<RuntimeProcessGroup> sorted;
        sorted.reserve(groups.size());
        for (const auto& name : names) {
            // Each index occurs once, so no group is moved twice.
            sorted.push_back(std::move(groups[name.second]));
        }
        groups = std::move(sorted);
        break;
    }
    case RuntimeSort::pid:
        std::stable_sort(groups.begin(), groups.end(), pidFirst);
        break;
    }
}

std::vector<RuntimeProcessGroup> RuntimeGroupList::make(const std::vector<RuntimeProcess>& processes,
                                                        diskcore::RuntimeProcessGrouping grouping,
                                                        const std::string& search, RuntimeSort order) {
    std::vector<RuntimeProcessGroup> groups = diskcore::RuntimeProcessGroups::build(processes, grouping);
    const std::string query = trimmed(search);
    if (!query.empty()) {
        // Whole groups are kept or dropped: one matching member keeps its group with all its
        // members, including those that do not match.
        std::erase_if(groups, [&](const RuntimeProcessGroup& group) { return !matches(group, query); });
    }
    sort(groups, order);
    return groups;
}

std::vector<RuntimeHeatRow> RuntimeGroupList::heatRows(const std::vector<RuntimeProcessGroup>& groups,
                                                      const diskcore::RuntimeProcessHistory& history,
                                                      diskcore::RuntimeCPUScale scale, size_t limit) {
    using Metric = diskcore::RuntimeProcessHistory::Metric;
    struct Peak {
        double value = 0;
        // Points into the caller's list, which stays unchanged while the peaks are in use.
        const RuntimeProcessGroup* group = nullptr;
        std::vector<std::optional<double>> cpu;
    };
    std::vector<Peak> peaks;
    peaks.reserve(groups.size());
    for (const RuntimeProcessGroup& group : groups) {
        Peak peak{0, &group, history.values(group.id, Metric::cpu, scale)};
        // Absent frames are skipped: a series of none, 3, 8, none peaks at 8.
        for (const auto& value : peak.cpu) {
            if (value) {
                peak.value = std::max(peak.value, *value);
            }
        }
        peaks.push_back(std::move(peak));
    }
    const auto higher = [](const Peak& a, const Peak& b) {
        if (a.value != b.value) {
            return a.value > b.value;
        }
        return a.group->representative.id.pid < b.group->representative.id.pid;
    };
    // The sort's middle must lie within the list: a limit of 24 with 10 groups keeps 10.
    const size_t kept = std::min(limit, peaks.size());
    // Only the kept rows are put in order. This sort is not stable, so the PID rule in the
    // comparison is what settles ties.
    std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(kept), peaks.end(), higher);
    std::vector<RuntimeHeatRow> rows;
    rows.reserve(kept);
    for (size_t i = 0; i < kept; ++i) {
        rows.push_back({*peaks[i].group, std::move(peaks[i].cpu)});
    }
    return rows;
}

RuntimeMemoryTiles RuntimeGroupList::memoryTiles(const std::vector<RuntimeProcessGroup>& groups, size_t named) {
    std::vector<const RuntimeProcessGroup*> measured;
    for (const RuntimeProcessGroup& group : groups) {
        // Later steps read the figure without checking it, so groups lacking one must be left out
        // here.
        if (group.metrics.residentBytes && *group.metrics.residentBytes != 0) {
            measured.push_back(&group);
        }
    }
    // Sorts pointers, so only the groups that become tiles are copied.
    std::stable_sort(measured.begin(), measured.end(), [](const auto* a, const auto* b) {
        return *a->metrics.residentBytes > *b->metrics.residentBytes;
    });
    RuntimeMemoryTiles tiles;
    for (size_t i = 0; i < measured.size(); ++i) {
        // With sizes 500, 300, 200 and 100 and two named, the tiles are 500 and 300, and the
        // others add up to 300.
        if (i < named) {
            tiles.groups.push_back(*measured[i]);
        } else {
            tiles.otherBytes += static_cast<double>(*measured[i]->metrics.residentBytes);
        }
    }
    return tiles;
}

}  // namespace zizarer
