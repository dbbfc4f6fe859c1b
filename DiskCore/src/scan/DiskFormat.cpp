// SPDX-License-Identifier: MIT
#include "diskcore/scan/DiskFormat.h"

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <unistd.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {
namespace {

// Formats `number` with exactly `digits` fraction digits in `locale`,
// rounding half to even. Formatters are kept per thread and locale.
std::string formatNumber(double number, int digits, const char* locale) {
    // The cache is thread_local, so it needs no lock and no formatter is shared between threads.
    // Locale and digit count together form the key, because the digit settings live in the
    // formatter itself.
    thread_local std::map<std::string, std::unique_ptr<icu::NumberFormat>> cache;
    std::string cacheKey = std::string(locale) + "#" + std::to_string(digits);
    auto it = cache.find(cacheKey);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale where = (locale && *locale) ? icu::Locale(locale) : icu::Locale::getDefault();
        std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
        // If ICU can't supply a formatter, the number is still printed, with plain C formatting
        // and no grouping. Nothing is cached then, so the next call tries ICU again.
        if (U_FAILURE(status) || !format) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", digits, number);
            return text;
        }
        format->setMinimumFractionDigits(digits);
        format->setMaximumFractionDigits(digits);
        format->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
        format->setGroupingUsed(true);
        it = cache.emplace(cacheKey, std::move(format)).first;
    }
    icu::UnicodeString text;
    it->second->format(number, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Divides by 1024 until the value is below 1024 or the unit is EiB. Bytes get no fraction, larger
// units one digit that stays even when zero: in an English locale 1536 gives 1.5 KiB and 2048
// gives 2.0 KiB. The minus sign is U+2212, not an ASCII hyphen.
std::string binaryText(int64_t value, const char* locale) {
    static const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    bool negative = value < 0;
    // Negating as unsigned keeps the smallest int64_t valid: its magnitude, 9223372036854775808,
    // has no signed form.
    uint64_t magnitude = negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int unit = 0;
    double shown = static_cast<double>(magnitude);
    if (magnitude >= 1024) {
        shown = static_cast<double>(magnitude) / 1024.0;
        unit = 1;
        while (shown >= 1024.0 && unit < 6) {
            shown /= 1024.0;
            ++unit;
        }
    }
    std::string out = negative ? "\u2212" : "";
    out += formatNumber(shown, unit == 0 ? 0 : 1, locale);
    out += ' ';
    out += kUnits[unit];
    return out;
}

// The decimal file style: bytes below 1000, then KB with no fraction, MB
// with one and larger units with two, trailing zeros dropped.
std::string decimalText(int64_t value, const char* locale) {
    static const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    if (value == 0) {
        return "Zero KB";
    }
    bool negative = value < 0;
    uint64_t magnitude = negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        return sign + formatNumber(static_cast<double>(magnitude), 0, locale) + (magnitude == 1 ? " byte" : " bytes");
    }
    double shown = static_cast<double>(magnitude) / 1000.0;
    int unit = 0;
    // The limit is 999.5, not 1000, because KB has no fraction: 999500 bytes is 999.5 KB, which
    // would round to 1000 KB, so it becomes 0.9995 and prints as 1 MB. The unit bound stops at EB,
    // the last entry.
    while (shown >= 999.5 && unit < 5) {
        shown /= 1000.0;
        ++unit;
    }
    int digits = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    std::string text = formatNumber(shown, digits, locale);
    // Drop trailing zeros of the fraction (and a lone separator).
    if (digits > 0) {
        // For 2.50 the end moves back to 2.5; for 3.00 it passes both zeros and then the
        // separator, leaving 3. Whole KB values skip this step, since 500 must keep its zeros.
        size_t end = text.size();
        while (end > 0 && text[end - 1] == '0') --end;
        if (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
        text.resize(end);
    }
    return sign + text + " " + kUnits[unit];
}

// The number after `label` on its line of a small /proc file, read with
// one read: these files hold a few hundred bytes, and a stream would cost
// more than the reading.
std::optional<uint64_t> readField(const char* file, const char* label) {
    // The file is read once into this buffer, so a label beyond the first 4096 bytes counts as
    // absent.
    char text[4096];
    const UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    if (n <= 0) {
        return std::nullopt;
    }
    const std::string_view wanted(label);
    std::string_view rest(text, static_cast<size_t>(n));
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.starts_with(wanted)) {
            line.remove_prefix(wanted.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            uint64_t value = 0;
            const auto [next, failure] =
                std::from_chars(line.data(), line.data() + line.size(), value);
            // Parsing stops at the first non-digit, so a unit after the number is ignored. A line
            // without a number, or with one too large for 64 bits, gives nullopt.
            return failure == std::errc() ? std::optional<uint64_t>(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string DiskFormat::bytes(int64_t value, bool binaryUnits, const char* locale) {
    return binaryUnits ? binaryText(value, locale) : decimalText(value, locale);
}

std::string DiskFormat::bytes(int64_t value) {
    // Without a stored preference the decimal style is used.
    bool binary = DefaultsStore::standard().boolValue("binaryStorageUnits").value_or(false);
    return bytes(value, binary, "");
}

// The kernel counts from the start of the process, so the reads of one stretch of work are the
// difference between two readings, as DiskReadMetric::bytesRead computes it.
std::optional<uint64_t> ProcessMemory::diskReadBytes() { return readField("/proc/self/io", "read_bytes:"); }

// The second number in statm is the resident set in pages, hence the page size: 1000 pages of 4096
// bytes give 4096000.
std::optional<uint64_t> ProcessMemory::residentBytes() {
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) {
        return std::nullopt;
    }
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? std::optional<uint64_t>(resident * static_cast<uint64_t>(page)) : std::nullopt;
}

// Asks glibc to hand free heap memory back to the system. With another C library the method does
// nothing.
void ProcessMemory::returnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

std::optional<uint64_t> ProcessMemory::peakResidentBytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
        return std::nullopt;
    }
    // Linux reports ru_maxrss in units of 1024 bytes.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

std::optional<uint64_t> DiskReadMetric::bytesRead(std::optional<uint64_t> start, std::optional<uint64_t> end) {
    // A missing reading or a counter that went backwards gives no result; the unsigned subtraction
    // would otherwise wrap to a huge number.
    if (!start || !end || *end < *start) {
        return std::nullopt;
    }
    return *end - *start;
}

std::optional<double> DiskReadMetric::megabytesPerSecond(std::optional<uint64_t> bytes, double elapsed) {
    // Zero, negative, infinite and NaN times are refused before the division. A megabyte here is
    // 1000000 bytes, so 250000000 bytes in 2 seconds give 125.
    if (!bytes || !std::isfinite(elapsed) || elapsed <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*bytes) / 1000000.0 / elapsed;
}

}  // namespace diskcore
