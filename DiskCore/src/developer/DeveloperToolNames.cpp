// SPDX-License-Identifier: MIT
#include "developer/DeveloperToolNames.h"

#include <initializer_list>
#include <utility>

namespace diskcore::developer {

using vocab::id;
using vocab::NameId;

namespace {

// The first rule whose names occur gives the tool; `fallback` otherwise.
struct NameRule {
    // Alternative names for one tool; finding one of them is enough. The list refers to a
    // temporary array that lives as long as the table built for the firstMatch call, so a rule
    // must not be stored past that call.
    std::initializer_list<NameId> names;
    // A view of a string literal, which is why it can be returned after the rule table itself is
    // gone.
    std::string_view tool;
};

// Walks the rules in table order and, within a rule, its names in order, stopping at the first one
// present in the evidence. The evidence mixes the root's own name with those of its ancestors, so
// several rules may apply to one root and the table order decides between them, not how close a
// name is to the root.
std::string_view firstMatch(const ToolEvidence& evidence, std::initializer_list<NameRule> rules,
                            std::string_view fallback) {
    for (const NameRule& rule : rules) {
        for (NameId name : rule.names) {
            if (evidence.hasName(name)) {
                return rule.tool;
            }
        }
    }
    return fallback;
}

// Project markers are asked before folder names because they are the stronger evidence: a `vendor`
// folder next to composer.json is "Composer", next to a Gemfile "Bundler", and with neither marker
// it stays "Composer or Bundler". When both markers are present, Composer wins.
std::string_view installedModulesTool(const ToolEvidence& e) {
    if (e.hasMarker(id("composer.json"))) {
        return "Composer";
    }
    if (e.hasMarker(id("gemfile"))) {
        return "Bundler";
    }
    // Names are written in lower case here, `pods` for a folder shown as Pods, since the evidence
    // holds lower-cased names.
    return firstMatch(e,
                      {{{id("pods")}, "CocoaPods"},
                       {{id("bower_components")}, "Bower"},
                       {{id("vendor")}, "Composer or Bundler"}},
                      "Installed modules");
}

// Uses names alone, no markers. Matching is by whole name, so a `pnpm` folder does not satisfy the
// `npm` rule although npm is tested first. The short, common name `go` stands last so that a more
// specific one wins: a root with both `go` and `.npm` in its path is reported as npm.
std::string_view packageCacheTool(const ToolEvidence& e) {
    return firstMatch(e,
                      {{{id("homebrew")}, "Homebrew"},
                       {{id("ccache")}, "ccache"},
                       {{id("sccache")}, "sccache"},
                       {{id(".terraform")}, "Terraform"},
                       {{id("bun"), id(".bun")}, "Bun"},
                       {{id(".npm"), id("npm")}, "npm"},
                       {{id("pnpm"), id(".pnpm-store")}, "pnpm"},
                       {{id("yarn"), id(".yarn")}, "Yarn"},
                       {{id("pip")}, "pip"},
                       {{id("uv")}, "uv"},
                       {{id(".cargo")}, "Cargo"},
                       {{id(".gradle")}, "Gradle"},
                       {{id(".m2")}, "Maven"},
                       {{id(".nuget")}, "NuGet"},
                       {{id("go")}, "Go"}},
                      "Package cache");
}

// Works in two stages: folder names that point to one tool by themselves, then the shared name
// `target`, which needs a project marker to tell its tools apart.
std::string_view buildOutputTool(const ToolEvidence& e) {
    // The empty fallback means "no rule matched" and lets the second stage run; a real fallback
    // text here would end the search too early.
    std::string_view byName = firstMatch(e,
                                         {{{id("deriveddata")}, "Xcode"},
                                          {{id(".build")}, "SwiftPM"},
                                          {{id(".next")}, "Next.js"},
                                          {{id(".nuxt")}, "Nuxt"},
                                          {{id(".svelte-kit")}, "SvelteKit"},
                                          {{id(".angular")}, "Angular"},
                                          {{id(".dart_tool")}, "Dart"}},
                                         {});
    if (!byName.empty()) {
        return byName;
    }
    // `target` is used by more than one build tool, so the name alone proves nothing. The markers
    // are tried in order: with both cargo.toml and pom.xml in the project folder the answer is
    // Cargo, and with no known marker the code falls through to the general "Build tool".
    if (e.hasName(id("target"))) {
        if (e.hasMarker(id("cargo.toml"))) {
            return "Cargo";
        }
        if (e.hasMarker(id("pom.xml"))) {
            return "Maven";
        }
        if (e.hasMarker(id("build.gradle")) || e.hasMarker(id("build.gradle.kts"))) {
            return "Gradle";
        }
    }
    return "Build tool";
}

// Looks at the root's own path extension and ignores names and markers, so ancestor folders have
// no influence. The texts describe the kind of file rather than a program, and an extension not
// listed here gives "Installer".
std::string_view installerTool(const ToolEvidence& e) {
    const NameId ext = e.rootExtension;
    if (ext == id("dmg")) {
        return "Disk image";
    }
    if (ext == id("pkg") || ext == id("mpkg")) {
        return "Installer package";
    }
    if (ext == id("xip")) {
        return "Signed archive";
    }
    if (ext == id("iso")) {
        return "ISO image";
    }
    if (ext == id("ipsw")) {
        return "Device restore image";
    }
    return "Installer";
}

}  // namespace

// Picks a fixed text for categories that imply their tool and hands the evidence to a helper or
// rule table where one category covers several tools. The views returned point to string literals,
// so a caller may keep them longer than the evidence.
std::string_view toolName(DeveloperCategory category, const ToolEvidence& e) {
    // Without a default label, a compiler that checks enum switches can report a category added
    // without a case here; the same holds for consequence.
    switch (category) {
        case DeveloperCategory::claudeSessions: return "Claude";
        case DeveloperCategory::codexSessions: return "Codex";
        case DeveloperCategory::aiCaches: return "AI cache";
        case DeveloperCategory::toolData: return "Tool data";
        case DeveloperCategory::gitRepositories: return "Git";
        case DeveloperCategory::nodeModules: return "Node.js";
        case DeveloperCategory::installedModules: return installedModulesTool(e);
        case DeveloperCategory::pythonEnvironments: return "Python";
        case DeveloperCategory::packageCaches: return packageCacheTool(e);
        case DeveloperCategory::containerStorage:
            // ".docker" holds Docker Desktop's machine disks on Linux.
            return firstMatch(e,
                              {{{id("com.docker.docker"), id("group.com.docker"), id(".docker")},
                                "Docker"},
                               {{id("com.podman.desktop"), id("containers")}, "Podman"},
                               {{id("com.utmapp.utm")}, "UTM"}},
                              "Container or VM storage");
        case DeveloperCategory::modelCaches:
            return firstMatch(e,
                              {{{id(".ollama")}, "Ollama"},
                               {{id("huggingface")}, "Hugging Face"},
                               {{id("torch")}, "PyTorch"}},
                              "Model cache");
        case DeveloperCategory::buildOutputs: return buildOutputTool(e);
        case DeveloperCategory::temporary: return "Temporary storage";
        case DeveloperCategory::installers: return installerTool(e);
        case DeveloperCategory::oldDownloads: return "Old download";
    }
    // Reached when the value matches no case above; callers then get an empty view.
    return {};
}

// Maps the category alone to its text, so two roots of one category read the same whatever tool
// made them. A new category needs its own case, or its report text is empty.
std::string_view consequence(DeveloperCategory category) {
    switch (category) {
        case DeveloperCategory::claudeSessions:
            return "Claude session history may be valuable context; do not auto-delete.";
        case DeveloperCategory::codexSessions:
            return "Codex session history may be valuable context; do not auto-delete.";
        case DeveloperCategory::aiCaches:
            return "AI cache data may be recreated, but verify the tool can restore it before "
                   "cleanup.";
        case DeveloperCategory::toolData:
            return "Snapshots and persistent tool data can contain recovery history or original "
                   "records. Review individually; keep configuration and credentials.";
        case DeveloperCategory::gitRepositories:
            return "Git metadata can contain branches, objects, stashes and recovery history that "
                   "are not available elsewhere. Do not remove it as cleanup.";
        // Both kinds of dependency folder share one text, because each is restored from a
        // dependency definition by a package manager.
        case DeveloperCategory::nodeModules:
        case DeveloperCategory::installedModules:
            return "Removing dependencies can break running tools until reinstalled. Restore them "
                   "only if dependency definitions, required versions and package sources remain "
                   "available; local changes may be lost.";
        case DeveloperCategory::pythonEnvironments:
            return "Removing this environment breaks tools that use it. Recreate it only if its "
                   "dependency list, Python version and package sources are available; custom "
                   "packages and local changes may be lost.";
        case DeveloperCategory::packageCaches:
            return "Package cache entries may be recreated by their tool, but verify source and "
                   "remote availability before cleanup.";
        case DeveloperCategory::containerStorage:
            return "Container and VM storage can hold images, volumes, and machine state; do not "
                   "auto-delete.";
        case DeveloperCategory::modelCaches:
            return "Models may need to be downloaded again; verify remote availability before "
                   "cleanup.";
        case DeveloperCategory::buildOutputs:
            return "Build outputs can usually be regenerated if source and required toolchains "
                   "remain available. Review before cleanup.";
        case DeveloperCategory::temporary:
            return "Temporary storage may contain unsaved work or active-process state; stop and "
                   "review before cleanup.";
        case DeveloperCategory::installers:
            return "Removing an installer does not remove an installed app. Installers can usually "
                   "be downloaded again, but version availability is not guaranteed.";
        case DeveloperCategory::oldDownloads:
            return "Age is the only evidence here; some downloads are the only copy of a file. "
                   "Review contents before cleanup.";
    }
    return {};
}

// Lists the exceptions and lets the rest be "High", so a newly added category reads as "High"
// unless it is also named here.
std::string_view confidence(DeveloperCategory category) {
    switch (category) {
        case DeveloperCategory::buildOutputs:
        case DeveloperCategory::temporary:
        case DeveloperCategory::oldDownloads: return "Medium";
        default: return "High";
    }
}

// Lists the categories that are true; the others, such as nodeModules and buildOutputs, take the
// default. A new category therefore counts as belonging to a project until it is added to this
// list.
bool hasNoProject(DeveloperCategory category) {
    switch (category) {
        case DeveloperCategory::claudeSessions:
        case DeveloperCategory::codexSessions:
        case DeveloperCategory::aiCaches:
        case DeveloperCategory::toolData:
        case DeveloperCategory::packageCaches:
        case DeveloperCategory::containerStorage:
        case DeveloperCategory::modelCaches:
        case DeveloperCategory::installers:
        case DeveloperCategory::oldDownloads: return true;
        default: return false;
    }
}

}  // namespace diskcore::developer
