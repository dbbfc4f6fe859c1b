// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "diskcore/apfs/StartupAPFSAccounting.h"
#include "diskcore/foundation/Error.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

using namespace diskcore;

namespace {

// Checks how the listing from diskutil becomes figures for the start-up container, and when
// collecting it must give nothing. Parsing is tested on a stored listing and on small lists put
// together from XML pieces, in which one inconsistency discards the whole result. Collection first
// examines the volume, then runs the tool, then parses its output, so the tests use a recording
// runner to see whether a process was requested at all. The last test starts real child processes
// to cover arguments, time limit and large output.
std::string fixture() {
    return test::readFixture(std::string(ZIZARER_APFS_FIXTURES) + "/apfs-list.plist");
}

// The defaults describe a valid Data volume, so a case states only what it changes. Bytes and
// roles are raw XML, which lets a case insert a value of the wrong type.
struct VolumeSpec {
    std::string device, name = "V", bytes = "<integer>10</integer>",
                        roles = "<array><string>Data</string></array>";
};

std::string volumeXml(const VolumeSpec& v) {
    return "<dict><key>DeviceIdentifier</key><string>" + v.device +
           "</string><key>Name</key><string>" + v.name + "</string><key>CapacityInUse</key>" +
           v.bytes + "<key>Roles</key>" + v.roles + "</dict>";
}

// One container "disk3" with the given capacities and volumes.
std::string list(const std::string& ceiling, const std::string& free,
                 const std::vector<VolumeSpec>& volumes) {
    std::string xml =
        "<plist><dict><key>Containers</key><array><dict>"
        "<key>ContainerReference</key><string>disk3</string>"
        "<key>CapacityCeiling</key>" +
        ceiling + "<key>CapacityFree</key>" + free + "<key>Volumes</key><array>";
    for (const VolumeSpec& v : volumes) {
        xml += volumeXml(v);
    }
    return xml + "</array></dict></array></dict></plist>";
}

std::string integer(long long value) {
    return "<integer>" + std::to_string(value) + "</integer>";
}

// The result meets every condition for collection; tests then spoil one field at a time.
MountedVolumeInfo startupVolume(std::string container = "disk3") {
    MountedVolumeInfo v;
    v.isStartupData = true;
    v.fsType = "apfs";
    v.bsdName = "disk3s5";
    v.apfsContainer = std::move(container);
    return v;
}

// Records each request before it replies or throws, so a test can tell a refused volume from a
// failed run. The list is mutable because run is const.
class FakeRunner : public ProcessRunner {
public:
    ProcessResult reply;
    bool throwsLaunchFailure = false;
    mutable std::vector<ProcessRequest> requests;

    ProcessResult run(const ProcessRequest& request, const CancellationToken&) const override {
        requests.push_back(request);
        if (throwsLaunchFailure) {
            throw EngineError::posix(ENOENT, request.executable);
        }
        return reply;
    }
};

}  // namespace

TEST(StartupAPFSAccounting, ParsesTheStartupContainer) {
    auto accounting = StartupAPFSAccounting::parse(fixture(), "disk3", "disk3s5");
    ASSERT_TRUE(accounting);
    EXPECT_EQ(accounting->total, 994662584320);
    EXPECT_EQ(accounting->available, 412316860416);
    // Used space is derived as total less available: 994662584320 - 412316860416.
    EXPECT_EQ(accounting->used(), 582345723904);
    EXPECT_EQ(accounting->dataDevice, "disk3s5");
    ASSERT_EQ(accounting->volumes.size(), 5u);
    EXPECT_EQ(accounting->volumes[0], (StartupAPFSAccounting::Volume{
                                          "Macintosh HD", {"System"}, 11201474560, "disk3s1s1"}));
    EXPECT_EQ(accounting->dataBytes(), 550000000000);
    std::vector<std::string> others;
    for (const auto& v : accounting->otherVolumes()) {
        others.push_back(v.device);
    }
    // Only the Data device disk3s5 is left out, and the order of the listing is kept.
    EXPECT_EQ(others, (std::vector<std::string>{"disk3s1s1", "disk3s2", "disk3s3", "disk3s6"}));
    // This is the used space that no volume claims: 582345723904 less the volumes' sum of
    // 571938892800.
    EXPECT_EQ(accounting->poolAdjustments(), 10406831104);
    EXPECT_GT(accounting->measuredAt.secondsSinceReferenceDate, 0);
}

