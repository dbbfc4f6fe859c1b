// SPDX-License-Identifier: MIT
#include "pages/dashboard/DashboardScreenshots.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "diskcore/monitoring/NVMeHealthReader.h"
#include "diskcore/volumes/SystemInventory.h"
#include "model/FeatureHost.h"
#include "model/dashboard/DashboardModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/dashboard/DashboardView.h"
#include "pages/dashboard/TrashInventoryView.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {

namespace {

using screenshots::save;
using screenshots::settle;

// Builds the Dashboard and Trash pictures, each from a widget tree made for that one shot.
// dashboardScreenshots() returns the routine that sets up a model or a measure function for each
// state and passes it to shootPage() or shootTrashPanel(), which show the frame, let it settle,
// rebuild the view, settle again and save. The canned functions supply fixed figures, apart from
// dates taken relative to now, so the states they feed do not depend on the machine's disks.
diskcore::MountedVolumeInfo volume(std::string name, std::string mount, std::string type, std::string device,
                                   std::optional<int64_t> total, std::optional<int64_t> available) {
    diskcore::MountedVolumeInfo info;
    info.name = std::move(name);
    info.mountPoint = std::move(mount);
    info.fsType = std::move(type);
    info.bsdName = std::move(device);
    info.totalCapacity = total;
    info.availableCapacity = available;
    // Every canned volume starts with the same inode counts; one that should report none has to
    // reset both fields afterwards.
    info.inodeTotal = 30'000'000;
    info.inodeFree = 27'500'000;
    return info;
}

// The page in a frame of its own, `width` wide and tall enough for all of it.
bool shootPage(const QString& path, int width, const std::function<void(DashboardView&)>& prepare,
               DashboardModel& dashboard, FeatureHost& model, TrashInventoryModel::Measure measure) {
    // The frame lives on the stack and owns the page, so the view is gone when this returns,
    // before the caller's model goes out of scope.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new DashboardView(model, dashboard, std::move(measure), &frame);
    layout->addWidget(page);
    StorageTheme::apply(&frame);
    frame.resize(width, 900);
    frame.show();
    settle(200);
    // Runs on a page that is already shown and before rebuildNow(), so the state it sets is part
    // of the rebuilt content that gets saved.
    if (prepare) {
        prepare(*page);
    }
    page->rebuildNow();
    settle(200);
    if (auto* scroll = page->findChild<QScrollArea*>()) {
        // The height is known only after the rebuild, from the size hint of the scrolled content.
        // A hint of 1400 gives a frame 1404 high, while a hint of 700 leaves it at 900. The width
        // stays as asked, since the layout under test depends on it.
        const int height = scroll->widget()->sizeHint().height();
        frame.resize(width, std::max(900, height + 4));
        settle(120);
    }
    return save(&frame, path);
}

bool shootTrashPanel(const QString& path, FeatureHost& model, TrashInventoryModel::Measure measure) {
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* view = new TrashInventoryView(model, std::move(measure), &frame);
    layout->addWidget(view);
    layout->addStretch(1);
    StorageTheme::apply(&frame);
    frame.resize(820, 560);
    frame.show();
    settle(300);
    // Expanded before the rebuild, so that the rebuild already works on the open panel.
    view->setExpanded(true);
    view->rebuildNow();
    settle(200);
    return save(&frame, path);
}

}  // namespace

