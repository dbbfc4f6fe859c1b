// SPDX-License-Identifier: MIT
// quarryd: the filename search service. Requests on standard input, one
// JSON object per line; one reply line each on standard output. No options:
// --help prints the usage, every other argument is ignored.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "filename-search/service/ServiceLoop.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: quarryd < requests (one JSON object per line, one reply line each)\n", stdout);
            return 0;
        }
    }
    // Searches allocate the same few large arrays again and again: keep
    // them in the heap instead of mapping fresh, zeroed pages for each one.
    // (The load's own large arrays map and unmap themselves.)
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // A write to a closed pipe fails instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
    // A load line is one large write: a wider pipe (when standard input is
    // one) takes it in with fewer wake-ups. Refused or not a pipe: no matter.
    ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
    return quarry::service::runService(STDIN_FILENO, STDOUT_FILENO);
}
