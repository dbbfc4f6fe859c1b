// SPDX-License-Identifier: MIT
// The widget half of each workspace: the page factory, what makes its page
// start afresh, and the states it renders for "--screenshot-workspaces". The
// model half (raw value, title, sidebar place…) is in the workspace registry
// of the model layer.
#pragma once

#include <QDir>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/FeatureHost.h"
#include "model/ScopedRegistration.h"
#include "model/WorkspaceRegistry.h"
#include "pages/inspector/InspectorSection.h"
#include "pages/registry/InspectorBinding.h"

class QMenu;
class QWidget;

namespace zizarer {

class ExplorerModel;

// What a page factory receives: the session as features see it, the
// window's inspector flag, and through them the page's feature model and the
// platform. The storage pages' model is the session itself
// (`context.model<ExplorerModel>()`).
struct PageContext {
    FeatureHost& host;
    const InspectorBinding& inspector;

    // The feature model of type `Model` (made on first use when its module
    // says so).
    template <class Model>
    Model& model() const {
        return host.feature<Model>();
    }
    ExplorerPlatform& platform() const { return host.platform(); }
};

// What a screenshot state sees of the run: the main window, the session, the
// output folder, the main region's current size, and the window's refresh
// (brings the shown page up to date with the session at once).
struct ScreenshotScene {
    QWidget& window;
    FeatureHost& host;
    QDir out;
    std::function<QSize()> pageSize;
    std::function<void()> refresh;

    template <class Model>
    Model& model() const {
        return host.feature<Model>();
    }
    // The key to the session's published setters, for a state that sets the
    // session up as it shows it.
    ExplorerModelSeam seam() const { return ExplorerModelSeam(); }
};

// One step of the screenshot run: writes one or more images and returns false
// when one could not be written. Steps run in ascending `order`, the shell's
// before a page's of the same order (the built-in steps take multiples of
// 100; a step without an order runs after them all).
struct ScreenshotState {
    int order = 10'000;
    std::function<bool(const ScreenshotScene&)> shoot;
};

struct WorkspacePage {
    // A new page (the caller owns it); none for the placeholder page.
    std::function<QWidget*(const PageContext&)> make;
    // What makes the page start afresh besides the workspace itself; none for
    // nothing.
    std::function<QString(const FeatureHost&)> identity;
    std::vector<ScreenshotState> screenshots;
    // True for a page the window keeps once built (hidden, not destroyed,
    // while another workspace shows; it must follow the model while hidden)
    // and builds ahead while idle. A kept page has no identity.
    bool kept = false;
};

// What a feature's line in the scanned item menu (pages/common/
// StorageItemMenu.h) is added for: the item, and the scan it belongs to (none
// when no scan is loaded).
struct ItemMenuTarget {
    const diskcore::DiskNode& node;
    diskcore::SharedScan scan;
};

// A feature's lines in the scanned item menu. `add` adds them to `menu` for
// `target` (or nothing, when they do not apply to it); its actions call the
// host and outlive neither the menu nor the host.
struct ItemMenuEntry {
    enum class Place {
        // After "Reveal in File Manager", before "Copy Ask AI Prompt".
        afterReveal,
        // After the divider, before "Add to Cleanup".
        beforeCleanup,
    };
    Place place = Place::afterReveal;
    std::function<void(QMenu& menu, FeatureHost& host, const ItemMenuTarget& target)> add;
};

// A feature's tab in the settings window, after the window's own tabs: its
// symbol (a kit symbol name), title and content.
struct SettingsTab {
    QString symbol;
    QString title;
    std::function<QWidget*(FeatureHost& host, QWidget* parent)> make;
};

// A feature's section of the inspector (pages/inspector/InspectorSection.h):
// its place in the inspector's column and how one inspector view makes it.
struct InspectorSectionEntry {
    using Place = InspectorPlace;
    Place place = Place::beforeActions;
    // The section of one view: a child of `inspector` that reads and calls
    // `model`.
    std::function<InspectorSection*(ExplorerModel& model, QWidget* inspector)> make;
};

// The registered pages, by workspace. Interface thread.
class WorkspacePages {
public:
    // Removes its page again when it goes (`keep` for the built-ins).
    // Move-only.
    using Registration = ScopedRegistration;

    // Both halves of a workspace, registered together.
    struct WorkspaceRegistration {
        WorkspaceRegistry::Registration descriptor;
        Registration page;
    };

    // The pages of the process, holding the built-in pages from its first use
    // on (see registerBuiltInWorkspacePages).
    static WorkspacePages& shared();

    // Registers `page` for `workspace` until the registration goes, replacing
    // none: throws EngineError (domain "WorkspacePages", code 1) when the
    // workspace has a page.
    [[nodiscard]] Registration add(Workspace workspace, WorkspacePage page);
    // A whole workspace: its descriptor in the shared workspace registry and
    // its page here. Throws as the two registries do.
    [[nodiscard]] static WorkspaceRegistration add(WorkspaceDescriptor descriptor, WorkspacePage page);

    // The page of `workspace`, or null (the placeholder page is shown).
    const WorkspacePage* find(Workspace workspace) const;

    // Screenshot steps of a feature without a page of its own (Easy Move's
    // sheet, folder insight's sections), until the registration goes.
    [[nodiscard]] Registration addScreenshots(std::vector<ScreenshotState> states);
    // Every page's steps and the features' own, in registration order.
    std::vector<ScreenshotState> screenshots() const;

    // A feature's lines in the scanned item menu, until the registration
    // goes; the entries of one place follow in registration order.
    [[nodiscard]] Registration addItemMenuEntry(ItemMenuEntry entry);
    std::vector<const ItemMenuEntry*> itemMenuEntries(ItemMenuEntry::Place place) const;

    // A feature's settings tab, until the registration goes; the tabs follow
    // in registration order.
    [[nodiscard]] Registration addSettingsTab(SettingsTab tab);
    std::vector<const SettingsTab*> settingsTabs() const;

    // A feature's inspector section, until the registration goes; the
    // sections of one place follow in registration order.
    [[nodiscard]] Registration addInspectorSection(InspectorSectionEntry entry);
    // Every registered section with the key that tells it from a later one,
    // in registration order.
    std::vector<std::pair<uint64_t, const InspectorSectionEntry*>> inspectorSections() const;

private:
    WorkspacePages() = default;
    void remove(Workspace workspace);

    std::map<int, WorkspacePage> m_pages;
    uint64_t m_nextSteps = 1;
    std::map<uint64_t, std::vector<ScreenshotState>> m_featureSteps;
    uint64_t m_nextEntry = 1;
    std::map<uint64_t, ItemMenuEntry> m_itemMenuEntries;
    std::map<uint64_t, SettingsTab> m_settingsTabs;
    std::map<uint64_t, InspectorSectionEntry> m_inspectorSections;
};

// Registers the pages of every built-in feature (model/FeatureList.h). Called
// once, by `WorkspacePages::shared()`.
void registerBuiltInWorkspacePages(WorkspacePages& pages);

}  // namespace zizarer
