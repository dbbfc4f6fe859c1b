// SPDX-License-Identifier: MIT
// The storage map of the explorer panel: the focused folder in the model's
// map mode (a drawn map with legend, caption and items; the largest files;
// the age histogram; the file types), the treemap's layout switch, the
// staging button, and the background load of the files the treemap's size
// layout draws.
#pragma once

#include <QWidget>
#include <memory>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/map/DiskMapLayout.h"

class QLabel;
class QStackedWidget;
class QScrollArea;

namespace zizarer {

class DiskMapCanvas;
class ExplorerModel;
class FileAgeHistogramView;
class FileTypeTable;
class MapItemList;
class StorageButton;

// Holds the model by reference; interface thread.
class DiskMapView : public QWidget {
    Q_OBJECT

public:
    // `compact`: the map is exactly `chartHeight` high (at least 210) and the
    // item list 200; otherwise the map takes the remaining height and the
    // list at most 200.
    DiskMapView(ExplorerModel& model, bool compact, int chartHeight, QWidget* parent = nullptr);

    // The height a host gives the full form: the map at about 330, its
    // legend, caption and a 200-point item list.
    static constexpr int kPanelHeight = 760;
    ~DiskMapView() override;

    // "tree" or "size", kept in the settings under "treemapLayout".
    std::string treemapLayout() const { return m_treemapLayout; }
    void setTreemapLayout(const std::string& layout);
    // filenameSearchIdentity:focus:allocated:measure:layout.
    std::string flatIdentity() const;
    bool flatLoading() const { return m_flatLoading; }
    const std::vector<diskcore::DiskNode>& currentFlatFiles() const;
    // The inputs of the layout engine now.
    diskcore::MapLayoutRequest layoutRequest() const;
    // Folders with at least this many children are laid out on a worker:
    // sorting and copying their items takes longer than a frame.
    static constexpr uint32_t kDeferredChildren = 4096;
    // Stages or unstages the selection as the button does ("m" while the
    // map has focus).
    void toggleSelectedStaging();

    DiskMapCanvas* canvas() const { return m_canvas; }

private:
    QWidget* buildMapGroup();
    // layoutRequest() without the items; its weight holds what it reads.
    diskcore::MapLayoutRequest layoutInputs() const;
    QWidget* buildTopPage();
    QWidget* buildAgePage();
    QWidget* buildTypesPage();
    void refresh();
    void refreshStaging();
    void startFlatLoad();

    ExplorerModel& m_model;
    bool m_compact;
    int m_chartHeight;
    std::string m_treemapLayout = "tree";

    std::vector<diskcore::DiskNode> m_flatFiles;
    int64_t m_flatTotal = 0;
    int64_t m_flatCount = 0;
    bool m_flatLoading = false;
    std::string m_flatGeneration;
    std::string m_flatRequested;
    diskcore::CancellationToken m_flatCancel;

    QWidget* m_layoutRow = nullptr;
    StorageButton* m_tree = nullptr;
    StorageButton* m_size = nullptr;
    QLabel* m_loading = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_mapGroup = nullptr;
    DiskMapCanvas* m_canvas = nullptr;
    StorageButton* m_stage = nullptr;
    QLabel* m_caption = nullptr;
    MapItemList* m_items = nullptr;
    QWidget* m_topPage = nullptr;
    MapItemList* m_ranked = nullptr;
    QWidget* m_agePage = nullptr;
    QLabel* m_ageError = nullptr;
    StorageButton* m_retry = nullptr;
    FileAgeHistogramView* m_age = nullptr;
    QScrollArea* m_typesPage = nullptr;
    FileTypeTable* m_types = nullptr;
    QLabel* m_typesEmpty = nullptr;
    QLabel* m_typesSummary = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace zizarer
