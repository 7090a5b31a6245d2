// The global settings popover's content: the four values shown from the synth host, the up and
// down buttons with their 0.2 s repeat, drag editing of each half of a number, the tuning tap,
// and "globalParameters" written and read back (clamped) across a restart of the real program.
#include "tests/support/ChildProcess.h"
#include "tests/support/UiTestSupport.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "ui/panel/settingView.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ui_test;
namespace fs = std::filesystem;

// Fixture that gives each test its own defaults file, its own AppEnvironment and a tablet screen
// at scale 1.0, and puts the previous globals back in TearDown, so no test sees another's stored
// settings or layout.
class SettingViewTest : public UiTest {
protected:
    void SetUp() override {
        // The test's name is part of the directory, so each test has its own defaults file;
        // remove_all first clears anything a run that stopped before TearDown left behind.
        mDir = fs::temp_directory_path() /
               ("veldrin_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(mDir);
        mDefaults = std::make_unique<platform::UserDefaults>(mDir / "defaults.json");
        // Settings reads and writes go to this test's defaults file from here on; TearDown sets
        // nullptr again.
        globalsettings::setDefaults(mDefaults.get());
        // The previous environment pointer is kept so TearDown can restore it; from the next line
        // on, host() and the settings view both act on mEnv's host.
        mSavedEnvironment = gAppEnvironment;
        gAppEnvironment = &mEnv;
        mSavedScreen = Screen::main();
        // The popover's layout depends on the main screen; this tablet at 1.0 gives the frames in
        // the first case of RowsFollowTheDeviceLayout.
        Screen::setMain(Screen::tablet(1.0));
    }
    void TearDown() override {
        // Restores the globals that SetUp replaced, then deletes the test's directory.
        Screen::setMain(mSavedScreen);
        gAppEnvironment = mSavedEnvironment;
        globalsettings::setDefaults(nullptr);
        fs::remove_all(mDir);
    }
    SynthHost& host() { return *mEnv.host(); }
    // The view is added to the root view so the headless driver can touch, tap and render it;
    // loops that open several views remove each one before opening the next.
    std::shared_ptr<settingView> open(Size size = {350, 300}) {
        auto v = std::make_shared<settingView>(size);
        rootView().addSubview(v);
        return v;
    }
    // "(absent)" lets a test tell a missing key apart from any stored text.
    std::string stored() const { return mDefaults->stringForKey("globalParameters").value_or("(absent)"); }
    // Collects the non-empty text of every Label in the tree, in visit order, so tests can check
    // what the popover shows.
    std::vector<std::string> shownTexts(View& root) {
        std::vector<std::string> texts;
        forEachView(root, [&](View& v) {
            if (auto* l = dynamic_cast<Label*>(&v); l && !l->text().empty()) texts.push_back(l->text());
        });
        return texts;
    }
    template <typename T>
    std::vector<T*> all(View& root) {
        std::vector<T*> found;
        forEachView(root, [&](View& v) {
            if (auto* t = dynamic_cast<T*>(&v)) found.push_back(t);
        });
        return found;
    }
    // As these tests use them, mode 0 steps the MIDI channel, 1 the master tune and 3 the tempo;
    // returns nullptr when no button matches.
    UIButtonUpDown* button(View& root, int mode, bool up) {
        for (auto* b : all<UIButtonUpDown>(root))
            if (b->mode() == mode && b->up() == up) return b;
        return nullptr;
    }
    // As these tests use them, modes 0 and 1 are the integer and tenth of the tune, 2 and 3 those
    // of the tempo, and 4 the channel.
    UILabelOne* labelOne(View& root, int mode) {
        for (auto* l : all<UILabelOne>(root))
            if (l->mode() == mode) return l;
        return nullptr;
    }
    // Holds a button down for `seconds`, then lifts the finger.
    void hold(UIButtonUpDown& b, double seconds) {
        // The clock advances between Began and Ended, so a repeat timer started at touch-down can
        // fire while the finger stays down.
        const Point p = headless.centreOf(b);
        headless.touch(1, TouchPhase::Began, p);
        headless.advance(seconds);
        headless.touch(1, TouchPhase::Ended, p);
    }
    // Touch 2 moves once and lifts at the moved point; a negative dy drags upward, which the tests
    // show raises the value.
    void drag(UILabelOne& label, double dy) {
        const Point p = headless.centreOf(label);
        headless.touch(2, TouchPhase::Began, p);
        headless.touch(2, TouchPhase::Moved, Point{p.x, p.y + dy});
        headless.touch(2, TouchPhase::Ended, Point{p.x, p.y + dy});
    }

    fs::path mDir;
    std::unique_ptr<platform::UserDefaults> mDefaults;
    AppEnvironment mEnv{44100.0f, nullptr};
    AppEnvironment* mSavedEnvironment = nullptr;
    Screen mSavedScreen;
};

// Nothing is stored yet, so loading keeps the host defaults, and opening the view must not write
// them.
TEST_F(SettingViewTest, FreshInstallShowsDefaultsAndStoresNothing) {
    settingView::loadGlobalParameter();
    EXPECT_FLOAT_EQ(host().tempo(), 120.0f);
    EXPECT_EQ(host().midiChannel(), -1);
    EXPECT_FLOAT_EQ(host().masterTune(), 440.0f);
    EXPECT_TRUE(host().analogTuning());
    auto v = open();
    const auto texts = shownTexts(*v);
    for (const char* t : {"Master Tune", "Tuning", "MIDI Channel", "Tempo", "440", "120", "Omni", "Analog", "Settings"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    }
    // Two ".0" labels appear: the tenths of the tune and of the tempo.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), ".0"), 2);
    EXPECT_EQ(stored(), "(absent)");
}

// Counts the subviews with a one-point border, which are the five value boxes, then checks the
// first box's frame and the last box's top. Tablet: (243.8 - 15) / 4 = 57.2 points per row, that
// is a 36.8 box and a 20.4 gap; phone: (191 - 15) / 4 = 44, that is 26 plus 18.
TEST_F(SettingViewTest, RowsFollowTheDeviceLayout) {
    struct Case {
        Screen screen;
        Size size;
        Rect firstBox, lastBox;
    };
    const Case cases[] = {
        {Screen::tablet(1.0), {350, 300}, {185, 15, 137, 36.8}, {185, 243.8, 137, 36.8}},
        {Screen::phone(1.0), {300, 240}, {158, 15, 114, 26}, {158, 191, 114, 26}},
    };
    for (const Case& c : cases) {
        Screen::setMain(c.screen);
        auto v = open(c.size);
        std::vector<Rect> boxes;
        for (auto& sub : v->subviews())
            if (sub->layer().borderWidth == 1) boxes.push_back(sub->frame());
        ASSERT_EQ(boxes.size(), 5u);
        EXPECT_NEAR(boxes.front().x(), c.firstBox.x(), 0.01);
        EXPECT_NEAR(boxes.front().y(), c.firstBox.y(), 0.01);
        EXPECT_NEAR(boxes.front().width(), c.firstBox.width(), 0.01);
        EXPECT_NEAR(boxes.front().height(), c.firstBox.height(), 0.01);
        EXPECT_NEAR(boxes.back().y(), c.lastBox.y(), 0.01);
        // Removed so the next case's view is the only settingView in the tree.
        v->removeFromSuperview();
    }
}

// The tempo up button steps 0.1 at touch-down and then every 0.2 s. At 0.19 s there is still one
// step; at 0.21 s there are two, 120.2; after 0.4 s more, at 0.61 s, the ticks at 0.4 and 0.6 give
// 120.4.
TEST_F(SettingViewTest, HeldButtonStepsAtTouchDownThenEveryFifthOfASecondAndSavesOnce) {
    auto v = open();
    UIButtonUpDown* up = button(*v, 3, true);
    ASSERT_NE(up, nullptr);
    const Point p = headless.centreOf(*up);
    headless.touch(1, TouchPhase::Began, p);
    EXPECT_NEAR(host().tempo(), 120.1f, 1e-4);
    EXPECT_EQ(stored(), "(absent)");  // not saved per step
    headless.advance(0.19);
    EXPECT_NEAR(host().tempo(), 120.1f, 1e-4);
    headless.advance(0.02);
    EXPECT_NEAR(host().tempo(), 120.2f, 1e-4);
    headless.advance(0.4);
    EXPECT_NEAR(host().tempo(), 120.4f, 1e-4);
    headless.touch(1, TouchPhase::Ended, p);
    // Lifting the finger stops the repeat timer, so the advance below adds no step.
    EXPECT_FALSE(up->timerRunning());
    headless.advance(1.0);
    EXPECT_NEAR(host().tempo(), 120.4f, 1e-4);  // released: no more steps
    // The save happens on release: the stored text is exactly what globalParameterText makes of
    // the final tempo and the other defaults.
    EXPECT_EQ(stored(), settingView::globalParameterText(host().tempo(), -1, 440.0f, true));
    EXPECT_NE(std::find(shownTexts(*v).begin(), shownTexts(*v).end(), ".4"), shownTexts(*v).end());
}

// Each case sets the host, opens a view and holds one button for 0.05 s, less than the 0.2 s
// repeat, so only the touch-down step counts. Tempo stays in 20..300, tune in 420..460 and channel
// in -1 (Omni) to 15: for example 299.95 + 0.1 ends at 300, not 300.05.
TEST_F(SettingViewTest, StepperRangeEnds) {
    struct Case {
        int mode;
        bool up;
        float tempo, tune;
        int channel;
        float wantTempo, wantTune;
        int wantChannel;
    };
    const Case cases[] = {
        {3, true, 299.95f, 440, -1, 300.0f, 440, -1},  // tempo top
        {3, false, 20.05f, 440, -1, 20.0f, 440, -1},   // tempo bottom
        {1, true, 120, 459.95f, -1, 120, 460.0f, -1},  // tune top
        {1, false, 120, 420.0f, -1, 120, 420.0f, -1},  // tune bottom
        {0, false, 120, 440, -1, 120, 440, -1},        // Omni stays Omni
        {0, true, 120, 440, -1, 120, 440, 0},          // Omni up: channel 1
        {0, true, 120, 440, 15, 120, 440, 15},         // channel 16 stays
        {0, false, 120, 440, 0, 120, 440, -1},         // channel 1 down: Omni
    };
    for (const Case& c : cases) {
        host().setTempo(c.tempo);
        host().setMasterTune(c.tune);
        host().setMidiChannel(c.channel);
        auto v = open();
        UIButtonUpDown* b = button(*v, c.mode, c.up);
        ASSERT_NE(b, nullptr);
        hold(*b, 0.05);
        EXPECT_FLOAT_EQ(host().tempo(), c.wantTempo) << c.mode << c.up;
        EXPECT_FLOAT_EQ(host().masterTune(), c.wantTune) << c.mode << c.up;
        EXPECT_EQ(host().midiChannel(), c.wantChannel) << c.mode << c.up;
        v->removeFromSuperview();
    }
    auto v = open();
    // The host is changed directly, not through the view, so updateValue is needed to show the new
    // value; channel 15 shows as "16", one more than the stored value.
    host().setMidiChannel(15);
    labelOne(*v, 4)->updateValue();
    EXPECT_EQ(labelOne(*v, 4)->text(), "16");
}

// Every repeat step reads the host's current value: after the host is set to 450 the next tick
// gives 450.1, not 440.2.
TEST_F(SettingViewTest, HeldButtonStepsFromTheHostValueNotAStaleCopy) {
    auto v = open();
    UIButtonUpDown* up = button(*v, 1, true);
    const Point p = headless.centreOf(*up);
    headless.touch(1, TouchPhase::Began, p);
    EXPECT_NEAR(host().masterTune(), 440.1f, 1e-4);
    host().setMasterTune(450.0f);  // e.g. the settings reloaded on return to the foreground
    headless.advance(0.2);
    EXPECT_NEAR(host().masterTune(), 450.1f, 1e-4);
    headless.touch(1, TouchPhase::Ended, p);
}

// Drags move one step per 10 points, truncated: 30 points give 3 tenths, 25 points give 2 integer
// steps, and -40 points on the channel go from -1 to 3.
TEST_F(SettingViewTest, DraggingEachHalfOfANumber) {
    auto v = open();
    UILabelOne* tuneInt = labelOne(*v, 0);
    UILabelOne* tuneTenth = labelOne(*v, 1);
    ASSERT_TRUE(tuneInt && tuneTenth);
    // 30 points up: tenth 3, stored 0.02 above it.
    drag(*tuneTenth, -30);
    EXPECT_FLOAT_EQ(host().masterTune(), 440.32f);
    EXPECT_EQ(tuneTenth->text(), ".3");
    EXPECT_EQ(stored(), settingView::globalParameterText(120.0f, -1, 440.32f, true));
    // 25 points down on the integer: two steps, the tenth kept.
    drag(*tuneInt, 25);
    EXPECT_FLOAT_EQ(host().masterTune(), 438.32f);
    EXPECT_EQ(tuneInt->text(), "438");
    // Far up ends exactly at the top; far down exactly at the bottom.
    drag(*tuneInt, -2000);
    EXPECT_FLOAT_EQ(host().masterTune(), 460.0f);
    drag(*tuneTenth, -50);
    EXPECT_FLOAT_EQ(host().masterTune(), 460.0f);  // at 460 the tenth cannot leave .0
    // A long drag down stops exactly at the bottom end, 420.0.
    drag(*tuneInt, 2000);
    EXPECT_FLOAT_EQ(host().masterTune(), 420.0f);
    // The tenth never carries into the integer.
    drag(*tuneTenth, -500);
    EXPECT_EQ(tuneInt->text(), "420");
    EXPECT_EQ(tuneTenth->text(), ".9");
    // 500 points down take the tenth from .9 to .0 and stop there; the integer stays 420.
    drag(*tuneTenth, 500);
    EXPECT_EQ(tuneTenth->text(), ".0");
    // Tempo and channel the same way.
    drag(*labelOne(*v, 2), -3000);
    EXPECT_FLOAT_EQ(host().tempo(), 300.0f);
    drag(*labelOne(*v, 4), -40);
    EXPECT_EQ(host().midiChannel(), 3);
    EXPECT_EQ(labelOne(*v, 4)->text(), "4");
    // Starting from channel 3 (shown "4"), 400 points down go past channel 0 and stop at Omni.
    drag(*labelOne(*v, 4), 400);
    EXPECT_EQ(labelOne(*v, 4)->text(), "Omni");
}

// A drag on a number edits it; nothing in the settings scrolls. The mouse wheel scrolls only what a
// drag scrolls, so over the settings it changes and stores nothing.
TEST_F(SettingViewTest, TheWheelChangesNoSetting) {
    auto v = open();
    // The tree is rendered before the wheel is sent at each view's centre.
    headless.render();
    std::vector<View*> targets;
    for (auto* l : all<UILabelOne>(*v)) targets.push_back(l);
    for (auto* b : all<UIButtonUpDown>(*v)) targets.push_back(b);
    ASSERT_GE(targets.size(), 8u);
    const auto texts = shownTexts(*v);
    for (View* target : targets)
        for (double notches : {3.0, -3.0}) EXPECT_FALSE(headless.wheel(headless.centreOf(*target), notches));
    // A second on the clock gives any timer a wheel might have started time to fire before the
    // values are checked.
    headless.advance(1);
    EXPECT_FLOAT_EQ(host().tempo(), 120.0f);
    EXPECT_EQ(host().midiChannel(), -1);
    EXPECT_FLOAT_EQ(host().masterTune(), 440.0f);
    EXPECT_EQ(shownTexts(*v), texts);
    EXPECT_EQ(stored(), "(absent)");
}

// 440.96 is shown as 441 and .0. A 2-point drag is less than one 10-point step, yet it sets the
// host to the shown 441.0, so the hidden .96 is gone.
TEST_F(SettingViewTest, ShownCarryNeverBringsBackAHiddenFraction) {
    host().setMasterTune(440.96f);
    auto v = open();
    EXPECT_EQ(labelOne(*v, 0)->text(), "441");
    EXPECT_EQ(labelOne(*v, 1)->text(), ".0");
    // A drag that ends where it began keeps what is shown: 441.0, not 441.96.
    drag(*labelOne(*v, 0), 2);
    EXPECT_FLOAT_EQ(host().masterTune(), 441.0f);
    EXPECT_EQ(labelOne(*v, 0)->text(), "441");
    host().setTempo(99.97f);
    // The tempo is set directly on the host, so its tenth label needs updateValue to show 100 and
    // .0; the 10-point drag then gives tenth 1, stored as 100.12 like the tune's 0.02 above the
    // tenth.
    labelOne(*v, 3)->updateValue();
    drag(*labelOne(*v, 3), -10);  // tenth .0 -> .1 of the shown 100
    EXPECT_FLOAT_EQ(host().tempo(), 100.12f);
}

// Each tap toggles the tuning and saves at once. In the stored text the last number is 1 for Equal
// and 0 for Analog, as StoredValuesAreReadBackClamped reads it.
TEST_F(SettingViewTest, TapOnTuningSwitchesAndSaves) {
    auto v = open();
    auto onOff = all<UILabelOnOff>(*v);
    ASSERT_EQ(onOff.size(), 1u);
    headless.tap(headless.centreOf(*onOff[0]));
    EXPECT_EQ(onOff[0]->text(), "Equal");
    EXPECT_FALSE(host().analogTuning());
    EXPECT_EQ(stored(), "{{120, -1}, {440, 1}}");
    headless.tap(headless.centreOf(*onOff[0]));
    EXPECT_EQ(onOff[0]->text(), "Analog");
    EXPECT_TRUE(host().analogTuning());
}

// Delegate that records every command the view reports, in order.
class CommandRecorder : public settingViewDelegate {
public:
    std::vector<int32_t> commands;
    void returnFromSettingView(int32_t command) override { commands.push_back(command); }
};

// The first tap, with no delegate set, is recorded nowhere; after setDelegate, one tap on
// "Settings" reports command 2 exactly once.
TEST_F(SettingViewTest, ConnectionButtonReportsItsCommandOnlyWithADelegate) {
    auto v = open();
    View* settings = headless.labelWithText("Settings");
    ASSERT_NE(settings, nullptr);
    headless.tap(headless.centreOf(*settings));  // no delegate: nothing happens
    auto recorder = std::make_shared<CommandRecorder>();
    v->setDelegate(recorder);
    headless.tap(headless.centreOf(*settings));
    EXPECT_EQ(recorder->commands, std::vector<int32_t>{2});
}

// The text has the form {{tempo, channel}, {tune, flag}}. Numbers outside a range read as the
// nearest end, and channel 16 reads as Omni. The host is not reset between cases, so the "garbage"
// case, which follows one that set 20, 0 and 420, shows that unreadable text loads the defaults
// rather than keeping earlier values.
TEST_F(SettingViewTest, StoredValuesAreReadBackClamped) {
    struct Case {
        const char* text;
        float tempo;
        int channel;
        float tune;
        bool analog;
    };
    const Case cases[] = {
        {"{{140.5, 3}, {430.3200073, 1}}", 140.5f, 3, 430.32f, false},
        {"{{900, 3}, {500, 0}}", 300.0f, 3, 460.0f, true},  // beyond the ranges: the ends
        {"{{5, 3}, {100, 0}}", 20.0f, 3, 420.0f, true},
        {"{{120, 16}, {440, 0}}", 120.0f, -1, 440.0f, true},  // no such channel: Omni
        {"{{0, 0}, {0, 0}}", 20.0f, 0, 420.0f, true},
        {"garbage", 120.0f, -1, 440.0f, true},
    };
    for (const Case& c : cases) {
        mDefaults->setString("globalParameters", c.text);
        settingView::loadGlobalParameter();
        EXPECT_FLOAT_EQ(host().tempo(), c.tempo) << c.text;
        EXPECT_EQ(host().midiChannel(), c.channel) << c.text;
        EXPECT_FLOAT_EQ(host().masterTune(), c.tune) << c.text;
        EXPECT_EQ(host().analogTuning(), c.analog) << c.text;
    }
}

// Exact equality, not a tolerance: the saved text keeps enough digits to give back the same
// floats, as in the 430.3200073 case above.
TEST_F(SettingViewTest, SavedTextRoundTripsExactly) {
    host().setTempo(133.3f);
    host().setMidiChannel(9);
    host().setMasterTune(441.72f);
    host().setAnalogTuning(false);
    settingView::saveGlobalParameter();
    // A fresh host, loaded through the overload that takes the defaults and the host, so its
    // values come only from the stored text.
    SynthHost other(44100.0f);
    settingView::loadGlobalParameter(*mDefaults, other);
    EXPECT_EQ(other.tempo(), 133.3f);
    EXPECT_EQ(other.midiChannel(), 9);
    EXPECT_EQ(other.masterTune(), 441.72f);
    EXPECT_FALSE(other.analogTuning());
}

// The real program, started on settings the settings view stored, receives on the stored
// channel: a note on channel 1 from a MIDI file sounds with Omni and is silent on channel 5. An
// impossible stored channel reads as Omni. The program writes nothing back.
class SettingsRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        // The test is skipped, not failed, when no built program is found.
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        // The process id in the name keeps parallel test processes from sharing files.
        mDir = fs::temp_directory_path() / ("veldrin-settings-restart-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        // A Format 0 file: note on, channel 1, middle C, at the start.
        const unsigned char file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                      'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
        std::ofstream(mDir / "note.mid", std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof(file));
    }
    void TearDown() override {
        if (!mDir.empty()) fs::remove_all(mDir);
    }
    // Runs the program for half a second into a WAV file; the loudest sample.
    float runPeak(const fs::path& config) {
        const fs::path wav = mDir / "out.wav";
        // The environment variables point the program's data and config homes into mDir; its
        // output goes to log.txt so the test output stays quiet.
        const std::string command = "VELDRIN_DATA_HOME='" + (mDir / "data").string() + "' VELDRIN_CONFIG_HOME='" +
                                    config.string() + "' '" + mProgram.string() + "' --no-midi --wav '" + wav.string() +
                                    "' --seconds 0.5 --midi-file '" + (mDir / "note.mid").string() + "' > '" +
                                    (mDir / "log.txt").string() + "' 2>&1";
        // A non-zero exit fails the case, but the WAV is still read, and -1 comes back if it has
        // no data chunk.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(wav, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = bytes.find("data");
        if (at == std::string::npos || at + 8 > bytes.size()) return -1.0f;
        float peak = 0.0f;
        // Every 4 bytes after the "data" tag and its 4-byte size are read as one float sample, and
        // the largest magnitude is kept.
        for (std::size_t i = at + 8; i + 4 <= bytes.size(); i += 4) {
            float v;
            std::memcpy(&v, bytes.data() + i, 4);
            peak = std::max(peak, std::fabs(v));
        }
        return peak;
    }
    fs::path mProgram;
    fs::path mDir;
};

TEST_F(SettingsRestartTest, TheProgramStartsOnTheStoredSettings) {
    struct Case {
        const char* home;
        int channel;  // what the settings view stores; 99: a damaged value; -2: nothing stored
        bool sounds;
    };
    // The home names are the config subdirectories, one per case.
    const Case cases[] = {{"absent", -2, true}, {"omni", -1, true}, {"channel5", 4, false}, {"damaged", 99, true}};
    for (const Case& c : cases) {
        const fs::path config = mDir / c.home;
        {
            platform::UserDefaults defaults(config / "defaults.json");
            if (c.channel == 99) {
                defaults.setString("globalParameters", "{{120, 40}, {440, 0}}");
            } else if (c.channel != -2) {
                // The channel is stored through the same save function the settings view uses, so
                // the program reads the view's own format.
                SynthHost host(44100.0f);
                host.setMidiChannel(c.channel);
                settingView::saveGlobalParameter(defaults, host);
            }
            defaults.synchronize();
        }
        // The text is read before the run so the check below can show the program wrote nothing
        // back.
        const std::string before = platform::UserDefaults(config / "defaults.json").stringForKey("globalParameters").value_or("");
        const float peak = runPeak(config);
        if (c.sounds) {
            EXPECT_GT(peak, 0.01f) << c.home;
        } else {
            // The note is on channel 1, so receiving only on channel 5 must give exact silence.
            EXPECT_EQ(peak, 0.0f) << c.home;
        }
        platform::UserDefaults after(config / "defaults.json");
        EXPECT_EQ(after.stringForKey("globalParameters").value_or(""), before) << c.home;
        // The key exists afterwards only if the test wrote one, so the program created none.
        EXPECT_EQ(after.hasKey("globalParameters"), c.channel != -2) << c.home;
    }
}

}  // namespace
