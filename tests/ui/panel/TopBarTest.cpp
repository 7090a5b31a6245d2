// The top bar: its buttons as a state machine (presses and popover dismissals), program stepping
// across the ends of a bank and in an empty one, surface and page switching with their
// notifications, the widened touch areas, and the popovers it opens.
#include "tests/support/UiTestSupport.h"

#include "host/AppEnvironment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Navigation.h"
#include "ui/panel/AppSettingsViewController.h"
#include "ui/panel/headerViewController.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
namespace fs = std::filesystem;

class FakePrograms : public TopBarPrograms {
public:
    std::map<int64_t, std::vector<std::string>> banks{{0, {"Bright Saw", "Round Bass", "Glass Pad"}}, {3, {}}};
    OneProgram current{0, 0};
    std::vector<OneProgram> selected;
    bool available() const override { return true; }
    OneProgram currentProgram() const override { return current; }
    int32_t numberOfPrograms(int64_t bank) const override {
        auto it = banks.find(bank);
        return it == banks.end() ? 0 : static_cast<int32_t>(it->second.size());
    }
    void selectProgram(int64_t bank, int32_t row) override {
        current = {bank, row};
        selected.push_back(current);
        platform::NotificationCenter::defaultCenter().post("NotificationOfChangedProgram");
    }
    std::string currentBankName() const override { return current.bank == 0 ? "Factory" : "User"; }
    std::string currentProgramName() const override {
        auto it = banks.find(current.bank);
        if (it == banks.end() || current.index < 0 || current.index >= static_cast<int32_t>(it->second.size())) return "";
        return it->second[current.index];
    }
};

class TopBarTest : public ::testing::Test {
protected:
    explicit TopBarTest(Screen screen = Screen::tablet(1.0))
        : loop({true}), scope(loop), savedScreen(Screen::main()), headless(Size{1024, 700}) {
        Screen::setMain(screen);
        programs = std::make_shared<FakePrograms>();
        headerViewController::setPrograms(programs);
        headerViewController::screens() = TopBarScreens{};
        root = std::make_shared<ViewController>();
        headless.setRootViewController(root);
        bar = std::make_shared<headerViewController>();
        root->addChildViewController(bar);
        root->view()->addSubview(bar->view());
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {"NotificationOfChangePage", "NotificationOfChangeKeyOrPadMode"}) {
            center.addObserver(this, name, [this](const platform::Notification& n) {
                posts.push_back(n.name + "=" + std::to_string(n.userInfo.integer(n.name == "NotificationOfChangePage" ? "page" : "mode").value_or(-99)));
            });
        }
    }
    ~TopBarTest() override {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        headerViewController::setPrograms(nullptr);
        headerViewController::screens() = TopBarScreens{};
        Screen::setMain(savedScreen);
    }
    void press(int tag) {
        UIButtonTapChange* b = bar->getButton(tag);
        ASSERT_NE(b, nullptr) << tag;
        headless.tap(headless.centreOf(*b));
        headless.advance(0.4);  // popovers finish sliding in
    }
    void touchOutside() {
        headless.tap(Point{1000, 680});
        headless.advance(0.4);
    }
    std::set<int> selectedTags() const {
        std::set<int> tags;
        for (const auto& b : bar->buttons())
            if (b->isSelected()) tags.insert(b->tag());
        return tags;
    }
    std::vector<std::string> takePosts() { return std::exchange(posts, {}); }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    Screen savedScreen;
    HeadlessWindow headless;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<FakePrograms> programs;
    std::shared_ptr<headerViewController> bar;
    std::vector<std::string> posts;
};

class PhoneTopBarTest : public TopBarTest {
protected:
    PhoneTopBarTest() : TopBarTest(Screen::phone(1.0)) {}
};

