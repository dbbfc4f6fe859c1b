// SPDX-License-Identifier: MIT
// The labels' shared measurements: every answer is the one QLabel
// gives for the same text and settings, also after the label changes.
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>

#include "pages/common/MeasuredLabel.h"
#include "pages/common/TintedLabel.h"

namespace zizarer {
namespace {

const QString kWrapped = QStringLiteral("Observed non-disk-image drivers only; coverage can be incomplete. These are "
                                        "byte-counter deltas, not lifetime totals or volume traffic.");

// The heights a layout asks a label for: the shared answer (asked first,
// so a kept one is what is compared) against QLabel's own for this label.
void expectQLabelsAnswers(MeasuredLabel& label, const char* what) {
    for (int width : {-1, 0, 40, 120, 333, 1000}) {
        const int shared = label.heightForWidth(width);
        EXPECT_EQ(shared, label.QLabel::heightForWidth(width)) << what << " at " << width;
    }
}

// Each change to a label whose sizes are already kept: the label must be
// measured again (an answer kept for the settings before would be wrong),
// and a second label with the same settings gets the same answers.
TEST(MeasuredLabel, SharedMeasurementsFollowEverySettingQLabelMeasuresWith) {
    const std::pair<const char*, std::function<void(QLabel&)>> changes[] = {
        {"as made", [](QLabel&) {}},
        {"word wrap", [](QLabel& l) { l.setWordWrap(true); }},
        {"another text", [](QLabel& l) { l.setText(QStringLiteral("Volume block I/O is measured separately.")); }},
        {"a larger font", [](QLabel& l) { QFont f = l.font(); f.setPointSize(f.pointSize() + 9); l.setFont(f); }},
        {"letter spacing", [](QLabel& l) { QFont f = l.font(); f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5); l.setFont(f); }},
        {"a margin", [](QLabel& l) { l.setMargin(7); }},
        {"an indent", [](QLabel& l) { l.setIndent(11); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(3, 5, 13, 2); }},
        {"a frame", [](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Plain); l.setLineWidth(3); }},
        {"right aligned", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
        {"a minimum height", [](QLabel& l) { l.setMinimumHeight(90); }},
        {"a maximum width", [](QLabel& l) { l.setMaximumWidth(150); }},
        {"right to left", [](QLabel& l) { l.setLayoutDirection(Qt::RightToLeft); }},
        {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
        {"selectable, another text", [](QLabel& l) { l.setText(QStringLiteral("/home/me/.cache/pip/http-v2")); }},
        {"selectable by keyboard too",
         [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard); }},
        {"not selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::NoTextInteraction); }},
        {"no wrap again", [](QLabel& l) { l.setWordWrap(false); }},
    };
    TintedLabel label(kWrapped, [] { return QColor(Qt::red); });
    MeasuredLabel twin;  // the plain kind, as makeLabel() makes it
    twin.setTextFormat(Qt::PlainText);
    twin.setText(kWrapped);
    for (const auto& [what, change] : changes) {
        change(label);
        expectQLabelsAnswers(label, what);
        change(twin);
        expectQLabelsAnswers(twin, what);
    }
}

}  // namespace
}  // namespace zizarer
