// SPDX-License-Identifier: MIT
// The explorer's menus and keys in the real program, driven from outside
// with XTest (xdotool): the test starts its own X server, bare and with twm
// managing the window, runs build/bin/zizarer --scan FIXTURE with a private
// home, and right-clicks a tile and a row of the map's list, chooses a menu
// entry with the mouse, and moves through the folders with the keys. The
// program says where its tiles, rows and menus are through its test probe
// (ZIZARER_TEST_PROBE_FILE).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "RealProgram.h"
#include "UiTestSupport.h"
#include "shell/WindowProbe.h"

namespace zizarer {
namespace {

using realprogram::waitUntil;

// The program in its own X server, with or without a window manager.
class RealExplorer {
public:
    explicit RealExplorer(bool windowManager) {
        // Tall enough for the map and the list under it without scrolling.
        m_server = realprogram::startXvfb(m_display, "1600x1500x24");
        if (m_server < 0) {
            return;
        }
        if (windowManager) {
            // Windows go where they ask (or anywhere) without the owner
            // placing them by hand.
            const QString rc = m_root.path() + QStringLiteral("/twmrc");
            QFile file(rc);
            if (file.open(QIODevice::WriteOnly)) {
                // Xvfb has only its built-in "fixed" font.
                file.write("RandomPlacement\nUsePPosition \"on\"\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                           "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n");
            }
            file.close();
            QProcessEnvironment twmEnvironment = xEnvironment();
            twmEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
            m_windowManager.setProcessEnvironment(twmEnvironment);
            m_windowManager.setStandardOutputFile(QProcess::nullDevice());
            m_windowManager.setStandardErrorFile(QProcess::nullDevice());
            m_windowManager.start(QStringLiteral("twm"), {QStringLiteral("-display"), m_display, QStringLiteral("-f"), rc});
            m_windowManager.waitForStarted(5000);
        }
        const QString fixture = m_root.path() + QStringLiteral("/fixture");
        uitest::writeFile(fixture + "/big/a.bin", 256 * 1024);
        uitest::writeFile(fixture + "/big/b.bin", 64 * 1024);
        uitest::writeFile(fixture + "/small/c.txt", 9000);
        uitest::writeFile(fixture + "/notes.txt", 2000);
        QProcessEnvironment env = realprogram::applicationEnvironment(m_root.path() + QStringLiteral("/app"), m_display);
        env.insert(QString::fromLatin1(WindowProbe::kFileVariable), probePath());
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(realprogram::zizarerBinary(), {QStringLiteral("--scan"), fixture});
        m_program.waitForStarted(10000);
    }
    ~RealExplorer() {
        m_program.terminate();
        if (!m_program.waitForFinished(10000)) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        m_windowManager.terminate();
        m_windowManager.waitForFinished(5000);
        realprogram::stopProcess(m_server);
    }

    bool started() const { return m_server > 0 && m_program.state() == QProcess::Running; }
    const QString& display() const { return m_display; }

    // True when the main window is a window manager's client (it sits in a
    // frame instead of directly on the root window).
    bool framed() const {
        QProcess search;
        search.setProcessEnvironment(xEnvironment());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^zizarer$")});
        search.waitForFinished(5000);
        const QString id = QString::fromLatin1(search.readAllStandardOutput()).split('\n').first().trimmed();
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), m_display, QStringLiteral("-id"), id,
                                                QStringLiteral("-tree")});
        info.waitForFinished(5000);
        for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("Parent window id:"))) {
                return !line.contains(QStringLiteral("(the root window)"));
            }
        }
        return false;
    }

    // Real input through the X server's XTest extension.
    void xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(xEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        EXPECT_TRUE(tool.waitForFinished(10000) && tool.exitCode() == 0)
            << "xdotool " << arguments.join(' ').toStdString() << ": " << tool.readAllStandardError().toStdString();
    }
    // `holdMs` keeps the button down that long before it is released.
    void click(const QPoint& at, int button, int holdMs = 0) const {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        if (holdMs == 0) {
            xdotool({QStringLiteral("click"), QString::number(button)});
            return;
        }
        xdotool({QStringLiteral("mousedown"), QString::number(button)});
        QThread::msleep(static_cast<unsigned long>(holdMs));
        xdotool({QStringLiteral("mouseup"), QString::number(button)});
    }
    void key(const QString& keys) const { xdotool({QStringLiteral("key"), keys}); }
    // The owner makes the window taller, as with a window manager's handle.
    void makeTall() const {
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^zizarer$"),
                 QStringLiteral("windowsize"), QStringLiteral("1320"), QStringLiteral("1420")});
    }

    QJsonObject probe() const {
        return QJsonDocument::fromJson(realprogram::readFile(probePath()).toUtf8()).object();
    }
    // Waits until the probe satisfies `condition`; the last probe is kept.
    bool waitFor(const std::function<bool(const QJsonObject&)>& condition, int milliseconds = 30000) {
        return waitUntil([&] { return condition(m_last = probe()); }, milliseconds);
    }
    const QJsonObject& last() const { return m_last; }

