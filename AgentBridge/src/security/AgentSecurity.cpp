// SPDX-License-Identifier: MIT
#include "agentbridge/security/AgentSecurity.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace agentbridge::AgentSecurity {
namespace {

// Keeps the agent's files and names private to one account: it picks the data and socket folders,
// creates and checks them, writes and reads policy text, and makes random identities and hashes. A
// save goes through preparePrivateDirectory, then a temporary file that is renamed over the
// target. A load reads the file and then refuses one that another account owns or that group or
// others can access. Socket paths come from runtimeDirectory, with a hash suffix for an agent
// folder other than the default. No state is kept between calls; problems are thrown, mostly
// through failure.
constexpr const char* kPrivateFolderMessage =
    "The agent directory must belong to your account and be private (0700).";

// lstat does not follow a link, so a symbolic link to a private folder fails S_ISDIR. The mask 077
// covers group and others: 0700 passes, while 0750 leaves 050 and is refused.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string defaultDirectory() {
    return diskcore::paths::standardized(directory());
}

// The socket folder for a suffix ("" for the default agent folder).
std::string socketFolder(std::string_view suffix) {
    // For user 1000 and suffix "-ab" this gives /run/user/1000/zizarer-ab, or
    // /tmp/zizarer-agent-1000-ab. The shared /tmp needs the user number in the name to keep
    // accounts apart.
    std::string folder = runtimeDirectory();
    if (folder == "/tmp") {
        folder.append("/zizarer-agent-").append(std::to_string(::getuid()));
    } else {
        folder.append("/zizarer");
    }
    folder.append(suffix);
    return folder;
}

// Works upwards first, so each missing parent exists before its child is made, and new parents get
// 0700 too. Anything already at the path ends the recursion, even a plain file;
// preparePrivateDirectory judges the final folder afterwards.
void createMissing(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        return;
    }
    std::string parent(diskcore::paths::parent(folder));
    if (!parent.empty() && parent != folder) {
        createMissing(parent);
    }
    // EEXIST is accepted because another process may create the folder between the lstat and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw diskcore::EngineError::posix(errno, folder);
    }
    // The umask may have taken bits away, never added them; 0700 exactly.
}

// Asks for the folder entry changed by a rename to reach the disk. Errors are ignored, as the new
// file is already in place by then.
void fsyncFolder(const std::string& folder) {
    diskcore::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        ::fsync(fd.get());
    }
}

}  // namespace

// Domain and code are the same for each failure made here, so callers can tell them apart by
// message alone.
diskcore::EngineError failure(std::string message) {
    return diskcore::EngineError(std::string(kErrorDomain), 1, std::move(message));
}

std::string directory() {
    // A relative or empty XDG_DATA_HOME is ignored and ~/.local/share used instead.
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data == '/' ? std::string(data)
                                            : diskcore::paths::appending(
                                                  diskcore::paths::homeDirectory(), ".local/share");
    return diskcore::paths::appending(base, "Zizarer/Agent Bridge");
}

// Tries XDG_RUNTIME_DIR, then /run/user/<uid>, and takes the first that passes isPrivateFolder.
// The result /tmp is the signal socketFolder tests for.
std::string runtimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        std::string path = diskcore::paths::standardized(runtime);
        if (isPrivateFolder(path)) {
            return path;
        }
    }
    std::string perUser = "/run/user/" + std::to_string(::getuid());
    if (isPrivateFolder(perUser)) {
        return perUser;
    }
    return "/tmp";
}

std::string socketPath() {
    return socketFolder("") + "/agent.sock";
}

std::string socketPath(std::string_view folder) {
    std::string standardized = diskcore::paths::standardized(folder);
    if (standardized == defaultDirectory()) {
        return socketPath();
    }
    std::string suffix = "-";
    // Sixteen hex digits keep the suffix at 17 characters however long the folder is, which
    // matters because socket addresses have a length limit.
    suffix.append(hash(standardized), 0, 16);
    return socketFolder(suffix) + "/agent.sock";
}

// An existing folder is not repaired: wrong owner or mode throws. Parents are created if missing
// but not checked.
void preparePrivateDirectory(const std::string& folder) {
    createMissing(folder);
    if (!isPrivateFolder(folder)) {
        throw failure(kPrivateFolderMessage);
    }
}

void saveText(std::string_view text, const std::string& file) {
    std::string folder(diskcore::paths::parent(file));
    preparePrivateDirectory(folder.empty() ? "." : folder);
    if (text.size() > kMaximumPolicyBytes) {
        throw failure("Agent policy reached its storage limit.");
    }
    std::string name = ".";
    // The temporary file sits beside the target, so the rename stays within one file system and
    // readers see the old or the new content, not a part.
    name.append(randomUUID()).append(".tmp");
    std::string temporary = diskcore::paths::appending(folder, name);
    diskcore::UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw failure("Cannot save agent policy.");
    }
    // Declared after the open succeeded, so a name that O_EXCL refused is not removed. After a
    // successful rename the temporary name is gone and the unlink finds nothing.
    struct Cleanup {
        const std::string& path;
        ~Cleanup() { ::unlink(path.c_str()); }
    } cleanup{temporary};
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw failure("Cannot save agent policy.");
        }
        written += static_cast<size_t>(n);
    }
    // The content is flushed before the rename, so the final name does not point at data still
    // waiting to be written.
    if (::fsync(fd.get()) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
        throw failure("Cannot commit agent policy.");
    }
    fsyncFolder(folder.empty() ? "." : folder);
}

void save(const AgentJSON& value, const std::string& file) {
    saveText(value.encoded(), file);
}

std::string loadText(const std::string& file) {
    namespace files = diskcore::files;
    files::StoredFile stored =
        files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, file, kMaximumPolicyBytes);
    switch (stored.fault) {
        case files::StoredFileFault::none:
            break;
        case files::StoredFileFault::cannotOpen:
            throw failure("Agent policy is unavailable.");
        case files::StoredFileFault::readFailed:
        case files::StoredFileFault::changed:
            throw failure("Cannot read agent policy.");
        case files::StoredFileFault::tooLarge:
            if (stored.status.st_size >= 0 &&
                static_cast<uint64_t>(stored.status.st_size) <= kMaximumPolicyBytes) {
                throw failure("Agent policy is too large.");
            }
            [[fallthrough]];
        default:
            throw failure("Agent policy must be a private regular file.");
    }
    if (stored.status.st_uid != ::getuid() || (stored.status.st_mode & 077) != 0) {
        throw failure("Agent policy must be a private regular file.");
    }
    return std::move(stored.bytes);
}

AgentJSON load(const std::string& file) {
    return AgentJSON::decode(loadText(file));
}

std::string randomToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw failure("Could not create secure session identity.");
    }
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string token;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
        // Bits are taken six at a time from the top. 32 bytes are 256 bits: 42 characters use 252,
        // and the last 4 are shifted left by 2 to make the 43rd. Older bits falling off the top of
        // the 32-bit value have already been used.
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            token.push_back(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0) {
        token.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
    }
    return token;
}

// SHA-256 as 64 lowercase hex digits, the form validHash accepts; uppercase digits fail there.
std::string hash(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

bool validHash(std::string_view text) noexcept {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string randomUUID() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        throw failure("Could not create secure session identity.");
    }
    // Sets the version 4 and variant bits of a random UUID: b[8] = 0xFF becomes 0xBF. The other
    // 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xF]);
    }
    return out;
}

}  // namespace agentbridge::AgentSecurity