TEST(StartupAPFSAccounting, ContainerAndDataDeviceMustMatch) {
    EXPECT_FALSE(StartupAPFSAccounting::parse(fixture(), "disk9", "disk3s5"));
    // disk1 has no volume disk3s5.
    EXPECT_FALSE(StartupAPFSAccounting::parse(fixture(), "disk1", "disk3s5"));
    // A Data volume exists, but not on the start-up volume's device.
    EXPECT_FALSE(StartupAPFSAccounting::parse(fixture(), "disk3", "disk3s4"));
    // The device matches, but its roles lack "Data".
    EXPECT_FALSE(StartupAPFSAccounting::parse(fixture(), "disk3", "disk3s2"));
}

TEST(StartupAPFSAccounting, InconsistentListsGiveNothing) {
    VolumeSpec data{"disk3s5"};
    struct Case {
        // Several cases damage only a second volume beside a valid Data volume, because one bad
        // entry must reject the whole list. In the overflow case INT64_MAX + 1 cannot be summed;
        // volumes that merely exceed the pool are accepted, as the next test shows.
        std::string name, xml;
    } cases[] = {
        {"free above ceiling", list(integer(100), integer(101), {data})},
        {"zero ceiling", list(integer(0), integer(0), {data})},
        {"negative free", list(integer(100), integer(-1), {data})},
        {"real ceiling", list("<real>100</real>", integer(1), {data})},
        {"no volumes", list(integer(100), integer(1), {})},
        {"duplicate device", list(integer(100), integer(1), {data, VolumeSpec{"disk3s5"}})},
        {"negative bytes",
         list(integer(100), integer(1), {data, VolumeSpec{"disk3s1", "S", integer(-5)}})},
        {"roles not strings", list(integer(100), integer(1),
                                   {data, VolumeSpec{"disk3s1", "S", integer(1),
                                                     "<array><integer>1</integer></array>"}})},
        {"roles missing",
         list(integer(100), integer(1), {data, VolumeSpec{"disk3s1", "S", integer(1), "<true/>"}})},
        {"sum overflows", list(integer(100), integer(1),
                               {VolumeSpec{"disk3s5", "D", integer(INT64_MAX)},
                                VolumeSpec{"disk3s1", "S", integer(1)}})},
        {"empty containers", "<plist><dict><key>Containers</key><array/></dict></plist>"},
        {"container not a dict",
         "<plist><dict><key>Containers</key><array><string>x</string></array></dict></plist>"},
        {"root not a dict", "<plist><array/></plist>"},
        {"binary list", "bplist00"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(StartupAPFSAccounting::parse(c.xml, "disk3", "disk3s5")) << c.name;
    }
}

TEST(StartupAPFSAccounting, DerivedFigures) {
    // Volumes that claim more than the pool uses: a negative adjustment.
    auto accounting = StartupAPFSAccounting::parse(
        list(
            integer(1000), integer(900),
            {VolumeSpec{"disk3s5", "Data", integer(150)}, VolumeSpec{"disk3s1", "S", integer(20)}}),
        "disk3", "disk3s5");
    ASSERT_TRUE(accounting);
    // Used is 1000 - 900 = 100 while the volumes claim 150 + 20 = 170, so the adjustment is 100 -
    // 170 = -70 and is not clamped to zero.
    EXPECT_EQ(accounting->used(), 100);
    EXPECT_EQ(accounting->poolAdjustments(), -70);

    // Containers without a reference string are passed over.
    std::string xml = list(integer(10), integer(5), {VolumeSpec{"disk3s5"}});
    // Seven is the length of "<array>", so the extra dictionary becomes the first container, ahead
    // of disk3.
    xml.insert(xml.find("<array><dict>") + 7,
               "<dict><key>ContainerReference</key><integer>3</integer></dict>");
    EXPECT_TRUE(StartupAPFSAccounting::parse(xml, "disk3", "disk3s5"));

    StartupAPFSAccounting handMade;
    // INT64_MAX less a large negative number would overflow, which is undefined for signed
    // integers; used() must stop at INT64_MAX. The only volume is not the Data volume, so
    // dataBytes() is 0.
    handMade.total = INT64_MAX;
    handMade.available = INT64_MIN + 1;
    handMade.volumes = {{"x", {}, INT64_MAX, "d"}};
    EXPECT_EQ(handMade.used(), INT64_MAX);
    EXPECT_EQ(handMade.dataBytes(), 0);
}

TEST(StartupAPFSAccounting, CollectRunsOnlyForAPlainContainer) {
    FakeRunner runner;
    runner.reply.output = fixture();
    StartupAPFSAccounting::DiskUtility utility;
    // Only the runner is replaced, so the executable and time limit checked below are the
    // defaults. The pointer refers to a local object, which must outlive the calls.
    utility.runner = &runner;

    auto accounting = StartupAPFSAccounting::collect(startupVolume(), utility);
    ASSERT_TRUE(accounting);
    EXPECT_EQ(accounting->dataBytes(), 550000000000);
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(runner.requests[0].executable, "/usr/sbin/diskutil");
    EXPECT_EQ(runner.requests[0].arguments,
              (std::vector<std::string>{"apfs", "list", "-plist", "disk3"}));
    EXPECT_EQ(runner.requests[0].timeLimit, 5.0);
    EXPECT_EQ(runner.requests[0].errorStream, ErrorStream::discard);
    EXPECT_EQ(runner.requests[0].input, std::nullopt);

    runner.requests.clear();
    // Accepted is "disk" followed by digits and nothing else. The name becomes a command argument,
    // and one such as "-disk3" could be read as an option.
    for (std::string container : {"disk3 ", "/dev/disk3", "-disk3", "disk", "disk3s1", "Disk3"}) {
        EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(container), utility))
            << container;
    }
    MountedVolumeInfo notStartup = startupVolume();
    notStartup.isStartupData = false;
    MountedVolumeInfo notApfs = startupVolume();
    // The file system type is compared with its case, so "APFS" does not match "apfs".
    notApfs.fsType = "APFS";
    MountedVolumeInfo noContainer = startupVolume();
    noContainer.apfsContainer.reset();
    for (const auto& v : {notStartup, notApfs, noContainer}) {
        EXPECT_FALSE(StartupAPFSAccounting::collect(v, utility));
    }
    // An empty result alone would not prove refusal; no request at all shows that the checks come
    // before the launch.
    EXPECT_TRUE(runner.requests.empty());
}

