// SPDX-License-Identifier: MIT
#include "pages/picker/DiskPickerView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "diskcore/volumes/SystemInventory.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "pages/common/AppColors.h"
#include "pages/common/DecorativeWidget.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// Shows a window-modal dialog that lists the mounted volumes as clickable rows and starts a scan
// of the one chosen. Showing the dialog runs discover(), which reads the volumes in a job and
// passes them to showVolumes(); that rebuilds the rows and switches between the stacked pages. A
// generation counter ties each result to the latest request. A click on a row reaches choose(),
// which starts the model and closes the dialog. Rows paint their own background, while their
// labels and glyphs are child widgets that let the mouse through.
QColor accentFor(const PickerVolume& volume) {
    return volume.isStartup ? Tints::mint() : Tints::electricBlue();
}

// A symbol in a colour asked for on each paint; decoration.
class Glyph : public DecorativeWidget {
public:
    Glyph(QString symbol, std::function<QColor()> colour, QSize frame, int size, QWidget* parent)
        : DecorativeWidget(parent),
          m_symbol(std::move(symbol)),
          m_colour(std::move(colour)),
          m_size(size) {
        setFixedSize(frame);
        // Lets clicks and hover reach the row underneath, which is the actual button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the square symbol in its frame: a 24 symbol in a 30 frame starts at 3, an 11
        // symbol in a 12 frame at 0.5.
        const QRectF box((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
        quovary::QVIcons::paint(&painter, box, m_symbol, m_colour());
    }

private:
    QString m_symbol;
    std::function<QColor()> m_colour;
    int m_size;
};

QLabel* rowText(const QString& text, std::function<QColor()> colour, const QFont& font,
                QWidget* parent) {
    auto* label = new TintedLabel(text, std::move(colour), parent);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignored keeps the text's width out of the layout, so a long volume name cannot force the row
    // wider than the list.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

// --- DiskPickerRow ---

DiskPickerRow::DiskPickerRow(PickerVolume volume, QWidget* parent)
    : QAbstractButton(parent), m_volume(std::move(volume)) {
    setObjectName(QStringLiteral("volume-") + qs(m_volume.path));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString name = qs(m_volume.name);
    const QString kind = qs(m_volume.kindLine());
    const QString capacity = qs(m_volume.capacityDescription());
    setAccessibleName(name);
    setAccessibleDescription(kind + QStringLiteral(", ") + capacity);
    setToolTip(qs(m_volume.path));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(14);
    const bool startup = m_volume.isStartup;
    // Captures only the flag by value, so the glyph's colour callback holds no pointer to the row.
    auto accent = [startup] { return startup ? Tints::mint() : Tints::electricBlue(); };
    row->addWidget(new Glyph(qs(m_volume.symbol()), accent, QSize(30, 30), 24, this), 0,
                   Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(rowText(name, &AppColors::ink, sans(14, QVFontWeight::semibold), this));
    column->addWidget(rowText(kind, &Tints::secondaryText, sans(11), this));
    column->addWidget(rowText(capacity, &Tints::secondaryText, sans(11), this));
    row->addLayout(column, 1);
    row->addWidget(
        new Glyph(QStringLiteral("chevron.right"), &Tints::secondaryText, QSize(12, 12), 11, this),
        0, Qt::AlignVCenter);
}

QSize DiskPickerRow::sizeHint() const {
    const QSize hint = layout() ? layout()->sizeHint() : QSize(400, 70);
    // The labels add no width, so the layout asks for about 96: margins 26, gaps 28 and glyphs 42.
    // The floor of 200 keeps the hint usable.
    return {std::max(200, hint.width()), hint.height()};
}

void DiskPickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentFor(m_volume);
    const bool startup = m_volume.isStartup;
    double fill = startup ? 0.10 : 0.07;
    // Pressed is tested before hover because a pressed row is usually under the mouse as well. A
    // startup row goes from 0.10 to 0.14 on hover and 0.18 when pressed.
    if (isDown()) {
        fill += 0.08;
    } else if (underMouse()) {
        fill += 0.04;
    }
    QPainterPath shape;
    // The half-pixel inset keeps the 1-wide border inside the widget; on the bare edge its outer
    // half would be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(box, 10, 10);
    painter.fillPath(shape, quovary::qvOpacity(accent, fill));
    painter.setPen(QPen(quovary::qvOpacity(accent, startup ? 0.45 : 0.24), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        painter.setPen(QPen(quovary::qvOpacity(AppColors::mint(), 0.8), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
    }
}

void DiskPickerRow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Return and Enter pick the focused row, as a click would. Not passing the event on leaves
        // it accepted, so it does not travel up to the dialog's own Return handling.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// --- DiskPickerView ---

DiskPickerView::DiskPickerView(FeatureHost& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setWindowTitle(QStringLiteral("Scan a disk"));
    setObjectName(QStringLiteral("disk-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(
        makeLabel(QStringLiteral("Scan a disk"), TextTone::ink,
                  quovary::QVFonts::font(QStringLiteral("Figtree"), 26, QVFontWeight::semibold,
                                         false, QFont::SansSerif),
                  this));
    auto* subtitle =
        makeLabel(QStringLiteral("Choose a mounted filesystem to inspect its readable files."),
                  TextTone::secondary, sans(13), this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    auto* art = new DoodleArt(DoodleTopic::overview, this);
    art->setFixedSize(64, 64);
    header->addWidget(art, 0, Qt::AlignTop);
    auto* cancel = new StorageButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), QString(),
                                     false, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Return pressed elsewhere
    // could then trigger Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* note = makeLabel(
        QStringLiteral("zizarer scans only the filesystem you choose. It does not promise a "
                       "complete accounting of every physical disk block, and it does not "
                       "change permissions automatically."),
        TextTone::secondary, sans(12), this);
    note->setWordWrap(true);
    column->addWidget(note);

    m_area = new QStackedWidget(this);
    auto* reading = makeLabel(QStringLiteral("Reading mounted volumes…"), TextTone::secondary,
                              sans(12), m_area);
    reading->setAlignment(Qt::AlignCenter);
    // The order in which pages are added matters: showVolumes() selects them by index, with 0 for
    // reading, 1 for empty and 2 for the list.
    m_area->addWidget(reading);
    auto* empty = new StorageEmptyView(
        QStringLiteral("No readable volumes found"),
        QStringLiteral("externaldrive.badge.questionmark"),
        QStringLiteral("Connect a volume or choose a folder to inspect."), m_area);
    empty->setObjectName(QStringLiteral("no-volumes"));
    m_area->addWidget(empty);
    auto* scroll = new QScrollArea(m_area);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    // The stretch stays last and holds the rows at the top; showVolumes() inserts in front of it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    m_area->addWidget(scroll);
    column->addWidget(m_area, 1);

    // Linux has no privacy pane to open, so the footer keeps only its caption.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(
        makeLabel(QStringLiteral("Read-only selection"), TextTone::secondary, sans(11), this));
    column->addLayout(footer);

    // Closing deletes the dialog, so it must be created with new, and a running job can outlive
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    StorageTheme::apply(this);
    cancel->setFocus();
}

std::vector<DiskPickerRow*> DiskPickerView::rows() const {
    std::vector<DiskPickerRow*> found;
    for (int index = 0; index < m_listLayout->count(); ++index) {
        // The stretch item has no widget; the cast turns that null into null and skips it.
        if (auto* row = qobject_cast<DiskPickerRow*>(m_listLayout->itemAt(index)->widget())) {
            found.push_back(row);
        }
    }
    return found;
}

void DiskPickerView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and do not read the volumes again.
    if (!event->spontaneous()) {
        discover();
    }
}

void DiskPickerView::discover() {
    const uint64_t generation = ++m_generation;
    m_loaded = false;
    // Copied into a local so that the job captures the function itself and does not reach back
    // into the model.
    auto list = m_model.services().mountedVolumes;
    QPointer<DiskPickerView> self(this);
    m_model.jobs().run(
        [list](const diskcore::CancellationToken&) {
            return pickerVolumes(list ? list() : diskcore::SystemInventory::mountedVolumes());
        },
        [self](const JobOutcome<std::vector<PickerVolume>>& outcome) {
            // A job without a value is shown like an empty list. The pointer is used unchecked
            // here and relies on the condition below.
            self->showVolumes(outcome.value ? *outcome.value : std::vector<PickerVolume>{});
        },
        [self, generation] { return self && self->m_generation == generation; });
}

void DiskPickerView::showVolumes(std::vector<PickerVolume> volumes) {
    for (DiskPickerRow* row : rows()) {
        // Taken out of the layout at once because deleteLater() acts only later; until then rows()
        // would still return the old row.
        m_listLayout->removeWidget(row);
        row->deleteLater();
    }
    m_volumes = std::move(volumes);
    int index = 0;
    for (const PickerVolume& volume : m_volumes) {
        auto* row = new DiskPickerRow(volume, m_list);
        // The volume is captured by value, so the click does not depend on m_volumes, which the
        // next read replaces.
        connect(row, &QAbstractButton::clicked, this, [this, volume] { choose(volume); });
        m_listLayout->insertWidget(index++, row);
    }
    m_area->setCurrentIndex(m_volumes.empty() ? 1 : 2);
    // Set before the signal so that a listener already sees the loaded state.
    m_loaded = true;
    emit volumesLoaded();
}

void DiskPickerView::choose(const PickerVolume& volume) {
    // The scan is started first, because accept() closes the dialog and so leads to its deletion.
    m_model.start(volume.path, std::nullopt, false, true, false);
    accept();
}

}  // namespace zizarer
