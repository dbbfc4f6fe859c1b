// SPDX-License-Identifier: MIT
#include "CliCommands.h"

#include <fcntl.h>

#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"
#include "mactools/BackgroundItems.h"
#include "mactools/FolderMacPlatform.h"
#include "mactools/LinuxMacPlatform.h"
#include "mactools/Plan.h"
#include "mactools/Settings.h"
#include "mactools/Storage.h"

namespace mactools::cli {

namespace {

using nlohmann::json;

// Runs one parsed command against a Mac platform and writes its outcome as a single JSON document.
// The entry point chooses the platform, folder-backed when a root is given and this Linux system
// otherwise, and passes it to a dispatcher that makes one engine and branches on the command name.
// Small converters turn plans, items and contents into JSON, and each branch ends by adding its
// problems, which also decide the exit status. The storage listing is read back by the clean
// command, so the writer and the reader of those items must change together.
std::set<std::string> setOf(const std::vector<std::string>& list) { return {list.begin(), list.end()}; }

// Empty parts are dropped and repeats collapse: "a,,b,a" gives {a, b}, and an empty text gives an
// empty set. Spaces are kept as part of an id.
std::set<std::string> splitCommas(const std::string& text) {
    std::set<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (!part.empty()) out.insert(part);
    }
    return out;
}

json idsOf(const std::vector<Tweak>& tweaks) {
    json out = json::array();
    for (const auto& t : tweaks) out.push_back(t.id);
    return out;
}

// "ai" is left out when the contents hold no such set, which a reader can tell apart from a set
// that is there but empty.
json contentsJson(const Profile::Contents& contents) {
    json out{{"tweaks", contents.tweaks}};
    if (contents.ai) out["ai"] = *contents.ai;
    return out;
}

json planJson(const Plan& plan) {
    json out{{"apply", idsOf(plan.apply)}, {"revert", idsOf(plan.revert)}, {"models", plan.models}};
    if (plan.profile) out["profile"] = contentsJson(*plan.profile);
    return out;
}

// Whether an item is off is looked up by its label, not its id, so `off` must be the set for the
// domain the item belongs to.
json itemJson(const BackgroundItem& item, const std::set<std::string>& off) {
    json out{{"id", item.id()}, {"label", item.label}, {"path", item.plist}, {"program", item.program},
             {"arguments", item.arguments}, {"system", item.system}, {"systemWide", item.systemWide}, {"owner", item.owner()},
             {"off", off.count(item.label) > 0}};
    if (auto warning = item.warning()) out["warning"] = *warning;
    return out;
}

// The text for the kind is picked by the enum's number, so the order of `kinds` has to follow the
// order of StorageItem::Kind.
json storageJson(const StorageItem& item) {
    constexpr const char* kinds[] = {"files", "simulators", "snapshots"};
    json identities = json::object();
    // The device and inode of each path travel with the item, so that a later clean gets back the
    // identities the scan recorded.
    for (const auto& [path, identity] : item.identities) {
        identities[path] = {{"device", identity.device}, {"inode", identity.inode}};
    }
    json out{{"id", item.id}, {"title", item.title}, {"detail", item.detail},
             {"kind", kinds[static_cast<int>(item.kind)]}, {"paths", item.paths}, {"bytes", item.bytes},
             {"size", Term::size(item.bytes)}, {"count", item.count}, {"identities", identities}};
    if (item.caveat) out["caveat"] = *item.caveat;
    return out;
}

// Reads back what storageJson wrote. The id, kind, paths, bytes and count must be there, or at()
// throws; title and detail fall back to empty text. The "size" text and the caveat are not read.
StorageItem storageItem(const json& in) {
    StorageItem item;
    item.id = in.at("id").get<std::string>();
    item.title = in.value("title", std::string());
    item.detail = in.value("detail", std::string());
    auto kind = in.at("kind").get<std::string>();
    item.kind = kind == "files" ? StorageItem::Kind::files
                : kind == "simulators" ? StorageItem::Kind::simulators
                                       : StorageItem::Kind::snapshots;
    item.paths = in.at("paths").get<std::vector<std::string>>();
    item.bytes = in.at("bytes").get<int64_t>();
    item.count = in.at("count").get<int64_t>();
    // Kept in a named value because items() only refers to the object it walks; a temporary could
    // be gone before the loop reads it. Without the key the loop runs over an empty object.
    const json identities = in.value("identities", json::object());
    for (const auto& [path, identity] : identities.items()) {
        item.identities[path] = {identity.at("device").get<uint64_t>(), identity.at("inode").get<uint64_t>()};
    }
    return item;
}

// A file the caller names (a review, a profile): a link to it is followed.
std::string readWhole(const std::string& path) {
    auto file = diskcore::files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path,
                                                64u << 20, diskcore::files::FinalLink::follow);
    // A failed read becomes an exception with the path and the system's error text, so callers can
    // use the result without checking it.
    if (!file.ok()) {
        throw Failure("could not read " + path + ": " +
                      diskcore::errnoDescription(diskcore::files::faultErrno(file)));
    }
    return std::move(file.bytes);
}

