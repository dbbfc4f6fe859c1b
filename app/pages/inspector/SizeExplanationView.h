// SPDX-License-Identifier: MIT
// What the application's sizes mean, as a block of wrapped text.
#pragma once

#include <QWidget>
#include <optional>

#include "diskcore/scan/ScanResult.h"
#include "model/ScanStorageAccounting.h"

namespace zizarer {

// The paragraphs of SizeExplanation::items: headings in the headline font,
// texts in the callout font, all in the secondary colour and wrapped, 10
// points apart. The live scan page passes neither value (only the two
// measures are explained); the explorer's popover passes the model's
// accounting and scan. Built once; rebuild it for other values. Interface
// thread.
class SizeExplanationView : public QWidget {
    Q_OBJECT

public:
    SizeExplanationView(const std::optional<ScanStorageAccounting>& accounting, const diskcore::ScanResult* scan,
                        QWidget* parent = nullptr, const std::string& fileSystem = {});
    // The shown texts, top to bottom.
    QStringList texts() const;
};

}  // namespace zizarer
