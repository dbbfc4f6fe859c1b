// SPDX-License-Identifier: MIT
// Counting the threads Qt asked for and the system refused. QThread::start
// says so only as a message ("QThread::start: Thread creation error (...)"),
// written while start() runs; QThreadPool loses the task of a pool thread
// that did not start, and anyone waiting for that task waits forever.
#pragma once

namespace zizarer {

// While one lives, Qt's messages pass through it (and on to the handler
// before it) and the refused starts are counted. Interface thread; one at a
// time.
class RefusedQtThreads {
public:
    RefusedQtThreads();
    ~RefusedQtThreads();
    RefusedQtThreads(const RefusedQtThreads&) = delete;
    RefusedQtThreads& operator=(const RefusedQtThreads&) = delete;

    // The starts refused since construction.
    int count() const;
};

}  // namespace zizarer
