// SPDX-License-Identifier: MIT
#include "pages/common/DecorationImages.h"

#include <mutex>

#include "pages/common/BrandMark.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/WelcomeIllustration.h"
#include "model/WorkerThreads.h"

namespace zizarer {

void DecorationImages::prepare() {
    static std::once_flag started;
    std::call_once(started, [] {
        // The brand mark on its own: the window's sidebar and icon ask for
        // it first, the welcome page for the illustration a little later.
        // Without a worker they are drawn when first shown.
        sharedWorkers().start([] { BrandMark::image(); });
        sharedWorkers().start([] {
            WelcomeIllustration::image();
            DoodleArt::image();
        });
    });
}

}  // namespace zizarer
