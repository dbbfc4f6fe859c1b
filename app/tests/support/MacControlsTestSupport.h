// SPDX-License-Identifier: MIT
// Mac Controls held busy by a real operation: a storage scan whose platform
// waits on a latch until the test releases it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "mactools/LinuxMacPlatform.h"
#include "mactools/Shell.h"
#include "model/macControls/MacToolsSession.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {

// This system's platform (the tests' private home), whose `places()` (every
// scan, switch and read) waits while the latch is armed, and whose
// `facilities()` (the system read alone) waits while it is armed for reads
// and fails while reads are to fail.
class LatchedMacPlatform final : public mactools::MacPlatform {
public:
    void arm() {
        std::lock_guard lock(m_mutex);
        m_armed = true;
    }
    void armReads() {
        std::lock_guard lock(m_mutex);
        m_readsArmed = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_armed = false;
            m_readsArmed = false;
        }
        m_wake.notify_all();
    }

    mactools::Places places() override {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return !m_armed; });
        return m_inner.places();
    }
    // While set, the system read fails (its first call throws).
    void failReads(bool fail) {
        std::lock_guard lock(m_mutex);
        m_failReads = fail;
    }

    mactools::Facilities facilities() override {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return !m_readsArmed; });
        if (m_failReads) throw mactools::Failure("The system could not be read");
        return m_inner.facilities();
    }
    mactools::BackgroundKind backgroundKind() override { return m_inner.backgroundKind(); }
    uint32_t uid() override { return m_inner.uid(); }
    std::optional<mactools::OsVersion> systemVersion() override { return m_inner.systemVersion(); }
    std::string resolve(std::string_view path) override { return m_inner.resolve(path); }
    std::optional<mactools::PlistObject> readApp(const std::string& a, const std::string& k) override {
        return m_inner.readApp(a, k);
    }
    std::optional<mactools::PlistObject> readUser(const std::string& a, const std::string& k, bool h) override {
        return m_inner.readUser(a, k, h);
    }
    bool isForced(const std::string& a, const std::string& k) override { return m_inner.isForced(a, k); }
    bool writeUser(const std::string& a, const std::string& k, bool h,
                   const std::optional<mactools::PlistObject>& v) override {
        return m_inner.writeUser(a, k, h, v);
    }
    mactools::ShellResult launchctl(const std::vector<std::string>& a) override { return m_inner.launchctl(a); }
    std::optional<bool> libraryHidden() override { return m_inner.libraryHidden(); }
    bool setLibraryHidden(bool h) override { return m_inner.setLibraryHidden(h); }
    void restartProcess(const std::string& n) override { m_inner.restartProcess(n); }
    mactools::ShellResult admin(const std::vector<std::string>& c, const std::string& p) override {
        return m_inner.admin(c, p);
    }
    mactools::ShellResult tool(const std::string& p, const std::vector<std::string>& a) override {
        return m_inner.tool(p, a);
    }
    std::optional<std::map<std::string, int64_t>> assetInventory() override { return m_inner.assetInventory(); }
    int64_t downloadedBytes(const std::string& s) override { return m_inner.downloadedBytes(s); }
    std::optional<std::string> assetType(const std::string& s) override { return m_inner.assetType(s); }
    std::optional<std::string> resetAssetSet(const std::string& s, double t) override {
        return m_inner.resetAssetSet(s, t);
    }
    void openProfileSettings() override { m_inner.openProfileSettings(); }
    diskcore::FileLayer& fileLayer() override { return m_inner.fileLayer(); }
    diskcore::TrashMover& trash() override { return m_inner.trash(); }

private:
    mactools::LinuxMacPlatform m_inner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_armed = false;
    bool m_readsArmed = false;
    bool m_failReads = false;
};

// Installs its own session in `model` and holds it busy on request.
class HeldMacControls {
public:
    explicit HeldMacControls(ExplorerModel& model) : m_model(&model) {
        m_model->setFeature(&m_session, testSeam());
        m_session.model().waitForWorker();
        settle();
    }
    ~HeldMacControls() {
        release();
        if (m_model) m_model->setFeature<MacToolsSession>(nullptr, testSeam());
    }
    MacToolsSession& session() { return m_session; }

    // Starts a storage scan that stays under way until `release`.
    void hold() {
        m_platform->arm();
        m_session.model().scan();
    }
    void set(bool held) { held ? hold() : release(); }
    void release() {
        m_platform->release();
        m_session.model().waitForWorker();
        settle();
    }

private:
    void settle() {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while ((m_session.isBusy() || !m_session.model().loaded()) && timer.elapsed() < 10000);
    }

    QPointer<ExplorerModel> m_model;
    std::shared_ptr<LatchedMacPlatform> m_platform = std::make_shared<LatchedMacPlatform>();
    MacToolsSession m_session{m_platform};
};

}  // namespace zizarer::test
