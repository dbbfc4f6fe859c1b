// SPDX-License-Identifier: MIT
// The CSS weight mapping, the shipped font files, their registration and the
// header text views.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QResource>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "TestApp.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/text/QVLede.h"
#include "quovaryui/text/QVTextBlock.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

// Follows a font from a CSS weight number to the text on a header view. The first test checks the
// number mapping alone; the fixture tests then check the bundled files, their registration with
// Qt's font database and the cut each weight resolves to. The header tests build views and read
// the text runs of their blocks, where font, colour and spacing can be compared without painting.
// Registration is shared by the whole process, so tests that need particular cuts call
// registerFonts() themselves and don't rely on test order.
TEST(QVFontWeightTest, CssNumbersMapToPlatformWeights) {
    // Each class begins at its lower bound: 349.9 is still light and 350 is regular, with further
    // steps at 450, 550, 650 and 750. Values far outside the CSS range land in the end classes.
    // NaN compares false with every bound, and the expected result for it is heavy.
    const struct {
        double css;
        QVFontWeight weight;
    } cases[] = {
        {100, QVFontWeight::light},
        {349.9, QVFontWeight::light},
        {350, QVFontWeight::regular},
        {420, QVFontWeight::regular},
        {449, QVFontWeight::regular},
        {450, QVFontWeight::medium},
        {549.99, QVFontWeight::medium},
        {550, QVFontWeight::semibold},
        {560, QVFontWeight::semibold},
        {650, QVFontWeight::bold},
        {749, QVFontWeight::bold},
        {750, QVFontWeight::heavy},
        {800, QVFontWeight::heavy},
        {2000, QVFontWeight::heavy},
        {-std::numeric_limits<double>::infinity(), QVFontWeight::light},
        {std::numeric_limits<double>::quiet_NaN(), QVFontWeight::heavy},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvFontWeight(c.css), c.weight) << c.css;
    }
    // The second step of the mapping, from the library's weight to Qt's. Heavy means ExtraBold
    // here, not Black, which is why the style names further down read "ExtraBold".
    EXPECT_EQ(qtWeight(QVFontWeight::semibold), QFont::DemiBold);
    EXPECT_EQ(qtWeight(QVFontWeight::heavy), QFont::ExtraBold);
}

class QVFontsTest : public ::testing::Test {
protected:
    // Fonts, the font database and widgets need an application object, so one is there before each
    // test body runs.
    void SetUp() override { test::app(); }
};

TEST_F(QVFontsTest, TheTenFilesAreInTheBundle) {
    // The order counts as well as the names: the registration test matches its family list to the
    // files by index.
    EXPECT_EQ(QVFonts::files(),
              QStringList({"Figtree", "Figtree-Italic", "Newsreader", "Newsreader-Italic", "Geist",
                           "GeistMono", "InstrumentSerif-Regular", "InstrumentSerif-Italic",
                           "Fraunces", "Fraunces-Italic"}));
    for (const QString& name : QVFonts::files()) {
        EXPECT_TRUE(QFile::exists(QVFonts::fontPath(name))) << name.toStdString();
        // The first cut is the plain file itself. value(0) gives an empty string for an empty
        // list, so a font without cuts fails this comparison instead of stopping the run.
        EXPECT_EQ(QVFonts::cutPaths(name).value(0), QVFonts::fontPath(name));
    }
    EXPECT_EQ(QVFonts::fontPath("Geist"), ":/QuovaryUI_QuovaryUI.bundle/Fonts/Geist.ttf");
    // An unknown name gives no cuts, although fontPath() still accepts it; the file reading test
    // below uses such a path.
    EXPECT_TRUE(QVFonts::cutPaths("NoSuchFont").isEmpty());
    // Six weights per style of the display families, four of the mono face.
    EXPECT_EQ(QVFonts::cutPaths("Figtree").size(), 6);
    EXPECT_EQ(QVFonts::cutPaths("Fraunces-Italic").size(), 6);
    EXPECT_EQ(QVFonts::cutPaths("GeistMono").size(), 4);
    EXPECT_EQ(QVFonts::cutPaths("InstrumentSerif-Italic").size(), 1);
}