private:
    QProcessEnvironment xEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }
    QString probePath() const { return m_root.path() + QStringLiteral("/probe.json"); }

    QTemporaryDir m_root;
    QString m_display;
    pid_t m_server = -1;
    QProcess m_windowManager;
    QProcess m_program;
    QJsonObject m_last;
};

// Where the probe's `section` ("tiles", "rows") shows `name` (in `list`,
// for rows).
std::optional<QPoint> placeOf(const QJsonObject& probe, const char* section, const QString& name,
                              const QString& list = {}) {
    for (const QJsonValue& value : probe.value(QLatin1String(section)).toArray()) {
        const QJsonObject place = value.toObject();
        if (place.value(QStringLiteral("name")).toString() == name &&
            (list.isEmpty() || place.value(QStringLiteral("list")).toString() == list)) {
            return QPoint(place.value(QStringLiteral("x")).toInt(), place.value(QStringLiteral("y")).toInt());
        }
    }
    return std::nullopt;
}

QStringList rowNames(const QJsonObject& probe, const QString& list) {
    QStringList names;
    for (const QJsonValue& value : probe.value(QStringLiteral("rows")).toArray()) {
        if (value.toObject().value(QStringLiteral("list")).toString() == list) {
            names << value.toObject().value(QStringLiteral("name")).toString();
        }
    }
    return names;
}

QStringList menuEntries(const QJsonObject& probe) {
    QStringList entries;
    for (const QJsonValue& value : probe.value(QStringLiteral("menu")).toObject().value(QStringLiteral("entries")).toArray()) {
        entries << value.toObject().value(QStringLiteral("name")).toString();
    }
    return entries;
}

bool hasEntries(const QJsonObject& probe, const QStringList& wanted) {
    const QStringList shown = menuEntries(probe);
    return std::all_of(wanted.begin(), wanted.end(), [&](const QString& entry) { return shown.contains(entry); });
}

std::optional<QPoint> entryPlace(const QJsonObject& probe, const QString& entry) {
    return placeOf(probe.value(QStringLiteral("menu")).toObject(), "entries", entry);
}

bool menuClosed(const QJsonObject& probe) { return probe.value(QStringLiteral("menu")).isNull(); }

QString text(const QJsonObject& probe, const char* key) { return probe.value(QLatin1String(key)).toString(); }

// The scan's root is the fixture folder (named by its path or its name).
bool atRoot(const QJsonObject& probe) { return text(probe, "folder").endsWith(QStringLiteral("fixture")); }

const QString kMapItems = QStringLiteral("map-items");
const QStringList kItemMenu = {QStringLiteral("Inspect"), QStringLiteral("Open Folder"),
                               QStringLiteral("Reveal in File Manager"), QStringLiteral("Add to Cleanup")};

class ExplorerInputRoad : public ::testing::TestWithParam<bool> {};

