// SPDX-License-Identifier: MIT
#include "diskcore/archive/ZipWriter.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "diskcore/foundation/Error.h"

namespace diskcore {

namespace {

// Streams a ZIP archive to a descriptor, deflating each entry and then going back to fill in its
// checksum and sizes. The calls go startEntry, write as often as needed, and finishEntry for one
// entry after another, then finish once to append the directory and close the descriptor. Output
// gathers in one buffer; the flushed count plus the buffer's size is the current archive position,
// from which header offsets are taken. Entries keep their sizes in ZIP64 fields however small they
// are.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kVersion45 = 45;
// The high byte 3 names Unix as the host, which tells readers to take the file mode from the upper
// half of the external attributes.
constexpr uint16_t kMadeByUnix = (3 << 8) | kVersion45;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;
constexpr size_t kBufferBytes = 256 * 1024;
// Offsets inside a local header.
constexpr uint64_t kCrcOffset = 14;
constexpr uint64_t kLocalFixedBytes = 30;

// ZIP numbers are little-endian. Shifting bytes out gives that order on any host: 0x0102 becomes
// 02 01.
void put16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void put64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

EngineError compressorError(int code) {
    return EngineError("ZipWriter", 1, "the compressor failed (zlib error " +
                                                     std::to_string(code) + ")");
}

}  // namespace

DosTime dosTimeOf(double epochSeconds) {
    DosTime dos;
    // 1980-01-01 and 2108-01-01 bound the DOS date range.
    if (!(epochSeconds >= 315532800.0 && epochSeconds < 4354819200.0)) {
        // NaN fails both comparisons and so ends here too, with the default DosTime.
        return dos;
    }
    time_t seconds = static_cast<time_t>(std::floor(epochSeconds));
    struct tm civil {};
    if (!gmtime_r(&seconds, &civil)) {
        return dos;
    }
    // Seconds are stored in steps of two: 13:45:31 UTC gives 13 << 11 | 45 << 5 | 15 = 28079,
    // which reads back as 13:45:30.
    dos.time = static_cast<uint16_t>((civil.tm_hour << 11) | (civil.tm_min << 5) | (civil.tm_sec / 2));
    // Years count from 1980 and months from 1: 2024-03-05 gives 44 << 9 | 3 << 5 | 5 = 22629.
    dos.date = static_cast<uint16_t>(((civil.tm_year + 1900 - 1980) << 9) | ((civil.tm_mon + 1) << 5) | civil.tm_mday);
    return dos;
}

ZipWriter::ZipWriter(UniqueFd fd, int level) : m_fd(std::move(fd)), m_level(level) {
    // emit appends before it checks the size, so the spare 4096 bytes absorb a small overrun
    // without reallocating.
    m_buffer.reserve(kBufferBytes + 4096);
    m_deflated.resize(64 * 1024);
}

ZipWriter::~ZipWriter() {
    if (m_streamReady) {
        deflateEnd(&m_stream);
    }
}

void ZipWriter::flushBuffer() {
    size_t done = 0;
    while (done < m_buffer.size()) {
        ssize_t n = ::write(m_fd.get(), m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EngineError::posix(errno);
        }
        // write may accept only part of the data, so the loop carries on from what was taken.
        done += static_cast<size_t>(n);
    }
    // Moves together with the clearing below, so the sum of flushed and buffered bytes still gives
    // the archive position.
    m_flushed += m_buffer.size();
    m_buffer.clear();
}

void ZipWriter::emit(std::string_view bytes) {
    m_buffer.append(bytes);
    if (m_buffer.size() >= kBufferBytes) {
        flushBuffer();
    }
}

// pwrite leaves the file position alone, so later flushes still append at the end. Offsets count
// from the start of the archive, so the descriptor must be seekable and the archive must begin at
// file offset 0.
void ZipWriter::pwriteAll(const void* data, size_t size, uint64_t offset) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd.get(), bytes + done, size - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EngineError::posix(errno);
        }
        done += static_cast<size_t>(n);
    }
}

