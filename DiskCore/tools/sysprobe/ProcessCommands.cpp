// SPDX-License-Identifier: MIT
// The process family of sysprobe: processes, groups, signal and io.
//
//   sysprobe processes [--samples N] [--interval SECONDS]
//   sysprobe groups    [--samples N] [--interval SECONDS]
//   sysprobe io        [--samples N] [--interval SECONDS]
//   sysprobe signal --pid N --started MICROSECONDS [--force]
//
// N samples (default 2, 1 to 1000) are taken SECONDS apart (default 1, 0 to
// 3600) and the last is printed, so CPU figures and rates show from N = 2.
// `signal` sends SIGTERM (SIGKILL with --force) to the process of that pid
// and start time, after the engine's checks; a refusal prints its sentence
// and exits 1.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "SysprobeCommands.h"
#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "diskcore/monitoring/RuntimeSampler.h"

namespace sysprobe {

namespace {

using diskcore::RuntimeProcess;
using Json = nlohmann::ordered_json;
namespace Metrics = diskcore::StorageDashboardMetrics;

// Serves every command of the family. parse refuses options outside a command's list, so fields a
// command does not use keep their defaults. pid and started have no default, which lets signal
// tell a missing option from a given one.
struct Options {
    int samples = 2;
    double interval = 1.0;
    std::optional<int32_t> pid;
    std::optional<uint64_t> started;
    bool force = false;
};

// Parses the options `allowed` for the command; nothing (after a line on
// standard error) when they are wrong.
std::optional<Options> parse(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed) {
    Options options;
    // Counts each name so that a repeat is refused rather than letting the last value win
    // silently.
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Membership is tested before a value is read, so an option of another command is an error
        // too: `processes --pid 5` stops here.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            std::fprintf(stderr, "sysprobe: unknown option \"%s\"\n", name.c_str());
            return std::nullopt;
        }
        // operator[] starts an unseen name at 0, so the first use gives 1 and passes, and the
        // second gives 2 and is refused.
        if (++seen[name] > 1) {
            std::fprintf(stderr, "sysprobe: %s given twice\n", name.c_str());
            return std::nullopt;
        }
        // The one option without a value; continue keeps it from taking the next argument as its
        // own.
        if (name == "--force") {
            options.force = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            std::fprintf(stderr, "sysprobe: %s needs a value\n", name.c_str());
            return std::nullopt;
        }
        // Moves the index past the value, so the loop does not read it as an option name on its
        // next turn.
        const std::string& value = arguments[++i];
        // Receives how many characters the conversion consumed. It is compared with the full
        // length below, because the sto functions stop quietly at the first character they cannot
        // use.
        std::size_t used = 0;
        bool valid = false;
        // The sto functions throw invalid_argument for text without a number and out_of_range for
        // one that does not fit. Both end as the same "number in range" message.
        try {
            if (name == "--samples") {
                const long samples = std::stol(value, &used);
                // The range is judged on the long, before the narrowing cast below. A value out of
                // range may be stored in a changed form, but it is never returned, because valid
                // is false.
                valid = samples >= 1 && samples <= 1000;
                options.samples = static_cast<int>(samples);
            } else if (name == "--interval") {
                options.interval = std::stod(value, &used);
                // stod also accepts "nan" and "inf", so finiteness is tested as well as the range.
                // Zero is allowed and means no wait between samples.
                valid = std::isfinite(options.interval) && options.interval >= 0 && options.interval <= 3600;
            } else if (name == "--pid") {
                const long pid = std::stol(value, &used);
                // Zero and negative pids address process groups in kill(), so just a positive
                // number that fits int32_t is taken.
                valid = pid > 0 && pid <= INT32_MAX;
                options.pid = static_cast<int32_t>(pid);
            } else if (name == "--started") {
                // stoull accepts "-1" and wraps it to a huge unsigned number instead of throwing,
                // so a value that begins with a minus is marked invalid before the conversion.
                valid = !value.empty() && value[0] != '-';
                options.started = std::stoull(value, &used);
            }
        } catch (const std::exception&) {
            valid = false;
        }
        // Both tests are needed: for --samples, "2.5" converts to 2, which is in range, but used
        // is 1 and the text has 3 characters, so it is refused.
        if (!valid || used != value.size()) {
            std::fprintf(stderr, "sysprobe: %s takes a number in range, not \"%s\"\n", name.c_str(), value.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// An absent optional is left out of the object.
template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    // ordered_json keeps keys in the order they are added, so the place of a put call among the
    // other assignments decides where the key appears in the output.
    if (value) {
        object[key] = *value;
    }
}

// Gives an object with either the number or the reason there is none, never both. The reason is
// dereferenced unchecked, so a Rate without a figure must carry one.
Json rateJson(const Metrics::Rate& rate) {
    if (auto value = rate.bytesPerSecond()) {
        return Json{{"bytesPerSecond", *value}};
    }
    return Json{{"unavailable", std::string(Metrics::rawValue(*rate.reason()))}};
}

// Shared by the snapshot and the io command, so a change here alters the output of both. Each
// volume carries its own interval beside the overall one, and either is left out when absent.
Json ratesJson(const Metrics::IORates& rates) {
    Json json{{"read", rateJson(rates.read)}, {"write", rateJson(rates.write)}};
    put(json, "interval", rates.interval);
    json["attribution"] = rates.attribution;
    Json volumes = Json::array();
    for (const auto& volume : rates.volumes) {
        Json entry{{"kernelName", volume.bsdName}, {"read", rateJson(volume.read)}, {"write", rateJson(volume.write)}};
        put(entry, "interval", volume.interval);
        volumes.push_back(std::move(entry));
    }
    json["volumes"] = std::move(volumes);
    return json;
}

// self and owner are passed in so that one snapshot judges all its processes against the same pid
// and user.
Json processJson(const RuntimeProcess& process, pid_t self, uid_t owner) {
    Json json{{"pid", process.id.pid},      {"started", process.id.started}, {"parentPID", process.parentPID},
              {"uid", process.uid},         {"name", process.name}};
    put(json, "executablePath", process.executablePath);
    put(json, "residentBytes", process.residentBytes);
    put(json, "cpuPercent", process.cpuPercent);
    // Three outcomes: counters with any rates known, an "unavailable" object when administrator
    // rights are needed, or no diskIO key at all when neither holds.
    if (const auto& io = process.diskIO) {
        Json figures{{"readBytes", io->readBytes}, {"writtenBytes", io->writtenBytes}};
        put(figures, "readRate", io->readRate);
        put(figures, "writeRate", io->writeRate);
        json["diskIO"] = std::move(figures);
    } else if (process.diskIONeedsAdministrator) {
        json["diskIO"] = Json{{"unavailable", "needsAdministrator"}};
    }
    // Answers for the user running sysprobe and at the time of printing; signal runs its own
    // checks later and does not rely on this value.
    json["mayTerminate"] = process.mayTerminate(self, owner);
    return json;
}

Json snapshotJson(const diskcore::RuntimeSnapshot& snapshot) {
    Json json{{"timestampUnixSeconds", snapshot.timestamp.unixSeconds()}, {"uptime", snapshot.uptime}};
    put(json, "cpuPercent", snapshot.cpuPercent);
    json["logicalCoreCount"] = snapshot.logicalCoreCount;
    if (const auto& memory = snapshot.memory) {
        Json figures{{"physicalBytes", memory->physicalBytes}, {"activeBytes", memory->activeBytes},
                     {"inactiveBytes", memory->inactiveBytes}, {"wiredBytes", memory->wiredBytes},
                     {"compressedBytes", memory->compressedBytes}, {"freeBytes", memory->freeBytes},
                     {"availableBytes", memory->availableBytes}};
        // Swap is the one optional figure in the memory block. The block as a whole is left out
        // when the snapshot has no memory reading.
        put(figures, "swapUsedBytes", memory->swapUsedBytes);
        figures["usedBytes"] = memory->usedBytes();
        json["memory"] = std::move(figures);
    }
    json["inaccessibleProcessCount"] = snapshot.inaccessibleProcessCount;
    json["diskIO"] = ratesJson(snapshot.diskIO);
    json["gpuUnavailableReason"] = snapshot.gpuUnavailableReason;
    json["processIOUnavailableReason"] = snapshot.processIOUnavailableReason;
    Json processes = Json::array();
    const pid_t self = ::getpid();
    const uid_t owner = ::getuid();
    for (const auto& process : snapshot.processes) {
        processes.push_back(processJson(process, self, owner));
    }
    json["processes"] = std::move(processes);
    return json;
}

// Groups the same processes once per grouping and files each result under that grouping's raw
// value. Members and the representative are given by pid alone; their details are in the output of
// `processes`.
Json groupsJson(const std::vector<RuntimeProcess>& processes) {
    Json json = Json::object();
    for (auto grouping : diskcore::RuntimeProcessGroupings::allCases) {
        Json groups = Json::array();
        for (const auto& group : diskcore::RuntimeProcessGroups::build(processes, grouping)) {
            Json members = Json::array();
            for (const auto& member : group.members) {
                members.push_back(member.id.pid);
            }
            Json entry{{"id", group.id}, {"name", group.name}, {"representative", group.representative.id.pid},
                       {"members", std::move(members)}};
            put(entry, "cpuPercent", group.cpuPercent());
            put(entry, "residentBytes", group.residentBytes());
            groups.push_back(std::move(entry));
        }
        json[std::string(diskcore::RuntimeProcessGroupings::rawValue(grouping))] = std::move(groups);
    }
    return json;
}

// Prints the raw counters behind the rates. A counter that was not read is left out, which keeps
// it distinct from a counter that reads 0.
Json sampleJson(const Metrics::IOSample& sample) {
    Json json{{"uptime", sample.uptime}};
    // Written out rather than passed to put, because the date has to be converted to seconds
    // first.
    if (sample.bootTime) {
        json["bootTimeUnixSeconds"] = sample.bootTime->unixSeconds();
    }
    Json drivers = Json::array();
    for (const auto& driver : sample.drivers) {
        Json entry{{"registryID", driver.registryID}};
        put(entry, "readBytes", driver.readBytes);
        put(entry, "writtenBytes", driver.writtenBytes);
        drivers.push_back(std::move(entry));
    }
    Json volumes = Json::array();
    for (const auto& volume : sample.volumes) {
        Json entry{{"kernelName", volume.bsdName}, {"registryID", volume.registryID}};
        put(entry, "readBytes", volume.readBytes);
        put(entry, "writtenBytes", volume.writtenBytes);
        volumes.push_back(std::move(entry));
    }
    json["drivers"] = std::move(drivers);
    json["volumes"] = std::move(volumes);
    return json;
}

void print(const Json& json) {
    // Process names and paths on Linux may hold bytes that are not valid UTF-8, and dump throws on
    // those by default. The replace handler substitutes U+FFFD, so one odd name does not cost the
    // whole output.
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void pause(const Options& options, int index) {
    // Skips the wait after the last sample, where nothing follows. With 2 samples, index 0 gives 1
    // < 2 and sleeps, and index 1 gives 2 < 2 and returns at once.
    if (index + 1 < options.samples) {
        std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
    }
}

diskcore::RuntimeSnapshot lastSnapshot(const Options& options) {
    // One sampler must live through the whole loop: a new one on each turn would always be taking
    // its first sample. parse guarantees at least one turn, so the empty snapshot below is never
    // what is returned.
    diskcore::RuntimeSampler sampler;
    diskcore::RuntimeSnapshot snapshot;
    for (int i = 0; i < options.samples; ++i) {
        snapshot = sampler.sample();
        pause(options, i);
    }
    return snapshot;
}

// Returns 2 for missing options, 1 for a refusal and 0 once the signal is sent.
int signal(const Options& options) {
    if (!options.pid || !options.started) {
        std::fprintf(stderr, "sysprobe: signal needs --pid and --started\n");
        return 2;
    }
    // The process as the owner names it: its pid and start time, with what
    // the machine shows now for the rest (the engine reads it again).
    RuntimeProcess process;
    try {
        // A zombie has exited: it has no executable left to judge, and the
        // protection sentence would hide that it is gone.
        const auto raw = diskcore::LinuxRuntimeProbe::shared().readProcess(*options.pid);
        if (!raw || raw->exited) {
            // Thrown here to be caught a few lines down, so that a process already gone is
            // reported in the same way as a refusal by the engine.
            throw diskcore::RuntimeActionError(diskcore::RuntimeActionError::Kind::unavailable);
        }
        process = diskcore::runtimeProcess(*raw);
        // Overwrites the start time just read with the one the owner gave. Without this line
        // --started would have no effect, and a new process that had taken over the pid would be
        // passed on as the one the owner meant.
        process.id.started = *options.started;
        diskcore::RuntimeSampler::sendSignal(process, options.force);
    } catch (const diskcore::RuntimeActionError& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    // Reached when sendSignal did not throw. It reports that the signal was sent, not that the
    // process has ended.
    print(Json{{"pid", process.id.pid}, {"started", process.id.started},
               {"signal", options.force ? "SIGKILL" : "SIGTERM"}});
    return 0;
}

}  // namespace

// An empty result means the command is not of this family; any number is the exit code of a
// command handled here.
std::optional<int> runProcessCommand(const std::string& command, const std::vector<std::string>& arguments) {
    if (command != "processes" && command != "groups" && command != "signal" && command != "io") {
        return std::nullopt;
    }
    // Each kind of command has its own list, so signal refuses --samples and the sampling commands
    // refuse --force. parse has already printed the cause when it returns nothing.
    const auto options = command == "signal" ? parse(arguments, {"--pid", "--started", "--force"})
                                             : parse(arguments, {"--samples", "--interval"});
    if (!options) {
        return 2;
    }
    if (command == "signal") {
        return signal(*options);
    }
    if (command == "io") {
        // Empty on the first turn, so ioRates has no earlier sample to compare with.
        std::optional<Metrics::IOSample> previous;
        Json rates;
        for (int i = 0; i < options->samples; ++i) {
            auto sample = Metrics::collectIOSample();
            rates = ratesJson(Metrics::ioRates(previous, sample));
            // Must come after ioRates, which still needs the older sample, and moves out of
            // sample, which is not used again. Since previous advances each turn, the printed
            // rates compare the last two samples: with 3 samples, the third against the second.
            previous = std::move(sample);
            pause(*options, i);
        }
        // previous holds the last sample by now and cannot be empty, as parse refuses fewer than 1
        // sample.
        print(Json{{"sample", sampleJson(*previous)}, {"rates", rates}});
        return 0;
    }
    const auto snapshot = lastSnapshot(*options);
    print(command == "processes" ? snapshotJson(snapshot) : groupsJson(snapshot.processes));
    return 0;
}

}  // namespace sysprobe
