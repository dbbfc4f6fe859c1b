// SPDX-License-Identifier: MIT
// The desktop's openers through the real runner: scripts in a temporary
// folder stand for gio and xdg-open, log their arguments and answer with
// an exit status (or keep running past the deadline).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <signal.h>

#include "model/DesktopOpener.h"

namespace zizarer {
namespace {

struct Opener {
    const char* name;
    // The script's body after its call is logged: "exit 0", "exec sleep 30", …
    const char* answer;
};

class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    void install(const Opener& opener) {
        QFile script(m_folder.path() + QLatin1Char('/') + QString::fromLatin1(opener.name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2/calls'\necho $$ > '%2/%1.pid'\n%3\n")
                         .arg(QString::fromLatin1(opener.name), m_folder.path(), QString::fromLatin1(opener.answer))
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Finds the installed scripts, and setsid where the system has it.
    DesktopOpener opener(bool withSetsid) const {
        const std::string folder = m_folder.path().toStdString();
        return DesktopOpener(
            diskcore::ChildProcessRunner::shared(),
            [folder, withSetsid](const std::string& name) -> std::string {
                if (name == "setsid") {
                    return withSetsid ? DesktopOpener::findInPath(name) : std::string();
                }
                const std::string path = folder + "/" + name;
                return QFile::exists(QString::fromStdString(path)) ? path : std::string();
            },
            1.0);
    }

    QString calls() const {
        QFile file(m_folder.path() + QStringLiteral("/calls"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Ends a script left running in a session of its own.
    void stopLeftOver(const char* name) {
        QFile file(m_folder.path() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".pid"));
        if (file.open(QIODevice::ReadOnly)) {
            const pid_t pid = QString::fromUtf8(file.readAll()).trimmed().toInt();
            if (pid > 0) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    QTemporaryDir m_folder;
};

// Each case: the openers installed, whether one took the location, and the
// calls made in order. xdg-open is tried only after gio declined; a gio that
// hangs past the deadline has not answered; an xdg-open that keeps its
// handler in the foreground past the deadline has opened it.
TEST_F(DesktopOpenerTest, TriesGioThenXdgOpenAndTheirStatusDecides) {
    struct Case {
        const char* title;
        std::vector<Opener> openers;
        bool withSetsid;
        bool opened;
        const char* calls;
    };
    const std::vector<Case> cases = {
        {"gio takes it", {{"gio", "exit 0"}, {"xdg-open", "exit 0"}}, true, true, "gio open trash:///\n"},
        {"gio declines, xdg-open takes it",
         {{"gio", "exit 2"}, {"xdg-open", "exit 0"}},
         true,
         true,
         "gio open trash:///\nxdg-open trash:///\n"},
        {"both decline", {{"gio", "exit 2"}, {"xdg-open", "exit 3"}}, true, false,
         "gio open trash:///\nxdg-open trash:///\n"},
        {"only xdg-open, without setsid", {{"xdg-open", "exit 0"}}, false, true, "xdg-open trash:///\n"},
        {"none installed", {}, true, false, ""},
        {"gio hangs", {{"gio", "exec sleep 30"}, {"xdg-open", "exit 4"}}, true, false,
         "gio open trash:///\nxdg-open trash:///\n"},
        {"xdg-open waits for its handler", {{"gio", "exit 2"}, {"xdg-open", "exec sleep 30"}}, true, true,
         "gio open trash:///\nxdg-open trash:///\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* name : {"gio", "xdg-open", "calls"}) {
            QFile::remove(m_folder.path() + QLatin1Char('/') + QString::fromLatin1(name));
        }
        for (const Opener& o : c.openers) {
            install(o);
        }
        EXPECT_EQ(opener(c.withSetsid).open("trash:///"), c.opened);
        EXPECT_EQ(calls(), QString::fromLatin1(c.calls));
        stopLeftOver("xdg-open");
    }
}

// The runs are argument vectors: a location with spaces and shell
// characters reaches the opener as one argument; xdg-open goes behind
// `setsid --wait` when the system has setsid.
TEST_F(DesktopOpenerTest, TheLocationIsOneArgumentAndXdgOpenRunsInASessionOfItsOwn) {
    install({"gio", "exit 0"});
    install({"xdg-open", "exit 0"});
    const std::string odd = "/tmp/a folder; $(touch x) 'quoted'";
    const auto runs = opener(true).attempts(odd);
    const std::string folder = m_folder.path().toStdString();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{folder + "/gio", "open", odd}));
    if (DesktopOpener::findInPath("setsid").empty()) {
        EXPECT_EQ(runs[1], (std::vector<std::string>{folder + "/xdg-open", odd}));
    } else {
        EXPECT_EQ(runs[1], (std::vector<std::string>{DesktopOpener::findInPath("setsid"), "--wait",
                                                     folder + "/xdg-open", odd}));
    }
    EXPECT_TRUE(opener(true).open(odd));
    EXPECT_EQ(calls(), QString::fromStdString("gio open " + odd + "\n"));
}

}  // namespace
}  // namespace zizarer
