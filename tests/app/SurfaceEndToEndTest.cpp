// The big keyboard screen of the real program in a real window under Xvfb with a window manager:
// opened in a 1024 x 768 window and resized to 2048 x 1536, its white keys are as wide as in a
// window opened at 2048 x 1536; its close button is where the canvas puts it, inside the window,
// at 1024 x 768 and at 600 x 1000, and a click there closes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/panel/headerViewController.h"

// After the program's headers: Xlib's macros would clash with their names.
#include "tests/support/WindowPicture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::onPath;

struct Point2 {
    double x, y;
};

// Where a point of the tablet canvas (design points) lies in a window of the given size.
Point2 canvasPoint(Point2 window, Point2 design) {
    const double s = std::min(window.x / 1024, window.y / 768);
    const double ox = (window.x - 1024 * s) / 2, oy = (window.y - 768 * s) / 2;
    return {ox + s * design.x, oy + s * design.y};
}

// The big keyboard screen's parts in canvas points: the screen covers the canvas's bottom 310
// points; its keyboard starts 58 points down, the white keys' fronts lie below the black keys.
constexpr double kScreenTop = 768 - 310;
constexpr Point2 kCloseButton{990 + 12.5, kScreenTop + 12 + 12.5};
constexpr double kWhiteKeyFront = kScreenTop + 58 + 230;
constexpr double kKeyboardLeft = 96, kKeyboardRight = 96 + 914;

// A grabbed picture of the window, as 0xRRGGBB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    static int luminance(unsigned long p) { return int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)); }
};

class SurfaceEndToEndTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        prepare("surface", {"Xvfb", "xdotool"});
        if (IsSkipped()) return;
        // Room for a 2048 x 1536 window with its frame.
        ASSERT_TRUE(startXvfb("2560x1600x24")) << "Xvfb did not start";
        // A window manager, as on a desktop, when one is installed.
        if (onPath("openbox")) startOpenbox();
    }

    // Starts veldrin (tablet layout, the window at `scale` times the canvas) and waits for its
    // window; its id, or empty.
    std::string start(const std::string& scale) {
        mVeldrin = vex_test::SpawnVeldrinOnDisplay(
            mProgram, {"--backend", "null", "--no-midi", "--layout", "tablet", "--scale", scale}, mDisplay,
            mDir / "data", mDir / ("config-" + scale), &mOutput);
        if (mVeldrin <= 0 || vex_test::WaitForLine(mOutput, "veldrin: window open").empty()) return {};
        const std::string id = vex_test::FindVeldrinWindow(mDisplay);
        std::this_thread::sleep_for(500ms);  // the first frames are drawn
        return id;
    }
    void quit() {
        if (mVeldrin <= 0) return;
        int status = 0;
        EXPECT_TRUE(vex_test::QuitVeldrin(&mVeldrin, &mOutput, &status)) << "the program did not end cleanly";
    }

    // A click with the button held 150 ms at a window point.
    void click(const std::string& id, Point2 p) {
        const std::string at = std::to_string(int(std::lround(p.x))) + " " + std::to_string(int(std::lround(p.y)));
        ASSERT_EQ(std::system((mEnv + "xdotool mousemove --window " + id + " " + at + " mousedown 1 sleep 0.15 mouseup 1").c_str()), 0);
    }
    void resize(const std::string& id, int w, int h) {
        ASSERT_EQ(std::system((mEnv + "xdotool windowsize --sync " + id + " " + std::to_string(w) + " " + std::to_string(h)).c_str()), 0);
    }
    Point2 size(const std::string& id) {
        const std::string shell = CommandOutput(mEnv + "xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
        const auto value = [&](const std::string& key) {
            const std::size_t at = shell.find(key + "=");
            return at == std::string::npos ? -1.0 : std::atof(shell.c_str() + at + key.size() + 1);
        };
        return {value("WIDTH"), value("HEIGHT")};
    }

    Picture grab(const std::string& id) {
        Picture pic;
        vex_test::GrabWindowPixels(mDisplay, id, &pic.width, &pic.height, &pic.pixels);
        return pic;
    }

    // The width of the white keys the big keyboard shows, in pixels: the middle length of the
    // light runs along the keys' fronts; 0 when the picture does not show them.
    static double whiteKeyWidth(const Picture& pic) {
        const Point2 window{double(pic.width), double(pic.height)};
        const Point2 left = canvasPoint(window, {kKeyboardLeft, kWhiteKeyFront});
        const Point2 right = canvasPoint(window, {kKeyboardRight, kWhiteKeyFront});
        const int y = int(left.y);
        if (pic.pixels.empty() || y < 0 || y >= pic.height) return 0;
        const int from = std::max(0, int(left.x)), to = std::min(pic.width, int(right.x));
        int lo = 765, hi = 0;
        for (int x = from; x < to; ++x) {
            lo = std::min(lo, Picture::luminance(pic.at(x, y)));
            hi = std::max(hi, Picture::luminance(pic.at(x, y)));
        }
        const int threshold = (lo + hi) / 2;
        std::vector<int> runs;
        int run = 0;
        for (int x = from; x < to; ++x) {
            if (Picture::luminance(pic.at(x, y)) > threshold) {
                ++run;
            } else {
                if (run > 4) runs.push_back(run);
                run = 0;
            }
        }
        if (runs.size() < 3) return 0;
        // The first and last runs may be cut by the keyboard's ends.
        runs.erase(runs.begin());
        runs.pop_back();
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }

    // The share of pixels that differ between two pictures of the same size inside the big
    // keyboard screen's rectangle (its top third: the part the strip keyboard never shows).
    static double changedShare(const Picture& a, const Picture& b) {
        if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
        const Point2 window{double(a.width), double(a.height)};
        const Point2 from = canvasPoint(window, {0, kScreenTop});
        const Point2 to = canvasPoint(window, {1024, kScreenTop + 100});
        long changed = 0, all = 0;
        for (int y = int(from.y) + 1; y < int(to.y); y += 2)
            for (int x = int(from.x) + 1; x < int(to.x) - 1; x += 2, ++all)
                if (a.at(x, y) != b.at(x, y)) ++changed;
        return all ? double(changed) / double(all) : 0;
    }

    // Grabs the window until `done` holds for the picture (a busy machine can take seconds to
    // draw a new size or a slide); the last picture.
    Picture waitFor(const std::string& id, const std::function<bool(const Picture&)>& done) {
        Picture pic;
        for (int attempt = 0; attempt < 60; ++attempt) {
            std::this_thread::sleep_for(250ms);
            pic = grab(id);
            if (done(pic)) break;
        }
        return pic;
    }

    // The big keyboard button of the top bar, in a window of the given size.
    static Point2 bigKeyboardButton(Point2 window) {
        for (const HeaderButtonRecord& r : headerViewController::buttonTable(true))
            if (r.tag == headerViewController::kTagBigKeyboard)
                return canvasPoint(window, {r.x + r.width / 2, r.y + r.height / 2});
        return {-1, -1};
    }

    // Opens the big keyboard with the top bar's button; the picture once it shows.
    Picture openBigKeyboard(const std::string& id, Point2 window) {
        const Picture before = grab(id);
        click(id, bigKeyboardButton(window));
        return waitFor(id, [&](const Picture& p) { return changedShare(before, p) > 0.3; });
    }

    // Closes it with its own close button; whether the screen went.
    bool closeBigKeyboard(const std::string& id, Point2 window) {
        const Picture before = grab(id);
        click(id, canvasPoint(window, kCloseButton));
        const Picture after = waitFor(id, [&](const Picture& p) { return changedShare(before, p) > 0.3; });
        return changedShare(before, after) > 0.3;
    }

};

