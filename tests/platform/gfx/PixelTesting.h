#pragma once
// Helpers for tests that draw into an off-screen image and read pixels back.

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace gfxtest {

using platform::gfx::Color;

// Straight-alpha colours match within a tolerance (default: a little over two 8-bit steps).
inline ::testing::AssertionResult colorNear(const Color& got, const Color& want, double tol = 2.5 / 255.0) {
    auto off = [&](double a, double b) { return std::abs(a - b) > tol; };
    bool colourMatters = want.alpha > 0.02;
    if (off(got.alpha, want.alpha) ||
        (colourMatters && (off(got.red, want.red) || off(got.green, want.green) || off(got.blue, want.blue))))
        return ::testing::AssertionFailure() << "got (" << got.red << ", " << got.green << ", " << got.blue << ", "
                                             << got.alpha << ") want (" << want.red << ", " << want.green << ", "
                                             << want.blue << ", " << want.alpha << ")";
    return ::testing::AssertionSuccess();
}

// Pixels whose alpha exceeds `threshold` in the pixel rectangle [x0, x1) x [y0, y1).
inline int inkedPixels(const platform::gfx::Image& img, int x0, int y0, int x1, int y1, double threshold = 0.3) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += img.pixel(x, y).alpha > threshold;
    return n;
}
inline int inkedPixels(const platform::gfx::Image& img, double threshold = 0.3) {
    return inkedPixels(img, 0, 0, img.pixelWidth(), img.pixelHeight(), threshold);
}

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "veldrin-gfx-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace gfxtest
