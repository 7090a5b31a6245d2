// The images of the control kit: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

namespace assets {

std::vector<AssetSpec> kitAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
    };
}

}  // namespace assets
