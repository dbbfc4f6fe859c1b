// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <map>

#include "diskcore/monitoring/NVMeHealthReader.h"
#include "storage/StorageFixture.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

using Page = std::array<uint8_t, 512>;

// Stores the value lowest byte first, the little-endian layout of the log page. For put(page, 1,
// 300, 2), 300 is 0x012C, so byte 1 gets 0x2C and byte 2 gets 0x01. The width must stay at 8 or
// below, since shifting a 64-bit value by 64 or more is undefined, and offset plus width must stay
// within the 512 bytes.
void put(Page& page, std::size_t offset, uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        page[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Answers the health-log command of each controller node with a prepared
// page or an errno; any other command is refused as the drive would.
class FakeChannel : public NVMeAdminChannel {
public:
    // Both maps are keyed by the full node path, so a test has to build the same string that the
    // reader passes to submit.
    std::map<std::string, int> errors;
    std::map<std::string, Page> pages;
    // Filled in call order, refused nodes included. It is mutable because submit is const.
    mutable std::vector<std::string> asked;

    // The checks here are EXPECT and not ASSERT because gtest's fatal assertions can only be used
    // in functions that return void.
    int submit(const std::string& node, const NVMeAdminCommand& command) const override {
        asked.push_back(node);
        EXPECT_EQ(command.opcode, 0x02);        // Get Log Page
        // The upper half holds the dword count minus one: 0x7F is 127, so 128 dwords of 4 bytes,
        // which is the 512 bytes expected as data length below.
        EXPECT_EQ(command.cdw10, 0x007F0002u);  // 128 dwords of log 02h
        // All ones addresses the controller as a whole instead of a single namespace.
        EXPECT_EQ(command.nsid, 0xFFFFFFFFu);
        EXPECT_EQ(command.dataLength, 512u);
        EXPECT_EQ(command.timeoutMilliseconds, 5000u);
        // A failed EXPECT does not stop the function, so this guard is what keeps the copy below
        // from writing 512 bytes through a null pointer or into a buffer of another size.
        if (command.opcode != 0x02 || command.dataLength != 512 || !command.data) {
            return EIO;
        }
        // Errors are looked up before pages, so a node listed in both maps fails.
        if (auto it = errors.find(node); it != errors.end()) {
            return it->second;
        }
        auto it = pages.find(node);
        if (it == pages.end()) {
            return ENOENT;
        }
        std::copy(it->second.begin(), it->second.end(), command.data);
        return 0;
    }
};

}  // namespace

TEST(NVMeHealthReader, ParsesTheLogPage) {
    Page page{};
    page[0] = 3;
    // 300 K less 273.15 gives the 26.85 °C expected below.
    put(page, 1, 300, 2);  // kelvin
    page[3] = 100;
    page[4] = 10;
    page[5] = 7;
    // One data unit is 1000 blocks of 512 bytes, so 1 unit becomes 512,000 bytes and the 2 units
    // written become 1,024,000.
    put(page, 32, 1, 8);            // one data unit read
    put(page, 48, 2, 8);            // data units written
    put(page, 112, 42, 8);          // power cycles
    put(page, 128, 1234, 8);        // power-on hours
    put(page, 144, 5, 8);           // unsafe shutdowns
    put(page, 160, 2, 8);           // media errors
    put(page, 176, 9, 8);           // error log entries
    // All ones must come out as an absent figure, while the 0 stored in the next field must stay a
    // measured zero.
    put(page, 192, UINT32_MAX, 4);  // warning time not available
    put(page, 196, 0, 4);
    const NVMeHealthInfo info = NVMeHealthReader::parse(page, "Drive");
    EXPECT_EQ(info.deviceName, "Drive");
    EXPECT_EQ(info.criticalWarning, 3);
    ASSERT_TRUE(info.temperatureCelsius);
    EXPECT_NEAR(*info.temperatureCelsius, 26.85, 0.005);
    EXPECT_EQ(info.availableSparePercent, 100);
    EXPECT_EQ(info.availableSpareThreshold, 10);
    EXPECT_EQ(info.percentUsed, 7);
    EXPECT_EQ(info.dataReadBytes, 512'000u);
    EXPECT_EQ(info.dataWrittenBytes, 1'024'000u);
    EXPECT_EQ(info.powerCycles, 42u);
    EXPECT_EQ(info.powerOnHours, 1234u);
    EXPECT_EQ(info.unsafeShutdowns, 5u);
    EXPECT_EQ(info.mediaErrors, 2u);
    EXPECT_EQ(info.errorLogEntries, 9u);
    EXPECT_EQ(info.warningTemperatureMinutes, std::nullopt);
    EXPECT_EQ(info.criticalTemperatureMinutes, 0u);
    // Warning byte 3 is bit 0 (spare) plus bit 1 (temperature). The spare text follows the bit and
    // not the figures: this page reports 100 percent spare against a threshold of 10. The media
    // error text comes after those of the bits.
    EXPECT_EQ(info.warningDescriptions(),
              (std::vector<std::string>{"Available spare below threshold", "Temperature warning",
                                        "2 media errors logged"}));
    EXPECT_FALSE(info.isHealthy());
    EXPECT_EQ(info.statusLabel(), "Needs attention");
}

TEST(NVMeHealthReader, WideCountersAndAbsentFigures) {
    Page page{};
    // The counters are 16 bytes wide and this one starts at byte 32, so byte 40 stands for 2^64
    // units. That does not fit 64 bits, and the byte figure is expected to be absent.
    page[40] = 1;                                // high half of Data Units Read
    // The last byte of the field at 112 to 127. A plain count that is too large is held at
    // UINT64_MAX, unlike the byte figure above, which is dropped.
    page[127] = 1;                               // high half of Power Cycles
    put(page, 48, UINT64_MAX / 512'000 + 1, 8);  // wraps when multiplied
    const NVMeHealthInfo info = NVMeHealthReader::parse(page, "");
    // The temperature bytes are zero here, and 0 K counts as no reading, not as -273.15 °C.
    EXPECT_EQ(info.temperatureCelsius, std::nullopt);
    EXPECT_EQ(info.dataReadBytes, std::nullopt);
    EXPECT_EQ(info.dataWrittenBytes, (UINT64_MAX / 512'000 + 1) * 512'000);
    EXPECT_EQ(info.powerCycles, UINT64_MAX);
    EXPECT_EQ(info.warningTemperatureMinutes, 0u);

    Page all{};
    put(all, 32, UINT64_MAX, 8);
    EXPECT_EQ(NVMeHealthReader::parse(all, "").dataReadBytes, std::nullopt);
}

// Sets the fields directly, without a log page. Bits 64 and 128 have no text of their own, yet 64
// alone still rules out "Verified", so an empty list of texts does not mean a healthy drive. Texts
// run from the lowest bit up, whatever the order in which the row names them.
TEST(NVMeHealthReader, StatusTable) {
    struct Case {
        uint8_t warning;
        uint64_t mediaErrors;
        std::vector<std::string> texts;
        const char* label;
    } cases[] = {
        {0, 0, {}, "Verified"},
        {0, 1, {"1 media error logged"}, "Needs attention"},
        {64, 0, {}, "Needs attention"},
        {128 | 32 | 16,
         0,
         {"Volatile memory backup failed", "Persistent memory region read-only"},
         "Needs attention"},
        {4 | 8, 0, {"Reliability degraded", "Media in read-only mode"}, "Needs attention"},
    };
    for (const Case& c : cases) {
        NVMeHealthInfo info;
        info.criticalWarning = c.warning;
        info.mediaErrors = c.mediaErrors;
        // The cast makes the message print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(info.warningDescriptions(), c.texts) << int(c.warning);
        EXPECT_EQ(info.statusLabel(), c.label) << int(c.warning);
    }
}

TEST(NVMeHealthReader, ReadsPciExpressControllersOfTheFixture) {
    const auto roots = test::storageFixtureRoots();
    FakeChannel channel;
    Page page{};
    page[5] = 3;
    channel.pages[roots.dev + "/nvme0"] = page;
    // nvme1 gets a valid page too, so its absence from the result cannot be put down to a failed
    // read.
    channel.pages[roots.dev + "/nvme1"] = page;
    const std::vector<NVMeHealthInfo> drives = NVMeHealthReader::collect(roots, channel);
    // nvme1 is a fabrics controller: never asked.
    EXPECT_EQ(channel.asked, std::vector<std::string>{roots.dev + "/nvme0"});
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].deviceName, "Samsung SSD 980 PRO 1TB");
    EXPECT_EQ(drives[0].kernelName, "nvme0n1");
    EXPECT_EQ(drives[0].percentUsed, 3);

    channel.pages.clear();
    channel.errors[roots.dev + "/nvme0"] = EACCES;
    EXPECT_TRUE(NVMeHealthReader::collect(roots, channel).empty());
    // A refused health log removes the drive from collect but not from sensors. As the channel
    // returns only EACCES here, the 38.85 in the expected row has to come from outside the log
    // page.
    const std::vector<NVMeSensorInfo> sensors = NVMeHealthReader::sensors(roots, channel);
    ASSERT_EQ(sensors.size(), 1u);
    EXPECT_EQ(sensors[0],
              (NVMeSensorInfo{"Samsung SSD 980 PRO 1TB", "nvme0n1", 38.85,
                              "Reading the NVMe health log needs administrator rights."}));
}

// Covers the order of drives, the cleaning of model names and the errno values in one made-up
// sysfs tree. The rows are deliberately not in numeric order.
TEST(NVMeHealthReader, AFailedDriveIsLeftOutAndTheOthersStillRead) {
    test::TempDir sys;
    struct Drive {
        const char* name;
        const char* model;
        int error;
    } drives[] = {
        {"nvme10", "Ten\n", 0},       {"nvme2", "  \t\n", 0},   {"nvme3", "Refused", EPERM},
        {"nvme4", "Slow", ETIMEDOUT}, {"nvme5", "Broken", EIO}, {"nvme6", " Disk Image \n", 0},
        {"nvme7", "Seven", EACCES},
    };
    FakeChannel channel;
    for (const Drive& d : drives) {
        sys.write(std::string("class/nvme/") + d.name + "/transport", "pcie\n");
        sys.write(std::string("class/nvme/") + d.name + "/model", d.model);
        // Has to match the "/dev" root given below, or the channel would answer ENOENT for each
        // drive.
        const std::string node = "/dev/" + std::string(d.name);
        if (d.error) {
            channel.errors[node] = d.error;
        } else {
            // A page of zeros is still a successful read, so the drive must be listed.
            channel.pages[node] = Page{};
        }
    }
    sys.mkdir("class/nvme/nvme8");  // no transport: not read
    const NVMeHealthReader::Roots roots{"/proc", sys.root(), "/dev"};
    std::vector<std::string> names;
    for (const NVMeHealthInfo& info : NVMeHealthReader::collect(roots, channel)) {
        names.push_back(info.deviceName);
    }
    // A blank model is "NVMe device"; the disk image is skipped; nvme2
    // comes before nvme10.
    EXPECT_EQ(names, (std::vector<std::string>{"NVMe device", "Ten"}));

    // One note per drive in the order nvme2, 3, 4, 5, 6, 7, 10. The disk image keeps its place
    // here although collect skips it, and nvme8 has none. Only EPERM and EACCES, on nvme3 and
    // nvme7, give the administrator note; a timeout or an I/O error gives no note.
    std::vector<std::optional<std::string>> notes;
    for (const NVMeSensorInfo& s : NVMeHealthReader::sensors(roots, channel)) {
        notes.push_back(s.note);
    }
    const std::optional<std::string> admin = NVMeHealthReader::kNeedsAdministrator;
    EXPECT_EQ(notes, (std::vector<std::optional<std::string>>{std::nullopt, admin, std::nullopt,
                                                              std::nullopt, std::nullopt, admin,
                                                              std::nullopt}));
}

// Runs with the default roots and channel. A machine without NVMe drives or without the needed
// rights may yield empty lists, and the test then passes without checking a name.
TEST(NVMeHealthReader, ThisMachineNeverFails) {
    for (const NVMeHealthInfo& info : NVMeHealthReader::collect()) {
        EXPECT_FALSE(info.deviceName.empty());
    }
    for (const NVMeSensorInfo& sensor : NVMeHealthReader::sensors()) {
        EXPECT_FALSE(sensor.deviceName.empty());
    }
}
