// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperScreenshots.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>
#include <functional>

#include "model/DeveloperReportModel.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageTheme.h"
#include "pages/developer/DeveloperBreakdown.h"
#include "pages/developer/DeveloperReportView.h"
#include "pages/developer/DeveloperView.h"
#include "pages/developer/PackageCacheCleanersView.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// A small home with developer storage: 11 npx cache entries, a web project
// with its dependencies and build, a pip cache, an installer download and a
// fake npm whose cache is the home's ~/.npm.
void writeFixtureHome(const std::string& home) {
    // Makes the missing parent folders first, since opening a file does not. Binary mode keeps
    // each file at exactly the length of its content.
    const auto write = [&](const std::string& relative, const std::string& content) {
        const std::string path = home + "/" + relative;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream(path, std::ios::binary) << content;
    };
    const char* tools[] = {"cowsay", "create-vite", "prettier", "eslint", "tsx", "serve",
                           "degit", "http-server", "npm-check-updates", "rimraf", "vercel"};
    for (int i = 0; i < 11; ++i) {
        // Sixteen times one letter: entry 0 is all `a`, entry 10 all `k`, so each tool has a
        // folder of its own.
        const std::string entry = ".npm/_npx/" + std::string(16, static_cast<char>('a' + i)) + "/";
        const std::string tool = tools[i];
        write(entry + "package.json", R"({"dependencies":{")" + tool + R"(":"^1.0.0"}})");
        write(entry + "node_modules/" + tool + "/package.json",
              R"({"name":")" + tool + R"(","version":"1.)" + std::to_string(i) + R"(.0"})");
        // Sizes rise by 4,000 bytes, from 4,000 for cowsay to 44,000 for vercel, so no two of
        // these files are equally large.
        write(entry + "node_modules/" + tool + "/index.js", std::string(4000 * (i + 1), 'x'));
    }
    write(".npm/_cacache/content-v2/sha512/ab/cd", std::string(900000, 'c'));
    write("src/webapp/package.json", R"({"name":"webapp"})");
    write("src/webapp/node_modules/react/index.js", std::string(1200000, 'r'));
    write("src/webapp/node_modules/vite/index.js", std::string(800000, 'v'));
    write("src/webapp/dist/assets/index.js", std::string(400000, 'd'));
    write("src/api/Cargo.toml", "[package]\nname = \"api\"\n");
    // These 2,500,000 bytes are just above the 2,400,000 that webapp has in node_modules and dist
    // together.
    write("src/api/target/debug/api", std::string(2500000, 't'));
    write(".cache/pip/http/a/b/c", std::string(700000, 'p'));
    write("Downloads/tool-installer.deb", std::string(600000, 'i'));
    // Prints the cache path when its first argument is `config`; for other calls it prints nothing
    // and still succeeds. The mode set next makes it pass the X_OK test of locator.isExecutable.
    write(".local/bin/npm", "#!/bin/sh\n[ \"$1\" = config ] && echo '" + home + "/.npm'\nexit 0\n");
    ::chmod((home + "/.local/bin/npm").c_str(), 0755);
}

// Scrolls the page so that `section` is at its top.
void scrollTo(DeveloperView& page, QWidget* section) {
    auto* scroll = page.findChild<QScrollArea*>();
    if (scroll && section) {
        // The position is taken within the scrolled content, so it does not depend on where the
        // page stands now. A section at 500 scrolls to 488, leaving 12 pixels above it; a negative
        // result is held at the bar's minimum.
        scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 12);
    }
}

