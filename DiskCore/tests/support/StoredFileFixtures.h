// SPDX-License-Identifier: MIT
// Stored files in the states a test puts them in: a FIFO standing where a
// store keeps its file (readers must not block on it), a leftover of a write
// that a crash cut short.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

namespace diskcore::test {

// Makes a FIFO at `path` and runs `read` on another thread. True when it
// returned within `deadline` (not a speed limit: a reader that blocks never
// returns). A reader still blocked is released (a writer opens the FIFO and
// closes it, so the reader sees an empty file) before the answer, so the
// test ends either way. What `read` throws is rethrown.
inline bool returnsDespiteFifo(const std::string& path, const std::function<void()>& read,
                               std::chrono::seconds deadline = std::chrono::seconds(20)) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo " + path + " failed");
    }
    auto done = std::async(std::launch::async, read);
    const bool returned = done.wait_for(deadline) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // Released until it returns: a reader may open the FIFO again.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        done.wait_for(std::chrono::milliseconds(50));
    }
    done.get();
    return returned;
}

// Sets the modification time of `path` (not following a link) `minutes`
// ago. Throws std::runtime_error when it cannot.
inline void writtenMinutesAgo(const std::string& path, int minutes) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat " + path + " failed");
    }
}

}  // namespace diskcore::test
