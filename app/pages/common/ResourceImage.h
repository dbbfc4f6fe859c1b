// SPDX-License-Identifier: MIT
// Images of the application's resources, read once and shared.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace zizarer {

class ResourceImage {
public:
    // Reads the image at `path` (a ":/" resource or a file); none when it is
    // missing, unreadable or not an image. Any thread.
    static std::optional<QImage> load(const QString& path);

    // Where `imageSize` lands when fitted into `frame` with its proportions
    // kept and centred (letter-boxed); empty for an empty size. Pure.
    static QRectF fitted(const QSizeF& imageSize, const QRectF& frame);
};

}  // namespace zizarer
