// SPDX-License-Identifier: MIT
#include "pages/processes/ProcessDetailsView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/processes/RuntimeParts.h"

namespace zizarer {

using namespace runtimepage;

namespace {

// Shows the model's selected process on one page of a stack and a short explanation on the other.
// The constructor builds both pages once; refresh() then reads the selection, picks the page and
// fills in the figures, charts and button states. Nothing here subscribes to the model, so the
// owner has to call refresh() when the selection, sample or CPU scale changes. The buttons ask the
// model for the selected process again at the click and pass it to the callbacks in
// ProcessActions.
QWidget* labelledValue(const QString& title, QLabel* value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(text(title, Tints::secondaryText, caption(), box));
    column->addWidget(value);
    return box;
}

}  // namespace

// The order in which the pages are added to the stack gives their index: 0 for the process, 1 for
// the empty state. refresh() and showsProcess() use these numbers, so a new page belongs at the
// end.
ProcessDetailsView::ProcessDetailsView(RuntimeModel& model, ProcessActions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)) {
    m_stack = new QStackedLayout(this);

    // The selected process.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    m_icon = new QLabel(content);
    // The same size as the pixmap requested in refresh(), so the header does not shift when the
    // icon changes.
    m_icon->setFixedSize(52, 52);
    header->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    m_name = text(QString(), AppColors::ink, title2(), content);
    m_ids = text(QString(), Tints::secondaryText, body(), content);
    names->addWidget(m_name);
    names->addWidget(m_ids);
    header->addLayout(names, 1);
    column->addLayout(header);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(40);
    m_cpu = new RuntimeMetricTile(QStringLiteral("CPU"), content);
    m_memory = new RuntimeMetricTile(QStringLiteral("Resident memory"), content);
    // This hint is fixed. The other tiles get theirs in refresh(), because it depends on the scale
    // or on the process.
    m_memory->setHint(QStringLiteral("RSS can include shared pages"));
    // The process's own storage traffic (/proc/PID/io): the rate since the
    // previous sample, the total since it started below.
    m_diskRead = new RuntimeMetricTile(QStringLiteral("Disk read"), content);
    m_diskWrite = new RuntimeMetricTile(QStringLiteral("Disk write"), content);
    tiles->addWidget(m_cpu);
    tiles->addWidget(m_memory);
    tiles->addWidget(m_diskRead);
    tiles->addWidget(m_diskWrite);
    tiles->addStretch(1);
    column->addLayout(tiles);
    m_cpuChart = new RuntimeTrendChart(QStringLiteral("CPU history"), 100, content);
    m_memoryChart = new RuntimeTrendChart(QStringLiteral("Resident memory history"), 1, content);
    column->addWidget(m_cpuChart);
    column->addWidget(m_memoryChart);
    m_note = text(QString(), Tints::secondaryText, caption2(), content);
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    m_executable = text(QString(), AppColors::ink, body(), content);
    // Lets the user select and copy the path, with the mouse or the keyboard.
    m_executable->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_executable->setWordWrap(true);
    // The label starts as a child of the content; adding it to the inner layout moves it into the
    // box with its title.
    column->addWidget(labelledValue(QStringLiteral("Executable"), m_executable, content));
    m_started = text(QString(), AppColors::ink, body(), content);
    column->addWidget(labelledValue(QStringLiteral("Started"), m_started, content));
    column->addWidget(text(QStringLiteral("GPU / VRAM: unavailable on Linux"), Tints::secondaryText, callout(), content));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_reveal = new StorageButton(QStringLiteral("Reveal Executable"), {}, QStringLiteral("folder"), false, content);
    m_end = new StorageButton(QStringLiteral("End Process…"), {}, {}, false, content);
    m_force = new StorageButton(QStringLiteral("Force Quit…"), {}, {}, false, content);
    buttons->addWidget(m_reveal);
    buttons->addWidget(m_end);
    buttons->addWidget(m_force);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_protected = text(QStringLiteral("System processes, other users' processes and Zizarer itself cannot be ended here."),
                       Tints::secondaryText, caption(), content);
    column->addWidget(m_protected);
    column->addStretch(1);
    scroll->setWidget(content);
    m_stack->addWidget(scroll);

    // Nothing selected, or the selection exited.
    auto* empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(14);
    emptyColumn->addStretch(1);
    auto* symbol = new SymbolGlyph(QStringLiteral("app.dashed"), Tints::mint, 34, empty);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyText = text(QString(), AppColors::ink, body(), empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    auto* back = new StorageButton(QStringLiteral("Show Process List"), {}, {}, false, empty);
    emptyColumn->addWidget(back, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_stack->addWidget(empty);

    connect(back, &QPushButton::clicked, this, [this] { m_model.setPresentation(RuntimePresentation::list); });
    // The process may have exited since the last refresh(), and its path may be unknown, so both
    // are checked before the callback runs. Otherwise the click does nothing.
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (auto process = m_model.selectedProcess(); process && process->executablePath) {
            m_actions.reveal(*process->executablePath);
        }
    });
    // The flag separates the two buttons: false asks for an ordinary end, true for a forced one.
    // If the process is gone by now, neither calls the action.
    connect(m_end, &QPushButton::clicked, this, [this] {
        if (auto process = m_model.selectedProcess()) {
            m_actions.end(*process, false);
        }
    });
    connect(m_force, &QPushButton::clicked, this, [this] {
        if (auto process = m_model.selectedProcess()) {
            m_actions.end(*process, true);
        }
    });
    refresh();
}

