// SPDX-License-Identifier: MIT
// The application's own reactions to launching and activation. For now: the
// application icon.
#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QString>
#include <optional>

#include "shell/NamedImages.h"

namespace zizarer {

class ZizarerAppDelegate {
public:
    // The brand image compiled into the application's resources.
    static constexpr const char* kBrandResource = ":/Zizarer.png";

    // The brand image, loaded from kBrandResource on the first call and kept
    // for the process; none when the resource is missing or is not an image.
    // Needs the QGuiApplication; interface thread only.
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
    // calls keep the same image. Interface thread only.
    static void applyIcon();
    // The same with a given brand image and registry.
    static void applyIcon(const std::optional<QIcon>& brand, NamedImages& images);

    // What the application does when launching has finished: applies the
    // icon now and again each time the application becomes active. Call
    // once, on the interface thread, after the QGuiApplication exists.
    static void didFinishLaunching(QGuiApplication& application);
};

}  // namespace zizarer
