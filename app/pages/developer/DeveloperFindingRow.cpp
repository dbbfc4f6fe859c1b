// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperFindingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperOverview.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// Draws one finding as a clickable header and, if the row is built expanded, a detail part with
// explanations, facts and actions. Whether it is expanded is settled in the constructor: a click
// is only passed on through toggled, and folding or unfolding takes a new row. showFinding() puts
// another finding into the existing header widgets and does not touch the detail part. The
// header's menu therefore looks up the id when it needs it, while the detail's buttons keep the id
// and the scan they were made for.
QWidget* explanation(const QString& title, const std::string& text, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(makeLabel(title, TextTone::mint, sans(11, QVFontWeight::semibold), block));
    column->addWidget(secondaryText(qs(text), 12, block));
    return block;
}

QWidget* labelledSymbol(const QString& symbol, const QString& text, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(symbolGlyph(symbol, [] { return Tints::secondaryText(); }, 11, holder));
    line->addWidget(makeLabel(text, TextTone::secondary, sans(11), holder));
    return holder;
}

}  // namespace

// The scan is tested first because the size of its nodes is read after it. Ids are indexes, so
// with 10 nodes 9 can be opened and 10 cannot.
bool DeveloperFindingRow::canOpen(const FeatureHost& model, const DeveloperFinding& finding) {
    return model.scan() && finding.id >= 0 && finding.id < static_cast<int64_t>(model.scan()->nodes.size());
}

DeveloperFindingRow::DeveloperFindingRow(FeatureHost& model, const DeveloperFinding& finding,
                                         const std::optional<std::string>& projectName,
                                         bool expanded, QWidget* parent)
    : QWidget(parent), m_id(finding.id), m_expanded(expanded), m_category(finding.category) {
    setObjectName(QStringLiteral("finding-row"));
    auto* column = new QVBoxLayout(this);
    // The bottom pixel is kept free of children, for the line that paintEvent() draws there.
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(0);

    const QString tool = qs(finding.tool);
    auto* header = new CardButton([] { return Tints::mint(); }, 0, 6, this);
    m_header = header;
    header->setFlat(true);
    header->setCheckable(false);
    header->setObjectName(QStringLiteral("finding-header"));
    // The tool and the project are separate labels on screen; the accessible name joins them, as
    // in "npm · shop".
    header->setAccessibleName(tool + (projectName ? QStringLiteral(" · ") + qs(*projectName) : QString()));
    header->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 8, 4, 8);
    line->setSpacing(10);
    // The colour is worked out from m_category when it is asked for, not fixed here, so that it
    // follows showFinding(). The symbol itself is fixed and has to be replaced there.
    m_symbol = symbolGlyph(
        qs(DeveloperPresentation::symbol(finding.category)),
        [this] {
            return developerColor(
                DeveloperPresentation::tint(m_category.value_or(DeveloperCategory{})));
        },
        16, header);
    auto* symbolColumn = new QHBoxLayout;
    symbolColumn->setContentsMargins(2, 0, 2, 0);
    symbolColumn->addWidget(m_symbol);
    line->addLayout(symbolColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* toolLine = new QHBoxLayout;
    toolLine->setSpacing(4);
    m_tool = makeLabel(tool, TextTone::ink, sans(13, QVFontWeight::semibold), header);
    toolLine->addWidget(m_tool);
    // The label exists only in a row made with a project name, and showFinding() neither adds nor
    // removes it.
    if (projectName) {
        m_project = makeLabel(QStringLiteral("· ") + qs(*projectName), TextTone::secondary,
                              sans(13), header);
        toolLine->addWidget(m_project);
    }
    toolLine->addStretch(1);
    texts->addLayout(toolLine);
    m_categoryTitle = makeLabel(qs(DeveloperPresentation::title(finding.category)),
                                TextTone::secondary, sans(11), header);
    texts->addWidget(m_categoryTitle);
    m_flag = makeCleanupFlag(finding.category, header);
    addLeading(texts, m_flag);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    m_size = makeLabel(qs(diskcore::DiskFormat::bytes(finding.allocatedBytes)), TextTone::ink,
                       sans(13), header);
    line->addWidget(m_size);
    // The arrow shows the state the row was built in and does not change afterwards.
    line->addWidget(symbolGlyph(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                [] { return Tints::secondaryText(); }, 11, header));
    header->finish();
    connect(header, &QAbstractButton::clicked, this, &DeveloperFindingRow::toggled);
    column->addWidget(header);
    // Given a function instead of an id, because showFinding() may have put another finding into
    // this row by the time the menu is used.
    attachItemMenu(model, this, [this] { return m_id; });

    // A collapsed row ends here without making any detail widgets, which keeps a long list of
    // findings light.
    if (!expanded) {
        return;
    }
    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("finding-detail"));
    auto* area = new QVBoxLayout(detail);
    // The left margin sets the detail under the header's texts: 2 + 16 + 2 for the symbol and its
    // margins and 10 for the spacing make 30.
    area->setContentsMargins(30, 0, 0, 12);
    area->setSpacing(10);
    area->addWidget(explanation(QStringLiteral("Why it was recognized"), finding.evidence, detail));
    area->addWidget(explanation(QStringLiteral("What to consider"), finding.consequence, detail));
    auto* facts = new QHBoxLayout;
    facts->setSpacing(16);
    facts->addWidget(labelledSymbol(QStringLiteral("calendar"),
                                    QStringLiteral("Item modified ") +
                                        qs(LocaleFormat::abbreviatedDateTime(finding.lastModified)),
                                    detail));
    auto* confidence = labelledSymbol(QStringLiteral("info.circle"),
                                      QStringLiteral("Match confidence: ") + qs(finding.confidence), detail);
    confidence->setToolTip(QStringLiteral("Confidence describes the path match, not whether deleting it is safe."));
    facts->addWidget(confidence);
    facts->addStretch(1);
    area->addLayout(facts);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Copied for the handlers below, since the finding is a reference that may not outlive this
    // constructor.
    const int64_t id = finding.id;
    // The row acts on the scan it was made for: made before another scan
    // landed, it does nothing until the page lists the new one.
    const auto current = [&model, built = std::weak_ptr<const diskcore::ScanResult>(model.scan())] {
        const auto scan = built.lock();
        return scan && scan == model.scan();
    };
    auto* inspect = new StorageButton(QStringLiteral("Inspect"), {}, {}, false, detail);
    // Inspecting needs the finding's node in the scan, which is a stricter test than the one for
    // revealing below.
    inspect->setEnabled(canOpen(model, finding));
    connect(inspect, &QAbstractButton::clicked, this, [&model, id, current] {
        if (current()) {
            inspectInExplorer(model, id);
        }
    });
    actions->addWidget(inspect);
    // Read once while the detail is built, so the caption and the enabled state show how things
    // stood at that moment.
    const bool staged = model.staged().count(id) > 0;
    auto* add = new QPushButton(staged ? QStringLiteral("Added to Cleanup") : QStringLiteral("Add to Cleanup"), detail);
    add->setFont(sans(12));
    add->setEnabled(!model.busy() && !staged);
    connect(add, &QAbstractButton::clicked, this, [&model, id, current] {
        if (current()) {
            stageLater(model, id);
        }
    });
    actions->addWidget(add);
    auto* reveal = new StorageButton(QStringLiteral("Reveal in File Manager"), {}, {}, false, detail);
    // Here it is enough that a scan exists; the id is not checked against its nodes.
    reveal->setEnabled(model.scan() != nullptr);
    connect(reveal, &QAbstractButton::clicked, this, [&model, id, current] {
        if (current()) {
            model.reveal(id);
        }
    });
    actions->addWidget(reveal);
    actions->addStretch(1);
    area->addLayout(actions);
    column->addWidget(detail);
}

