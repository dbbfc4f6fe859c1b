// SPDX-License-Identifier: MIT
#include "shell/IdleWork.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <optional>

#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Holds a window's queue of small jobs and lets the event loop take one per turn, but only while
// four conditions hold: the window has painted once, the queue is not cancelled, no recent input
// is being waited out, and steps are left. Both kinds of post end in the same deque, which
// runNext() drains from the front. The application-wide event filter drives the changes between
// waiting and running: paint opens the queue, input pauses it through the quiet timer, and closing
// the window cancels it. fontSteps() supplies ready-made jobs that load fonts.
bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

// Plain constants, so the table can be constexpr; the QFont is made only when the step for its row
// runs.
struct KitFont {
    const char* family;
    int pixelSize;
    quovary::QVFontWeight weight;
    QFont::StyleHint hint;
};

// The fonts the pages ask the kit for, the most used first.
constexpr quovary::QVFontWeight kRegular = quovary::QVFontWeight::regular;
constexpr quovary::QVFontWeight kMedium = quovary::QVFontWeight::medium;
constexpr quovary::QVFontWeight kSemibold = quovary::QVFontWeight::semibold;
constexpr quovary::QVFontWeight kBold = quovary::QVFontWeight::bold;
constexpr quovary::QVFontWeight kHeavy = quovary::QVFontWeight::heavy;
constexpr QFont::StyleHint kSans = QFont::SansSerif;
constexpr QFont::StyleHint kMono = QFont::Monospace;
constexpr KitFont kKitFonts[] = {
    {"Geist", 13, kMedium, kSans},      {"Geist", 13, kRegular, kSans},    {"Geist", 11, kRegular, kSans},
    {"Geist", 12, kRegular, kSans},     {"Geist", 17, kSemibold, kSans},   {"Geist", 20, kSemibold, kSans},
    {"Geist", 14, kRegular, kSans},     {"Geist", 13, kSemibold, kSans},   {"Figtree", 23, kSemibold, kSans},
    {"Geist Mono", 10, kSemibold, kMono}, {"Geist", 15, kSemibold, kSans}, {"Figtree", 28, kBold, kSans},
    {"Geist", 12, kMedium, kSans},      {"Geist Mono", 9, kSemibold, kMono}, {"Geist Mono", 11, kSemibold, kMono},
    {"Geist", 16, kRegular, kSans},     {"Geist", 10, kSemibold, kSans},   {"Figtree", 34, kBold, kSans},
    {"Geist", 22, kSemibold, kSans},    {"Geist", 11, kSemibold, kSans},   {"Geist", 10, kRegular, kSans},
    {"Geist Mono", 11, kRegular, kMono}, {"Figtree", 36, kSemibold, kSans}, {"Figtree", 32, kBold, kSans},
    {"Figtree", 29, kSemibold, kSans},  {"Figtree", 28, kHeavy, kSans},    {"Geist", 15, kRegular, kSans},
    {"Figtree", 17, kBold, kSans},
};

// Measures the sample on one line, then word-wrapped in a 240-pixel column, and finally draws it
// off screen, so that both text layout and glyph drawing have run once for this font. Only the
// side effects count: the results and the image are thrown away.
void warmFont(const QFont& font) {
    static const QString sample = QStringLiteral(
        "The quick brown fox jumps over the lazy dog. THE QUICK BROWN FOX 0123456789 .,:;!?()/-_%+ KB MB GB");
    const QFontMetrics metrics(font);
    metrics.horizontalAdvance(sample);
    metrics.boundingRect(QRect(0, 0, 240, 1000), Qt::TextWordWrap, sample);
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    // drawText() takes the baseline as its y, so the ascent puts the top of the line at the
    // image's upper edge; with y at 0 most of the text would fall above the image.
    painter.drawText(0, metrics.ascent(), sample);
}

}  // namespace

IdleWork::IdleWork(QWidget* window, std::vector<Step> steps) : QObject(window), m_window(window) {
    // A zero interval fires once per pass of the event loop and repeats until stopped, which is
    // what gives one step per turn.
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &IdleWork::runNext);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &IdleWork::resume);
    // The application's filter sees every object's events, the window's paint included.
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &IdleWork::cancel);
    post(std::move(steps));
}

void IdleWork::post(Step step) {
    // Wrapped to return false, a plain step is a repeating step that ends after its first turn, so
    // the deque holds a single kind.
    postRepeating([step = std::move(step)] {
        step();
        return false;
    });
}

void IdleWork::postRepeating(RepeatingStep step) {
    if (m_cancelled) {
        return;
    }
    m_steps.push_back(std::move(step));
    // runNext() stops the turn timer when the queue runs empty, so a later post has to start it
    // again; before the first paint this call does nothing.
    resume();
}

void IdleWork::post(std::vector<Step> steps) {
    for (Step& step : steps) {
        post(std::move(step));
    }
}

std::vector<IdleWork::Step> IdleWork::fontSteps() {
    std::vector<Step> steps;
    for (const KitFont& kit : kKitFonts) {
        // The row is captured by value and the font is requested inside the step, so building the
        // list loads nothing.
        steps.push_back([kit] {
            warmFont(quovary::QVFonts::font(QString::fromLatin1(kit.family), kit.pixelSize, kit.weight, false,
                                            kit.hint));
        });
    }
    return steps;
}

void IdleWork::setQuietInterval(int ms) { m_quiet.setInterval(ms); }

// Returns false on every path, so the filter only observes and each event still reaches its
// receiver.
bool IdleWork::eventFilter(QObject* watched, QEvent* event) {
    if (m_cancelled) {
        return false;
    }
    if (isUserInput(event->type())) {
        // Input comes first: the next step waits until it has been quiet.
        m_turn.stop();
        // Starting a running timer restarts it, so the wait counts from the latest input: with 400
        // ms, input at 0 and at 300 ms resumes the steps at about 700 ms.
        m_quiet.start();
    } else if (watched == m_window && event->type() == QEvent::Close) {
        cancel();
    } else if (!m_painted && watched == m_window && event->type() == QEvent::Paint) {
        // Start on the turn after the first paint has been composed.
        m_painted = true;
        resume();
    }
    return false;
}

// The one place that starts the turn timer, so callers may call it at any time and leave the
// conditions to it.
void IdleWork::resume() {
    if (m_painted && !m_cancelled && !m_quiet.isActive() && !m_steps.empty()) {
        m_turn.start();
    }
}

void IdleWork::runNext() {
    if (m_steps.empty() || m_quiet.isActive()) {
        m_turn.stop();
        return;
    }
    // Taken out of the queue before it is called, because the step may post or cancel: clearing
    // the deque would otherwise destroy the function while it runs.
    RepeatingStep step = std::move(m_steps.front());
    m_steps.pop_front();
    // The step may post more, or cancel (it may close the window).
    if (step() && !m_cancelled) {
        // Back to the front, ahead of steps it posted itself, so order holds: a step that returns
        // true twice and then false takes three turns before the next one begins.
        m_steps.push_front(std::move(step));
    }
    if (m_steps.empty()) {
        // Left running on an empty queue, a zero-interval timer would wake the event loop without
        // pause.
        m_turn.stop();
    }
}

void IdleWork::cancel() {
    if (m_cancelled) {
        return;
    }
    // Set before the rest so that later posts, and a repeating step that is still running, see it
    // and put nothing back in the queue.
    m_cancelled = true;
    m_turn.stop();
    m_quiet.stop();
    m_steps.clear();
    qApp->removeEventFilter(this);
}

}  // namespace zizarer
