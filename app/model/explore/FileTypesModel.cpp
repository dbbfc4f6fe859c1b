// SPDX-License-Identifier: MIT
#include "model/explore/FileTypesModel.h"

#include "model/FocusComputation.h"

namespace zizarer {

// Holds the file-type rows and summary that arrive with the focus' other views, and clears both as
// soon as a refresh starts without a scan; with a scan, the old table stays until the new views
// are made.
FileTypesModel::FileTypesModel(FeatureHost& host, QObject* parent) : QObject(parent), m_host(host) {
    connect(&host, &FeatureHost::focusRefreshing, this, [this](const FocusQuery& query) {
        if (!query.scan) {
            setRows({});
            setSummary(std::nullopt);
        }
    });
    connect(&host, &FeatureHost::focusViewsMade, this, [this](FocusResult& views) {
        // Both parts are moved out of the shared result, so slots running later cannot rely on
        // them.
        setSummary(std::move(views.summary));
        setRows(std::move(views.rows));
    });
}

void FileTypesModel::setRows(std::vector<FileTypeStat> rows) {
    publishFeatureValue(m_host, *this, m_rows, std::move(rows), &FileTypesModel::rowsChanged);
}

void FileTypesModel::setSummary(std::optional<FileTypeStats> summary) {
    publishFeatureValue(m_host, *this, m_summary, std::move(summary), &FileTypesModel::summaryChanged);
}

}  // namespace zizarer
