// SPDX-License-Identifier: MIT
// The file-type table of the focused folder: its rows and its summary, made
// with the focus' other views on the session's workers (in the top and types
// modes). A model of the explore module; its changes go out with the
// session's (FeatureHost). Interface thread.
#pragma once

#include <QObject>

#include <optional>
#include <vector>

#include "model/FeatureHost.h"
#include "model/FileTypeStats.h"

namespace zizarer {

class FileTypesModel : public QObject {
    Q_OBJECT

public:
    // `host` must outlive the model.
    explicit FileTypesModel(FeatureHost& host, QObject* parent = nullptr);

    // The largest types first (at most kFileTypeRowLimit), and the whole
    // table; empty and none while the focus names no node.
    const std::vector<FileTypeStat>& rows() const { return m_rows; }
    const std::optional<FileTypeStats>& summary() const { return m_summary; }
    // Screenshot and test states.
    void setRows(std::vector<FileTypeStat> rows);
    void setSummary(std::optional<FileTypeStats> summary);

signals:
    void rowsChanged();
    void summaryChanged();

private:
    FeatureHost& m_host;
    std::vector<FileTypeStat> m_rows;
    std::optional<FileTypeStats> m_summary;
};

}  // namespace zizarer
