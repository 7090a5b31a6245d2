// Routing: every kind of control reaches the synth host with its id and value, the voice counts
// stay consistent, dependent formatters follow their trigger, MIDI control changes and program
// loads move the controls, panel-only controls send pitch bend and the keyboard-bar notices.
#include "PanelTestSupport.h"

#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobValueFormatter.h"

#include "platform/foundation/NotificationCenter.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace panel_test;

class PanelRoutingTest : public ::testing::Test {
protected:
    PanelHarness h{true};
};

// One control of each kind on the tablet's two pages: the value reaches the host as
// position / (steps - 1), and a write elsewhere moves the control back.
struct KindCase {
    int page;
    int id;
    const char* className;
    int position;
};

TEST_F(PanelRoutingTest, EveryKindOfControlWritesItsParameter) {
    const KindCase cases[] = {
        {8, 41, "JRVFader", 700},     // kind 2: VCF frequency fader
        {8, 11, "JRVFader", 1},       // kind 3: inverted switch
        {8, 2, nullptr, 1},           // kind 15: portamento mode button
        {8, 3, "AnimeFader", 2},      // kind 14: transpose wheel
        {8, 67, nullptr, 3},          // kind 18: unison number text
        {8, 4, nullptr, 2},           // kind 17: the middle pitch button
        {11, 43, nullptr, 0},         // (not on the Arp page: skipped below)
        {11, 84, "JRVFader", 1},      // kind 6: Arp on/off
        {11, 85, "JRVFader", 2},      // kind 7: Arp mode
        {11, 222, "JRVFader", 1},     // kind 4: Arp type
        {11, 232, "JRVFader", 500},   // kind 2 on the effect page
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE("parameter " + std::to_string(c.id));
        if (h.body().currentPage() != c.page) h.showPage(c.page);
        partsBase* k = h.knob(c.id);
        if (c.page == 11 && c.id == 43) {
            EXPECT_EQ(k, nullptr) << "the filter lives on the Synth page";
            continue;
        }
        ASSERT_NE(k, nullptr);
        if (c.className) {
            EXPECT_TRUE(k->isKindOf(c.className)) << k->className();
        }
        EXPECT_EQ(k->knobResolution(), vex::GetParameterDescription(c.id)->numSteps);
        h.move(*k, c.position);
        EXPECT_FLOAT_EQ(h.host().getParameter(c.id), normalised(c.id, c.position));
        // A write from elsewhere (MIDI, a program) moves the control.
        h.host().setParameter(c.id, 0.0f);
        EXPECT_EQ(k->value(), 0);
    }
}

// A real drag with the window's touches: the fader under the finger moves and writes.
TEST_F(PanelRoutingTest, DraggingTheCutoffFaderWritesTheHost) {
    h.host().setParameter(41, 0.5f);
    partsBase* k = h.knob(41);
    ASSERT_NE(k, nullptr);
    const int before = k->value();
    const Point from = h.headless->centreOf(*k);
    TouchScript s;
    s.down(1, from, 0).drag(1, from, {from.x, from.y - 40}, 0.05, 0.4, 10).up(1, {from.x, from.y - 40}, 0.6);
    h.headless->play(s);
    EXPECT_GT(k->value(), before) << "moving up raises the cutoff";
    EXPECT_FLOAT_EQ(h.host().getParameter(41), normalised(41, k->value()));
}

struct VoiceCase {
    int unison, maxVoices;  // start positions (value - 1)
    int movedId, to;
    int wantUnison, wantMax;
};

TEST_F(PanelRoutingTest, VoiceCountsStayConsistent) {
    const VoiceCase cases[] = {
        {3, 4, 68, 1, 1, 1},  // Max Voices 5 -> 2 with Unison 4: Unison follows to 2
        {1, 3, 67, 5, 5, 5},  // Unison 2 -> 6 with Max Voices 4: Max Voices follows to 6
        {1, 5, 68, 3, 1, 3},  // no crossing: only Max Voices
        {3, 5, 67, 2, 2, 5},  // no crossing: only Unison
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.movedId) + " to " + std::to_string(c.to));
        h.host().setParameter(67, normalised(67, c.unison));
        h.host().setParameter(68, normalised(68, c.maxVoices));
        h.move(*h.knob(c.movedId), c.to);
        EXPECT_EQ(position(h.host(), 67), c.wantUnison);
        EXPECT_EQ(position(h.host(), 68), c.wantMax);
        EXPECT_EQ(h.knob(67)->value(), c.wantUnison) << "the other control is redrawn too";
        EXPECT_EQ(h.knob(68)->value(), c.wantMax);
    }
}

