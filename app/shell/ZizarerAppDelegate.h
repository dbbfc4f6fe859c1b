// SPDX-License-Identifier: MIT
// The application's own reactions to launching, activation and quitting:
// the application icon, the minimised start, the health adapter and the one
// quit routine.
#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/NamedImages.h"

class QWidget;

namespace diskcore {
class DefaultsStore;
}

namespace zizarer {

class NativeWelloby;

// Interface thread only.
class ZizarerAppDelegate : public QObject {
    Q_OBJECT

public:
    // The answer to a request to quit.
    enum class TerminateReply { now, cancel, later };

    // `quit` ends the application (QCoreApplication::exit(0) by default,
    // which no window can refuse); it is called at most once. `healthLimitMs` bounds the wait for the health
    // client's close.
    explicit ZizarerAppDelegate(std::function<void()> quit = {}, int healthLimitMs = 3000, QObject* parent = nullptr);
    ~ZizarerAppDelegate() override;

    // Describes the work a quit would interrupt (none: nothing runs).
    void setActiveWork(std::function<std::optional<std::string>()> activeWork) { m_activeWork = std::move(activeWork); }
    // Asks the owner whether to quit despite `activeWork`; true to quit.
    void setQuitReview(std::function<bool(const std::string& activeWork)> review) { m_review = std::move(review); }

    // Holds the icon back until `window` has painted its first frame (or is
    // hidden before it): launch() and activations until then leave the
    // windows' icon alone, and the icon is applied on the turn of the event
    // loop after that paint. Handing the icon to the window system is a
    // large transfer the first frame need not wait for.
    void holdIconUntilPainted(QWidget* window);
    bool isIconHeld() const { return m_iconHeld; }

    // The launch steps after the icon (unless held): outside the start-up self-test, hides
    // the windows titled "zizarer" when "startMinimized" is set (`hideMain`,
    // on the next turn of the event loop; none where nothing could bring the
    // window back, which ignores the setting) and creates the health adapter
    // from the key in `defaults` (with `factory`, or the Welloby client),
    // telling it whether the application is active now.
    void launch(diskcore::DefaultsStore& defaults, bool selfTest, std::function<void()> hideMain,
                std::function<std::unique_ptr<NativeWelloby>(const std::optional<std::string>&)> makeHealth = {});
    // Forwards an activation change: the icon again (unless held), and the
    // state to the health adapter.
    void applicationStateChanged(Qt::ApplicationState state);
    NativeWelloby* health() const { return m_health.get(); }
    void setHealth(std::unique_ptr<NativeWelloby> health);

    // The quit decision: `later` while the health client is closing (nothing
    // new starts), `cancel` when the owner keeps the application running,
    // `later` when the health close has been raced against the limit (the
    // first to finish quits), `now` otherwise.
    TerminateReply shouldTerminate();
    // The one quit routine every way of quitting goes through (menu, tray,
    // shortcut, the last window closed without a tray, the session's end):
    // the decision above, then quit exactly once when allowed. Ignored while
    // the owner is answering an earlier request's review.
    void requestQuit();
    // The session ends or the process was asked to terminate: quits without
    // the review (it was answered already, or nobody is there to answer),
    // still letting the health client close within its limit.
    void endSession();
    bool hasQuit() const { return m_quitCalled; }
    bool isAwaitingHealthClose() const { return m_awaitingHealthClose; }

    // The brand image compiled into the application's resources.
    static constexpr const char* kBrandResource = ":/Zizarer.png";

    // The brand image, made on the first call from the picture the sidebar's
    // mark shows (BrandMark::image(), read from kBrandResource once per
    // process) and kept for the process; none when the resource is missing
    // or is not an image. Needs the QGuiApplication; interface thread only.
    static const std::optional<QIcon>& brandIcon();

    // Reads the image at `path` (a file or a ":/" resource); none when it is
    // missing, unreadable or not an image. Needs the QGuiApplication.
    static std::optional<QIcon> loadBrandIcon(const QString& path);

    // Makes the brand image the application's icon: registers it under
    // NamedImages::kApplicationIcon of the shared registry (freeing the name
    // first when another image holds it) and sets it as every window's icon
    // (QGuiApplication::setWindowIcon). Without a brand image nothing
    // changes and nothing is reported. Called when launching finishes, on
    // every activation and by the main window's launch actions; repeated
    // calls keep the same image and, while the windows' icon is already that
    // image, leave the windows alone. Interface thread only.
    static void applyIcon();
    // The same with a given brand image and registry.
    static void applyIcon(const std::optional<QIcon>& brand, NamedImages& images);

    // What the application does when launching has finished: applies the
    // icon now and again each time the application becomes active. Call
    // once, on the interface thread, after the QGuiApplication exists.
    static void didFinishLaunching(QGuiApplication& application);

private:
    TerminateReply decide(bool review);
    void replyStep();
    void finishQuit();

    std::function<void()> m_quit;
    int m_healthLimitMs;
    std::function<std::optional<std::string>()> m_activeWork;
    std::function<bool(const std::string&)> m_review;
    std::unique_ptr<NativeWelloby> m_health;
    bool m_awaitingHealthClose = false;
    bool m_quitCalled = false;
    bool m_reviewing = false;
    bool m_iconHeld = false;
};

}  // namespace zizarer