// Texts a label in the tree cuts (does not show whole in its bounds), or that lie outside the
// popover that shows them.
std::vector<std::string> cutTexts(View& v, const Rect& popoverInWindow) {
    std::vector<std::string> cut;
    if (v.isHidden() || v.alpha() < 0.01) return cut;
    if (auto* label = dynamic_cast<Label*>(&v); label && !label->text().empty()) {
        TextStyle style = label->effectiveStyle();
        style.truncation = Truncation::None;
        const Rect b = label->bounds();
        if (label->numberOfLines() == 1) {
            style.maxLines = 1;
            if (measureText(label->text(), style).width > b.width() + 0.5) cut.push_back(label->text());
        } else if (measureText(label->text(), style, b.width()).height > b.height() + 0.5) {
            cut.push_back(label->text() + " (lines)");
        }
        if (!popoverInWindow.inset(-0.5, -0.5).contains(label->convertRectToView(b, nullptr)))
            cut.push_back(label->text() + " (outside the popover)");
    }
    for (auto& child : std::vector<std::shared_ptr<View>>(v.subviews())) {
        auto more = cutTexts(*child, popoverInWindow);
        cut.insert(cut.end(), more.begin(), more.end());
    }
    return cut;
}

TEST_F(TopBarTest, BuiltWithTheTabletTableAndTheSynthPageSelected) {
    EXPECT_EQ(bar->preferredContentSize().width, 1024);
    EXPECT_EQ(bar->preferredContentSize().height, 44);
    std::vector<int> tags;
    for (const auto& b : bar->buttons()) tags.push_back(b->tag());
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 8, 11}));
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    EXPECT_EQ(bar->getButton(8)->currentBackgroundImage(), "Veldrin_Page_Synth_On");
    EXPECT_EQ(bar->getButton(11)->currentBackgroundImage(), "Veldrin_Page_Arp_Off");
    EXPECT_EQ(bar->getButton(9), nullptr);
    EXPECT_EQ(bar->programBankLabel()->text(), "Factory");
    EXPECT_EQ(bar->programNameLabel()->text(), "Bright Saw");
}

TEST_F(PhoneTopBarTest, BuiltWithThePhoneTable) {
    EXPECT_EQ(bar->preferredContentSize().width, 736);
    EXPECT_EQ(bar->preferredContentSize().height, 33);
    std::vector<int> tags;
    for (const auto& b : bar->buttons()) tags.push_back(b->tag());
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 3, 4, 5, 7, 8, 9, 10, 11}));
    EXPECT_EQ(bar->getButton(6), nullptr);
}

// Each step: a press (a tag) or a touch outside (-1); then the selected buttons and the posts.
struct Step {
    int press;
    std::set<int> selected;
    std::vector<std::string> posts;
};

TEST_F(TopBarTest, ButtonStateMachine) {
    const Step steps[] = {
        {8, {8}, {}},                                          // the selected page: nothing
        {11, {11}, {"NotificationOfChangePage=11"}},           // radio group
        {7, {7, 11}, {"NotificationOfChangeKeyOrPadMode=1"}},  // XY pads on
        {6, {6, 11}, {"NotificationOfChangeKeyOrPadMode=2"}},  // big keyboard replaces pads
        {6, {11}, {"NotificationOfChangeKeyOrPadMode=0"}},     // and off again
        {0, {0, 11}, {}},                                      // settings stays lit while open
        {-1, {11}, {}},                                        // touch outside releases only it
        {7, {7, 11}, {"NotificationOfChangeKeyOrPadMode=1"}},
        {1, {1, 7, 11}, {}},                                   // information stays lit while open
        {-1, {7, 11}, {}},
        {3, {7, 11}, {}},                                      // save never stays selected
        {-1, {7, 11}, {}},
        {5, {7, 11}, {}},                                      // nor do the steppers
        {4, {7, 11}, {}},
        {7, {11}, {"NotificationOfChangeKeyOrPadMode=0"}},     // pads twice: back to keys
        {8, {8}, {"NotificationOfChangePage=8"}},
    };
    int i = 0;
    for (const Step& s : steps) {
        if (s.press >= 0) {
            press(s.press);
        } else {
            touchOutside();
        }
        EXPECT_EQ(selectedTags(), s.selected) << "step " << i;
        EXPECT_EQ(takePosts(), s.posts) << "step " << i;
        ++i;
    }
}