TEST_F(PanelRoutingTest, DependentFormattersFollowTheirTrigger) {
    // "VCO1 Source" at "LF KYBD Off" shows "VCO1 Coarse" on the 0..10 scale without unit.
    partsBase* coarse = h.knob(5);
    ASSERT_NE(coarse, nullptr);
    h.host().setParameter(14, 1.0f);
    const std::string lf = coarse->formatter()->getValueDisplay(0);
    h.host().setParameter(14, 0.0f);
    const std::string audio = coarse->formatter()->getValueDisplay(0);
    EXPECT_EQ(lf, "0.00");
    EXPECT_NE(audio, lf) << "back to the semitone display";

    h.showPage(11);
    partsBase* mix = h.knob(246);
    partsBase* time = h.knob(264);
    ASSERT_NE(mix, nullptr);
    ASSERT_NE(time, nullptr);
    const auto chorusSteps = vex::GetParameterDescription(243)->numSteps;
    h.host().setParameter(243, 2.0f / float(chorusSteps - 1));  // "Ensemble"
    EXPECT_EQ(mix->formatter()->getValueDisplay(0), "0.00");
    h.host().setParameter(243, 0.0f);
    EXPECT_EQ(mix->formatter()->getValueDisplay(0).rfind("Dry", 0), 0u);
    const auto reverbSteps = vex::GetParameterDescription(263)->numSteps;
    h.host().setParameter(263, 3.0f / float(reverbSteps - 1));  // "Apollo"
    const int top = vex::GetParameterDescription(264)->numSteps - 1;
    EXPECT_EQ(time->formatter()->getValueDisplay(top), "Freeze");
    h.host().setParameter(263, 0.0f);
    EXPECT_NE(time->formatter()->getValueDisplay(top), "Freeze");
}

TEST_F(PanelRoutingTest, MappedControlChangeMovesItsControl) {
    int controller = -1;
    for (int cc = 0; cc < 128 && controller < 0; ++cc)
        if (h.env.mappedParameter(cc) == 41) controller = cc;
    ASSERT_GE(controller, 0) << "the cutoff has a controller";
    const uint8_t msg[3] = {0xB0, uint8_t(controller), 127};
    h.env.handleMidiInput(nullptr, 0, msg, 3);
    h.loop.runUntilIdle();
    EXPECT_FLOAT_EQ(h.host().getParameter(41), 1.0f);
    EXPECT_EQ(h.knob(41)->value(), vex::GetParameterDescription(41)->numSteps - 1);
}

// A program load writes every parameter and then announces the program: the controls follow, and
// the tempo-synchronised faders show the parameter their loaded switch chooses.
TEST_F(PanelRoutingTest, ProgramChangeMovesControlsAndSwapsSyncFaders) {
    ASSERT_NE(h.knob(25), nullptr) << "LFO rate while sync is off";
    EXPECT_EQ(h.knob(27), nullptr);
    for (int id = 0; id < vex::kNumParameters; ++id) h.host().setParameter(id, id == 26 ? 1.0f : 0.25f);
    platform::NotificationCenter::defaultCenter().post("NotificationOfChangedProgram");
    EXPECT_EQ(h.knob(25), nullptr);
    ASSERT_NE(h.knob(27), nullptr);
    EXPECT_TRUE(static_cast<JRVFader*>(h.knob(27))->inverted()) << "the synchronised LFO time runs inverted";
    EXPECT_EQ(h.knob(27)->value(), position(h.host(), 27));
    EXPECT_EQ(h.knob(41)->value(), position(h.host(), 41));
    // The switch on the panel swaps it back at the same place.
    const Rect at = h.cell(27)->frame();
    h.move(*h.knob(26), 0);
    ASSERT_NE(h.knob(25), nullptr);
    EXPECT_EQ(h.cell(25)->frame().origin, at.origin);
    EXPECT_FALSE(static_cast<JRVFader*>(h.knob(25))->inverted());
}

struct BendCase {
    int position;
    int channel;
    std::array<uint8_t, 3> bytes;
};

