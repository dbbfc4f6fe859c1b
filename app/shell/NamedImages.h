// SPDX-License-Identifier: MIT
// The application's registry of named images: the desktop has no such
// registry, so the application keeps its own, and every lookup of an image by
// name (the application icon among them) goes through it.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <optional>

namespace zizarer {

// One image per name. Images are compared by identity (QIcon::cacheKey(),
// shared by every copy of one image). Not thread-safe: the interface thread
// only, like every QIcon.
class NamedImages {
public:
    // The name of the application's icon.
    static constexpr const char* kApplicationIcon = "application-icon";

    virtual ~NamedImages() = default;

    // The process's registry; created on first use (interface thread).
    static NamedImages& shared();

    // The image registered under `name`, or none.
    std::optional<QIcon> image(const QString& name) const;
    // Registers `image` under `name`, replacing what was registered there.
    // A null icon is not registered (the name becomes free).
    void setImage(const QString& name, const QIcon& image);
    // Frees `name`; a name that is not registered is ignored.
    virtual void removeName(const QString& name);

private:
    QHash<QString, QIcon> m_images;
};

}  // namespace zizarer