TEST_F(TopBarTest, PageButtonsFollowAPageChangePostedElsewhere) {
    auto postPage = [](int page) {
        platform::NotificationCenter::defaultCenter().post("NotificationOfChangePage", nullptr,
                                                          platform::UserInfo{{"page", int64_t{page}}});
    };
    postPage(11);  // e.g. the window opened on the Arp page
    takePosts();
    EXPECT_EQ(selectedTags(), std::set<int>{11});
    // The Synth button is not selected any more, so pressing it turns the page back.
    press(8);
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    EXPECT_EQ(takePosts(), (std::vector<std::string>{"NotificationOfChangePage=8"}));
    // A page this bar has no button for leaves the buttons as they are.
    postPage(9);
    EXPECT_EQ(selectedTags(), std::set<int>{8});
}

TEST_F(TopBarTest, ClosedPadOrKeyDeselectsBothSurfaceButtonsAndPostsNothing) {
    for (int tag : {7, 6}) {
        press(tag);
        takePosts();
        platform::NotificationCenter::defaultCenter().post("NotificationOfClosedPadOrKey");
        EXPECT_EQ(bar->keyOrPadMode(), 0);
        EXPECT_EQ(selectedTags(), std::set<int>{8});
        EXPECT_TRUE(takePosts().empty());
    }
    // The next press of the pads button opens them again.
    press(7);
    EXPECT_EQ(takePosts(), std::vector<std::string>{"NotificationOfChangeKeyOrPadMode=1"});
}

TEST_F(TopBarTest, ProgramSteppingWrapsInsideTheBank) {
    struct Case {
        int index;
        int tag;
        int want;
    };
    const Case cases[] = {{0, 4, 2}, {2, 5, 0}, {1, 4, 0}, {1, 5, 2}};
    for (const Case& c : cases) {
        programs->current = {0, c.index};
        press(c.tag);
        ASSERT_FALSE(programs->selected.empty());
        EXPECT_EQ(programs->selected.back(), (OneProgram{0, c.want})) << c.index << " " << c.tag;
    }
    EXPECT_EQ(bar->programNameLabel()->text(), "Glass Pad");  // the bar follows the notice

    programs->banks[0] = {"Only One"};
    programs->current = {0, 0};
    programs->selected.clear();
    bar->programNameLabel()->setText("stale");
    press(5);
    press(4);
    EXPECT_EQ(programs->selected, (std::vector<OneProgram>{{0, 0}, {0, 0}}));  // reloaded
    EXPECT_EQ(bar->programNameLabel()->text(), "Only One");
}

TEST_F(TopBarTest, SteppingInAnEmptyBankDoesNothing) {
    programs->current = {3, 0};
    press(5);
    press(4);
    EXPECT_TRUE(programs->selected.empty());
    EXPECT_EQ(selectedTags(), std::set<int>{8});
}

