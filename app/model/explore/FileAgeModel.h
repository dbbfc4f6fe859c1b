// SPDX-License-Identifier: MIT
// The age map's histogram of the focused folder: made on the session's
// workers each time the focus' views are made again in the age mode, under
// the refresh's generation. A model of the explore module; its changes go
// out with the session's (FeatureHost). Interface thread.
#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/FileAgeGranularity.h"
#include "model/Loadable.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

class FileAgeModel : public QObject {
    Q_OBJECT

public:
    // `host` must outlive the model.
    explicit FileAgeModel(FeatureHost& host, QObject* parent = nullptr);
    ~FileAgeModel() override;

    // The histogram of the current focus (none outside the age mode); loading
    // while it is made, as work of its own; the error says it could not be.
    using Histogram = Loadable<std::optional<FileAgeHistogram>>;
    const Histogram& histogram() const { return m_histogram; }
    // The bucket size; choosing another makes the focus' views again.
    FileAgeGranularity granularity() const { return m_granularity; }
    void setGranularity(FileAgeGranularity granularity);
    // Screenshot and test states.
    void setHistogram(Histogram histogram);

signals:
    void histogramChanged();
    void granularityChanged();

private:
    void focusRefreshing(const FocusQuery& query);

    FeatureHost& m_host;
    Histogram m_histogram;
    FileAgeGranularity m_granularity = FileAgeGranularity::monthly;
    QUuid m_generation;
    JobHandle m_task;
    WorkTicket m_work;
};

}  // namespace zizarer