void ZipWriter::startEntry(std::string_view name, DosTime time, uint32_t unixMode) {
    Entry entry;
    entry.name = name;
    entry.time = time;
    entry.unixMode = unixMode;
    // Taken before the header is emitted, so it points at the header's first byte.
    entry.headerOffset = m_flushed + m_buffer.size();
    entry.crc = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
    std::string header;
    put32(header, kLocalHeader);
    put16(header, kVersion45);
    put16(header, 0);  // flags
    put16(header, kDeflate);
    put16(header, time.time);
    put16(header, time.date);
    put32(header, 0);       // CRC-32, filled in later
    put32(header, kMax32);  // sizes live in the ZIP64 field
    put32(header, kMax32);
    put16(header, static_cast<uint16_t>(name.size()));
    // Length of the whole extra field: 4 bytes of tag and length plus two 8-byte sizes.
    put16(header, 20);
    header.append(name);
    put16(header, kZip64Extra);
    put16(header, 16);
    put64(header, 0);  // uncompressed size, filled in later
    put64(header, 0);  // compressed size, filled in later
    emit(header);
    if (!m_streamReady) {
        // Negative window bits select raw deflate data without the zlib wrapper, as ZIP requires.
        // The stream is set up once and only reset for later entries.
        int status = deflateInit2(&m_stream, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (status != Z_OK) {
            throw compressorError(status);
        }
        m_streamReady = true;
    } else {
        deflateReset(&m_stream);
    }
    // write and finishEntry work on the last element, so an entry must have been started before
    // either is called.
    m_entries.push_back(std::move(entry));
}

void ZipWriter::deflateInput(const char* data, size_t size, int flush) {
    Entry& entry = m_entries.back();
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_stream.avail_in = static_cast<uInt>(size);
    while (true) {
        m_stream.next_out = m_deflated.data();
        m_stream.avail_out = static_cast<uInt>(m_deflated.size());
        int status = deflate(&m_stream, flush);
        // Z_BUF_ERROR is not treated as a failure: it only means no progress was possible, for
        // example when the previous round had exactly filled the output.
        if (status == Z_STREAM_ERROR) {
            throw compressorError(status);
        }
        size_t produced = m_deflated.size() - m_stream.avail_out;
        entry.compressed += produced;
        emit(std::string_view(reinterpret_cast<const char*>(m_deflated.data()), produced));
        // A full output block may mean more is waiting inside zlib, so ordinary input is done only
        // when it is used up and room is left over. Finishing goes on until zlib reports the
        // stream's end.
        if (flush == Z_FINISH ? status == Z_STREAM_END
                              : (m_stream.avail_in == 0 && m_stream.avail_out != 0)) {
            break;
        }
    }
}

void ZipWriter::write(std::string_view data) {
    Entry& entry = m_entries.back();
    // zlib's avail_in is an unsigned int, so large input is split: 2.5 GiB goes in as steps of 1,
    // 1 and 0.5 GiB.
    constexpr size_t kStep = 1u << 30;
    while (!data.empty()) {
        size_t step = std::min(data.size(), kStep);
        entry.crc = static_cast<uint32_t>(
            crc32_z(entry.crc, reinterpret_cast<const Bytef*>(data.data()), step));
        entry.uncompressed += step;
        deflateInput(data.data(), step, Z_NO_FLUSH);
        data.remove_prefix(step);
    }
}

void ZipWriter::finishEntry() {
    deflateInput(nullptr, 0, Z_FINISH);
    // The local header may still be in the buffer. Patching the file first would let a later flush
    // overwrite the real values with the zero placeholders.
    flushBuffer();
    const Entry& entry = m_entries.back();
    std::string crc;
    put32(crc, entry.crc);
    pwriteAll(crc.data(), crc.size(), entry.headerOffset + kCrcOffset);
    std::string sizes;
    put64(sizes, entry.uncompressed);
    put64(sizes, entry.compressed);
    // Skips the fixed header, the name and the extra field's tag and length. For "a.txt" with its
    // header at 100, the sizes go to 100 + 30 + 5 + 4 = 139 and the CRC to 114.
    pwriteAll(sizes.data(), sizes.size(),
              entry.headerOffset + kLocalFixedBytes + entry.name.size() + 4);
}

std::string ZipWriter::centralHeader(const Entry& entry) {
    // Like the local header, every entry keeps its sizes in the ZIP64 field.
    std::string extra;
    // 0xFFFFFFFF itself is the marker for "see the ZIP64 field", so an offset of exactly that
    // value must move there too.
    bool bigOffset = entry.headerOffset >= kMax32;
    put64(extra, entry.uncompressed);
    put64(extra, entry.compressed);
    if (bigOffset) {
        put64(extra, entry.headerOffset);
    }
    std::string header;
    put32(header, kCentralHeader);
    put16(header, kMadeByUnix);
    put16(header, kVersion45);
    put16(header, 0);
    put16(header, kDeflate);
    put16(header, entry.time.time);
    put16(header, entry.time.date);
    put32(header, entry.crc);
    put32(header, kMax32);
    put32(header, kMax32);
    put16(header, static_cast<uint16_t>(entry.name.size()));
    // Comes to 20 bytes, or 28 when the offset is included.
    put16(header, static_cast<uint16_t>(extra.size() + 4));
    put16(header, 0);  // comment
    put16(header, 0);  // disk
    put16(header, 0);  // internal attributes
    // Octal 0100000 marks a regular file; mode 0644 gives 0x81A4 in the upper 16 bits.
    put32(header, (0100000u | entry.unixMode) << 16);
    put32(header, bigOffset ? kMax32 : static_cast<uint32_t>(entry.headerOffset));
    header.append(entry.name);
    put16(header, kZip64Extra);
    put16(header, static_cast<uint16_t>(extra.size()));
    header.append(extra);
    return header;
}

std::string ZipWriter::endRecords(uint64_t centralStart, uint64_t centralEnd) const {
    uint64_t centralSize = centralEnd - centralStart;
    uint64_t count = m_entries.size();
    // The limits are reached at the marker values themselves, so 65535 entries already need the
    // ZIP64 records while 65534 do not.
    bool zip64 = count >= kMax16 || centralSize >= kMax32 || centralStart >= kMax32;
    std::string end;
    if (zip64) {
        put32(end, kZip64End);
        // Counts the bytes after this field: the record's 56 less 12 for the signature and the
        // size itself.
        put64(end, 44);
        put16(end, kMadeByUnix);
        put16(end, kVersion45);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, centralSize);
        put64(end, centralStart);
        put32(end, kZip64Locator);
        put32(end, 0);
        // The ZIP64 end record directly follows the directory, so the directory's end is where
        // that record starts.
        put64(end, centralEnd);
        put32(end, 1);
    }
    put32(end, kEndOfCentral);
    put16(end, 0);
    put16(end, 0);
    put16(end, zip64 ? kMax16 : static_cast<uint16_t>(count));
    put16(end, zip64 ? kMax16 : static_cast<uint16_t>(count));
    put32(end, zip64 ? kMax32 : static_cast<uint32_t>(centralSize));
    put32(end, zip64 ? kMax32 : static_cast<uint32_t>(centralStart));
    put16(end, 0);
    return end;
}

void ZipWriter::finish() {
    // Must be read before the first directory header is emitted, since the end records give it as
    // the directory's start.
    uint64_t centralStart = m_flushed + m_buffer.size();
    for (const Entry& entry : m_entries) {
        emit(centralHeader(entry));
    }
    emit(endRecords(centralStart, m_flushed + m_buffer.size()));
    flushBuffer();
    // Ownership is given up before closing, so the destructor of m_fd cannot close the same number
    // again. The result of close is checked because a delayed write error may first show up there.
    int fd = m_fd.release();
    if (::close(fd) != 0 && errno != EINTR) {
        throw EngineError::posix(errno);
    }
}

}  // namespace diskcore
