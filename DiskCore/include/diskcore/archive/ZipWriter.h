// SPDX-License-Identifier: MIT
// A streaming ZIP writer: deflate entries in ZIP64 form into a seekable file.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// MS-DOS date and time fields of an entry (two-second resolution).
struct DosTime {
    uint16_t time = 0;
    uint16_t date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00:00
};

// DOS fields of a UTC epoch time; 1980-01-01 00:00:00 outside 1980-2107.
DosTime dosTimeOf(double epochSeconds);

// Writes entries one after another into `fd` (a regular file opened for
// writing at offset 0, owned by the writer). Each local header declares
// version 4.5 and carries a ZIP64 extra field whose sizes, like the CRC-32,
// are filled in when the entry finishes, so an entry may exceed 4 GiB. The
// central directory mirrors that (sizes in a ZIP64 field, the header offset
// too when it does not fit 32 bits); the end records take their ZIP64 forms
// only when a count, size or offset does not fit. Entries are deflated
// (method 8) at the given level and stored as regular files with the given
// Unix permissions. Every failure throws EngineError: POSIX with the errno
// for file errors, domain "ZipWriter" for compressor errors; the writer is
// unusable afterwards. Not thread-safe.
class ZipWriter {
public:
    explicit ZipWriter(UniqueFd fd, int level = 6);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void startEntry(std::string_view name, DosTime time, uint32_t unixMode = 0644);
    void write(std::string_view data);
    void finishEntry();
    // Writes the central directory and the end records, then closes the file.
    void finish();

private:
    struct Entry {
        std::string name;
        DosTime time;
        uint32_t unixMode = 0;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t uncompressed = 0;
        uint64_t headerOffset = 0;
    };

    static std::string centralHeader(const Entry& entry);
    std::string endRecords(uint64_t centralStart, uint64_t centralEnd) const;
    void deflateInput(const char* data, size_t size, int flush);
    void emit(std::string_view bytes);
    void flushBuffer();
    void pwriteAll(const void* data, size_t size, uint64_t offset);

    UniqueFd m_fd;
    int m_level;
    z_stream m_stream{};
    bool m_streamReady = false;
    std::vector<Entry> m_entries;
    std::string m_buffer;
    uint64_t m_flushed = 0;  // bytes already in the file
    std::vector<unsigned char> m_deflated;
};

}  // namespace diskcore
