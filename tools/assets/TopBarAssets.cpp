// The images of the top bar, the step panel and the popovers: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

namespace assets {

std::vector<AssetSpec> topBarAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
    };
}

}  // namespace assets
