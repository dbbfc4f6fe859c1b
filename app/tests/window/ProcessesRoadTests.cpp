// SPDX-License-Identifier: MIT
// The Processes road through the real window in the test's own X server:
// the workspace opened from the sidebar samples the real machine, a row
// opens its details, another workspace stops the sampling, and the system
// widget samples on its own until it is closed; the widget asks to be on
// every desktop while pinned and keeps its frame after a move.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>
#include <xcb/xcb.h>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageButton.h"
#include "pages/processes/RuntimeParts.h"
#include "pages/processes/ProcessDetailsView.h"
#include "pages/processes/ProcessListModel.h"
#include "pages/processes/ProcessListView.h"
#include "pages/processes/ProcessesView.h"
#include "pages/processes/RuntimeWidget.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

TEST(ProcessesRoadUnderXvfb, SampleWhileShownOpenDetailsAndLeave) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    RuntimeModel& runtime = model.feature<RuntimeModel>();
    EXPECT_FALSE(runtime.isSampling());

    auto* row = window.findChild<QAbstractButton*>(QStringLiteral("workspace-Processes"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    QTest::mouseClick(row, Qt::LeftButton);
    ProcessesView* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<ProcessesView*>();
        return page && page->isVisible() && runtime.hasConsumer("processes") && runtime.history().frames().size() >= 2 &&
               page->list()->rows()->rowCount() > 0;
    }));
    // This test program is among the rows, with a CPU figure by the second sample.
    runtime.setSearch(std::to_string(::getpid()));
    ASSERT_TRUE(waitFor([&] { return page->list()->rows()->rowCount() == 1; }));
    page->refreshNow();

    // Its row opens the details, from the keyboard.
    QTreeView* tree = page->list()->tree();
    tree->setFocus();
    tree->setCurrentIndex(page->list()->rows()->index(0, 0));
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page->details()->isVisible() && page->details()->showsProcess(); }));
    EXPECT_EQ(runtime.selectedID()->pid, static_cast<int32_t>(::getpid()));
    EXPECT_FALSE(page->details()->endButton()->isEnabled()) << "the application itself cannot be ended here";
    // Its own disk traffic: a program may read its own counters.
    if (::access("/proc/self/io", F_OK) == 0) {
        const QString hint = page->details()->diskReadTile()->hint();
        EXPECT_TRUE(hint.endsWith(QStringLiteral(" since it started"))) << hint.toStdString();
        EXPECT_TRUE(page->details()->diskWriteTile()->hint().endsWith(QStringLiteral(" since it started")));
    }

    // Another workspace: the page's consumer leaves and sampling stops.
    auto* drives = window.findChild<QAbstractButton*>(QStringLiteral("workspace-Drive Monitoring"));
    ASSERT_NE(drives, nullptr);
    QTest::mouseClick(drives, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !runtime.hasConsumer("processes"); }));
    EXPECT_FALSE(runtime.isSampling());

    // The system widget samples while it is shown, and stops when closed.
    runtime.showWidget();
    QWidget* widget = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->accessibleName() == QStringLiteral("System Widget")) {
                widget = top;
            }
        }
        return widget && runtime.isSampling();
    }));
    // The process with the most disk traffic, and the note on those whose
    // traffic this program may not read.
    auto* content = widget->findChild<RuntimeWidgetView*>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(waitFor([&] { return runtime.snapshot() != nullptr; }));
    content->refresh();
    EXPECT_TRUE(content->topDiskLine()->text().startsWith(QStringLiteral("Top disk I/O: ")));
    EXPECT_TRUE(content->note()->text().startsWith(QStringLiteral("GPU unavailable on Linux")));
    widget->close();
    ASSERT_TRUE(waitFor([&] { return !runtime.hasConsumer("widget"); }));
    EXPECT_FALSE(runtime.isSampling());
    model.waitForWorkers();
}

