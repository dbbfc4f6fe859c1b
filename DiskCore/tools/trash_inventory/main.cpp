// SPDX-License-Identifier: MIT
// trash_inventory: what the user's Trash holds on every local volume,
// measured as the application measures it, with the owner's excluded folders.
//
//   trash_inventory [--json]
//
// Prints each Trash folder, each item (where it came from, when it was
// deleted, its allocated bytes), the total and the skipped count; paths are
// escaped like a JSON string's text, so a name cannot forge a line.
// Exit codes: 0 measured, 1 the home Trash could not be measured (the
// sentence on standard error), 2 bad arguments.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/trash/TrashInventory.h"

using namespace diskcore;

namespace {

struct Options {
    bool json = false;
};

std::vector<std::string> excludedFolders() {
    std::vector<std::string> folders;
    if (auto value = DefaultsStore::standard().value("excludedFolders"); value && value->is_array()) {
        for (const auto& entry : *value) {
            if (entry.is_string()) {
                folders.push_back(entry.get<std::string>());
            }
        }
    }
    return folders;
}

// Standard output in large writes: an inventory of a hundred thousand
// items is several megabytes of text.
class Output {
public:
    ~Output() { flush(); }
    std::string& text() { return m_text; }
    void maybeFlush() {
        if (m_text.size() >= kChunk) {
            flush();
        }
    }
    void flush() {
        std::fwrite(m_text.data(), 1, m_text.size(), stdout);
        m_text.clear();
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    std::string m_text;
};

// "YYYY-MM-DDThh:mm:ss" in local time.
std::string_view localTime(Date date, char (&text)[32]) {
    time_t seconds = static_cast<time_t>(date.unixSeconds());
    struct tm fields {};
    ::localtime_r(&seconds, &fields);
    return {text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields)};
}

void printText(TrashInventoryReport report) {
    Output output;
    std::string& out = output.text();
    for (const MeasuredTrash& trash : report.locations) {
        out += "location ";
        out += utf8::escapedField(trash.location.root);
        out += trash.location.isHome ? " (home)\n" : "\n";
    }
    char date[32];
    for (const TrashItem& item : report.items) {
        out += "item ";
        out += utf8::escapedField(report.shownPath(item));
        out += '\t';
        out += item.deletionDate ? localTime(*item.deletionDate, date) : "unknown date";
        out += '\t';
        out += std::to_string(item.allocatedBytes);
        out += '\n';
        output.maybeFlush();
    }
    const int64_t total = report.allocatedBytes();
    const size_t count = report.items.size();
    const int64_t skipped = report.skipped;
    // The items and their texts go before the size is put in words: the
    // number formatter's locale data is a few megabytes of its own.
    report = TrashInventoryReport();
    ProcessMemory::returnFreedMemory();
    out += "total " + std::to_string(total) + " (" + DiskFormat::bytes(total) + ") in " +
           std::to_string(count) + " items\n";
    out += "skipped " + std::to_string(skipped) + "\n";
}

// One line of JSON, written as it goes; the keys of each object in
// alphabetical order.
void printJson(const TrashInventoryReport& report) {
    JsonWriter json(false, [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); });
    json.beginObject().field("allocatedBytes", report.allocatedBytes());
    json.key("items").beginArray();
    char date[32];
    for (const TrashItem& item : report.items) {
        json.beginObject().field("allocatedBytes", item.allocatedBytes);
        if (item.deletionDate) {
            json.field("deletionDate", localTime(*item.deletionDate, date));
        }
        json.field("isDirectory", item.isDirectory);
        if (item.originalPath) {
            json.field("originalPath", *item.originalPath);
        }
        json.field("trashedPath", report.trashedPath(item)).endObject();
    }
    json.endArray().key("locations").beginArray();
    for (const MeasuredTrash& trash : report.locations) {
        json.beginObject()
            .field("home", trash.location.isHome)
            .field("path", trash.location.root)
            .endObject();
    }
    json.endArray().field("skipped", report.skipped).endObject();
    json.flush();
    std::fputc('\n', stdout);
}

int run(const Options& options) {
    try {
        TrashInventoryReport report = TrashInventory::measure(
            TrashInventoryOptions::standard(excludedFolders()), CancellationToken());
        options.json ? printJson(report) : printText(std::move(report));
        return 0;
    } catch (const EngineError& error) {
        std::cerr << "trash_inventory: " << error.message() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = cli::screen(argc, argv, "usage: trash_inventory [--json]\n", "--json")) {
        return *exit;
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--json") {
            options.json = true;
        } else {
            std::cerr << "trash_inventory: unknown option " << argument
                      << "\nusage: trash_inventory [--json]\n";
            return 2;
        }
    }
    return run(options);
}
