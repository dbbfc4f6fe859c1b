// SPDX-License-Identifier: MIT
// easy_move: the Easy Move engine from the command line.
//
//   easy_move move SOURCE DEST_FOLDER [--name N] [--no-link] [--journal DIR]
//   easy_move history [--journal DIR]
//   easy_move restore ID [--journal DIR]
//
// Prints one JSON line per record (the journal's form) on standard output;
// `history` names the journal files it leaves out, unreadable, in one
// sentence on standard error (and still exits 0).
// Exit codes: 0 done, 1 a failure ("easy_move: " + sentence on standard
// error), 2 usage.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/easymove/EasyMoveJournal.h"
#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/CommandLineCheck.h"

namespace {

struct Options {
    std::string command;
    std::vector<std::string> arguments;
    std::optional<std::string> name;
    bool link = true;
    std::string journal;
};

constexpr const char* kUsage =
    "usage: easy_move move SOURCE DEST_FOLDER [--name N] [--no-link] [--journal DIR]\n"
    "       easy_move history [--journal DIR]\n"
    "       easy_move restore ID [--journal DIR]\n";

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    options.journal = diskcore::EasyMoveStore::defaultJournalDirectory();
    bool journalSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--name" || arg == "--journal") {
            if (i + 1 >= argc) return std::nullopt;
            if (arg == "--name") {
                if (options.name) return std::nullopt;
                options.name = argv[++i];
            } else {
                if (journalSeen) return std::nullopt;
                journalSeen = true;
                options.journal = argv[++i];
            }
        } else if (arg == "--no-link") {
            options.link = false;
        } else if (arg.rfind("--", 0) == 0) {
            return std::nullopt;
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.arguments.push_back(arg);
        }
    }
    const size_t wanted = options.command == "move" ? 2 : options.command == "restore" ? 1 : 0;
    const bool known = options.command == "move" || options.command == "restore" || options.command == "history";
    if (!known || options.arguments.size() != wanted) return std::nullopt;
    if (options.command != "move" && (options.name || !options.link)) return std::nullopt;
    return options;
}

// The values a command cannot use, refused before the journal is opened.
void check(const Options& options, diskcore::cli::Values& values) {
    if (options.command == "move") {
        values.existing("SOURCE", options.arguments[0]);
        values.existing("DEST_FOLDER", options.arguments[1], diskcore::cli::PathKind::folder);
    } else if (options.command == "restore" && !diskcore::Uuid::parse(options.arguments[0])) {
        values.refuse("ID", options.arguments[0], "must be a move's ID as history prints it");
    }
}

void print(const diskcore::EasyMoveRecord& record) {
    diskcore::EasyMoveJournal::encode(record, [](std::string_view chunk) { std::cout << chunk; });
    std::cout << '\n' << std::flush;
}

int run(const Options& options) {
    diskcore::EasyMoveStore store(options.journal);
    if (options.command == "history") {
        const diskcore::EasyMoveHistory history = store.readHistory();
        for (const auto& record : history.records) print(record);
        if (!history.unreadable.empty()) {
            std::cerr << "easy_move: " << diskcore::EasyMoveStore::unreadableSentence(history.unreadable) << '\n';
        }
    } else if (options.command == "restore") {
        auto id = diskcore::Uuid::parse(options.arguments[0]);
        if (!id) throw diskcore::EasyMoveError::failed("move journal is missing");
        print(store.rollback(*id));
    } else {
        diskcore::EasyMoveRequest request;
        request.source = options.arguments[0];
        request.destinationFolder = options.arguments[1];
        request.leaveSourceLink = options.link;
        request.destinationName = options.name;
        print(store.execute(store.prepare(request)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "--name= --no-link --journal=")) {
        return *exit;
    }
    const auto options = parse(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    check(*options, values);
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    try {
        return run(*options);
    } catch (const std::exception& error) {
        std::cerr << "easy_move: " << error.what() << '\n';
        return 1;
    }
}
