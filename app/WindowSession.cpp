#include "app/WindowSession.h"

#include "app/WindowLifeCycle.h"
#include "app/WindowAlerts.h"
#include "app/WindowPlacement.h"

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/KitDemoScreen.h"
#include "platform/files/FileSystem.h"
#include "platform/gfx/Image.h"
#include "platform/memory/AddressSpaceLimit.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/FrameExtents.h"
#include "platform/ui/sdl/SdlWindow.h"
#include "platform/ui/sdl/XErrors.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3ApplicationPaths.h"
#include "ui/panel/PanelSkin.h"
#include "ui/panel/ViewController.h"
#include "ui/panel/bodyInnerView.h"
#include "ui/panel/bodyViewController.h"
#include "ui/performance/PerformanceSurfaceInstall.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace window {

using namespace platform::ui;

#ifndef VELDRIN_VERSION
#define VELDRIN_VERSION "0.0.0"
#endif

namespace {

// The page tag --page asks for on this device (-1 when none is asked for).
int firstPageTag(const WindowOptions& o) {
    int tag = pageTagForName(o.page);
    // The tablet shows the filter on its Synth page and the effects on its Arp page.
    if (isPadIdiom() && tag == 9) tag = 8;
    if (isPadIdiom() && tag == 10) tag = 11;
    return tag;
}

// The largest pictures of the first screen (the page's background, the keyboard strip's) take
// longer to read than the rest of the start-up to the first frame: they are read on threads of
// their own while the screen is built and the window opens.
void prefetchFirstScreen(const WindowOptions& o) {
    if (o.kitDemo) return;
    const bool pad = isPadIdiom();
    const int tag = firstPageTag(o);
    const int screen = bodyViewController::screenForPage(tag < 0 ? 8 : tag, pad);
    const int skin = panel_skin::programSkin();
    std::vector<std::string> names{bodyInnerView::backgroundName(screen, skin)};
    if (const std::string layer = bodyInnerView::layerName(screen, skin); !layer.empty()) names.push_back(layer);
    if (pad) names.push_back("Veldrin_Keyboard_Background");
    platform::gfx::prefetchImages(names);
}

// Shows the page asked for with --page (the panel and its page switcher both follow the notice).
void showPage(const WindowOptions& o) {
    const int tag = firstPageTag(o);
    if (tag < 0) return;
    platform::UserInfo info;
    info.set("page", tag);
    platform::NotificationCenter::defaultCenter().post("NotificationOfChangePage", nullptr, info);
}

void chooseScreen(const WindowOptions& o, Size size, double imageScale) {
    Screen screen = o.layout == "phone" ? Screen::phone(1) : Screen::tablet(1);
    if (size.width > 0 && size.height > 0) screen.size = size;
    Screen::setMain(screen);
    platform::gfx::setPreferredImageScale(imageScale);
    // The program's name and version as the information screen shows them, and the interface's
    // texts from the resource folder (a missing file leaves every key showing itself).
    Application& app = Application::shared();
    app.setInfoValue("CFBundleDisplayName", "Veldrin");
    app.setInfoValue("CFBundleShortVersionString", VELDRIN_VERSION);
    LocalizedStrings::shared().loadStringsFile(
        std::filesystem::path(Y3ApplicationPaths::bundleResourceDirectory()) / "Localizable.strings");
}

// The window's last place and size, kept in the program's settings: the place of its frame as
// the window manager showed it ("frame_place"; a record without it holds the inside's place)
// and the size of its inside.
constexpr const char* kWindowFrameKey = "window_frame";
// Address space the window takes beyond what the program holds before it opens (measured about
// 70-90 MB: the font libraries' set-up and threads, the window's bitmaps), with some room.
constexpr uint64_t kWindowAddressSpace = uint64_t{96} << 20;

void saveGeometry(const sdl::SdlWindow::Geometry& g) {
    if (g.width < kMinimumWidth || g.height < kMinimumHeight) return;
    platform::UserDefaults::standard().setObject(kWindowFrameKey, {{"x", g.x},
                                                                   {"y", g.y},
                                                                   {"width", g.width},
                                                                   {"height", g.height},
                                                                   {"maximised", g.maximised},
                                                                   {"frame_place", true}});
}

// The usable area (the desktop's panels left free) of the display that shows the most of the
// rectangle; false when the rectangle is not seen on any display (at least 64 x 64 of it).
bool usableAreaShowing(const SDL_Rect& r, Area* area) {
    int best = 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect usable, seen;
        if (SDL_GetDisplayUsableBounds(i, &usable) == 0 && SDL_IntersectRect(&r, &usable, &seen) && seen.w >= 64 &&
            seen.h >= 64 && seen.w * seen.h > best) {
            best = seen.w * seen.h;
            *area = {usable.x, usable.y, usable.w, usable.h};
        }
    }
    return best > 0;
}

