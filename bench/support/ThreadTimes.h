// SPDX-License-Identifier: MIT
// Where a process's threads spent a stretch of time: on a core, waiting for
// one (the scheduler's run-queue time), and how often they were switched
// out, from /proc/self/task/*/schedstat and status. Threads that ended
// before the second reading are missing from the threads' lines but not from
// the process's totals (getrusage).
#pragma once

#include <dirent.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Reports how the time since its construction was spent, per thread name and for the whole
// process, as the difference between two readings of counters that only grow. The constructor
// keeps the first reading, so the object has to be made just before the work to be measured.
// Printing takes the second one, matches threads by id, subtracts and then sums by name. The first
// reading is never replaced, so a later print covers the whole time again, not the time since the
// print before.
class ThreadTimes {
public:
    // Used in two ways: a reading holds one thread's counters since that thread began, while the
    // sums in print hold differences between readings.
    struct Thread {
        std::string name;
        int64_t runNanoseconds = 0;
        int64_t waitNanoseconds = 0;
        int64_t voluntarySwitches = 0;
        int64_t involuntarySwitches = 0;
    };

    // The threads are read before getrusage, so the processor time of that reading stays out of
    // the process's totals. In print the reading also comes first, and there its cost is counted
    // in them.
    ThreadTimes() { m_start = read(); ::getrusage(RUSAGE_SELF, &m_usageStart); }

    // Prints one line per thread name (threads of one name summed) and the
    // process's totals, for the time since construction.
    void print(const char* label) const {
        const auto now = read();
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::map<std::string, Thread> byName;
        for (const auto& [tid, thread] : now) {
            // Stays at zero for a thread that began after the first reading, so all of its time
            // counts.
            Thread before;
            if (auto found = m_start.find(tid); found != m_start.end()) {
                before = found->second;
            }
            // Groups by the name at the second reading, so a thread renamed in between has its
            // whole difference under the new name.
            Thread& sum = byName[thread.name];
            sum.name = thread.name;
            sum.runNanoseconds += thread.runNanoseconds - before.runNanoseconds;
            sum.waitNanoseconds += thread.waitNanoseconds - before.waitNanoseconds;
            sum.voluntarySwitches += thread.voluntarySwitches - before.voluntarySwitches;
            sum.involuntarySwitches += thread.involuntarySwitches - before.involuntarySwitches;
        }
        for (const auto& [name, sum] : byName) {
            // Names whose threads neither ran nor waited in the stretch get no line.
            if (sum.runNanoseconds == 0 && sum.waitNanoseconds == 0) {
                continue;
            }
            std::printf("THREAD %s %s: on a core %.3f s, waiting for one %.3f s, switches %lld voluntary, %lld "
                        "involuntary\n",
                        label, name.c_str(), static_cast<double>(sum.runNanoseconds) / 1e9,
                        static_cast<double>(sum.waitNanoseconds) / 1e9,
                        static_cast<long long>(sum.voluntarySwitches),
                        static_cast<long long>(sum.involuntarySwitches));
        }
        // Takes the later time first. The microsecond part may be negative and still come out
        // right: 5.1 s less 3.9 s is 2 - 0.8 = 1.2 s.
        auto seconds = [](const timeval& a, const timeval& b) {
            return static_cast<double>(a.tv_sec - b.tv_sec) + static_cast<double>(a.tv_usec - b.tv_usec) / 1e6;
        };
        std::printf("PROCESS %s: user %.3f s, system %.3f s, switches %ld voluntary, %ld involuntary\n", label,
                    seconds(usage.ru_utime, m_usageStart.ru_utime), seconds(usage.ru_stime, m_usageStart.ru_stime),
                    usage.ru_nvcsw - m_usageStart.ru_nvcsw, usage.ru_nivcsw - m_usageStart.ru_nivcsw);
    }

private:
    // Takes one reading, keyed by thread id. Without the directory it is empty: print then has no
    // thread lines but still gives the process's totals.
    static std::map<long, Thread> read() {
        std::map<long, Thread> threads;
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks) {
            return threads;
        }
        while (const dirent* entry = ::readdir(tasks)) {
            // Skips "." and "..", which std::stol below would throw on.
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string base = std::string("/proc/self/task/") + entry->d_name;
            Thread thread;
            std::ifstream comm(base + "/comm");
            // Reads the whole line, since a thread's name may contain spaces.
            std::getline(comm, thread.name);
            // The first two fields are the time on a core and the time on the run queue, both in
            // nanoseconds; the rest of the line is left unread.
            std::ifstream(base + "/schedstat") >> thread.runNanoseconds >> thread.waitNanoseconds;
            std::ifstream status(base + "/status");
            for (std::string line; std::getline(status, line);) {
                std::istringstream fields(line);
                std::string key;
                fields >> key;
                // The key is read up to the white space, so it keeps its colon, and the number
                // after it is the next field.
                if (key == "voluntary_ctxt_switches:") {
                    fields >> thread.voluntarySwitches;
                } else if (key == "nonvoluntary_ctxt_switches:") {
                    fields >> thread.involuntarySwitches;
                }
            }
            threads[std::stol(entry->d_name)] = thread;
        }
        ::closedir(tasks);
        return threads;
    }

    std::map<long, Thread> m_start;
    struct rusage m_usageStart {};
};
