// The images of the program browser: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

namespace assets {

std::vector<AssetSpec> programsAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
    };
}

}  // namespace assets
