// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/LiveRemovalReport.h"

namespace diskcore {

const std::string& LiveRemovalReport::standardWarning() {
    static const std::string text =
        "Live file-allocation metadata estimate. Full-clone reference counts include copies "
        "outside this "
        "selection and scan; hard-link names count once. Modified clones with unidentified shared "
        "blocks "
        "remain uncertain. Local snapshots, open handles, directory metadata, concurrent writes "
        "and Trash "
        "can change actual volume space reclaimed; no files were removed.";
    return text;
}

namespace liveremovaljson {
namespace {

json::Json encodeTotals(const LiveRemovalTotals& totals) {
    json::Json object = json::Json::object();
    object["files"] = totals.files;
    object["sizeBytes"] = totals.sizeBytes;
    object["freesBytes"] = totals.freesBytes;
    object["heldElsewhereBytes"] = totals.heldElsewhereBytes;
    object["uncertainBytes"] = totals.uncertainBytes;
    return object;
}

LiveRemovalTotals decodeTotals(const json::Json& object) {
    if (!object.is_object()) {
        json::fail("totals", "is not an object");
    }
    LiveRemovalTotals totals;
    totals.files = json::requireInt64(object, "files");
    totals.sizeBytes = json::requireInt64(object, "sizeBytes");
    totals.freesBytes = json::requireInt64(object, "freesBytes");
    totals.heldElsewhereBytes = json::requireInt64(object, "heldElsewhereBytes");
    totals.uncertainBytes = json::requireInt64(object, "uncertainBytes");
    return totals;
}

const json::Json& requireElementObject(const json::Json& element, std::string_view what) {
    if (!element.is_object()) {
        json::fail(what, "is not an object");
    }
    return element;
}

}  // namespace

json::Json encode(const LiveRemovalReport& report) {
    json::Json object = json::Json::object();
    object["measuredAt"] = json::dateValue(report.measuredAt);
    object["elapsed"] = report.elapsed;
    json::Json paths = json::Json::array();
    for (const LiveRemovalPath& path : report.paths) {
        paths.push_back(
            {{"path", path.path}, {"kind", path.kind}, {"totals", encodeTotals(path.totals)}});
    }
    object["paths"] = std::move(paths);
    object["total"] = encodeTotals(report.total);
    object["missing"] = report.missing;
    json::Json nested = json::Json::array();
    for (const LiveRemovalNestedPath& entry : report.nested) {
        nested.push_back({{"path", entry.path}, {"within", entry.within}});
    }
    object["nested"] = std::move(nested);
    object["skippedEntries"] = report.skippedEntries;
    object["cloneMetadata"] = report.cloneMetadata;
    object["incomplete"] = report.incomplete;
    object["warning"] = report.warning;
    return object;
}

LiveRemovalReport decodeReport(const json::Json& value) {
    if (!value.is_object()) {
        json::fail("LiveRemovalReport", "is not an object");
    }
    LiveRemovalReport report;
    report.measuredAt = json::requireDate(value, "measuredAt");
    report.elapsed = json::requireDouble(value, "elapsed");
    for (const json::Json& element : json::requireArray(value, "paths")) {
        const json::Json& object = requireElementObject(element, "paths");
        report.paths.push_back({json::requireString(object, "path"),
                                json::requireString(object, "kind"),
                                decodeTotals(json::requireObject(object, "totals"))});
    }
    report.total = decodeTotals(json::requireObject(value, "total"));
    for (const json::Json& element : json::requireArray(value, "missing")) {
        report.missing.push_back(json::asString(element, "missing"));
    }
    for (const json::Json& element : json::requireArray(value, "nested")) {
        const json::Json& object = requireElementObject(element, "nested");
        report.nested.push_back(
            {json::requireString(object, "path"), json::requireString(object, "within")});
    }
    report.skippedEntries = json::requireInt64(value, "skippedEntries");
    report.cloneMetadata = json::requireBool(value, "cloneMetadata");
    report.incomplete = json::requireBool(value, "incomplete");
    report.warning = json::requireString(value, "warning");
    return report;
}

}  // namespace liveremovaljson
}  // namespace diskcore
