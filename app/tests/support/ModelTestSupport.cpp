// SPDX-License-Identifier: MIT
#include "ModelTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zizarer::test {

// Builds the surroundings of a model test and drives its event loop. TreeBuilder collects nodes
// and build() turns them into a scan, which scanTo() gives to the FakeScanner, starts through the
// model and waits for until the model is idle. To hold a scan midway, a test calls block(), starts
// it, awaits waitEntered(), then calls release() or cancels. The ModelTest constructor points the
// services at the fakes and the temporary folder, so a test adjusts them before its first call of
// model().
TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zzmodel-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Symbolic links are resolved here, so paths built from m_path match those that other code has
    // made canonical.
    m_path = std::filesystem::canonical(made).string();
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// `relative` must not begin with a slash: joining an absolute path would drop m_path.
std::string TempFolder::make(const std::string& relative) const {
    auto path = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(path);
    return path.string();
}

std::string TempFolder::write(const std::string& relative, const std::string& content) const {
    auto path = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is returned.
    std::ofstream(path) << content;
    return path.string();
}

TreeBuilder::TreeBuilder(std::string rootPath, diskcore::Date started) {
    m_scan.rootPath = std::move(rootPath);
    m_scan.started = started;
    m_scan.elapsed = 2.41;
    // The root takes id 0, so a test's first folders and files name 0 as their parent.
    add(-1, std::string(std::filesystem::path(m_scan.rootPath).filename()), true, 0, 0, diskcore::Date{500});
}

// Ids are positions in m_scan.nodes, and m_children grows in step with them. A parent must already
// have been added, which makes each child's id higher than its parent's; build() relies on that.
int64_t TreeBuilder::add(int64_t parent, const std::string& name, bool directory, int64_t allocated, int64_t logical,
                         diskcore::Date modified) {
    diskcore::DiskNodeRecord record;
    record.id = static_cast<int64_t>(m_scan.nodes.size());
    if (parent >= 0) {
        record.parent = parent;
    }
    record.name = name;
    record.isDirectory = directory;
    record.allocatedBytes = allocated;
    record.logicalBytes = logical;
    record.modified = modified;
    record.inode = static_cast<uint64_t>(record.id + 100);
    int64_t id = m_scan.append(record);
    m_children.emplace_back();
    if (parent >= 0) {
        m_children[static_cast<size_t>(parent)].push_back(id);
    }
    return id;
}

// A given size, even 0, is kept by build(); without one the 0 stored here is a placeholder for the
// children's sum.
int64_t TreeBuilder::folder(int64_t parent, const std::string& name, std::optional<int64_t> bytes) {
    int64_t id = add(parent, name, true, bytes.value_or(0), bytes.value_or(0), diskcore::Date{500});
    if (bytes) {
        m_fixedSizes.insert(id);
    }
    return id;
}

int64_t TreeBuilder::file(int64_t parent, const std::string& name, int64_t allocated, std::optional<int64_t> logical,
                          diskcore::Date modified) {
    return add(parent, name, false, allocated, logical.value_or(allocated), modified);
}

diskcore::SharedScan TreeBuilder::build() {
    for (size_t id = 0; id < m_children.size(); ++id) {
        m_scan.setChildren(static_cast<int64_t>(id), m_children[id]);
    }
    // Going from the highest id down finishes each folder before its parent adds it up. With root
    // 0, folder 1 and a 10-byte file 2, folder 1 becomes 10 first and then the root does too.
    for (size_t id = m_children.size(); id-- > 0;) {
        auto& node = m_scan.nodes[id];
        if (node.isDirectory && !m_fixedSizes.count(static_cast<int64_t>(id))) {
            node.allocatedBytes = 0;
            node.logicalBytes = 0;
            for (int64_t child : m_children[id]) {
                node.allocatedBytes += m_scan.nodes[static_cast<size_t>(child)].allocatedBytes;
                node.logicalBytes += m_scan.nodes[static_cast<size_t>(child)].logicalBytes;
            }
        }
    }
    // The result is constructed from a copy of m_scan, so the builder keeps its own.
    return std::make_shared<const diskcore::ScanResult>(m_scan);
}

void FakeScanner::block() {
    std::lock_guard lock(mutex);
    blocked = true;
    // Cleared so that waitEntered() reports the next scan and not an earlier one.
    entered = false;
}

void FakeScanner::release() {
    {
        std::lock_guard lock(mutex);
        blocked = false;
    }
    released.notify_all();
}

bool FakeScanner::waitEntered(int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            if (entered) {
                return true;
            }
        }
        // Polls because the scan function sets `entered` without notifying the condition variable.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The returned function shares ownership of the fake, so the fake lives as long as any copy of the
