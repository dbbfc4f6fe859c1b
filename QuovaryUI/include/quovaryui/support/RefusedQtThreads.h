// SPDX-License-Identifier: MIT
// Counting the threads Qt asked for and the system refused, and starting
// the painter's threads while they are there to be had. QThread::start
// says so only as a message ("QThread::start: Thread creation error (...)"),
// written while start() runs; QThreadPool loses the task of a pool thread
// that did not start, and anyone waiting for that task waits forever.
#pragma once

namespace quovary {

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

// Makes QThreadPool::globalInstance() start `threads` threads now and keep
// them (no expiry, stacks of 1 MiB), so that Qt's raster painter, which
// shares large fills and conversions out to that pool and waits for every
// part, starts no thread later. Does not wait for them. Answers how many
// the system let start: with none, every large paint waits forever.
// Interface thread, after the application object exists.
int startPaintingThreads(int threads);
// What a tool says when startPaintingThreads() answered 0, before it ends
// with _exit (the pool's teardown would wait for the threads it counts).
inline constexpr const char* kPaintingThreadsRefused =
    "The system refused to start the threads the painter needs. Close some programs and try again.";

}  // namespace quovary
