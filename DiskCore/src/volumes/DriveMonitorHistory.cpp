// SPDX-License-Identifier: MIT
#include "diskcore/volumes/DriveMonitorHistory.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/JsonWriter.h"

namespace diskcore {

namespace {

// Keeps the record behind drive monitoring: ingest() compares each reading with a baseline per
// drive and with the reading before it, and returns events for large drops and changed pressure
// levels. The reading before it is held in latest, so ingest() copies that before replacing it.
// encoded() and decoded() carry the record to JSON and back. decoded() applies no limits, so
// boundPersistedData() has to follow it; that call also drops the baselines, and the first reading
// after a restore sets new ones.
constexpr std::string_view kDomain = "DriveMonitorHistory";

template <typename T>
void keepLast(std::vector<T>& items, std::size_t limit) {
    // New items are appended at the end, so the oldest go first: five items with a limit of 3 lose
    // the first two.
    if (items.size() > limit) {
        items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
    }
}

// The valid capacities of `reading`, the first of each id only.
std::vector<DriveCapacity> validUnique(const std::vector<DriveCapacity>& reading) {
    std::vector<DriveCapacity> valid;
    std::unordered_set<std::string> seen;
    for (const DriveCapacity& drive : reading) {
        // Validity is tested first, so an invalid entry does not claim its id and a later valid
        // one with the same id still gets in.
        if (drive.isValid() && seen.insert(drive.id).second) {
            valid.push_back(drive);
        }
    }
    return valid;
}

// Free space and pressure are those of the new reading, not of the baseline it was compared with.
DriveSpaceEvent event(DriveSpaceEvent::Kind kind, const DriveCapacity& drive, Date date,
                      int64_t dropped) {
    return DriveSpaceEvent{Uuid::random(),  date,    drive.id,        drive.name, kind,
                           drive.freeBytes, dropped, drive.pressure()};
}

void writeCapacity(JsonWriter& out, const DriveCapacity& drive) {
    out.beginObject()
        .field("id", drive.id)
        .field("name", drive.name)
        .field("mountPoint", drive.mountPoint)
        .field("totalBytes", drive.totalBytes)
        .field("freeBytes", drive.freeBytes);
    // An unknown value leaves the key out, and readCapacity() reads it as optional.
    if (drive.usedBytes) {
        out.field("usedBytes", *drive.usedBytes);
    }
    out.endObject();
}

DriveCapacity readCapacity(const json::Json& object) {
    // readArray() has checked its items already, but the values under "baselines" come here
    // directly.
    if (!object.is_object()) {
        json::fail("capacity", "is not an object");
    }
    return DriveCapacity{json::requireString(object, "id"), json::requireString(object, "name"),
                         json::requireString(object, "mountPoint"),
                         json::requireInt64(object, "totalBytes"),
                         json::requireInt64(object, "freeBytes"),
                         json::optionalInt64(object, "usedBytes")};
}

template <typename T, typename Read>
std::vector<T> readArray(const json::Json& object, std::string_view key, Read read) {
    std::vector<T> items;
    for (const json::Json& item : json::requireArray(object, key)) {
        if (!item.is_object()) {
            json::fail(key, "holds a value that is not an object");
        }
        items.push_back(read(item));
    }
    return items;
}

}  // namespace

// These texts go into the stored history and must match those in kindNamed(), or decoded() rejects
// the whole record.
std::string_view DriveSpaceEvent::toString(Kind kind) {
    return kind == Kind::spaceDropped ? "spaceDropped" : "pressureChanged";
}

std::optional<DriveSpaceEvent::Kind> DriveSpaceEvent::kindNamed(std::string_view raw) {
    if (raw == "spaceDropped") {
        return Kind::spaceDropped;
    }
    if (raw == "pressureChanged") {
        return Kind::pressureChanged;
    }
    return std::nullopt;
}

// A reading with no valid drive creates no events, but it still empties latest and the baselines.
std::vector<DriveSpaceEvent> DriveMonitorHistory::ingest(const std::vector<DriveCapacity>& reading,
                                                         Date date,
                                                         const DriveMonitorSettings& settings) {
    std::vector<DriveCapacity> valid = validUnique(reading);
    std::unordered_map<std::string, DriveCapacity> previous;
    for (const DriveCapacity& drive : latest) {
        previous.emplace(drive.id, drive);
    }
    latest = valid;
    std::unordered_set<std::string> ids;
    for (const DriveCapacity& drive : valid) {
        ids.insert(drive.id);
    }
    // A drive missing from one reading loses its baseline, so on its return it starts afresh and
    // what changed in between is not reported as a drop.
    std::erase_if(baselines, [&](const auto& entry) { return !ids.count(entry.first); });

    std::vector<DriveSpaceEvent> created;
    if (!valid.empty()) {
        // The lower limits keep a threshold of zero from firing on every reading, since an
        // unchanged drive has a difference of 0 and 0 >= 0 holds. A percentage that is NaN or
        // infinite becomes 1.
        const int64_t bytesThreshold = std::max<int64_t>(settings.thresholdBytes, 1);
        const double percentThreshold = std::isfinite(settings.thresholdPercent)
                                            ? std::max(settings.thresholdPercent, 0.01)
                                            : 1.0;
        for (const DriveCapacity& drive : valid) {
            if (!settings.enabled || !drive.monitoringIdentityVerified() ||
                settings.excludedDriveIDs.count(drive.id)) {
                // For a disabled, unverified or excluded drive the baseline follows every reading,
                // so when monitoring starts later, the space lost until then is not reported. No
                // point is recorded either.
                baselines[drive.id] = drive;
                continue;
            }
            points.push_back({date, drive.id, drive.freeBytes});
            auto baseline = baselines.find(drive.id);
            // A first sighting has nothing to compare with, and a changed total makes the old free
            // figure no longer comparable. Both only set the baseline, though the point above is
            // kept.
            if (baseline == baselines.end() || baseline->second.totalBytes != drive.totalBytes) {
                baselines[drive.id] = drive;
                continue;
            }
            const DriveCapacity& base = baseline->second;
            // Both readings are valid, so the difference stays in range.
            const int64_t diff = base.freeBytes - drive.freeBytes;
            const int64_t dropped = std::max<int64_t>(diff, 0);
            // With a total of 1000, a baseline of 400 free and 380 now, 20 were dropped, which is
            // 2 percent. A gain in free space counts as 0.
            const double percent =
                static_cast<double>(dropped) / static_cast<double>(drive.totalBytes) * 100.0;
            // Either threshold is enough. Moving the baseline to this reading keeps the same drop
            // from being reported again, and the event already carries the pressure, so the
            // pressure check is skipped.
            if (diff >= bytesThreshold || percent >= percentThreshold) {
                created.push_back(event(DriveSpaceEvent::Kind::spaceDropped, drive, date, dropped));
                baseline->second = drive;
                continue;
            }
            auto before = previous.find(drive.id);
            // Compared with the previous reading rather than the baseline, which may be many
            // readings old; otherwise one change of level would be reported again on each reading
            // until the baseline moved.
            if (before != previous.end() && before->second.totalBytes == drive.totalBytes &&
                before->second.pressure() != drive.pressure()) {
                created.push_back(
                    event(DriveSpaceEvent::Kind::pressureChanged, drive, date, dropped));
            }
            const int64_t reference =
                before != previous.end() ? before->second.freeBytes : base.freeBytes;
            // The baseline moves only when space was gained since the previous reading, so slow
            // losses add up. With a threshold of 5 bytes and the percentage not reached, a
            // baseline of 100 stays at a reading of 97, and 94 then reports a drop of 6. Had 98
            // followed 97 instead, the baseline would have become 98.
            if (drive.freeBytes > reference) {
                baseline->second = drive;
            }
        }
    }
    events.insert(events.end(), created.begin(), created.end());
    keepLast(events, eventLimit);
    keepLast(points, pointLimit);
    return created;
}

// The next ingest() then only sets a starting point for each drive; events can come from the one
// after. Recorded events and points stay.
void DriveMonitorHistory::resetBaselines() {
    baselines.clear();
    latest.clear();
}

void DriveMonitorHistory::boundPersistedData() {
    keepLast(events, eventLimit);
    keepLast(points, pointLimit);
    // Stored text may hold invalid or repeated capacities, which decoded() lets through. They are
    // removed before the cut, so they take no places from usable ones.
    latest = validUnique(latest);
    if (latest.size() > restoredCapacityLimit) {
        latest.resize(restoredCapacityLimit);
    }
    // Without this, space used while nothing was monitoring would be reported as one sudden drop
    // at the first reading.
    baselines.clear();
}

std::string DriveMonitorHistory::encoded() const {
    JsonWriter out;
    out.beginObject().key("events").beginArray();
    for (const DriveSpaceEvent& e : events) {
        out.beginObject()
            .field("id", e.id.text())
            .field("timestamp", e.timestamp.secondsSinceReferenceDate)
            .field("driveID", e.driveID)
            .field("driveName", e.driveName)
            .field("kind", DriveSpaceEvent::toString(e.kind))
            .field("freeBytes", e.freeBytes)
            .field("droppedBytes", e.droppedBytes)
            .field("pressure", toString(e.pressure))
            .endObject();
    }
    out.endArray().key("points").beginArray();
    for (const DriveSpacePoint& p : points) {
        out.beginObject()
            .field("timestamp", p.timestamp.secondsSinceReferenceDate)
            .field("driveID", p.driveID)
            .field("freeBytes", p.freeBytes)
            .endObject();
    }
    out.endArray().key("latest").beginArray();
    for (const DriveCapacity& drive : latest) {
        writeCapacity(out, drive);
    }
    out.endArray().key("baselines").beginObject();
    for (const auto& [id, drive] : baselines) {
        out.key(id);
        writeCapacity(out, drive);
    }
    out.endObject().endObject();
    return out.takeText();
}

DriveMonitorHistory DriveMonitorHistory::decoded(std::string_view text) {
    try {
        const json::Json root = json::parse(text);
        if (!root.is_object()) {
            json::fail("history", "is not an object");
        }
        DriveMonitorHistory history;
        history.events = readArray<DriveSpaceEvent>(root, "events", [](const json::Json& o) {
            DriveSpaceEvent e;
            std::optional<Uuid> id = Uuid::parse(json::requireString(o, "id"));
            std::optional<DriveSpaceEvent::Kind> kind =
                DriveSpaceEvent::kindNamed(json::requireString(o, "kind"));
            std::optional<DrivePressure> pressure =
                drivePressure(json::requireString(o, "pressure"));
            // One unknown value rejects the whole history rather than just its event; DriveMonitor
            // then starts with an empty one and a load warning.
            if (!id || !kind || !pressure) {
                json::fail("events", "holds an unknown identifier, kind or pressure");
            }
            e.id = *id;
            e.timestamp = json::requireDate(o, "timestamp");
            e.driveID = json::requireString(o, "driveID");
            e.driveName = json::requireString(o, "driveName");
            e.kind = *kind;
            e.freeBytes = json::requireInt64(o, "freeBytes");
            e.droppedBytes = json::requireInt64(o, "droppedBytes");
            e.pressure = *pressure;
            return e;
        });
        history.points = readArray<DriveSpacePoint>(root, "points", [](const json::Json& o) {
            return DriveSpacePoint{json::requireDate(o, "timestamp"),
                                   json::requireString(o, "driveID"),
                                   json::requireInt64(o, "freeBytes")};
        });
        history.latest = readArray<DriveCapacity>(root, "latest", readCapacity);
        for (const auto& [id, value] : json::requireObject(root, "baselines").items()) {
            history.baselines[id] = readCapacity(value);
        }
        return history;
    } catch (const EngineError& error) {
        // Gives EngineErrors from parsing and field checks one domain and code while keeping their
        // message; other exceptions pass through unchanged.
        throw EngineError(std::string(kDomain), 1, error.message());
    }
}

}  // namespace diskcore
