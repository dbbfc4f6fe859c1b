// SPDX-License-Identifier: MIT
// Loading and saving the undo journal through the platform's file layer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"
#include "mactools/Engine.h"

namespace mactools {

namespace {

constexpr const char* kJournalName = "journal.json";
constexpr size_t kMaximumJournalBytes = 64u << 20;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// A temporary of the journal's save that did not finish: this form, or
// ".journal-" + 12 upper-case hexadecimal digits + ".tmp" as earlier
// versions named it.
bool isJournalTemporary(std::string_view entry) {
    if (diskcore::files::temporaryStem(entry) == std::string_view(kJournalName))
        return true;
    constexpr std::string_view kPrefix = ".journal-", kSuffix = ".tmp";
    if (entry.size() != kPrefix.size() + 12 + kSuffix.size() || !entry.starts_with(kPrefix) ||
        !entry.ends_with(kSuffix)) {
        return false;
    }
    for (char c : entry.substr(kPrefix.size(), 12)) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Creates `path` and its missing parents (0700); one call when it exists.
// Returns 0 or an errno.
int createFolders(diskcore::FileLayer& layer, const std::string& path) {
    if (layer.mkdirAt(AT_FDCWD, path, 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return ENOENT;
    if (int error = createFolders(layer, path.substr(0, slash))) return error;
    if (layer.mkdirAt(AT_FDCWD, path, 0700) == 0 || errno == EEXIST) return 0;
    return errno;
}

}  // namespace

std::string Engine::journalPath() { return m_platform.places().journalFolder + "/" + kJournalName; }

Journal Engine::loadJournal() {
    m_blocked.reset();
    auto& layer = m_platform.fileLayer();
    auto folder = m_platform.places().journalFolder;
    const std::string path = folder + "/" + kJournalName;
    auto block = [&](int error) {
        m_blocked = path + " can't be read or moved aside (" + diskcore::errnoDescription(error) +
                    "), so Zizarer changes nothing until it is moved or fixed.";
        std::fprintf(stderr, "warning: %s\n", m_blocked->c_str());
        return Journal{};
    };
    Descriptor dir(layer.openAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        // No folder, or a file on the way to it: there is no journal.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return block(errno);
    }
    auto file =
        diskcore::files::readStoredFile(layer, dir.get(), kJournalName, kMaximumJournalBytes);
    if (file.missing())
        return {};
    // Out of descriptors or memory, or changed in place meanwhile: the file
    // may be sound, so it stays where it is.
    if (file.isTransient())
        return block(diskcore::files::faultErrno(file));
    if (file.ok()) {
        try {
            return Journal::decoded(file.bytes);
        } catch (const std::exception&) {
        }
    }
    // Undecodable, or not readable as the journal at all (no permission, a
    // symbolic link, a FIFO, over the size bound): recorded undo data may
    // stand behind the name, so it is kept, never silently replaced.
    file.fd.reset();
    if (auto aside = diskcore::files::setAsideUnreadable(layer, dir.get(), kJournalName)) {
        m_warning = path + " could not be read, so it was kept as " + folder + "/" + *aside +
                    ". Undo can't restore what it recorded.";
        std::fprintf(stderr, "warning: %s\n", m_warning->c_str());
        return {};
    }
    return block(errno);
}

bool Engine::save(const Journal& journal) {
    if (m_blocked) return false;
    auto& layer = m_platform.fileLayer();
    auto folder = m_platform.places().journalFolder;
    auto fail = [&](int error) {
        m_blocked = "Could not save the undo journal: " + diskcore::errnoDescription(error) +
                    ". No further changes will be made.";
        return false;
    };
    if (int error = createFolders(layer, folder)) return fail(error);
    Descriptor dir(layer.openAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return fail(errno);
    std::string bytes = journal.encoded();
    diskcore::files::sweepStaleEntries(layer, dir.get(), isJournalTemporary);
    std::string temporary =
        "." + std::string(kJournalName) + ".tmp-" + diskcore::files::temporarySuffix();
    Descriptor file(layer.openAt(dir.get(), temporary,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return fail(errno);
    auto abandon = [&](int error) {
        ::close(file.release());
        layer.unlinkAt(dir.get(), temporary, 0);
        return fail(error);
    };
    if (diskcore::writeFully(layer, file.get(), bytes.data(), bytes.size()) != 0) return abandon(errno);
    if (layer.fsync(file.get()) != 0) return abandon(errno);
    if (::close(file.release()) != 0) return abandon(errno);
    if (layer.renameAt(dir.get(), temporary, dir.get(), kJournalName, 0) != 0) return abandon(errno);
    if (layer.fsync(dir.get()) != 0) return fail(errno);
    return true;
}

}  // namespace mactools
