// SPDX-License-Identifier: MIT
// The longest block of a program's interface thread while it scans a folder
// and lists it, measured from outside in the real window: a second X client
// pings the program's window (_NET_WM_PING, answered by the program's
// interface thread) back to back, and the longest unanswered ping is the
// longest time that thread did not turn its event loop.
//
//   scan_block_bench [--runs N] [--mode MODE] FOLDER PROGRAM [PROGRAM…]
//
// Each run starts PROGRAM --scan FOLDER (and --mode MODE, a map mode such
// as Folders, when given) with private XDG folders and the
// window probe (ZIZARER_TEST_PROBE_FILE), waits for its window, pings it, and
// stops when the probe reports rows in a visible list (the first painted
// list) and then pings for one more second. The scan's end is taken as the
// moment the probe first names the published scan's folder, less the
// probe's own lag; the longest block reported is the longest from there to
// the rows (the whole run's, start-up included, is reported beside it). The programs run interleaved
// (A B A B…), so a change and its base are measured under the same load.
// Output: one JSON line per run and one with the medians per program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"

extern char** environ;

namespace {

double nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// A mapped window of `pid` (its _NET_WM_PID) at or below `parent`, or 0.
// Without a window manager the program's window is a child of the root;
// a reparenting window manager (openbox) puts it inside a frame of its own
// (the frame, a child of the root, carries no _NET_WM_PID), so the search
// goes down a few levels.
xcb_window_t windowOf(xcb_connection_t* c, xcb_window_t parent, xcb_atom_t pidAtom, pid_t pid, int depth = 3) {
    xcb_window_t found = 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) {
            continue;
        }
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (property && xcb_get_property_value_length(property) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(property)) == static_cast<uint32_t>(pid)) {
            found = children[i];
        }
        std::free(property);
        if (!found && depth > 1) {
            found = windowOf(c, children[i], pidAtom, pid, depth - 1);
        }
    }
    std::free(tree);
    return found;
}

