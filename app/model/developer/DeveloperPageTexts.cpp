// SPDX-License-Identifier: MIT
#include "model/developer/DeveloperPageTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "model/SpeedFormat.h"

namespace zizarer::DeveloperPageTexts {

namespace DiskFormat = diskcore::DiskFormat;

// Trailing slashes come off `home` first, so the rest of a matching path begins at its separator:
// "/home/al/src" under "/home/al/" leaves "/src" and reads "~/src".
std::string homeShortened(std::string_view path, std::string_view home) {
    // Stopping at one character leaves a home of "/" intact for the test below.
    while (home.size() > 1 && home.back() == '/') {
        home.remove_suffix(1);
    }
    // An empty home would match as a prefix and turn "/etc" into "~/etc", and a home of "/" would
    // turn the root itself into "~". A path shorter than the home compares unequal, so the substr
    // below starts within the path.
    if (home.empty() || home == "/" || path.substr(0, home.size()) != home) {
        return std::string(path);
    }
    const std::string_view rest = path.substr(home.size());
    if (!rest.empty() && rest.front() != '/') {
        return std::string(path);  // "/home/al2" is not inside "/home/al"
    }
    return "~" + std::string(rest);
}

std::string dependencySummary(const diskcore::ProjectDependencyDiscovery& found, bool searching) {
    std::string text = LocaleFormat::grouped(static_cast<int64_t>(found.paths.size())) +
                       " node_modules folders found in visible Home folders · " +
                       LocaleFormat::grouped(found.directoriesVisited) + " directories checked";
    if (found.skippedDirectories >= 1) {
        text += " · " + std::to_string(found.skippedDirectories) + " skipped";
    }
    // `complete` is read once the search has ended; while it runs, a false value does not yet mean
    // that a limit was reached.
    if (searching) {
        text += " · searching…";
    } else {
        text += found.complete ? " · search finished" : " · search limit reached";
    }
    return text;
}

// With a count of 0 the bytes are ignored, so no size appears without items beside it.
std::string easyCleanupLabel(size_t count, int64_t bytes) {
    if (count == 0) {
        return "Easy Cleanup…";
    }
    return "Easy Cleanup — " + LocaleFormat::counted(static_cast<int64_t>(count), "regenerable item", "regenerable items") + " · " + DiskFormat::bytes(bytes) + "…";
}

std::string fileCount(int64_t count) {
    return LocaleFormat::counted(count, "file", "files");
}

std::optional<std::string> categoryChange(std::optional<int64_t> change) {
    if (!change) {
        return std::nullopt;
    }
    if (*change == 0) {
        return "No change";
    }
    // Only the plus is added here; a negative size brings its own minus from the formatter.
    return (*change > 0 ? "+" : "") + DiskFormat::bytes(*change);
}

// Exactly 30 roots give no sentence, because nothing is cut; 31 is the first count that does. The
// sentence spells out the 30, so it has to change together with kDetailRows.
std::optional<std::string> detailCut(size_t roots) {
    if (roots <= kDetailRows) {
        return std::nullopt;
    }
    return "Showing the 30 largest of " + LocaleFormat::grouped(static_cast<int64_t>(roots)) + " matches.";
}

bool isCleanupCandidate(DeveloperCategory category) {
    using C = DeveloperCategory;
    // A category that is not listed falls to the default and is not offered for cleanup, so a new
    // one stays out until it is added here.
    switch (category) {
    case C::buildOutputs:
    case C::packageCaches:
    case C::aiCaches:
    case C::toolData:
    case C::installers:
    case C::oldDownloads:
        return true;
    default:
        return false;
    }
}

// The pointers lead into `report->findings` and hold only while that vector is alive and
// unchanged. A null report gives an empty list.
std::vector<const DeveloperFinding*> cleanupCandidates(const DeveloperReport* report) {
    std::vector<const DeveloperFinding*> taken;
    if (!report) {
        return taken;
    }
    for (const auto& finding : report->findings) {
        // Testing before the finding is looked at ends the walk as soon as five are taken; the
        // report's order decides which five.
        if (taken.size() == kCleanupCandidates) {
            break;
        }
        if (isCleanupCandidate(finding.category)) {
            taken.push_back(&finding);
        }
    }
    return taken;
}

std::string candidateName(const diskcore::ScanResult& scan, const DeveloperFinding& finding) {
    // The id is an index into `scan.nodes`. The negative case is tested apart, since a cast to
    // size_t would wrap it to a huge index.
    if (finding.id < 0 || finding.id >= static_cast<int64_t>(scan.nodes.size())) {
        return {};
    }
    return std::string(scan.nodes[static_cast<size_t>(finding.id)].name);
}

// Works in two passes, because the gaps depend on how many groups have bytes. Groups of 300 and
// 100 bytes with a total of 400 over 203 points leave 200 points after one gap, so the share is
// 0.5 and the widths are 150 and 50.
std::vector<BarSegment> categoryBar(const std::vector<DeveloperGroup>& groups, int64_t total, double width) {
    std::vector<BarSegment> segments;
    for (const auto& group : groups) {
        if (group.allocatedBytes > 0) {
            // `width` holds the bytes for now; the last loop scales it to points.
            segments.push_back({group.category, static_cast<double>(group.allocatedBytes)});
        }
    }
    const double gaps = segments.empty() ? 0 : 3.0 * static_cast<double>(segments.size() - 1);
    // The lower bound of 1 avoids a division by zero when the total is 0.
    const double share = (width - gaps) / static_cast<double>(std::max<int64_t>(total, 1));
    for (auto& segment : segments) {
        // When the gaps alone exceed `width` the share is negative, and the clamp turns such
        // widths into 0.
        segment.width = std::max(0.0, segment.width * share);
    }
    return segments;
}

std::string growthSince(const std::optional<diskcore::Date>& previous) {
    if (!previous) {
        return "Rescan to measure growth";
    }
    // Qt counts in milliseconds, hence the factor of 1000, and reads the result in local time.
    // Only the time of day is shown, so a scan from an earlier day looks the same as one from
    // today.
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(previous->unixSeconds() * 1000.0));
    return "Changes since " + LocaleFormat::displayLocale().toString(when.time(), QLocale::ShortFormat).toStdString();
}

