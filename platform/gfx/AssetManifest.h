#pragma once
// The manifest of the generated images: every name the asset generator draws, with its size,
// film-strip pattern count and whether it follows the skins. The generator writes it beside the
// images as "manifest.tsv"; this reads it back so tests and start-up checks can ask for names.
//
// File format, one asset per line, tab separated, '#' starts a comment line:
//   name  width  height  patterns  skinned
// width and height are points of the whole image (a film strip of n patterns stacks n frames of
// height / n from top to bottom); skinned is 1 when the image exists in three skins: the name
// as given (skin 0), name + "_Rev1" and name + "_Rev2".

#include "platform/gfx/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gfx {

struct AssetEntry {
    std::string name;  // base name, without a skin suffix
    Size size;         // points, the whole image
    int patterns = 1;  // frames in the film strip
    bool skinned = false;

    Size frameSize() const { return {size.width, patterns > 0 ? size.height / patterns : size.height}; }
};

class AssetManifest {
public:
    AssetManifest() = default;
    explicit AssetManifest(std::vector<AssetEntry> entries);
    // Parses the text form above; lines that do not parse are skipped and counted.
    static AssetManifest parse(std::string_view text, int* badLines = nullptr);
    static AssetManifest load(const std::string& path);
    std::string format() const;

    const std::vector<AssetEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // The entry of a base name, or of a skinned name with its "_Rev1"/"_Rev2" suffix.
    std::optional<AssetEntry> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }
    // Every file name an entry stands for (each skin, without ".png" and scale suffix).
    std::vector<std::string> imageNames() const;

private:
    std::vector<AssetEntry> entries_;
};

// The manifest in the current image folder (cached until the folder changes).
AssetManifest assetManifest();

}  // namespace platform::gfx