TEST(StartupAPFSAccounting, CollectFailuresGiveNothing) {
    StartupAPFSAccounting::DiskUtility utility;
    FakeRunner runner;
    utility.runner = &runner;
    runner.reply.output = fixture();

    // The output stays a valid listing throughout, so only the status, the time-out, the
    // truncation or the launch failure can cause the empty result. Each flag is reset before the
    // next is set, to keep the causes apart.
    runner.reply.status = 1;
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(), utility));
    runner.reply.status = 0;
    runner.reply.timedOut = true;
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(), utility));
    runner.reply.timedOut = false;
    runner.reply.outputTruncated = true;
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(), utility));
    runner.reply.outputTruncated = false;
    runner.throwsLaunchFailure = true;
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(), utility));
    // On Linux the plain call never runs anything.
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume()));
}

TEST(StartupAPFSAccounting, RealChildrenThroughTheSharedRunner) {
    test::TempDir dir;
    dir.write("list.plist", fixture());
    dir.write("diskutil", "#!/bin/sh\nprintf '%s ' \"$@\" > " + dir.path("args") + "\ncat " +
                              dir.path("list.plist") + "\n");
    // The script ignores TERM and loops for ever, so the time limit holds only if the runner goes
    // beyond that signal.
    dir.write("hanging", "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 0.05; done\n");
    // The output is 1048577 bytes, one more than 1 MiB.
    dir.write("huge", "#!/bin/sh\nhead -c 1048577 /dev/zero\n");
    for (std::string tool : {"diskutil", "hanging", "huge"}) {
        ASSERT_EQ(::chmod(dir.path(tool).c_str(), 0755), 0);
    }
    // No runner is set here, so collect uses its default one and starts real processes.
    StartupAPFSAccounting::DiskUtility utility;
    utility.executable = dir.path("diskutil");
    auto accounting = StartupAPFSAccounting::collect(startupVolume(), utility);
    ASSERT_TRUE(accounting);
    EXPECT_EQ(accounting->volumes.size(), 5u);
    std::ifstream args(dir.path("args"));
    std::string line;
    std::getline(args, line);
    // The space at the end comes from the script's format; a missing or additional argument would
    // change the line.
    EXPECT_EQ(line, "apfs list -plist disk3 ");

    utility.executable = dir.path("hanging");
    utility.timeLimit = 0.2;
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(), utility));
    utility.executable = dir.path("huge");
    // The limit is raised from 0.2 seconds so that the large output, not a time-out, decides this
    // case.
    utility.timeLimit = 20;
    EXPECT_FALSE(StartupAPFSAccounting::collect(startupVolume(), utility));
}
