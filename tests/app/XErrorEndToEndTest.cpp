// X errors never end the program without saving. The real program under a private Xvfb display:
// its window destroyed by another client (as session tools and some window managers do) ends the
// run through the normal quit, the click before it saved; the X server killed under it ends the
// run with the edit saved and one line saying so. In a process of their own: the frame query falls
// back to no frame when the window manager destroys the window it was asked about, and the
// program's handlers report a failed request in one line and notice a destroyed window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/gfx/Image.h"
#include "platform/ui/sdl/FrameExtents.h"
#include "platform/ui/sdl/XErrors.h"
#include "programs/ProgramParameters.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PartsPoss.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XvfbDisplay.h"

#ifdef VELDRIN_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::onPath;

constexpr int kChorusSwitch = 79;

// The chorus switch of the program stored as the current one, or -1 when none is stored.
double storedChorus(const fs::path& config) {
    std::ifstream in(config / "defaults.json");
    if (!in) return -1;
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    if (settings.is_discarded() || !settings.contains("current_programParameter")) return -1;
    const auto bytes = platform::base64Decode(settings["current_programParameter"].get<std::string>());
    if (!bytes) return -1;
    const auto program = ProgramParameters::decodeRaw(bytes->data(), bytes->size());
    return program ? double(program->params[kChorusSwitch]) : -1;
}

// The chorus switch's middle on the tablet's Arp page in a window of the given size (the design
// canvas fitted and centred, the panel 44 points below the top); {-1, -1} when it is not found.
std::pair<int, int> chorusCentre(int width, int height) {
    const auto records = PartsPoss::getScreenParts(1, kChorusSwitch);
    if (records.empty()) return {-1, -1};
    const auto f = panel_layout::controlFrame(
        *records.front(), [](const std::string& name) { return platform::gfx::imageNamed(name).size(); });
    const double s = std::min(width / 1024.0, height / 768.0);
    const double ox = (width - 1024 * s) / 2, oy = (height - 768 * s) / 2;
    return {int(ox + s * f.midX()), int(oy + s * (44 + f.midY()))};
}

// Lines read from fd until its end (or until `limit` has passed).
std::vector<std::string> readLines(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        char c = 0;
        if (::read(fd, &c, 1) <= 0) break;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

#ifdef VELDRIN_HAVE_X11
// Destroys a window from a connection of the test's own (XDestroyWindow, as `xdotool
// windowclose` does); false when the display cannot be opened.
bool destroyWindow(const std::string& display, unsigned long id) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XDestroyWindow(d, ::Window(id));
    XSync(d, False);
    XCloseDisplay(d);
    XSetErrorHandler(previous);
    return true;
}

// The window's pixels in a 9 x 9 square around a point, as one number; 0 when they cannot be read.
uint64_t pixelsAround(const std::string& display, unsigned long id, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 0;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    uint64_t sum = 0;
    if (XImage* image = XGetImage(d, ::Window(id), std::max(0, x - 4), std::max(0, y - 4), 9, 9, AllPlanes, ZPixmap)) {
        for (int j = 0; j < 9; ++j)
            for (int i = 0; i < 9; ++i) sum = sum * 1000003u + XGetPixel(image, i, j);
        XDestroyImage(image);
    }
    XSync(d, False);
    XCloseDisplay(d);
    XSetErrorHandler(previous);
    return sum;
}
#endif

class XErrorEndToEndTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        prepare("xerror", {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"});
        if (IsSkipped()) return;
        ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    }

    // Starts veldrin on the display (its folders under mDir/user, the Arp page at scale 1) with
    // its standard output and error on mOutput; the window's id once it shows and stands still,
    // 0 when it does not.
    unsigned long start() {
        mVeldrin = vex_test::SpawnVeldrinOnDisplay(
            mProgram, {"--backend", "null", "--no-midi", "--layout", "tablet", "--scale", "1", "--page", "arp"}, mDisplay,
            mDir / "user" / "data", mDir / "user" / "config", &mOutput, true);
        if (mVeldrin <= 0) return 0;
        if (vex_test::WaitForLine(mOutput, "veldrin: window open").empty()) {
            ADD_FAILURE() << "the program did not report its window open";
            return 0;
        }
        const std::string id = vex_test::FindVeldrinWindow(mDisplay, mVeldrin);
        if (id.empty()) return 0;
        const vex_test::FramedWindow still = vex_test::WaitUntilStill(mDisplay, id, false);
        if (!still.valid) return 0;
        mSize = {still.width, still.height};
        return std::stoul(id);
    }

    // One click with the button held 150 ms on the chorus switch; returns once the switch has
    // been drawn anew (a busy machine can take a while to get to it).
    void clickChorus(unsigned long id) {
#ifdef VELDRIN_HAVE_X11
        const auto [x, y] = chorusCentre(mSize.first, mSize.second);
        ASSERT_GT(x, 0) << "the Arp page has the chorus switch";
        const uint64_t before = pixelsAround(mDisplay, id, x, y);
        ASSERT_EQ(std::system((mEnv + "xdotool mousemove --window " + std::to_string(id) + " " + std::to_string(x) +
                               " " + std::to_string(y) + " mousedown 1 sleep 0.15 mouseup 1")
                                  .c_str()),
                  0);
        for (int i = 0; i < 100 && pixelsAround(mDisplay, id, x, y) == before; ++i) std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(300ms);
#else
        (void)id;
#endif
    }

    // Waits for the program to end by itself; its exit status, or -1 when it did not end in time
    // or not by exiting. The rest of its output goes to *rest.
    int waitEnd(std::vector<std::string>* rest) {
        *rest = readLines(mOutput, 20000ms);
        int status = 0;
        const bool exited = vex_test::WaitExit(mVeldrin, 10000ms, &status);
        if (!exited) vex_test::Finish(mVeldrin);
        mVeldrin = -1;
        ::close(mOutput);
        mOutput = -1;
        return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends the program as a logout would; its exit status.
    int quit() {
        ::kill(mVeldrin, SIGTERM);
        std::vector<std::string> rest;
        return waitEnd(&rest);
    }

    std::string joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }

    std::pair<int, int> mSize{0, 0};
};

// Under openbox: a first start whose window is destroyed from outside still leaves its program
// in a fresh settings file; a click on the chorus switch followed by the window's destruction is
// saved, the exit status is 0, and the next start has the edit.
TEST_F(XErrorEndToEndTest, AWindowDestroyedFromOutsideQuitsThroughTheNormalPathAndSaves) {
#ifdef VELDRIN_HAVE_X11
    ASSERT_TRUE(startOpenbox()) << "openbox did not start";
    const fs::path config = mDir / "user" / "config";
    std::vector<std::string> rest;

    unsigned long id = start();
    ASSERT_NE(id, 0u) << "no window";
    ASSERT_TRUE(destroyWindow(mDisplay, id));
    EXPECT_EQ(waitEnd(&rest), 0) << joined(rest);
    EXPECT_NE(joined(rest).find("veldrin: the window was destroyed by another program"), std::string::npos)
        << joined(rest);
    const double before = storedChorus(config);
    ASSERT_GE(before, 0.0) << "the fresh settings file holds the program";

    id = start();
    ASSERT_NE(id, 0u) << "no window at the second start";
    clickChorus(id);
    ASSERT_TRUE(destroyWindow(mDisplay, id));
    EXPECT_EQ(waitEnd(&rest), 0) << joined(rest);
    EXPECT_EQ(joined(rest).find("X Error"), std::string::npos) << joined(rest);
    EXPECT_NEAR(storedChorus(config), 1.0 - before, 1e-6) << "the click before the window went was saved";

    ASSERT_NE(start(), 0u) << "no window at the third start";
    EXPECT_EQ(quit(), 0);
    EXPECT_NEAR(storedChorus(config), 1.0 - before, 1e-6) << "the next start had the edit";
#endif
}

// The X server killed under a running program: the click before it is saved, and the program
// says so in one line and exits with 0.
TEST_F(XErrorEndToEndTest, ALostDisplaySavesTheEditAndSaysSoInOneLine) {
#ifdef VELDRIN_HAVE_X11
    const fs::path config = mDir / "user" / "config";
    ASSERT_NE(start(), 0u) << "no window";
    ASSERT_EQ(quit(), 0);
    const double before = storedChorus(config);
    ASSERT_GE(before, 0.0) << "the first run saved its program";

    const unsigned long id = start();
    ASSERT_NE(id, 0u) << "no window at the second start";
    clickChorus(id);
    ::kill(mXvfb, SIGKILL);
    ::waitpid(mXvfb, nullptr, 0);
    mXvfb = -1;
    std::vector<std::string> rest;
    EXPECT_EQ(waitEnd(&rest), 0) << joined(rest);
    ASSERT_EQ(rest.size(), 1u) << joined(rest);
    EXPECT_EQ(rest[0].rfind("veldrin: lost the connection to the display", 0), 0u) << rest[0];
    EXPECT_NEAR(storedChorus(config), 1.0 - before, 1e-6) << "the click before the display went was saved";
#endif
}

