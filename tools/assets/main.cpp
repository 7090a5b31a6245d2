// veldrin_asset_generator <image folder> [--contact-sheet <file.png>]
//
// Draws every image of the asset table at 1x to 4x (each skin for the skinned ones) into the
// image folder as name.png, name@2x.png, name@3x.png and name@4x.png (a film strip too tall for
// an image at a scale has none there), then writes manifest.tsv, last, so its presence
// means the set is complete. With --contact-sheet it also renders every image onto sheets to
// look at: <file.png> (controls, at 2x, on each skin's panel) and <file>-backgrounds.png.

#include "tools/assets/Art.h"

#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Text.h"
#include "platform/foundation/ThreadStart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace gfx = platform::gfx;
using namespace assets;

namespace {

gfx::Image render(const AssetSpec& asset, const Skin& skin, double scale) {
    Size whole{asset.frameSize.width, asset.frameSize.height * asset.patterns};
    gfx::ImageContext ic(whole, scale);
    for (int p = 0; p < asset.patterns; ++p) {
        Context& ctx = ic.context();
        ctx.save();
        ctx.translate(0, asset.frameSize.height * p);
        ctx.clipToRect(Rect::ofSize(asset.frameSize));
        Frame frame;
        frame.size = asset.frameSize;
        frame.pattern = p;
        frame.patterns = asset.patterns;
        frame.scale = scale;
        frame.skin = &skin;
        asset.draw(ctx, frame);
        ctx.restore();
    }
    return ic.finish();
}

bool writeText(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// Sheets to look at the artwork as a player would: controls on each skin's panel, at 2x.
bool contactSheets(const std::string& file) {
    const double scale = 2.0;
    const double cellW = 124, rowGap = 24, cellH = 216;
    // Controls: one band per skin.
    std::vector<const AssetSpec*> controls;
    for (const AssetSpec& s : assetTable())
        if (s.frameSize.width < 300 && s.name.rfind("gfx_test", 0) != 0)
            controls.push_back(&s);
    // Wide enough that the three skins stay within the largest image Cairo makes (32767 pixels).
    const int perRow = std::max(6, int(std::ceil(std::sqrt(controls.size() * 1.5))));
    int rows = int((controls.size() + perRow - 1) / perRow);
    double bandH = rows * (cellH + rowGap) + 20;
    gfx::ImageContext ic(Size{perRow * cellW + 20, bandH * skins().size()}, scale);
    Context& ctx = ic.context();
    gfx::TextStyle caption;
    caption.font = gfx::Font("HelveticaNeue-Bold", 9);
    caption.alignment = gfx::TextAlignment::Centre;
    caption.truncation = gfx::Truncation::Middle;
    for (size_t k = 0; k < skins().size(); ++k) {
        const Skin& skin = skins()[k];
        Rect band{0, bandH * k, perRow * cellW + 20, bandH};
        panelSurface(ctx, band, skin, 3);
        caption.color = skin.print;
        for (size_t i = 0; i < controls.size(); ++i) {
            const AssetSpec& s = *controls[i];
            std::string name = std::string(s.name) + std::string(s.skinned ? skin.suffix : "");
            gfx::Image img = gfx::imageNamed(name, scale);
            double x = 10 + (i % perRow) * cellW, y = band.y() + 10 + (i / perRow) * (cellH + rowGap);
            if (s.patterns > 1) {
                // A film strip: a few of its frames, top to bottom of the strip.
                for (int j = 0; j < 4; ++j) {
                    int p = j * (s.patterns - 1) / 3;
                    Rect src{0, s.frameSize.height * p, s.frameSize.width, s.frameSize.height};
                    ctx.drawImage(img, src, Rect{x + (j % 2) * 62, y + (j / 2) * 62, s.frameSize.width, s.frameSize.height});
                }
            } else {
                ctx.drawImage(img, Point{x + (cellW - img.size().width) * 0.5 - 4, y});
            }
            gfx::drawText(ctx, name, Rect{x, y + cellH + 2, cellW - 8, 14}, caption);
        }
    }
    bool ok = ic.finish().writePng(file);

    // Backgrounds, each skin at 1x, one under the other.
    std::vector<const AssetSpec*> backs;
    for (const AssetSpec& s : assetTable())
        if (s.frameSize.width >= 300)
            backs.push_back(&s);
    double h = 0;
    for (const AssetSpec* s : backs)
        h += (s->frameSize.height + 10) * (s->skinned ? 3 : 1);
    gfx::ImageContext bc(Size{1024, std::max(h, 1.0)}, 1.0);
    double y = 0;
    for (const AssetSpec* s : backs) {
        for (size_t k = 0; k < (s->skinned ? skins().size() : 1); ++k) {
            std::string name = std::string(s->name) + std::string(s->skinned ? skins()[k].suffix : "");
            bc.context().drawImage(gfx::imageNamed(name, 1.0), Point{0, y});
            y += s->frameSize.height + 10;
        }
    }
    std::string backFile = file;
    if (backFile.size() > 4 && backFile.substr(backFile.size() - 4) == ".png")
        backFile.resize(backFile.size() - 4);
    ok = bc.finish().writePng(backFile + "-backgrounds.png") && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <image folder> [--contact-sheet <file.png>]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // Two areas drawing one name would silently overwrite each other's picture.
    std::set<std::string_view> names;
    for (const AssetSpec& asset : assetTable())
        if (!names.insert(asset.name).second) {
            std::fprintf(stderr, "image %.*s is in the table twice\n", int(asset.name.size()), asset.name.data());
            return 1;
        }
    // One job per picture (an image in one skin), drawn at every scale; a few threads share them
    // (the drawing layer keeps its text state per thread).
    struct Job {
        const AssetSpec* asset;
        Skin skin;
    };
    std::vector<Job> jobs;
    std::vector<gfx::AssetEntry> entries;
    for (const AssetSpec& asset : assetTable()) {
        const std::vector<Skin> one{neutralSkin()};
        for (const Skin& skin : asset.skinned ? skins() : one) jobs.push_back({&asset, skin});
        entries.push_back({std::string(asset.name), Size{asset.frameSize.width, asset.frameSize.height * asset.patterns},
                           asset.patterns, asset.skinned});
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        platform::threadStarted();
        for (size_t i = next++; i < jobs.size() && !failed; i = next++) {
            const AssetSpec& asset = *jobs[i].asset;
            const Skin& skin = jobs[i].skin;
            std::string base = folder + "/" + std::string(asset.name) + std::string(asset.skinned ? skin.suffix : "");
            const Size whole{asset.frameSize.width, asset.frameSize.height * asset.patterns};
            for (int scale : gfx::kImageScales) {
                if (!gfx::imageFitsAtScale(whole, scale)) continue;  // the program takes a smaller set
                std::string path = base + gfx::imageFileSuffix(scale) + ".png";
                if (!render(asset, skin, scale).writePng(path, false)) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    failed = true;
                    return;
                }
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failed) return 1;
    if (!writeText(folder + "/manifest.tsv", gfx::AssetManifest(entries).format())) {
        std::fprintf(stderr, "cannot write %s/manifest.tsv\n", folder.c_str());
        return 1;
    }
    if (argc >= 4 && std::string(argv[2]) == "--contact-sheet") {
        gfx::setImageFolder(folder);
        if (!contactSheets(argv[3])) {
            std::fprintf(stderr, "cannot write the contact sheets\n");
            return 1;
        }
    }
    return 0;
}
