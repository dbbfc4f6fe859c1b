// SPDX-License-Identifier: MIT
#include "agentbridge/extension/AgentExtensionBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/archive/ZipWriter.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"

namespace agentbridge::AgentExtensionBuilder {
namespace {

using Object = AgentJSON::Object;

// Packs the MCP helper and a generated manifest into one extension archive. build checks the
// helper before it touches any folder, lays out an unpacked payload, then zips the same bytes from
// memory, so payload and archive hold the same content. The helper copy is never overwritten, so a
// directory that already holds one from an earlier run makes build fail. This constant is the
// largest helper accepted, 64 MiB, which bounds what is expected in memory.
constexpr off_t kMaximumHelperBytes = 64 * 1024 * 1024;

// Only the last path component is created, so build makes "payload" before "payload/server". An
// existing entry is accepted and keeps its mode.
void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw diskcore::EngineError::posix(errno, path);
    }
}

std::string readAll(int fd, const std::string& path) {
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw diskcore::EngineError::posix(errno, path);
        }
        if (n == 0) {
            return data;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
}

// A write may take only part of the data; the written bytes are dropped from the front and the
// rest is tried again. A result of 0 sets no errno, so it is reported as EIO instead of looping
// forever.
void writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw diskcore::EngineError::posix(n < 0 ? errno : EIO, path);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

// Both server paths must match the entry name "server/zizarer-mcp" that build gives the helper.
// ${__dirname} is written out literally, for the program that installs the extension to fill in.
AgentJSON manifest(const std::string& version) {
    return Object{
        {"manifest_version", "0.2"},
        {"name", "zizarer"},
        {"display_name", "Zizarer"},
        {"version", version},
        {"description", "Read local storage scans and prepare cleanup for review in Zizarer."},
        {"author", Object{{"name", "Zizarer"}}},
        {"server", Object{{"type", "binary"},
                          {"entry_point", "server/zizarer-mcp"},
                          {"mcp_config", Object{{"command", "${__dirname}/server/zizarer-mcp"},
                                                {"args", AgentJSON::Array{}},
                                                {"env", Object{}}}}}},
        {"tools_generated", true},
        {"compatibility", Object{{"platforms", AgentJSON::Array{"linux"}}}},
    };
}

std::string build(const std::string& helper, const std::string& directory,
                  const std::string& version) {
    // 1. The helper, read through one descriptor that never follows a link.
    diskcore::UniqueFd source(
        ::open(helper.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // The descriptor is tested first, so fstat never runs on a failed open. O_NONBLOCK keeps the
    // open from hanging on a FIFO, which S_ISREG then refuses. access asks whether this account
    // may run the path, while the mode test reads the opened file: 0644 & 0111 is 0 and is
    // refused.
    if (!source || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
        st.st_size > kMaximumHelperBytes || ::access(helper.c_str(), X_OK) != 0 ||
        (st.st_mode & 0111) == 0) {
        throw AgentSecurity::failure(
            "The bundled MCP helper is unavailable. Install a complete Zizarer build first.");
    }
    // 2., 3. The working folders.
    AgentSecurity::preparePrivateDirectory(directory);
    std::string payload = diskcore::paths::appending(directory, "payload");
    makeFolder(payload);
    makeFolder(diskcore::paths::appending(payload, "server"));
    // 4., 5. The copy, never over an existing file, then 0755.
    std::string binary = readAll(source.get(), helper);
    std::string copy = diskcore::paths::appending(payload, "server/zizarer-mcp");
    {
        diskcore::UniqueFd out(
            ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (!out) {
            throw diskcore::EngineError::posix(errno, copy);
        }
        writeAll(out.get(), binary, copy);
        // The mode given to open is narrowed by the umask; fchmod is not, so the result is exactly
        // 0755, and only once all bytes are written.
        if (::fchmod(out.get(), 0755) != 0) {
            throw diskcore::EngineError::posix(errno, copy);
        }
    }
    // 6., 7. The manifest, replacing any earlier one.
    std::string manifestText = manifest(version).encoded();
    std::string manifestPath = diskcore::paths::appending(payload, "manifest.json");
    {
        diskcore::UniqueFd out(::open(manifestPath.c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out) {
            throw diskcore::EngineError::posix(errno, manifestPath);
        }
        writeAll(out.get(), manifestText, manifestPath);
        // open applies its mode only to a file it creates, so a manifest left from before also
        // needs this to end up 0644.
        if (::fchmod(out.get(), 0644) != 0) {
            throw diskcore::EngineError::posix(errno, manifestPath);
        }
    }
    // 8. The archive: the payload's content at its root.
    std::string archive = diskcore::paths::appending(directory, "Zizarer.mcpb");
    // Every EngineError in this block, a failed open included, becomes the one packaging sentence,
    // while the earlier steps pass on their POSIX errors.
    try {
        diskcore::UniqueFd out(
            ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out) {
            throw diskcore::EngineError::posix(errno, archive);
        }
        diskcore::DosTime now = diskcore::dosTimeOf(static_cast<double>(std::time(nullptr)));
        // The writer takes over the descriptor, so out must not be used after this. Each entry is
        // finished before the next starts, and finish comes last to complete the archive.
        diskcore::ZipWriter zip(std::move(out));
        zip.startEntry("manifest.json", now, 0644);
        zip.write(manifestText);
        zip.finishEntry();
        zip.startEntry("server/zizarer-mcp", now, 0755);
        zip.write(binary);
        zip.finishEntry();
        zip.finish();
    } catch (const diskcore::EngineError&) {
        throw AgentSecurity::failure("Could not package the Claude Desktop extension.");
    }
    return archive;
}

}  // namespace agentbridge::AgentExtensionBuilder
