// SPDX-License-Identifier: MIT
// The model tests run with a QCoreApplication (no display). The process's
// home, data, settings and cache folders and the system's settings folders
// point into a temporary folder, so nothing a test saves, moves to the Trash
// or configures can reach the user's own, and the machine's own autostart
// entries stay out of the tests.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string pattern = (std::filesystem::temp_directory_path() / "zzmodel-env-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        return 1;
    }
    const std::filesystem::path environment = std::filesystem::canonical(pattern);
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"},
                                           std::pair{"XDG_CONFIG_HOME", "config"},
                                           std::pair{"XDG_CACHE_HOME", "cache"},
                                           std::pair{"XDG_CONFIG_DIRS", "system-config"}}) {
        std::filesystem::create_directories(environment / folder);
        ::setenv(variable, (environment / folder).c_str(), 1);
    }
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(environment, ignored);
    return status;
}
