// SPDX-License-Identifier: MIT
#include "pages/developer/NpxCacheReviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;
// Shows the npx cache entries held by NpxCacheModel, starts a scan of the cache folder and stages
// single entries for cleanup. build() makes the header, a container for the rows and, when there
// is a text for it, the show-all toggle, then calls refill(). refill() updates those same widgets
// in place and returns false when they no longer fit what has to be shown. Rows are matched to
// entries by index, so one row widget may show different entries over time.
constexpr size_t kRows = 10;

}  // namespace

NpxCacheReviewView::NpxCacheReviewView(FeatureHost& model, QWidget* parent) : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("npx-cache"));
    outer()->setContentsMargins(16, 16, 16, 16);
}

// The flag decides both the number of rows and the toggle's text, so every change of it comes
// through here and lays the section out again.
void NpxCacheReviewView::setShowAll(bool showAll) {
    m_showAll = showAll;
    rebuild();
}

void NpxCacheReviewView::build(QVBoxLayout* body) {
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("npx cache entries"), TextTone::ink, sans(17, QVFontWeight::semibold),
                                this));
    header->addStretch(1);
    m_scan = new StorageButton(QStringLiteral("Scan npx cache"), {}, {}, false, this);
    connect(m_scan, &QAbstractButton::clicked, this, [this] {
        // With a home of /Users/sam this scans /Users/sam/.npm/_npx.
        m_model.start(m_model.services().home + "/.npm/_npx", Workspace::developer, false, true, false);
    });
    header->addWidget(m_scan);
    body->addLayout(header);
    body->addWidget(secondaryText(QStringLiteral("Review individual downloaded tool versions. Cleanup checks open files "
                                                 "and running CLI names, including tools that already closed their "
                                                 "scripts. Modification dates do not prove an entry is unused."),
                                  13, this));
    const auto& entries = m_model.feature<NpxCacheModel>().current();
    // refill() compares this with the current entries to tell whether the layout still fits.
    m_listed = !entries.empty();
    // Cleared first because the paths below may make no toggle, and refill() uses any pointer that
    // is not null.
    m_toggle = nullptr;
    // The rows get a layout of their own so that rows refill() appends later still land above the
    // toggle, which is added to the body after it.
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(body->spacing());
    body->addLayout(rows);
    m_rows.reset(rows, m_scan);
    if (entries.empty()) {
        body->addWidget(secondaryText(QStringLiteral("Scan the npx cache to review its entries. Active tools are kept; "
                                                     "uncertain package metadata blocks cleanup."),
                                      13, this));
        // Nothing above sets the scan button's enabled state; refill() does, also when there are
        // no entries.
        refill();
        return;
    }
    // With 25 entries this gives 10 rows while collapsed and 25 when all are shown; with 7 entries
    // it gives 7 either way.
    const size_t shown = m_showAll ? entries.size() : std::min(entries.size(), kRows);
    for (size_t i = 0; i < shown; ++i) {
        m_rows.append(entryRow(entries[i]));
    }
    if (const auto toggle = DeveloperPageTexts::npxToggle(entries.size(), m_showAll)) {
        m_toggle = new StorageButton(qs(*toggle), {}, {}, false, this);
        m_toggle->setObjectName(QStringLiteral("npx-show-all"));
        // Queued because the handler lays the section out again and makes a new toggle; it runs
        // only after this button has finished its own click.
        connect(
            m_toggle, &QAbstractButton::clicked, this, [this] { setShowAll(!m_showAll); },
            Qt::QueuedConnection);
        addLeading(body, m_toggle);
    }
    refill();
}