TEST_F(QVFontsTest, RegistrationIsCompleteAndHappensOnce) {
    const QVFontRegistration& first = QVFonts::registerFonts();
    EXPECT_TRUE(first.isComplete());
    ASSERT_EQ(first.files.size(), 10);
    // Parallel to files(). An italic file registers under the same family as its upright, hence
    // the pairs, and GeistMono registers as "Geist Mono" with a space, the name that font requests
    // have to use.
    const QStringList families = {"Figtree",  "Figtree",    "Newsreader",       "Newsreader",
                                  "Geist",    "Geist Mono", "Instrument Serif", "Instrument Serif",
                                  "Fraunces", "Fraunces"};
    for (qsizetype i = 0; i < first.files.size(); ++i) {
        // Exactly one family per file, however many cuts it has. A cut carrying a family name of
        // its own would add a second entry.
        EXPECT_EQ(first.files[i].families, QStringList{families[i]})
            << first.files[i].name.toStdString();
    }
    // Compares addresses, not contents: the second call has to return the same object, and an
    // equal result from a repeated registration would fail.
    EXPECT_EQ(&QVFonts::registerFonts(), &first);
    EXPECT_TRUE(QFontDatabase::families().contains("Instrument Serif"));
}

TEST_F(QVFontsTest, EachWeightResolvesToItsOwnStaticCut) {
    // Makes the test work when it is run alone, before any other test has registered the fonts.
    QVFonts::registerFonts();
    const struct {
        const char* family;
        QVFontWeight weight;
        bool italic;
        const char* style;
    } cases[] = {
        {"Figtree", QVFontWeight::regular, false, "Regular"},
        {"Figtree", QVFontWeight::semibold, false, "SemiBold"},
        {"Figtree", QVFontWeight::heavy, false, "ExtraBold"},
        {"Figtree", QVFontWeight::bold, true, "Bold Italic"},
        {"Newsreader", QVFontWeight::light, false, "Light"},
        {"Fraunces", QVFontWeight::medium, true, "Medium Italic"},
        {"Geist", QVFontWeight::regular, false, "Regular"},
        {"Geist Mono", QVFontWeight::medium, false, "Medium"},
        {"Instrument Serif", QVFontWeight::regular, true, "Italic"},
    };
    for (const auto& c : cases) {
        const QFont font = QVFonts::font(c.family, 20, c.weight, c.italic);
        // QFont holds only what was asked for, while QFontInfo tells what was resolved. The style
        // name is the real proof: Qt can fake a bold or a slant from another cut, and family and
        // size would still match.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style)) << c.family << " " << c.style;
        EXPECT_EQ(info.pixelSize(), 20);
    }
}

