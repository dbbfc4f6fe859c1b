// SPDX-License-Identifier: MIT
// Easy Move measured: a mixed tree made, planned, moved to another file
// system and restored, with each pass timed.
//
//   easymove_bench tree ROOT MEGABYTES [SMALL_FILES]
//       a mixed tree of about MEGABYTES: half in large files (256 MiB),
//       three tenths in medium ones (1 MiB), the rest in SMALL_FILES small
//       ones (default 10,000 per GB), 100 to a folder
//   easymove_bench move SOURCE DEST_FOLDER JOURNAL
//       plans and moves SOURCE into DEST_FOLDER (no link left), printing
//       PASS lines (seconds per pass), PLAN_SECONDS, EXECUTE_SECONDS,
//       TOTAL_SECONDS, COPY_SECONDS, FLUSH_SECONDS (the time inside the copy's
//       fsync calls, summed over the threads that flush: it may exceed the wall time),
//       ID (the move's), ITEMS, PEAK_RSS_KB and CPU_SECONDS (user, system)
//   easymove_bench forget ROOT
//       drops the cached pages of every file below ROOT
//   easymove_bench plans SOURCE DEST_FOLDER JOURNAL ROUNDS
//       plans the move ROUNDS times (no current-use check), printing
//       PLAN_SECONDS of each: the walk with its digests, alone
//   easymove_bench restore JOURNAL ID
//       restores the move ID, printing PASS lines, RESTORE_SECONDS,
//       FLUSH_SECONDS, ITEMS, PEAK_RSS_KB and CPU_SECONDS
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/Paths.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// ---- the tree -------------------------------------------------------------

void writeFile(const std::string& path, uint64_t size, std::mt19937_64& random) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    for (uint64_t done = 0; done < size;) {
        for (auto& word : block) word = random();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, block.size() * 8));
        if (::write(fd, block.data(), n) != ssize_t(n)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        done += n;
    }
    ::close(fd);
}

int makeTree(const std::string& root, uint64_t megabytes, long small) {
    std::mt19937_64 random(42);
    const uint64_t total = megabytes << 20;
    ::mkdir(root.c_str(), 0755);
    for (const char* folder : {"/large", "/medium", "/small"}) ::mkdir((root + folder).c_str(), 0755);
    uint64_t large = total / 2;
    for (int i = 0; large > 0; ++i) {
        const uint64_t size = std::min<uint64_t>(large, 256ull << 20);
        writeFile(root + "/large/l" + std::to_string(i) + ".bin", size, random);
        large -= size;
    }
    const uint64_t medium = total * 3 / 10 >> 20;
    for (uint64_t i = 0; i < medium; ++i) {
        const std::string folder = root + "/medium/m" + std::to_string(i / 100);
        if (i % 100 == 0) ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/f" + std::to_string(i), 1 << 20, random);
    }
    const uint64_t each = small > 0 ? (total / 5) / uint64_t(small) : 0;
    for (long i = 0; i < small; ++i) {
        const std::string folder = root + "/small/s" + std::to_string(i / 100);
        if (i % 100 == 0) ::mkdir(folder.c_str(), 0755);
        // Sizes spread around the mean so that blocks are not all alike.
        writeFile(folder + "/f" + std::to_string(i), each / 2 + random() % (each + 1), random);
    }
    return 0;
}