// The stored place and size when they are sound and the window would still be seen on one of
// the displays (a display may have gone since), fitted with its frame into the usable area of the
// display that shows most of it; else nothing.
std::optional<sdl::SdlWindow::Geometry> storedGeometry(const sdl::FrameExtents& frame) {
    const nlohmann::json j = platform::UserDefaults::standard().objectForKey(kWindowFrameKey);
    if (!j.is_object()) return std::nullopt;
    sdl::SdlWindow::Geometry g;
    for (auto [key, field] : {std::pair{"x", &g.x}, {"y", &g.y}, {"width", &g.width}, {"height", &g.height}}) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        const int64_t v = it->get<int64_t>();
        if (v < -100000 || v > 100000) return std::nullopt;
        *field = int(v);
    }
    const auto max = j.find("maximised");
    g.maximised = max != j.end() && max->is_boolean() && max->get<bool>();
    if (g.width < kMinimumWidth || g.height < kMinimumHeight || g.width > 16384 || g.height > 16384) return std::nullopt;
    // A record from before the frame's place was kept holds the inside's.
    const auto framePlace = j.find("frame_place");
    if (framePlace == j.end() || !framePlace->is_boolean() || !framePlace->get<bool>()) {
        g.x -= frame.left;
        g.y -= frame.top;
    }
    const SDL_Rect framed{g.x, g.y, g.width + frame.width(), g.height + frame.height()};
    Area area;
    if (!usableAreaShowing(framed, &area)) return std::nullopt;
    fitInto(g, frame, area);
    return g;
}

// The usable area of the first display (the desktop's panels left free), when SDL tells it.
std::optional<Area> firstUsableArea() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return std::nullopt;
    return Area{usable.x, usable.y, usable.w, usable.h};
}

// Where the first window opens: without --scale where it was last time; else, with --scale, the
// layout's screen times the scale as far as the display's usable area (the desktop's panels
// stay free) allows it together with the window manager's frame, and without it the largest
// window of the layout's proportions that fits so; either centred in that area. `video`:
// whether the display is open to ask.
sdl::SdlWindow::Geometry firstGeometry(const WindowOptions& o, Size layout, bool video, bool* centred) {
    sdl::SdlWindow::Geometry g;
    *centred = true;
    g.width = int(std::lround(layout.width * (o.scale > 0 ? o.scale : 1.0)));
    g.height = int(std::lround(layout.height * (o.scale > 0 ? o.scale : 1.0)));
    if (!video) return g;
    // Without an answer from a window manager the frame is taken as none; the window manager
    // still moves a window it framed to where it was asked to be.
    const sdl::FrameExtents frame = sdl::askFrameExtents().value_or(sdl::FrameExtents{});
    if (o.scale <= 0) {
        if (auto stored = storedGeometry(frame)) {
            *centred = false;
            return *stored;
        }
    }
    if (const std::optional<Area> usable = firstUsableArea()) {
        g = firstWindowIn(layout.width, layout.height, o.scale, frame, *usable);
        *centred = false;
    }
    return g;
}

// The screen the window shows: the synth panel, or the control-kit demonstration.
std::shared_ptr<platform::ui::ViewController> makeScreen(const WindowOptions& o, SynthHost* host,
                                           std::function<std::string()> programName) {
    (void)programName;
    if (o.kitDemo) return std::make_shared<KitDemoScreen>(host);
    performance::installPerformanceSurface();
    return std::make_shared<::ViewController>();
}

}  // namespace

int pageTagForName(const std::string& name) {
    if (name == "synth") return 8;
    if (name == "vcf") return 9;
    if (name == "effect") return 10;
    if (name == "arp") return 11;
    return -1;
}

