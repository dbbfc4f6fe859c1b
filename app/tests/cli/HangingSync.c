// SPDX-License-Identifier: MIT
// Preloaded into the program by the tests: fsync of anything under
// $ZIZARER_TEST_HANGING_SYNC_UNDER never returns, as on a file system that
// stopped answering. The wait can be interrupted (a signal, the process's
// end), as a network file system's can.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int fsync(int fd) {
    static int (*real)(int);
    if (!real) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    const char* under = getenv("ZIZARER_TEST_HANGING_SYNC_UNDER");
    if (under && *under) {
        char link[64];
        char path[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        const size_t length = strlen(under);
        if (n > 0) {
            path[n] = '\0';
            if (strncmp(path, under, length) == 0 &&
                (path[length] == '/' || path[length] == '\0')) {
                for (;;) {
                    pause();
                }
            }
        }
    }
    return real(fd);
}
