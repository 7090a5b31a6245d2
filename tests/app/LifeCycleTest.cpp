// The life cycle with the window: window events reach the resign-active, background and
// foreground paths; the idle timer follows the setting; the rating prompt counts uses on the
// virtual clock; a crash leaves a report; background hand-offs show their alerts in the window, as
// does a second instance that saves nothing.
#include "app/AppDelegate.h"
#include "app/CrashReporter.h"
#include "app/DataFolders.h"
#include "app/RatingPrompt.h"
#include "app/WindowAlerts.h"
#include "app/WindowLifeCycle.h"
#include "app/Y3AppGlobal.h"
#include "host/AppEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/files/FolderLock.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/ViewController.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3URLScheme.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;

fs::path tempFolder(const std::string& what) {
    fs::path p = fs::temp_directory_path() / ("veldrin-lifecycle-" + what + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

using vex_test::readText;

// Runs `body` in a child process (its own settings and data folders, its own singletons) and
// returns its exit status; a failed check in the child exits with the line number.
// A key headless window with a plain root controller (which alerts are presented over), on a
// main loop with a virtual clock.
struct AlertWindow {
    explicit AlertWindow(Size size) : headless(size) {
        headless.setRootViewController(root);
        headless.window().makeKeyAndVisible();
    }
    ~AlertWindow() { headless.setRootViewController(nullptr); }
    AlertController* alert() const { return dynamic_cast<AlertController*>(root->presentedViewController()); }

    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true}};
    platform::ScopedMainRunLoop scope{loop};
    HeadlessWindow headless;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
};