TEST_F(TopBarTest, ProgramAreaTapsOpenTheBrowserAndSaveOpensItForSavingAs) {
    std::vector<bool> opened;
    headerViewController::screens().programBrowser = [&](bool saveAs) {
        opened.push_back(saveAs);
        auto vc = std::make_shared<ViewController>();
        vc->setPreferredContentSize(Size{320, 400});
        return vc;
    };
    std::weak_ptr<View> keys = root->view();
    headerViewController::screens().keyViews = [&] { return std::vector<std::weak_ptr<View>>{keys}; };
    // The box, the bank box and the name label above it all open the browser.
    for (View* target : {bar->programBox().get(), static_cast<View*>(bar->programBankLabel().get()),
                         static_cast<View*>(bar->programNameLabel().get())}) {
        headless.tap(headless.centreOf(*target));
        headless.advance(0.4);
        ASSERT_NE(bar->programListPopCntr(), nullptr);
        EXPECT_EQ(bar->programListPopCntr()->popoverPresentationController()->passthroughViews().size(), 1u);
        platform::NotificationCenter::defaultCenter().post("NotificationOfRequestCloseProgramList");
        headless.advance(0.4);
        EXPECT_EQ(bar->presentedViewController(), nullptr);
    }
    headerViewController::screens().keyViews = {};  // so the touch below lands outside
    press(3);
    EXPECT_EQ(opened, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    touchOutside();
    EXPECT_EQ(bar->programListPopCntr(), nullptr);
}

TEST_F(TopBarTest, PlaceholdersSayWhatWillBeThere) {
    press(1);
    EXPECT_NE(headless.labelWithText("Information"), nullptr);
    touchOutside();
    press(3);
    ASSERT_NE(bar->presentedViewController(), nullptr);
    EXPECT_EQ(bar->programListPopCntr()->topViewController()->title(), "Save As");
}

TEST_F(TopBarTest, SettingsCommandsNeverLeaveTheButtonStuck) {
    // The connection page does not exist here: command 2 closes the popover, releases the button
    // instead of waiting for a popover that never opens, and says how such a device connects.
    press(0);
    ASSERT_NE(bar->presentedViewController(), nullptr);
    bar->returnFromSettingView(2);
    headless.advance(0.4);
    auto* alert = dynamic_cast<AlertController*>(bar->presentedViewController());
    ASSERT_NE(alert, nullptr) << "an alert instead of the popover";
    EXPECT_EQ(alert->title(), "Bluetooth MIDI");
    EXPECT_EQ(alert->message(),
              "A Bluetooth MIDI device is paired in the desktop's Bluetooth settings and then shows as an ordinary "
              "MIDI port.");
    headless.render(true);
    EXPECT_NE(headless.labelWithText(alert->message()), nullptr) << "the sentence shows";
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    ASSERT_EQ(alert->actions().size(), 1u);
    alert->triggerAction(0);
    headless.advance(0.4);
    EXPECT_EQ(bar->presentedViewController(), nullptr);
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    // Another command closes it too.
    press(0);
    bar->returnFromSettingView(9);
    headless.advance(0.4);
    EXPECT_EQ(bar->presentedViewController(), nullptr);
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    // Where the page exists, the button stays lit until its popover goes.
    headerViewController::screens().connectionSettings = [] { return std::make_shared<ViewController>(); };
    press(0);
    bar->returnFromSettingView(2);
    headless.advance(0.4);
    EXPECT_NE(bar->presentedViewController(), nullptr);
    EXPECT_EQ(selectedTags(), (std::set<int>{0, 8}));
    touchOutside();
    EXPECT_EQ(selectedTags(), std::set<int>{8});
}

TEST_F(TopBarTest, OtherSettingsOpensTheProgramsOwnPageInsideThePopover) {
    const fs::path dir = fs::temp_directory_path() / "veldrin_topbar_other";
    fs::remove_all(dir);
    platform::UserDefaults defaults(dir / "defaults.json");
    globalsettings::setDefaults(&defaults);
    int applied = 0;
    AppSettingsViewController::setApplySettings([&] { ++applied; });

    press(0);
    auto* nav = dynamic_cast<NavigationController*>(bar->presentedViewController());
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->topViewController()->navigationItem().rightItems().size(), 1u);
    nav->topViewController()->navigationItem().rightItems()[0]->trigger();  // "Settings_Other"
    headless.advance(0.4);
    auto* page = dynamic_cast<AppSettingsViewController*>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(selectedTags(), (std::set<int>{0, 8}));  // the popover stays open

    struct Case {
        std::size_t row;
        const char* before;
        const char* after;
        const char* key;
    };
    const Case cases[] = {
        {0, "On", "Off", "enable_network_midi"},
        {1, "Off", "On", "background_audio"},
        {2, "1024", "2048", "audio_latency"},
        {3, "Linear", "Rotary", "knob_gesture"},
        {4, "On", "Off", "enable_analytics"},
        {5, "On", "Off", "disable_auto_lock"},
    };
    for (const Case& c : cases) {
        Label* value = page->valueLabel(c.row);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), c.before) << c.key;
        headless.tap(headless.centreOf(*value));
        EXPECT_EQ(value->text(), c.after) << c.key;
        EXPECT_TRUE(defaults.hasKey(c.key)) << c.key;
    }
    EXPECT_EQ(applied, 6);
    EXPECT_FALSE(defaults.boolForKey("enable_network_midi"));
    EXPECT_EQ(defaults.integerForKey("audio_latency"), 2048);
    EXPECT_EQ(defaults.integerForKey("knob_gesture"), 1);
    // The buffer size wraps round to the smallest.
    page->advanceRow(2);
    EXPECT_EQ(defaults.integerForKey("audio_latency"), 128);

    touchOutside();
    EXPECT_EQ(selectedTags(), std::set<int>{8});
    AppSettingsViewController::setApplySettings({});
    globalsettings::setDefaults(nullptr);
    fs::remove_all(dir);
}