// The page cache of every file below `root` dropped (the files are clean:
// the caller synced them), so that the seed of the runs does not take memory
// from the trees they move.
int forget(const std::string& root) {
    auto each = [](const char* path, const struct stat* status, int type, struct FTW*) {
        if (type == FTW_F && S_ISREG(status->st_mode)) {
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        return 0;
    };
    return ::nftw(root.c_str(), each, 64, FTW_PHYS) == 0 ? 0 : 1;
}

// ---- the move and its restore, pass by pass --------------------------------

// Notes when each pass of a move or a restore begins, from the calls it
// makes: the journal's saves name the phases (a restore saves "restoring"
// before its first walk, as its copy back makes its top, and once its copy
// is verified: the second is not a pass of its own); within copying, the
// stage's second opening starts the copy's verification, which the
// re-check of the original runs beside; the first removal of the backup
// (or, in a restore, of the destination) starts the verified removal.
class PassClock final : public diskcore::FileLayer {
public:
    std::string sourceName, stageName, destinationName;
    std::vector<std::pair<std::string, Clock::time_point>> marks;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        const bool journal = (flags & O_CREAT) && name.size() == 37 && name[0] == '.' && name[9] == '-';
        const auto start = Clock::now();
        const int fd = m_system.openAt(dirFd, name, flags, mode);
        std::lock_guard lock(m_lock);
        if (journal && fd >= 0) {
            m_journal.push_back(fd);
            m_saveStart = start;
        }
        if ((m_phase == "copying" || m_phase == "restoring") && name == stageName && ++m_stageOpenings == 2) {
            mark("verify copy");
        }
        return fd;
    }
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
        {
            std::lock_guard lock(m_lock);
            if (name == stageName && m_phase == "restoring" && m_stageOpenings == 0) {
                mark("copy back");
                m_copyingBack = true;
            }
        }
        return m_system.mkdirAt(dirFd, name, mode);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        {
            std::lock_guard lock(m_lock);
            const auto journal = std::find(m_journal.begin(), m_journal.end(), fd);
            if (journal != m_journal.end()) {
                const std::string text(static_cast<const char*>(data), size);
                const auto at = text.find("\"phase\":\"");
                if (at != std::string::npos) {
                    m_journal.erase(journal);
                    const std::string phase = text.substr(at + 9, text.find('"', at + 9) - at - 9);
                    const bool copyBackMade = phase == m_phase && m_copyingBack && m_stageOpenings < 2;
                    if (!copyBackMade) mark(phase == m_phase ? phase + " again" : phase);
                    m_phase = phase;
                }
            }
        }
        return m_system.write(fd, data, size);
    }
    int unlinkAt(int dirFd, const std::string& name, int flags) override {
        {
            std::lock_guard lock(m_lock);
            if ((m_phase == "linked" || m_phase == "restoring") && !m_removing) {
                m_removing = true;
                mark("remove");
            }
        }
        return m_system.unlinkAt(dirFd, name, flags);
    }

    int syncFileSystem(int fd) override { return m_system.syncFileSystem(fd); }

    ssize_t read(int fd, void* buffer, size_t size) override { return m_system.read(fd, buffer, size); }
    // A digest's read of the page cache alone (on a rotational disk, for a
    // file over 1 MiB): each refusal means the rest of a file is read from
    // the disk.
    ssize_t readCached(int fd, void* buffer, size_t size) override {
        const ssize_t n = m_system.readCached(fd, buffer, size);
        if (n < 0 && errno == EAGAIN) ++m_uncached;
        return n;
    }
    long uncached() const { return m_uncached; }
    // The copy's flushes: every fsync from the start of the copy (or copy
    // back) to the start of its verification, journal saves included.
    int fsync(int fd) override {
        const auto start = Clock::now();
        const int result = m_system.fsync(fd);
        std::lock_guard lock(m_lock);
        if ((m_phase == "copying" || (m_phase == "restoring" && m_copyingBack)) && m_stageOpenings < 2) {
            m_copyFlushSeconds += seconds(start, Clock::now());
            ++m_copyFlushes;
        }
        return result;
    }
    double copyFlushSeconds() const { return m_copyFlushSeconds; }
    long copyFlushes() const { return m_copyFlushes; }
    int fstat(int fd, struct stat& status) override { return m_system.fstat(fd, status); }
    int statAt(int dirFd, const std::string& name, struct stat& status) override {
        return m_system.statAt(dirFd, name, status);
    }
    int linkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override {
        return m_system.linkAt(fromDirFd, from, toDirFd, to);
    }
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        const int result = m_system.renameAt(fromDirFd, from, toDirFd, to, flags);
        std::lock_guard lock(m_lock);
        if (to.size() == 41 && to.compare(36, 5, ".json") == 0) {
            m_journalSeconds += seconds(m_saveStart, Clock::now());
            ++m_saves;
        }
        return result;
    }
    // The journal's saves: how many, and their time from the temporary's
    // creation to its rename.
    int saves() const { return m_saves; }
    double journalSeconds() const { return m_journalSeconds; }
    int listAt(int dirFd, std::vector<std::string>& names) override { return m_system.listAt(dirFd, names); }

    Clock::time_point at(const std::string& name) const {
        for (const auto& [pass, when] : marks) {
            if (pass == name) return when;
        }
        return Clock::time_point{};
    }
    // Each named pass runs from its mark to the next mark (or `end`).
    void print(const std::vector<std::pair<std::string, std::string>>& passes, Clock::time_point end) const {
        for (const auto& [mark, label] : passes) {
            for (size_t i = 0; i < marks.size(); ++i) {
                if (marks[i].first != mark) continue;
                const auto to = i + 1 < marks.size() ? marks[i + 1].second : end;
                const long next = i + 1 < marks.size() ? m_uncachedAt[i + 1] : m_uncached.load();
                const long uncached = next - m_uncachedAt[i];
                std::printf("PASS %-26s %.3f", label.c_str(), seconds(marks[i].second, to));
                std::printf(uncached > 0 ? " (%ld large files read from the disk)\n" : "\n", uncached);
                break;
            }
        }
    }