TEST_P(ExplorerInputRoad, RightClicksOpenTheMenusAndTheKeysMoveThroughFolders) {
    RealExplorer app(GetParam());
    ASSERT_TRUE(app.started()) << "Xvfb or build/bin/zizarer did not start";
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return placeOf(p, "tiles", QStringLiteral("big")).has_value(); }))
        << "the scan's map never showed: " << QJsonDocument(app.last()).toJson().toStdString();
    app.makeTall();
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) {
        return atRoot(p) && placeOf(p, "tiles", QStringLiteral("big")) &&
               placeOf(p, "rows", QStringLiteral("small"), kMapItems);
    })) << "the scan's map and list never showed: " << QJsonDocument(app.last()).toJson().toStdString();
    if (GetParam()) {
        EXPECT_TRUE(waitUntil([&] { return app.framed(); }, 10000)) << "twm did not manage the window";
    }

    // Under twm a quick right click's menu may close at once (the release
    // reaches it before it has the pointer); there the button is held.
    const int hold = GetParam() ? 500 : 0;

    // A right click on a tile: the map's menu.
    app.click(*placeOf(app.last(), "tiles", QStringLiteral("big")), 3, hold);
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) {
        return hasEntries(p, {QStringLiteral("Open Folder"), QStringLiteral("Add to Cleanup")});
    })) << "no menu on the tile: " << QJsonDocument(app.last()).toJson().toStdString();
    // It stays open after the button is released, until Escape.
    QThread::msleep(500);
    EXPECT_FALSE(menuClosed(app.probe())) << "the menu closed by itself";
    app.key(QStringLiteral("Escape"));
    ASSERT_TRUE(app.waitFor(menuClosed));

    // A right click on a row of the list under the map: the item menu, and
    // its entry chosen with the mouse acts on that row.
    app.click(*placeOf(app.last(), "rows", QStringLiteral("small"), kMapItems), 3, hold);
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return hasEntries(p, kItemMenu); }))
        << "no item menu on the row: " << QJsonDocument(app.last()).toJson().toStdString();
    EXPECT_EQ(text(app.last().value(QStringLiteral("menu")).toObject(), "name"), QStringLiteral("storage-item-menu"));
    if (!GetParam()) {
        app.click(*entryPlace(app.last(), QStringLiteral("Open Folder")), 1);
    } else {
        // Under twm the pointer's way into the menu moves the focus (see
        // below); the entry is chosen with the keyboard.
        app.key(QStringLiteral("Escape"));
        ASSERT_TRUE(app.waitFor(menuClosed));
        app.key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return text(p, "folder") == QStringLiteral("small"); }))
        << QJsonDocument(app.last()).toJson().toStdString();

    // The keys of the list: Backspace goes up, the arrows select, Return
    // enters, Alt+Up goes up, the Menu key and Shift+F10 open the item menu,
    // Delete stages.
    app.key(QStringLiteral("BackSpace"));
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) {
        return atRoot(p) && rowNames(p, kMapItems).size() == 3;
    })) << QJsonDocument(app.last()).toJson().toStdString();
    const QStringList rows = rowNames(app.last(), kMapItems);
    ASSERT_EQ(rows.first(), QStringLiteral("big")) << "largest first";
    app.key(QStringLiteral("Down"));
    app.key(QStringLiteral("Down"));
    EXPECT_TRUE(app.waitFor([&](const QJsonObject& p) { return text(p, "selected") == rows[1]; }));
    app.key(QStringLiteral("Home"));
    EXPECT_TRUE(app.waitFor([](const QJsonObject& p) { return text(p, "selected") == QStringLiteral("big"); }));
    app.key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return text(p, "folder") == QStringLiteral("big"); }));
    app.key(QStringLiteral("alt+Up"));
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return atRoot(p); }));
    app.key(QStringLiteral("Down"));
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return text(p, "selected") == QStringLiteral("big"); }));
    // twm gives the keyboard focus to the window under the pointer: the
    // pointer grab of a menu opened from the keyboard takes the focus away
    // and closes the menu at once, so the menu keys are checked on the bare
    // server only.
    for (const char* keys : {"Menu", "shift+F10"}) {
        if (GetParam()) {
            break;
        }
        app.key(QString::fromLatin1(keys));
        EXPECT_TRUE(app.waitFor([](const QJsonObject& p) { return hasEntries(p, kItemMenu); }))
            << keys << ": " << QJsonDocument(app.last()).toJson().toStdString();
        app.key(QStringLiteral("Escape"));
        ASSERT_TRUE(app.waitFor(menuClosed));
    }
    app.key(QStringLiteral("End"));
    ASSERT_TRUE(app.waitFor([&](const QJsonObject& p) { return text(p, "selected") == rows.last(); }));
    // Delete starts the staging; its checks may stop to ask first.
    app.key(QStringLiteral("Delete"));
    EXPECT_TRUE(app.waitFor([&](const QJsonObject& p) {
        return p.value(QStringLiteral("staged")).toArray().contains(rows.last()) ||
               !p.value(QStringLiteral("modal")).isNull();
    })) << QJsonDocument(app.last()).toJson().toStdString();
    if (!app.last().value(QStringLiteral("modal")).isNull()) {
        app.key(QStringLiteral("Escape"));
        ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return p.value(QStringLiteral("modal")).isNull(); }));
    }

    // The map's keys: a click selects a tile and gives the map the keyboard.
    app.click(*placeOf(app.last(), "tiles", QStringLiteral("small")), 1);
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) {
        return text(p, "selected") == QStringLiteral("small") && text(p, "focusWidget") == QStringLiteral("map-canvas");
    })) << QJsonDocument(app.last()).toJson().toStdString();
    app.key(QStringLiteral("Return"));
    ASSERT_TRUE(app.waitFor([](const QJsonObject& p) { return text(p, "folder") == QStringLiteral("small"); }));
    app.key(QStringLiteral("BackSpace"));
    EXPECT_TRUE(app.waitFor([](const QJsonObject& p) { return atRoot(p); }));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ExplorerInputRoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithTwm" : "WithoutWindowManager");
                         });

}  // namespace
}  // namespace zizarer
