// SPDX-License-Identifier: MIT
// Easy Move measured: a mixed tree made, planned and moved to another file
// system with each pass timed.
//
//   easymove_bench tree ROOT MEGABYTES [SMALL_FILES]
//       a mixed tree of about MEGABYTES: half in large files (256 MiB),
//       three tenths in medium ones (1 MiB), the rest in SMALL_FILES small
//       ones (default 10,000 per GB), 100 to a folder
//   easymove_bench move SOURCE DEST_FOLDER JOURNAL
//       plans and moves SOURCE into DEST_FOLDER (no link left), printing
//       PASS lines (seconds per pass), TOTAL_SECONDS, COPY_SECONDS, ITEMS
//       and PEAK_RSS_KB
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// ---- the move, pass by pass ------------------------------------------------

// Notes when each pass of a move begins from the calls it makes: the
// journal's saves name the phases; within copying, the stage's second
// opening starts the destination's verification and the source's next
// opening its re-check; after the link, the first removal ends the backup's
// verification.
class PassClock final : public diskcore::FileLayer {
public:
    std::string sourceName, stageName;
    std::vector<std::pair<std::string, Clock::time_point>> marks;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        const bool journal = (flags & O_CREAT) && name.size() == 37 && name[0] == '.' && name[9] == '-';
        const int fd = m_system.openAt(dirFd, name, flags, mode);
        std::lock_guard lock(m_lock);
        if (journal && fd >= 0) m_journal.push_back(fd);
        if (m_phase == "copying") {
            if (name == stageName && ++m_stageOpenings == 2) mark("verify copy");
            if (name == sourceName && m_stageOpenings >= 2 && !m_recheck) {
                m_recheck = true;
                mark("re-check source");
            }
        }
        return fd;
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
                    m_phase = text.substr(at + 9, text.find('"', at + 9) - at - 9);
                    mark(m_phase);
                }
            }
        }
        return m_system.write(fd, data, size);
    }
    int unlinkAt(int dirFd, const std::string& name, int flags) override {
        {
            std::lock_guard lock(m_lock);
            if (m_phase == "linked" && !m_removing) {
                m_removing = true;
                mark("remove backup");
            }
        }
        return m_system.unlinkAt(dirFd, name, flags);
    }

    ssize_t read(int fd, void* buffer, size_t size) override { return m_system.read(fd, buffer, size); }
    int fsync(int fd) override { return m_system.fsync(fd); }
    int fstat(int fd, struct stat& status) override { return m_system.fstat(fd, status); }
    int statAt(int dirFd, const std::string& name, struct stat& status) override {
        return m_system.statAt(dirFd, name, status);
    }
    int linkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override {
        return m_system.linkAt(fromDirFd, from, toDirFd, to);
    }
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        return m_system.renameAt(fromDirFd, from, toDirFd, to, flags);
    }
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override { return m_system.mkdirAt(dirFd, name, mode); }
    int listAt(int dirFd, std::vector<std::string>& names) override { return m_system.listAt(dirFd, names); }

private:
    void mark(const std::string& pass) { marks.emplace_back(pass, Clock::now()); }

    diskcore::FileLayer& m_system = diskcore::FileLayer::system();
    std::mutex m_lock;
    std::vector<int> m_journal;
    std::string m_phase;
    int m_stageOpenings = 0;
    bool m_recheck = false;
    bool m_removing = false;
};

int move(const std::string& source, const std::string& folder, const std::string& journal) {
    PassClock layer;
    diskcore::EasyMoveStore store(journal, {}, layer);  // with the real current-use check
    diskcore::EasyMoveRequest request;
    request.source = source;
    request.destinationFolder = folder;
    request.leaveSourceLink = false;
    const auto start = Clock::now();
    const diskcore::EasyMovePlan plan = store.prepare(request);
    layer.marks.emplace_back("plan done", Clock::now());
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
    // Each pass runs from its mark to the next one.
    const std::pair<const char*, const char*> passes[] = {
        {"plan (walk + digests)", nullptr},      {"prepared", "re-check before copy"},
        {"copying", "copy"},                     {"verify copy", "digest of the copy"},
        {"re-check source", "re-check source"},  {"destinationReady", "swap"},
        {"linked", "verify backup"},             {"remove backup", "remove backup"}};
    auto at = [&](const std::string& name) {
        for (const auto& [pass, when] : layer.marks) {
            if (pass == name) return when;
        }
        return Clock::time_point{};
    };
    auto after = [&](const std::string& name) {
        for (size_t i = 0; i < layer.marks.size(); ++i) {
            if (layer.marks[i].first == name) return i + 1 < layer.marks.size() ? layer.marks[i + 1].second : end;
        }
        return end;
    };
    std::printf("PASS %-22s %.3f\n", "plan (walk + digests)", seconds(start, at("plan done")));
    for (size_t i = 1; i < std::size(passes); ++i) {
        const auto from = at(passes[i].first);
        if (from == Clock::time_point{}) continue;
        std::printf("PASS %-22s %.3f\n", passes[i].second, seconds(from, after(passes[i].first)));
    }
    std::printf("COPY_SECONDS %.3f\n", seconds(at("copying"), after("copying")));
    std::printf("TOTAL_SECONDS %.3f\n", seconds(start, end));
    std::printf("ITEMS %zu\n", plan.manifest.size());
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("PEAK_RSS_KB %ld\n", usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: easymove_bench tree ROOT MEGABYTES [SMALL_FILES] | move SOURCE DEST_FOLDER "
        "JOURNAL\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tree" && argc >= 4) {
        const uint64_t megabytes = std::strtoull(argv[3], nullptr, 10);
        const long small = argc > 4 ? std::atol(argv[4]) : long(megabytes * 10'000 / 1024);
        return makeTree(argv[2], megabytes, small);
    }
    if (mode == "move" && argc == 5) {
        try {
            return move(argv[2], argv[3], argv[4]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "easymove_bench: %s\n", error.what());
            return 1;
        }
    }
    std::fprintf(stderr,
                 "usage: easymove_bench tree ROOT MEGABYTES [SMALL_FILES] | move SOURCE DEST_FOLDER JOURNAL\n");
    return 2;
}
