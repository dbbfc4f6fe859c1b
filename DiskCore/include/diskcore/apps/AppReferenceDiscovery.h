// SPDX-License-Identifier: MIT
// The reference of installed applications the App Data review judges
// against: every desktop entry (hidden ones too), Flatpak app and AppImage,
// and the names installed software leaves (dpkg's file lists, the PATH,
// /usr/local and /opt), in a bounded walk; and the Flatpak apps alone.
#pragma once

#include "diskcore/apps/AppLeftoverReview.h"
#include "diskcore/apps/ApplicationDiscovery.h"

namespace diskcore::AppReferenceDiscovery {

// The limits both the review and the cleanup's re-check use: 20000
// entries, 5000 applications, depth 12, 5 seconds.
DiscoveryLimits standardLimits();

// Walks `sources` within `limits`. `all` is complete when the walk was
// (dpkg's file lists included, read within the same time budget) and every
// application has an identifier (the Flatpak ID, else the desktop ID
// without ".desktop", else an AppImage's file name; an application without
// one keeps its names only); it carries the installed names of the walk.
// `flatpak` is complete when every installation was read. Both are dated
// `now`. Throws CancelledError only. Blocking; any thread.
AppReference collect(const ApplicationSources& sources, Date now, const DiscoveryLimits& limits,
                     const CancellationToken& cancel);

}  // namespace diskcore::AppReferenceDiscovery