int inChild(const fs::path& home, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VELDRIN_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("VELDRIN_DATA_HOME", (home / "data").c_str(), 1);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

#define CHILD_CHECK(cond) \
    do {                  \
        if (!(cond)) return __LINE__ % 200 + 1; \
    } while (0)

TEST(LifeCycle, WindowEventsSaveTheProgramStateAndReloadTheSettings) {
    const fs::path home = tempFolder("events");
    const int status = inChild(home, [] {
        platform::RunLoop loop({true});
        platform::ScopedMainRunLoop scope(loop);
        AppEnvironment::setup(44100.0f);
        ProgramProcessor::prepareInstance();
        ProgramProcessor::sharedInstance().selectProgram(0, 2);
        AppDelegate delegate;
        delegate.loadSettingBundle();
        window::connectLifeCycle(&delegate);
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        Application& app = Application::shared();

        // Focus lost: resign active, the state is stored.
        CHILD_CHECK(!defaults.hasKey(ProgramProcessor::kSelectionKey));
        app.focusLost();
        CHILD_CHECK(defaults.stringForKey(ProgramProcessor::kSelectionKey) == "{0, 2}");
        // Minimised: background, stored again (with the current selection).
        ProgramProcessor::sharedInstance().selectProgram(0, 1);
        app.minimised();
        CHILD_CHECK(defaults.stringForKey(ProgramProcessor::kSelectionKey) == "{0, 1}");
        CHILD_CHECK(app.state() == Application::State::Background);
        // Settings changed meanwhile take effect on restore (foreground).
        CHILD_CHECK(app.isIdleTimerDisabled());  // "disable_auto_lock" absent: kept awake
        defaults.setBool(Y3AppGlobal::kDisableAutoLockKey, false);
        defaults.setInteger(AppDelegate::kKnobGestureKey, 2);
        defaults.setString(AppDelegate::kGlobalParametersKey, "{{97, 3}, {441, 1}}");
        app.restored();
        CHILD_CHECK(!app.isIdleTimerDisabled());
        CHILD_CHECK(delegate.knobGestureMode() == 1);
        CHILD_CHECK(gAppEnvironment->host()->tempo() == 97.0f);
        CHILD_CHECK(gAppEnvironment->host()->midiChannel() == 3);
        // Closing the window runs the terminate path (main calls it once the loop ends).
        ProgramProcessor::sharedInstance().selectProgram(0, 0);
        delegate.willTerminate();
        CHILD_CHECK(defaults.stringForKey(ProgramProcessor::kSelectionKey) == "{0, 0}");
        window::disconnectLifeCycle();
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check at line (mod 200) " << WEXITSTATUS(status) - 1;
    // The saved state reached the settings file.
    EXPECT_NE(readText(home / "config" / platform::UserDefaults::defaultPath().filename()).find("current_selectprogram"),
              std::string::npos);
    fs::remove_all(home);
}

class RatingPromptTest : public ::testing::Test {
protected:
    RatingPromptTest() : loop({true}), scope(loop), dir(tempFolder("rating")), defaults(dir / "defaults.json") {}
    ~RatingPromptTest() override { fs::remove_all(dir); }

    std::unique_ptr<RatingPrompt> make() {
        RatingPrompt::Settings s;
        s.storeIdentifier = AppDelegate::kStoreIdentifier;
        auto p = std::make_unique<RatingPrompt>(defaults, s, "1.0");
        p->setClock([this] { return clock; });
        p->setPresenter([this](RatingPrompt&) {
            ++shown;
            return true;
        });
        p->setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        return p;
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    fs::path dir;
    platform::UserDefaults defaults;
    double clock = 1.7e9;
    int shown = 0;
    std::vector<std::string> opened;
};

TEST_F(RatingPromptTest, ShowsAfterThirtyUsesAndRemindsAfterFiveDays) {
    defaults.setString(RatingPrompt::kPageKey, "https://example.org/veldrin/rate");
    auto prompt = make();
    // The launch notice comes 3 s after launch, on the main queue.
    loop.postAfter(RatingPrompt::kLaunchDelay, [&] { prompt->appLaunched(true); });
    loop.advance(2.9);
    EXPECT_EQ(prompt->useCount(), 0);
    loop.advance(0.2);
    EXPECT_EQ(prompt->useCount(), 1);
    for (int i = 2; i < 30; ++i) prompt->appEnteredForeground(true);
    EXPECT_EQ(shown, 0);
    prompt->appEnteredForeground(true);  // the 30th use
    EXPECT_EQ(shown, 1);
    prompt->appEnteredForeground(true);  // showing already: not again
    EXPECT_EQ(shown, 1);

    // Later: not for five days.
    prompt->remindLater();
    clock += 4.9 * 86400;
    prompt->appEnteredForeground(true);
    EXPECT_EQ(shown, 1);
    clock += 0.2 * 86400;
    prompt->appEnteredForeground(false);  // not allowed to show now
    EXPECT_EQ(shown, 1);
    prompt->appEnteredForeground(true);
    EXPECT_EQ(shown, 2);

    // Rating opens the page and ends it for this version; the counts survive a restart.
    prompt->rate();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/veldrin/rate"});
    prompt = make();
    prompt->appLaunched(true);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(prompt->useCount(), 35);
}

TEST_F(RatingPromptTest, NeverShowsWithoutAWebPageOrAfterNo) {
    auto prompt = make();
    for (int i = 0; i < 40; ++i) prompt->appEnteredForeground(true);
    EXPECT_EQ(shown, 0) << "no page set";
    for (const char* page : {"file:///etc/passwd", "-h", "javascript:alert(1)", "https://a b"}) {
        defaults.setString(RatingPrompt::kPageKey, page);
        prompt->appEnteredForeground(true);
        EXPECT_EQ(shown, 0) << page;
    }
    defaults.setString(RatingPrompt::kPageKey, "http://example.org/rate");
    prompt->appEnteredForeground(true);
    EXPECT_EQ(shown, 1);
    prompt->decline();
    prompt->appEnteredForeground(true);
    EXPECT_EQ(shown, 1);
    // A new version asks again, after its own 30 uses.
    RatingPrompt::Settings s;
    RatingPrompt next(defaults, s, "2.0");
    next.setPresenter([this](RatingPrompt&) { return ++shown, true; });
    for (int i = 0; i < 29; ++i) next.appEnteredForeground(true);
    EXPECT_EQ(shown, 1);
    next.appEnteredForeground(true);
    EXPECT_EQ(shown, 2);
}

TEST_F(RatingPromptTest, ThePromptIsADismissibleAlertInTheWindow) {
    defaults.setString(RatingPrompt::kPageKey, "https://example.org/rate");
    HeadlessWindow headless(Size{800, 600});
    auto root = std::make_shared<ViewController>();
    headless.setRootViewController(root);
    headless.window().makeKeyAndVisible();
    RatingPrompt::Settings s;
    s.usesUntilPrompt = 1;
    RatingPrompt prompt(defaults, s, "1.0");
    prompt.setOpener([this](const std::string& url) { return opened.push_back(url), true; });
    prompt.appLaunched(true);
    auto* alert = dynamic_cast<AlertController*>(root->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), RatingPrompt::kTitle);
    ASSERT_EQ(alert->actions().size(), 3u);
    alert->triggerAction(2);  // "No, Thanks"
    headless.advance(1.0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(prompt.isShowing());
    EXPECT_TRUE(opened.empty());
    headless.setRootViewController(nullptr);
}

TEST(CrashReport, AChildThatCrashesLeavesAReport) {
    const fs::path folder = tempFolder("crash");
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case& c : {Case{SIGSEGV, "SIGSEGV"}, Case{SIGABRT, "SIGABRT"}, Case{SIGFPE, "SIGFPE"}}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!CrashReporter::install(folder.string(), "9.8.7 (65)")) ::_exit(3);
            ::raise(c.signal);
            ::_exit(4);  // not reached
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The signal still ends the process as it would have.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
        std::vector<fs::path> reports;
        for (const auto& e : fs::directory_iterator(folder)) reports.push_back(e.path());
        ASSERT_EQ(reports.size(), 1u) << c.name;
        const std::string text = readText(reports[0]);
        EXPECT_NE(text.find("signal: " + std::to_string(c.signal) + " " + c.name), std::string::npos) << text;
        EXPECT_NE(text.find("version: 9.8.7 (65)"), std::string::npos) << text;
        EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << text;
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 5) << "frames follow: " << text;
        EXPECT_NE(reports[0].filename().string().find("-" + std::to_string(pid) + ".txt"), std::string::npos);
        fs::remove(reports[0]);
    }
    EXPECT_FALSE(CrashReporter::install("/proc/no/such/folder", "1"));
    fs::remove_all(folder);
}

// Deep enough to overflow any thread's stack (the depth check keeps the compiler from calling it
// endless; no stack has room for that many frames).
int overflowStack(volatile char* previous, long depth) {
    volatile char frame[4096];
    frame[0] = previous ? previous[0] : 1;
    if (depth <= 0) return frame[0];
    return overflowStack(frame, depth - 1) + frame[0];
}

// Crashes on threads the program starts: a stack overflow on a worker thread, and two threads
// crashing at the same moment, each leave one complete report, and the process still ends by the
// signal.
TEST(CrashReport, CrashesOnOtherThreadsLeaveAReport) {
    const fs::path folder = tempFolder("thread-crash");
    enum class Crash { OverflowOnWorker, TwoThreadsAtOnce };
    for (const Crash crash : {Crash::OverflowOnWorker, Crash::TwoThreadsAtOnce}) {
        SCOPED_TRACE(crash == Crash::OverflowOnWorker ? "overflow on a worker" : "two threads at once");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(20);  // never outlives the test
            if (!CrashReporter::install(folder.string(), "9.8.7 (65)")) ::_exit(3);
            if (crash == Crash::OverflowOnWorker) {
                platform::WorkQueue worker;
                worker.post([] { (void)overflowStack(nullptr, 1L << 40); });
                worker.waitUntilIdle();
            } else {
                std::atomic<int> ready{0};
                platform::WorkQueue a, b;
                for (platform::WorkQueue* q : {&a, &b}) {
                    q->post([&ready] {
                        ready.fetch_add(1);
                        while (ready.load() < 2) {
                        }
                        ::raise(SIGSEGV);
                    });
                }
                a.waitUntilIdle();
                b.waitUntilIdle();
            }
            ::_exit(4);  // not reached
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        std::vector<fs::path> reports;
        for (const auto& e : fs::directory_iterator(folder)) reports.push_back(e.path());
        ASSERT_EQ(reports.size(), 1u);
        const std::string text = readText(reports[0]);
        EXPECT_NE(text.find("signal: " + std::to_string(SIGSEGV) + " SIGSEGV"), std::string::npos) << text;
        EXPECT_NE(text.find("version: 9.8.7 (65)"), std::string::npos) << text;
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 5) << "frames follow: " << text;
        fs::remove(reports[0]);
    }
    fs::remove_all(folder);
}

