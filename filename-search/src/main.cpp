// SPDX-License-Identifier: MIT
// quarryd: the filename search service. Requests on standard input, one
// JSON object per line; one reply line each on standard output. No options.
#include <signal.h>
#include <unistd.h>

#include "filename-search/service/ServiceLoop.h"

int main() {
    // A write to a closed pipe fails instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
    return quarry::service::runService(STDIN_FILENO, STDOUT_FILENO);
}
