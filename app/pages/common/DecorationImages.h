// SPDX-License-Identifier: MIT
// The decorations' pictures (the welcome illustration, the page doodles and
// the brand mark) decoded ahead of their first use, off the interface thread.
#pragma once

namespace zizarer {

class DecorationImages {
public:
    // Starts decoding the pictures on Qt's shared pool, once per process; a
    // later call does nothing. A widget that asks for a picture before its
    // decoding ends waits for it (each picture is read once, by whichever
    // thread asks first), so what is drawn is the same either way. Any
    // thread, once a QCoreApplication exists.
    static void prepare();
};

}  // namespace zizarer
