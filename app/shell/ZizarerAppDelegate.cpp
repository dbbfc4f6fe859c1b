// SPDX-License-Identifier: MIT
#include "shell/ZizarerAppDelegate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <string_view>

#include "diskcore/foundation/DefaultsStore.h"
#include "pages/common/BrandMark.h"
#include "shell/NativeWelloby.h"

namespace zizarer {

ZizarerAppDelegate::ZizarerAppDelegate(std::function<void()> quit, int healthLimitMs, QObject* parent)
    : QObject(parent), m_quit(std::move(quit)), m_healthLimitMs(healthLimitMs) {
    if (!m_quit) {
        // exit(), not quit(): quit() first asks every window to close, and a
        // window that refuses (no tray) would cancel a quit already decided.
        m_quit = [] { QCoreApplication::exit(0); };
    }
}

ZizarerAppDelegate::~ZizarerAppDelegate() = default;

namespace {

// Calls `done` once, on the turn after `window` first paints or is hidden.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, QObject* receiver, std::function<void()> done)
        : QObject(window), m_receiver(receiver), m_done(std::move(done)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint || event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, m_receiver, std::move(m_done));
            deleteLater();
        }
        return false;
    }

private:
    QObject* m_receiver;
    std::function<void()> m_done;
};

}  // namespace

void ZizarerAppDelegate::holdIconUntilPainted(QWidget* window) {
    m_iconHeld = true;
    new FirstPaintWatch(window, this, [this] {
        m_iconHeld = false;
        applyIcon();
    });
}

void ZizarerAppDelegate::setHealth(std::unique_ptr<NativeWelloby> health) { m_health = std::move(health); }

void ZizarerAppDelegate::launch(
    diskcore::DefaultsStore& defaults, bool selfTest, std::function<void()> hideMain,
    std::function<std::unique_ptr<NativeWelloby>(const std::optional<std::string>&)> makeHealth) {
    if (!m_iconHeld) {
        applyIcon();
    }
    if (selfTest) {
        return;  // the window stays and no health client exists
    }
    if (defaults.boolValue("startMinimized").value_or(false) && hideMain) {
        QTimer::singleShot(0, this, std::move(hideMain));
    }
    const std::optional<std::string> key = defaults.stringValue(NativeWelloby::kKeySetting);
    if (makeHealth) {
        m_health = makeHealth(key);
    } else {
        const std::string endpoint =
            defaults.stringValue(NativeWelloby::kEndpointSetting).value_or(NativeWelloby::kEndpoint);
        m_health = std::make_unique<NativeWelloby>(key, NativeWelloby::wellobyFactory(endpoint));
    }
    if (m_health) {
        m_health->setActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    }
}

void ZizarerAppDelegate::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && !m_iconHeld) {
        applyIcon();
    }
    if (m_health) {
        m_health->setActive(state == Qt::ApplicationActive);
    }
}

ZizarerAppDelegate::TerminateReply ZizarerAppDelegate::shouldTerminate() { return decide(true); }

ZizarerAppDelegate::TerminateReply ZizarerAppDelegate::decide(bool review) {
    if (m_awaitingHealthClose) {
        return TerminateReply::later;
    }
    if (review) {
        const std::optional<std::string> work = m_activeWork ? m_activeWork() : std::nullopt;
        if (work) {
            m_reviewing = true;
            const bool quit = m_review && m_review(*work);
            m_reviewing = false;
            if (!quit) {
                return TerminateReply::cancel;
            }
            // The session may have ended while the owner was asked.
            if (m_quitCalled || m_awaitingHealthClose) {
                return TerminateReply::later;
            }
        }
    }
    if (m_health && m_health->hasClient()) {
        m_awaitingHealthClose = true;
        m_health->close([this] { replyStep(); });
        // Precise: a coarse timer may fire up to 5 % before the close's limit.
        QTimer::singleShot(m_healthLimitMs, Qt::PreciseTimer, this, [this] { replyStep(); });
        return TerminateReply::later;
    }
    return TerminateReply::now;
}

void ZizarerAppDelegate::replyStep() {
    if (!m_awaitingHealthClose) {
        return;
    }
    m_awaitingHealthClose = false;
    finishQuit();
}

void ZizarerAppDelegate::requestQuit() {
    // A request while the owner is being asked waits for that answer.
    if (m_quitCalled || m_reviewing) {
        return;
    }
    if (decide(true) == TerminateReply::now) {
        finishQuit();
    }
}

void ZizarerAppDelegate::endSession() {
    if (m_quitCalled) {
        return;
    }
    if (decide(false) == TerminateReply::now) {
        finishQuit();
    }
}

void ZizarerAppDelegate::finishQuit() {
    if (m_quitCalled) {
        return;
    }
    m_quitCalled = true;
    m_quit();
}

namespace {

std::optional<QIcon> iconOf(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

}  // namespace

std::optional<QIcon> ZizarerAppDelegate::loadBrandIcon(const QString& path) {
    QImageReader reader(path);
    return iconOf(reader.read());
}

const std::optional<QIcon>& ZizarerAppDelegate::brandIcon() {
    // The sidebar's mark is the same picture, decoded once (ahead, off the
    // interface thread) for both.
    static_assert(std::string_view(kBrandResource) == std::string_view(BrandMark::kResource));
    // Kept for the whole process and never destroyed: a pixmap must not
    // outlive the QGuiApplication during static destruction.
    static const auto* icon = new std::optional<QIcon>(iconOf(BrandMark::image().value_or(QImage())));
    return *icon;
}

void ZizarerAppDelegate::applyIcon() { applyIcon(brandIcon(), NamedImages::shared()); }

void ZizarerAppDelegate::didFinishLaunching(QGuiApplication& application) {
    applyIcon();
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &application,
                     [](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             applyIcon();
                         }
                     });
}

void ZizarerAppDelegate::applyIcon(const std::optional<QIcon>& brand, NamedImages& images) {
    if (!brand) {
        return;
    }
    const QString name = QString::fromLatin1(NamedImages::kApplicationIcon);
    if (auto current = images.image(name); current && current->cacheKey() != brand->cacheKey()) {
        images.removeName(name);
    }
    images.setImage(name, *brand);
    // Setting the icon again would convert it for every window once more.
    if (QGuiApplication::windowIcon().cacheKey() != brand->cacheKey()) {
        QGuiApplication::setWindowIcon(*brand);
    }
}

}  // namespace zizarer
