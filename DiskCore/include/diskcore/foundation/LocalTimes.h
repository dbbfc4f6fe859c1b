// SPDX-License-Identifier: MIT
// Local date-times read as mktime() reads them, many at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace diskcore {

// mktime() reads the time zone again on every call (a status of its file),
// which is most of its cost. A LocalTimes reads the zone once, when it is
// made (tzset), keeps the few offsets from UTC it met, and answers a time
// with one of them when localtime_r() turns the result back into the very
// same fields, which makes it the time mktime() gives. Only a time of no
// known offset, a time the zone skips and fields out of range go through
// mktime() itself. In a repeated hour either of the two times may be given,
// as with mktime(). Not thread-safe: one per thread; the zone stays as it was
// read for the object's life.
class LocalTimes {
public:
    LocalTimes();

    // The Unix seconds of the local time `fields` (read with tm_isdst −1),
    // and `fields` normalized as mktime() normalizes them (31 April becomes
    // 1 May). nullopt when mktime() answers −1.
    std::optional<int64_t> secondsOf(struct tm& fields);

private:
    static constexpr size_t kOffsets = 4;
    std::array<int64_t, kOffsets> m_offsets{};  // local minus UTC, in seconds
    size_t m_known = 0;
    size_t m_replace = 0;
};

}  // namespace diskcore