TEST_F(QVFontsTest, AMissingFileIsSkippedAndTheOthersRegister) {
    static QTemporaryDir bundle;  // kept: the database may read the files later
    ASSERT_TRUE(bundle.isValid());
    // Copies the whole bundle except one font, cut by cut, so that registration meets a real gap
    // in an otherwise complete folder.
    for (const QString& name : QVFonts::files()) {
        if (name == QLatin1String("Fraunces-Italic")) {
            continue;
        }
        for (const QString& path : QVFonts::cutPaths(name)) {
            // What is left after the bundle path includes the subfolder, so the copy has the
            // layout that registerFrom() looks for.
            const QString relative = path.mid(QVFonts::bundlePath().size());
            const QString target = bundle.path() + relative;
            // QFile::copy does not create folders, so the target folder has to exist first. mkpath
            // also succeeds when it is already there, as it is from the second file on.
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(path, target));
        }
    }
    const QVFontRegistration result = QVFonts::registerFrom(bundle.path());
    // Still ten entries: the missing font is reported with found set to false and is not left out
    // of the list.
    ASSERT_EQ(result.files.size(), 10);
    EXPECT_FALSE(result.isComplete());
    int found = 0;
    for (const auto& file : result.files) {
        const bool missing = file.name == QLatin1String("Fraunces-Italic");
        EXPECT_EQ(file.found, !missing);
        // Both sides are booleans, so this says that the missing font has no cuts and each other
        // font has at least one. A missing file is also no failed cut, as the next check shows.
        EXPECT_EQ(file.cutCount == 0, missing);
        EXPECT_EQ(file.failedCuts, 0);
        found += file.found ? 1 : 0;
    }
    EXPECT_EQ(found, 9);
    // A registration without any files must not count as complete just because nothing in it
    // failed.
    EXPECT_FALSE(QVFontRegistration{}.isComplete());
}

