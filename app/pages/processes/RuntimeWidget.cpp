// SPDX-License-Identifier: MIT
#include "pages/processes/RuntimeWidget.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include "diskcore/scan/DiskFormat.h"
#include "model/SettingWrite.h"
#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/common/WindowPlacement.h"
#include "pages/common/WindowVisibility.h"
#include "pages/processes/RuntimeParts.h"
#include "pages/processes/WindowStickiness.h"

namespace zizarer {

using namespace runtimepage;

namespace {

// The widget draws dark whatever the application's appearance.
QColor widgetInk() { return AppColors::inkColor().dark; }
QColor widgetSecondary() { return AppColors::secondaryColor().dark; }
QColor widgetMint() { return AppColors::mintColor().dark; }

// Matches by prefix because the platform name can carry a suffix, as in "wayland-egl".
bool onWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

}  // namespace

// Builds the rows from top to bottom, then connects the model and fills everything through
// refresh(). The model is held by plain reference, so it must live as long as the view.
RuntimeWidgetView::RuntimeWidgetView(RuntimeModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // Without this a child widget would not paint the dark canvas colour that the palette below
    // sets.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, AppColors::canvasColor().dark);
    colours.setColor(QPalette::WindowText, widgetInk());
    setPalette(colours);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto* title = new QHBoxLayout;
    title->addWidget(text(QStringLiteral("System"), widgetInk, headline(), this));
    title->addStretch(1);
    m_pin = new StorageButton(QStringLiteral("Unpin"), {}, QStringLiteral("pin"), false, this);
    title->addWidget(m_pin);
    column->addLayout(title);
    m_pinNote = text(QString::fromUtf8(kPinUnavailable), widgetSecondary, caption2(), this);
    m_pinNote->setWordWrap(true);
    column->addWidget(m_pinNote);
    const char* labels[] = {"CPU", "Memory", "Read", "Write"};
    for (int row = 0; row < 2; ++row) {
        auto* line = new QHBoxLayout;
        line->setSpacing(30);
        // Row 0 takes tiles 0 and 1, row 1 takes tiles 2 and 3, so CPU and Memory stand above Read
        // and Write.
        for (int i = row * 2; i < row * 2 + 2; ++i) {
            m_tiles[i] = new RuntimeMetricTile(QString::fromUtf8(labels[i]), this, widgetInk, widgetSecondary);
            line->addWidget(m_tiles[i]);
        }
        line->addStretch(1);
        column->addLayout(line);
    }
    m_tiles[0]->setHint(QStringLiteral("Overall"));
    m_tiles[1]->setHint(QString::fromUtf8(RuntimeTexts::kMemoryInUseHint));
    m_tiles[2]->setHint(QStringLiteral("Aggregate drivers"));
    m_tiles[3]->setHint(QStringLiteral("Aggregate drivers"));
    column->addWidget(new Divider(0.2, Qt::Horizontal, this));
    m_drives = new QVBoxLayout;
    m_drives->setSpacing(4);
    for (int i = 0; i < kDriveRows; ++i) {
        auto* line = new QHBoxLayout;
        // The colour is looked up at paint time: refresh() only has to change the flag and
        // repaint. The row number is captured by value because the loop variable is gone by then.
        const auto colour = [this, i] { return m_driveCoral[static_cast<size_t>(i)] ? Tints::coral() : widgetSecondary(); };
        auto* name = text(QString(), colour, caption(), this);
        auto* free = text(QString(), colour, caption(), this);
        free->setFont(digits());
        line->addWidget(name, 1);
        line->addWidget(free);
        m_drives->addLayout(line);
        m_driveRows.emplace_back(name, free);
    }
    column->addLayout(m_drives);
    m_more = text(QString(), widgetSecondary, caption2(), this);
    column->addWidget(m_more);
    m_status = text(QString(), widgetMint, caption(), this);
    m_status->setWordWrap(true);
    // Room for two lines of the caption font plus 2 pixels: a line spacing of 14 gives 30. A
    // longer status is cut off instead of pushing the rows below it down.
    m_status->setMaximumHeight(QFontMetrics(caption()).lineSpacing() * 2 + 2);
    column->addWidget(m_status);
    m_paused = text(QStringLiteral("Process sampling paused"), [] { return Tints::yellow(); }, caption2(), this);
    column->addWidget(m_paused);
    m_topDisk = text(QString(), widgetSecondary, caption2(), this);
    column->addWidget(m_topDisk);
    m_note = text(QString(), widgetSecondary, caption2(), this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    column->addStretch(1);

    // Only asks the model to flip the pin; the button's title follows when refresh() next runs.
    connect(m_pin, &QPushButton::clicked, this, [this] { m_model.setWidgetPinned(!m_model.widgetPinned()); });
    // The braced list compiles only while all its signals have the same signature; a signal with
    // other parameters needs a connect of its own.
    for (auto signal : {&RuntimeModel::snapshotChanged, &RuntimeModel::drivesChanged, &RuntimeModel::settingsChanged,
                        &RuntimeModel::pausedChanged, &RuntimeModel::scanStatusChanged}) {
        connect(&model, signal, this, &RuntimeWidgetView::refresh);
    }
    refresh();
}

void RuntimeWidgetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asks for the drives on each show, so that a reopened panel does not rely on the list from
    // its last use.
    m_model.refreshWidgetDrives();
}

// Rewrites the whole view from the model's current state, so any of the connected signals can call
// it in any order. Without a sample the tiles receive nullopt and the process texts an empty list.
void RuntimeWidgetView::refresh() {
    const bool pinned = m_model.widgetPinned();
    m_pin->setTitle(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    // applyPinned() does nothing on Wayland, and this line tells the user so.
    m_pinNote->setVisible(onWayland());
    const auto& snapshot = m_model.snapshot();
    using Rate = std::optional<diskcore::StorageDashboardMetrics::Rate>;
    const auto memory = snapshot ? snapshot->memory : std::nullopt;
    m_tiles[0]->setValue(qs(RuntimeTexts::percent(snapshot ? snapshot->cpuPercent : std::nullopt)));
    m_tiles[1]->setValue(qs(RuntimeTexts::bytes(memory ? std::optional<uint64_t>(memory->usedBytes()) : std::nullopt)));
    m_tiles[2]->setValue(qs(RuntimeTexts::rate(snapshot ? Rate(snapshot->diskIO.read) : std::nullopt)));
    m_tiles[3]->setValue(qs(RuntimeTexts::rate(snapshot ? Rate(snapshot->diskIO.write) : std::nullopt)));
    const auto& drives = m_model.widgetDrives();
    // With two drives, rows 0 and 1 are filled and rows 2 and 3 hidden; the early continue also
    // keeps drives[i] within the list.
    for (size_t i = 0; i < m_driveRows.size(); ++i) {
        auto [name, free] = m_driveRows[i];
        const bool shown = i < drives.size();
        name->setVisible(shown);
        free->setVisible(shown);
        if (!shown) {
            continue;
        }
        const auto& drive = drives[i];
        // Measured in the same font as the label, so a long name is shortened to 220 pixels and
        // cannot widen the panel.
        name->setText(QFontMetrics(caption()).elidedText(qs(drive.name), Qt::ElideRight, 220));
        free->setText(qs(diskcore::DiskFormat::bytes(drive.freeBytes, false)) + QStringLiteral(" free"));
        m_driveCoral[i] = drive.pressure() != diskcore::DrivePressure::normal;
        // Needed when only the pressure has changed: the texts are then the same, and setting them
        // again would not repaint the new colour.
        name->update();
        free->update();
    }
    m_more->setVisible(drives.size() > static_cast<size_t>(kDriveRows));
    // Six drives give "+ 2 more". With four or fewer the number is zero or negative, but the line
    // is hidden then and moreDrives() returns an empty string.
    m_more->setText(QStringLiteral("+ %1 more drives in Drive Monitoring").arg(static_cast<int>(drives.size()) - kDriveRows));
    m_status->setText(qs(m_model.scanStatus()));
    m_paused->setVisible(m_model.paused());
    const std::vector<diskcore::RuntimeProcess> none;
    const auto& processes = snapshot ? snapshot->processes : none;
    m_topDisk->setText(qs(RuntimeTexts::topDiskProcess(processes)));
    m_note->setText(qs(RuntimeTexts::widgetNote(processes)));
}

QStringList RuntimeWidgetView::driveTexts() const {
    QStringList out;
    for (const auto& [name, free] : m_driveRows) {
        // isHidden() tells whether the row itself was hidden. isVisible() would also be false for
        // each row while the panel is not on screen.
        if (!name->isHidden()) {
            out << name->text() + QStringLiteral(" — ") + free->text();
        }
    }
    return out;
}

QString RuntimeWidgetView::moreDrives() const { return m_more->isHidden() ? QString() : m_more->text(); }

RuntimeWidgetController::RuntimeWidgetController(RuntimeModel& model) : m_model(&model) {
    // Single shot, restarted by each move or resize, so a whole drag ends in one write.
    m_saveSoon.setSingleShot(true);
    m_saveSoon.setInterval(kSaveDelay);
    connect(&m_saveSoon, &QTimer::timeout, this, &RuntimeWidgetController::saveGeometry);
}

RuntimeWidgetController::~RuntimeWidgetController() {
    // A panel that is already hidden had its frame saved by the event filter.
    if (m_panel && m_panel->isVisible()) {
        saveGeometry();
    }
    // The panel is made without a parent, so nothing else deletes it. If it is already gone the
    // pointer is null and the delete has no effect.
    delete m_panel;
}

void RuntimeWidgetController::show() {
    if (!m_model) {
        return;
    }
    // Built once, at the first show; later calls reuse the panel with its content, position and
    // connections.
    if (!m_panel) {
        auto* panel = new QWidget(nullptr, Qt::Tool);
        panel->setWindowTitle(QStringLiteral("Zizarer · System"));
        panel->setMinimumSize(360, 440);
        panel->setAccessibleName(QStringLiteral("System Widget"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new RuntimeWidgetView(*m_model, panel));
        const auto saved = m_model->defaults().stringValue(kGeometryKey);
        // A missing setting and a stored frame that Qt rejects take the same way: the default
        // size, placed relative to the anchor window.
        if (!saved || !panel->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)))) {
            panel->resize(440, 480);
            placeWindow(panel, windowAnchor());
        }
        auto* probe = new QWidget(panel);
        probe->setFixedSize(0, 0);
        auto* visibility = new WindowVisibility(probe);
        // The controller is the connection's context, so the lambda is dropped when the controller
        // goes. The model is checked at each call because it is held weakly.
        connect(visibility, &WindowVisibility::seenChanged, this, [this](bool seen) {
            if (m_model) {
                seen ? m_model->startConsumer("widget") : m_model->stopConsumer("widget");
            }
        });
        // Installed after the size has been restored or chosen, so building the panel does not
        // itself start a save.
        panel->installEventFilter(this);
        m_panel = panel;
        panel->winId();  // the native window, so the level can be set before showing
    }
    if (!m_panel->isVisible()) {
        // The window manager drops a withdrawn window's states; ask again.
        applyPinned(m_model->widgetPinned());
    }
    // Read before show(), after which the panel counts as visible and the test below could not
    // tell a fresh show from a repeated one.
    const bool wasHidden = !m_panel->isVisible();
    // Sampling starts with the request itself, without waiting for seenChanged.
    m_model->startConsumer("widget");
    m_panel->show();
    // Brings a panel that was already open to the front.
    m_panel->raise();
    // Only a fresh show of a pinned panel needs this repeat. There is no platform check, because
    // WindowStickiness::apply returns false when there is no X11 connection.
    if (wasHidden && m_model->widgetPinned() && m_panel->windowHandle()) {
        // Qt may have made the native window again while showing it; the
        // window manager takes the state from the client message now.
        WindowStickiness::apply(*m_panel->windowHandle(), true);
    }
}

