/*
 * Checks the delegate's start-up helpers against a private settings file: the global-parameter
 * text read into a SynthHost, the knob gesture setting applied to every RotaryKnob, the version
 * text, and how incoming URLs are classified and answered. Each fixture test gets its own folder,
 * and each case writes one key into a UserDefaults on that folder's file, runs the loader and
 * removes the key again, so the next case starts from an absent key.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "host/SynthHost.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/controls/RotaryKnob.h"

namespace {

namespace fs = std::filesystem;

class GlobalParameterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and the two fixture tests from sharing
        // a folder; remove_all clears whatever an earlier aborted run left behind.
        mDir = fs::temp_directory_path() / ("veldrin-delegate-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    fs::path mDir;
};

TEST_F(GlobalParameterTest, StoredRectangleOrDefaults) {
    // Stored text reads as {{tempo, channel}, {master tune, analog flag}}; the cases expect a
    // fourth number of 1 to give analog false and 0 to give true.
    struct Case {
        const char* stored;  // nullptr: key absent
        float tempo;
        int32_t channel;
        float masterTune;
        bool analog;
    };
    const Case cases[] = {
        {nullptr, 120.0f, -1, 440.0f, true},
        {"{{98, 3}, {442, 1}}", 98.0f, 3, 442.0f, false},
        {"{{140.5, -1}, {430, 0}}", 140.5f, -1, 430.0f, true},
        {"{{120, 2.9}, {440, 0.7}}", 120.0f, 2, 440.0f, true},  // both truncated
        {"{{120, 40}, {440, 0}}", 120.0f, -1, 440.0f, true},    // no such channel: Omni
        // Unreadable text counts as absent: the defaults apply.
        {"{{nan, 3}, {442, 1}}", 120.0f, -1, 440.0f, true},
        {"{{1e300, 3}, {442, 1}}", 120.0f, -1, 440.0f, true},
        {"{{98, 3}, {442}}", 120.0f, -1, 440.0f, true},
        {"{{98, 3}, {442, 1, 5}}", 120.0f, -1, 440.0f, true},
        {"tempo please", 120.0f, -1, 440.0f, true},
        {"", 120.0f, -1, 440.0f, true},
    };
    for (const Case& c : cases) {
        platform::UserDefaults defaults(mDir / "defaults.json");
        if (c.stored != nullptr) defaults.setString(AppDelegate::kGlobalParametersKey, c.stored);
        SynthHost host(44100.0f);
        // Neither tempo 77 nor channel 9 is a default, so the absent and unreadable cases show
        // that the loader writes the defaults rather than leaving the host as it was.
        host.setTempo(77.0f);
        host.setMidiChannel(9);
        AppDelegate::loadGlobalParameter(defaults, host);
        const std::string label = c.stored ? c.stored : "(absent)";
        EXPECT_FLOAT_EQ(host.tempo(), c.tempo) << label;
        EXPECT_EQ(host.midiChannel(), c.channel) << label;
        EXPECT_FLOAT_EQ(host.masterTune(), c.masterTune) << label;
        EXPECT_EQ(host.analogTuning(), c.analog) << label;
        // Every case opens the same file, so the key is removed to keep one case's value out of
        // the next.
        defaults.removeObjectForKey(AppDelegate::kGlobalParametersKey);
    }
}

TEST_F(GlobalParameterTest, KnobGestureSettingTurnsEveryKnob) {
    struct Case {
        const char* stored;  // nullptr: key absent
        int mode;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"2", 1}, {"1", 1}, {"-1", 1}};
    for (const Case& c : cases) {
        platform::UserDefaults defaults(mDir / "defaults.json");
        if (c.stored != nullptr) defaults.setInteger(AppDelegate::kKnobGestureKey, std::stoi(c.stored));
        // The loader never returns 7, so both checks below show that it set the mode.
        RotaryKnob::setKnobGestureMode(7);
        EXPECT_EQ(AppDelegate::loadKnobGestureSetting(defaults), c.mode) << (c.stored ? c.stored : "(absent)");
        EXPECT_EQ(RotaryKnob::knobGestureMode(), c.mode) << (c.stored ? c.stored : "(absent)");
        defaults.removeObjectForKey(AppDelegate::kKnobGestureKey);
    }
    // The gesture mode is shared by every knob, so it is put back to 0 for later tests.
    RotaryKnob::setKnobGestureMode(0);
}

TEST(AppDelegate, ApplicationVersionText) {
    EXPECT_EQ(AppDelegate::applicationVersionText("1.2.0", "35"), "1.2.0 (35)");
    EXPECT_EQ(AppDelegate::applicationVersionText("1.0", "7"), "1.0 (7)");
}

TEST(AppDelegate, UrlRequestsAnswerFalseWhateverTheirHost) {
    AppDelegate delegate;
    for (const char* url : {"veldrin://SomethingElse", "not a url", "veldrin://", "veldrin://RemoveSharedResourceX/y"}) {
        EXPECT_FALSE(delegate.openURL(url, "")) << url;
    }
}

// The scheme matches in any case, and a path, query or fragment may follow a veldrin host, but the
// host itself must match exactly; y3module with a path, user info, a missing "//" or a lookalike
// scheme all classify as None.
TEST(AppDelegate, OnlyOurSchemeAndTheSiblingsReachTheHandlers) {
    using R = AppDelegate::UrlRequest;
    const struct {
        const char* url;
        R request;
    } cases[] = {
        {"veldrin://InstallSharedResource", R::Install},
        {"veldrin://RemoveSharedResource", R::Remove},
        {"VELDRIN://RemoveSharedResource/x?y#z", R::Remove},
        {"veldrin://InstallSharedResource/x", R::Install},
        {"y3module://InstallSharedResource", R::SiblingRequest},
        {"y3module://RemoveSharedResource", R::SiblingRequest},
        // Foreign schemes, lookalikes and odd forms reach nothing.
        {"http://InstallSharedResource/x", R::None},
        {"evil://RemoveSharedResource", R::None},
        {"file://RemoveSharedResource", R::None},
        {"://RemoveSharedResource", R::None},
        {"veldrinx://RemoveSharedResource", R::None},
        {"xveldrin://RemoveSharedResource", R::None},
        {"veldrin:RemoveSharedResource", R::None},
        {"veldrin:/RemoveSharedResource", R::None},
        {"y3module://InstallSharedResource/x", R::None},
        {"evil://x/veldrin://RemoveSharedResource", R::None},
        {"veldrin://user@RemoveSharedResource", R::None},
        {"veldrin://removesharedresource", R::None},
    };
    for (const auto& c : cases) EXPECT_EQ(AppDelegate::classifyURL(c.url), c.request) << c.url;
}

}  // namespace
