// SPDX-License-Identifier: MIT
// The application icon: the compiled-in brand image, its registration under
// the application-icon name and the windows' icon.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "shell/NamedImages.h"
#include "shell/ZizarerAppDelegate.h"

namespace zizarer {
namespace {

// Checks the brand icon from its compiled-in resource, through registration under one name, to its
// use as the windows' icon. Icons are compared by cacheKey, which copies of a QIcon share and
// separately built icons do not, so equal keys mean the same image and not just the same look.
// Some tests hand applyIcon a registry of their own; those that call it without arguments or run
// the launch step read NamedImages::shared(). The windows' icon is global and outlives a test, so
// a test that depends on its starting value sets it first.
const QString kName = QString::fromLatin1(NamedImages::kApplicationIcon);

// A registry that counts the names it frees.
class CountingImages : public NamedImages {
public:
    // Counts the call whether or not the name is held, then passes it on so that the registry
    // still frees the name.
    void removeName(const QString& name) override {
        ++removals;
        NamedImages::removeName(name);
    }
    int removals = 0;
};

// Every call makes a new icon with its own cacheKey, even for the same colour, so keep the result
// in a variable if it is to be compared later.
QIcon solidIcon(Qt::GlobalColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

TEST(AppIcon, TheBrandImageIsCompiledIn) {
    const auto& brand = ZizarerAppDelegate::brandIcon();
    ASSERT_TRUE(brand);
    EXPECT_FALSE(brand->isNull());
    EXPECT_EQ(brand->availableSizes(), QList<QSize>{QSize(512, 512)});
    EXPECT_EQ(ZizarerAppDelegate::brandIcon()->cacheKey(), brand->cacheKey()) << "loaded once";
    // Decodes the resource directly, since reading pixels needs a QImage. hasAlphaChannel speaks
    // only of the format, so a corner pixel is read as well.
    QImage image(QString::fromLatin1(ZizarerAppDelegate::kBrandResource));
    EXPECT_EQ(image.size(), QSize(512, 512));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners are transparent";
}

TEST(AppIcon, AMissingOrUnreadableImageChangesNothing) {
    EXPECT_FALSE(ZizarerAppDelegate::loadBrandIcon(QStringLiteral(":/NoSuchImage.png")));
    // This file exists and can be read but holds no image, so the loader must also refuse content
    // it cannot decode, not only a missing path.
    QTemporaryFile notAnImage;
    ASSERT_TRUE(notAnImage.open());
    notAnImage.write("this is not a PNG");
    // Closing flushes the buffered text to disk before the loader reads it; the file itself stays
    // until notAnImage is destroyed.
    notAnImage.close();
    EXPECT_FALSE(ZizarerAppDelegate::loadBrandIcon(notAnImage.fileName()));

    CountingImages images;
    QIcon foreign = solidIcon(Qt::red);
    // The same icon goes into the registry and onto the windows, so overwriting either one shows
    // as a changed key.
    images.setImage(kName, foreign);
    QGuiApplication::setWindowIcon(foreign);
    ZizarerAppDelegate::applyIcon(ZizarerAppDelegate::loadBrandIcon(QStringLiteral(":/NoSuchImage.png")), images);
    ASSERT_TRUE(images.image(kName));
    EXPECT_EQ(images.image(kName)->cacheKey(), foreign.cacheKey());
    // The key alone would not show a name that was freed and then set again to the same icon; the
    // count does.
    EXPECT_EQ(images.removals, 0);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), foreign.cacheKey());
}

TEST(AppIcon, RepeatedCallsKeepTheSameImage) {
    const auto& brand = ZizarerAppDelegate::brandIcon();
    ASSERT_TRUE(brand);
    CountingImages images;
    // With another image under the name, the first applyIcon has something to replace.
    images.setImage(kName, solidIcon(Qt::green));

    ZizarerAppDelegate::applyIcon(brand, images);
    EXPECT_EQ(images.removals, 1) << "the other image gives up the name";
    ASSERT_TRUE(images.image(kName));
    EXPECT_EQ(images.image(kName)->cacheKey(), brand->cacheKey());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), brand->cacheKey());

    // A second call with the same icon must find the name already held and free nothing, so the
    // count stays at 1.
    ZizarerAppDelegate::applyIcon(brand, images);
    EXPECT_EQ(images.removals, 1) << "the brand image already holds the name";
    EXPECT_EQ(images.image(kName)->cacheKey(), brand->cacheKey());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), brand->cacheKey());
}

// Counts the icon changes the application announces to a window.
class IconChangeCounter : public QObject {
public:
    // Returning false lets the event travel on to the window, so counting does not change how it
    // is handled.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ApplicationWindowIconChange) {
            ++changes;
        }
        return false;
    }
    int changes = 0;
};

