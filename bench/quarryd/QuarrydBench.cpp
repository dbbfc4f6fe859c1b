// SPDX-License-Identifier: MIT
// quarryd_bench ROOT | --synthetic N  [--rounds R] [--plocate]
//
// Scans ROOT with the engine (or makes up a tree of N entries), loads it
// into a quarryd child over its standard input exactly as the application
// does, runs a fixed list of queries R times round-robin and prints the load
// time, the memory of the index and the median and 99th-percentile query
// latency. With --plocate it also builds a plocate database of the same
// paths and times a plain substring query against it. Exit 0 on success,
// 1 when a step fails (reason on standard error), 2 for bad arguments.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "BenchTree.h"
#include "diskcore/foundation/Error.h"
#include "filename-search/service/Request.h"
#include "filename-search/service/Snapshot.h"

// Times a quarryd child process through a strict exchange of one request line for one reply line.
// One tree, made first, feeds every step: its load line goes to the child, its nodes build a
// second index in this process for the size figures, and its paths fill the optional plocate
// database. Child owns the process and its pipes, and the load must be answered before the first
// search is sent. Timings are collected in vectors and reduced by percentile just before printing.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort a figure. The
// result keeps fractions of a millisecond.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Exactly one of root and synthetic may be set. An empty root and a synthetic of 0 mean "not
// given", which works because the parser accepts N only from 1 up.
struct Options {
    std::string root;
    uint64_t synthetic = 0;
    int rounds = 20;
    bool plocate = false;
};

// Queries as typed on the Find Files page: plain names, prefixes and
// suffixes, misspellings, filters, several words, and one name typed a
// character at a time.
struct BenchQuery {
    const char* category;
    // Sent as the query and also used as the key for the per-query timings, so two entries with
    // the same text would be merged into one series.
    const char* text;
};
// Each round sends the list from top to bottom, so the "typing" entries arrive as a growing word,
// "s" to "schedule". Keep them together and in this order.
constexpr BenchQuery kQueries[] = {
    {"plain", "report"}, {"plain", "readme"}, {"plain", "config"}, {"plain", "invoice"},
    {"plain", "main"}, {"substring", "'port"}, {"substring", "'summary"},
    {"prefix", "^screen"}, {"prefix", "^lib"}, {"suffix", "json$"},
    {"misspelled", "raeport"}, {"misspelled", "documnet"}, {"misspelled", "confgiuration"},
    {"words", "project notes"}, {"words", "src main"}, {"words", "report !tmp"},
    {"filter", "ext:pdf"}, {"filter", "type:image"}, {"filter", "size:>10mb"},
    {"filter", "kind:d build"}, {"filter", "mtime:<30d report"}, {"filter", "re:^IMG_[0-9]+"},
    {"typing", "s"}, {"typing", "sc"}, {"typing", "sch"}, {"typing", "sche"},
    {"typing", "sched"}, {"typing", "schedu"}, {"typing", "schedule"},
};

