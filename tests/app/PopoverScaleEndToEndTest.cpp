// Pop-overs of the real program grow with the fitted panel: under a private Xvfb display with
// openbox, veldrin opened at scales 1, 1.5, 2 and 2.8 shows the settings pop-over and the program
// browser at their scale-1 frames times the scale, inside the window, their arrows on the buttons
// they came from; a resize while the browser is open fits it again to the new scale.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/panel/headerViewController.h"

// After the program's headers: Xlib's macros would clash with their names.
#include "tests/support/WindowPicture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::onPath;

// The pop-overs' own grey (33/255), which the panel behind never shows where they open.
constexpr unsigned long kPopoverGrey = 0x212121;

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
};

// Where the tablet canvas lies in a window of the given size: the scale and the centring offsets.
struct Fit {
    double scale = 1, ox = 0, oy = 0;
    explicit Fit(double w, double h) {
        scale = std::min(w / 1024, h / 768);
        ox = (w - 1024 * scale) / 2;
        oy = (h - 768 * scale) / 2;
    }
    Box toWindow(const Box& design) const {
        return {ox + scale * design.x, oy + scale * design.y, scale * design.width, scale * design.height};
    }
    Box toDesign(const Box& window) const {
        return {(window.x - ox) / scale, (window.y - oy) / scale, window.width / scale, window.height / scale};
    }
};

// A grabbed picture of the window, as 0xRRGGBB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// What a pop-over covers: the rows and columns where the picture newly shows the pop-over grey
// (a few pixels at least, so that a stray pixel of the panel does not count), and the middle of
// the grey in its first rows, where the arrow's tip is when it points up.
struct Found {
    Box box;
    double tipX = -1;
};

Found findPopover(const Picture& before, const Picture& after) {
    Found f;
    if (before.width != after.width || before.height != after.height || after.pixels.empty()) return f;
    std::vector<int> rows(size_t(after.height), 0), cols(size_t(after.width), 0);
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (after.at(x, y) == kPopoverGrey && before.at(x, y) != kPopoverGrey) {
                ++rows[size_t(y)];
                ++cols[size_t(x)];
            }
    // The longest run of rows (columns) with enough grey: a stray pixel or two of the panel
    // elsewhere that happens to show the same grey stays out.
    const auto longestRun = [](const std::vector<int>& counts, int least, int* from, int* to) {
        *from = *to = -1;
        int start = -1;
        for (int i = 0; i <= int(counts.size()); ++i) {
            const bool in = i < int(counts.size()) && counts[size_t(i)] >= least;
            if (in && start < 0) start = i;
            if (!in && start >= 0) {
                if (*from < 0 || i - 1 - start > *to - *from) {
                    *from = start;
                    *to = i - 1;
                }
                start = -1;
            }
        }
    };
    const int most = *std::max_element(cols.begin(), cols.end());
    int top = -1, bottom = -1, left = -1, right = -1;
    longestRun(rows, 3, &top, &bottom);
    longestRun(cols, std::max(3, most / 10), &left, &right);
    if (top < 0 || left < 0) return f;
    f.box = {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
    double sum = 0;
    int n = 0;
    for (int y = top; y < std::min(after.height, top + 3); ++y)
        for (int x = left; x <= right; ++x)
            if (after.at(x, y) == kPopoverGrey && before.at(x, y) != kPopoverGrey) {
                sum += x;
                ++n;
            }
    if (n > 0) f.tipX = sum / n + 0.5;
    return f;
}

// A top-bar button's rectangle in design points.
Box barButton(int tag) {
    for (const HeaderButtonRecord& r : headerViewController::buttonTable(true))
        if (r.tag == tag) return {r.x, r.y, r.width, r.height};
    return {};
}
// The program box of the tablet's top bar, which opens the browser.
constexpr Box kProgramBox{218, 8, 320, 28};

class PopoverScaleEndToEndTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        prepare("popover-scale", {"Xvfb", "openbox", "xdotool", "xprop"});
        if (IsSkipped()) return;
        // Room for a window at 2.8 times the tablet canvas with its frame.
        ASSERT_TRUE(startXvfb("3000x2300x24")) << "Xvfb did not start";
        ASSERT_TRUE(startOpenbox()) << "openbox did not start";
    }

    // Starts veldrin (tablet layout, the window at `scale` times the canvas); its window id, or
    // empty.
    std::string start(const std::string& scale) {
        // A folder of settings per start: no window size is kept from the one before.
        mVeldrin = vex_test::SpawnVeldrinOnDisplay(
            mProgram, {"--backend", "null", "--no-midi", "--layout", "tablet", "--scale", scale}, mDisplay,
            mDir / "data", mDir / ("config-" + scale), &mOutput);
        if (mVeldrin <= 0 || vex_test::WaitForLine(mOutput, "veldrin: window open").empty()) return {};
        return vex_test::FindVeldrinWindow(mDisplay);
    }
    void quit() {
        if (mVeldrin <= 0) return;
        int status = 0;
        EXPECT_TRUE(vex_test::QuitVeldrin(&mVeldrin, &mOutput, &status)) << "the program did not end cleanly";
    }

    void click(const std::string& id, double x, double y) {
        const std::string at = std::to_string(int(std::lround(x))) + " " + std::to_string(int(std::lround(y)));
        ASSERT_EQ(std::system((mEnv + "xdotool mousemove --window " + id + " " + at + " mousedown 1 sleep 0.1 mouseup 1").c_str()), 0);
    }
    void clickDesign(const std::string& id, const Fit& fit, const Box& design) {
        const Box w = fit.toWindow(design);
        click(id, w.x + w.width / 2, w.y + w.height / 2);
    }

    Picture grab(const std::string& id) {
        Picture pic;
        vex_test::GrabWindowPixels(mDisplay, id, &pic.width, &pic.height, &pic.pixels);
        return pic;
    }

    // The panel keeps drawing (lamps, meters), so a wait is for what matters: the window grabbed
    // until `done` holds for a picture (a busy machine can take seconds to draw a new size or a
    // fade); the last picture.
    Picture waitFor(const std::string& id, const std::function<bool(const Picture&)>& done) {
        Picture pic;
        for (int attempt = 0; attempt < 80; ++attempt) {
            pic = grab(id);
            if (done(pic)) break;
            std::this_thread::sleep_for(250ms);
        }
        return pic;
    }
    // The pop-over over `panel` once the same box is found in two pictures in a row (its fade-in
    // is over); empty when it does not show.
    Found waitForPopover(const std::string& id, const Picture& panel) {
        Found last, now;
        waitFor(id, [&](const Picture& p) {
            now = findPopover(panel, p);
            const bool same = !now.box.empty() && now.box.x == last.box.x && now.box.y == last.box.y &&
                              now.box.width == last.box.width && now.box.height == last.box.height;
            last = now;
            return same;
        });
        return now;
    }
    // Opens a pop-over with a click at a design rectangle; what it covers, in window pixels.
    Found open(const std::string& id, const Fit& fit, const Box& control, const Picture& panel) {
        clickDesign(id, fit, control);
        return waitForPopover(id, panel);
    }
    // A touch on the top bar's bare corner closes what is open; waits until the panel shows again.
    void closePopover(const std::string& id, const Fit& fit, const Picture& panel) {
        click(id, fit.ox + 2 * fit.scale, fit.oy + 2 * fit.scale);
        waitFor(id, [&](const Picture& p) { return findPopover(panel, p).box.empty(); });
    }

    // The pop-over at this scale is the scale-1 one times the scale (2 % of its size), inside the
    // window, its arrow's tip on the control's bottom edge within the control's width.
    static void expectScaled(const Found& got, const Box& designAtOne, const Fit& fit, double windowW, double windowH,
                             const Box& control, const std::string& what) {
        ASSERT_FALSE(got.box.empty()) << what << ": no pop-over found";
        const Box want = fit.toWindow(designAtOne);
        const double tx = 0.02 * want.width, ty = 0.02 * want.height;
        EXPECT_NEAR(got.box.x, want.x, tx) << what;
        EXPECT_NEAR(got.box.y, want.y, ty) << what;
        EXPECT_NEAR(got.box.width, want.width, tx) << what;
        EXPECT_NEAR(got.box.height, want.height, ty) << what;
        EXPECT_GE(got.box.x, 0) << what;
        EXPECT_GE(got.box.y, 0) << what;
        EXPECT_LE(got.box.maxX(), windowW) << what;
        EXPECT_LE(got.box.maxY(), windowH) << what;
        const Box source = fit.toWindow(control);
        EXPECT_NEAR(got.box.y, source.maxY(), std::max(2.0, ty)) << what << ": the arrow's tip is off the control's edge";
        EXPECT_GE(got.tipX, source.x) << what;
        EXPECT_LE(got.tipX, source.maxX()) << what;
    }

};

