/*
 * Provides the application-level services: the main screen, the active, inactive and background
 * states with their delegate calls, the idle-timer setting, URL opening and a localized string
 * table. openURL first asks canOpenURL, which accepts web and mail schemes and otherwise asks a
 * query hook or, once per scheme, the desktop's mime associations read by desktopHandlesScheme. An
 * installed opener or openWithXdgOpen then launches the address. openWithXdgOpen returns once
 * xdg-open is spawned and reports failure later from a main-loop timer. LocalizedStrings loads
 * quoted key-value lines that lookup reads.
 */
#include "platform/ui/Application.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/RunLoop.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <thread>

extern char** environ;

namespace platform::ui {

namespace {
// A function-local static, made on first use; setMain overwrites it by copy.
Screen& mainScreen() {
    static Screen s;
    return s;
}
}  // namespace

const Screen& Screen::main() { return mainScreen(); }
void Screen::setMain(const Screen& screen) { mainScreen() = screen; }

bool openWithXdgOpen(const std::string& url, std::function<void()> failed) {
    // An address starting with '-' is refused because xdg-open would read it as an option.
    if (url.empty() || url[0] == '-') {
        if (failed) failed();
        return false;
    }
    std::string program = "xdg-open";
    // The child gets the address as one argument with no shell in between; the list ends with the
    // null argv requires.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    // What xdg-open says about a failure is the program's to say, in one line: its own output
    // goes nowhere.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH; a nonzero result means xdg-open never started, and that is
    // reported at once.
    const int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        if (failed) failed();
        return false;
    }
    // The main loop looks for its exit a few times a second; a failure (no browser, no handler)
    // comes back within a moment. One still running after 10 s has handed the address on (a
    // browser in the foreground): a thread of its own waits for it from then on.
    struct Watch {
        RunLoop::TimerId timer = 0;
        int polls = 0;
    };
    auto watch = std::make_shared<Watch>();
    RunLoop& loop = mainQueue();
    // Polls every 0.1 s without blocking, so 100 polls make the 10 s limit. The lambda holds
    // watch, which keeps the counter and the timer id alive as long as the timer.
    watch->timer = loop.addTimer(0.1, true, [&loop, watch, pid, failed] {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // waitpid with WNOHANG returns 0 while the child runs, its pid once it has exited, and −1
        // on error.
        if (done == 0 && ++watch->polls < 100) return;
        loop.cancelTimer(watch->timer);
        if (done == 0) {
            // The child is still reaped so it is not left as a zombie, but a failure after this
            // point is never reported.
            std::thread([pid] {
                threadStarted();
                ::waitpid(pid, nullptr, 0);
            }).detach();
        } else if (failed && (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            // Counts as failure: waitpid failed, the child was killed by a signal, or it exited
            // nonzero.
            failed();
        }
    });
    // true means only that xdg-open started; failed may still run later.
    return true;
}

Application& Application::shared() {
    static Application a;
    return a;
}

void Application::focusLost() {
    // Acts only from Active, so repeated losses call willResignActive once.
    if (mState != State::Active) return;
    mState = State::Inactive;
    if (mDelegate.willResignActive) mDelegate.willResignActive();
}

void Application::focusGained() {
    // From the background, focus returns in two steps: willEnterForeground via restored(), then
    // didBecomeActive.
    if (mState == State::Background) restored();
    if (mState == State::Active) return;
    mState = State::Active;
    if (mDelegate.didBecomeActive) mDelegate.didBecomeActive();
}

void Application::minimised() {
    if (mState == State::Background) return;
    // The delegate sees willResignActive before didEnterBackground; from Inactive only the latter
    // runs.
    if (mState == State::Active) focusLost();
    mState = State::Background;
    if (mDelegate.didEnterBackground) mDelegate.didEnterBackground();
}

void Application::restored() {
    if (mState != State::Background) return;
    mState = State::Inactive;
    if (mDelegate.willEnterForeground) mDelegate.willEnterForeground();
}

void Application::setIdleTimerDisabled(bool disabled) {
    mIdleDisabled = disabled;
    if (mIdleHandler) mIdleHandler(disabled);
}

void Application::setIdleTimerHandler(std::function<void(bool)> handler) {
    mIdleHandler = std::move(handler);
    // The new handler is told the current setting at once, so a value set earlier still reaches
    // it.
    if (mIdleHandler) mIdleHandler(mIdleDisabled);
}

bool Application::canOpenURL(const std::string& url) const {
    const auto colon = url.find(':');
    // No colon, or a colon first (an empty scheme), is not a URL.
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
        scheme += char(std::tolower(static_cast<unsigned char>(c)));
    }
    // Web and mail links always have a handler; every other scheme (file: too) only when the
    // desktop names one.
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return true;
    // An installed query answers each time and is not cached. Otherwise each scheme's desktop
    // answer is kept until setSchemeHandlerQuery is called.
    if (mSchemeQuery) return mSchemeQuery(scheme);
    auto known = mSchemeCache.find(scheme);
    if (known == mSchemeCache.end()) known = mSchemeCache.emplace(scheme, desktopHandlesScheme(scheme)).first;
    return known->second;
}