void RuntimeWidgetController::applyPinned(bool pinned) {
    // Before the first show there is no panel or native window to change; show() applies the
    // stored pin once both exist.
    if (!m_panel || !m_panel->windowHandle() || onWayland()) {
        return;  // Wayland places and stacks windows itself; the pin stays stored
    }
    // On the native window, so X11 restacks it at once without hiding it.
    m_panel->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, pinned);
    WindowStickiness::apply(*m_panel->windowHandle(), pinned);
}

// Only observes the panel: the result is the base class's, so close, hide, move and resize still
// reach it.
bool RuntimeWidgetController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_panel && event->type() == QEvent::Close) {
        // Closing saves the frame and ends the sampling at once; the panel itself is kept for the
        // next show().
        saveGeometry();
        if (m_model) {
            m_model->stopConsumer("widget");
        }
    } else if (watched == m_panel && event->type() == QEvent::Hide) {
        // Covers a panel that is hidden without being closed.
        saveGeometry();
    } else if (watched == m_panel && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
               m_panel->isVisible()) {
        // start() on a running timer begins the delay anew, so the 400 ms count from the last
        // change. Changes made while the panel is hidden, such as its first placement, do not get
        // here.
        m_saveSoon.start();
    }
    return QObject::eventFilter(watched, event);
}

void RuntimeWidgetController::saveGeometry() {
    // This save already covers whatever a pending timer would have written.
    m_saveSoon.stop();
    if (!m_model || !m_panel) {
        return;
    }
    // When it cannot be saved (logged), the frame is kept for this session only.
    writeSetting(m_model->defaults(), kGeometryKey, m_panel->saveGeometry().toBase64().toStdString());
}

}  // namespace zizarer
