// The real program in a real window: veldrin runs under a private Xvfb server with a note playing;
// the mouse drags the panel's filter cutoff fader (xdotool); the cutoff is saved on a clean quit
// and is still there after a restart, and the window shows a picture, not a blank screen. Also
// the --screenshot and headless start-up paths.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/gfx/Image.h"
#include "programs/ProgramParameters.h"
#include "ui/controls/JRVFader.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PartsPoss.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/XvfbDisplay.h"

#ifdef VELDRIN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::onPath;

// A parameter of the program stored as the current one, or -1.
double storedParameter(const fs::path& config, int id) {
    std::ifstream in(config / "defaults.json");
    if (!in) return -1;
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    if (settings.is_discarded() || !settings.contains("current_programParameter")) return -1;
    const auto bytes = platform::base64Decode(settings["current_programParameter"].get<std::string>());
    if (!bytes) return -1;
    const auto program = ProgramParameters::decodeRaw(bytes->data(), bytes->size());
    return program ? double(program->params[id]) : -1;
}

struct Point2 {
    double x, y;
};

class WindowEndToEndTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override {
        prepare("window", {});
    }

    // Starts veldrin in a window on the Xvfb display with the given extra arguments, runs `act`
    // (display environment prefix, window id) once the window shows, then quits it cleanly.
    // False when it did not come up or did not exit with 0.
    // Without `fixedSize` the window opens as a user's would: at its last size, else as large as
    // the display allows.
    bool runWindow(const std::vector<std::string>& extra,
                   const std::function<void(const std::string&, const std::string&)>& act, bool fixedSize = true) {
        std::vector<std::string> args{"--backend", "null", "--no-midi", "--layout", "tablet"};
        if (fixedSize) args.insert(args.end(), {"--scale", "1"});
        args.insert(args.end(), extra.begin(), extra.end());
        mVeldrin = vex_test::SpawnVeldrinOnDisplay(mProgram, args, mDisplay, mDir / "window" / "data",
                                                   mDir / "window" / "config", &mOutput);
        if (mVeldrin <= 0) return false;
        const std::string open = vex_test::WaitForLine(mOutput, "veldrin: window open");
        if (open.empty()) {
            ADD_FAILURE() << "the program did not report its window open";
            return false;
        }
        const std::string env = "DISPLAY=" + mDisplay + " ";
        // Bounded: a window that never shows fails the run instead of holding the test.
        const std::string id = vex_test::FindVeldrinWindow(mDisplay);
        if (id.empty()) {
            ADD_FAILURE() << "no window named Veldrin on " << mDisplay << " (" << open << ")";
            return false;
        }
        std::this_thread::sleep_for(500ms);  // the first frames are drawn
        if (act) act(env, id);
        int status = 0;
        const bool clean = vex_test::QuitVeldrin(&mVeldrin, &mOutput, &status);
        EXPECT_TRUE(clean) << "the program did not end cleanly on SIGTERM (status " << status << ")";
        return clean;
    }

    // What the window shows is a picture: many colours, not one.
    void expectPicture(const std::string& id) {
#ifdef VELDRIN_HAVE_X11
        if (Display* d = XOpenDisplay(mDisplay.c_str())) {
            XWindowAttributes attrs;
            const Window w = Window(std::stoul(id));
            ASSERT_TRUE(XGetWindowAttributes(d, w, &attrs));
            XImage* image = XGetImage(d, w, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            std::set<unsigned long> colours;
            for (int y = 0; y < attrs.height; y += 7)
                for (int x = 0; x < attrs.width; x += 7) colours.insert(XGetPixel(image, x, y));
            XDestroyImage(image);
            XCloseDisplay(d);
            EXPECT_GT(colours.size(), 50u) << "the window looks blank";
        } else {
            ADD_FAILURE() << "cannot open the display " << mDisplay;
        }
#else
        (void)id;
#endif
    }

    // The window's size as X reports it, {-1, -1} when it cannot be read.
    static Point2 windowSize(const std::string& env, const std::string& id) {
        const std::string shell = CommandOutput(env + "xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
        const auto value = [&](const std::string& key) {
            const std::size_t at = shell.find(key + "=");
            return at == std::string::npos ? -1.0 : std::atof(shell.c_str() + at + key.size() + 1);
        };
        return {value("WIDTH"), value("HEIGHT")};
    }

    // Whether the window's pixels at the points are lit (not the black around the canvas), in
    // *lit; false when the window cannot be read.
    bool litAt(const std::string& id, const std::vector<Point2>& points, std::vector<bool>* lit) {
#ifdef VELDRIN_HAVE_X11
        Display* d = XOpenDisplay(mDisplay.c_str());
        if (!d) return false;
        XWindowAttributes attrs;
        const Window w = Window(std::stoul(id));
        bool ok = XGetWindowAttributes(d, w, &attrs);
        XImage* image = ok ? XGetImage(d, w, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap)
                           : nullptr;
        if (image) {
            for (const Point2& p : points) {
                const unsigned long px = XGetPixel(image, int(p.x), int(p.y));
                lit->push_back(((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff) > 12);
            }
            XDestroyImage(image);
        }
        XCloseDisplay(d);
        return image != nullptr;
#else
        (void)id;
        (void)points;
        (void)lit;
        return false;
#endif
    }

    void setEnvironment(const std::string& home) {
        ::setenv("VELDRIN_DATA_HOME", (mDir / home / "data").c_str(), 1);
        ::setenv("VELDRIN_CONFIG_HOME", (mDir / home / "config").c_str(), 1);
    }
    void clearEnvironment() {
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
    }

};

// A standard MIDI file holding one long note (a few minutes).
void writeLongNote(const fs::path& file) {
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,              // format 0, 96 ticks a beat
        'M', 'T', 'r', 'k', 0, 0, 0, 14,                                  //
        0x00, 0x90, 60, 100,                                              // note on
        0x83, 0xE1, 0x00, 0x80, 60, 0,                                    // 61440 ticks later: off
        0x00, 0xFF, 0x2F, 0x00};                                          // end of track
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The filter cutoff fader's middle in window points (tablet layout at scale 1: the panel starts
// 44 points down, below the top bar).
Point2 cutoffFaderCentre() {
    const auto records = PartsPoss::getScreenParts(0, 41);
    if (records.empty()) return {-1, -1};
    const PartsPoss& r = *records.front();
    JRVFader probe({0, 0, 30, 83}, {r.images().front().text()});
    return {r.x() + probe.bounds().width() / 2, 44 + r.y() + probe.bounds().height() / 2};
}

TEST_F(WindowEndToEndTest, DraggingTheCutoffFaderWhileANotePlaysIsSavedAndRestored) {
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    const Point2 fader = cutoffFaderCentre();
    ASSERT_GT(fader.x, 0) << "the Synth page has a cutoff fader";
    const fs::path song = mDir / "long-note.mid";
    writeLongNote(song);
    const fs::path config = mDir / "window" / "config";

    // First run: the program's own cutoff is saved as it is.
    ASSERT_TRUE(runWindow({}, nullptr));
    const double before = storedParameter(config, 41);
    ASSERT_GE(before, 0.0) << "the first run saved its program";
    // Second run, a note playing: drag the fader 30 points up (down when it is near the top).
    const int dy = before > 0.8 ? 30 : -30;
    ASSERT_TRUE(runWindow({"--midi-file", song.string()}, [&](const std::string& env, const std::string& id) {
        const std::string move = env + "xdotool mousemove --window " + id + " ";
        const auto at = [&](double y) { return std::to_string(int(fader.x)) + " " + std::to_string(int(y)); };
        ASSERT_EQ(std::system((move + at(fader.y)).c_str()), 0);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(std::system((env + "xdotool mousedown 1").c_str()), 0);
        for (int step = 1; step <= 10; ++step) {
            std::this_thread::sleep_for(40ms);
            ASSERT_EQ(std::system((move + at(fader.y + dy * step / 10.0)).c_str()), 0);
        }
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(std::system((env + "xdotool mouseup 1").c_str()), 0);
        std::this_thread::sleep_for(300ms);
        expectPicture(id);
    }));
    const double after = storedParameter(config, 41);
    if (dy < 0) {
        EXPECT_GT(after, before + 0.01) << "dragging up raised the saved cutoff";
    } else {
        EXPECT_LT(after, before - 0.01) << "dragging down lowered the saved cutoff";
    }
    // Third run: the edit buffer brings the new cutoff back, and it is saved again unchanged.
    ASSERT_TRUE(runWindow({}, nullptr));
    EXPECT_NEAR(storedParameter(config, 41), after, 1e-6);
}

// Where a tablet-layout record's control has its middle in a window of the given size: the
// design canvas fitted to the window (one scale, centred), the panel 44 points below the top.
Point2 controlCentre(int screen, int id, Point2 window) {
    const auto records = PartsPoss::getScreenParts(screen, id);
    if (records.empty()) return {-1, -1};
    const auto f = panel_layout::controlFrame(
        *records.front(), [](const std::string& name) { return platform::gfx::imageNamed(name).size(); });
    const double s = std::min(window.x / 1024, window.y / 768);
    const double ox = (window.x - 1024 * s) / 2, oy = (window.y - 768 * s) / 2;
    return {ox + s * f.midX(), oy + s * (44 + f.midY())};
}

// The user's way: the first window fills the display (a 1280 x 900 Xvfb screen, no desktop
// panels: 1200 x 900 at the canvas's proportions); a click with the button held 150 ms switches
// the chorus on (off when the program has it on); the window made smaller shows the whole panel
// scaled down, centred between black bars; the next start opens at that size, the chorus as the
// click left it.
TEST_F(WindowEndToEndTest, AClickSwitchesTheChorusAndTheResizedWindowComesBackAtItsSize) {
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    const fs::path config = mDir / "window" / "config";
    constexpr int kChorusSwitch = 79;
    // A first start: the window fills the display, and the program's chorus setting is saved as
    // it is.
    ASSERT_TRUE(runWindow({}, [&](const std::string& env, const std::string& id) {
        const Point2 size = windowSize(env, id);
        EXPECT_EQ(size.x, 1200);
        EXPECT_EQ(size.y, 900);
    }, false));
    const double before = storedParameter(config, kChorusSwitch);
    ASSERT_GE(before, 0.0) << "the first run saved its program";
    ASSERT_TRUE(runWindow({"--page", "arp"}, [&](const std::string& env, const std::string& id) {
        const Point2 size = windowSize(env, id);
        EXPECT_EQ(size.x, 1200);
        EXPECT_EQ(size.y, 900);
        const Point2 chorus = controlCentre(1, kChorusSwitch, size);
        ASSERT_GT(chorus.x, 0) << "the Arp page has the chorus switch";
        const std::string at = std::to_string(int(chorus.x)) + " " + std::to_string(int(chorus.y));
        // One click, the button held 150 ms.
        ASSERT_EQ(std::system((env + "xdotool mousemove --window " + id + " " + at + " mousedown 1 sleep 0.15 mouseup 1").c_str()), 0);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(std::system((env + "xdotool windowsize --sync " + id + " 900 600").c_str()), 0);
        EXPECT_EQ(windowSize(env, id).x, 900);
        // 900 x 600 holds the canvas at 600 / 768: 800 x 600, 50 points in from each side. The
        // new size is drawn once the program gets to it: the picture is read until it shows
        // (a busy machine can take seconds), then checked.
        const double s = 600.0 / 768, ox = 50;
        const std::vector<Point2> points{{ox + 3, 44 * s + 3}, {ox + 800 - 4, 44 * s + 3}, {ox + 3, 574 * s - 4},
                                         {ox + 800 - 4, 574 * s - 4}, {ox + 3, 597}, {ox + 800 - 4, 597}, {25, 300}, {875, 300}};
        const std::vector<bool> drawn{true, true, true, true, true, true, false, false};
        std::vector<bool> lit;
        bool read = false;
        for (int attempt = 0; attempt < 75; ++attempt) {
            std::this_thread::sleep_for(200ms);
            lit.clear();
            read = litAt(id, points, &lit);
            if (!read || lit == drawn) break;
        }
        if (read) {
            for (int i = 0; i < 6; ++i) EXPECT_TRUE(lit[i]) << "corner " << i << " of the panel and keyboard is drawn";
            EXPECT_FALSE(lit[6]) << "black bar on the left";
            EXPECT_FALSE(lit[7]) << "black bar on the right";
        }
        expectPicture(id);
    }, false));
    const double after = 1.0 - before;  // on, or off when the program had it on
    EXPECT_NEAR(storedParameter(config, kChorusSwitch), after, 1e-6) << "the click switched the chorus";
    // The restart comes back at the new size.
    ASSERT_TRUE(runWindow({}, [&](const std::string& env, const std::string& id) {
        const Point2 size = windowSize(env, id);
        EXPECT_EQ(size.x, 900);
        EXPECT_EQ(size.y, 600);
    }, false));
    EXPECT_NEAR(storedParameter(config, kChorusSwitch), after, 1e-6);
}

TEST_F(WindowEndToEndTest, ScreenshotAndHeadlessStartWithoutADisplay) {
    const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string savedWayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    setEnvironment("shot");
    const fs::path png = mDir / "screen.png";
    // No audio or MIDI options: a screenshot opens no audio device and no MIDI port by itself.
    const std::string command = "'" + mProgram.string() + "' --screenshot '" + png.string() +
                                "' --scale 2 > '" + (mDir / "log.txt").string() + "' 2> '" +
                                (mDir / "errors.txt").string() + "'";
    const int rc = std::system(command.c_str());
    // Without a display and without --screenshot: headless, said in one line, and still running.
    int out = -1;
    const pid_t headless = vex_test::SpawnReadingOutput({mProgram.string(), "--backend", "null", "--no-midi"}, &out);
    clearEnvironment();
    if (!savedDisplay.empty()) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (!savedWayland.empty()) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    EXPECT_EQ(rc, 0);
    const platform::gfx::Image image = platform::gfx::Image::readPng(png.string(), 2.0);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(image.pixelWidth(), 2048);
    EXPECT_EQ(image.pixelHeight(), 1536);
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < image.pixelHeight(); y += 17)
        for (int x = 0; x < image.pixelWidth(); x += 17) {
            const auto c = image.pixel(x, y);
            colours.insert({int(c.red * 255), int(c.green * 255), int(c.blue * 255)});
        }
    EXPECT_GT(colours.size(), 50u);
    // It says one thing: which file it wrote (standard error holds only the sanitizers' reports).
    std::ifstream log(mDir / "log.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"veldrin: wrote the screenshot " + png.string()});

    ASSERT_GT(headless, 0);
    EXPECT_FALSE(vex_test::WaitForLine(out, "veldrin: no display").empty());
    vex_test::Finish(headless);
    ::close(out);
}

}  // namespace
