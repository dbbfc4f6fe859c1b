// SPDX-License-Identifier: MIT
#include <CLI/CLI.hpp>

#include <iostream>

#include "CliCommands.h"
#include "diskcore/foundation/CommandLineCheck.h"

// Declares the command line with CLI11, fills one Options from it and hands that to the command
// runner, whose result is the exit status. Subcommands share the same fields, so `file` or
// `action` means whatever the chosen subcommand gives it. The order matters: parse, take the
// subcommand's name, check the root folder, then run.
int main(int argc, char** argv) {
    using mactools::cli::Options;
    Options options;
    CLI::App app{"Mac Controls: tweaks, undo journal, background items and storage, as JSON"};
    app.add_option("--root", options.root, "a folder-backed Mac instead of this system");
    app.require_subcommand(1, 1);
    // Returns the new subcommand, so options can be chained onto the ones that take them.
    auto plain = [&](const char* name, const char* help) { return app.add_subcommand(name, help); };
    plain("init", "lay out a sample Mac in --root");
    plain("state", "facilities, tweak and feature states");
    for (const char* name : {"plan", "apply"}) {
        auto* sub = plain(name, name[0] == 'p' ? "the reviewed plan" : "apply the plan");
        // With the delimiter, "--want a,b" gives two ids, the same as naming them separately.
        sub->add_option("--want", options.want, "tweak ids wanted on")->delimiter(',');
        sub->add_option("--undo", options.undo, "tweak ids switched by hand")->delimiter(',');
        // Kept as one text, unlike the two above; the runner splits it at the commas.
        sub->add_option("--ai", options.ai, "lock Apple Intelligence, keeping these feature ids (comma-separated)");
    }
    plain("undo-all", "Undo Everything");
    plain("journal", "the undo journal");
    plain("profile", "the installed profile");
    plain("install-profile", "install a profile (folder-backed Mac only)")
        ->add_option("file", options.file)
        ->check(CLI::ExistingFile);
    plain("remove-profile", "remove the profile (folder-backed Mac only)");
    auto* background = plain("background", "other applications' background items");
    // Other words are refused while parsing, so the runner can treat an action that is neither
    // "list" nor "off" as "on".
    background->add_option("action", options.action, "list, off or on")->required()->check(CLI::IsMember({"list", "off", "on"}));
    background->add_option("labels", options.labels);
    plain("storage", "system storage candidates")->add_option("action", options.action)->required()->check(CLI::IsMember({"scan"}));
    plain("clean", "clean reviewed storage candidates")->add_option("file", options.file)->required()->check(CLI::ExistingFile);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help is CLI11's success; every mistake of the command line is 2,
        // not CLI11's codes of 100 and more.
        return app.exit(error) == 0 ? 0 : 2;
    }
    // front() is valid because exactly one subcommand is required above.
    options.command = app.get_subcommands().front()->get_name();
    // init lays a sample Mac out in a new folder; every other command reads
    // one that is there.
    if (options.root && options.command != "init") {
        diskcore::cli::Values values(argv[0]);
        values.existing("--root", *options.root, diskcore::cli::PathKind::folder);
        if (values.refused()) {
            return values.kRefusedStatus;
        }
    }
    return mactools::cli::run(options, std::cout, std::cerr);
}