std::string readProbe(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The probe names the focused folder once a scan is published, and lists the
// rows a visible list paints.
bool probeHasScan(const std::string& s) {
    return s.find("\"folder\":\"") != std::string::npos && s.find("\"folder\":\"\"") == std::string::npos;
}

bool probeHasRows(const std::string& s) {
    const size_t at = s.find("\"rows\":[");
    return at != std::string::npos && s.compare(at + 8, 1, "]") != 0;
}

// How long before the probe shows the published scan its publication may
// have ended: the probe writes every 100 ms, the bench reads every 20 ms.
constexpr double kProbeLagMs = 150;

struct Run {
    double toRowsMs = -1;     // spawn to the first listed rows
    double longestMs = 0;     // longest unanswered ping from the scan's end to the rows
    double longestAtMs = 0;   // when it began, relative to the rows (negative: before)
    double wholeMs = 0;       // longest unanswered ping from the window's start to the rows
    double afterMs = 0;       // longest unanswered ping in the second after the rows
    int pings = 0;
};

Run runOnce(const std::string& program, const std::string& folder, const std::string& mode) {
    Run run;
    char tmpl[] = "/tmp/scan-block-XXXXXX";
    const std::string home = mkdtemp(tmpl);
    // The probe is a file the program replaces (write and rename) every
    // 100 ms on its interface thread: on a disk busy with other work the
    // rename waits for the new file's data to be written (ext4 flushes a
    // file renamed over another), up to 200 ms seen, which is the probe's
    // wait, not the program's. It lives on a memory file system when there
    // is one; the program's own settings and data stay in `home`.
    char probeTmpl[] = "/dev/shm/scan-block-probe-XXXXXX";
    const char* probeFolder = mkdtemp(probeTmpl);
    const std::string probeHome = probeFolder ? probeFolder : home;
    const std::string probe = probeHome + "/probe.json";
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("ZIZARER_TEST_PROBE_FILE", probe.c_str(), 1);
    std::vector<std::string> args{program, "--scan", folder};
    if (!mode.empty()) {
        args.insert(args.end(), {"--mode", mode});
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const double started = nowMs();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The program answers to the root window with StructureNotify.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    xcb_window_t window = 0;
    while (!window && nowMs() - started < 30'000) {
        window = windowOf(c, root, pidAtom, pid);
        if (!window) {
            usleep(5'000);
        }
    }
    if (window) {
        // The folder list sits under the map: a taller window shows both, as
        // the owner would make it.
        const uint32_t size[] = {1320, 1420};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(c);
    }
    double rowsAt = -1;
    double publishedAt = -1;
    std::vector<std::pair<double, double>> answered;  // (sent, latency) up to the rows
    double sentAt = 0;
    uint32_t serial = 0;
    bool waiting = false;
    double nextProbeCheck = 0;
    // SCAN_BLOCK_TRACE=MS logs every block over MS (16 when not a number).
    const char* trace = std::getenv("SCAN_BLOCK_TRACE");
    const double traceAboveMs = !trace ? 1e18 : std::atof(trace) > 0 ? std::atof(trace) : 16;
    while (window && nowMs() - started < 120'000) {
        const double now = nowMs();
        if (rowsAt >= 0 && now - rowsAt > 1'000) {
            break;
        }
        if (!waiting) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = ++serial;
            event.data.data32[2] = window;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            xcb_flush(c);
            sentAt = nowMs();
            waiting = true;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 2);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == serial) {
                    const double latency = nowMs() - sentAt;
                    ++run.pings;
                    if (rowsAt < 0) {
                        answered.emplace_back(sentAt, latency);
                    }
                    if (latency > traceAboveMs) {
                        // The moment on CLOCK_MONOTONIC too, to find the block in a
                        // `perf record -k CLOCK_MONOTONIC` of the same run.
                        std::fprintf(stderr, "block %.1f ms at %.0f ms (monotonic %.3f s)\n", latency, sentAt - started,
                                     sentAt / 1e3);
                    }
                    if (rowsAt >= 0) {
                        run.afterMs = std::max(run.afterMs, latency);
                    }
                    waiting = false;
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c)) {
            break;
        }
        if (rowsAt < 0 && nowMs() >= nextProbeCheck) {
            nextProbeCheck = nowMs() + 20;
            const std::string text = readProbe(probe);
            if (publishedAt < 0 && probeHasScan(text)) {
                publishedAt = nowMs();
            }
            if (publishedAt >= 0 && probeHasRows(text)) {
                rowsAt = nowMs();
                run.toRowsMs = rowsAt - started;
            }
        }
    }
    if (std::getenv("SCAN_BLOCK_TRACE")) {
        std::fprintf(stderr, "published at %.0f ms, rows at %.0f ms (monotonic %.3f s, %.3f s)\n", publishedAt - started,
                     rowsAt - started, publishedAt / 1e3, rowsAt / 1e3);
    }
    for (const auto& [sent, latency] : answered) {
        run.wholeMs = std::max(run.wholeMs, latency);
        if (sent + latency >= publishedAt - kProbeLagMs && latency > run.longestMs) {
            run.longestMs = latency;
            run.longestAtMs = sent - rowsAt;
        }
    }
    xcb_disconnect(c);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        usleep(10'000);
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(probeHome);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: scan_block_bench [--runs N] [--mode MODE] FOLDER PROGRAM [PROGRAM...] (with "
        "DISPLAY set)\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--runs= --mode=")) {
        return *exit;
    }
    int runs = 3;
    std::string mode;
    int i = 1;
    diskcore::cli::Values values(argv[0]);
    for (; argc - i > 2; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = static_cast<int>(values.whole("--runs", argv[i + 1], 1, 100'000));
        } else if (std::strcmp(argv[i], "--mode") == 0) {
            mode = argv[i + 1];
        } else {
            break;
        }
    }
    if (argc - i >= 2) {
        values.existing("FOLDER", argv[i], diskcore::cli::PathKind::folder);
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (argc - i < 2 || !std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "usage: scan_block_bench [--runs N] [--mode MODE] FOLDER PROGRAM [PROGRAM…] (with DISPLAY set)\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[i]).string();
    std::vector<std::string> programs(argv + i + 1, argv + argc);
    std::vector<std::vector<Run>> results(programs.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t p = 0; p < programs.size(); ++p) {
            const Run run = runOnce(programs[p], folder, mode);
            std::printf(
                "{\"program\":\"%s\",\"run\":%d,\"to_rows_ms\":%.0f,\"longest_block_ms\":%.1f,"
                "\"longest_at_ms\":%.0f,\"whole_run_block_ms\":%.1f,\"after_rows_ms\":%.1f,\"pings\":%d}\n",
                programs[p].c_str(), r, run.toRowsMs, run.longestMs, run.longestAtMs, run.wholeMs, run.afterMs,
                run.pings);
            std::fflush(stdout);
            results[p].push_back(run);
        }
    }
    for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> longest, rows, after, whole;
        for (const Run& run : results[p]) {
            longest.push_back(run.longestMs);
            whole.push_back(run.wholeMs);
            rows.push_back(run.toRowsMs);
            after.push_back(run.afterMs);
        }
        std::printf("{\"program\":\"%s\",\"runs\":%d,\"median_longest_block_ms\":%.1f,\"max_longest_block_ms\":%.1f,"
                    "\"median_whole_run_block_ms\":%.1f,\"median_to_rows_ms\":%.0f,\"median_after_rows_ms\":%.1f}\n",
                    programs[p].c_str(), runs, median(longest), *std::max_element(longest.begin(), longest.end()),
                    median(whole), median(rows), median(after));
    }
    return 0;
}
