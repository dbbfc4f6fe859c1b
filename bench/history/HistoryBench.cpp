// SPDX-License-Identifier: MIT
// history_bench ROOT [--dir FOLDER] [--repeat N]
// history_bench --synthetic NODES [--dir FOLDER] [--repeat N]
//
// Scans ROOT (or builds a synthetic tree of NODES nodes in memory), saves it
// with its per-file index and full tree into FOLDER (default: a temporary
// folder, removed afterwards), lists the folder, reopens the full tree,
// compares the index with itself, and prints one JSON line of timings and
// memory, with the save and the reopening as fractions of the scan. With
// --repeat, the scan, the save and the reopening each run N times (each save
// into an empty store folder) and their medians are reported. Exit 0 on
// success, 1 when a step fails (the error on standard error), 2 for bad
// arguments.
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/ScanBuilder.h"

namespace {

using namespace diskcore;

struct Options {
    std::string root;
    int64_t synthetic = 0;
    std::string dir;
    int repeat = 1;
};

int usage(const char* message) {
    std::fprintf(stderr,
                 "history_bench: %s\nusage: history_bench ROOT [--dir FOLDER] [--repeat N]\n"
                 "       history_bench --synthetic NODES [--dir FOLDER] [--repeat N]\n",
                 message);
    return 2;
}

bool parse(int argc, char** argv, Options& options, int& exitCode) {
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--dir" || arg == "--synthetic" || arg == "--repeat") {
            if (!value) {
                exitCode = usage((arg + " takes a value").c_str());
                return false;
            }
            ++i;
            if (arg == "--dir") {
                options.dir = value;
                continue;
            }
            if (arg == "--repeat") {
                options.repeat = static_cast<int>(values.whole("--repeat", value, 1, 100));
                continue;
            }
            options.synthetic = values.whole("--synthetic", value, 1, 2'000'000);
        } else if (!arg.empty() && arg[0] == '-') {
            exitCode = usage(("unknown option " + arg).c_str());
            return false;
        } else if (options.root.empty()) {
            options.root = values.existing("ROOT", arg, diskcore::cli::PathKind::folder);
        } else {
            exitCode = usage("only one ROOT");
            return false;
        }
    }
    if (values.refused()) {
        exitCode = values.kRefusedStatus;
        return false;
    }
    if (options.root.empty() == (options.synthetic == 0)) {
        exitCode = usage("give either ROOT or --synthetic NODES");
        return false;
    }
    return true;
}

// VmRSS or VmHWM of /proc/self/status, in bytes.
uint64_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10) * 1024;
        }
    }
    return 0;
}

