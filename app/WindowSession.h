#pragma once
// The program's window: options, the synth panel as the main screen, the SDL window on the main
// run loop, and screenshots. Without a display (or with --no-window) the program runs headless and says so.

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <string>

class AppDelegate;
class SynthHost;

namespace platform::ui {
class ViewController;
class Window;
namespace sdl {
class SdlWindow;
}
}  // namespace platform::ui

namespace window {


struct WindowOptions {
    bool noWindow = false;
    std::string layout = "tablet";  // tablet or phone
    double scale = 0;               // 0: the window's last size, or as large as the display allows (1 headless)
    std::string screenshot;         // write the interface to this PNG after start-up and exit
    std::string page;               // panel page to show first: synth, vcf, effect or arp
    bool kitDemo = false;           // show the control-kit demonstration instead of the panel
    // Another veldrin owns the data folder: this one saves nothing, and its window says so.
    bool saving = true;
    int ownerProcess = 0;           // the owner's process id (0: not known)
    std::string ownedFolder;
    std::string lockObstacle;       // not another veldrin: what stands at the lock file's name
};

// The page tag of a page name (8 synth, 9 vcf, 10 effect, 11 arp), or -1.
int pageTagForName(const std::string& name);

// Takes the window option at argv[i] (and its value): 1 when it was one, 0 when it is not a
// window option, -1 (with a message on standard error) when its value is wrong.
int parseWindowOption(int argc, char** argv, int& i, WindowOptions& options);
// Lines for --help.
const char* windowHelpText();

class WindowSession {
public:
    WindowSession();
    ~WindowSession();

    // Builds the screen, opens the window on the loop and draws its first frame. `quit` runs when
    // the window is closed. False (after one line saying why) when the program goes on without a
    // window.
    bool start(const WindowOptions& options, SynthHost* host, AppDelegate* delegate,
               std::function<std::string()> programName, platform::RunLoop& loop, std::function<void()> quit);
    // Renders the panel off-screen into a PNG; false (with a message) when it cannot be
    // written.
    static bool screenshot(const WindowOptions& options, SynthHost* host, std::function<std::string()> programName);
    // False (with one line on stderr) when the screenshot's path names something other than
    // nothing or a regular file: a device, a FIFO, a socket or a directory is never replaced.
    static bool screenshotTargetUsable(const WindowOptions& options);
    void stop();
    bool isOpen() const { return mSdl != nullptr; }
    // The start-up report's line for an open window.
    void reportOpen() const;

private:
    std::shared_ptr<platform::ui::Window> mWindow;
    std::shared_ptr<platform::ui::ViewController> mScreen;
    std::unique_ptr<platform::ui::sdl::SdlWindow> mSdl;
    platform::RunLoop* mLoop = nullptr;
    platform::RunLoop::TimerId mSaveTimer = 0;
    std::string mLayout;
};

}  // namespace window