void Application::setSchemeHandlerQuery(SchemeQuery query) {
    mSchemeQuery = std::move(query);
    mSchemeCache.clear();
}

namespace {
// The user folder comes first: the home variable, else $HOME joined with homeDefault, else none.
// Then comes the list split at ':' with empty pieces dropped ("a::b:" gives a and b); an unset or
// empty list uses listDefault.
std::vector<std::filesystem::path> xdgFolders(const char* homeVariable, const char* homeDefault,
                                              const char* listVariable, const char* listDefault) {
    std::vector<std::filesystem::path> out;
    const char* home = std::getenv(homeVariable);
    if (home && *home) {
        out.emplace_back(home);
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        out.emplace_back(std::filesystem::path(h) / homeDefault);
    }
    const char* list = std::getenv(listVariable);
    std::string dirs = list && *list ? list : listDefault;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) out.emplace_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A file that cannot be opened reads as empty and gives false; each line is a plain substring
// test.
bool fileMentions(const std::filesystem::path& file, const std::string& needle) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) return true;
    return false;
}
}  // namespace

bool desktopHandlesScheme(const std::string& scheme) {
    // needle matches an entry in a ';'-separated MimeType= list and needleEnd a key in
    // mimeapps.list; the ';' or '=' keeps "tel" from matching "telnet".
    const std::string needle = "x-scheme-handler/" + scheme + ";";
    const std::string needleEnd = "x-scheme-handler/" + scheme + "=";
    std::error_code ec;
    for (const auto& config : xdgFolders("XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg"))
        if (fileMentions(config / "mimeapps.list", needleEnd)) return true;
    for (const auto& data : xdgFolders("XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        const auto apps = data / "applications";
        if (fileMentions(apps / "mimeapps.list", needleEnd)) return true;
        // Only the top level of applications is scanned; a missing folder or read error sets ec
        // and ends the loop instead of throwing.
        for (std::filesystem::directory_iterator it(apps, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop") continue;
            std::ifstream in(it->path());
            std::string line;
            // The appended ';' lets the last type match: "MimeType=text/html;x-scheme-handler/tel"
            // then contains "x-scheme-handler/tel;".
            while (std::getline(in, line))
                if (line.rfind("MimeType=", 0) == 0 && (line + ";").find(needle) != std::string::npos) return true;
        }
    }
    return false;
}

bool Application::openURL(const std::string& url) {
    // Holds a copy of url because openWithXdgOpen's timer may run it later.
    auto failed = [this, url] {
        if (mURLFailure) mURLFailure(url);
    };
    if (!canOpenURL(url)) {
        failed();
        return false;
    }
    // An installed opener replaces xdg-open, and its false is reported as a failure.
    if (mOpener) {
        if (mOpener(url)) return true;
        failed();
        return false;
    }
    return openWithXdgOpen(url, failed);
}

LocalizedStrings& LocalizedStrings::shared() {
    static LocalizedStrings s;
    return s;
}

namespace {
// Reads a quoted string starting at s[i] == '"'; handles \" \\ \n escapes.
bool quoted(const std::string& s, std::size_t& i, std::string& out) {
    // On success i is left just past the closing quote; an unterminated string gives false. An
    // escaped character other than n stands for itself, and a backslash that ends the line is
    // kept.
    if (i >= s.size() || s[i] != '"') return false;
    out.clear();
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n;
        } else if (s[i] == '"') {
            ++i;
            return true;
        } else {
            out += s[i];
        }
    }
    return false;
}
void skipSpace(const std::string& s, std::size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}
}  // namespace

// A line must read "key" = "value", with any whitespace around '='; text after the value is
// ignored and other lines are skipped. A later key replaces an earlier one, across files too.
// Returns false only when the file cannot be opened.
bool LocalizedStrings::loadStringsFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = 0;
        skipSpace(line, i);
        std::string key, value;
        if (!quoted(line, i, key)) continue;
        skipSpace(line, i);
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        skipSpace(line, i);
        if (!quoted(line, i, value)) continue;
        mTable[key] = value;
    }
    return true;
}

std::string LocalizedStrings::lookup(const std::string& key) const {
    auto it = mTable.find(key);
    // A missing key comes back as itself.
    return it == mTable.end() ? key : it->second;
}

}  // namespace platform::ui