TEST_F(SurfaceEndToEndTest, TheBigKeyboardFollowsAResizedWindowAndItsCloseButtonStaysInside) {
    // A window opened at 2048 x 1536: the width its white keys show.
    std::string id = start("2");
    ASSERT_FALSE(id.empty()) << "no window";
    const Point2 large = size(id);
    ASSERT_EQ(large.x, 2048);
    ASSERT_EQ(large.y, 1536);
    const Picture opened = openBigKeyboard(id, large);
    const double openedKey = whiteKeyWidth(opened);
    quit();
    EXPECT_GT(openedKey, 0.8 * 61 * 2) << "white keys at twice the canvas's 61 points";

    // A window opened at 1024 x 768 and resized to 2048 x 1536 while the big keyboard shows.
    id = start("1");
    ASSERT_FALSE(id.empty()) << "no window";
    ASSERT_EQ(size(id).x, 1024);
    const Picture small = openBigKeyboard(id, {1024, 768});
    const double smallKey = whiteKeyWidth(small);
    EXPECT_GT(smallKey, 0.8 * 61);
    resize(id, 2048, 1536);
    const Picture resized = waitFor(id, [&](const Picture& p) {
        return p.width == 2048 && p.height == 1536 && std::fabs(whiteKeyWidth(p) - openedKey) <= 2;
    });
    ASSERT_EQ(resized.width, 2048);
    EXPECT_NEAR(whiteKeyWidth(resized), openedKey, 2) << "the resized window shows the keys of one opened at that size";

    // Back at 1024 x 768, and at 600 x 1000: the close button lies where the canvas puts it,
    // inside the window, and a click there closes the screen.
    for (const Point2 window : {Point2{1024, 768}, Point2{600, 1000}}) {
        SCOPED_TRACE(std::to_string(int(window.x)) + " x " + std::to_string(int(window.y)));
        resize(id, int(window.x), int(window.y));
        const Picture shown = waitFor(id, [&](const Picture& p) {
            return p.width == int(window.x) && p.height == int(window.y) && whiteKeyWidth(p) > 0;
        });
        ASSERT_EQ(shown.width, int(window.x));
        const Point2 close = canvasPoint(window, kCloseButton);
        EXPECT_LT(close.x, window.x);
        EXPECT_LT(close.y, window.y);
        EXPECT_TRUE(closeBigKeyboard(id, window)) << "a click on the close button closes the big keyboard";
        if (window.x == 1024) {
            const Picture again = openBigKeyboard(id, window);
            EXPECT_GT(whiteKeyWidth(again), 0) << "the big keyboard shows again";
        }
    }
    quit();
}

}  // namespace