TEST(PanelBendTest, WheelPositionsGiveTheirBendMessage) {
    const BendCase cases[] = {
        {56, 0, {0xE0, 0x00, 0x40}}, {64, 0, {0xE0, 0x00, 0x40}}, {72, 0, {0xE0, 0x00, 0x40}},
        {55, 0, {0xE0, 0x6E, 0x3E}}, {0, 0, {0xE0, 0x01, 0x00}},  {128, 0, {0xE0, 0x7F, 0x7F}},
        {9, 3, {0xE3, 1317 & 0x7F, 1317 >> 7}}, {73, 5, {0xE5, 8338 & 0x7F, 8338 >> 7}},
    };
    for (const BendCase& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(pitchBendMessage(c.position, uint8_t(c.channel)), c.bytes);
    }
}

TEST_F(PanelRoutingTest, BendButtonsSendOnTheReceiveChannel) {
    partsBase* up = h.knob(1010);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->knobResolution(), 65);
    EXPECT_EQ(h.body().currentMidiCh(), 0) << "Omni sends on channel 0";
    h.host().setMidiChannel(5);
    EXPECT_EQ(h.body().currentMidiCh(), 5);
    const std::size_t before = h.host().queuedTimeMessages();
    h.move(*up, 64);
    h.move(*h.knob(1011), 30);
    EXPECT_EQ(h.host().queuedTimeMessages(), before + 2) << "both bends reach the synth";
}

// Stands in for the application environment and keeps the messages sent to it.
class MidiCapture : public AppEnvironment {
public:
    MidiCapture() : AppEnvironment(44100.0f, nullptr) {}
    void handleMidiInput(const void*, uint64_t, const uint8_t* bytes, std::size_t count) override {
        if (count == 3) sent.push_back({bytes[0], bytes[1], bytes[2]});
    }
    std::vector<std::array<uint8_t, 3>> sent;
};

TEST_F(PanelRoutingTest, BendButtonsSendTheBytesOfTheirPositions) {
    MidiCapture capture;
    capture.host()->setMidiChannel(5);
    AppEnvironment* const harnessEnvironment = gAppEnvironment;
    gAppEnvironment = &capture;
    const struct {
        int id, value;
        std::array<uint8_t, 3> bytes;
    } cases[] = {
        {1010, 9, {0xE5, 0x12, 0x41}},  // position 73, just outside the dead zone: 8338
        {1010, 8, {0xE5, 0x00, 0x40}},  // position 72, the dead zone's edge: the centre
        {1010, 0, {0xE5, 0x00, 0x40}},  // the centre
        {1010, 64, {0xE5, 0x7F, 0x7F}}, // the top: 16383
        {1011, 9, {0xE5, 0x6E, 0x3E}},  // position 55: 8046
        {1011, 8, {0xE5, 0x00, 0x40}},
        {1011, 0, {0xE5, 0x00, 0x40}},
        {1011, 64, {0xE5, 0x01, 0x00}}, // the bottom: 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.value));
        capture.sent.clear();
        h.move(*h.knob(c.id), c.value);
        EXPECT_EQ(capture.sent, (std::vector<std::array<uint8_t, 3>>{c.bytes}));
    }
    gAppEnvironment = harnessEnvironment;
}

TEST(PanelPhoneRoutingTest, KeyboardBarButtonsPostTheirNotices) {
    PanelHarness h(false);
    std::vector<std::string> seen;
    auto& nc = platform::NotificationCenter::defaultCenter();
    int token = 0;
    nc.addObserver(&token, "NotificationOfChangedOctave", [&](const platform::Notification& n) {
        seen.push_back(n.userInfo.string("minus").value_or("up"));
    });
    nc.addObserver(&token, "NotificationOfPushedScaleButton", [&](const platform::Notification& n) {
        seen.push_back("scale " + n.userInfo.string("viewRect").value_or(""));
    });
    for (int tag : {8, 9, 10, 11}) {
        SCOPED_TRACE(tag);
        h.showPage(tag);
        for (int id : {1013, 1014, 1015}) ASSERT_NE(h.knob(id), nullptr) << "every phone page has the keyboard bar";
    }
    h.move(*h.knob(1013), 1);
    h.move(*h.knob(1014), 1);
    h.move(*h.knob(1015), 1);
    nc.removeObserver(&token);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "up");
    EXPECT_EQ(seen[1], "YES");
    EXPECT_EQ(seen[2].rfind("scale {{", 0), 0u) << seen[2];
}

}  // namespace
