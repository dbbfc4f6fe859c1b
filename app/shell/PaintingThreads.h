// SPDX-License-Identifier: MIT
// The threads Qt's raster painter shares out its large fills to, started
// once at launch and kept.
#pragma once

namespace zizarer {

// Qt's raster painter cuts a large fill, blend or image conversion into
// segments, runs them on QThreadPool::globalInstance() and waits on a
// semaphore until every segment is done; only a painter that runs on one of
// that pool's own threads paints alone. A pool thread that the system
// refuses to start (RLIMIT_NPROC, address space) takes its segment with it,
// and the painting thread, the interface thread included, waits forever.
// The pool starts threads when painting needs them and ends them after 30
// idle seconds, so a long scan that takes the last threads leaves the next
// large paint hanging.
//
// prepare() makes the pool start all its threads at launch, before the
// application's own work needs any, and keep them: count() of them, with
// stacks of 1 MiB (a fill needs little), never expiring. From then on
// painting starts no thread. Call once on the interface thread, after the
// application object exists and before the first window paints. Does not
// wait: the threads start while the caller goes on. Answers how many of
// them the system let start: with none, every large paint would wait
// forever, and the caller ends with kRefusedNotice instead of painting.
struct PaintingThreads {
    static constexpr const char* kRefusedNotice =
        "The system refused to start the threads Zizarer paints with. Close some programs and try again.";

    static int prepare();
    // The cores, at most eight; for an account whose RLIMIT_NPROC is finite
    // (root ignores it), a quarter of what the limit leaves beyond sixteen,
    // at least one, so that the work keeps the threads it needs.
    static int count();
};

}  // namespace zizarer
