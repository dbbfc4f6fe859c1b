// SPDX-License-Identifier: MIT
#include "diskcore/history/SavedScanSnapshot.h"

#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/scan/ScanJson.h"
#include "scan/ScanJsonReader.h"

namespace diskcore {

namespace rd = scanjson::reader;

// Turns a saved scan into one JSON object and back. encode() writes the id, the save time and the
// scan, then adds an optional field only when it holds a value. decode() takes the fields in
// whatever order they come, ignores keys it does not know, and checks at the end that the three
// required ones were seen. An absent optional and a null one both decode to no value, so what
// encode() leaves out comes back unset.
std::string SavedScanSnapshot::encode() const {
    JsonWriter out;
    out.beginObject();
    out.field("id", id.text());
    out.field("savedAt", savedAt.secondsSinceReferenceDate);
    out.key("scan");
    scanjson::write(out, scan);
    if (fileIndexVersion) {
        out.field("fileIndexVersion", *fileIndexVersion);
    }
    if (fullTreeVersion) {
        out.field("fullTreeVersion", *fullTreeVersion);
    }
    if (archivalWarning) {
        out.field("archivalWarning", *archivalWarning);
    }
    out.endObject();
    return out.takeText();
}

SavedScanSnapshot SavedScanSnapshot::decode(std::string_view json) {
    // simdjson reads a little past the end of its input, which a string_view does not allow for,
    // hence the padded copy. The copy and the parser must both outlive the walk, because on-demand
    // values point into them.
    simdjson::padded_string padded(json);
    rd::od::parser parser;
    return rd::withObject(parser, padded, [](rd::od::object& object) {
        SavedScanSnapshot record;
        rd::Required required;
        for (auto result : object) {
            rd::od::field field = rd::check(std::move(result));
            std::string_view k = rd::key(field);
            rd::od::value v = field.value();
            if (k == "id") {
                rd::requireNotNull(v, k);
                auto id = Uuid::parse(rd::readString(v, k));
                if (!id) {
                    json::fail(k, "is not a UUID");
                }
                record.id = *id;
                required.mark(0);
            } else if (k == "savedAt") {
                rd::requireNotNull(v, k);
                record.savedAt = Date{rd::readDouble(v, k)};
                required.mark(1);
            } else if (k == "scan") {
                rd::requireNotNull(v, k);
                rd::od::object scanObject = rd::readObject(v, k);
                // On-demand parsing only moves forward, so the nested scan has to be read here,
                // before the loop asks for the next field.
                record.scan = rd::readScanResult(scanObject);
                required.mark(2);
            } else if (k == "fileIndexVersion") {
                // Resetting first lets the last of several equal keys decide: a 1 followed by a
                // null ends as no value.
                record.fileIndexVersion.reset();
                if (!rd::isNull(v))
                    record.fileIndexVersion = rd::readInt64(v, k);
            } else if (k == "fullTreeVersion") {
                record.fullTreeVersion.reset();
                if (!rd::isNull(v))
                    record.fullTreeVersion = rd::readInt64(v, k);
            } else if (k == "archivalWarning") {
                record.archivalWarning.reset();
                if (!rd::isNull(v))
                    record.archivalWarning = std::string(rd::readString(v, k));
            }
        }
        // The numbers given to mark() are positions in this list, so the two must change together.
        required.expect({"id", "savedAt", "scan"});
        return record;
    });
}

}  // namespace diskcore