// `result` must be a JSON object, since the problems are added to it under a key; commands with
// nothing to tell pass an empty one. The status is 0 for an empty problem list and 1 for anything
// else.
int report(std::ostream& out, json result, const std::vector<std::string>& problems) {
    result["problems"] = problems;
    out << result.dump(2) << "\n";
    return problems.empty() ? 0 : 1;
}

// The journal's moved-aside warning, when a load met one, first among
// `problems`.
std::vector<std::string> withWarning(Engine& engine, std::vector<std::string> problems) {
    // Callers pass the engine call as the argument, so it has finished, and any journal load it
    // made is over, before the warning is asked for here.
    if (auto warning = engine.takeWarning())
        problems.insert(problems.begin(), *warning);
    return problems;
}

// `fake` is the same object as `platform` when that is folder-backed and null otherwise; neither
// is owned here. It gives the profile commands the install and remove calls they use on the
// folder-backed type.
int runCommand(const Options& options, MacPlatform& platform, FolderMacPlatform* fake, std::ostream& out) {
    Engine engine(platform);
    const auto& command = options.command;
    std::optional<std::set<std::string>> ai;
    // No --ai leaves the optional unset, while an empty value sets it to an empty set: the option
    // is then present but keeps nothing.
    if (options.ai) ai = splitCommas(*options.ai);
    if (command == "state") {
        auto f = platform.facilities();
        json result{{"facilities", {{"tweaks", f.tweaks}, {"backgroundItems", f.backgroundItems},
                                    {"storage", f.storage}, {"appleIntelligence", f.appleIntelligence}}}};
        auto version = platform.systemVersion();
        // A version the platform cannot give is written as null, so the key is there either way.
        result["version"] = version ? json(std::to_string(version->major) + "." + std::to_string(version->minor)) : json();
        // One snapshot serves all the tweaks below, so their states are judged against the same
        // reading.
        auto snapshot = engine.snapshot();
        json tweaks = json::array();
        for (const auto& tweak : Tweaks::all()) {
            json commands = json::array();
            for (const auto& change : tweak.changes) commands.push_back(change.command(platform));
            tweaks.push_back({{"id", tweak.id}, {"title", tweak.title}, {"group", rawValue(tweak.group)},
                              {"state", rawValue(engine.state(snapshot, tweak))}, {"commands", commands}});
        }
        result["tweaks"] = tweaks;
        json features = json::array();
        for (const auto& feature : Catalog::features()) {
            features.push_back({{"id", feature.id}, {"title", feature.title},
                                {"state", rawValue(Settings::state(platform, feature))}});
        }
        result["features"] = features;
        auto installed = Profile::installed(platform);
        result["profile"] = {{"on", installed.on}, {"ai", installed.ai}, {"kept", installed.kept}, {"tweaks", installed.tweaks}};
        // The journal is loaded for its side effects: the warning and the blocked message are
        // asked for only after it.
        engine.loadJournal();
        std::vector<std::string> problems;
        if (auto warning = engine.takeWarning()) problems.push_back(*warning);
        if (auto blocked = engine.journalBlocked()) problems.push_back(*blocked);
        return report(out, result, problems);
    }
    if (command == "plan" || command == "apply") {
        auto plan = Plan::make(engine, setOf(options.want), ai, setOf(options.undo), engine.snapshot());
        // The plan command stops here, before anything is run; apply goes on with a plan made in
        // the same way.
        if (command == "plan") return report(out, planJson(plan), {});
        // The local changes run first, and their problems do not stop the profile step below; they
        // are reported at the end with the plan.
        auto problems = withWarning(engine, engine.runLocal(plan));
        json result = planJson(plan);
        if (plan.profile) {
            // The profile is not installed here. It is written to a file, the path is reported,
            // and only then are the profile settings opened, so the file is already there when
            // they appear.
            auto file = Profile::file(platform);
            diskcore::files::createDirectories(platform.places().downloads, 0755);
            diskcore::files::writeAtomically(file, Profile::data(*plan.profile), diskcore::files::Publish::Replace, 0644);
            result["profileFile"] = file;
            platform.openProfileSettings();
        }
        return report(out, result, problems);
    }
    if (command == "undo-all")
        return report(out, json::object(), withWarning(engine, engine.revertAll()));
    if (command == "journal") {
        auto journal = engine.loadJournal();
        std::vector<std::string> problems;
        if (auto warning = engine.takeWarning()) problems.push_back(*warning);
        if (auto blocked = engine.journalBlocked()) problems.push_back(*blocked);
        // The encoded journal is parsed again so that it nests in the output as JSON and not as
        // one quoted string.
        return report(out, {{"path", engine.journalPath()}, {"journal", json::parse(journal.encoded())}}, problems);
    }
    if (command == "profile") {
        auto installed = Profile::installed(platform);
        return report(out, {{"file", Profile::file(platform)}, {"on", installed.on}, {"ai", installed.ai},
                            {"kept", installed.kept}, {"tweaks", installed.tweaks}}, {});
    }
    if (command == "install-profile" || command == "remove-profile") {
        // Without a folder-backed Mac this is a reported problem and so ends with status 1, not an
        // exception.
        if (!fake) return report(out, json::object(), {"Configuration profiles are not available on this system."});
        if (command == "remove-profile") {
            fake->removeProfile();
        } else {
            // With no file named, this reads the path that apply writes its profile to, so apply
            // followed by install-profile works on the same root.
            fake->installProfile(readWhole(options.file.empty() ? Profile::file(platform) : options.file));
        }
        return report(out, {{"on", Profile::installed(platform).on}}, {});
    }
    if (command == "background") {
        BackgroundItems background(engine);
        auto items = background.scan();
        std::vector<std::string> problems;
        if (options.action != "list") {
            std::vector<BackgroundItem> chosen;
            for (const auto& label : options.labels) {
                // A name may be a label or an id, and the first item in scan order that matches
                // either is taken.
                auto found = std::find_if(items.begin(), items.end(),
                                          [&](const auto& i) { return i.label == label || i.id() == label; });
                // One unknown name ends the command before set() is reached, so nothing is
                // switched when only some of the names are known.
                if (found == items.end()) return report(out, json::object(), {"No background item is named " + label + "."});
                chosen.push_back(*found);
            }
            problems = withWarning(engine, background.set(chosen, options.action == "off"));
            // Scanned again so that the listing shows the items as they are after the switch. The
            // chosen ones were copied, so replacing `items` does not touch them.
            items = background.scan();
        }
        // Switched-off labels are kept per domain, "gui/501" for user 501 and "system" for the
        // machine. Both are read after the switch, and each item is then checked against its own
        // domain.
        auto user = background.disabled("gui/" + std::to_string(platform.uid()));
        auto system = background.disabled("system");
        json list = json::array();
        for (const auto& item : items) list.push_back(itemJson(item, item.system ? system : user));
        return report(out, {{"items", list}}, problems);
    }
    if (command == "storage") {
        json list = json::array();
        for (const auto& item : Storage(platform).scan(true)) list.push_back(storageJson(item));
        return report(out, {{"items", list}}, {});
    }
    if (command == "clean") {
        auto review = json::parse(readWhole(options.file));
        // Takes either the whole output of the storage command, with its "items", or a bare array
        // of items cut from it.
        const auto& list = review.is_object() ? review.at("items") : review;
        std::vector<StorageItem> reviewed;
        // The whole list is converted before cleaning starts, so an entry with a missing field
        // throws before anything has been touched.
        for (const auto& item : list) reviewed.push_back(storageItem(item));
        auto result = Storage(platform).clean(reviewed);
        return report(out, {{"moved", result.movedBytes}, {"movedSize", Term::size(result.movedBytes)},
                            {"deleted", result.deleted}, {"protectedCount", result.protectedCount}},
                      result.problems);
    }
    throw Failure("unknown command " + command);
}

}  // namespace

// Turns exceptions into a line on `err` and status 1. The init command is handled before a
// platform is made, because it creates the folder that a platform would stand on.
int run(const Options& options, std::ostream& out, std::ostream& err) {
    try {
        if (options.command == "init") {
            if (!options.root) {
                err << "mactools_cli: init needs --root DIR\n";
                return 1;
            }
            FolderMacPlatform::layOutSample(*options.root);
            return report(out, {{"root", *options.root}}, {});
        }
        std::unique_ptr<MacPlatform> platform;
        FolderMacPlatform* fake = nullptr;
        if (options.root) {
            auto folder = std::make_unique<FolderMacPlatform>(*options.root);
            // The plain pointer is taken before the owner is moved into `platform`. It stays valid
            // because that owner lives until runCommand has returned.
            fake = folder.get();
            platform = std::move(folder);
        } else {
            platform = std::make_unique<LinuxMacPlatform>();
        }
        return runCommand(options, *platform, fake, out);
    } catch (const std::exception& error) {
        // The branches write to `out` only through report, as their last step, so a command that
        // throws has normally printed no partial JSON.
        err << "mactools_cli: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace mactools::cli
