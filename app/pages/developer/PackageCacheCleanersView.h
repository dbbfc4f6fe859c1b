// SPDX-License-Identifier: MIT
// The "Package-manager cleanup" panel: the six package managers as located
// on this computer, "Measure" (a scan of a cache), "Review…" (the sheet that
// runs the tool's own cleaner through the explorer model) and the last run's
// notice. Locating runs in PackageCachesModel, the run in the explorer
// model; the panel only lays them out. Interface thread.
#pragma once

#include <QDialog>

#include "model/developer/PackageCacheCleaning.h"
#include "pages/developer/DeveloperPageParts.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zizarer {

class FeatureHost;
class StorageButton;

// The review of one tool's cleaner, window-modal. "Run cleaner" asks the
// model to run it and closes the sheet; it is disabled until the owner
// acknowledges, and while a guard holds, whose sentence the sheet shows.
class PackageCleanerSheet : public QDialog {
public:
    PackageCleanerSheet(FeatureHost& model, CacheToolLocation location, QWidget* parent);

    QCheckBox* acknowledgement() const { return m_confirmed; }
    QPushButton* runButton() const { return m_run; }
    // The guard's sentence shown now (empty when none holds).
    QString blocker() const;

private:
    void update();

    FeatureHost& m_model;
    CacheToolLocation m_location;
    QCheckBox* m_confirmed;
    QPushButton* m_run;
    QLabel* m_blocker;
};

class PackageCacheCleanersView : public RebuiltSection {
public:
    explicit PackageCacheCleanersView(FeatureHost& model, QWidget* parent = nullptr);

    // Opens the review sheet of `tool` (tests and screenshots press Review…
    // the same way); null when the tool has no row.
    PackageCleanerSheet* openReview(PackageCacheTool tool);

protected:
    void build(QVBoxLayout* body) override;
    bool refill() override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* toolRow(const CacheToolLocation& location);
    void showNotice();

    FeatureHost& m_model;
    StorageButton* m_refresh;
    QPlainTextEdit* m_notice;
    bool m_builtLoading = false;  // whether the last build showed "Locating caches…"
    KeptRows m_rows;
};

}  // namespace zizarer
