// SPDX-License-Identifier: MIT
#include "filename-search/service/ServiceLoop.h"

#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "filename-search/service/JsonReader.h"
#include "filename-search/service/LineReader.h"
#include "filename-search/service/Request.h"
#include "index/Mapping.h"

namespace quarry::service {

namespace {

// Receives nothing: a request line that is not a load never builds listings.
class DiscardNodes : public NodeSink {
public:
    void add(const NodeRecord&) override {}
};

// Forwards nodes to a loader; the request's "op" may come after them, so
// every request collects its nodes until the line is read.
class Collect : public NodeSink {
public:
    explicit Collect(const LoadLimits& limits) : m_loader(limits) {}
    void add(const NodeRecord& node) override { m_loader.add(node); }
    ScanLoader& loader() { return m_loader; }

private:
    ScanLoader m_loader;
};

// A write may take just part of the bytes, as on a pipe, so the loop drops what was taken and goes
// on until nothing is left. An interrupted call is tried again. On another error it returns false,
// and part of the bytes may already be out.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// Turns one request line into one reply without its newline. Bad JSON and engine errors become
// error replies, so the service carries on. The slot outlives the call: a load fills it and later
// searches read it.
std::string handle(LineReader& line, std::unique_ptr<Snapshot>& slot, const ServiceOptions& options) {
    Collect nodes(options.limits);
    Request request;
    try {
        request = readRequest(line, nodes);
    } catch (const JsonError& e) {
        return errorReply(e.text());
    }
    try {
        if (request.op == "search") {
            // The slot is empty before the first load and also after a load that threw.
            if (!slot) {
                return errorReply("Load a scan first");
            }
            return searchReply(slot->search(request.q, request.scope, homeFolder()));
        }
        if (request.op == "load") {
            // The old snapshot goes before the new one is built, so memory need not hold both. If
            // finish throws, the slot stays empty and searches are refused until a load succeeds.
            slot.reset();
            slot = nodes.loader().finish(request.root, homeFolder());
            // Hand what the load needed only for a moment back to the system.
            ::malloc_trim(0);
            return loadedReply();
        }
        return errorReply("Unknown operation");
    } catch (const diskcore::EngineError& e) {
        return errorReply(e.message());
    }
}

}  // namespace

std::string loadedReply() {
    return R"({"ok":true})";
}

std::string searchReply(const SearchReply& reply) {
    std::string out = R"({"hits":[)";
    bool first = true;
    for (const auto& [id, score] : reply.hits) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        // Doubled braces are fmt's escape for literal ones: id 5 with score 12 gives
        // {"id":5,"score":12}.
        fmt::format_to(std::back_inserter(out), R"({{"id":{},"score":{}}})", id, score);
    }
    fmt::format_to(std::back_inserter(out), R"(],"ok":true,"took_us":{}}})", reply.tookUs);
    return out;
}

std::string errorReply(std::string_view message) {
    std::string out = R"({"error":)";
    diskcore::JsonWriter::appendString(out, message, false);
    out.append(R"(,"ok":false})");
    return out;
}

// Answers lines in order, one reply line each. Returns 0 when there are no more lines or when
// reading or writing fails, and 1 when memory could not be mapped.
int runService(int inFd, int outFd, const ServiceOptions& options) {
    LineReader line(inFd, options.readBufferBytes);
    std::unique_ptr<Snapshot> slot;
    while (line.beginLine()) {
        std::string reply;
        try {
            reply = handle(line, slot, options);
        } catch (const MappingError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        // handle can stop partway through a line, for instance on bad JSON. The remainder must be
        // consumed here, or it would be taken for the next request.
        line.skipRest();
        // Checked before the reply is written, so a line that could not be read to its end gets no
        // answer.
        if (line.failed()) {
            break;
        }
        reply.push_back('\n');
        if (!writeAll(outFd, reply)) {
            break;
        }
    }
    slot.reset();
    return 0;
}

}  // namespace quarry::service
