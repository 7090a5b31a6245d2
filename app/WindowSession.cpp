#include "app/WindowSession.h"

#include "app/WindowLifeCycle.h"

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/KitDemoScreen.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/SdlWindow.h"
#include "platform/foundation/NotificationCenter.h"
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
#include <filesystem>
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

void chooseScreen(const WindowOptions& o, double scale) {
    Screen::setMain(o.layout == "phone" ? Screen::phone(scale) : Screen::tablet(scale));
    platform::gfx::setPreferredImageScale(scale >= 1.5 ? 2.0 : 1.0);
    // The program's name and version as the information screen shows them, and the interface's
    // texts from the resource folder (a missing file leaves every key showing itself).
    Application& app = Application::shared();
    app.setInfoValue("CFBundleDisplayName", "Veldrin");
    app.setInfoValue("CFBundleShortVersionString", VELDRIN_VERSION);
    LocalizedStrings::shared().loadStringsFile(
        std::filesystem::path(Y3ApplicationPaths::bundleResourceDirectory()) / "Localizable.strings");
}

// Scale 2 when the display has room for the window twice over, else 1.
double scaleFromDisplay(Size points) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1.0;
    SDL_Rect usable;
    double scale = 1.0;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= points.width * 2 && usable.h >= points.height * 2)
        scale = 2.0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return scale;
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
            std::fprintf(stderr, "veldrin: --scale needs a number from 1 to 4\n");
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
        return 1;
    }
    return 0;
}

const char* windowHelpText() {
    return "  --no-window       run without a window (also when there is no display)\n"
           "  --layout NAME     screen layout: tablet (1024 x 768 points, default) or phone (667 x 375)\n"
           "  --scale N         pixels per point, 1 to 4 (default: 2 on a display with room for it, else 1)\n"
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
    const Screen layout = o.layout == "phone" ? Screen::phone(1) : Screen::tablet(1);
    const double scale = o.scale > 0 ? o.scale : scaleFromDisplay(layout.size);
    chooseScreen(o, scale);
    prefetchFirstScreen(o);
    mWindow = std::make_shared<Window>(Screen::main().size);
    mScreen = makeScreen(o, host, std::move(programName));
    mWindow->setRootViewController(mScreen);
    mSdl = std::make_unique<sdl::SdlWindow>();
    std::string error;
    if (!mSdl->open(mWindow, {"Veldrin", scale}, &error)) {
        std::printf("veldrin: cannot open a window (%s); running without one.\n", error.c_str());
        mSdl.reset();
        mScreen.reset();
        mWindow.reset();
        return false;
    }
    // The application's life cycle follows the window.
    Application& app = Application::shared();
    connectLifeCycle(delegate);
    app.setIdleTimerDisabled(delegate ? delegate->idleTimerDisabled() : true);
    mSdl->setQuitHandler(std::move(quit));
    mWindow->makeKeyAndVisible();
    showPage(o);
    mSdl->attach(loop);
    std::printf("veldrin: window open (%s layout, %.0f x %.0f points at scale %g)\n", o.layout.c_str(),
                Screen::main().size.width, Screen::main().size.height, scale);
    return true;
}

bool WindowSession::screenshot(const WindowOptions& o, SynthHost* host, std::function<std::string()> programName) {
    const double scale = o.scale > 0 ? o.scale : 1.0;
    chooseScreen(o, scale);
    prefetchFirstScreen(o);
    HeadlessWindow headless(Screen::main().size, scale);
    auto screen = makeScreen(o, host, std::move(programName));
    headless.setRootViewController(screen);
    showPage(o);
    headless.render(true);
    if (!headless.writePng(o.screenshot)) {
        std::fprintf(stderr, "veldrin: cannot write the screenshot %s\n", o.screenshot.c_str());
        return false;
    }
    std::printf("veldrin: wrote the screenshot %s\n", o.screenshot.c_str());
    return true;
}

void WindowSession::stop() {
    if (mSdl) {
        mSdl->close();
        mSdl.reset();
        Application::shared().setDelegate({});
    }
    if (mWindow) mWindow->setRootViewController(nullptr);
    mScreen.reset();
    mWindow.reset();
}

}  // namespace window