// Owns a spawned process and this side's ends of the two pipes to its standard input and output.
// Requests and replies must alternate: one send of a full line, then one reply. Any failure is
// thrown as std::runtime_error.
class Child {
public:
    explicit Child(const std::string& program, char* const argv[]) {
        int in[2], out[2];
        // With O_CLOEXEC the child keeps only the copies made on descriptors 0 and 1, since dup2
        // clears the flag on a copy. If it also inherited in[1], it would hold its own input open
        // and never see the end of it.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // posix_spawn returns the error number instead of setting errno, which is why rc is what
        // goes to strerror.
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends must be closed here. While this process held out[1], a read from out[0]
        // would block after the child's death instead of reporting the end of the output.
        close(in[0]);
        close(out[1]);
        if (rc != 0) {
            throw std::runtime_error(program + ": " + std::strerror(rc));
        }
        m_in = in[1];
        m_out = out[0];
    }
    // Closes both pipes before waiting: the child then sees the end of its input, and a write it
    // is blocked on fails instead of hanging. The wait has no time limit, so it relies on the
    // child exiting once its input ends.
    ~Child() {
        if (m_in >= 0) {
            close(m_in);
        }
        if (m_out >= 0) {
            close(m_out);
        }
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // A pipe may take only part of the data, so the loop goes on with the rest. The call
            // blocks while the pipe is full, which for a large load line paces this side to the
            // child's reading.
            const ssize_t n = write(m_in, bytes.data(), bytes.size());
            // A dead child shows up here as -1, provided SIGPIPE is ignored as main arranges.
            if (n <= 0) {
                throw std::runtime_error("quarryd stopped reading");
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Returns the next line without its newline, blocking until one is complete. A read may bring
    // in more than one line or only part of one; whatever follows the newline stays in m_buffer
    // for the next call.
    std::string reply() {
        while (true) {
            const size_t lf = m_buffer.find('\n');
            if (lf != std::string::npos) {
                std::string line = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            // 0 means the child closed its output, and a line begun but not finished is given up.
            if (n <= 0) {
                throw std::runtime_error("quarryd closed its output");
            }
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Signals the end of the requests without waiting for the child. Setting m_in to -1 keeps the
    // destructor from closing the descriptor a second time; a later send would throw.
    void closeInput() {
        close(m_in);
        m_in = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Reads one number from the process's /proc status file. The field is given with its colon: for
// "VmRSS:" the line "VmRSS:   20480 kB" gives 20480, as stoull skips the leading blanks and stops
// at the unit. The result is empty when the file or the field is absent.
std::optional<uint64_t> statusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 can match only at the start of the line.
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(std::strlen(field)));
        }
    }
    return std::nullopt;
}

// Finds a program in the folder of the running executable, whatever the current folder is: for
// /opt/b/quarryd_bench it gives /opt/b/quarryd. If the link cannot be read, the result is
// relative, as in ./quarryd.
std::string siblingProgram(const char* name) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(".");
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/" + name;
}

// Sorts its own copy, so the caller's values keep their order. It picks the element at p times the
// count, rounded down, without interpolating: of 20 values, 0.5 takes index 10 and 0.99 index 19.
// For 1.0 the index would be 20 and is held at 19, the maximum. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

// Escapes only quotes and backslashes, which is enough for the fixed queries here; text with
// control characters would not make valid JSON. The newline at the end completes the request.
std::string searchLine(const char* q) {
    std::string line = R"({"op":"search","q":")";
    for (const char* p = q; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            line.push_back('\\');
        }
        line.push_back(*p);
    }
    return line + R"(","scope":0})" "\n";
}

// The index's own bytes, measured by building it in this process.
struct IndexFigures {
    uint64_t entries = 0;
    // Includes the name bytes; main subtracts them to get the cost per entry.
    uint64_t mapped = 0;
    uint64_t nameBytes = 0;
    // Worked out from the counts in measureIndex, not reported by the index.
    uint64_t idTables = 0;
};

class Forward : public quarry::service::NodeSink {
public:
    explicit Forward(quarry::service::ScanLoader& loader) : m_loader(loader) {}
    void add(const quarry::service::NodeRecord& n) override { m_loader.add(n); }

private:
    quarry::service::ScanLoader& m_loader;
};

// Feeds the tree straight to a ScanLoader, with no child and no JSON between. Ids are array
// positions, the same ones loadLine writes.
IndexFigures measureIndex(const bench::Tree& tree) {
    quarry::service::ScanLoader loader;
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const bench::TreeNode& n = tree.nodes[i];
        quarry::service::NodeRecord record;
        record.id = static_cast<uint32_t>(i);
        // The root's parent of -1 must not be cast to an unsigned id, so the record keeps its
        // default.
        if (n.parent >= 0) {
            record.parent = static_cast<uint32_t>(n.parent);
        }
        record.name = n.name;
        record.kind = static_cast<uint8_t>(n.kind);
        record.size = n.size;
        record.mtime = n.mtime;
        loader.add(record);
    }
    const auto snapshot = loader.finish(tree.root, "/home/bench");
    // A reference into the snapshot, which must stay alive until the figures below are read.
    const quarry::Index& index = snapshot->live().index();
    IndexFigures f;
    f.entries = index.entryCount();
    f.mapped = index.mappedBytes();
    f.nameBytes = index.nameByteCount();
    // One request id per entry and one entry per request id.
    f.idTables = 4ull * index.entryCount() + 4ull * tree.nodes.size();
    return f;
}

// Median wall time of `plocate` for `pattern` over `runs` runs.
std::optional<double> timePlocate(const std::string& db, const char* pattern, int runs) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // Started before the spawn, so each run includes starting and ending a process, while the
        // quarryd figures time requests to a process already running.
        const auto start = Clock::now();
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Matches go to /dev/null, so the terminal's speed is not measured and the report is not
        // mixed with them.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // -b matches the last part of the path only, -i ignores case and -l stops after 201
        // matches.
        char* argv[] = {const_cast<char*>("plocate"), const_cast<char*>("-d"), const_cast<char*>(db.c_str()),
                        const_cast<char*>("-b"), const_cast<char*>("-i"), const_cast<char*>("-l"),
                        const_cast<char*>("201"), const_cast<char*>(pattern), nullptr};
        const int rc = posix_spawnp(&pid, "plocate", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // Typically plocate is not on the PATH. The caller gets no value and prints -1.
        if (rc != 0) {
            return std::nullopt;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        times.push_back(msSince(start));
    }
    return percentile(times, 0.5);
}

