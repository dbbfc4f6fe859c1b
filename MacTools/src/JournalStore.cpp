// SPDX-License-Identifier: MIT
// Loading and saving the undo journal through the platform's file layer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "diskcore/foundation/Error.h"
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

std::string randomHex(size_t digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::random_device device;
    std::string out;
    while (out.size() < digits) {
        auto n = device();
        for (int i = 0; i < 8 && out.size() < digits; ++i, n >>= 4) out += kHex[n & 15];
    }
    return out;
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
    Descriptor dir(layer.openAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return {};
    std::string bytes;
    {
        Descriptor file(layer.openAt(dir.get(), kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status{};
        if (file.get() < 0 || layer.fstat(file.get(), status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<size_t>(status.st_size) > kMaximumJournalBytes) {
            return {};
        }
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = layer.read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {};
            if (n == 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            if (bytes.size() > kMaximumJournalBytes) return {};
        }
    }
    try {
        return Journal::decoded(bytes);
    } catch (const std::exception&) {
    }
    std::string stamp = isoDate(static_cast<int64_t>(::time(nullptr)));
    for (auto& c : stamp) {
        if (c == ':') c = '-';
    }
    std::string aside = "journal-unreadable-" + stamp + "-" + randomHex(8) + ".json";
    std::string path = folder + "/" + kJournalName;
    if (layer.renameAt(dir.get(), kJournalName, dir.get(), aside, RENAME_NOREPLACE) == 0) {
        layer.fsync(dir.get());
        m_warning = path + " could not be read, so it was kept as " + folder + "/" + aside +
                    ". Undo can't restore what it recorded.";
        std::fprintf(stderr, "warning: %s\n", m_warning->c_str());
        return {};
    }
    m_blocked = path + " can't be read or moved aside (" + diskcore::errnoDescription(errno) +
                "), so Zizarer changes nothing until it is moved or fixed.";
    std::fprintf(stderr, "warning: %s\n", m_blocked->c_str());
    return {};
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
    std::string temporary = ".journal-" + randomHex(12) + ".tmp";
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