TEST(AppIcon, TheWindowsHearOfTheBrandIconOnlyWhenItChanges) {
    const auto& brand = ZizarerAppDelegate::brandIcon();
    ASSERT_TRUE(brand);
    QWindow window;
    IconChangeCounter counter;
    window.installEventFilter(&counter);
    NamedImages images;
    // The rows run in order on one registry and one window, and each builds on the state the row
    // before left behind. Reordering them changes the expected counts.
    const struct {
        const char* step;
        // An empty optional keeps the icon left by the previous row, while a null QIcon clears it.
        std::optional<QIcon> before;  // set as the windows' icon first
        int changes;                  // announced by applying the brand icon
    } cases[] = {
        {"no icon yet", QIcon(), 1},
        {"already the brand icon", std::nullopt, 0},
        {"again", std::nullopt, 0},
        {"another icon was set", solidIcon(Qt::magenta), 1},
    };
    for (const auto& c : cases) {
        if (c.before) {
            QGuiApplication::setWindowIcon(*c.before);
        }
        // Setting the earlier icon may itself announce a change, so the count restarts here and
        // covers applyIcon alone.
        counter.changes = 0;
        ZizarerAppDelegate::applyIcon(brand, images);
        EXPECT_EQ(counter.changes, c.changes) << c.step;
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), brand->cacheKey()) << c.step;
        EXPECT_EQ(images.image(kName)->cacheKey(), brand->cacheKey()) << c.step;
    }
}

// A window whose first paint the icon waits for: it waits for its first
// paint or for its hiding, whichever comes first, and activations before
// that leave the windows' icon alone.
TEST(AppIcon, AHeldIconWaitsForTheWindowsFirstPaintOrHiding) {
    const auto& brand = ZizarerAppDelegate::brandIcon();
    ASSERT_TRUE(brand);
    for (const bool hideFirst : {false, true}) {
        SCOPED_TRACE(hideFirst ? "hidden before painting" : "painted");
        // Earlier tests and the first pass leave an icon set; without clearing it the isNull
        // checks below would fail at once.
        QGuiApplication::setWindowIcon(QIcon());
        QWidget window;
        window.resize(120, 80);
        ZizarerAppDelegate delegate;
        delegate.holdIconUntilPainted(&window);
        EXPECT_TRUE(delegate.isIconHeld());
        delegate.applicationStateChanged(Qt::ApplicationActive);
        // Runs pending events, so an icon change that the activation had merely queued would show
        // up too.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "an activation leaves the icon alone";

        window.show();
        if (hideFirst) {
            window.hide();
        } else {
            // repaint paints at once instead of queueing a paint event as update does, so the next
            // check runs right after the paint.
            window.repaint();
        }
        EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "not on the turn of the paint";
        // Runs the event loop until the icon appears, for at most 2000 ms, because it is applied
        // on a later turn.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::windowIcon().isNull(); }, 2000));
        EXPECT_FALSE(delegate.isIconHeld());
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), brand->cacheKey());

        // Another icon is set first so that the activation has a visible effect once the hold is
        // over.
        QGuiApplication::setWindowIcon(solidIcon(Qt::darkGreen));
        delegate.applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), brand->cacheKey()) << "activations apply it again";
    }
}

TEST(AppIcon, LookupByNameReturnsTheBrandImage) {
    ZizarerAppDelegate::applyIcon();
    ZizarerAppDelegate::applyIcon();
    auto found = NamedImages::shared().image(kName);
    ASSERT_TRUE(found);
    ASSERT_TRUE(ZizarerAppDelegate::brandIcon());
    EXPECT_EQ(found->cacheKey(), ZizarerAppDelegate::brandIcon()->cacheKey());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), found->cacheKey());
    EXPECT_FALSE(NamedImages::shared().image(QStringLiteral("no-such-name")));
}

TEST(AppIcon, LaunchingAppliesTheIcon) {
    // The shared registry may still hold the brand icon from an earlier test. Seeding another
    // image and clearing the windows' icon means both checks pass only if launching sets them.
    NamedImages::shared().setImage(kName, solidIcon(Qt::cyan));
    QGuiApplication::setWindowIcon(QIcon());
    ZizarerAppDelegate::didFinishLaunching(*qGuiApp);
    ASSERT_TRUE(ZizarerAppDelegate::brandIcon());
    EXPECT_EQ(NamedImages::shared().image(kName)->cacheKey(), ZizarerAppDelegate::brandIcon()->cacheKey());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), ZizarerAppDelegate::brandIcon()->cacheKey());
}

TEST(NamedImagesRegistry, SetReplaceAndRemove) {
    NamedImages images;
    QIcon first = solidIcon(Qt::blue);
    QIcon second = solidIcon(Qt::yellow);
    images.setImage(QStringLiteral("a"), first);
    // One image under two names: replacing or removing \"a\" must leave \"b\" as it is.
    images.setImage(QStringLiteral("b"), first);
    images.setImage(QStringLiteral("a"), second);
    EXPECT_EQ(images.image(QStringLiteral("a"))->cacheKey(), second.cacheKey());
    EXPECT_EQ(images.image(QStringLiteral("b"))->cacheKey(), first.cacheKey());
    images.removeName(QStringLiteral("a"));
    // Removing a name that was never set must be harmless.
    images.removeName(QStringLiteral("unknown"));
    EXPECT_FALSE(images.image(QStringLiteral("a")));
    images.setImage(QStringLiteral("b"), QIcon());
    EXPECT_FALSE(images.image(QStringLiteral("b"))) << "a null image frees the name";
}

}  // namespace
}  // namespace zizarer
