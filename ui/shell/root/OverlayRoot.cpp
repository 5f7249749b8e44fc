#include "OverlayRoot.h"
