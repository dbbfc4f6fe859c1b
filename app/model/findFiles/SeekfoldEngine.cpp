// SPDX-License-Identifier: MIT
#include "model/findFiles/SeekfoldEngine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "model/findFiles/SeekfoldRequests.h"

namespace zizarer {

namespace {

// Answers filename searches through one child process that is kept between calls. A search makes
// sure a child runs, streams the scan to it when that child has not loaded this identity, then
// writes one query line and reads one reply line. An exception anywhere on that path ends in
// disconnect(), which drops the child, the loaded identity and the buffered bytes together, so the
// three cannot disagree. Faults of the child travel as HelperFault, so that search() can lengthen
// the wait before the next launch, and leave it as plain engine errors.
diskcore::EngineError failure(const char* message) { return diskcore::EngineError(SeekfoldEngine::kDomain, 1, message); }

// A failure of the helper itself (it died, hung or wrote garbage), as opposed
// to a refusal it answered properly.
struct HelperFault {
    diskcore::EngineError error;
};

}  // namespace

SeekfoldEngine::SeekfoldEngine(std::optional<std::string> binary, Options options)
    : m_binary(binary ? *binary : defaultBinary()), m_options(options) {}

SeekfoldEngine::~SeekfoldEngine() { disconnect(); }

std::string SeekfoldEngine::defaultBinary() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "quarryd";
    }
    return (self.parent_path() / "quarryd").string();
}

FilenameSearchReply SeekfoldEngine::search(const diskcore::SharedScan& scan, const std::string& identity,
                                           const std::string& query, int64_t scope,
                                           const diskcore::CancellationToken& cancel) {
    try {
        // Inside the try on purpose: a token that is already cancelled also stops the running
        // child.
        cancel.throwIfCancelled();
        connect(cancel);
        // An empty m_loaded differs from every string, so a fresh child gets the scan even for an
        // empty identity.
        if (m_loaded != identity) {
            seekfold::encodeLoad(*scan, [&](std::string_view piece) { writeAll(piece, cancel); });
            // The load has a reply of its own. It must be taken off the stream here, or the search
            // below would read it as its result.
            readReply(cancel);
            m_loaded = identity;
        }
        writeAll(seekfold::encodeSearch(query, scope), cancel);
        FilenameSearchReply reply = readReply(cancel);
        cancel.throwIfCancelled();
        m_backoff = 0;
        return reply;
    } catch (const HelperFault& fault) {
        // Must come before disconnect(), which resets the m_process that noteFailure() tests.
        noteFailure(true);
        disconnect();
        throw fault.error;
    } catch (...) {
        noteFailure(false);
        disconnect();
        throw;
    }
}

void SeekfoldEngine::noteFailure(bool helperFault) {
    if (!helperFault || !m_process) {
        return;
    }
    // With the defaults, faults within 60 seconds of each launch give waits of 1, 2, 4, 8, 16, 30
    // and 30 seconds; a fault 90 seconds after launch sets the wait to 0.
    if (diskcore::monotonicSeconds() - m_launchedAt < m_options.backoffWindow) {
        m_backoff = m_backoff <= 0 ? m_options.backoffUnit : std::min(m_backoff * 2, m_options.backoffLimit);
    } else {
        m_backoff = 0;
    }
}

void SeekfoldEngine::connect(const diskcore::CancellationToken& cancel) {
    if (m_process && m_process->isRunning()) {
        return;
    }
    disconnect();
    // A folder can pass the X_OK test too, hence the second check.
    if (::access(m_binary.c_str(), X_OK) != 0 || !std::filesystem::is_regular_file(m_binary)) {
        throw failure(kMissing);
    }
    if (m_backoff > 0) {
        // m_backoff itself is not used up by waiting, so a cancelled wait starts again in full at
        // the next search.
        double until = diskcore::monotonicSeconds() + m_backoff;
        while (diskcore::monotonicSeconds() < until) {
            cancel.throwIfCancelled();
            ::usleep(20000);
        }
    }
    cancel.throwIfCancelled();
    m_process = diskcore::HelperProcess::launch(m_binary);
    m_launchedAt = diskcore::monotonicSeconds();
    ++m_launches;
}

void SeekfoldEngine::writeAll(std::string_view bytes, const diskcore::CancellationToken& cancel) {
    if (!m_process || m_process->input() < 0) {
        throw failure(kDisconnected);
    }
    while (!bytes.empty()) {
        cancel.throwIfCancelled();
        // Waits in slices so a cancellation reaches a helper that stopped
        // reading.
        pollfd fd{m_process->input(), POLLOUT, 0};
        int ready = ::poll(&fd, 1, 100);
        if (ready < 0 && errno != EINTR) {
            throw HelperFault{failure(kStopped)};
        }
        // A timeout and an interrupted poll both go round again, which looks at the token.
        if (ready <= 0) {
            continue;
        }
        if (fd.revents & (POLLERR | POLLHUP)) {
            throw HelperFault{failure(kStopped)};
        }
        ssize_t n = ::write(m_process->input(), bytes.data(), std::min<size_t>(bytes.size(), 65536));
        // A write may take only part of the bytes. The rest stays in the view for the next round,
        // as does everything after EINTR or EAGAIN.
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            // EPIPE: the helper is gone (SIGPIPE is ignored).
            throw HelperFault{failure(kStopped)};
        }
    }
}

FilenameSearchReply SeekfoldEngine::readReply(const diskcore::CancellationToken& cancel) {
    if (!m_process || m_process->output() < 0) {
        throw failure(kDisconnected);
    }
    // One deadline for the whole reply; bytes that trickle in do not extend it.
    const double deadline = diskcore::monotonicSeconds() + m_options.replyTimeout;
    char chunk[65536];
    while (true) {
        cancel.throwIfCancelled();
        // The buffer is searched before reading, as an earlier read may have brought more than one
        // line. From "A\nB" this decodes "A" and keeps "B".
        size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            FilenameSearchReply reply;
            try {
                reply = FilenameSearchReply::decode(std::string_view(m_buffer).substr(0, end));
            } catch (const diskcore::EngineError& error) {
                throw HelperFault{error};
            }
            m_buffer.erase(0, end + 1);
            // A proper refusal is thrown as a plain engine error, so it adds no back-off, though
            // search() still stops the child.
            if (!reply.ok) {
                throw diskcore::EngineError(kDomain, 1, reply.error ? *reply.error : std::string(kFailed));
            }
            return reply;
        }
        // No line feed is buffered at this point, so the size is that of one unfinished line.
        if (m_buffer.size() > m_options.maximumLineBytes) {
            throw HelperFault{failure(kReadFailed)};
        }
        if (diskcore::monotonicSeconds() >= deadline) {
            throw HelperFault{failure(kTimedOut)};
        }
        pollfd fd{m_process->output(), POLLIN, 0};
        int ready = ::poll(&fd, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0) {
            throw HelperFault{failure(kReadFailed)};
        }
        // Hang-up flags are not tested: read() first delivers what the child wrote before it
        // ended, then returns 0.
        ssize_t n = ::read(m_process->output(), chunk, sizeof chunk);
        if (n == 0) {
            throw HelperFault{failure(kStopped)};
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            throw HelperFault{failure(kReadFailed)};
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

void SeekfoldEngine::disconnect() {
    if (m_process) {
        m_process->stop(m_options.killGrace);
        m_process.reset();
    }
    m_loaded.reset();
    // A half line from the old child would otherwise become the start of the next child's first
    // reply.
    m_buffer.clear();
}

}  // namespace zizarer