QString ProcessDetailsView::emptyText() const { return m_emptyText->text(); }
bool ProcessDetailsView::showsProcess() const { return m_stack->currentIndex() == 0; }

// Brings the whole page in line with the model. It may be called at any time after construction,
// with or without a selection.
void ProcessDetailsView::refresh() {
    const std::optional<diskcore::RuntimeProcess> process = m_model.selectedProcess();
    if (!process) {
        // A selected id without a process means that the chosen process has gone; no id at all
        // means that nothing was chosen.
        m_emptyText->setText(m_model.selectedID() ? QStringLiteral("This process has exited. Choose another process.")
                                                  : QStringLiteral("Choose a process from the list or the memory map."));
        // The return leaves the old figures on the hidden page. They are not seen, because a later
        // call with a process fills them in again before control returns to the event loop.
        m_stack->setCurrentIndex(1);
        return;
    }
    m_stack->setCurrentIndex(0);
    m_icon->setPixmap(processIcon(m_model, *process).pixmap(52, 52));
    m_name->setText(qs(process->name));
    m_ids->setText(QStringLiteral("PID %1 · parent %2 · user %3").arg(process->id.pid).arg(process->parentPID).arg(process->uid));
    // Selects only the wording of the hint. The figure itself is scaled by displayCPU(), and the
    // two have to describe the same scale.
    const bool whole = m_model.cpuScale() == diskcore::RuntimeCPUScale::wholeSystem;
    // Formatted once and given to both the tile and the chart, so the two show the same reading.
    const QString cpu = qs(RuntimeTexts::percent(m_model.displayCPU(process->cpuPercent)));
    const QString memory = qs(RuntimeTexts::bytes(process->residentBytes));
    m_cpu->setValue(cpu);
    m_cpu->setHint(whole ? QStringLiteral("Interval · whole system = 100%") : QStringLiteral("Interval · one core = 100%"));
    m_memory->setValue(memory);
    const auto& io = process->diskIO;
    // A missing value can arise at two levels: no I/O figures at all, or figures without a rate.
    // Both reach byteRate() as an empty optional, not as a rate of zero.
    m_diskRead->setValue(qs(RuntimeTexts::byteRate(io ? io->readRate : std::nullopt)));
    m_diskRead->setHint(qs(RuntimeTexts::diskTotal(*process, true)));
    m_diskWrite->setValue(qs(RuntimeTexts::byteRate(io ? io->writeRate : std::nullopt)));
    m_diskWrite->setHint(qs(RuntimeTexts::diskTotal(*process, false)));
    // Built with the same function that ProcessListModel::historyKey() uses for member rows, so
    // both look up the same history.
    const std::string key = diskcore::RuntimeProcessGroups::processID(process->id);
    using Metric = diskcore::RuntimeProcessHistory::Metric;
    m_cpuChart->setValues(m_model.history().values(key, Metric::cpu, m_model.cpuScale()), cpu);
    m_memoryChart->setValues(m_model.history().values(key, Metric::residentMemory, m_model.cpuScale()), memory);
    // Counts the frames of the whole history, not the samples in which this process appears.
    m_note->setText(QStringLiteral("Last %1 samples · gaps mean unavailable · PID and start time keep reused PIDs separate.")
                        .arg(m_model.history().frames().size()));
    m_executable->setText(process->executablePath ? qs(*process->executablePath) : QStringLiteral("Unavailable"));
    // The division treats the start time as microseconds since the epoch: 1,700,000,000,000,000
    // becomes 1,700,000,000,000 milliseconds, the unit Qt expects.
    const QDateTime started =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(process->id.started / 1000));
    m_started->setText(QLocale().toString(started, QLocale::ShortFormat));
    // Hidden, not disabled, when there is no path to reveal.
    m_reveal->setVisible(process->executablePath.has_value());
    // One answer drives both buttons and the explanation, so the note is visible exactly when the
    // buttons are disabled.
    const bool mayEnd = process->mayTerminate();
    m_end->setEnabled(mayEnd);
    m_force->setEnabled(mayEnd);
    m_protected->setVisible(!mayEnd);
}

}  // namespace zizarer