namespace {

// An entry: its package summary (two lines at most), its folder's name, its
// date, its size and "Add to Cleanup". Kept across rebuilds, it shows the
// entry it is given.
class NpxEntryRow : public QWidget {
public:
    // The labels start empty. entryRow() calls showEntry() right after construction to fill them.
    NpxEntryRow(FeatureHost& model, QWidget* parent) : QWidget(parent), m_model(model) {
        setObjectName(QStringLiteral("npx-entry"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_summary = makeLabel(QString(), TextTone::ink, sans(13), this);
        m_summary->setWordWrap(true);
        // Caps the wrapped summary at two lines plus 2 pixels of slack: a line spacing of 16 gives
        // 34.
        m_summary->setMaximumHeight(m_summary->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(m_summary);
        m_name = makeLabel(QString(), TextTone::secondary,
                           quovary::QVFonts::font(QStringLiteral("Geist Mono"), 11, std::nullopt,
                                                  false, QFont::Monospace),
                           this);
        texts->addWidget(m_name);
        m_modified = makeLabel(QString(), TextTone::secondary, sans(11), this);
        texts->addWidget(m_modified);
        line->addLayout(texts, 1);
        m_size = makeLabel(QString(), TextTone::ink, sans(13), this);
        line->addWidget(m_size);
        m_add = new StorageButton(QStringLiteral("Add to Cleanup"), {}, {}, false, this);
        connect(m_add, &QAbstractButton::clicked, this, [this] {
            // The ID is read at the click, so a reused row stages the entry it shows at that
            // moment. The call is queued on the model and holds no pointer to the row, so it does
            // not depend on the row still being there.
            QMetaObject::invokeMethod(
                &m_model,
                [model = &m_model, id = m_id] { model->feature<NpxCacheModel>().stage(id); },
                Qt::QueuedConnection);
        });
        line->addWidget(m_add);
    }

    void showEntry(const diskcore::NpxCacheEntry& entry) {
        m_id = entry.id;
        setTextIfChanged(m_summary,
                         qs(entry.packageSummary.value_or("Package metadata unavailable")));
        setTextIfChanged(m_name, qs(entry.name));
        setTextIfChanged(m_modified, QStringLiteral("Modified ") +
                                         qs(LocaleFormat::abbreviatedDateTime(entry.modified)));
        setTextIfChanged(m_size, qs(diskcore::DiskFormat::bytes(entry.allocatedBytes)));
        const bool staged = m_model.staged().count(m_id) > 0;
        setButtonText(m_add, staged ? QStringLiteral("Added") : QStringLiteral("Add to Cleanup"));
        m_add->setEnabled(!m_model.busy() && !staged);
    }

private:
    FeatureHost& m_model;
    // No entry yet; showEntry() sets it.
    int64_t m_id = -1;
    QLabel* m_summary = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_modified = nullptr;
    QLabel* m_size = nullptr;
    StorageButton* m_add = nullptr;
};

}  // namespace

bool NpxCacheReviewView::refill() {
    const auto& entries = m_model.feature<NpxCacheModel>().current();
    const auto toggle = DeveloperPageTexts::npxToggle(entries.size(), m_showAll);
    // The first test is true when entries appear after an empty build (false == false) or vanish
    // after a listed one (true == true).
    if (entries.empty() == m_listed || toggle.has_value() != (m_toggle != nullptr)) {
        return false;  // the list, the empty line or the toggle comes or goes
    }
    m_scan->setEnabled(!m_model.busy());
    const size_t shown = m_showAll ? entries.size() : std::min(entries.size(), kRows);
    for (size_t i = 0; i < shown; ++i) {
        // The index grows by one, so it meets the row count exactly when a row is missing. Every
        // row comes from entryRow(), which is what makes the cast to NpxEntryRow below valid.
        if (i == m_rows.size()) {
            m_rows.append(entryRow(entries[i]));
        }
        m_rows.at<NpxEntryRow>(i)->showEntry(entries[i]);
    }
    // Drops the rows left over when there are fewer entries than before.
    m_rows.truncate(shown);
    if (m_toggle) {
        // The check at the top made sure that a toggle button exists exactly when there is a text,
        // so the dereference holds.
        setButtonText(m_toggle, qs(*toggle));
    }
    return true;
}

QWidget* NpxCacheReviewView::entryRow(const diskcore::NpxCacheEntry& entry) {
    auto* row = new NpxEntryRow(m_model, this);
    row->showEntry(entry);
    return row;
}

}  // namespace zizarer