TEST_F(PhoneTopBarTest, TouchesBesideAButtonStillOperateIt) {
    UIButtonTapChange* arp = bar->getButton(11);
    const Rect f = arp->frame();
    headless.tap(Point{f.maxX() + 9, f.midY()});  // 9 points right of the Arp button
    EXPECT_EQ(selectedTags(), std::set<int>{11});
    // Effect (668..688) and Arp (700..720) reach 10 points out: between 690 and 698 both do,
    // and the later one wins.
    headless.tap(Point{694, f.midY()});
    EXPECT_EQ(selectedTags(), std::set<int>{11});
    headless.tap(Point{668 - 9, f.midY()});
    EXPECT_EQ(selectedTags(), std::set<int>{10});
    headless.tap(Point{f.maxX() + 12, f.midY()});  // beyond the widened area
    EXPECT_EQ(selectedTags(), std::set<int>{10});
}

// On a phone, in the windows of its two screen sizes, the Other Settings page shows each of its
// texts whole, its footnote included, inside the popover.
TEST_F(PhoneTopBarTest, OtherSettingsTextsAreWholeOnBothPhoneSizes) {
    const fs::path dir = fs::temp_directory_path() / "veldrin_topbar_phone_texts";
    fs::remove_all(dir);
    platform::UserDefaults defaults(dir / "defaults.json");
    globalsettings::setDefaults(&defaults);
    // Whatever fails on the way, the settings are given back and the folder goes.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            globalsettings::setDefaults(nullptr);
            fs::remove_all(dir);
        }
    } cleanup{dir};
    for (const Size size : {Size{667, 375}, Size{736, 414}}) {
        const std::string what = std::to_string(int(size.width)) + " x " + std::to_string(int(size.height));
        // The bar where the root controller puts it on the fitted canvas.
        headless.resize(size);
        const double s = std::min(size.width / 736, size.height / 414);
        const Point origin{(size.width - 736 * s) / 2, (size.height - 414 * s) / 2};
        bar->view()->setTransform(AffineTransform::scaling(s, s));
        bar->view()->setFrame({origin.x, origin.y, 736 * s, 33 * s});
        headless.window().setCanvasFit(s, origin);
        press(headerViewController::kTagSettings);
        auto* nav = dynamic_cast<NavigationController*>(bar->presentedViewController());
        ASSERT_NE(nav, nullptr) << what;
        nav->topViewController()->navigationItem().rightItems()[0]->trigger();  // "Settings_Other"
        headless.advance(0.4);
        auto* page = dynamic_cast<AppSettingsViewController*>(nav->topViewController());
        ASSERT_NE(page, nullptr) << what;
        headless.render(true);
        ASSERT_NE(headless.labelWithText("A new buffer size applies when the audio output next starts."), nullptr);
        EXPECT_EQ(cutTexts(*page->view(), nav->popoverPresentationController()->frameInWindow()),
                  std::vector<std::string>{})
            << what;
        // A touch outside closes the pop-over and lets the settings button go.
        headless.tap(Point{size.width - 4, size.height - 4});
        headless.advance(0.4);
    }
}

TEST_F(TopBarTest, ObserversLiveOnlyWhileTheBarIsShown) {
    bar->view()->removeFromSuperview();
    programs->current = {0, 2};
    platform::NotificationCenter::defaultCenter().post("NotificationOfChangedProgram");
    EXPECT_EQ(bar->programNameLabel()->text(), "Bright Saw");
    root->view()->addSubview(bar->view());
    platform::NotificationCenter::defaultCenter().post("NotificationOfChangedProgram");
    EXPECT_EQ(bar->programNameLabel()->text(), "Glass Pad");
}

}  // namespace
