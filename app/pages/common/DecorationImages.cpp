// SPDX-License-Identifier: MIT
#include "pages/common/DecorationImages.h"

#include <QThreadPool>
#include <mutex>

#include "pages/common/BrandMark.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/WelcomeIllustration.h"

namespace zizarer {

void DecorationImages::prepare() {
    static std::once_flag started;
    std::call_once(started, [] {
        // The largest first: the window asks for the brand mark first, the
        // welcome page for the illustration a little later.
        QThreadPool::globalInstance()->start([] {
            WelcomeIllustration::image();
            DoodleArt::image();
            BrandMark::image();
        });
    });
}

}  // namespace zizarer
