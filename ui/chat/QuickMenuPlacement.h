#pragma once

#include <QtGlobal>

namespace bk::chat {

// Where the quick menu stands over the pet, in overlay points. The card is 250 wide and centred on
// the pet where it can be, but it keeps 10 points from the left edge and 20 from the right; on an
// overlay too narrow for both, the right-hand limit wins.
qreal quickMenuLeft(qreal anchorX, qreal overlayWidth);

// How far the menu's bottom edge (the card with its tail row) stands above the overlay's bottom
// edge: 10 points above the top of the pet's box, but never closer than 10 to the bottom. Nothing
// holds it below the overlay's top: a pet near the top pushes the menu partly off the overlay.
qreal quickMenuBottomGap(qreal anchorY, qreal overlayHeight);

} // namespace bk::chat
