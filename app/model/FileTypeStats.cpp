// SPDX-License-Identifier: MIT
#include "model/FileTypeStats.h"

#include <QString>
#include <algorithm>

#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/Utf8.h"

namespace zizarer {
namespace {

// Builds the table of files and bytes per extension. insert() finds or creates the row for a
// node's lower-cased extension and adds to that row and to the totals; sort() then ranks pointers
// to the rows and returns copies, leaving the table itself unchanged apart from the overflow
// totals. Pure ASCII text, checked here, takes a short path around the Qt conversions.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The sort key of a row name: its NFC form in UTF-8, whose byte order is the
// code-point order.
std::string nfcKey(const std::string& name) {
    // ASCII text is already in NFC.
    if (isAscii(name)) {
        return name;
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

}  // namespace

std::string lowercasePathExtension(std::string_view name) {
    auto dot = name.rfind('.');
    // ".bashrc" has its only dot at 0 and gives no extension; "a.tar.gz" gives "gz". A name ending
    // in a dot also ends up with empty text.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string_view ext = name.substr(dot + 1);
    if (isAscii(ext)) {
        std::string out(ext);
        // Done by hand so that the result does not depend on the C locale.
        std::transform(out.begin(), out.end(), out.begin(), [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return out;
    }
    // A file name may hold bytes that are not valid UTF-8, so it is sanitized before Qt decodes
    // it.
    auto repaired = diskcore::utf8::sanitized(ext);
    return QString::fromUtf8(repaired.data(), static_cast<qsizetype>(repaired.size())).toLower().toStdString();
}

void FileTypeStats::insert(const diskcore::DiskNode& node, int64_t bytes) {
    std::string ext = lowercasePathExtension(node.name);
    diskcore::saturatingAddInPlace(totalBytes, bytes);
    totalFiles += 1;
    auto it = byExtension.find(ext);
    if (it == byExtension.end()) {
        FileTypeStat row;
        row.name = ext.empty() ? std::string("No extension") : "." + ext;
        row.ext = ext;
        row.kind = fileKind(ext);
        it = byExtension.emplace(ext, std::move(row)).first;
    }
    FileTypeStat& row = it->second;
    row.count += 1;
    diskcore::saturatingAddInPlace(row.bytes, bytes);
    // The test for an unset largestID lets an empty file become the largest of a new row, which
    // `bytes > 0` alone would prevent.
    if (!row.largestID || bytes > row.largestBytes) {
        row.largestID = node.id;
        row.largestBytes = bytes;
    }
}

std::vector<FileTypeStat> FileTypeStats::sort(int64_t limit) {
    struct Keyed {
        const FileTypeStat* row;
        std::string key;
    };
    std::vector<Keyed> rows;
    rows.reserve(byExtension.size());
    for (const auto& [ext, row] : byExtension) {
        // The key is worked out once per row here, not in each comparison.
        rows.push_back({&row, nfcKey(row.name)});
    }
    std::sort(rows.begin(), rows.end(), [](const Keyed& a, const Keyed& b) {
        if (a.row->bytes != b.row->bytes) {
            return a.row->bytes > b.row->bytes;
        }
        if (a.row->count != b.row->count) {
            return a.row->count > b.row->count;
        }
        return a.key < b.key;
    });
    // With 60 rows, a limit of 48 keeps 48 and sends 12 to the overflow; a limit of -1 keeps none
    // and sends all 60.
    size_t kept = static_cast<size_t>(std::clamp<int64_t>(limit, 0, static_cast<int64_t>(rows.size())));
    // Started from zero so that a repeated call does not add the same rows twice.
    overflowBytes = 0;
    overflowFiles = 0;
    for (size_t i = kept; i < rows.size(); ++i) {
        diskcore::saturatingAddInPlace(overflowBytes, rows[i].row->bytes);
        overflowFiles += rows[i].row->count;
    }
    std::vector<FileTypeStat> out;
    out.reserve(kept);
    for (size_t i = 0; i < kept; ++i) {
        out.push_back(*rows[i].row);
    }
    return out;
}

}  // namespace zizarer