// Returns the exit code for bad arguments, so that main can write "return usage(...)".
int usage(const char* message) {
    std::fprintf(stderr, "quarryd_bench: %s\nusage: quarryd_bench ROOT | --synthetic N [--rounds R] [--plocate]\n",
                 message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: quarryd_bench ROOT | --synthetic N [--rounds R] [--plocate]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--synthetic= --rounds= --plocate")) {
        return *exit;
    }
    // Otherwise writing to a child that has died would kill this process; ignored, the write fails
    // and send throws with a message.
    signal(SIGPIPE, SIG_IGN);
    Options options;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails this test and ends in the usage message
        // below.
        if (arg == "--synthetic" && i + 1 < argc) {
            options.synthetic = static_cast<uint64_t>(values.whole("--synthetic", argv[++i], 1, 1'000'000'000));
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = static_cast<int>(values.whole("--rounds", argv[++i], 1, 100'000));
        } else if (arg == "--plocate") {
            options.plocate = true;
        } else if (!arg.empty() && arg[0] != '-' && options.root.empty()) {
            options.root = values.existing("ROOT", arg, diskcore::cli::PathKind::folder);
        } else {
            return usage(("unexpected argument " + arg).c_str());
        }
    }
    // Checked after the loop, once all values have been read.
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // True when both are missing and also when both are given, so one test rejects either mistake.
    if (options.root.empty() == (options.synthetic == 0)) {
        return usage("give ROOT or --synthetic N");
    }

    bench::Tree tree;
    auto start = Clock::now();
    try {
        tree = options.synthetic ? bench::syntheticTree(options.synthetic) : bench::scanTree(options.root);
    } catch (const diskcore::EngineError& e) {
        std::fprintf(stderr, "quarryd_bench: %s: %s\n", options.root.c_str(), e.message().c_str());
        return 1;
    }
    const double treeMs = msSince(start);
    // Built before the child starts, so composing the JSON counts neither as tree time nor as load
    // time.
    const std::string load = bench::loadLine(tree);
    std::printf("tree: %zu entries (%s) in %.0f ms; load line %.1f MB\n", tree.nodes.size(),
                options.synthetic ? "synthetic" : tree.root.c_str(), treeMs, load.size() / 1e6);

    try {
        const std::string quarryd = siblingProgram("quarryd");
        char* childArgv[] = {const_cast<char*>("quarryd"), nullptr};
        Child child(quarryd, childArgv);
        // Gives the child 50 ms to start, so that the reading below reflects a running quarryd and
        // not one still being set up.
        usleep(50000);
        const uint64_t rssBefore = statusKiB(child.pid(), "VmRSS:").value_or(0);
        start = Clock::now();
        child.send(load);
        // The reply marks the end of the load, so the time covers sending the line and the child's
        // work up to its answer.
        const std::string loaded = child.reply();
        const double loadMs = msSince(start);
        // The whole reply is compared, so any other wording counts as a refusal.
        if (loaded != R"({"ok":true})") {
            std::fprintf(stderr, "quarryd_bench: load refused: %s\n", loaded.c_str());
            return 1;
        }
        // Read before the first query, so memory that searches take is not counted as part of the
        // load.
        const uint64_t rssAfter = statusKiB(child.pid(), "VmRSS:").value_or(0);
        const uint64_t hwm = statusKiB(child.pid(), "VmHWM:").value_or(0);
        // For example, 500 ms for 250,000 entries gives 2000 ms per million.
        const double perMillion = loadMs * 1e6 / static_cast<double>(tree.nodes.size());
        std::printf("load: %.0f ms over the pipe (%.0f ms per million entries)\n", loadMs, perMillion);
        std::printf("quarryd memory: %.1f MB resident after load (+%.1f MB), peak %.1f MB\n",
                    rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0, hwm / 1024.0);

        std::vector<double> all;
        std::map<std::string, std::vector<double>> byCategory;
        std::map<std::string, std::vector<double>> byQuery;
        // Going round the whole list spreads each query's samples over the run, so a slow spell on
        // the machine does not fall on one query alone.
        for (int round = 0; round < options.rounds; ++round) {
            for (const BenchQuery& q : kQueries) {
                // Composed before the clock starts, so only the exchange with the child is timed.
                const std::string line = searchLine(q.text);
                const auto t = Clock::now();
                child.send(line);
                const std::string reply = child.reply();
                const double ms = msSince(t);
                // Anything but a hits reply ends the benchmark, since an error answered quickly
                // would pass for a fast search.
                if (reply.rfind(R"({"hits":)", 0) != 0) {
                    std::fprintf(stderr, "quarryd_bench: %s: %s\n", q.text, reply.c_str());
                    return 1;
                }
                all.push_back(ms);
                byCategory[q.category].push_back(ms);
                byQuery[q.text].push_back(ms);
            }
        }
        std::printf("queries: %zu runs; median %.2f ms, p99 %.2f ms, max %.2f ms\n", all.size(),
                    percentile(all, 0.5), percentile(all, 0.99), percentile(all, 1.0));
        // The map lists the categories alphabetically; the loop after it goes through kQueries
        // again to keep the order of that list.
        for (const auto& [category, times] : byCategory) {
            std::printf("  %-11s median %6.2f ms  p99 %6.2f ms\n", category.c_str(), percentile(times, 0.5),
                        percentile(times, 0.99));
        }
        for (const BenchQuery& q : kQueries) {
            std::printf("    %-22s median %6.2f ms\n", q.text, percentile(byQuery[q.text], 0.5));
        }
        // Lets the child finish while this process builds its own index. It is waited for when the
        // enclosing try block ends.
        child.closeInput();

        const IndexFigures index = measureIndex(tree);
        // With 60 MB mapped, 20 MB of names and a million entries and nodes, this is 40 bytes per
        // entry, and 48 with the id tables.
        const double perEntry = static_cast<double>(index.mapped - index.nameBytes) / static_cast<double>(index.entries);
        const double withIds =
            static_cast<double>(index.mapped - index.nameBytes + index.idTables) / static_cast<double>(index.entries);
        std::printf("index: %llu entries, %.1f MB mapped, %.1f MB of distinct names; "
                    "%.1f bytes per entry beyond the names (%.1f with the id tables)\n",
                    static_cast<unsigned long long>(index.entries), index.mapped / 1e6, index.nameBytes / 1e6,
                    perEntry, withIds);

        if (options.plocate) {
            // A writable array, because mkdtemp replaces the X's in place.
            char dir[] = "/tmp/quarryd-bench-XXXXXX";
            if (!mkdtemp(dir)) {
                throw std::runtime_error("mkdtemp failed");
            }
            const std::string list = std::string(dir) + "/paths.txt";
            const std::string db = std::string(dir) + "/plocate.db";
            {
                // The inner block closes the stream, so the list is fully written before
                // plocate-build reads it.
                std::ofstream out(list, std::ios::binary);
                out << bench::pathList(tree);
            }
            // Same paths, no visibility check (the made-up paths do not exist).
            const std::string build = "plocate-build -p -l no '" + list + "' '" + db + "' >/dev/null";
            // A failed build skips only the comparison; the temporary files are still removed
            // below.
            if (std::system(build.c_str()) != 0) {
                std::fprintf(stderr, "quarryd_bench: plocate-build failed (install plocate)\n");
            } else {
                for (const char* pattern : {"summary", "port", "invoice"}) {
                    const auto plocate = timePlocate(db, pattern, 30);
                    // Uses the leading quote of the "substring" queries above. The string must
                    // stay unchanged during the loop, which recognises it by its pointer.
                    const std::string substring = std::string("'") + pattern;
                    std::vector<double> ours;
                    // Each pattern gets a new child with the tree loaded again, so nothing kept
                    // from an earlier pattern can help.
                    Child again(quarryd, childArgv);
                    again.send(load);
                    // The load's answer must be taken off the pipe, or each later reply would
                    // belong to the request before it.
                    again.reply();
                    for (int r = 0; r < 30; ++r) {
                        // Alternate with another query so the name cache never answers.
                        for (const char* q : {substring.c_str(), "zzqx"}) {
                            const auto t = Clock::now();
                            again.send(searchLine(q));
                            again.reply();
                            // Compares pointers, not text; the list holds this same pointer. Only
                            // the pattern's 30 times are kept, not those of the other query.
                            if (q == substring.c_str()) {
                                ours.push_back(msSince(t));
                            }
                        }
                    }
                    again.closeInput();
                    std::printf("substring '%s': quarryd median %.2f ms; plocate -b -i median %.2f ms\n", pattern,
                                percentile(ours, 0.5), plocate.value_or(-1));
                }
            }
            // The files go first, because rmdir removes only an empty folder.
            std::remove(list.c_str());
            std::remove(db.c_str());
            rmdir(dir);
        }
    } catch (const std::exception& e) {
        // Failures of the pipes, the child or mkdtemp arrive here, after the destructors have
        // closed and waited for any child still open.
        std::fprintf(stderr, "quarryd_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
