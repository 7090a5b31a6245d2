// View controllers: lazy views, appearance order through children, navigation and tab bars; the
// application's life-cycle notices, URLs and localized strings.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/Navigation.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Logged appends "<name> <event>" to a log the test owns, so a test can compare the exact order of
// load and appearance callbacks across controllers. The title is set to the name, which is what
// the navigation bar title, back button and tab buttons show below. Each test declares its log
// before the controllers so the log outlives them.
struct Logged : ViewController {
    std::vector<std::string>* log;
    std::string name;
    Logged(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) { setTitle(name); }
    void viewDidLoad() override { log->push_back(name + " loaded"); }
    void viewWillAppear(bool) override { log->push_back(name + " will appear"); }
    void viewDidAppear(bool) override { log->push_back(name + " did appear"); }
    void viewWillDisappear(bool) override { log->push_back(name + " will disappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + " did disappear"); }
};

class ControllerTest : public UiTest {};

// Loading comes before any appearance: touching parent->view() and child->view() on the next lines
// loads both, but callbacks wait until the window they end up in becomes visible.
TEST_F(ControllerTest, AppearanceReachesChildrenInOrder) {
    std::vector<std::string> log;
    auto parent = std::make_shared<Logged>(&log, "P");
    auto child = std::make_shared<Logged>(&log, "C");
    // Nothing has touched view() yet, so the view is still unloaded.
    EXPECT_FALSE(parent->isViewLoaded());
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    // A second window that is not yet visible, so the test decides when appearance begins.
    HeadlessWindow other(Size{200, 200});
    other.window().setRootViewController(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"P loaded", "C loaded"})) << "nothing appears before the window is shown";
    other.window().makeKeyAndVisible();
    // will-appear runs from the outside in (parent, then child); did-appear runs from the inside
    // out (child, then parent).
    EXPECT_EQ(log, (std::vector<std::string>{"P loaded", "C loaded", "P will appear", "C will appear", "C did appear",
                                             "P did appear"}));
    log.clear();
    // After both steps the child has had exactly one will/did disappear pair, the parent none, and
    // the parent has no children left.
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(log, (std::vector<std::string>{"C will disappear", "C did disappear"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(ControllerTest, NavigationPushesAndPopsWithASlide) {
    std::vector<std::string> log;
    auto first = std::make_shared<Logged>(&log, "First");
    auto second = std::make_shared<Logged>(&log, "Second");
    // first is the navigation stack's root.
    auto nav = std::make_shared<NavigationController>(first);
    int saves = 0;
    second->navigationItem().setRightItem(BarButtonItem::system(BarButtonItem::SystemItem::Save, [&](BarButtonItem&) { ++saves; }));
    nav->view()->setFrame(rootView().bounds());
    // Embedding nav in the fixture's root and adding its view to the visible root view makes first
    // appear at once, with no animation.
    root->addChildViewController(nav);
    rootView().addSubview(nav->view());
    EXPECT_TRUE(first->isAppeared());
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "First");

    log.clear();
    nav->pushViewController(second, true);
    EXPECT_TRUE(nav->isTransitioning());
    // With the resting centre at 200 (half of a 400-point width), one width further right gives
    // 600; partway through the slide, at 0.15 s, the centre lies strictly between the two.
    EXPECT_EQ(second->view()->presentationCenter().x, 600) << "starts one width to the right";
    headless.advance(0.15);
    EXPECT_LT(second->view()->presentationCenter().x, 600);
    EXPECT_GT(second->view()->presentationCenter().x, 200);
    // 0.15 + 0.2 = 0.35 s is past the slide's end, so the transition is over and the appearance
    // callbacks have run.
    headless.advance(0.2);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_FALSE(first->isAppeared());
    EXPECT_TRUE(second->isAppeared());
    EXPECT_EQ(nav->topViewController(), second.get());
    EXPECT_EQ(second->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "Second");
    ASSERT_TRUE(nav->navigationBar().backButton());
    // The back button's title is a single left angle quote, a space, then the previous
    // controller's title.
    EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "\u2039 First");
    // The bar button item works through the bar.
    headless.render();
    // It is looked up after the render above, so its frame in the bar is laid out before centreOf
    // and the tap use it.
    auto* save = findView<Button>(nav->navigationBar(), [](const Button& b) { return b.currentTitle() == "Save"; });
    ASSERT_TRUE(save);
    // The tap goes through the window's event path to the bar's button, and the item's handler
    // runs exactly once.
    headless.tap(headless.centreOf(*save));
    EXPECT_EQ(saves, 1);

    // The back button pops.
    headless.tap(headless.centreOf(*nav->navigationBar().backButton()));
    // The pop slides for the same 0.35 s as the push; afterwards second is detached from the
    // stack.
    headless.advance(0.35);
    EXPECT_EQ(nav->topViewController(), first.get());
    EXPECT_TRUE(first->isAppeared());
    EXPECT_FALSE(second->isAppeared());
    EXPECT_EQ(second->parentViewController(), nullptr);
    // With only the root left, popping returns null and leaves the stack unchanged.
    EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";
}

TEST_F(ControllerTest, TabBarSwitchesControllers) {
    std::vector<std::string> log;
    auto a = std::make_shared<Logged>(&log, "A");
    auto b = std::make_shared<Logged>(&log, "B");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    tabs->view()->setFrame(rootView().bounds());
    rootView().addSubview(tabs->view());
    // The first controller is selected by default and appears as soon as the tab view joins the
    // visible window.
    EXPECT_TRUE(a->isAppeared());
    std::vector<std::size_t> selected;
    // didSelect receives the index of a selection made by tapping.
    tabs->didSelect = [&](std::size_t i) { selected.push_back(i); };
    headless.render();
    auto* tabB = findView<Button>(tabs->tabBar(), [](const Button& x) { return x.currentTitle() == "B"; });
    ASSERT_TRUE(tabB);
    headless.tap(headless.centreOf(*tabB));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_TRUE(b->isAppeared());
    EXPECT_FALSE(a->isAppeared());
    EXPECT_EQ(selected, std::vector<std::size_t>{1});
    // shouldSelect returning false vetoes the tap, so the selection stays at 1.
    tabs->shouldSelect = [](std::size_t) { return false; };
    auto* tabA = findView<Button>(tabs->tabBar(), [](const Button& x) { return x.currentTitle() == "A"; });
    headless.tap(headless.centreOf(*tabA));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

TEST(Application, LifeCycleNotices) {
    Application& app = Application::shared();
    std::vector<std::string> log;
    app.setDelegate({[&] { log.push_back("resign"); }, [&] { log.push_back("active"); },
                     [&] { log.push_back("background"); }, [&] { log.push_back("foreground"); }});
    // Trace: the first focusLost resigns; the second does nothing because the app has already
    // resigned; focusGained activates; minimised reports background only; restored gives
    // foreground; focusGained gives active; minimising an active app resigns first and then
    // backgrounds; a bare focusGained while backgrounded gives foreground, then active.
    app.focusLost();
    app.focusLost();
    app.focusGained();
    app.minimised();
    app.restored();
    app.focusGained();
    app.minimised();
    app.focusGained();  // a restore that arrives as focus only
    EXPECT_EQ(log, (std::vector<std::string>{"resign", "active", "resign", "background", "foreground", "active", "resign",
                                             "background", "foreground", "active"}));
    // Application::shared is one instance for all tests, so handlers that capture this test's
    // locals are cleared before they go out of scope.
    app.setDelegate({});
    bool idle = false;
    // The handler receives the new disabled flag.
    app.setIdleTimerHandler([&](bool disabled) { idle = disabled; });
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(idle);
    app.setIdleTimerHandler({});
}

TEST(Application, OpensURLsThroughTheOpener) {
    Application& app = Application::shared();
    std::vector<std::string> opened;
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // https opens without the query's approval; any other scheme needs the query to claim it.
    app.setSchemeHandlerQuery([](const std::string& scheme) { return scheme == "veldrin-studio"; });
    EXPECT_TRUE(app.openURL("https://example.org/manual?a=1&b=2"));
    EXPECT_TRUE(app.openURL("veldrin-studio://open"));
    EXPECT_FALSE(app.openURL("no-handler://open")) << "nothing installed claims the scheme";
    // "no scheme" has a space and no colon, and ":x" has an empty scheme; both are refused before
    // the opener is called, as opened shows.
    EXPECT_FALSE(app.openURL("no scheme"));
    EXPECT_FALSE(app.openURL(":x"));
    EXPECT_FALSE(app.canOpenURL("file:///etc/passwd")) << "file: needs a handler like any other scheme";
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/manual?a=1&b=2", "veldrin-studio://open"}));
    app.setSchemeHandlerQuery([](const std::string& scheme) { return scheme == "file"; });
    // The query is asked about "file" although the URL says "FILE", so schemes are lowercased
    // before the query sees them.
    EXPECT_TRUE(app.canOpenURL("FILE:///tmp/manual.pdf"));
    app.setURLOpener({});
    app.setSchemeHandlerQuery({});
    EXPECT_FALSE(openWithXdgOpen("--help")) << "never an option to the opener";
}

// A link that cannot be opened is reported, with its address, to the failure handler: when no
// handler claims its scheme, when the opener refuses it, and when xdg-open is missing or says it
// failed (its own output goes nowhere).
TEST(Application, ALinkThatCannotBeOpenedIsReported) {
    namespace fs = std::filesystem;
    platform::RunLoop loop;  // a real clock: xdg-open is a real process here
    platform::ScopedMainRunLoop scope(loop);
    Application& app = Application::shared();
    std::vector<std::string> failed;
    app.setURLFailureHandler([&](const std::string& url) { failed.push_back(url); });
    app.setSchemeHandlerQuery([](const std::string& scheme) { return scheme == "known"; });
    // The opener refuses one exact URL and accepts every other.
    app.setURLOpener([](const std::string& url) { return url != "https://refused.example/"; });
    EXPECT_FALSE(app.openURL("unknown://x"));
    EXPECT_FALSE(app.openURL("https://refused.example/"));
    EXPECT_TRUE(app.openURL("known://x"));
    // Only the unclaimed scheme and the refused URL are reported; the claimed one succeeds
    // silently.
    EXPECT_EQ(failed, (std::vector<std::string>{"unknown://x", "https://refused.example/"}));
    // With no opener installed, openURL falls back to running xdg-open found on PATH.
    app.setURLOpener({});

    // xdg-open from a folder of our own on PATH: first missing, then one that fails loudly.
    const fs::path bin = fs::path(::testing::TempDir()) / "ui_xdg_bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    // PATH is saved to be restored later; if it was unset, an empty string stands in.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    failed.clear();
    // PATH now holds only the empty folder, so xdg-open cannot be found; the failure is returned
    // and reported at once.
    EXPECT_FALSE(app.openURL("https://manual.example/"));
    EXPECT_EQ(failed, (std::vector<std::string>{"https://manual.example/"})) << "no xdg-open at all";
    {
        std::ofstream script(bin / "xdg-open");
        // The script writes to stderr and exits with status 3. openURL still returns true because
        // the process started, and the failure arrives later, once the exit status is seen.
        script << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n";
    }
    // owner_all includes the execute bit, which the script needs in order to be run.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    failed.clear();
    EXPECT_TRUE(app.openURL("https://manual.example/"));
    ::setenv("PATH", savedPath.c_str(), 1);
    // The run loop is polled for up to 300 × 20 ms = 6 s until the exit is reported.
    for (int i = 0; i < 300 && failed.empty(); ++i) loop.runOnce(std::chrono::milliseconds(20));
    EXPECT_EQ(failed, (std::vector<std::string>{"https://manual.example/"})) << "xdg-open said it failed";
    app.setURLFailureHandler({});
    app.setSchemeHandlerQuery({});
    fs::remove_all(bin);
}

TEST(Application, SchemeHandlersComeFromDesktopEntriesAndMimeappsList) {
    namespace fs = std::filesystem;
    const fs::path home = fs::path(::testing::TempDir()) / "ui_xdg_home";
    fs::remove_all(home);
    fs::create_directories(home / "data/applications");
    fs::create_directories(home / "config");
    std::ofstream(home / "data/applications/studio.desktop")
        << "[Desktop Entry]\nName=Studio\nMimeType=text/plain;x-scheme-handler/studio-x\n";
    std::ofstream(home / "config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/listed=a.desktop\n";
    const char* keep[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    std::vector<std::string> saved;
    for (const char* k : keep) saved.push_back(std::getenv(k) ? std::getenv(k) : "");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // The system-wide data and config dirs point at a folder that does not exist, so only the
    // files written above can claim a scheme.
    setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
    EXPECT_TRUE(desktopHandlesScheme("studio-x")) << "the last entry of the line, without its ';'";
    EXPECT_TRUE(desktopHandlesScheme("listed"));
    EXPECT_FALSE(desktopHandlesScheme("studio")) << "a prefix of a claimed scheme is not claimed";
    EXPECT_FALSE(desktopHandlesScheme("text"));
    for (std::size_t i = 0; i < saved.size(); ++i) {
        // Variables that were unset or empty before the test are unset again rather than set to
        // "".
        if (saved[i].empty()) unsetenv(keep[i]);
        else setenv(keep[i], saved[i].c_str(), 1);
    }
}

TEST(Application, LocalizedStringsFallBackToTheKey) {
    LocalizedStrings& s = LocalizedStrings::shared();
    s.clear();
    const std::string path = ::testing::TempDir() + "ui_strings.strings";
    // A comment, a plain pair, a pair with escaped quotes and a malformed line; the malformed line
    // does not make the load fail.
    std::ofstream(path) << "/* comment */\n\"Info_Help\" = \"Help\";\n\"Quoted\" = \"say \\\"hi\\\"\";\nbroken line\n";
    ASSERT_TRUE(s.loadStringsFile(path));
    EXPECT_EQ(localizedString("Info_Help"), "Help");
    EXPECT_EQ(localizedString("Quoted"), "say \"hi\"");
    // A key with no entry comes back unchanged.
    EXPECT_EQ(localizedString("Info_Manual"), "Info_Manual");
    // A file that cannot be read returns false.
    EXPECT_FALSE(s.loadStringsFile("/nonexistent/file.strings"));
    s.clear();
}

}  // namespace