int parseWindowOption(int argc, char** argv, int& i, WindowOptions& o) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) { return cli::takeValue(argc, argv, i, out); };
    std::string v;
    if (a == "--no-window") {
        o.noWindow = true;
        return 1;
    }
    if (a == "--layout") {
        if (!value(v)) return -1;
        if (v != "tablet" && v != "phone") {
            std::fprintf(stderr, "veldrin: --layout is tablet or phone\n");
            return -1;
        }
        o.layout = v;
        return 1;
    }
    if (a == "--scale") {
        if (!value(v)) return -1;
        char* end = nullptr;
        const double s = std::strtod(v.c_str(), &end);
        if (end == v.c_str() || *end != '\0' || !(s >= 1.0) || s > 4.0) {
            std::fprintf(stderr, "veldrin: --scale needs a number from 1 to 4 (such as 1.5)\n");
            return -1;
        }
        o.scale = s;
        return 1;
    }
    if (a == "--page") {
        if (!value(v)) return -1;
        if (pageTagForName(v) < 0) {
            std::fprintf(stderr, "veldrin: --page is synth, vcf, effect or arp\n");
            return -1;
        }
        o.page = v;
        return 1;
    }
    if (a == "--kit-demo") {
        o.kitDemo = true;
        return 1;
    }
    if (a == "--screenshot") {
        if (!value(o.screenshot)) return -1;
        if (o.screenshot.empty()) {
            std::fprintf(stderr, "veldrin: --screenshot needs a file name\n");
            return -1;
        }
        return 1;
    }
    return 0;
}

const char* windowHelpText() {
    return "  --no-window       run without a window (also when there is no display)\n"
           "  --layout NAME     screen layout: tablet (1024 x 768 points, default) or phone (667 x 375)\n"
           "  --scale N         any value from 1 to 4, such as 1.5: the window first opens at the layout's\n"
           "                    size times N as far as the display allows, and a screenshot has N\n"
           "                    pixels per point (default: the window's size and place from last\n"
           "                    time, else as large as the display allows; the window can be resized\n"
           "                    and maximised, the panel follows)\n"
           "  --screenshot FILE render the interface after start-up into a PNG file and exit\n"
           "  --page NAME       panel page shown first: synth (default), vcf, effect or arp (vcf and\n"
           "                    effect are pages of the phone layout; the tablet shows them on synth\n"
           "                    and arp)\n"
           "  --kit-demo        show the control-kit demonstration screen instead of the panel\n";
}

WindowSession::WindowSession() = default;
WindowSession::~WindowSession() { stop(); }

