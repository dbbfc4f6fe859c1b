// SPDX-License-Identifier: MIT
// Fixtures for the model tests: hand-built trees, a controllable scanner, a
// platform that answers dialogs from a script, and a model on a private
// settings file and history folder.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/AllModels.h"

namespace zizarer::test {

// A temporary folder removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return m_path; }
    std::string make(const std::string& relative) const;  // creates folders, returns the path
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::string m_path;
};

// Keeps every worker of a model's pool busy until released: a job started
// meanwhile waits for its turn, so its outcome cannot arrive.
class HeldWorkers {
public:
    explicit HeldWorkers(BackgroundJobs& jobs) {
        for (int i = 0; i < jobs.maxThreads(); ++i) {
            jobs.detach([gate = m_gate](const diskcore::CancellationToken&) { gate.wait(); });
        }
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    void release() {
        if (!m_released) {
            m_released = true;
            m_open.set_value();
        }
    }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_gate = m_open.get_future().share();
    bool m_released = false;
};

// Builds a ScanResult by hand. Folder sizes are the sums of their children
// unless given.
class TreeBuilder {
public:
    explicit TreeBuilder(std::string rootPath, diskcore::Date started = diskcore::Date{1000});
    int64_t folder(int64_t parent, const std::string& name, std::optional<int64_t> bytes = std::nullopt);
    int64_t file(int64_t parent, const std::string& name, int64_t allocated, std::optional<int64_t> logical = {},
                 diskcore::Date modified = diskcore::Date{500});
    diskcore::DiskNode& node(int64_t id) { return m_scan.nodes[static_cast<size_t>(id)]; }
    diskcore::ScanResult& scan() { return m_scan; }
    // Finishes the tree (children lists, folder sums).
    diskcore::SharedScan build();

private:
    int64_t add(int64_t parent, const std::string& name, bool directory, int64_t allocated, int64_t logical,
                diskcore::Date modified);
    diskcore::ScanResult m_scan;
    std::vector<std::vector<int64_t>> m_children;
    std::set<int64_t> m_fixedSizes;
};

// The scan engine of the tests: returns a prepared result, optionally after
// being released, sending the given progress reports first.
struct FakeScanner {
    std::mutex mutex;
    std::condition_variable released;
    bool blocked = false;
    bool entered = false;
    diskcore::SharedScan result;
    std::function<diskcore::SharedScan(const diskcore::ScanOptions&)> resultFor;
    std::optional<std::string> error;
    std::vector<diskcore::ScanProgress> reports;
    std::vector<diskcore::ScanOptions> calls;

    void block();
    void release();
    bool waitEntered(int milliseconds = 5000);
    ExplorerServices::ScanFunction function(std::shared_ptr<FakeScanner> self);
};

// Answers dialogs from queued choices (the last button when none is queued)
// and records what was asked.
class ScriptedPlatform : public ExplorerPlatform {
public:
    std::optional<std::string> chooseFolder() override { return chosenFolder; }
    std::optional<std::string> chooseFolderWith(const FolderPanelRequest& panel) override {
        folderPanels.push_back(panel);
        return chosenFolder;
    }
    size_t showAlert(const AlertRequest& alert) override;
    void copyToClipboard(const std::string& text) override { clipboard = text; }
    void reveal(const std::string& path) override { revealed.push_back(path); }
    bool openWithDefaultApplication(const std::string& path) override {
        opened.push_back(path);
        return launcherWorks;
    }
    bool showInFileManager(const std::string& path) override {
        reveal(path);
        return fileManagerWorks;
    }
    bool openTrash() override {
        ++trashOpenings;
        return fileManagerWorks;
    }
    bool hasVisibleAppWindow() const override { return windowVisible; }
    bool hasModalWindowOrSheet() const override { return modalOpen; }
    bool notificationsAvailable() const override { return notificationsOn; }
    void postNotification(const std::string& title, const std::string& body) override {
        notifications.push_back(title + "|" + body);
    }

    std::optional<std::string> chosenFolder;
    std::vector<FolderPanelRequest> folderPanels;  // the features' own panels, in order
    std::deque<size_t> answers;
    std::vector<AlertRequest> alerts;
    std::string clipboard;
    std::vector<std::string> revealed;
    std::vector<std::string> opened;  // handed to the default application
    bool launcherWorks = true;
    bool fileManagerWorks = true;
    int trashOpenings = 0;
    std::vector<std::string> notifications;
    bool windowVisible = false;
    bool modalOpen = false;
    bool notificationsOn = false;
};

// Processes events until `done` or the time limit; true when `done`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000);

// Publishes the model's developer report with the parts `edit` changes.
template <class Edit>
void editDeveloperReport(ExplorerModel& model, Edit edit) {
    DeveloperReportContents contents = model.developerReport().contents();
    edit(contents);
    model.developerReport().publish(std::move(contents));
}

class ModelTest : public ::testing::Test {
protected:
    ModelTest();
    ~ModelTest() override;
    // The model goes (waiting for its jobs) before the fixture's own
    // members: a job a test's last step started may still call into them.
    void TearDown() override { m_model.reset(); }

    // The model, created on first use with the services as configured.
    ExplorerModel& model();
    // Runs a foreground scan of `scan` to its end.
    void scanTo(diskcore::SharedScan scan, std::optional<Workspace> destination = std::nullopt);
    void settle();

    TempFolder temp;
    std::unique_ptr<diskcore::DefaultsStore> defaults;
    // A freedesktop Trash inside `temp` ("<temp>/Trash"): nothing a test
    // removes leaves its temporary folder.
    std::unique_ptr<FreedesktopTrash> trash;
    std::shared_ptr<FakeScanner> scanner = std::make_shared<FakeScanner>();
    ScriptedPlatform platform;
    ExplorerServices services;
    std::unique_ptr<ExplorerModel> m_model;
};

// A model with a scan of "/root": a folder ("folder") holding one file
// ("f.txt", 10 bytes).
class OneFolderTest : public ModelTest {
protected:
    void SetUp() override;
    int64_t folder = 0, file = 0;
};

}  // namespace zizarer::test