diskcore::SystemStorageReport cannedDashboardReport() {
    diskcore::SystemStorageReport report;
    report.collectedAt = diskcore::Date::now();
    auto home = volume("Home", "/home", "ext4", "nvme0n1p2", 1'000'000'000'000, 412'000'000'000);
    home.isStartupData = true;
    home.isEncrypted = true;
    home.freeCapacity = 462'000'000'000;  // 5% reserved for the administrator, as ext4 keeps by default
    auto root = volume("File System", "/", "ext4", "nvme0n1p1", 100'000'000'000, 38'000'000'000);
    // 5 GB more than is available, the same 5% of capacity held back as on the home volume.
    root.freeCapacity = 43'000'000'000;
    auto usb = volume("BACKUP", "/run/media/me/BACKUP", "exfat", "sda1", 256'000'000'000, 200'000'000'000);
    usb.isRemovable = true;
    usb.isInternal = false;
    // Has neither capacity nor inode counts, which exercises the texts for missing figures.
    auto share = volume("media", "/mnt/media", "nfs4", "nas:/media", std::nullopt, std::nullopt);
    share.isNetwork = true;
    share.isInternal = false;
    share.inodeTotal.reset();
    share.inodeFree.reset();
    auto tmp = volume("tmp", "/tmp", "tmpfs", "tmpfs", 8'000'000'000, 7'900'000'000);
    auto boot = volume("boot", "/boot/efi", "vfat", "nvme0n1p3", 500'000'000, 480'000'000);
    boot.isSystem = true;
    report.volumes = {home, root, tmp, usb, share, boot};
    auto drive = [](std::string product, std::string kernel) {
        diskcore::StorageDeviceInfo device;
        // Must stay ahead of the move of `kernel` below, which leaves the string unspecified.
        // rfind with position 0 tests for a prefix only: "nvme0n1" matches, "sda" does not.
        device.smartCapable = kernel.rfind("nvme", 0) == 0;
        device.productName = std::move(product);
        device.kernelName = std::move(kernel);
        device.isSolidState = true;
        device.mediumType = "Solid State";
        return device;
    };
    // The first two share a product name, so only the kernel name tells them apart, and health has
    // to be matched by more than the model.
    report.devices = {drive("WD_BLACK SN850X 2TB", "nvme0n1"), drive("WD_BLACK SN850X 2TB", "nvme1n1"),
                      drive("Samsung SSD 870 EVO", "sda")};
    // The figures agree with each other: swap used and free add up to the total, and 6.56 of 16
    // billion bytes available is the 41 percent of headroom. Change them together.
    report.pressure.swapTotalBytes = 8'589'934'592;
    report.pressure.swapUsedBytes = 1'073'741'824;
    report.pressure.swapFreeBytes = 7'516'192'768;
    report.pressure.memoryHeadroomPercent = 41;
    report.pressure.memoryTotalBytes = 16'000'000'000;
    report.pressure.memoryAvailableBytes = 6'560'000'000;
    report.pressure.ioReadBytesSinceBoot = 84'000'000'000;
    report.pressure.ioWriteBytesSinceBoot = 51'000'000'000;
    report.pressure.bootTime = diskcore::Date::now().addingSeconds(-3 * 86400);
    return report;
}

// The kernel names repeat those of the two NVMe drives in cannedDashboardReport(), and the product
// name is the one they share. The third drive gets no entry, which leaves one drive without health
// data.
std::vector<diskcore::NVMeHealthInfo> cannedDashboardHealth() {
    diskcore::NVMeHealthInfo good;
    good.deviceName = "WD_BLACK SN850X 2TB";
    good.kernelName = "nvme0n1";
    good.temperatureCelsius = 41;
    good.availableSparePercent = 100;
    good.availableSpareThreshold = 10;
    good.percentUsed = 3;
    good.dataReadBytes = 40'000'000'000'000;
    good.dataWrittenBytes = 31'000'000'000'000;
    good.powerOnHours = 5321;
    good.unsafeShutdowns = 17;
    // Starts as a copy, so any field not overridden below, such as temperature or hours, reads the
    // same for both drives.
    diskcore::NVMeHealthInfo failing = good;
    failing.kernelName = "nvme1n1";
    failing.criticalWarning = 0x04;
    failing.mediaErrors = 1;
    failing.percentUsed = 97;
    return {good, failing};
}

diskcore::TrashInventoryReport cannedTrash() {
    diskcore::TrashInventoryReport report;
    const char* names[] = {"holiday-2023.mov", "node_modules", "old-thesis-draft-final-final-v7.pdf", "build",
                           "screenshot.png", "notes.txt", "archive.tar.zst", "photos", "report.odt",
                           "Downloads-copy", "a very long folder name that goes on and on until it is cut", "x"};
    int64_t size = 7'340'032'000;
    for (const char* name : names) {
        diskcore::TrashItem item;
        item.allocatedBytes = size;
        // A name without a dot counts as a folder: "build" and "x" do, "notes.txt" does not. A new
        // file name therefore needs an extension.
        item.isDirectory = std::string(name).find('.') == std::string::npos;
        // Each item is a third of the one before, rounded down: 7,340,032,000, then 2,446,677,333,
        // down to 41,434 for the twelfth. The list is thus in falling order of size and spans
        // several units.
        size /= 3;
        report.add(item, name, std::string("/home/me/Documents/") + name);
    }
    report.skipped = 1;
    return report;
}

ScreenshotState dashboardScreenshots() {
    return {1500, [](const ScreenshotScene& scene) {
        const auto path = [&](const char* name) { return scene.out.filePath(QString::fromLatin1(name)); };
        const auto canned = [](const auto&, const auto&) { return cannedTrash(); };
        // Combined with &=, which does not short-circuit, so a failed shot makes the result false
        // but the later ones are still taken.
        bool ok = true;
        {
            // Collecting: the collection waits until the picture is taken.
            std::atomic<bool> release{false};
            // Captures `release` by reference, so the flag is declared outside the model and set
            // before the scope ends. Until then the collector checks it every 5 ms; afterwards it
            // returns an empty report that no picture shows.
            DashboardModel::Collectors waiting{[&] {
                                                   while (!release) {
                                                       std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                   }
                                                   return diskcore::SystemStorageReport{};
                                               },
                                               [] { return std::vector<diskcore::NVMeHealthInfo>{}; }};
            DashboardModel dashboard(waiting);
            ok &= shootPage(path("dashboard-loading.png"), 1100, nullptr, dashboard, scene.host, canned);
            release = true;
        }
        {
            // This machine's own report and Trash.
            DashboardModel dashboard;
            dashboard.refresh();
            // Waits for the collection to end, so that the picture shows its result and not the
            // loading state.
            while (dashboard.loading()) {
                settle(50);
            }
            ok &= shootPage(path("dashboard.png"), 1100, nullptr, dashboard, scene.host,
                            TrashInventoryModel::standardMeasure());
        }
        {
            DashboardModel dashboard({[] { return cannedDashboardReport(); }, [] { return cannedDashboardHealth(); }});
            dashboard.refresh();
            while (dashboard.loading()) {
                settle(50);
            }
            ok &= shootPage(path("dashboard-narrow.png"), 759, nullptr, dashboard, scene.host, canned);
            // Uses the model already loaded for the narrow picture. The view is a new one, so the
            // details are switched on in the prepare step.
            ok &= shootPage(path("dashboard-details.png"), 1100,
                            [](DashboardView& page) { page.setShowingSystemDetails(true); }, dashboard, scene.host,
                            canned);
        }
        ok &= shootTrashPanel(path("cleanup-trash.png"), scene.host, canned);
        // The measure throws in place of returning a report, which puts the panel in its failure
        // state.
        ok &= shootTrashPanel(path("cleanup-trash-failed.png"), scene.host,
                              [](const auto&, const auto&) -> diskcore::TrashInventoryReport {
                                  throw diskcore::EngineError("TrashInventory", 1,
                                                              "Home Trash could not be read. Review it in the file "
                                                              "manager.");
                              });
        return ok;
    }};
}

}  // namespace zizarer