TEST(WindowAlerts, HandOffAlertsShowAndCloseOverTheKeyWindow) {
    AlertWindow w(Size{800, 600});
    window::installWindowAlertHooks();
    Y3URLScheme::popupAlert("Fenwox Studio", "Installing...");
    w.headless.advance(0.1);
    auto* alert = w.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Fenwox Studio");
    EXPECT_EQ(alert->message(), "Installing...");
    EXPECT_TRUE(alert->actions().empty());
    Y3URLScheme::closeAlert();
    w.headless.advance(1.0);
    EXPECT_EQ(w.alert(), nullptr);
    window::removeWindowAlertHooks();
}

// Started on a data folder that another process holds, the program learns who holds it; its
// window's title says it is not saving, and an alert over the window names the owner's process
// and the folder at once.
TEST(WindowAlerts, ASecondInstanceSaysInItsWindowThatItSavesNothing) {
    const fs::path home = tempFolder("second");
    // This process owns the data folder, as a first veldrin would.
    platform::FolderLock owner = platform::FolderLock::acquire((home / "data").string());
    ASSERT_TRUE(owner.owned());
    const int status = inChild(home, [] {
        const DataFolderStart start = prepareDataFolders();
        if (start.saving) return __LINE__;
        if (start.ownerProcess != int(::getppid())) return __LINE__;
        if (fs::path(start.ownedFolder).filename() != "data") return __LINE__;
        if (window::notSavingWindowTitle("Veldrin").find("not saving") == std::string::npos) return __LINE__;

        AlertWindow w(Size{1024, 768});
        window::showNotSavingAlert(start.ownerProcess, start.ownedFolder);
        w.headless.advance(0.5);
        auto* alert = w.alert();
        if (alert == nullptr) return __LINE__;
        if (alert->title() != "Not saving") return __LINE__;
        const std::string& m = alert->message();
        if (m.find("process " + std::to_string(::getppid())) == std::string::npos) return __LINE__;
        if (m.find(start.ownedFolder) == std::string::npos) return __LINE__;
        if (m.find("saves nothing") == std::string::npos) return __LINE__;
        // One button puts it away; the window plays on.
        if (alert->actions().size() != 1) return __LINE__;
        alert->triggerAction(0);
        w.headless.advance(1.0);
        if (w.alert() != nullptr) return __LINE__;
        return 0;
    });
    owner.release();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at line " << WEXITSTATUS(status);
    fs::remove_all(home);
}