private:
    void mark(const std::string& pass) {
        marks.emplace_back(pass, Clock::now());
        m_uncachedAt.push_back(m_uncached);
    }

    diskcore::FileLayer& m_system = diskcore::FileLayer::system();
    std::mutex m_lock;
    std::vector<int> m_journal;
    std::string m_phase;
    int m_stageOpenings = 0;
    bool m_removing = false;
    Clock::time_point m_saveStart;
    double m_journalSeconds = 0;
    double m_copyFlushSeconds = 0;
    long m_copyFlushes = 0;
    bool m_copyingBack = false;
    std::atomic<long> m_uncached = 0;
    std::vector<long> m_uncachedAt;  // m_uncached at each mark
    int m_saves = 0;
};

void printJournal(const PassClock& layer) {
    std::printf("JOURNAL_SECONDS %.3f (%d saves), %ld large files read from the disk\n", layer.journalSeconds(),
                layer.saves(), layer.uncached());
    std::printf("FLUSH_SECONDS %.3f in the copy's %ld fsync calls\n", layer.copyFlushSeconds(), layer.copyFlushes());
}

void printFootprint(size_t items) {
    std::printf("ITEMS %zu\n", items);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("PEAK_RSS_KB %ld\n", usage.ru_maxrss);
    auto cpu = [](const struct timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    std::printf("CPU_SECONDS user %.2f system %.2f\n", cpu(usage.ru_utime), cpu(usage.ru_stime));
}

int move(const std::string& source, const std::string& folder, const std::string& journal) {
    PassClock layer;
    diskcore::EasyMoveStore store(journal, {}, layer);  // with the real current-use check
    diskcore::EasyMoveRequest request;
    request.source = source;
    request.destinationFolder = folder;
    request.leaveSourceLink = false;
    const auto start = Clock::now();
    const diskcore::EasyMovePlan plan = store.prepare(request);
    const auto planned = Clock::now();
    diskcore::EasyMoveRecord named;
    named.plan = plan;
    layer.sourceName = std::string(diskcore::paths::lastComponent(plan.source));
    layer.stageName = std::string(diskcore::paths::lastComponent(named.destinationStage()));
    const diskcore::EasyMoveRecord done = store.execute(plan);
    const auto end = Clock::now();
    if (done.phase != diskcore::EasyMoveRecord::Phase::completed) {
        std::fprintf(stderr, "the move ended in %s\n", diskcore::EasyMoveRecord::phaseName(done.phase).data());
        return 1;
    }
    std::printf("PASS %-26s %.3f\n", "plan (walk + digests)", seconds(start, planned));
    layer.print({{"prepared", "re-check before copy"},
                 {"copying", "copy"},
                 {"verify copy", "digest of the copy + re-check"},
                 {"destinationReady", "swap"},
                 {"linked", "verify backup"},
                 {"remove", "remove backup"}},
                end);
    std::printf("COPY_SECONDS %.3f\n", seconds(layer.at("copying"), layer.at("verify copy")));
    printJournal(layer);
    std::printf("PLAN_SECONDS %.3f\n", seconds(start, planned));
    std::printf("EXECUTE_SECONDS %.3f\n", seconds(planned, end));
    std::printf("TOTAL_SECONDS %.3f\n", seconds(start, end));
    std::printf("ID %s\n", plan.id.text().c_str());
    printFootprint(plan.manifest.size());
    return 0;
}

int plans(const std::string& source, const std::string& folder, const std::string& journal, int rounds) {
    diskcore::EasyMoveStore store(journal, [](const auto&, const auto&) {});
    diskcore::EasyMoveRequest request;
    request.source = source;
    request.destinationFolder = folder;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const diskcore::EasyMovePlan plan = store.prepare(request);
        std::printf("PLAN_SECONDS %.3f (%zu items)\n", seconds(start, Clock::now()), plan.manifest.size());
    }
    return 0;
}

