#pragma once
// Pop-overs of the real program as a player sees them: veldrin in a window on a private Xvfb
// display with openbox, clicked with xdotool, and the window grabbed to find where a pop-over's
// grey newly shows and where its arrow points. Include it after the program's own headers (it
// brings in Xlib, whose macros clash with some of their names).

#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XvfbDisplay.h"

#include "tests/support/WindowPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vex_test {

// The pop-overs' own grey (33/255), which the panel behind never shows where they open.
constexpr unsigned long kPopoverGrey = 0x212121;

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
};

// Where a design canvas (the tablet's unless given) lies in a window of the given size: the
// scale and the centring offsets.
struct CanvasFit {
    double scale = 1, ox = 0, oy = 0;
    explicit CanvasFit(double w, double h, double canvasW = 1024, double canvasH = 768) {
        scale = std::min(w / canvasW, h / canvasH);
        ox = (w - canvasW * scale) / 2;
        oy = (h - canvasH * scale) / 2;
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
// the grey in its first and in its last rows, where the arrow's tip is when it points up or down.
struct FoundPopover {
    Box box;
    double tipX = -1;        // in the first rows
    double bottomTipX = -1;  // in the last rows
    double bottomY = -1;     // the last row with grey, plus one
};

inline FoundPopover FindPopover(const Picture& before, const Picture& after) {
    FoundPopover f;
    if (before.width != after.width || before.height != after.height || after.pixels.empty()) return f;
    const auto isNew = [&](int x, int y) { return after.at(x, y) == kPopoverGrey && before.at(x, y) != kPopoverGrey; };
    std::vector<int> rows(size_t(after.height), 0), cols(size_t(after.width), 0);
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (isNew(x, y)) {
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
    f.bottomY = bottom + 1;
    const auto middle = [&](int from, int to) {
        double sum = 0;
        int n = 0;
        for (int y = std::max(0, from); y < std::min(after.height, to); ++y)
            for (int x = left; x <= right; ++x)
                if (isNew(x, y)) {
                    sum += x;
                    ++n;
                }
        return n > 0 ? sum / n + 0.5 : -1.0;
    };
    f.tipX = middle(top, top + 3);
    f.bottomTipX = middle(bottom - 2, bottom + 1);
    return f;
}

// A test of the program's pop-overs in its real window: its own display and window manager,
// veldrin started in a layout at a scale, clicks and grabs of its window.
class PopoverWindowTest : public VeldrinDisplayTest {
protected:
    // Starts veldrin in `layout` with its window at `scale` times the layout's size, with its own
    // settings (no window size is kept from the start before); its window id, or empty.
    std::string start(const std::string& layout, const std::string& scale) {
        mVeldrin = SpawnVeldrinOnDisplay(mProgram, {"--backend", "null", "--no-midi", "--layout", layout, "--scale", scale},
                                         mDisplay, mDir / "data", mDir / ("config-" + layout + "-" + scale), &mOutput);
        if (mVeldrin <= 0 || WaitForLine(mOutput, "veldrin: window open").empty()) return {};
        return FindVeldrinWindow(mDisplay);
    }
    void quit() {
        if (mVeldrin <= 0) return;
        int status = 0;
        EXPECT_TRUE(QuitVeldrin(&mVeldrin, &mOutput, &status)) << "the program did not end cleanly";
    }

    void click(const std::string& id, double x, double y) {
        const std::string at = std::to_string(int(std::lround(x))) + " " + std::to_string(int(std::lround(y)));
        ASSERT_EQ(std::system((mEnv + "xdotool mousemove --window " + id + " " + at + " mousedown 1 sleep 0.1 mouseup 1").c_str()), 0);
    }
    void clickDesign(const std::string& id, const CanvasFit& fit, const Box& design) {
        const Box w = fit.toWindow(design);
        click(id, w.x + w.width / 2, w.y + w.height / 2);
    }
    // Resizes the window and waits until it is drawn at the new size.
    Picture resize(const std::string& id, int width, int height) {
        EXPECT_EQ(std::system((mEnv + "xdotool windowsize --sync " + id + " " + std::to_string(width) + " " +
                               std::to_string(height)).c_str()), 0);
        Picture p = waitFor(id, [&](const Picture& pic) { return pic.width == width && pic.height == height; });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the new size is drawn
        return p;
    }

    Picture grab(const std::string& id) {
        Picture pic;
        GrabWindowPixels(mDisplay, id, &pic.width, &pic.height, &pic.pixels);
        return pic;
    }
    // The first picture the program drew (not all black).
    Picture firstFrames(const std::string& id) {
        return waitFor(id, [](const Picture& p) {
            return !p.pixels.empty() && std::any_of(p.pixels.begin(), p.pixels.end(), [](unsigned long px) { return px != 0; });
        });
    }

    // The panel keeps drawing (lamps, meters), so a wait is for what matters: the window grabbed
    // until `done` holds for a picture (a busy machine can take seconds to draw a new size or a
    // fade); the last picture.
    Picture waitFor(const std::string& id, const std::function<bool(const Picture&)>& done) {
        Picture pic;
        for (int attempt = 0; attempt < 80; ++attempt) {
            pic = grab(id);
            if (done(pic)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return pic;
    }
    // The pop-over over `panel` once the same box is found in two pictures in a row (its fade-in
    // is over); empty when it does not show.
    FoundPopover waitForPopover(const std::string& id, const Picture& panel) {
        FoundPopover last, now;
        waitFor(id, [&](const Picture& p) {
            now = FindPopover(panel, p);
            const bool same = !now.box.empty() && now.box.x == last.box.x && now.box.y == last.box.y &&
                              now.box.width == last.box.width && now.box.height == last.box.height;
            last = now;
            return same;
        });
        return now;
    }
    // Opens a pop-over with a click at a design rectangle; what it covers, in window pixels.
    FoundPopover open(const std::string& id, const CanvasFit& fit, const Box& control, const Picture& panel) {
        clickDesign(id, fit, control);
        return waitForPopover(id, panel);
    }
    // A touch on the top bar's bare corner closes what is open; waits until the panel shows again.
    void closePopover(const std::string& id, const CanvasFit& fit, const Picture& panel) {
        click(id, fit.ox + 2 * fit.scale, fit.oy + 2 * fit.scale);
        waitFor(id, [&](const Picture& p) { return FindPopover(panel, p).box.empty(); });
    }
    // What an open pop-over covers: its grey against the window drawn once it is closed.
    FoundPopover closeAndFind(const std::string& id, const CanvasFit& fit) {
        const Picture open = grab(id);
        closePopover(id, fit, open);
        const Picture without = waitFor(id, [&](const Picture& p) { return !FindPopover(p, open).box.empty(); });
        return FindPopover(without, open);
    }
};

}  // namespace vex_test
