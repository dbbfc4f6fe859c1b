// SPDX-License-Identifier: MIT
// The shell and page tests run with a QApplication on the offscreen platform.
// The process's home, data, settings, cache and runtime folders and the
// system's settings folders point into a temporary folder, so nothing a test
// configures reaches the user's own and the machine's own autostart entries
// stay out of the tests.
#include <QApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "zzshell-env-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        return 1;
    }
    const std::filesystem::path environment = std::filesystem::canonical(pattern);
    for (const auto& [variable, folder] :
         {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
          std::pair{"XDG_CONFIG_DIRS", "system-config"}}) {
        std::filesystem::create_directories(environment / folder);
        std::filesystem::permissions(environment / folder, std::filesystem::perms::owner_all);
        ::setenv(variable, (environment / folder).c_str(), 1);
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(environment, ignored);
    return status;
}