// Reuses the row for another finding without making new widgets. Texts that are already right are
// left alone, which spares needless layout and repainting when a list is refreshed.
void DeveloperFindingRow::showFinding(const DeveloperFinding& finding,
                                      const std::optional<std::string>& projectName) {
    // The menu reads this member, so from here on it acts on the new finding.
    m_id = finding.id;
    const QString tool = qs(finding.tool);
    setAccessibleNameIfChanged(
        m_header, tool + (projectName ? QStringLiteral(" · ") + qs(*projectName) : QString()));
    // The symbol and its colour depend on the category alone, so a finding of the same category
    // needs no repaint.
    if (m_category != finding.category) {
        m_category = finding.category;
        // The cast relies on the constructor having made m_symbol with symbolGlyph(); a widget of
        // another type must not be stored there.
        static_cast<SymbolGlyph*>(m_symbol)->setSymbol(
            qs(DeveloperPresentation::symbol(finding.category)));
        // Asks for a repaint, in which the colour function reads the category stored just above.
        m_symbol->update();
    }
    setTextIfChanged(m_tool, tool);
    // A row made with a project label must be given a project name here, as the optional is read
    // without a test.
    if (m_project) {
        setTextIfChanged(m_project, QStringLiteral("· ") + qs(*projectName));
    }
    setTextIfChanged(m_categoryTitle, qs(DeveloperPresentation::title(finding.category)));
    setCleanupFlag(m_flag, finding.category);
    setTextIfChanged(m_size, qs(diskcore::DiskFormat::bytes(finding.allocatedBytes)));
}

// Draws the separator below the row: in a row 40 pixels high it fills y = 39, the pixel left free
// by the column's bottom margin.
void DeveloperFindingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = Tints::mint();
    line.setAlphaF(0.14f);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

}  // namespace zizarer