std::string timingHelp(double scanSeconds, double insightsSeconds) {
    return "Scan: " + SpeedFormat::duration(scanSeconds) + " · Analysis: " + SpeedFormat::duration(insightsSeconds) +
           ". Excludes view rendering. RSS is sampled every 50 ms plus start/end, includes UI and retained scan data, "
           "and may miss brief spikes.";
}

int projectBoxHeight(size_t projects) {
    // Capping the count at 4 before multiplying keeps a huge count from overflowing the
    // comparison. Three projects give 270; four give 360, which exceeds 300 and becomes 300, so
    // the uncapped product is used for at most three.
    return static_cast<int>(std::min<size_t>(projects, 4) * 90 > 300 ? 300 : projects * 90);
}

std::vector<DeveloperCategory> chipCategories(const DeveloperProject& project) {
    std::vector<DeveloperCategory> chips;
    // Walking the category list instead of the project's map is what puts the chips in declaration
    // order; the map is only looked up.
    for (DeveloperCategory category : diskcore::allDeveloperCategories) {
        if (chips.size() == 2) {
            break;
        }
        const auto found = project.categoryBytes.find(category);
        if (found != project.categoryBytes.end() && found->second > 0) {
            chips.push_back(category);
        }
    }
    return chips;
}

GrowthLabel growthLabel(std::optional<int64_t> growth) {
    if (!growth) {
        return {"Rescan to compare", 0};
    }
    if (*growth == 0) {
        return {"No change", 0};
    }
    if (*growth > 0) {
        return {"+" + DiskFormat::bytes(*growth), 1};
    }
    return {DiskFormat::bytes(*growth), -1};
}

// Returns pointers into `report.findings`, valid while the report is alive and unchanged. An empty
// filter matches each finding, which gives the first 30.
std::vector<const DeveloperFinding*> matchingFindings(const DeveloperReport& report, std::string_view filter) {
    std::vector<const DeveloperFinding*> matches;
    // The comparison runs on QString because its case folding covers letters beyond ASCII, which a
    // comparison of UTF-8 bytes would miss.
    const QString needle = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()));
    for (const auto& finding : report.findings) {
        if (matches.size() == kReportRows) {
            break;
        }
        if (needle.isEmpty() || QString::fromStdString(finding.tool).contains(needle, Qt::CaseInsensitive)) {
            matches.push_back(&finding);
        }
    }
    return matches;
}

const DeveloperProject* selectedProject(const DeveloperReport& report, std::optional<int64_t> selectedID) {
    if (report.projects.empty()) {
        return nullptr;
    }
    if (selectedID) {
        for (const auto& project : report.projects) {
            if (project.id == *selectedID) {
                return &project;
            }
        }
    }
    // A selection that a newer report no longer holds ends here too, so a report with projects
    // gives a non-null result.
    return &report.projects.front();
}

std::optional<std::string> npxToggle(size_t entries, bool showingAll) {
    if (entries <= 10) {
        return std::nullopt;
    }
    return showingAll ? std::string("Show fewer entries") : "Show all " + std::to_string(entries) + " entries";
}

}  // namespace zizarer::DeveloperPageTexts