TEST_F(QVFontsTest, BundledFilesAreReadInPlaceAndOtherFilesFromDisk) {
    // Every bundled cut: its bytes are the resource's own, not a copy.
    for (const QString& name : QVFonts::files()) {
        for (const QString& path : QVFonts::cutPaths(name)) {
            const QByteArray bytes = QVFonts::fileBytes(path);
            const QResource resource(path);
            // Equal pointers prove that nothing was copied. The comparison with readAll() below
            // adds that the bytes are usable as they are: for a compressed resource data() would
            // point at the packed bytes, while QFile unpacks them.
            EXPECT_EQ(bytes.constData(), reinterpret_cast<const char*>(resource.data())) << path.toStdString();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(bytes, file.readAll()) << path.toStdString();
        }
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString onDisk = folder.filePath(QStringLiteral("face.ttf"));
    QFile file(onDisk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a face");
    // Closing flushes the text to disk before fileBytes() opens the path on its own.
    file.close();
    // Missing files and folders are expected to give empty bytes. A null and an empty QByteArray
    // compare equal, so these rows don't tell the two apart.
    const struct {
        QString path;
        QByteArray bytes;
    } cases[] = {
        {onDisk, "not really a face"},
        {folder.filePath(QStringLiteral("missing.ttf")), {}},
        {QVFonts::fontPath(QStringLiteral("NoSuchFont")), {}},
        {folder.path(), {}},  // a folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVFonts::fileBytes(c.path), c.bytes) << c.path.toStdString();
    }
}

TEST_F(QVFontsTest, AnUnknownFamilyFallsBackToASystemFont) {
    const QFont font = QVFonts::font("No Such Family", 16, QVFontWeight::bold, false);
    // The QFont keeps the unknown name, so only the resolved font shows that a fallback was
    // chosen.
    const QFontInfo info(font);
    EXPECT_FALSE(info.family().isEmpty());
    EXPECT_NE(info.family(), QStringLiteral("No Such Family"));
}

// The header text views.

class QVHeaderTextTest : public QVFontsTest {};

TEST_F(QVHeaderTextTest, BaseTitleIsHeavyTrackedAndLowerCase) {
    // Built without a parent and without a theme call, so the colours expected below are those of
    // the base palette.
    QVDisplay title(QStringLiteral("Where The Space Went"), std::nullopt, 40);
    const auto& runs = title.block().runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].text, QStringLiteral("where the space went"));
    EXPECT_EQ(runs[0].color, QVPalette::base().foreground);
    EXPECT_EQ(runs[0].font.family(), QStringLiteral("Figtree"));
    EXPECT_EQ(runs[0].font.weight(), QFont::ExtraBold);
    EXPECT_EQ(runs[0].font.pixelSize(), 40);
    // QFont keeps letter spacing in 1/64 points.
    EXPECT_NEAR(runs[0].font.letterSpacing(), -1.4, 1.0 / 64);
    // Absolute spacing is in pixels: -1.4 at size 40 is -0.035 of the size. Read as a percentage,
    // the same number would mean something else.
    EXPECT_EQ(runs[0].font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_EQ(title.block().lineSpacing(), 0);
}

TEST_F(QVHeaderTextTest, AccentRunFollowsThePalettesAccentFace) {
    QWidget window;
    auto* title = new QVDisplay(QStringLiteral("Free"), QStringLiteral("Space"), 40, &window);
    // Set after the title was built, so the title has to pick up a palette change and not only the
    // palette it was born with.
    qvTheme(&window, QVPalette::ink());
    auto runs = title->block().runs();
    ASSERT_EQ(runs.size(), 2);
    // The space between the two parts belongs to the accent run, and the run is in lower case like
    // the title.
    EXPECT_EQ(runs[1].text, QStringLiteral(" space"));
    EXPECT_EQ(runs[1].color, QVPalette::ink().accentInk);
    EXPECT_EQ(runs[1].font.family(), QStringLiteral("Instrument Serif"));
    EXPECT_TRUE(runs[1].font.italic());
    EXPECT_EQ(runs[1].font.weight(), QFont::Normal);  // no display weight
    // 40 * -0.04 is -1.6, a different tracking from the -1.4 of the base title above.
    EXPECT_NEAR(runs[1].font.letterSpacing(), 40 * -0.04, 1.0 / 64);
    EXPECT_EQ(title->displayedText(), QStringLiteral("free space"));

    qvTheme(&window, QVPalette::base());
    // runs is a copy, so it has to be read again after the palette has changed.
    runs = title->block().runs();
    EXPECT_EQ(runs[1].font.family(), QStringLiteral("Figtree"));
    EXPECT_FALSE(runs[1].font.italic());
    EXPECT_EQ(runs[1].font.weight(), QFont::ExtraBold);
}

TEST_F(QVHeaderTextTest, WithoutLowercaseTheTitleShowsAsWrittenWhateverItsParentAsks) {
    QWidget window;
    QFont loud = window.font();
    // Child widgets inherit font settings that they don't set themselves. Each run therefore has
    // to ask for mixed case explicitly, or the title would be drawn in capitals although its text
    // is right.
    loud.setCapitalization(QFont::AllUppercase);
    window.setFont(loud);
    QVPalette palette = QVPalette::base();
    palette.displayLowercase = false;
    qvTheme(&window, palette);
    auto* title =
        new QVDisplay(QStringLiteral("Mixed Case"), QStringLiteral("Accent"), 28, &window);
    EXPECT_EQ(title->displayedText(), QStringLiteral("Mixed Case Accent"));
    for (const auto& run : title->block().runs()) {
        EXPECT_EQ(run.font.capitalization(), QFont::MixedCase);
    }
}

TEST_F(QVHeaderTextTest, EyebrowAndLedeUseTheirFacesAndColours) {
    QVEyebrow eyebrow(QStringLiteral("Saved Scans"));
    const QVTextRun& e = eyebrow.block().runs().front();
    EXPECT_EQ(e.text, QStringLiteral("Saved Scans"));  // no case of its own
    EXPECT_EQ(e.font.pixelSize(), 13);
    EXPECT_EQ(e.font.weight(), QFont::DemiBold);
    EXPECT_EQ(e.color, QVPalette::base().brand);
    EXPECT_EQ(e.font.letterSpacing(), 0);

    QVLede lede(QStringLiteral("Scans stay on this computer."));
    const QVTextRun& l = lede.block().runs().front();
    EXPECT_EQ(l.font.family(), QStringLiteral("Geist"));
    EXPECT_EQ(l.font.pixelSize(), 19);
    EXPECT_EQ(l.font.weight(), QFont::Normal);
    EXPECT_EQ(l.color, QVPalette::base().mutedForeground);
    EXPECT_EQ(lede.block().lineSpacing(), 4);
}

TEST_F(QVHeaderTextTest, LedeWrapsWithFourPointsBetweenLines) {
    QVLede lede(QStringLiteral("one two three four five six seven eight nine ten"));
    const QSize natural = lede.sizeHint();
    // Ten pixels more than the natural width, so that rounding can't cause a wrap; the height then
    // has to be that of one line.
    const int oneLine = lede.heightForWidth(natural.width() + 10);
    EXPECT_EQ(oneLine, natural.height());
    // Clearly less than the natural width, so the text has to wrap; the assertion on the line
    // count guards the formula below against a single line.
    const int narrow = natural.width() / 2 + 20;
    const int lines = lede.block().lineCount(narrow);
    ASSERT_GE(lines, 2);
    // Each line is as tall as the single line; the gaps add 4 points each.
    EXPECT_NEAR(lede.heightForWidth(narrow),
                lines * lede.block().heightForWidth(1e6) + 4 * (lines - 1), 1.0);
    EXPECT_TRUE(lede.hasHeightForWidth());
}

// A layout asks a block for its natural size and its height at several
// widths in turns; each answer is the one a block made afresh gives, also
// once more widths were asked than a block keeps, and after every change of
// its text or spacing.
TEST_F(QVHeaderTextTest, ABlockAskedInTurnsAnswersAsAFreshOne) {
    const QFont font = QVFonts::font(QStringLiteral("Figtree"), 16, std::nullopt, false);
    const auto runsOf = [&](const QString& text) { return QList<QVTextRun>{{text, font, QColor(Qt::black)}}; };
    const QString first = QStringLiteral("one two three four five six seven eight nine ten");
    const QString second = QStringLiteral("a much longer text that wraps into more lines than the first one did");
    QVTextBlock block;
    block.setRuns(runsOf(first));
    // Compares the long-lived block with one built anew from the same text and spacing, so an
    // answer left over from an earlier width, text or spacing shows up as a difference.
    const auto expectFresh = [&](const QString& text, double spacing) {
        QVTextBlock fresh;
        fresh.setRuns(runsOf(text));
        fresh.setLineSpacing(spacing);
        SCOPED_TRACE(text.toStdString());
        // Seven different widths in eleven questions. 1e7 and 60 return early, while 140 returns
        // only after six other widths have been asked, when a small store may have dropped it.
        for (double width : {1e7, 60.0, 140.0, 1e7, 60.0, 90.0, 200.0, 300.0, 60.0, 33.0, 140.0}) {
            SCOPED_TRACE(width);
            EXPECT_EQ(block.naturalSize(), fresh.naturalSize());
            EXPECT_EQ(block.heightForWidth(width), fresh.heightForWidth(width));
            EXPECT_EQ(block.lineCount(width), fresh.lineCount(width));
        }
    };
    expectFresh(first, 0);
    block.setLineSpacing(4);
    expectFresh(first, 4);
    // Only the text changes; the spacing of 4 set earlier has to survive, so the fresh block gets
    // it too.
    block.setRuns(runsOf(second));
    expectFresh(second, 4);
    // Guards the comparisons above: if nothing wrapped at 60, they would hold without testing any
    // line breaking.
    EXPECT_GT(block.heightForWidth(60), block.naturalSize().height()) << "the narrow width wraps";
}

TEST_F(QVHeaderTextTest, MarkupFromOutsideIsShownAsWritten) {
    QVLede lede(QStringLiteral("<b>report</b>.pdf & more"));
    EXPECT_EQ(lede.displayedText(), QStringLiteral("<b>report</b>.pdf & more"));
    QVLede plain(QStringLiteral("report.pdf & more"));
    // Had the tags been read as markup they would take no room, so the greater width shows that
    // they are laid out as plain characters.
    EXPECT_GT(lede.sizeHint().width(), plain.sizeHint().width());  // the tags take room
}