TEST_F(PopoverScaleEndToEndTest, SettingsAndBrowserGrowWithTheWindowAndARefitFollowsAResize) {
    const Box settings = barButton(headerViewController::kTagSettings);
    ASSERT_FALSE(settings.empty());
    Box settingsAtOne, browserAtOne;  // design points, from the scale-1 window
    for (const char* scale : {"1", "1.5", "2", "2.8"}) {
        const std::string what = std::string("scale ") + scale;
        const bool first = std::string(scale) == "1";
        const std::string id = start(scale);
        ASSERT_FALSE(id.empty()) << what << ": no window";
        // The first frames are drawn.
        const Picture panel = waitFor(id, [](const Picture& p) {
            return !p.pixels.empty() && std::any_of(p.pixels.begin(), p.pixels.end(), [](unsigned long px) { return px != 0; });
        });
        ASSERT_FALSE(panel.pixels.empty()) << what;
        const double w = panel.width, h = panel.height;
        EXPECT_NEAR(w, 1024 * std::atof(scale), 2) << what << ": the window's width";
        const Fit fit(w, h);

        const Found pop = open(id, fit, settings, panel);
        if (first) settingsAtOne = fit.toDesign(pop.box);
        expectScaled(pop, settingsAtOne, fit, w, h, settings, what + ", settings");
        closePopover(id, fit, panel);

        const Found browser = open(id, fit, kProgramBox, panel);
        if (first) browserAtOne = fit.toDesign(browser.box);
        expectScaled(browser, browserAtOne, fit, w, h, kProgramBox, what + ", program browser");

        if (first) {
            // The browser stays open while the window is made twice as large: it is fitted again.
            ASSERT_EQ(std::system((mEnv + "xdotool windowsize --sync " + id + " 2048 1536").c_str()), 0);
            const Picture resized = waitFor(id, [](const Picture& p) { return p.width == 2048 && p.height == 1536; });
            ASSERT_EQ(resized.width, 2048) << "the window was not resized";
            // What the browser covers in the new size: its grey against the panel drawn without it.
            std::this_thread::sleep_for(1s);  // the new size is drawn
            const Picture open = grab(id);
            closePopover(id, Fit(2048, 1536), open);
            const Picture without = waitFor(id, [&](const Picture& p) { return !findPopover(p, open).box.empty(); });
            const Found refit = findPopover(without, open);
            expectScaled(refit, browserAtOne, Fit(2048, 1536), 2048, 1536, kProgramBox, "browser after the resize");
        }
        quit();
    }
}

}  // namespace