// Runs `body` in a child process and returns its exit status (the body's result; a check that
// fails returns its line number). An X error that ends the child shows as a status of its own.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

#define CHILD_CHECK(cond)                           \
    do {                                            \
        if (!(cond)) return __LINE__ % 200 + 2;     \
    } while (0)

#ifdef VELDRIN_HAVE_X11
// A window manager of the test's making on `display`: it announces _NET_REQUEST_FRAME_EXTENTS
// and answers each request by setting the window's extents to 1, 2, 3, 4 (left, right, top,
// bottom); with `destroy` it then destroys the window at once, while holding the server, so
// that the asker's next request about it fails. Runs until it is ended; -1 when it did not come up.
pid_t startFrameAnswerer(const std::string& display, bool destroy) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        Display* d = XOpenDisplay(display.c_str());
        if (!d) ::_exit(1);
        const ::Window root = DefaultRootWindow(d);
        const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
        const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&request), 1);
        XSelectInput(d, root, SubstructureNotifyMask);
        XSync(d, False);
        (void)!::write(ready[1], "1", 1);
        ::close(ready[1]);
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != ClientMessage || e.xclient.message_type != request) continue;
            const long values[4] = {1, 2, 3, 4};
            if (destroy) XGrabServer(d);
            XChangeProperty(d, e.xclient.window, extents, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(values), 4);
            if (destroy) {
                XDestroyWindow(d, e.xclient.window);
                XUngrabServer(d);
            }
            XSync(d, False);
        }
    }
    ::close(ready[1]);
    char c = 0;
    const bool up = pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!up && pid > 0) vex_test::Finish(pid);
    return up ? pid : -1;
}
#endif

// The handlers' own tests, each in a process of its own, on a private Xvfb display.
class XErrorHandling : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(vex_test::StartXvfb(&display, &xvfb)) << "Xvfb did not start";
    }
    void TearDown() override {
        if (xvfb > 0) vex_test::Finish(xvfb);
    }
    std::string display;
    pid_t xvfb = -1;
};

TEST_F(XErrorHandling, TheFrameQueryFallsBackToNoFrameWhenItsWindowIsDestroyed) {
#ifdef VELDRIN_HAVE_X11
    struct Case {
        bool destroy;
        bool framed;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        const pid_t answerer = startFrameAnswerer(display, c.destroy);
        ASSERT_GT(answerer, 0);
        const int status = inChild([&] {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::unsetenv("SDL_VIDEODRIVER");
            const auto frame = platform::ui::sdl::askFrameExtents();
            CHILD_CHECK(frame.has_value() == c.framed);
            if (frame) {
                CHILD_CHECK(frame->left == 1 && frame->right == 2 && frame->top == 3 && frame->bottom == 4);
            }
            return 0;
        });
        vex_test::Finish(answerer);
        EXPECT_EQ(status, 0) << (c.destroy ? "window destroyed" : "answered") << " (1: an X error ended the process)";
    }
#endif
}

// A failed request is reported in one line and the program goes on; errors about the program's
// window once it was destroyed mark it gone and are not reported.
TEST_F(XErrorHandling, AFailedRequestIsReportedInOneLineAndADestroyedWindowIsNoticed) {
#ifdef VELDRIN_HAVE_X11
    const fs::path log = fs::temp_directory_path() / ("veldrin-xerror-log-" + std::to_string(::getpid()));
    const int status = inChild([&] {
        namespace sdl = platform::ui::sdl;
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        CHILD_CHECK(fd >= 0 && ::dup2(fd, 2) == 2);
        sdl::installXErrorHandlers();
        Display* d = XOpenDisplay(display.c_str());
        CHILD_CHECK(d != nullptr);
        // No such window.
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, ::Window(0x3ffffff), XA_WM_NAME, 0, 1, False, AnyPropertyType, &type, &format, &items,
                           &after, &data);
        XSync(d, False);
        CHILD_CHECK(sdl::xErrorsReported() == 1);
        // The program's window, destroyed by someone else: noticed, not reported.
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
        sdl::watchXWindow(w);
        XDestroyWindow(d, w);
        XSync(d, False);
        CHILD_CHECK(!sdl::xWindowGone());
        XMapWindow(d, w);
        XSync(d, False);
        CHILD_CHECK(sdl::xWindowGone());
        CHILD_CHECK(sdl::xErrorsReported() == 1);
        sdl::watchXWindow(0);
        XCloseDisplay(d);
        return 0;
    });
    EXPECT_EQ(status, 0) << "(1: an X error ended the process)";
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("BadWindow"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("request 20 (X_GetProperty)"), std::string::npos) << lines[0];
#endif
}

}  // namespace
