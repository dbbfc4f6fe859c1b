// SPDX-License-Identifier: MIT
#include "shell/NamedImages.h"

namespace zizarer {

NamedImages& NamedImages::shared() {
    // Never destroyed: the icons it holds must not outlive the
    // QGuiApplication during static destruction.
    static auto* registry = new NamedImages;
    return *registry;
}

std::optional<QIcon> NamedImages::image(const QString& name) const {
    auto found = m_images.constFind(name);
    if (found == m_images.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void NamedImages::setImage(const QString& name, const QIcon& image) {
    if (image.isNull()) {
        m_images.remove(name);
        return;
    }
    m_images.insert(name, image);
}

void NamedImages::removeName(const QString& name) { m_images.remove(name); }

}  // namespace zizarer
