/*
 * Clamps the menu's offsets: in an overlay 800 wide, anchor 700 gives 530 instead of 580.
 */
#include "QuickMenuPlacement.h"

#include <algorithm>

namespace bk::chat {

qreal quickMenuLeft(qreal anchorX, qreal overlayWidth)
{
    return std::min(std::max(anchorX - 120, qreal(10)), overlayWidth - 270);
}

qreal quickMenuBottomGap(qreal anchorY, qreal overlayHeight)
{
    return std::max(overlayHeight - anchorY + 10, qreal(10));
}

} // namespace bk::chat
