// The images of the keyboards and the XY pads: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

namespace assets {

std::vector<AssetSpec> performanceAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
    };
}

}  // namespace assets