int restore(const std::string& journal, const std::string& idText) {
    const auto id = diskcore::Uuid::parse(idText);
    if (!id) {
        std::fprintf(stderr, "easymove_bench: not a move id: %s\n", idText.c_str());
        return 2;
    }
    PassClock layer;
    diskcore::EasyMoveStore store(journal, {}, layer);
    diskcore::EasyMoveRecord named;
    for (const diskcore::EasyMoveRecord& record : store.history()) {
        if (record.id() == *id) named = record;
    }
    layer.sourceName = std::string(diskcore::paths::lastComponent(named.plan.source));
    layer.destinationName = std::string(diskcore::paths::lastComponent(named.plan.destination));
    layer.stageName = std::string(diskcore::paths::lastComponent(named.restoreStage()));
    const auto start = Clock::now();
    const diskcore::EasyMoveRecord done = store.rollback(*id);
    const auto end = Clock::now();
    if (done.phase != diskcore::EasyMoveRecord::Phase::restored) {
        std::fprintf(stderr, "the restore ended in %s\n", diskcore::EasyMoveRecord::phaseName(done.phase).data());
        return 1;
    }
    std::printf("PASS %-26s %.3f\n", "history + checks", seconds(start, layer.at("restoring")));
    layer.print({{"restoring", "walk of the destination"},
                 {"copy back", "copy back"},
                 {"verify copy", "digest of the copy + re-check"},
                 {"restoring again", "swap"},
                 {"remove", "remove destination"}},
                end);
    std::printf("RESTORE_SECONDS %.3f\n", seconds(start, end));
    printJournal(layer);
    printFootprint(done.plan.manifest.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: easymove_bench tree ROOT MEGABYTES [SMALL_FILES] | move SOURCE DEST_FOLDER JOURNAL"
        " | restore JOURNAL ID | plans SOURCE DEST_FOLDER JOURNAL ROUNDS | forget ROOT\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    diskcore::cli::Values values(argv[0]);
    using diskcore::cli::PathKind;
    if (mode == "tree" && argc >= 4 && argc <= 5) {
        const uint64_t megabytes = static_cast<uint64_t>(values.whole("MEGABYTES", argv[3], 0, 1'000'000));
        const long small = argc > 4 ? static_cast<long>(values.whole("SMALL_FILES", argv[4], 0, 100'000'000))
                                    : long(megabytes * 10'000 / 1024);
        return values.refused() ? values.kRefusedStatus : makeTree(argv[2], megabytes, small);
    }
    if (mode == "forget" && argc == 3) {
        values.existing("ROOT", argv[2], PathKind::folder);
        return values.refused() ? values.kRefusedStatus : forget(argv[2]);
    }
    if ((mode == "move" && argc == 5) || (mode == "plans" && argc == 6)) {
        values.existing("SOURCE", argv[2]);
        values.existing("DEST_FOLDER", argv[3], PathKind::folder);
    }
    const bool planning = mode == "plans" && argc == 6;
    const int rounds = planning ? static_cast<int>(values.whole("ROUNDS", argv[5], 1, 100'000)) : 0;
    if (mode == "restore" && argc == 4) {
        values.existing("JOURNAL", argv[2], PathKind::folder);
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    try {
        if (mode == "move" && argc == 5) return move(argv[2], argv[3], argv[4]);
        if (mode == "restore" && argc == 4) return restore(argv[2], argv[3]);
        if (planning) return plans(argv[2], argv[3], argv[4], rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "easymove_bench: %s\n", error.what());
        return 1;
    }
    std::fputs(kCommandLine, stderr);
    return 2;
}