// Points the models at a temporary home, scans it, takes four pictures and gives the models their
// own home and locator back. The host's scan is replaced on the way; putting that back is left to
// the caller.
bool saveDeveloperStates(FeatureHost& model, const QDir& out, QSize size) {
    QTemporaryDir temp;
    if (!temp.isValid()) {
        return false;
    }
    const std::string home = temp.path().toStdString() + "/home";
    writeFixtureHome(home);
    model.feature<NpxCacheModel>().setHome(home);
    PackageToolLocator locator;
    locator.home = home;
    locator.isExecutable = [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; };
    model.feature<PackageCachesModel>().setLocator(locator);
    QElapsedTimer timer;
    timer.start();
    while (model.feature<PackageCachesModel>().locations().loading && timer.elapsed() < 30000) {
        settle(20);
    }
    model.feature<PackageCachesModel>().refresh();
    model.start(home, std::nullopt, true, false, false);
    timer.restart();
    // Not being busy is not enough, as the host may still hold the scan loaded before; its root
    // has to be the fixture home. After 30 seconds the pictures are taken with what is there.
    while ((model.busy() || !model.scan() || model.scan()->rootPath != home) && timer.elapsed() < 30000) {
        settle(20);
    }
    bool ok = true;
    // `prepare` answers true when it wrote the picture itself.
    const auto shoot = [&](const char* name, const std::function<bool(DeveloperView&, QWidget&)>& prepare) {
        // Each picture gets a page and frame of its own, so a mode or an expanded row set for one
        // does not show in the next. The model behind them is shared.
        QWidget frame;
        frame.resize(size);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new DeveloperView(model, &frame);
        layout->addWidget(page);
        StorageTheme::apply(&frame);
        frame.show();
        page->refreshNow();
        timer.restart();
        while ((model.feature<NpxCacheModel>().entries().loading || model.feature<PackageCachesModel>().locations().loading) &&
               timer.elapsed() < 20000) {
            settle(20);
        }
        // The first refresh may have run while the caches were still loading; this one shows what
        // they ended with.
        page->refreshNow();
        settle();
        if (prepare && prepare(*page, frame)) {
            return;
        }
        settle();
        // A failed picture makes the result false for good, but the remaining ones are still
        // taken.
        ok &= save(&frame, out.filePath(QString::fromUtf8(name) + QStringLiteral(".png")));
    };
    // A null `prepare` becomes an empty function, which the test in `shoot` skips, so the page is
    // saved as it opens.
    shoot("developer", nullptr);
    shoot("developer-breakdown", [](DeveloperView& page, QWidget&) {
        page.setShowsCategories(true);
        page.breakdown().setCategory(DeveloperCategory::nodeModules);
        // The choice above changes the page's layout, and scrollTo() reads positions, so the
        // layout has to come to rest first.
        settle(200);
        scrollTo(page, &page.breakdown());
        return false;
    });
    shoot("developer-tools", [&](DeveloperView& page, QWidget&) {
        page.report().setMode(DeveloperReportView::Mode::tools);
        if (const auto& report = model.feature<DeveloperReportModel>().report(); report && !report->findings.empty()) {
            // A new page has no expanded finding, so this toggle expands the first one.
            page.report().toggleFinding(report->findings.front().id);
        }
        settle(200);
        scrollTo(page, &page.report());
        return false;
    });
    shoot("developer-cleaner-review", [&](DeveloperView& page, QWidget& frame) {
        scrollTo(page, &page.cleaners());
        if (auto* sheet = page.cleaners().openReview(PackageCacheTool::Kind::npm)) {
            sheet->acknowledgement()->setChecked(true);
            settle();
            ok &= saveWithSheet(&frame, sheet, out.filePath(QStringLiteral("developer-cleaner-review.png")));
            sheet->close();
            return true;
        }
        // Without a review sheet `shoot` saves the plain page under the same file name.
        return false;
    });
    // The models outlive this call while the temporary folder is removed when it returns, so they
    // must not be left pointing into it.
    model.feature<NpxCacheModel>().setHome(model.services().home);
    model.feature<PackageCachesModel>().setLocator(packageToolLocator(model.services()));
    return ok;
}

}  // namespace

ScreenshotState developerScreenshots() {
    return {1900, [](const ScreenshotScene& scene) {
        // Held from before the pictures are taken, because the fixture scan takes its place in the
        // host.
        const diskcore::SharedScan loaded = scene.host.scan();
        const bool ok = saveDeveloperStates(scene.host, scene.out, scene.pageSize());
        if (loaded) {
            scene.host.setScan(loaded, scene.seam());
        }
        return ok;
    }};
}

}  // namespace zizarer