bool WindowSession::start(const WindowOptions& o, SynthHost* host, AppDelegate* delegate,
                          std::function<std::string()> programName, platform::RunLoop& loop, std::function<void()> quit) {
    if (o.noWindow) {
        std::puts("veldrin: running without a window (--no-window).");
        return false;
    }
    if (!sdl::displayAvailable()) {
        std::puts("veldrin: no display (DISPLAY and WAYLAND_DISPLAY are unset); running without a window.");
        return false;
    }
    // The window's drawing libraries (fonts, their threads, the window's bitmaps) fail by crashing
    // when they find no room under an address-space limit: without that much room left, the
    // program runs without a window, as it does when one cannot be opened.
    if (const std::optional<uint64_t> left = platform::AddressSpaceLeft(); left && *left < kWindowAddressSpace) {
        std::printf("veldrin: cannot open a window (it needs about %llu MB of address space, %llu MB are left%s); "
                    "running without one.\n",
                    static_cast<unsigned long long>(kWindowAddressSpace >> 20),
                    static_cast<unsigned long long>(*left >> 20), platform::AddressSpaceLimitNote().c_str());
        return false;
    }
    const Screen layout = o.layout == "phone" ? Screen::phone(1) : Screen::tablet(1);
    // No X error ends the program: the handlers go in before SDL's video starts (SDL's own hands
    // errors on to them).
    sdl::installXErrorHandlers();
    // One display connection from the first question about the display to the open window:
    // closing it in between and opening another could find a display server that is just
    // resetting because its last client left.
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    struct VideoHold {
        bool held;
        ~VideoHold() {
            if (held) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    } hold{video};
    bool centred = true;
    const sdl::SdlWindow::Geometry geometry = firstGeometry(o, layout.size, video, &centred);
    // The window can grow, up to the display: bitmaps are taken at 2x at least, and at the scale
    // the canvas gets when it fills the display (or the window, when that is larger).
    double fit = std::min(geometry.width / layout.size.width, geometry.height / layout.size.height);
    if (const std::optional<Area> usable = video ? firstUsableArea() : std::nullopt)
        fit = std::max(fit, std::min(usable->width / layout.size.width, usable->height / layout.size.height));
    chooseScreen(o, Size{double(geometry.width), double(geometry.height)}, std::max(2.0, fit));
    prefetchFirstScreen(o);
    mWindow = std::make_shared<Window>(Screen::main().size);
    mSdl = std::make_unique<sdl::SdlWindow>();
    sdl::SdlWindow::Options options;
    options.title = o.saving ? "Veldrin" : notSavingWindowTitle("Veldrin");
    options.width = geometry.width;
    options.height = geometry.height;
    if (!centred) {
        options.x = geometry.x;
        options.y = geometry.y;
    }
    options.maximised = geometry.maximised;
    options.minWidth = kMinimumWidth;
    options.minHeight = kMinimumHeight;
    options.iconPath = platform::gfx::imageFolder() + "/Veldrin_WindowIcon@2x.png";
    std::string error;
    if (!mSdl->open(mWindow, options, &error)) {
        std::printf("veldrin: cannot open a window (%s); running without one.\n", error.c_str());
        mSdl.reset();
        mWindow.reset();
        return false;
    }
    // The screen is the window as it really opened.
    Screen screen = Screen::main();
    screen.size = mWindow->bounds().size;
    Screen::setMain(screen);
    mScreen = makeScreen(o, host, std::move(programName));
    mWindow->setRootViewController(mScreen);
    // The application's life cycle follows the window.
    Application& app = Application::shared();
    connectLifeCycle(delegate);
    app.setIdleTimerDisabled(delegate ? delegate->idleTimerDisabled() : true);
    mSdl->setGoneHandler([] {
        std::puts("veldrin: the window was destroyed by another program; quitting");
        std::fflush(stdout);
    });
    mSdl->setQuitHandler(std::move(quit));
    installLinkFailureAlert();
    // The window's place and size are kept for the next start, half a second after the last change.
    mLoop = &loop;
    mSdl->setGeometryHandler([this](const sdl::SdlWindow::Geometry&) {
        if (mSaveTimer) mLoop->cancelTimer(mSaveTimer);
        mSaveTimer = mLoop->addTimer(0.5, false, [this] {
            mSaveTimer = 0;
            if (mSdl) saveGeometry(mSdl->geometry());
        });
    });
    mWindow->makeKeyAndVisible();
    showPage(o);
    if (!o.saving) showNotSavingAlert(o.ownerProcess, o.ownedFolder, o.lockObstacle);
    mSdl->attach(loop);
    mLayout = o.layout;
    // The panel shows now rather than at the loop's next display refresh: what the launch does
    // after the window (the audio output and MIDI input) is not waited for.
    mSdl->frame();
    return true;
}

void WindowSession::reportOpen() const {
    if (!mSdl) return;
    const Size size = Screen::main().size;
    std::printf("veldrin: window open (%s layout, %.0f x %.0f)\n", mLayout.c_str(), size.width, size.height);
}

bool WindowSession::screenshotTargetUsable(const WindowOptions& o) {
    const std::string obstacle = platform::outputTargetObstacle(o.screenshot);
    if (obstacle.empty()) return true;
    std::fprintf(stderr, "veldrin: cannot write the screenshot %s: it is %s, not a regular file\n",
                 o.screenshot.c_str(), obstacle.c_str());
    return false;
}

bool WindowSession::screenshot(const WindowOptions& o, SynthHost* host, std::function<std::string()> programName) {
    if (!screenshotTargetUsable(o)) return false;
    const double scale = o.scale > 0 ? o.scale : 1.0;
    chooseScreen(o, {}, scale);
    prefetchFirstScreen(o);
    HeadlessWindow headless(Screen::main().size, scale);
    auto screen = makeScreen(o, host, std::move(programName));
    headless.setRootViewController(screen);
    showPage(o);
    headless.render(true);
    if (!headless.writePng(o.screenshot)) {
        // Something put at the path since the start is named as at the start.
        if (screenshotTargetUsable(o))
            std::fprintf(stderr, "veldrin: cannot write the screenshot %s\n", o.screenshot.c_str());
        return false;
    }
    std::printf("veldrin: wrote the screenshot %s\n", o.screenshot.c_str());
    return true;
}

void WindowSession::stop() {
    if (mSaveTimer && mLoop) mLoop->cancelTimer(mSaveTimer);
    mSaveTimer = 0;
    if (mSdl) {
        removeLinkFailureAlert();
        saveGeometry(mSdl->geometry());
        mSdl->close();
        mSdl.reset();
        Application::shared().setDelegate({});
    }
    if (mWindow) mWindow->setRootViewController(nullptr);
    mScreen.reset();
    mWindow.reset();
}

}  // namespace window
