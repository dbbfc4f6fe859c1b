// SPDX-License-Identifier: MIT
#include "shell/WorkspaceContent.h"

#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/pending/PendingPage.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// The running scan's figures until the live scan page of the storage
// workspace is built.
class LiveScanSummary : public QWidget {
public:
    LiveScanSummary(ExplorerModel& model, QWidget* parent = nullptr) : QWidget(parent), m_model(model) {
        setObjectName(QStringLiteral("live-scan"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 24);
        layout->addWidget(new StorageEmptyView(QStringLiteral("Scanning"), QStringLiteral("internaldrive.fill"),
                                               std::nullopt, this),
                          1);
        m_figures = makeLabel(QString(), TextTone::secondary, font(), this);
        m_figures->setAlignment(Qt::AlignHCenter);
        layout->addWidget(m_figures);
        connect(&m_model, &ExplorerModel::liveProgressChanged, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        const auto& live = m_model.liveProgress();
        if (!live) {
            return;
        }
        m_figures->setText(QString::fromStdString(LocaleFormat::grouped(live->entries) + " entries · " +
                                                  diskcore::DiskFormat::bytes(live->allocatedBytes) + " on disk"));
    }

    ExplorerModel& m_model;
    QLabel* m_figures = nullptr;
};

}  // namespace

QWidget* WorkspaceContent::make(Workspace workspace, ExplorerModel&) { return new PendingPage(workspace); }

QString WorkspaceContent::identity(Workspace workspace, const ExplorerModel& model) {
    if (workspace != Workspace::duplicates || !model.scan()) {
        return {};
    }
    const auto& scan = *model.scan();
    return QString::number(scan.started.secondsSinceReferenceDate, 'g', 17) + QLatin1Char(':') +
           QString::fromStdString(scan.rootPath);
}

QWidget* WorkspaceContent::liveScanPage(ExplorerModel& model) { return new LiveScanSummary(model); }

}  // namespace zizarer
