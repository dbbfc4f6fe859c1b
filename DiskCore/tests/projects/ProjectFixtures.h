// SPDX-License-Identifier: MIT
// Small scans with developer findings for the project review tests.
#pragma once

#include <string>
#include <vector>

#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/projects/ProjectPurgeRecord.h"
#include "support/ScanTreeBuilder.h"

namespace diskcore::test {

// One scanned entry: "d" folder, "f" file, "l" symbolic link; a file's
// date in seconds since 1970 (0 keeps the builder's default).
struct ProjectEntry {
    std::string path;
    char kind = 'f';
    double modifiedUnix = 1.0e9;
    int64_t allocatedBytes = 4096;
};

// A finding of `category` at `path`.
struct ProjectFindingAt {
    std::string path;
    DeveloperCategory category = DeveloperCategory::nodeModules;
    int64_t allocatedBytes = 1000;
};

struct ProjectFixture {
    ScanResult scan;
    DeveloperReport report;
    std::map<std::string, int64_t> ids;

    int64_t id(const std::string& path) const { return ids.at(path); }
};

inline ProjectFixture projectFixture(const std::vector<ProjectEntry>& entries,
                                     const std::vector<ProjectFindingAt>& findings = {},
                                     const std::string& root = "/w") {
    ScanTreeBuilder builder(root);
    ProjectFixture fixture;
    fixture.ids[""] = 0;
    for (const ProjectEntry& entry : entries) {
        int64_t id = 0;
        if (entry.kind == 'd') {
            id = builder.dir(entry.path);
        } else if (entry.kind == 'l') {
            id = builder.symlink(entry.path);
        } else {
            ScanTreeBuilder::File file;
            file.allocatedBytes = entry.allocatedBytes;
            file.modified = Date::fromUnix(entry.modifiedUnix);
            id = builder.file(entry.path, file);
        }
        fixture.ids[entry.path] = id;
    }
    for (const ProjectEntry& entry : entries) {
        for (auto slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
            fixture.ids[entry.path.substr(0, slash)] = builder.id(entry.path.substr(0, slash));
        }
    }
    for (const ProjectFindingAt& at : findings) {
        DeveloperFinding finding;
        finding.id = fixture.ids.at(at.path);
        finding.category = at.category;
        finding.allocatedBytes = at.allocatedBytes;
        finding.tool = "tool";
        fixture.report.findings.push_back(finding);
    }
    fixture.scan = builder.build();
    return fixture;
}

// A verified git evidence probe with a recovery plan for each of `planned`.
inline ProjectPurgeProbe verifiedProbe(int64_t project, const std::vector<int64_t>& planned,
                                       std::set<int64_t> tracked = {}) {
    ProjectPurgeProbe probe;
    probe.git = ProjectPurgeGitEvidence::verified(std::move(tracked), {project});
    for (int64_t id : planned) {
        probe.recoveryPlans[id] = "npm ci";
    }
    return probe;
}

}  // namespace diskcore::test