// Makes the current resident size the new peak (Linux "clear_refs" 5).
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// A tree shaped like a home folder: folders of about 24 entries, one in
// eight a folder, names of 8 to 24 bytes, some of them not ASCII.
ScanResult syntheticScan(int64_t count) {
    ScanBuilder builder("/synthetic/home", Date::now());
    std::vector<int64_t> folders{ScanBuilder::kRoot};
    size_t next = 0;
    int64_t made = 1;
    uint64_t seed = 88172645463325252ull;
    auto random = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    while (made < count) {
        const int64_t parent = folders[next++ % folders.size()];
        const int64_t entries =
            std::min<int64_t>(16 + static_cast<int64_t>(random() % 17), count - made);
        for (int64_t i = 0; i < entries; ++i, ++made) {
            std::string name =
                (i % 11 == 5 ? "r\xC3\xA9sum\xC3\xA9-" : "entry-") + std::to_string(made);
            if (random() % 8 == 0) {
                folders.push_back(
                    builder.addDirectory(parent, name, Date{7e8 + static_cast<double>(made)}));
            } else {
                const auto size = static_cast<int64_t>(random() % (1 << 20));
                builder.addFile(parent, name + ".dat", size, (size + 4095) / 4096 * 4096,
                                Date{7e8 + static_cast<double>(made) + 0.25});
            }
        }
    }
    return builder.finish();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Removes the benchmark's own temporary folder.
void removeTree(const std::string& path) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, FTW*) { return ::remove(p) == 0 ? 0 : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The anchor of the save: writing `bytes` bytes of zeros into a new file of
// `dir` in 1 MiB writes and fsyncing it, as the disk allows at that moment.
double plainWriteSeconds(const std::string& dir, uint64_t bytes) {
    const std::string path = dir + "/.plain-write";
    const double start = monotonicSeconds();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    const std::vector<char> block(1 << 20, 0);
    for (uint64_t done = 0; done < bytes;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
        const ssize_t n = ::write(fd, block.data(), size);
        if (n <= 0) {
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    const double seconds = monotonicSeconds() - start;
    ::unlink(path.c_str());
    return seconds;
}

uint64_t fileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

int run(const Options& options) {
    std::string dir = options.dir;
    std::string temporary;
    if (dir.empty()) {
        char pattern[] = "/tmp/history-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("history_bench: mkdtemp");
            return 1;
        }
        temporary = pattern;
        dir = temporary + "/Scan History";
    }
    // The benchmark's own temporary folder goes on every way out.
    struct Cleanup {
        const std::string& path;
        ~Cleanup() {
            if (!path.empty()) {
                removeTree(path);
            }
        }
    } cleanup{temporary};

    // With --repeat the scan runs N times too; the last scan is kept.
    std::vector<double> scanTimes;
    ScanResult scan;
    uint64_t baseline = 0;
    for (int k = 0; k < options.repeat; ++k) {
        scan = ScanResult();
        ::malloc_trim(0);
        baseline = statusBytes("VmRSS:");
        const double start = monotonicSeconds();
        if (options.synthetic > 0) {
            scan = syntheticScan(options.synthetic);
        } else {
            ScanOptions scanOptions;
            scanOptions.root = options.root;
            scan = DiskScanner::scan(scanOptions, CancellationToken());
        }
        scanTimes.push_back(monotonicSeconds() - start);
    }
    const double scanSeconds = median(scanTimes);
    const int64_t entries = static_cast<int64_t>(scan.nodes.size());
    // What the readers freed goes back, as the application does after a run.
    ::malloc_trim(0);
    const uint64_t scanRetained = statusBytes("VmRSS:") - baseline;

    // Every save but the last goes into a hidden folder of its own inside
    // the store folder, removed at once: each save starts from an empty store.
    std::vector<double> saveTimes;
    SavedScanSnapshot saved;
    for (int k = 0; k < options.repeat; ++k) {
        const bool last = k + 1 == options.repeat;
        const std::string into = last ? dir : dir + "/.repeat-" + std::to_string(k);
        const double start = monotonicSeconds();
        saved = SnapshotHistoryStore::save(scan, into, Date::now(), true);
        saveTimes.push_back(monotonicSeconds() - start);
        if (saved.archivalWarning) {
            std::fprintf(stderr, "history_bench: %s\n", saved.archivalWarning->c_str());
            return 1;
        }
        if (!last) {
            removeTree(into);
        }
    }
    const double saveSeconds = median(saveTimes);
    const uint64_t bytesWritten =
        fileSize(ScanFileIndex::url(saved.id, dir)) +
        fileSize(ScanTreeArchive::url(saved.id, dir)) +
        fileSize(dir + "/" + SnapshotHistoryStore::recordFileName(saved.savedAt, saved.id));

    // The disk's own time for the same bytes, right after the saves.
    const double plainSeconds = plainWriteSeconds(dir, bytesWritten);

    // Reopen with the scan gone, so the peak measures the reader alone.
    scan = ScanResult();
    ::malloc_trim(0);
    resetPeak();
    const uint64_t beforeReopen = statusBytes("VmRSS:");
    double t0 = monotonicSeconds();
    SnapshotHistoryListing listing = SnapshotHistoryStore::load(dir);
    const double listSeconds = monotonicSeconds() - t0;
    if (listing.snapshots.empty()) {
        std::fprintf(stderr, "history_bench: the saved scan is not listed\n");
        return 1;
    }
    std::vector<double> reopenTimes;
    uint64_t reopenPeak = 0;
    for (int k = 0; k < options.repeat; ++k) {
        const double start = monotonicSeconds();
        ScanResult reopened = ScanTreeArchive::read(listing.snapshots.front(), dir);
        reopenTimes.push_back(monotonicSeconds() - start);
        if (k == 0) {
            reopenPeak = statusBytes("VmHWM:") - beforeReopen;
        }
        if (static_cast<int64_t>(reopened.nodes.size()) != entries) {
            std::fprintf(stderr, "history_bench: the reopened tree has another node count\n");
            return 1;
        }
    }
    const double reopenSeconds = median(reopenTimes);

    t0 = monotonicSeconds();
    ScanFileDiff diff = ScanFileIndex::compare(listing.snapshots.front(), listing.snapshots.front(),
                                               dir, "", 100'000);
    const double compareSeconds = monotonicSeconds() - t0;
    if (diff.changeCount != 0) {
        std::fprintf(stderr, "history_bench: a scan differs from itself\n");
        return 1;
    }

    JsonWriter line(false);
    line.beginObject()
        .field("entries", entries)
        .field("scanSeconds", scanSeconds)
        .field("saveSeconds", saveSeconds)
        .field("loadSeconds", listSeconds + reopenSeconds)
        .field("listSeconds", listSeconds)
        .field("reopenSeconds", reopenSeconds)
        .field("compareSeconds", compareSeconds)
        .field("saveToScan", saveSeconds / scanSeconds)
        .field("reopenToScan", reopenSeconds / scanSeconds)
        .field("repeats", static_cast<int64_t>(options.repeat))
        .field("plainWriteSeconds", plainSeconds)
        .field("saveToPlainWrite", plainSeconds > 0 ? saveSeconds / plainSeconds : 0.0)
        .field("bytesWritten", bytesWritten)
        .field("peakRssBytes", ProcessMemory::peakResidentBytes().value_or(0))
        .field("scanRetainedBytes", scanRetained)
        .field("reopenPeakBytes", reopenPeak)
        .endObject();
    std::printf("%s\n", line.text().c_str());

    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: history_bench ROOT [--dir FOLDER] [--repeat N]\n"
        "       history_bench --synthetic NODES [--dir FOLDER] [--repeat N]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--dir= --synthetic= --repeat=")) {
        return *exit;
    }
    Options options;
    int exitCode = 0;
    if (!parse(argc, argv, options, exitCode)) {
        return exitCode;
    }
    try {
        return run(options);
    } catch (const EngineError& e) {
        std::fprintf(stderr, "history_bench: %s\n", e.message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "history_bench: %s\n", e.what());
    }
    return 1;
}
