// SPDX-License-Identifier: MIT
#include "pages/common/ResourceImage.h"

#include <QImageReader>

namespace zizarer {

// Reads an image from a path and computes where an image lands when centred in a frame.
std::optional<QImage> ResourceImage::load(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

QRectF ResourceImage::fitted(const QSizeF& imageSize, const QRectF& frame) {
    if (imageSize.isEmpty() || frame.isEmpty()) {
        return {};
    }
    // For example, 200 by 100 in a 100 by 100 frame becomes 100 by 50, 25 below the top.
    const QSizeF size = imageSize.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

}  // namespace zizarer