// A connection of the test's own to the X server, to read what the
// application asked of it.
class XConnection {
public:
    XConnection() : m_connection(xcb_connect(qgetenv("DISPLAY").constData(), nullptr)) {}
    ~XConnection() { xcb_disconnect(m_connection); }
    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t* get() const { return m_connection; }

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    std::vector<xcb_atom_t> atoms(xcb_window_t window, const char* property) const {
        std::vector<xcb_atom_t> out;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            out.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

private:
    xcb_connection_t* m_connection;
};

QWidget* shownSystemWidget() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->accessibleName() == QStringLiteral("System Widget")) {
            return top;
        }
    }
    return nullptr;
}

TEST(ProcessesRoadUnderXvfb, ThePinnedWidgetAsksForEveryDesktopAndKeepsItsFrameAfterAMove) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    RuntimeModel& runtime = model.feature<RuntimeModel>();
    runtime.setWidgetPinned(true);
    // The test stands in for a window manager at the root window: it maps
    // and places what is asked and records the state changes asked of it.
    XConnection x;
    ASSERT_TRUE(x.isOpen());
    const xcb_atom_t sticky = x.atom("_NET_WM_STATE_STICKY");
    const xcb_atom_t netWmState = x.atom("_NET_WM_STATE");
    const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    ASSERT_EQ(xcb_request_check(x.get(), xcb_change_window_attributes_checked(x.get(), x.root(), XCB_CW_EVENT_MASK, &redirect)),
              nullptr)
        << "no window manager runs in the test's own server";
    std::vector<std::pair<xcb_window_t, uint32_t>> asked;  // (window, add) for the sticky state
    const auto collect = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_MAP_REQUEST) {
                xcb_map_window(x.get(), reinterpret_cast<xcb_map_request_event_t*>(event)->window);
            } else if (type == XCB_CONFIGURE_REQUEST) {
                const auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
                const uint32_t values[] = {static_cast<uint32_t>(request->x), static_cast<uint32_t>(request->y),
                                           request->width, request->height};
                xcb_configure_window(x.get(), request->window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                         XCB_CONFIG_WINDOW_HEIGHT,
                                     values);
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == netWmState && message->data.data32[1] == sticky) {
                    asked.emplace_back(message->window, message->data.data32[0]);
                }
            }
            std::free(event);
            xcb_flush(x.get());
        }
    };
    runtime.showWidget();
    QWidget* widget = nullptr;
    ASSERT_TRUE(waitFor([&] {
        collect();
        widget = shownSystemWidget();
        return widget && widget->windowHandle() && widget->windowHandle()->isExposed() && !asked.empty();
    }));
    const auto id = static_cast<xcb_window_t>(widget->windowHandle()->winId());
    EXPECT_EQ(asked.back(), std::make_pair(id, uint32_t{1})) << "shown pinned: on every desktop";
    asked.clear();
    runtime.setWidgetPinned(false);
    ASSERT_TRUE(waitFor([&] {
        collect();
        return !asked.empty();
    }, 5000));
    runtime.setWidgetPinned(true);
    ASSERT_TRUE(waitFor([&] {
        collect();
        return asked.size() >= 2;
    }, 5000));
    EXPECT_EQ(asked[0], std::make_pair(id, uint32_t{0})) << "unpinned: removed";
    EXPECT_EQ(asked[1], std::make_pair(id, uint32_t{1})) << "pinned again: added";
    EXPECT_TRUE(widget->isVisible()) << "pinning does not hide the widget";
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &none);
    xcb_flush(x.get());

    // A move alone saves the frame, once the moving stops.
    widget->move(widget->pos() + QPoint(37, 23));
    const auto stored = [&] {
        return runtime.defaults().stringValue(RuntimeWidgetController::kGeometryKey).value_or(std::string());
    };
    EXPECT_TRUE(waitFor([&] { return stored() == widget->saveGeometry().toBase64().toStdString(); }, 5000));
    widget->close();
    ASSERT_TRUE(waitFor([&] { return !runtime.hasConsumer("widget"); }));
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