// A lock file's name taken by a link or by a hard link to the user's notes: the window's alert
// says what stands there and that it is left alone, never that another veldrin holds the folder.
TEST(WindowAlerts, ALockNameTakenByALinkIsNamedInTheNotSavingAlert) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& target, const fs::path& lock);
        const char* what;
    };
    const Case cases[] = {
        {"symbolic link", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); }, "a symbolic link"},
        {"hard link", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); }, "a hard link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = tempFolder("obstacle");
        fs::create_directories(home / "data");
        { std::ofstream(home / "notes.txt") << "mine"; }
        c.make(home / "notes.txt", home / "data" / platform::FolderLock::kLockFileName);
        const std::string what = c.what;
        const int status = inChild(home, [&what] {
            const DataFolderStart start = prepareDataFolders();
            if (start.saving || start.lockObstacle.find(what) != 0) return __LINE__;
            AlertWindow w(Size{1024, 768});
            window::showNotSavingAlert(start.ownerProcess, start.ownedFolder, start.lockObstacle);
            w.headless.advance(0.5);
            auto* alert = w.alert();
            if (alert == nullptr) return __LINE__;
            const std::string& m = alert->message();
            if (m.find("Another veldrin") != std::string::npos) return __LINE__;
            if (m.find(start.lockObstacle) == std::string::npos) return __LINE__;
            if (m.find("saves nothing") == std::string::npos) return __LINE__;
            return 0;
        });
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at line " << WEXITSTATUS(status);
        std::string kept;
        std::getline(std::ifstream(home / "notes.txt"), kept);
        EXPECT_EQ(kept, "mine");
        fs::remove_all(home);
    }
}

}  // namespace
