// SPDX-License-Identifier: MIT
// Time from process start to the first painted frame of a program's main
// window: runs PROGRAM RUNS times with QV_FIRST_FRAME_EXIT set, reads the
// "first-frame <ns>" line it prints on the turn after its first paint, and
// reports the median and the spread in milliseconds.
//
// A program that also prints the moments of its first frame (the kit's
// QVFirstFrame: window-construct, window-show, window-shown, first-expose,
// first-paint, first-put) gets them reported too, as medians over the runs
// in the terms of first_frame_floor_bench: the construction before the show
// (start to window-construct, window-construct to window-show), the show to
// the first paint done and flushed, the X server's put after it, and the
// show's parts (its own work until mapping, the wait for the exposure).
//
// With --fresh-settings each run starts with empty XDG configuration, data,
// state and cache folders of its own (a first launch).
//
//   startup_bench [--fresh-settings] RUNS PROGRAM [ARGS…]
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"

extern char** environ;

namespace {

long long monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// One run's moments, in ms from the spawn, by name ("first-frame" always).
using Moments = std::map<std::string, double>;

// Empty XDG folders of their own for the next run; removed by the caller.
std::filesystem::path freshSettings() {
    char pattern[] = "/tmp/startup-bench.XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const std::filesystem::path folder = root / variable;
        std::filesystem::create_directories(folder);
        setenv(variable, folder.c_str(), 1);
    }
    return root;
}

// One run: its moments, or nothing when it printed no first frame.
std::optional<Moments> runOnce(char** argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    setenv("QV_FIRST_FRAME_EXIT", "1", 1);
    const long long started = monotonicNanoseconds();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Moments moments;
    std::istringstream lines(output);
    std::string name;
    long long at = 0;
    while (lines >> name >> at) {
        moments.emplace(name, static_cast<double>(at - started) / 1e6);
    }
    if (!moments.count("first-frame")) {
        return std::nullopt;
    }
    return moments;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over the runs of `to` − `from` ("" is the spawn), or a
// negative value when a run lacks one of them.
double medianSpan(const std::vector<Moments>& runs, const std::string& from, const std::string& to) {
    std::vector<double> spans;
    for (const Moments& moments : runs) {
        const auto end = moments.find(to);
        const auto begin = moments.find(from);
        if (end == moments.end() || (!from.empty() && begin == moments.end())) {
            return -1;
        }
        spans.push_back(end->second - (from.empty() ? 0.0 : begin->second));
    }
    return median(spans);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the bench's own part: PROGRAM's arguments are PROGRAM's.
    const int own = std::min(argc, argc > 1 && std::strcmp(argv[1], "--fresh-settings") == 0 ? 3 : 2);
    constexpr const char* kCommandLine = "usage: startup_bench [--fresh-settings] RUNS PROGRAM [ARGS...]\n";
    if (auto exit = diskcore::cli::screen(own, argv, kCommandLine, "--fresh-settings")) {
        return *exit;
    }
    const bool fresh = argc > 1 && std::strcmp(argv[1], "--fresh-settings") == 0;
    if (fresh) {
        ++argv;
        --argc;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench [--fresh-settings] RUNS PROGRAM [ARGS…]\n");
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    const int runs = static_cast<int>(values.whole("RUNS", argv[1], 1, 100'000));
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    std::vector<Moments> all;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const std::filesystem::path settings = fresh ? freshSettings() : std::filesystem::path();
        const std::optional<Moments> moments = runOnce(argv + 2);
        if (!settings.empty()) {
            std::filesystem::remove_all(settings);
        }
        if (!moments) {
            std::fprintf(stderr, "startup_bench: %s printed no first frame\n", argv[2]);
            return 1;
        }
        all.push_back(*moments);
        times.push_back(moments->at("first-frame"));
    }
    std::sort(times.begin(), times.end());
    std::printf("{\"program\":\"%s\",\"runs\":%d,\"median_ms\":%.1f,\"min_ms\":%.1f,\"max_ms\":%.1f", argv[2], runs,
                median(times), times.front(), times.back());
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } spans[] = {
        {"start_to_construct_ms", "", "window-construct"},
        {"construct_to_show_ms", "window-construct", "window-show"},
        {"show_to_painted_ms", "window-show", "first-paint"},
        {"server_put_ms", "first-paint", "first-put"},
        {"show_to_put_ms", "window-show", "first-put"},
        {"show_work_ms", "window-show", "window-shown"},
        {"shown_to_expose_ms", "window-shown", "first-expose"},
        {"expose_to_painted_ms", "first-expose", "first-paint"},
        {"start_to_put_ms", "", "first-put"},
    };
    for (const auto& span : spans) {
        const double ms = medianSpan(all, span.from, span.to);
        if (ms >= 0) {
            std::printf(",\"%s\":%.1f", span.name, ms);
        }
    }
    std::printf("}\n");
    return 0;
}
