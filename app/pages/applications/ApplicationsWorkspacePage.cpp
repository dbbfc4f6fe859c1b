// SPDX-License-Identifier: MIT
// The Applications workspace: its page and its screenshot states.
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include "model/FeatureHost.h"
#include "model/applications/InstalledApplicationsModel.h"
#include "pages/applications/ApplicationRemovalSheet.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/common/StorageTheme.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

namespace {

// Supplies the Applications page to the workspace registry and stages pictures of it from made-up
// inventory. The registered factory makes the live view, while the screenshot state pushes samples
// into InstalledApplicationsModel and calls shoot once per picture. Each call makes a new view,
// lets a callback change the view or the model, then rebuilds, settles and saves. The model is
// shared by the whole series, so what one shot puts there is still there for the next and the
// order of the shots matters.
InstalledApplication sampleApp(std::string name, std::string id, ApplicationKind kind, std::string category,
                            std::optional<int64_t> bytes, bool unavailable = false) {
    InstalledApplication app;
    app.name = std::move(name);
    app.id = std::move(id);
    app.kind = kind;
    app.category = std::move(category);
    app.allocatedBytes = bytes;
    app.sizeUnavailable = unavailable;
    // The identity fields follow the kind: debianPackage fills package, flatpak fills flatpakID,
    // and the other kinds leave both at their defaults.
    if (kind == ApplicationKind::debianPackage) {
        app.package = "sample";
    }
    if (kind == ApplicationKind::flatpak) {
        app.flatpakID = "org.example.Sample";
    }
    return app;
}

// A round painted badge as PNG bytes, as an absolute Icon= file would give.
std::string sampleIconData(QColor colour) {
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, so this fill is what makes the area around
    // the badge transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(8, 8, 80, 80), 20, 20);
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawEllipse(QRectF(30, 30, 36, 36));
    // Painting has to end before the image is encoded, or the painter would still be active on it
    // during save.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::vector<InstalledApplication> sampleInventory() {
    using K = ApplicationKind;
    auto withIcon = [](InstalledApplication app, QColor colour) {
        app.iconName = "/opt/" + app.name + "/icon.png";
        app.iconData = sampleIconData(colour);
        return app;
    };
    // Count and order matter: the status text speaks of 7 apps and 1 unavailable size, and the
    // removal shots take inventory[2], Krita. SuperTuxKart has no size either, but only Local
    // Notes is flagged as unavailable.
    return {
        sampleApp("Firefox ESR", "/usr/share/applications/firefox-esr.desktop", K::debianPackage, "Productivity",
               245'000'000),
        sampleApp("GNU Image Manipulation Program", "/usr/share/applications/gimp.desktop", K::debianPackage,
               "Graphics & Design", 118'000'000),
        withIcon(sampleApp("Krita", "/home/me/Applications/krita-5.2.2-x86_64.AppImage", K::appImage,
                           "Graphics & Design", 312'000'000),
                 QColor(0x3d, 0x7e, 0xd8)),
        sampleApp("SuperTuxKart", "/var/lib/flatpak/app/net.supertuxkart.SuperTuxKart", K::flatpak, "Games",
               std::nullopt),
        withIcon(sampleApp("Visual Studio Code", "/usr/share/applications/code.desktop", K::debianPackage,
                           "Developer Tools", 402'000'000),
                 QColor(0x23, 0x9b, 0x8f)),
        sampleApp("Terminal", "/usr/share/applications/org.gnome.Terminal.desktop", K::debianPackage, "Utilities",
               6'400'000),
        sampleApp("Local Notes", "/home/me/.local/share/applications/notes.desktop", K::other, "Uncategorized",
               std::nullopt, true),
    };
}

bool shoot(const ScreenshotScene& scene, const QString& name, const std::function<void(ApplicationsView&)>& setUp) {
    ApplicationsView page(scene.host);
    StorageTheme::apply(&page);
    page.resize(scene.pageSize ? scene.pageSize() : QSize(1000, 760));
    page.show();
    setUp(page);
    // Rebuilds after setUp so that the picture shows what the callback changed in the view or the
    // model.
    page.rebuild();
    screenshots::settle();
    bool ok = false;
    if (page.sheet()->isVisible()) {
        ok = screenshots::saveWithSheet(&page, page.sheet(), scene.out.filePath(name + QStringLiteral(".png")));
        // The sample review sits in the shared model, not in this view. It is replaced by an empty
        // one and cancelled so that it does not carry over into the next shot.
        scene.model<InstalledApplicationsModel>().showRemovalReview({});
        scene.model<InstalledApplicationsModel>().cancelRemoval();
    } else {
        ok = screenshots::save(&page, scene.out.filePath(name + QStringLiteral(".png")));
    }
    return ok;
}

ScreenshotState applicationsScreenshots() {
    return {1000, [](const ScreenshotScene& scene) {
                auto& apps = scene.model<InstalledApplicationsModel>();
                const std::string status = "7 apps found in standard application folders · 1 size unavailable";
                bool ok = true;
                apps.showInventory(sampleInventory(), status);
                // The &= does not short-circuit, so a picture that fails to save still lets the
                // later ones be taken.
                ok &= shoot(scene, QStringLiteral("applications"), [](ApplicationsView&) {});
                ok &= shoot(scene, QStringLiteral("applications-flat"), [](ApplicationsView& page) {
                    page.findChild<QCheckBox*>()->setChecked(false);
                });
                ok &= shoot(scene, QStringLiteral("applications-search-empty"), [](ApplicationsView& page) {
                    // Ticks the box explicitly because the shot before cleared it, so this one
                    // does not depend on whether a new view remembers the choice.
                    page.findChild<QCheckBox*>()->setChecked(true);
                    // No sample name, path or category contains this text, which gives the empty
                    // search result.
                    page.searchField()->setText(QStringLiteral("blender"));
                });
                ok &= shoot(scene, QStringLiteral("applications-finding"), [&](ApplicationsView&) {
                    apps.showInventory({}, "Discovering installed apps…", true);
                });
                auto plan = std::make_shared<ApplicationRemovalPlan>();
                plan->path = "/home/me/Applications/krita-5.2.2-x86_64.AppImage";
                plan->allocatedBytes = 312'000'000;
                const auto inventory = sampleInventory();
                ok &= shoot(scene, QStringLiteral("removal-sheet"), [&](ApplicationsView&) {
                    // The shot before emptied the inventory, so the samples are put back first.
                    // The error shot below relies on them still being there.
                    apps.showInventory(inventory, status);
                    apps.showRemovalReview({QUuid::createUuid(), inventory[2], plan});
                });
                ok &= shoot(scene, QStringLiteral("removal-sheet-error"), [&](ApplicationsView&) {
                    apps.showRemovalReview(
                        {QUuid::createUuid(), inventory[2], plan},
                        "Could not move Krita to Trash. It may have changed, be unreadable, or require permission. "
                        "Nothing else was removed. Refresh and review it again, or use the file manager.");
                });
                apps.showInventory({}, "Discovering installed apps…");
                return ok;
            }};
}

}  // namespace

// The factory creates the view without a parent, so its caller has to take ownership.
void registerApplicationsPages(WorkspacePages& pages) {
    pages.add(Workspace::applications,
              {[](const PageContext& context) -> QWidget* { return new ApplicationsView(context.host); },
               {},
               {applicationsScreenshots()}})
        .keep();
}

}  // namespace zizarer
