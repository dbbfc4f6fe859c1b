// SPDX-License-Identifier: MIT
// The panel surface of page sections: the kit's card with no inset.
#pragma once

#include "quovaryui/components/QVCard.h"

namespace zizarer {

// `content` on the kit's card surface and border, without padding. The card
// owns `content`. Interface thread.
inline quovary::QVCard* makePanel(QWidget* content, QWidget* parent = nullptr) {
    return new quovary::QVCard(0, content, parent);
}

}  // namespace zizarer
