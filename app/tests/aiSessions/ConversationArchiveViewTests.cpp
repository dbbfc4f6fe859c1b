// SPDX-License-Identifier: MIT
// The conversation archive page: the plan's estimate and export rule, the
// receipt's texts, and what the page shows and offers in each state of the
// export model.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <limits>

#include "UiTestSupport.h"
#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "pages/aiSessions/ConversationArchiveReceiptTexts.h"
#include "pages/aiSessions/ConversationArchiveView.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"

namespace zizarer {
namespace {

using diskcore::AISessionProvider;
using diskcore::Date;
using Provider = ConversationArchiveModel::Provider;
using uitest::settle;
using uitest::waitFor;

// Remembers what the page asked of the desktop; the save panel answers
// with `destination`.
class RecordingPlatform : public HeadlessPlatform {
public:
    void revealItems(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
    std::optional<std::string> chooseSaveLocation(const SavePanelRequest&) override { return destination; }

    std::vector<std::vector<std::string>> revealed;
    std::optional<std::string> destination;
};

// The running number gives each record a path of its own. It keeps counting from test to test, so
// expected paths are read from the records and never written out. Allocated bytes are the size on
// disk, logical bytes the length of the text.
diskcore::AISessionRecord record(AISessionProvider provider, Date modified, int64_t allocated,
                                 int64_t logical = 0, bool archived = false) {
    diskcore::AISessionRecord r;
    static int serial = 0;
    r.path = "/home/me/.sessions/s" + std::to_string(++serial) + ".jsonl";
    r.provider = provider;
    r.modified = modified;
    r.allocatedBytes = allocated;
    r.logicalBytes = logical;
    r.isArchived = archived;
    return r;
}

// One unreadable place is enough to make the coverage partial, which is the difference that the
// export rule looks at.
diskcore::AISessionInventoryReport inventory(std::vector<diskcore::AISessionRecord> sessions,
                                             bool partial = false) {
    diskcore::AISessionInventoryReport report;
    report.sessions = std::move(sessions);
    report.coverage.unreadableCount = partial ? 1 : 0;
    return report;
}

// Compares calendar days in local time, so two moments on the same date are equal whatever their
// hour.
bool sameDay(Date a, Date b) {
    const auto day = [](Date d) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(d.unixSeconds() * 1000)).date();
    };
    return day(a) == day(b);
}

// Noon of a fixed local day, and the start of that day.
const Date kBefore = ConversationArchiveView::presetDate(Date::fromUnix(1'718'020'800), 0);  // 2024-06-10
// Relies on `kBefore` being initialised first, which the order of definition within one file
// guarantees.
const Date kMidnight = diskcore::ConversationExport::startOfLocalDay(kBefore);

TEST(ConversationArchiveEstimate, TheCutoffIsTheStartOfTheChosenDayAndTheAgentFilters) {
    // The three records stand at midnight, one second before it and one hour before it. As the
    // cutoff is exclusive, the first never matches, though it is earlier than the noon passed to
    // the estimate.
    const auto atMidnight = record(AISessionProvider::claude, kMidnight, 100);
    const auto secondBefore = record(AISessionProvider::claude, kMidnight.addingSeconds(-1), 200);
    const auto archivedCodex = record(AISessionProvider::codex, kMidnight.addingSeconds(-3600), 300, 0, true);
    const auto report = inventory({atMidnight, secondBefore, archivedCodex});
    struct Case {
        Provider provider;
        std::vector<std::string> paths;
    };
    // Archived sessions count like the others, and the matches keep the order of the inventory.
    for (const Case& c : {Case{Provider::all, {secondBefore.path, archivedCodex.path}},
                          Case{Provider::claude, {secondBefore.path}},
                          Case{Provider::codex, {archivedCodex.path}}}) {
        const auto estimate = ConversationArchiveEstimate::of(report, c.provider, kBefore);
        ASSERT_TRUE(estimate);
        std::vector<std::string> paths;
        for (const auto& r : estimate->sessions) {
            paths.push_back(r.path);
        }
        EXPECT_EQ(paths, c.paths) << ConversationArchiveModel::title(c.provider);
    }
    // Without an inventory there is no estimate at all, which is not the same as an estimate with
    // no matches: the first means still looking, the second means nothing found.
    EXPECT_FALSE(ConversationArchiveEstimate::of(std::nullopt, Provider::all, kBefore));
}

TEST(ConversationArchiveEstimate, SentenceFollowsTheSelection) {
    const Date old = kMidnight.addingSeconds(-86400);
    std::vector<diskcore::AISessionRecord> many;
    for (int i = 0; i < 1234; ++i) {
        many.push_back(record(AISessionProvider::codex, old, 4096));
    }
    struct Case {
        std::optional<diskcore::AISessionInventoryReport> report;
        std::string sentence;
    };
    // The cases go from no inventory through no match and one match to 1,234. A single file of 0
    // bytes is still a match and gets the singular noun; the last case needs the comma in the
    // count and a total of 1,234 times 4,096, or 5,054,464 bytes.
    const Case cases[] = {
        {std::nullopt, "zizarer is finding the transcript files that match this plan."},
        {inventory({}), "No transcript files match yet. Choose a later cutoff or another agent."},
        {inventory({record(AISessionProvider::claude, old, 0)}),
         "About 0 KB across 1 transcript file will be read into one compact ZIP."},
        {inventory({record(AISessionProvider::claude, old, 8192)}),
         "About " + diskcore::DiskFormat::bytes(8192) + " across 1 transcript file will be read into one compact ZIP."},
        {inventory(many), "About " + diskcore::DiskFormat::bytes(1234 * 4096) +
                              " across 1,234 transcript files will be read into one compact ZIP."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationArchiveEstimate::selectionSentence(
                      ConversationArchiveEstimate::of(c.report, Provider::all, kBefore)),
                  c.sentence);
    }
}

TEST(ConversationArchiveEstimate, ExportRule) {
    const Date old = kMidnight.addingSeconds(-86400);
    const auto matching = inventory({record(AISessionProvider::claude, old, 10)});
    const auto nothingComplete = inventory({});
    const auto nothingPartial = inventory({}, true);
    struct Case {
        bool busy;
        bool helper;
        std::optional<diskcore::AISessionInventoryReport> report;
        bool enabled;
        const char* why;
    };
    // An empty estimate forbids the export only when the coverage is complete. With something
    // unreadable, the inventory may have missed files, so the export stays on offer.
    const Case cases[] = {
        {false, true, matching, true, "a match"},
        {true, true, matching, false, "busy"},
        {false, false, matching, false, "no packer"},
        {false, true, std::nullopt, false, "no inventory yet"},
        {false, true, nothingComplete, false, "nothing matches, complete coverage"},
        {false, true, nothingPartial, true, "nothing matches, partial coverage"},
    };
    for (const Case& c : cases) {
        const auto estimate = ConversationArchiveEstimate::of(c.report, Provider::all, kBefore);
        EXPECT_EQ(ConversationArchiveEstimate::exportEnabled(c.busy, c.helper, c.report, estimate), c.enabled)
            << c.why;
    }
}

TEST(ConversationArchiveEstimate, ShareBarWidthAndZeroFigures) {
    struct Case {
        int64_t bytes;
        int64_t total;
        bool hasRecords;
        double width;
    };
    // The share of a 200 wide bar, with a floor of 4 for an agent that has records. 1 of 1,000,000
    // would be 0.0002 wide and is raised to 4, while 500 of 1,000 gives 100. A total of 0 must not
    // be divided by: it gives 4 with records and 0 without.
    for (const Case& c : {Case{1, 1'000'000, true, 4}, Case{500, 1000, true, 100}, Case{0, 0, true, 4},
                          Case{0, 0, false, 0}, Case{0, 1000, false, 0}, Case{1000, 1000, true, 200}}) {
        EXPECT_DOUBLE_EQ(ConversationArchiveEstimate::shareWidth(200, c.bytes, c.total, c.hasRecords), c.width)
            << c.bytes << "/" << c.total;
    }
    // Zero has a fixed text; other sizes are left to the common byte format.
    EXPECT_EQ(ConversationArchiveEstimate::bytes(0), "0 KB");
    EXPECT_EQ(ConversationArchiveEstimate::bytes(2048), diskcore::DiskFormat::bytes(2048));
}

TEST(ConversationArchiveReceiptTexts, Figures) {
    namespace T = ConversationArchiveReceiptTexts;
    // Source bytes divided by archive bytes, to one decimal: 125 / 10 is 12.5. An archive of 0
    // bytes has no ratio, while a source of 0 bytes has the ratio 0.0.
    EXPECT_EQ(T::sizeReduction(125, 10), "12.5\u00d7");
    EXPECT_EQ(T::sizeReduction(100, 0), std::nullopt);
    EXPECT_EQ(T::sizeReduction(0, 7), "0.0\u00d7");

    diskcore::ConversationArchiveReceipt receipt;
    receipt.sessions = 1;
    receipt.prompts = 1234;
    receipt.messages = 2;
    // Each noun follows its own number, and thousands are grouped. The excluded files and the
    // memory peak have no text while the receipt gives none.
    EXPECT_EQ(T::counts(receipt), "1 session · 1,234 prompts · 2 messages");
    EXPECT_EQ(T::exclusions(receipt), std::nullopt);
    EXPECT_EQ(T::peakMemory(receipt), std::nullopt);
    receipt.skippedFiles = 3;
    // The receipt holds an unsigned 64-bit number but the byte format is expected to get a signed
    // one. The largest value must come out as the signed maximum, not wrap to a negative size.
    receipt.peakRSSBytes = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(T::exclusions(receipt),
              "3 files excluded by the date or read checks. This is a selection, not a complete backup.");
    EXPECT_EQ(T::peakMemory(receipt),
              diskcore::DiskFormat::bytes(std::numeric_limits<int64_t>::max()) + " helper peak RSS");

    EXPECT_EQ(T::elapsed(Date::fromUnix(100), Date::fromUnix(183)), "83.00 s");
    // With no start known the text is the shortest one, not a span counted from some default date.
    EXPECT_EQ(T::elapsed(std::nullopt, Date::fromUnix(183)), "<1 ms");
    EXPECT_EQ(T::fileName("/home/me/Desktop/Conversations.zip"), "Conversations.zip");
}

// The page over a model whose states are set directly.
class ArchivePageTest : public ::testing::Test {
protected:
    // Any program that exists will do as the packer here; the page then shows no notice about a
    // missing one.
    void SetUp() override { makePage("/bin/true"); }
    void TearDown() override {
        // The page refers to the model and so has to go first. The wait then lets an export that
        // is still running come to its end before the model is destroyed.
        view.reset();
        if (model) {
            model->waitForIdle();
        }
    }

    void makePage(const std::string& helper) {
        // A second call, from a test that wants another helper, replaces the page of SetUp. The
        // old page must be gone before its model is replaced.
        view.reset();
        ConversationArchiveEnvironment environment;
        environment.helper = helper;
        environment.home = [] { return std::string("/nonexistent-home"); };
        environment.platform = &platform;
        // Model and page get the same fixed time, so elapsed times come out exact.
        environment.now = [] { return kNow; };
        model = std::make_unique<ConversationArchiveModel>([] {}, environment);
        view = std::make_unique<ConversationArchiveView>(*model);
        view->setClock([] { return kNow; });
        // At 900 wide the summary stands below the plan; the two stand side by side only from 930.
        view->resize(900, 1400);
        view->show();
        settle(20);
    }

    template <typename T = QWidget>
    T* find(const char* name) const {
        // Looks for both the name and the type, so a widget of another type counts as missing too.
        // The name in the message tells which lookup failed.
        auto* widget = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // Asks whether the widget would show if the page did, so the answer depends only on what the
    // page itself has hidden.
    bool shown(const char* name) const { return find(name)->isVisibleTo(view.get()); }
    bool enabled(const char* name) const { return find(name)->isEnabled(); }

    // A finished export with round figures: 125,000 source bytes in 10,000 archive bytes give a
    // ratio of 12.5. With cleanup there are two originals of 60,001 and 60,002 bytes, 120,003
    // together; without it there is nothing to review.
    static ConversationArchiveModel::Completed completed(bool withCleanup) {
        ConversationArchiveModel::Completed c;
        c.url = "/home/me/Desktop/Conversations-before-2024-06-10.zip";
        c.bytes = 10'000;
        c.elapsed = 2.5;
        c.receipt.sourceBytes = 125'000;
        c.receipt.sessions = 2;
        c.receipt.prompts = 5;
        c.receipt.messages = 11;
        if (withCleanup) {
            diskcore::VerifiedArchiveCleanup cleanup;
            cleanup.archive = c.url;
            for (int i = 1; i <= 2; ++i) {
                diskcore::VerifiedArchiveCleanup::Item item;
                item.source.path = "/home/me/.claude/projects/-w-p/s" + std::to_string(i) + ".jsonl";
                item.source.size = 60'000 + i;
                cleanup.items.push_back(item);
            }
            c.cleanup = cleanup;
        }
        return c;
    }

    static inline const Date kNow = Date::fromUnix(1'718'020'800);  // 2024-06-10 12:00 UTC
    RecordingPlatform platform;
    std::unique_ptr<ConversationArchiveModel> model;
    std::unique_ptr<ConversationArchiveView> view;
};

TEST_F(ArchivePageTest, EachModelStateShowsItsRegionsAndOffersItsButtons) {
    using State = ConversationArchiveModel::PreviewState;
    const std::string invalidZip =
        "The saved ZIP failed its integrity check. Originals cannot be cleaned up from this export.";
    const std::string removed = "2 originals moved to Trash. Your verified archive is saved. Space is freed only when "
                                "Trash is emptied.";
    // What the page should show for one state. `moveEnabled` is looked at only while the review
    // body shows, and the toggle only while the review does.
    struct Expect {
        const char* name;
        State state;
        bool running;
        bool cancel;
        bool statusLine;
        // Where the status line shows, its tone is mint with a finished export, coral for a failed
        // one and secondary for the rest.
        TextTone statusTone;
        bool receipt;
        // The review goes away once the removal has finished, while the receipt stays.
        bool review;
        bool reviewBody;
        bool toggleEnabled;
        bool moveEnabled;
        // Follows the list of Trash locations, not the end of the removal: it shows during a run
        // once one file has moved, and stays hidden after a run that gave no location.
        bool trashed;
        bool planEnabled;
    };
    // 83 seconds before the page's fixed time, hence the elapsed text of 83.00 s below.
    const Date started = kNow.addingSeconds(-83);
    // The state's values are given by position: busy, packer running, status, start, finished
    // export, review open, acknowledged, Trash locations, cleanup finished, export failed. Values
    // left out keep their defaults.
    const Expect cases[] = {
        {"idle", State{}, false, false, false, TextTone::secondary, false, false, false, false, false, false, true},
        {"exporting", State{true, true, "Reading older session files and building your archive…", started}, true, true, false, TextTone::secondary,
         false, false, false, false, false, false, false},
        {"verifying", State{true, false, "Archive saved. Verifying its contents and original session files…", started},
         true, false, false, TextTone::secondary, false, false, false, false, false, false, false},
        {"broken archive", State{false, false, invalidZip}, false, false, true, TextTone::secondary, false, false,
         false, false, false, false, true},
        {"export failed",
         State{false, false, "The export did not produce a valid completion report. Your sessions are unchanged.",
               {}, {}, false, false, {}, false, true},
         false, false, true, TextTone::coral, false, false, false, false, false, false, true},
        {"published without verification", State{false, false, "Archive saved.", {}, completed(false)}, false, false,
         true, TextTone::mint, true, false, false, false, false, false, true},
        {"published", State{false, false, "Archive verified.", {}, completed(true)}, false, false, true,
         TextTone::mint, true, true, false, true, false, false, true},
        {"review open", State{false, false, "Archive verified.", {}, completed(true), true}, false, false, true,
         TextTone::mint, true, true, true, true, false, false, true},
        {"acknowledged", State{false, false, "Archive verified.", {}, completed(true), true, true}, false, false,
         true, TextTone::mint, true, true, true, true, true, false, true},
        {"removal running", State{true, false, "Rechecking the archive and each original…", started,
                                  completed(true), true, true, {"/t/files/s1.jsonl"}},
         true, false, false, TextTone::secondary, true, true, true, false, false, true, false},
        {"removal ended", State{false, false, removed, {}, completed(true), false, true,
                                {"/t/files/s1.jsonl", "/t/files/s2.jsonl"}, true},
         false, false, true, TextTone::mint, true, false, false, false, false, true, true},
        {"removal ended, no Trash location", State{false, false, removed, {}, completed(true), false, true, {}, true},
         false, false, true, TextTone::mint, true, false, false, false, false, false, true},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on the same page, so each one also checks that the regions of the state
        // before it are gone.
        model->showPreview(c.state);
        settle(10);
        EXPECT_EQ(shown("archive-running"), c.running);
        if (c.running) {
            // While work is running its status stands in the running region and the plain status
            // line is hidden, so the text never appears twice.
            EXPECT_EQ(text("archive-running-status").toStdString(), c.state.status);
            EXPECT_EQ(text("archive-elapsed"), QStringLiteral("83.00 s"));
        }
        EXPECT_EQ(shown("archive-cancel"), c.cancel);
        EXPECT_EQ(shown("archive-status"), c.statusLine);
        if (c.statusLine) {
            EXPECT_EQ(text("archive-status").toStdString(), c.state.status);
            EXPECT_EQ(find("archive-status")->palette().color(QPalette::WindowText), textToneColor(c.statusTone));
        }
        EXPECT_EQ(shown("archive-receipt"), c.receipt);
        EXPECT_EQ(shown("archive-review"), c.review);
        if (c.review) {
            EXPECT_EQ(shown("archive-review-body"), c.reviewBody);
            EXPECT_EQ(enabled("archive-review-toggle"), c.toggleEnabled);
            // The button's label tells what a click will do, so it changes with the review body.
            EXPECT_EQ(find<QPushButton>("archive-review-toggle")->text(),
                      c.reviewBody ? QStringLiteral("Hide Original Review")
                                   : QStringLiteral("Review Originals for Cleanup…"));
        }
        if (c.reviewBody) {
            EXPECT_EQ(enabled("archive-move"), c.moveEnabled);
        }
        EXPECT_EQ(shown("archive-trashed"), c.trashed);
        // The agent, the presets and the date are locked together while the model is busy, because
        // changing any of them would clear the export.
        EXPECT_EQ(enabled("archive-provider-Codex"), c.planEnabled);
        EXPECT_EQ(enabled("archive-preset-90"), c.planEnabled);
        EXPECT_EQ(enabled("archive-before"), c.planEnabled);
        EXPECT_FALSE(shown("archive-helper-missing"));
    }
}

TEST_F(ArchivePageTest, ReceiptCardFigures) {
    auto c = completed(true);
    model->showPreview({false, false, "Archive verified.", {}, c, true});
    settle(10);
    const auto metric = [&](const char* title) {
        // The second label in a metric's box holds the figure. A hidden box gives a marker text,
        // so that a leftover figure in it cannot pass for a shown one.
        auto* box = find((std::string("archive-metric-") + title).c_str());
        return box->isVisibleTo(view.get()) ? box->findChildren<QLabel*>().at(1)->text().toStdString()
                                            : std::string("(hidden)");
    };
    EXPECT_EQ(metric("Source text"), diskcore::DiskFormat::bytes(125'000));
    EXPECT_EQ(metric("Compact archive"), diskcore::DiskFormat::bytes(10'000));
    EXPECT_EQ(metric("Export time"), "2.50 s");
    EXPECT_EQ(metric("Size reduction"), "12.5\u00d7");
    EXPECT_EQ(text("archive-counts"), QStringLiteral("2 sessions · 5 prompts · 11 messages"));
    EXPECT_FALSE(shown("archive-exclusions"));
    EXPECT_FALSE(shown("archive-peak"));
    auto* name = find("archive-file-name");
    // The file name is read from the accessible name and the full path from the tooltip, so
    // neither check depends on how much of the name fits on the card.
    EXPECT_EQ(name->accessibleName(), QStringLiteral("Conversations-before-2024-06-10.zip"));
    EXPECT_EQ(name->toolTip(), QString::fromStdString(c.url));
    // 60,001 plus 60,002 bytes from the two cleanup items, not the 125,000 of the receipt.
    EXPECT_EQ(text("archive-review-headline").toStdString(),
              "2 verified originals · " + diskcore::DiskFormat::bytes(120'003) + " of source text");
    auto* list = find<QListView>("archive-originals");
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("s1.jsonl"));
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("/home/me/.claude/projects/-w-p/s2.jsonl"));
    // The list's height is capped, so a long list of originals cannot push the controls below it
    // far down.
    EXPECT_LE(list->height(), 180);

    // An empty archive, left-out files and the packer's memory peak.
    c.bytes = 0;
    c.receipt.skippedFiles = 1234;
    c.receipt.peakRSSBytes = 50'000'000;
    model->showPreview({false, false, "Archive verified.", {}, c});
    settle(10);
    EXPECT_EQ(metric("Size reduction"), "(hidden)");
    EXPECT_EQ(text("archive-exclusions"),
              QStringLiteral("1,234 files excluded by the date or read checks. This is a selection, not a complete "
                             "backup."));
    EXPECT_EQ(text("archive-peak").toStdString(), diskcore::DiskFormat::bytes(50'000'000) + " helper peak RSS");
}

TEST_F(ArchivePageTest, RevealsGoToTheFileManagerAndReviewControlsReachTheModel) {
    auto c = completed(true);
    // The review starts closed here, so that the toggle below has something to open.
    model->showPreview({false, false, "Archive verified.", {}, c, false, false, {"/t/files/a", "/t/files/b"}});
    settle(10);
    QTest::mouseClick(find<QPushButton>("archive-show-archive"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("archive-show-trashed"), Qt::LeftButton);
    ASSERT_EQ(platform.revealed.size(), 2u);
    EXPECT_EQ(platform.revealed[0], std::vector<std::string>{c.url});
    // All moved files go to the file manager in a single request.
    EXPECT_EQ(platform.revealed[1], (std::vector<std::string>{"/t/files/a", "/t/files/b"}));

    QTest::mouseClick(find<QPushButton>("archive-review-toggle"), Qt::LeftButton);
    EXPECT_TRUE(model->reviewCleanup());
    settle(10);
    auto* list = find<QListView>("archive-originals");
    // The row has a place to click only once the review is open and laid out, hence the settling
    // before it.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // Aims at the right end of the second row, 10 in from the edge and 6 below the top. The
    // expected path belongs to that row, so a mix-up of rows would show.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.right() - 10, second.top() + 6));
    ASSERT_EQ(platform.revealed.size(), 3u);
    EXPECT_EQ(platform.revealed[2], std::vector<std::string>{"/home/me/.claude/projects/-w-p/s2.jsonl"});

    // The move stays disabled until the box is ticked, even with the review open.
    EXPECT_FALSE(enabled("archive-move"));
    find<QCheckBox>("archive-acknowledge")->click();
    EXPECT_TRUE(model->cleanupAcknowledged());
    EXPECT_TRUE(enabled("archive-move"));
    QTest::mouseClick(find<QPushButton>("archive-review-toggle"), Qt::LeftButton);
    EXPECT_FALSE(model->reviewCleanup());
}

TEST_F(ArchivePageTest, AMissingPackerShowsTheNoticeAboveAnyStatusAndNoExport) {
    makePage("/nonexistent/larkspool");
    // The record is from September 2020 and matches the default plan, so the missing packer is the
    // only thing left to keep the export disabled.
    view->setInventory(inventory({record(AISessionProvider::claude, Date::fromUnix(1'600'000'000), 10)}));
    model->showPreview({false, false, "Export cancelled. Your sessions and existing archives are unchanged."});
    settle(10);
    EXPECT_TRUE(shown("archive-helper-missing"));
    EXPECT_TRUE(shown("archive-status"));
    EXPECT_LT(find("archive-helper-missing")->y(), find("archive-status")->y());
    EXPECT_FALSE(enabled("archive-export"));
}

TEST_F(ArchivePageTest, SummaryBeforeAndAfterTheInventory) {
    // No inventory has been given to the page yet.
    EXPECT_TRUE(shown("archive-loading"));
    EXPECT_EQ(text("archive-selection-sentence"),
              QStringLiteral("zizarer is finding the transcript files that match this plan."));
    EXPECT_FALSE(enabled("archive-export"));
    // The plan can still be changed.
    QTest::mouseClick(find<QPushButton>("archive-provider-Codex"), Qt::LeftButton);
    // The choice has to reach the model and not just the button; the figures below depend on it.
    EXPECT_EQ(model->provider(), Provider::codex);

    const Date old = Date::fromUnix(1'600'000'000);
    // With Codex chosen, the two Codex records count, the archived one included: 3,000 + 1,000 =
    // 4,000 bytes on disk and 2,500 + 900 = 3,400 of text. The 8,000 bytes of Claude must appear
    // nowhere.
    view->setInventory(inventory({record(AISessionProvider::codex, old, 3000, 2500, true),
                                  record(AISessionProvider::codex, old, 1000, 900),
                                  record(AISessionProvider::claude, old, 8000, 7000)}));
    settle(10);
    EXPECT_FALSE(shown("archive-loading"));
    EXPECT_EQ(text("archive-count"), QStringLiteral("2"));
    EXPECT_EQ(text("archive-count-noun"), QStringLiteral("transcript files"));
    EXPECT_EQ(text("archive-on-disk").toStdString(), diskcore::DiskFormat::bytes(4000));
    EXPECT_EQ(text("archive-logical").toStdString(), diskcore::DiskFormat::bytes(3400));
    // An agent that the plan leaves out keeps its row, with zero figures and an empty bar. The
    // other agent then holds the whole total, so its bar is filled to its full width.
    EXPECT_EQ(text("archive-claude-figures"), QStringLiteral("0 · 0 KB"));
    EXPECT_EQ(text("archive-codex-figures").toStdString(), "2 · " + diskcore::DiskFormat::bytes(4000));
    EXPECT_DOUBLE_EQ(find("archive-claude-bar")->property("fillWidth").toDouble(), 0);
    EXPECT_DOUBLE_EQ(find("archive-codex-bar")->property("fillWidth").toDouble(), find("archive-codex-bar")->width());
    EXPECT_TRUE(enabled("archive-export"));
    EXPECT_TRUE(find<StorageButton>("archive-provider-Codex")->isProminent());
    EXPECT_FALSE(find<StorageButton>("archive-provider-Both")->isProminent());

    QTest::mouseClick(find<QPushButton>("archive-provider-Claude"), Qt::LeftButton);
    // Read right after the click, without settling: a change of agent updates the summary at once,
    // the singular noun included.
    EXPECT_EQ(text("archive-count"), QStringLiteral("1"));
    EXPECT_EQ(text("archive-count-noun"), QStringLiteral("transcript file"));
}

// An estimate reads the records of the report it was made from in place.
// Replacing the page's report, or estimating a report that was only a
// temporary, must leave every estimate taken before readable (a dangling
// read fails here under AddressSanitizer).
TEST_F(ArchivePageTest, AnEstimateKeepsItsReportAliveWhenTheReportIsReplaced) {
    const Date old = Date::fromUnix(1'600'000'000);
    // Held by shared pointer, so the test can follow the lifetime of this one report.
    auto first = std::make_shared<const diskcore::AISessionInventoryReport>(
        inventory({record(AISessionProvider::claude, old, 8000, 7000),
                   record(AISessionProvider::codex, old, 3000, 2500)}));
    const std::string firstPath = first->sessions[0].path;
    // Tells whether the report still exists without keeping it alive itself.
    const std::weak_ptr<const diskcore::AISessionInventoryReport> watch = first;
    // Hands over the test's own reference. From here on only the page and the estimates can keep
    // the report alive.
    view->setInventory(std::move(first));
    const auto taken = view->estimate();

    view->setInventory(inventory({record(AISessionProvider::codex, old, 10)}));
    settle(10);
    EXPECT_EQ(text("archive-count"), QStringLiteral("1")) << "the page shows the new report";
    // The page has dropped its reference by now, so `taken` is what still holds the report.
    EXPECT_FALSE(watch.expired()) << "the earlier estimate holds its report";
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->sessions.size(), 2u);
    EXPECT_EQ(taken->sessions[0].path, firstPath);
    // Sums over the first report's records: 8,000 + 3,000 on disk and 7,000 + 2,500 of text. A
    // mix-up with the new report would give 10.
    EXPECT_EQ(taken->allocatedBytes(), 11000);
    EXPECT_EQ(taken->logicalBytes(), 9500);
    EXPECT_EQ(taken->share(AISessionProvider::codex).allocatedBytes, 3000);

    // A null report takes the page back to its loading state, and the estimate goes with it.
    view->setInventory(nullptr);
    settle(10);
    EXPECT_TRUE(shown("archive-loading"));
    EXPECT_FALSE(view->estimate());

    // The inventory passed in is gone at the end of this statement unless the estimate has taken
    // it over. The loop below reads its record afterwards.
    const auto ofTemporary = ConversationArchiveEstimate::of(
        inventory({record(AISessionProvider::claude, old, 42)}), Provider::all, kBefore);
    ASSERT_TRUE(ofTemporary);
    int64_t sum = 0;
    for (const auto& r : ofTemporary->sessions) {
        sum += r.allocatedBytes;
    }
    EXPECT_EQ(sum, 42);
}

TEST_F(ArchivePageTest, PresetsAndTheDateFieldShareTheCutoff) {
    // The model starts thirty days back.
    EXPECT_TRUE(find<StorageButton>("archive-preset-30")->isProminent());
    QTest::mouseClick(find<QPushButton>("archive-preset-365"), Qt::LeftButton);
    // Compares only the day, since a preset stands for a date and not for a moment.
    EXPECT_TRUE(sameDay(model->before(), ConversationArchiveView::presetDate(kNow, 365)));
    EXPECT_TRUE(find<StorageButton>("archive-preset-365")->isProminent());
    EXPECT_FALSE(find<StorageButton>("archive-preset-30")->isProminent());

    auto* field = find<QDateEdit>("archive-before");
    const QDate today = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(kNow.unixSeconds())).date();
    // The latest cutoff on offer is today by the page's fixed clock, not by the real one.
    EXPECT_EQ(field->maximumDate(), today);
    // Setting the date by hand marks a preset when it falls exactly on one. 90 days back marks the
    // middle preset; 91 days back marks none of them.
    field->setDate(today.addDays(-90));
    EXPECT_TRUE(find<StorageButton>("archive-preset-90")->isProminent());
    field->setDate(today.addDays(-91));
    for (const char* preset : {"archive-preset-30", "archive-preset-90", "archive-preset-365"}) {
        EXPECT_FALSE(find<StorageButton>(preset)->isProminent()) << preset;
    }
    // The date typed into the field is also the model's cutoff, not only what the field displays.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(model->before().unixSeconds())).date(),
              today.addDays(-91));
    // A date past the maximum is brought back to the maximum, so the plan never reaches into the
    // future.
    field->setDate(today.addDays(5));
    EXPECT_EQ(field->date(), today);
}

// The controls under `root` that Tab reaches, in the order it reaches them.
QStringList tabOrder(QWidget* root) {
    QStringList names;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at
    // `root`. Hidden and disabled widgets are in the ring too and are listed as well.
    for (QWidget* widget = root->nextInFocusChain(); widget && widget != root;
         widget = widget->nextInFocusChain()) {
        // The focus policy is a set of flags, so Tab focus is tested as one bit; a widget that
        // also takes focus by click still counts.
        if (root->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)) {
            names << widget->objectName() + QLatin1Char('/') + widget->accessibleName();
        }
    }
    return names;
}

// Built ahead (one step per idle turn while the AI Sessions page is hidden),
// the section ends as the one built at once: the same widgets, texts and tab
// order, whether it shows before its steps ran, after some or after all, or
// is finished without showing; the inventory and clock given while it was
// incomplete are what it shows.
TEST_F(ArchivePageTest, BuiltAheadInStepsItEndsAsTheSectionBuiltAtOnce) {
    const auto report =
        inventory({record(AISessionProvider::claude, kMidnight.addingSeconds(-86'400), 4096),
                   record(AISessionProvider::codex, kMidnight.addingSeconds(-3 * 86'400), 8192)});
    // Puts the cutoff at a fixed day, so that the records one and three days before it both match
    // and the figures are filled in.
    model->setBefore(kBefore);
    view->setInventory(report);
    settle(10);
    // The fixture's page, built at once, serves as the pattern for all cases.
    const QStringList tree = uitest::widgetTree(view.get());
    const QStringList order = tabOrder(view.get());
    // Guards the comparison below: two empty orders would be equal and prove nothing.
    ASSERT_GE(order.size(), 8);
    struct Case {
        const char* what;
        int steps;  // taken before it shows
        bool show;  // or is finished first
    };
    const Case cases[] = {
        {"shown before its steps", 0, true},
        {"shown after one step", 1, true},
        {"shown after two steps", 2, true},
        {"every step, then shown", ConversationArchiveView::kBuildSteps, true},
        {"finished after one step", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ConversationArchiveView> ahead;
        {
            // Stepwise building is chosen while the page is constructed. The scope ends right
            // after that, so nothing later in the case runs under it.
            const SteppedPage::AheadScope scope;
            ahead = std::make_unique<ConversationArchiveView>(*model);
        }
        // Construction alone must not take a step.
        EXPECT_EQ(ahead->stepsLeft(),
                  static_cast<std::size_t>(ConversationArchiveView::kBuildSteps));
        // Both are given before any step has run, so the page has to keep them until the parts
        // that show them exist.
        ahead->setClock([] { return kNow; });
        ahead->setInventory(report);
        for (int step = 0; step < c.steps; ++step) {
            ahead->buildNextStep();
        }
        if (!c.show) {
            // Completes the page without showing it; in the other cases the remaining steps are
            // left to show().
            ahead->finishBuilding();
            EXPECT_TRUE(ahead->isComplete());
        }
        // The same size as the fixture's page, so a difference in layout cannot cause a difference
        // in the trees.
        ahead->resize(900, 1400);
        ahead->show();
        settle(10);
        EXPECT_TRUE(ahead->isComplete());
        EXPECT_EQ(uitest::widgetTree(ahead.get()), tree);
        EXPECT_EQ(tabOrder(ahead.get()), order);
    }
}

TEST_F(ArchivePageTest, SummaryStandsBesideThePlanFromNineHundredThirtyPoints) {
    // 929 is the last width with the summary below the plan, and 930 the first with both in one
    // row. There the summary keeps a fixed 340 and the plan gets the rest, at least 500.
    view->resize(929, 1000);
    settle(10);
    EXPECT_FALSE(view->isSideBySide());
    EXPECT_GT(find("archive-summary")->y(), find("archive-plan")->y());
    view->resize(930, 1000);
    settle(10);
    EXPECT_TRUE(view->isSideBySide());
    EXPECT_EQ(find("archive-summary")->width(), 340);
    EXPECT_EQ(find("archive-summary")->y(), find("archive-plan")->y());
    EXPECT_GE(find("archive-plan")->width(), 500);
}

// A real export with a packer that waits to be stopped.
// The page is kept while another workspace shows: the elapsed time ticks only
// while it is on screen, and is current again when it comes back.
TEST_F(ArchivePageTest, TheElapsedClockTicksOnlyWhileThePageIsShown) {
    auto* clock = view->findChild<QTimer*>(QStringLiteral("archive-clock"));
    ASSERT_NE(clock, nullptr);
    model->showPreview({true, true, "Reading older session files and building your archive…", kNow.addingSeconds(-83)});
    settle(10);
    EXPECT_TRUE(clock->isActive());
    view->hide();
    // Checked without settling: hiding the page stops the timer at once.
    EXPECT_FALSE(clock->isActive());
    // New progress while the page is hidden must not start the timer again.
    model->showPreview({true, true, "Reading older session files and building your archive…", kNow.addingSeconds(-83)});
    EXPECT_FALSE(clock->isActive());
    // The clock moves on by 10 seconds while the page is hidden. The text must read 83 + 10 = 93
    // seconds as soon as the page shows, without waiting for the next tick.
    view->setClock([] { return kNow.addingSeconds(10); });
    view->show();
    EXPECT_TRUE(clock->isActive());
    EXPECT_EQ(text("archive-elapsed"), QStringLiteral("93.00 s"));
    // The default state is idle, so the timer stops although the page is on screen.
    model->showPreview({});
    EXPECT_FALSE(clock->isActive());
}

TEST_F(ArchivePageTest, CancelStopsTheExportAndTheButtonGoesWithThePacker) {
    QTemporaryDir folder;
    const QString helper = folder.path() + "/larkspool";
    {
        // The inner block closes the file before it is run; Linux refuses to execute a file that
        // is still open for writing.
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Ends with exit code 0 on TERM and otherwise runs for ever, so the export can end only
        // through the cancel button.
        script.write("#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    }
    QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    makePage(helper.toStdString());
    platform.destination = (folder.path() + "/out.zip").toStdString();
    // The export button needs an inventory with a match before it can be clicked.
    view->setInventory(inventory({record(AISessionProvider::claude, Date::fromUnix(1'600'000'000), 10)}));
    QTest::mouseClick(find<QPushButton>("archive-export"), Qt::LeftButton);
    ASSERT_TRUE(model->busy());
    EXPECT_FALSE(enabled("archive-export"));
    // The cancel button is tied to the running packer, so the test waits for it to appear.
    ASSERT_TRUE(waitFor([&] { return shown("archive-cancel"); }));
    QTest::mouseClick(find<QPushButton>("archive-cancel"), Qt::LeftButton);
    // The page has to answer the click at once, while the packer may still be on its way out.
    EXPECT_EQ(text("archive-running-status"), QStringLiteral("Stopping export…"));
    // Also keeps the temporary folder, with the script in it, in place until the export has ended.
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, 30000));
    EXPECT_FALSE(shown("archive-cancel"));
    EXPECT_EQ(text("archive-status"),
              QStringLiteral("Export cancelled. Your sessions and existing archives are unchanged."));
    EXPECT_FALSE(shown("archive-receipt"));
}

}  // namespace
}  // namespace zizarer
