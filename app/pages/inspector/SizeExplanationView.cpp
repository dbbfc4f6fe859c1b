// SPDX-License-Identifier: MIT
#include "pages/inspector/SizeExplanationView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "model/SizeExplanation.h"
#include "pages/common/TextTone.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {

// Lays out the paragraphs of SizeExplanation::items as one wrapped label each, headings at size 15
// in semibold and texts at 14, and gives their wording back through texts(). No separate list is
// kept: the labels themselves are the record.
SizeExplanationView::SizeExplanationView(const std::optional<ScanStorageAccounting>& accounting,
                                         const diskcore::ScanResult* scan, QWidget* parent,
                                         const std::string& fileSystem)
    : QWidget(parent) {
    setObjectName(QStringLiteral("size-explanation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const auto& item : SizeExplanation::items(accounting, scan, fileSystem)) {
        const QFont font = quovary::QVFonts::font(
            QStringLiteral("Geist"), item.isHeading ? 15 : 14,
            item.isHeading ? std::optional(quovary::QVFontWeight::semibold) : std::nullopt, false, QFont::SansSerif);
        auto* label = makeLabel(QString::fromStdString(item.text), TextTone::secondary, font, this);
        label->setWordWrap(true);
        label->setObjectName(item.isHeading ? QStringLiteral("heading") : QStringLiteral("text"));
        column->addWidget(label);
    }
    // Spare height collects below the last label instead of spreading the paragraphs apart.
    column->addStretch(1);
}

QStringList SizeExplanationView::texts() const {
    QStringList out;
    // Direct children come in the order they were created, which is top to bottom because the
    // constructor adds each label as it makes it. Another QLabel placed directly in this widget
    // would show up in the result too.
    for (auto* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        out << label->text();
    }
    return out;
}

}  // namespace zizarer
