// The README's picture of the panel (docs/panel.png) is today's panel: a fresh start's screenshot
// of the same screen matches it. Where it does not, the panel changed and the picture was not made
// again (`cmake --build <build> --target readme_picture`).
#include "tests/support/ChildProcess.h"
#include "platform/gfx/Image.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Pixels whose colour differs by more than `tolerance` (of 255) in some channel.
int differingPixels(const platform::gfx::Image& a, const platform::gfx::Image& b, int tolerance) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const unsigned char* da = cairo_image_surface_get_data(sa);
    const unsigned char* db = cairo_image_surface_get_data(sb);
    const int strideA = cairo_image_surface_get_stride(sa), strideB = cairo_image_surface_get_stride(sb);
    int count = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const unsigned char* pa = da + y * strideA + 4 * x;
            const unsigned char* pb = db + y * strideB + 4 * x;
            int worst = 0;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(pa[c]) - int(pb[c])));
            if (worst > tolerance) ++count;
        }
    return count;
}

TEST(ReadmePicture, ShowsTodaysPanel) {
    const fs::path program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    const fs::path dir = fs::temp_directory_path() / ("veldrin-readme-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path shot = dir / "panel.png";
    // The same run as the readme_picture target: a fresh start, no sound, the tablet at one pixel
    // a point.
    const std::string command = "VELDRIN_DATA_HOME='" + (dir / "data").string() + "' VELDRIN_CONFIG_HOME='" +
                                (dir / "config").string() + "' ASAN_OPTIONS=detect_leaks=0 '" + program.string() +
                                "' --backend null --no-midi --no-window --layout tablet --scale 1 --screenshot '" +
                                shot.string() + "' >'" + (dir / "log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const platform::gfx::Image fresh = platform::gfx::Image::readPng(shot.string());
    const platform::gfx::Image committed = platform::gfx::Image::readPng(VELDRIN_README_PICTURE);
    fs::remove_all(dir);
    ASSERT_FALSE(fresh.isEmpty());
    ASSERT_FALSE(committed.isEmpty()) << VELDRIN_README_PICTURE;
    ASSERT_EQ(committed.pixelWidth(), fresh.pixelWidth());
    ASSERT_EQ(committed.pixelHeight(), fresh.pixelHeight());
    // Text is drawn by the system's fonts: a few pixels of their edges may shade differently on
    // another machine. A changed legend, lamp or line changes far more.
    EXPECT_LE(differingPixels(committed, fresh, 24), 40)
        << "docs/panel.png is not today's panel: build the readme_picture target and commit the picture";
}

}  // namespace
