// SPDX-License-Identifier: MIT
#include "TestApp.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

namespace quovary::test {
namespace {

// Holds the test program's single QApplication in a function-local static: app() fills it on first
// use, and the environment registered with GoogleTest calls app() before the tests and empties the
// holder after them.
std::unique_ptr<QApplication>& instance() {
    static std::unique_ptr<QApplication> application;
    return application;
}

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app(); }
    void TearDown() override { instance().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void useUppercaseFont(QWidget& widget) {
    QFont loud = widget.font();
    loud.setCapitalization(QFont::AllUppercase);
    widget.setFont(loud);
}

QApplication& app() {
    auto& application = instance();
    if (!application) {
        static int argc = 1;
        static char name[] = "quovaryui_tests";
        static char* argv[] = {name, nullptr};
        // Has to come before the construction below, as QApplication picks its platform plugin
        // there; a non-empty value already set is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application = std::make_unique<QApplication>(argc, argv);
    }
    return *application;
}

}  // namespace quovary::test
