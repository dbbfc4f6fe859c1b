// SPDX-License-Identifier: MIT
// folder_insight: what kind of folder a folder is, the prompt that asks a
// local AI agent about it, the agent's answer, and the links below it.
//
//   folder_insight DIR [--folder PATH] [--assess] [--prompt]
//                      [--explain [--timeout S]] [--symlinks]
//
// Scans DIR, then reports on PATH (a folder inside DIR, default DIR itself).
// Without a report option, --assess. Exit codes: 0 answered, 1 the folder is
// not in the scan, no agent is installed or the agent failed (the sentence
// on standard error), 2 bad arguments.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/insight/FolderArchetypes.h"
#include "diskcore/insight/FolderExplainer.h"
#include "diskcore/insight/FolderSymlinks.h"
#include "diskcore/scan/DiskScanner.h"

extern char** environ;

using namespace diskcore;

namespace {

struct Options {
    std::string root;
    std::optional<std::string> folder;
    bool assess = false;
    bool prompt = false;
    bool explain = false;
    bool symlinks = false;
    double timeout = FolderExplainer::defaultTimeout;
};

constexpr const char* kUsage =
    "usage: folder_insight DIR [--folder PATH] [--assess] [--prompt] [--explain [--timeout S]] [--symlinks]\n";

std::string absolutePath(const std::string& path) {
    if (path.starts_with('/')) {
        return paths::standardized(path);
    }
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return paths::standardized(std::string(cwd ? cwd.get() : "/") + "/" + path);
}

std::optional<Options> parse(int argc, char** argv, cli::Values& values) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--folder" && i + 1 < argc) {
            options.folder = absolutePath(values.existing("--folder", argv[++i], cli::PathKind::folder));
        } else if (argument == "--timeout" && i + 1 < argc) {
            // Seconds, up to a day.
            options.timeout = values.decimal("--timeout", argv[++i], 0.001, 86400);
        } else if (argument == "--assess") {
            options.assess = true;
        } else if (argument == "--prompt") {
            options.prompt = true;
        } else if (argument == "--explain") {
            options.explain = true;
        } else if (argument == "--symlinks") {
            options.symlinks = true;
        } else if (!argument.starts_with("--") && options.root.empty()) {
            options.root = absolutePath(values.existing("DIR", argument, cli::PathKind::folder));
        } else {
            return std::nullopt;
        }
    }
    if (options.root.empty()) {
        return std::nullopt;
    }
    if (!options.prompt && !options.explain && !options.symlinks) {
        options.assess = true;
    }
    return options;
}

std::optional<int64_t> folderNode(const ScanResult& scan, const std::string& path) {
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        const DiskNode& node = scan.nodes[i];
        if (node.isDirectory && !node.isSymlink && scan.path(static_cast<int64_t>(i)) == path) {
            return static_cast<int64_t>(i);
        }
    }
    return std::nullopt;
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            out.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return out;
}

const char* statusText(FolderSymlinkStatus status) {
    switch (status) {
        case FolderSymlinkStatus::inside: return "inside";
        case FolderSymlinkStatus::outside: return "outside";
        case FolderSymlinkStatus::broken: return "broken";
        case FolderSymlinkStatus::unavailable: return "unavailable";
        case FolderSymlinkStatus::changed: return "changed";
    }
    return "unavailable";
}

int explain(const std::string& prompt, double timeout) {
    const auto agents = FolderExplainer::detectAgents(FolderExplainer::isExecutableFile, environment(),
                                                      paths::homeDirectory());
    if (agents.empty()) {
        std::cerr << "folder_insight: No local Claude or Codex install found\n";
        return 1;
    }
    const auto& [agent, executable] = agents.front();
    try {
        auto task = FolderExplainer::start(agent, executable, prompt, timeout);
        const FolderExplanationResult result = task->wait();
        std::cout << result.text << "\n\n" << answeredLine(result.elapsed, label(agent)) << "\n";
        return 0;
    } catch (const FolderExplanationError& error) {
        std::cerr << "folder_insight: " << error.sentence() << "\n";
        return 1;
    }
}

void printSymlinks(const ScanResult& scan, int64_t folder) {
    const FolderSymlinkIndex index = FolderSymlinks::index(scan, folder);
    std::cout << "symlinks: " << index.totalCount << (index.truncated ? " (first 1000 listed)" : "")
              << (index.incompleteScan ? " (the scan skipped some locations)" : "") << "\n";
    const std::string folderPath = scan.path(folder);
    for (const auto& candidate : index.candidates) {
        const FolderSymlinkDetail detail = FolderSymlinks::resolve(candidate, folderPath);
        // Names and link texts escaped: a name cannot forge a line or a field.
        std::cout << utf8::escapedField(detail.relativePath) << "\t" << statusText(detail.status);
        if (detail.rawTarget) {
            std::cout << "\tlink " << utf8::escapedField(*detail.rawTarget);
        }
        if (detail.targetPath) {
            std::cout << "\ttarget " << utf8::escapedField(*detail.targetPath);
        }
        std::cout << "\n";
    }
}

int run(const Options& options) {
    ScanOptions scanOptions;
    scanOptions.root = options.root;
    const ScanResult scan = DiskScanner::scan(scanOptions, CancellationToken());
    const std::string wanted = options.folder.value_or(scan.path(0));
    const auto folder = folderNode(scan, wanted);
    if (!folder) {
        std::cerr << "folder_insight: " << wanted << " is not a folder of the scan of " << scan.rootPath << ".\n";
        return 1;
    }
    const DiskNode& node = scan.nodes[static_cast<size_t>(*folder)];
    const auto assessment = FolderArchetypes::assess(scan, *folder, std::nullopt);
    if (options.assess && assessment) {
        std::cout << "archetype: " << rawValue(assessment->archetype) << "\n"
                  << assessment->explanation() << "\n";
    }
    const std::string prompt = FolderExplainer::prompt(scan.path(*folder), node.allocatedBytes, node.logicalBytes,
                                                       node.childCount, node.modified, assessment);
    if (options.prompt) {
        std::cout << prompt << "\n";
    }
    if (options.symlinks) {
        printSymlinks(scan, *folder);
    }
    return options.explain ? explain(prompt, options.timeout) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = cli::screen(argc, argv, kUsage,
                                "--folder= --assess --prompt --explain --timeout= --symlinks")) {
        return *exit;
    }
    cli::Values values(argv[0]);
    const auto options = parse(argc, argv, values);
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& error) {
        std::cerr << "folder_insight: " << error.what() << "\n";
        return 1;
    }
}
