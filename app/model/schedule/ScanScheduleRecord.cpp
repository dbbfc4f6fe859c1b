// SPDX-License-Identifier: MIT
#include "model/schedule/ScanScheduleRecord.h"

#include <QByteArray>
#include <algorithm>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Json.h"
#include "model/AppLog.h"
#include "model/SettingWrite.h"
#include "model/schedule/ScheduleModule.h"

namespace zizarer {

namespace ScanScheduleIntervals {

// Turns the schedule record into JSON text and back, and keeps that text under one settings key.
// Reading is strict: the small helpers throw on a missing or mistyped member, decode turns each
// such throw into no record, and load replaces no record with the initial one. One bad field
// therefore discards the whole schedule, the approved folder included, rather than leaving it half
// read. The member names are spelled separately in encode and decode and must stay equal on both
// sides.
std::optional<ScanScheduleInterval> fromRaw(int64_t minutes) {
    for (ScanScheduleInterval interval : all) {
        if (rawValue(interval) == minutes) {
            return interval;
        }
    }
    return std::nullopt;
}

std::string title(ScanScheduleInterval interval) {
    // Without this case the hourly choice would read "Every 60 minutes".
    if (interval == ScanScheduleInterval::hourly) {
        return "Every hour";
    }
    return "Every " + std::to_string(rawValue(interval)) + " minutes";
}

}  // namespace ScanScheduleIntervals

namespace {

using diskcore::json::Json;

// A missing key and an explicit null both give a null pointer, so optional members treat them
// alike. The pointer leads into `object` and lasts only as long as it does.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A present, non-null member of the right kind, or a throw.
const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        throw std::invalid_argument(key);
    }
    return *value;
}

// Numbers and strings are not converted: a stored 1 is an error, not true.
bool boolean(const Json& value) {
    if (!value.is_boolean()) {
        throw std::invalid_argument("boolean");
    }
    return value.get<bool>();
}

double number(const Json& value) {
    if (!value.is_number()) {
        throw std::invalid_argument("number");
    }
    return value.get<double>();
}

// Reads device and inode numbers, which take the full unsigned 64-bit range, so the integer forms
// are tried first and never pass through a double, which is exact only up to 2^53. Negative
// numbers reach the throw at the end.
uint64_t whole(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>();
    }
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        return static_cast<uint64_t>(value.get<int64_t>());
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The round trip through an integer detects fractions: 2049.0 comes back equal and is
        // accepted, while 2049.5 comes back as 2049 and is refused.
        if (d >= 0 && d == static_cast<double>(static_cast<uint64_t>(d))) {
            return static_cast<uint64_t>(d);
        }
    }
    throw std::invalid_argument("whole number");
}

// An absent time is a normal state and gives none, but a present one of the wrong type throws and
// so voids the whole record.
std::optional<diskcore::Date> date(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    return diskcore::Date{number(*value)};
}

}  // namespace

std::string ScanScheduleRecord::encode() const {
    Json object = Json::object();
    object["enabled"] = enabled;
    object["interval"] = ScanScheduleIntervals::rawValue(interval);
    if (folder) {
        // Wraps the folder's bytes without copying them, so this view must not outlive the string.
        // Base64 is needed because the bookmark may hold bytes that are not valid JSON text.
        QByteArray bookmark = QByteArray::fromRawData(folder->bookmark.data(), static_cast<qsizetype>(folder->bookmark.size()));
        object["folder"] = Json{{"path", folder->path},
                                {"bookmark", bookmark.toBase64().toStdString()},
                                {"device", folder->device},
                                {"inode", folder->inode},
                                {"allowProtectedFolder", folder->allowProtectedFolder}};
    }
    // Leaving out unset members keeps "never set" apart from a stored value: an empty requireIdle
    // reads back empty, not as false.
    if (nextRun) object["nextRun"] = nextRun->secondsSinceReferenceDate;
    if (lastRun) object["lastRun"] = lastRun->secondsSinceReferenceDate;
    if (lastResult) object["lastResult"] = *lastResult;
    if (pendingStartedAt) object["pendingStartedAt"] = pendingStartedAt->secondsSinceReferenceDate;
    if (requireIdle) object["requireIdle"] = *requireIdle;
    if (idleMinutes) object["idleMinutes"] = *idleMinutes;
    return diskcore::json::dump(object, false);
}

std::optional<ScanScheduleRecord> ScanScheduleRecord::decode(const std::string& text) {
    try {
        Json object = Json::parse(text);
        if (!object.is_object()) {
            return std::nullopt;
        }
        ScanScheduleRecord record;
        record.enabled = boolean(required(object, "enabled"));
        const Json& interval = required(object, "interval");
        // A float is refused even when whole, so 15.0 is not a valid interval although 15 is.
        if (!interval.is_number_integer()) {
            return std::nullopt;
        }
        auto parsed = ScanScheduleIntervals::fromRaw(interval.get<int64_t>());
        if (!parsed) {
            return std::nullopt;
        }
        record.interval = *parsed;
        if (const Json* folder = member(object, "folder")) {
            if (!folder->is_object()) {
                return std::nullopt;
            }
            // Filled separately and moved into the record only once its five members have been
            // read.
            ScanScheduleFolder value;
            const Json& path = required(*folder, "path");
            const Json& bookmark = required(*folder, "bookmark");
            if (!path.is_string() || !bookmark.is_string()) {
                return std::nullopt;
            }
            value.path = path.get<std::string>();
            // By default Qt skips invalid Base64 characters, which would yield a silently altered
            // bookmark; this option reports an error instead.
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(bookmark.get<std::string>()),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                return std::nullopt;
            }
            value.bookmark = decoded.decoded.toStdString();
            value.device = whole(required(*folder, "device"));
            value.inode = whole(required(*folder, "inode"));
            value.allowProtectedFolder = boolean(required(*folder, "allowProtectedFolder"));
            record.folder = std::move(value);
        }
        record.nextRun = date(object, "nextRun");
        record.lastRun = date(object, "lastRun");
        record.pendingStartedAt = date(object, "pendingStartedAt");
        if (const Json* result = member(object, "lastResult")) {
            if (!result->is_string()) {
                return std::nullopt;
            }
            record.lastResult = result->get<std::string>();
        }
        if (const Json* idle = member(object, "requireIdle")) {
            record.requireIdle = boolean(*idle);
        }
        // Unlike the interval, fractions are accepted here and cut toward zero, so 12.7 becomes
        // 12.
        if (const Json* minutes = member(object, "idleMinutes")) {
            if (!minutes->is_number()) {
                return std::nullopt;
            }
            // A double beyond int64's range has no integer value; any huge
            // number still ends at the limits the schedule clamps to.
            record.idleMinutes = static_cast<int64_t>(std::clamp(minutes->get<double>(), -1e9, 1e9));
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ScanScheduleRecord ScanScheduleRecord::load(const diskcore::DefaultsStore& defaults) {
    try {
        auto text = defaults.stringValue(kKey);
        // The size is checked before parsing, so an oversized text costs no JSON work. A text of
        // exactly the maximum is still decoded.
        if (!text || text->size() > kMaximumBytes) {
            return {};
        }
        // Text that does not decode falls back without a log entry; only an exception while
        // reading is logged.
        return decode(*text).value_or(ScanScheduleRecord{});
    } catch (const std::exception&) {
        logFailure(lcSchedule, "Could not read the recurring scan settings");
        return {};
    }
}

bool ScanScheduleRecord::save(diskcore::DefaultsStore& defaults) const {
    return writeSetting(defaults, kKey, encode());
}

}  // namespace zizarer