// function.
ExplorerServices::ScanFunction FakeScanner::function(std::shared_ptr<FakeScanner> self) {
    return [self](const diskcore::ScanOptions& options, const diskcore::CancellationToken& cancel,
                  const diskcore::ScanProgressCallback& progress) {
        diskcore::SharedScan result;
        std::optional<std::string> error;
        std::vector<diskcore::ScanProgress> reports;
        {
            std::unique_lock lock(self->mutex);
            self->calls.push_back(options);
            self->entered = true;
            // Reports are copied on entry, but the result and error are read after the wait, so a
            // test can still set those two while the scan is held.
            reports = self->reports;
            while (self->blocked && !cancel.isCancelled()) {
                // The short timeout lets the loop notice a cancellation, which does not signal
                // `released`.
                self->released.wait_for(lock, std::chrono::milliseconds(2));
            }
            result = self->resultFor ? self->resultFor(options) : self->result;
            error = self->error;
        }
        // Progress is reported with the mutex unlocked, so a callback may use the fake's own
        // methods.
        for (const auto& report : reports) {
            if (progress) {
                progress(report);
            }
        }
        // Cancellation comes before a prepared error: a cancelled scan ends as cancelled even when
        // `error` is set.
        cancel.throwIfCancelled();
        if (error) {
            throw diskcore::EngineError("POSIX", 2, *error);
        }
        return result ? *result : diskcore::ScanResult{};
    };
}

size_t ScriptedPlatform::showAlert(const AlertRequest& alert) {
    alerts.push_back(alert);
    if (!answers.empty()) {
        size_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // With three buttons and no queued answer this returns 2; with no buttons it returns 0, where
    // size() - 1 would wrap around.
    return alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        // This returns at once when no events are pending, so the sleep below keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

ModelTest::ModelTest() {
    defaults = std::make_unique<diskcore::DefaultsStore>(temp.path() + "/config/defaults.json");
    services = ExplorerServices::standard();
    // The services hold plain pointers to the settings store and the Trash, so the fixture's
    // owners must outlive the model.
    services.defaults = defaults.get();
    diskcore::FreedesktopTrashOptions trashOptions;
    trashOptions.homeTrash = temp.path() + "/Trash";
    trashOptions.uid = ::getuid();
    trash = std::make_unique<FreedesktopTrash>(std::move(trashOptions));
    services.trash = trash.get();
    // Automatic saving is tested on its own; elsewhere it would only add work.
    defaults->set("automaticallySaveScans", false);
    services.home = temp.make("home");
    services.historyDirectory = temp.path() + "/history";
    services.engines.use(AgentEndpoint{temp.path() + "/agent"});
    services.environment = {};
    services.scan = scanner->function(scanner);
    services.fullDiskAccess = [](const std::string&) { return diskcore::FullDiskAccessStatus::accessible; };
    services.residentBytes = [] { return std::optional<uint64_t>(1000); };
    services.volumeCapacity = [](const std::string&) { return VolumeCapacity{}; };
    services.mountedVolumes = [] { return std::vector<diskcore::MountedVolumeInfo>{}; };
    services.preflight = [](auto&&...) {};
    // The run then checks its items through `preflight` one by one, so that
    // a test's own preflight is the one the run asks.
    services.preflightEach = {};
    services.engines.edit(ProjectDependencyEngine{}).discover = [](auto&&...) { return ProjectDependencyDiscovery{}; };
    services.isExecutableFile = [](const std::string&) { return false; };
}

// Usually TearDown() has already destroyed the model, and resetting an empty pointer does nothing.
ModelTest::~ModelTest() { m_model.reset(); }

ExplorerModel& ModelTest::model() {
    if (!m_model) {
        m_model = std::make_unique<ExplorerModel>(services, platform);
    }
    return *m_model;
}

void ModelTest::settle() {
    ExplorerModel& m = model();
    // Handling one job's outcome may start another job, so waiting and event processing alternate;
    // three rounds cover short chains.
    for (int i = 0; i < 3; ++i) {
        m.waitForWorkers();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void ModelTest::scanTo(diskcore::SharedScan scan, std::optional<Workspace> destination) {
    scanner->result = scan;
    model().start(scan->rootPath, destination, false, true, false);
    // A timeout here ends only scanTo(), not the test that called it; called from SetUp(), it
    // makes GoogleTest skip the test body.
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
    settle();
}

void OneFolderTest::SetUp() {
    TreeBuilder tree("/root");
    folder = tree.folder(0, "folder");
    file = tree.file(folder, "f.txt", 10);
    scanTo(tree.build());
}

}  // namespace zizarer::test
