// The images of the panel pages and their controls: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

namespace assets {

std::vector<AssetSpec> panelAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
    };
}

}  // namespace assets
