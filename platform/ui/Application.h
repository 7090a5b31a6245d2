#pragma once
// The application object of the view layer: device class, screen, key window, life-cycle
// notices, the idle timer, opening URLs and localized strings.

#include "platform/ui/Geometry.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

enum class Idiom { Unspecified, Phone, Pad };

// The device class and the screen, chosen at start; run-time values, never build switches.
struct Screen {
    Idiom idiom = Idiom::Pad;
    Size size{1024, 768};  // points
    double scale = 1;      // pixels per point

    static const Screen& main();
    static void setMain(const Screen& screen);
    // The two device classes the program knows.
    static Screen tablet(double scale) { return {Idiom::Pad, {1024, 768}, scale}; }
    static Screen phone(double scale) { return {Idiom::Phone, {667, 375}, scale}; }
};

// "iPad" in the program's sense: any idiom but phone.
inline bool isPadIdiom() { return Screen::main().idiom == Idiom::Pad; }

// Starts a program for a URL: true when it could be started.
using URLOpener = std::function<bool(const std::string& url)>;

// Opens the URL with xdg-open through posix_spawn (an argument vector, no shell), its output
// dropped; the child is reaped in the background. URLs are passed as one argument and must not
// start with '-'. `failed` runs (on the main loop) when xdg-open cannot start or reports that
// it could not open the URL (no browser, no handler for the scheme).
bool openWithXdgOpen(const std::string& url, std::function<void()> failed = {});

class Application {
public:
    static Application& shared();

    Window* keyWindow() const { return mKeyWindow; }
    void setKeyWindow(Window* window) { mKeyWindow = window; }

    // ---- life cycle: the backend reports, the program listens ----
    struct Delegate {
        std::function<void()> willResignActive;
        std::function<void()> didBecomeActive;
        std::function<void()> didEnterBackground;
        std::function<void()> willEnterForeground;
    };
    void setDelegate(Delegate delegate) { mDelegate = std::move(delegate); }
    enum class State { Active, Inactive, Background };
    State state() const { return mState; }
    // Focus lost: Active -> Inactive. Focus back: -> Active (from the background through
    // foreground first). Minimised: -> Background (resigning first when active).
    void focusLost();
    void focusGained();
    void minimised();
    void restored();

    // ---- idle timer (the screen saver) ----
    bool isIdleTimerDisabled() const { return mIdleDisabled; }
    void setIdleTimerDisabled(bool disabled);
    void setIdleTimerHandler(std::function<void(bool disabled)> handler);

    // ---- the program's own information ("CFBundleDisplayName", "CFBundleShortVersionString") ----
    // Set once at start; an unknown key reads as the empty text.
    void setInfoValue(const std::string& key, const std::string& value) { mInfo[key] = value; }
    std::string infoValue(const std::string& key) const {
        auto it = mInfo.find(key);
        return it == mInfo.end() ? std::string() : it->second;
    }

    // ---- URLs ----
    // A well-formed URL whose scheme something on this machine handles: the web and mail
    // schemes always; any other scheme when an installed desktop entry or mimeapps.list claims
    // it (x-scheme-handler/<scheme>), the way xdg-open finds its handler.
    bool canOpenURL(const std::string& url) const;
    // Opens the URL; when it cannot be opened, now or once the opener has tried, the failure
    // handler hears of it on the main thread.
    bool openURL(const std::string& url);
    void setURLOpener(URLOpener opener) { mOpener = std::move(opener); }
    void setURLFailureHandler(std::function<void(const std::string& url)> handler) { mURLFailure = std::move(handler); }
    // Replaces the look-up of scheme handlers (tests); null restores the desktop-entry scan.
    using SchemeQuery = std::function<bool(const std::string& scheme)>;
    void setSchemeHandlerQuery(SchemeQuery query);

private:
    Window* mKeyWindow = nullptr;
    Delegate mDelegate;
    State mState = State::Active;
    bool mIdleDisabled = false;
    std::function<void(bool)> mIdleHandler;
    URLOpener mOpener;
    std::function<void(const std::string&)> mURLFailure;
    SchemeQuery mSchemeQuery;
    std::map<std::string, std::string> mInfo;
    mutable std::map<std::string, bool> mSchemeCache;
};

// Whether an installed desktop entry or a mimeapps.list under the XDG folders names a handler for
// the scheme ("x-scheme-handler/<scheme>").
bool desktopHandlesScheme(const std::string& scheme);

// Localized strings: a table of key -> text; a key without an entry stands for itself.
class LocalizedStrings {
public:
    static LocalizedStrings& shared();
    void set(const std::string& key, const std::string& value) { mTable[key] = value; }
    void clear() { mTable.clear(); }
    // Reads lines of the form "key" = "value"; (comments and blank lines skipped); false when
    // the file cannot be read. Entries replace the ones of the same key.
    bool loadStringsFile(const std::filesystem::path& file);
    std::string lookup(const std::string& key) const;

private:
    std::map<std::string, std::string> mTable;
};

inline std::string localizedString(const std::string& key) { return LocalizedStrings::shared().lookup(key); }

}  // namespace platform::ui
