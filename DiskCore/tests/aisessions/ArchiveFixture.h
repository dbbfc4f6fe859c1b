// SPDX-License-Identifier: MIT
// A temporary home with transcripts, a real ZIP and the receipt that names
// them, for the archive gates' tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "diskcore/aisessions/ConversationArchiveReceipt.h"
#include "diskcore/process/ProcessRunner.h"
#include "support/TempDir.h"

namespace diskcore::test {

struct ArchiveFixture {
    TempDir dir;
    std::string home = dir.path("home");
    std::string archive = dir.path("out/Conversations.zip");
    std::vector<std::string> originals;

    // Writes each relative transcript under home with a fixed old mtime and
    // packs them (with /usr/bin/zip) into `archive`.
    explicit ArchiveFixture(std::vector<std::string> relative = {".claude/projects/p/a.jsonl",
                                                                 ".codex/sessions/2024/b.jsonl",
                                                                 ".claude/projects/p/c.jsonl"}) {
        dir.mkdir("out");
        for (const std::string& path : relative) {
            std::string full = home + "/" + path;
            dir.write("home/" + path, "{\"cwd\":\"/p\",\"sessionId\":\"" + path + "\"}\n");
            struct timespec times[2] = {{1'700'000'000, 5}, {1'700'000'000, 5}};
            ::utimensat(AT_FDCWD, full.c_str(), times, 0);
            originals.push_back(full);
        }
        ProcessRequest zip;
        zip.executable = "/usr/bin/zip";
        zip.arguments = {"-qj", archive};
        zip.arguments.insert(zip.arguments.end(), originals.begin(), originals.end());
        ChildProcessRunner::shared().run(zip, CancellationToken());
    }

    ConversationArchiveReceipt receipt() const {
        ConversationArchiveReceipt r;
        r.format = ConversationArchiveReceipt::kFormat;
        r.sources.emplace();
        for (const std::string& path : originals) {
            struct stat status {};
            ::lstat(path.c_str(), &status);
            r.sources->push_back(ArchivedSource::of(path, status));
            r.sourceBytes += status.st_size;
        }
        r.sourceFiles = static_cast<int64_t>(originals.size());
        r.sessions = r.sourceFiles;
        return r;
    }
};

}  // namespace diskcore::test
