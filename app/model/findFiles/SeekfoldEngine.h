// SPDX-License-Identifier: MIT
// The application's client of the filename search service quarryd.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "diskcore/process/HelperProcess.h"
#include "model/findFiles/FilenameSearchService.h"

namespace zizarer {

// The client's limits; the defaults are the application's.
struct SeekfoldOptions {
    double replyTimeout = 120;       // seconds from the end of a write
    double killGrace = 1.0;          // SIGTERM to SIGKILL
    size_t maximumLineBytes = 1 << 20;  // reply bytes without a line feed
    double backoffUnit = 1.0;        // the first back-off wait
    double backoffLimit = 30.0;
    double backoffWindow = 60.0;     // failures this soon after a launch back off
};

// Keeps one quarryd child, sends it the whole scan once per scan identity
// and then one search line per query, and reads one reply line per request.
// Any failure or cancellation stops the child (input closed, SIGTERM, SIGKILL
// a second later, always reaped), so the next search starts a fresh helper
// and loads the scan again.
//
// A helper that dies, times out or cannot be read within a minute of its
// launch makes the next launch wait 1, 2, 4 … 30 seconds (cancellable), so a
// crashing helper does not reload a big scan on every keystroke; a good
// search ends the back-off, and a reply with "ok" false restarts at once.
//
// Not thread-safe: one thread at a time (the model's serial worker). The
// destructor stops the helper.
class SeekfoldEngine final : public FilenameSearchService {
public:
    static constexpr const char* kDomain = "SeekfoldEngine";
    static constexpr const char* kMissing = "Filename search helper is missing. Build Zizarer with make.";
    static constexpr const char* kDisconnected = "Filename search disconnected.";
    static constexpr const char* kTimedOut = "Filename search timed out. Try again.";
    static constexpr const char* kReadFailed = "Could not read filename search results.";
    static constexpr const char* kStopped = "Filename search stopped. Try again.";
    static constexpr const char* kFailed = "Filename search failed.";

    using Options = SeekfoldOptions;

    // `binary` absent: quarryd beside the running executable.
    explicit SeekfoldEngine(std::optional<std::string> binary = std::nullopt, Options options = {});
    ~SeekfoldEngine() override;

    // The folder of /proc/self/exe joined with "quarryd".
    static std::string defaultBinary();

    FilenameSearchReply search(const diskcore::SharedScan& scan, const std::string& identity,
                               const std::string& query, int64_t scope,
                               const diskcore::CancellationToken& cancel) override;

    // The running helper's pid, -1 without one. For tests and tools.
    pid_t helperPid() const { return m_process ? m_process->pid() : -1; }
    int launchCount() const { return m_launches; }
    // The wait before the next launch (0 when none).
    double backoff() const { return m_backoff; }

private:
    void connect(const diskcore::CancellationToken& cancel);
    void writeAll(std::string_view bytes, const diskcore::CancellationToken& cancel);
    FilenameSearchReply readReply(const diskcore::CancellationToken& cancel);
    void disconnect();
    // Called with the failure that stopped the helper.
    void noteFailure(bool helperFault);

    std::string m_binary;
    Options m_options;
    std::unique_ptr<diskcore::HelperProcess> m_process;
    std::string m_buffer;
    std::optional<std::string> m_loaded;
    double m_launchedAt = 0;
    double m_backoff = 0;
    int m_launches = 0;
};

}  // namespace zizarer
