// SPDX-License-Identifier: MIT
#include "pages/inspector/AllocationDetailsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "pages/common/TextTone.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Explains how much of an item's allocation belongs to it alone. The constructor looks up the
// node's summary in the allocation index, a pure function turns that summary into texts, and the
// widgets are then laid out from those texts alone. Optional texts decide which rows exist.
// Everything is computed once, during construction.
QFont caption() {
    return quovary::QVFonts::font(QStringLiteral("Geist"), 12, std::nullopt, false, QFont::SansSerif);
}

QLabel* wrapped(const std::string& text, TextTone tone, QWidget* parent) {
    auto* label = makeLabel(QString::fromStdString(text), tone, caption(), parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The shared note and the rescan note exclude each other, and sharing wins: a summary with 3
// shared files but no exclusive size gives the value "Unknown", the label "3 file entries share
// storage" and no rescan note. With no shared files and a known size, neither note is set.
AllocationDetailsTexts AllocationDetailsTexts::make(const std::optional<diskcore::StorageAllocationSummary>& summary) {
    AllocationDetailsTexts t;
    // Tests whether a size is present, not whether it is above zero, so a measured 0 is formatted
    // as a size and only a missing one reads "Unknown".
    t.value = summary && summary->exclusiveBytes ? diskcore::DiskFormat::bytes(*summary->exclusiveBytes) : "Unknown";
    if (summary && summary->sharedFiles > 0) {
        t.sharedLabel = summary->sharedFiles == 1
                            ? std::string("1 file entry shares storage")
                            : LocaleFormat::grouped(summary->sharedFiles) + " file entries share storage";
        t.sharedNote =
            "Shared blocks can be retained by other copies or snapshots. Zero attributed bytes can "
            "mean another copy "
            "owns the count; this item still contains files.";
    } else if (!summary || !summary->exclusiveBytes) {
        t.rescanNote =
            "Rescan to measure exclusive bytes. Legacy scans, unsupported metadata and incomplete "
            "folders have an "
            "unknown recovery estimate.";
    }
    t.closing =
        "Exclusive bytes exclude known sharing and hard links. They describe this scan, not a "
        "guarantee of space "
        "recovered after emptying Trash.";
    return t;
}

AllocationDetailsView::AllocationDetailsView(const diskcore::StorageAllocationIndex* index,
                                             const diskcore::DiskNode& node, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("allocation-details"));
    std::optional<diskcore::StorageAllocationSummary> summary;
    // Without an index the summary stays empty, which make() turns into "Unknown" with the rescan
    // note.
    if (index) {
        summary = index->summary(node);
    }
    m_texts = AllocationDetailsTexts::make(summary);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(makeLabel(QStringLiteral("Exclusive allocation"), TextTone::secondary, caption(), this));
    // The stretch takes the spare width and pushes the value to the right edge.
    row->addStretch(1);
    auto* value = makeLabel(QString::fromStdString(m_texts.value), TextTone::secondary, caption(), this);
    value->setObjectName(QStringLiteral("exclusive-allocation"));
    row->addWidget(value);
    column->addLayout(row);
    if (m_texts.sharedLabel) {
        auto* shared = new QHBoxLayout;
        shared->setSpacing(5);
        auto* icon = new QLabel(this);
        // Rendered for the widget's current pixel ratio, so the symbol stays sharp on a
        // high-density screen.
        icon->setPixmap(quovary::QVIcons::pixmap(QStringLiteral("square.on.square"), 12, textToneColor(TextTone::mint),
                                                 devicePixelRatioF()));
        // Top alignment keeps the symbol beside the first line when the label wraps.
        shared->addWidget(icon, 0, Qt::AlignTop);
        auto* label = wrapped(*m_texts.sharedLabel, TextTone::mint, this);
        shared->addWidget(label, 1);
        column->addLayout(shared);
        // Dereferencing the note under the label's check relies on make() setting both together.
        column->addWidget(wrapped(*m_texts.sharedNote, TextTone::secondary, this));
    }
    if (m_texts.rescanNote) {
        column->addWidget(wrapped(*m_texts.rescanNote, TextTone::secondary, this));
    }
    column->addWidget(wrapped(m_texts.closing, TextTone::secondary, this));
}

}  // namespace zizarer
