// SPDX-License-Identifier: MIT
// Opening a licence notice the program carries: the notice is copied to the
// owner's cache folder on a worker and the copy handed to the desktop's
// default application; a copy or an opening that fails is told to the owner.
#pragma once

#include <QObject>
#include <string>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"

namespace zizarer {

// Made by the acknowledgments module on first use, reaching the session
// through FeatureHost. Interface thread only; the copy runs on the host's
// workers.
class LicenseNoticeModel : public QObject {
    Q_OBJECT

public:
    // `host` must outlive the model; the copies go to `folder`, made when
    // missing.
    LicenseNoticeModel(FeatureHost& host, std::string folder);
    explicit LicenseNoticeModel(FeatureHost& host) : LicenseNoticeModel(host, defaultFolder()) {}
    ~LicenseNoticeModel() override;

    // $XDG_CACHE_HOME/Zizarer/Licenses.
    static std::string defaultFolder();

    // Copies `resource` (":/licenses/Qt-LICENSE.txt", or any readable file)
    // into the folder under its own name, readable and writable by the owner
    // alone, replacing an earlier copy, then asks the desktop to open the
    // copy. An opening still copying is superseded.
    void open(const std::string& resource);

    // The notice asked for last (empty before the first).
    const std::string& resource() const { return m_resource; }
    // Its opening: loading while the copy runs, the copy's path once the
    // desktop took it, or the sentence of what failed (logged as a warning
    // of "zizarer.acknowledgments").
    const Loadable<std::string>& opening() const { return m_opening; }

signals:
    void openingChanged();

private:
    FeatureHost& m_host;
    std::string m_folder;
    std::string m_resource;
    Loadable<std::string> m_opening;
    JobHandle m_task;
    uint64_t m_generation = 0;
};

}  // namespace zizarer
