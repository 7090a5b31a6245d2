#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/arpeggiator/Arpeggiator.h"
#include "tests/support/AllocGuard.h"

using namespace vex::arpeggiator;

namespace {

// Collects every event handed out, with its absolute sample position.
class RecordingListener : public ArpeggiatorListener {
public:
    struct Record {
        vex::SynthEvent event;
        int64_t sample;
    };

    void OnArpeggiatorOutput(const std::vector<vex::SynthEvent>& events) override {
        ++blocks;
        for (const vex::SynthEvent& e : events) records.push_back({e, blockStart + e.sampleOffset});
    }

    std::vector<Record> OfType(int32_t type) const {
        std::vector<Record> out;
        for (const Record& r : records) {
            if (r.event.type == type) out.push_back(r);
        }
        return out;
    }

    void Clear() { records.clear(); }

    std::vector<Record> records;
    int64_t blockStart = 0;
    int32_t blocks = 0;
};

constexpr float kOff = 0.0f, kOn = 0.5f, kLatch = 1.0f;

// The sample (from the start of the run, 0-based) at which the clock counts tick k.
int64_t TickSample(int64_t k) { return static_cast<int64_t>(std::floor(k * 45.9375)) + 1; }

class ArpeggiatorFixture : public ::testing::Test {
protected:
    ArpeggiatorFixture() {
        arp.AddListener(&listener);
        arp.AddListener(&second);
        arp.SetSampleRate(44100.0f);
        arp.SetTempo(120.0f);
        for (int32_t step = 0; step < 16; ++step) {
            arp.SetStepValue(2, step, 4.0f / 5.0f);  // Gate 100%
            arp.SetStepValue(3, step, 4.0f / 6.0f);  // Velocity 100%
        }
        Run(1);
        listener.Clear();
    }

    // Renders `frames` samples in blocks of `block`, keeping the absolute sample position.
    void Run(int64_t frames, int32_t block = 512) {
        while (frames > 0) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, block));
            listener.blockStart = now;
            arp.Process(n);
            now += n;
            frames -= n;
        }
    }

    // Queues a MIDI message at absolute sample `at` (which must lie in the next block of 512).
    void Midi(uint32_t status, uint32_t d1, uint32_t d2, int32_t offset = 0) {
        ASSERT_TRUE(arp.ReceiveMidiMessage(status, d1, d2, offset));
    }

    std::vector<int32_t> NoteOnNotes() const {
        std::vector<int32_t> notes;
        for (const auto& r : listener.OfType(vex::kSynthEventNoteOn)) notes.push_back(r.event.Note());
        return notes;
    }

    Arpeggiator arp;
    RecordingListener listener;
    RecordingListener second;
    int64_t now = 0;
};

TEST_F(ArpeggiatorFixture, OffPassesEveryEventThroughAtItsOffset) {
    Midi(0x90, 60, 100, 17);
    Midi(0xE0, 0, 64, 20);
    vex::SynthEvent reserved;
    reserved.type = vex::kSynthEventReserved;
    reserved.sampleOffset = 30;
    ASSERT_TRUE(arp.PushEvent(reserved));
    Midi(0x80, 60, 0, 40);
    EXPECT_FALSE(arp.ReceiveMidiMessage(0xB0, 1, 100, 0));  // maps to nothing: not queued
    EXPECT_EQ(arp.InputCount(), 4);
    const int64_t start = now;
    Run(512);
    ASSERT_EQ(listener.records.size(), 4u);
    EXPECT_EQ(listener.records[0].event.type, vex::kSynthEventNoteOn);
    EXPECT_EQ(listener.records[0].sample, start + 17);
    EXPECT_EQ(listener.records[1].event.type, vex::kSynthEventPitchBend);
    EXPECT_EQ(listener.records[2].event.type, vex::kSynthEventReserved);
    EXPECT_EQ(listener.records[2].sample, start + 30);
    EXPECT_EQ(listener.records[3].event.type, vex::kSynthEventNoteOff);
    EXPECT_FALSE(arp.IsRunning());
    EXPECT_EQ(second.blocks, 0);  // only the first listener hears the output
}

TEST_F(ArpeggiatorFixture, TurningOnRestartsAndSilencesEverything) {
    arp.SetParameter(kArpSettingState, kOn);
    EXPECT_TRUE(arp.IsOn());
    EXPECT_FALSE(arp.IsLatched());
    Run(1);
    // 128 note-offs (velocity 0), the stop notice, then all-notes-off, all at sample 0.
    ASSERT_EQ(listener.records.size(), 130u);
    for (int32_t n = 0; n < 128; ++n) {
        EXPECT_EQ(listener.records[n].event.type, vex::kSynthEventNoteOff);
        EXPECT_EQ(listener.records[n].event.Note(), n);
        EXPECT_EQ(listener.records[n].event.Velocity(), 0);
    }
    EXPECT_EQ(listener.records[128].event.type, vex::kSynthEventArpeggiatorStopped);
    EXPECT_EQ(listener.records[129].event.type, vex::kSynthEventAllNotesOff);
    // Setting the same state again does nothing.
    listener.Clear();
    arp.SetParameter(kArpSettingState, kOn);
    Run(1);
    EXPECT_TRUE(listener.records.empty());
}

TEST_F(ArpeggiatorFixture, HeldChordPlaysOneNotePerStepWithGateEndingATickEarly) {
    arp.SetParameter(kArpSettingState, kOn);
    Run(1);
    listener.Clear();
    EXPECT_EQ(arp.GetCurrentStep(), -1);
    const int64_t start = now;
    Midi(0x90, 60, 100);
    Midi(0x90, 64, 100);
    Midi(0x90, 67, 100);
    Run(20);
    EXPECT_TRUE(arp.IsRunning());
    EXPECT_EQ(arp.GetCurrentStep(), -1);  // running, but the first step comes at tick 1
    Run(4 * 5513 + 200 - 20);

    const auto ons = listener.OfType(vex::kSynthEventNoteOn);
    const auto offs = listener.OfType(vex::kSynthEventNoteOff);
    ASSERT_EQ(ons.size(), 5u);
    const int32_t notes[] = {60, 64, 67, 60, 64};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ons[i].event.Note(), notes[i]);
        EXPECT_EQ(ons[i].event.Velocity(), 100);
        // Step 0 at tick 1, then one step every 120 ticks.
        EXPECT_EQ(ons[i].sample - start, TickSample(i == 0 ? 1 : 120 * i)) << i;
    }
    ASSERT_GE(offs.size(), 4u);
    // The first note ends at the second step's tick (one tick short); later ones a tick early.
    EXPECT_EQ(offs[0].event.Note(), 60);
    EXPECT_EQ(offs[0].sample - start, TickSample(120));
    EXPECT_EQ(offs[1].event.Note(), 64);
    EXPECT_EQ(offs[1].sample - start, TickSample(239));
    EXPECT_EQ(offs[2].sample - start, TickSample(359));
    EXPECT_EQ(arp.GetCurrentStep(), 4);
}

TEST_F(ArpeggiatorFixture, ChordTypePlaysEveryHeldNoteEachStep) {
    arp.SetParameter(kArpSettingState, kOn);
    arp.SetParameter(kArpSettingType, 1.0f);
    Run(1);
    EXPECT_FALSE(listener.OfType(vex::kSynthEventAllNotesOff).empty());
    listener.Clear();
    Midi(0x90, 67, 100);
    Midi(0x90, 60, 100);
    Midi(0x90, 64, 100);
    Run(2 * 5513 + 100);
    EXPECT_EQ(NoteOnNotes(), (std::vector<int32_t>{60, 64, 67, 60, 64, 67, 60, 64, 67}));
}

TEST_F(ArpeggiatorFixture, ReleasingTheLastKeyRestartsAtThatSample) {
    arp.SetParameter(kArpSettingState, kOn);
    Run(1);
    Midi(0x90, 60, 100);
    Midi(0x90, 62, 100);
    Run(6000);
    listener.Clear();
    Midi(0x80, 60, 0, 10);
    const int64_t start = now;
    Run(512);
    EXPECT_TRUE(arp.IsRunning());
    EXPECT_TRUE(listener.OfType(vex::kSynthEventArpeggiatorStopped).empty());
    listener.Clear();
    Midi(0x90, 62, 0, 33);  // a note-on with velocity 0 is a release
    const int64_t second = now;
    Run(512);
    (void)start;
    const auto offs = listener.OfType(vex::kSynthEventNoteOff);
    const auto stopped = listener.OfType(vex::kSynthEventArpeggiatorStopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].sample, second + 33);
    int32_t restartOffs = 0;
    for (const auto& r : offs) restartOffs += (r.sample == second + 33 && r.event.Velocity() == 0) ? 1 : 0;
    EXPECT_EQ(restartOffs, 128);
    EXPECT_FALSE(arp.IsRunning());
    EXPECT_EQ(arp.GetCurrentStep(), -1);
    EXPECT_EQ(arp.Pattern().NoteCount(), 0);
}

TEST_F(ArpeggiatorFixture, AllNotesOffRestarts) {
    arp.SetParameter(kArpSettingState, kLatch);
    Run(1);
    Midi(0x90, 60, 100);
    Run(6000);
    listener.Clear();
    Midi(0xB0, 123, 0, 5);
    Run(512);
    EXPECT_EQ(listener.OfType(vex::kSynthEventArpeggiatorStopped).size(), 1u);
    EXPECT_FALSE(arp.IsRunning());
    EXPECT_EQ(arp.HeldNotes().NoteCount(), 0);
}

TEST_F(ArpeggiatorFixture, LatchKeepsReplacesAndAdds) {
    arp.SetParameter(kArpSettingState, kLatch);
    EXPECT_TRUE(arp.IsLatched());
    Run(1);
    Midi(0x90, 60, 100);
    Midi(0x90, 64, 100);
    Run(100);
    Midi(0x80, 60, 0);
    Midi(0x80, 64, 0);
    Run(100);
    listener.Clear();

    // 1. Every key released: the sequence runs on with the latched notes.
    Run(3 * 5513);
    EXPECT_TRUE(arp.IsRunning());
    EXPECT_TRUE(listener.OfType(vex::kSynthEventArpeggiatorStopped).empty());
    EXPECT_EQ(NoteOnNotes(), (std::vector<int32_t>{64, 60, 64}));

    // 2. A new key after all were released replaces the latched notes.
    Midi(0x90, 67, 100);
    Run(512);
    ASSERT_EQ(arp.Pattern().NoteCount(), 1);
    EXPECT_EQ(arp.Pattern().Notes()[0].note, 67);
    EXPECT_TRUE(arp.IsRunning());

    // 3. A key pressed while one is still held joins it.
    Midi(0x90, 72, 100);
    Run(512);
    ASSERT_EQ(arp.Pattern().NoteCount(), 2);
    EXPECT_EQ(arp.Pattern().Notes()[0].note, 67);
    EXPECT_EQ(arp.Pattern().Notes()[1].note, 72);
    listener.Clear();
    Run(3 * 5513);
    std::vector<int32_t> ons = NoteOnNotes();
    EXPECT_NE(std::find(ons.begin(), ons.end(), 67), ons.end());
    EXPECT_NE(std::find(ons.begin(), ons.end(), 72), ons.end());
    EXPECT_EQ(std::find(ons.begin(), ons.end(), 60), ons.end());
}

TEST_F(ArpeggiatorFixture, NoteSwitchOffPlaysKeysDirectlyWhileLanesRun) {
    arp.SetParameter(kArpSettingState, kOn);
    arp.SetParameter(kArpSettingMotionTarget, 21.0f / 74.0f);  // "VCF Cutoff", id 41
    arp.SetStepValue(4, 0, 0.5f);
    arp.SetParameter(kArpSettingNoteOutput, 0.0f);
    Run(1);
    EXPECT_FALSE(listener.OfType(vex::kSynthEventAllNotesOff).empty());
    listener.Clear();
    Midi(0x90, 60, 100, 3);
    const int64_t start = now;
    Run(3 * 5513);
    const auto ons = listener.OfType(vex::kSynthEventNoteOn);
    ASSERT_EQ(ons.size(), 1u);  // the key itself, not the sequence
    EXPECT_EQ(ons[0].sample, start + 3);
    EXPECT_TRUE(arp.IsRunning());
    const auto values = listener.OfType(vex::kSynthEventParameterChange);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0].event.Id(), 41);
    EXPECT_FLOAT_EQ(values[0].event.value, 0.5f);

    listener.Clear();
    Midi(0x80, 60, 0);
    Run(512);
    EXPECT_EQ(listener.OfType(vex::kSynthEventArpeggiatorStopped).size(), 1u);
    EXPECT_FALSE(arp.IsRunning());
}

TEST_F(ArpeggiatorFixture, ParameterSwitchOffKeepsLaneValuesUnheard) {
    arp.SetParameter(kArpSettingState, kOn);
    arp.SetParameter(kArpSettingParameterOutput, 0.0f);
    arp.SetStepValue(4, 0, 0.5f);
    Midi(0x90, 60, 100);
    Run(3 * 5513);
    EXPECT_TRUE(listener.OfType(vex::kSynthEventParameterChange).empty());
    EXPECT_FALSE(listener.OfType(vex::kSynthEventNoteOn).empty());

    // Turned back on: the lanes are heard from the next block.
    arp.SetParameter(kArpSettingParameterOutput, 1.0f);
    arp.SetStepValue(4, 3, 0.9f);  // a new value reaches the next steps
    for (int32_t s = 0; s < 16; ++s) arp.SetStepValue(4, s, 0.9f);
    Run(2 * 5513);
    EXPECT_FALSE(listener.OfType(vex::kSynthEventParameterChange).empty());
}

TEST_F(ArpeggiatorFixture, LaneValuesGlideEvery64SamplesWhileRunning) {
    arp.SetParameter(kArpSettingState, kOn);
    arp.SetParameter(kArpSettingMotionTarget, 21.0f / 74.0f);  // lane 1 -> "VCF Cutoff", id 41
    arp.SetParameter(kArpSettingGlide, 1.0f);
    arp.SetStepValue(4, 0, 0.0f);
    arp.SetStepValue(4, 1, 1.0f);
    Run(1);
    listener.Clear();
    Midi(0x90, 60, 100);
    const int64_t start = now;
    Run(TickSample(240) - 1);  // up to, not including, the third step
    std::vector<RecordingListener::Record> values;
    int32_t offLane = 0;
    for (const auto& r : listener.OfType(vex::kSynthEventParameterChange)) {
        if (r.event.Id() == 41) values.push_back(r);
        if (r.event.Id() == -1) ++offLane;  // lanes 2-4 have target "Off"
    }
    EXPECT_EQ(offLane, 3);  // each sends its unchanged value once, at the first step
    ASSERT_GE(values.size(), 10u);
    // The first step (tick 1) sends the start value; the glide toward 1 begins at the second
    // step and then moves every 64 samples.
    EXPECT_EQ(values[0].sample - start, TickSample(1));
    EXPECT_EQ(values[0].event.value, 0.0f);
    EXPECT_EQ(values[1].sample - start, TickSample(120));
    const float rise = 1.3333334f * 64.0f / 44100.0f;
    EXPECT_FLOAT_EQ(values[1].event.value, rise);
    for (size_t i = 3; i < values.size(); ++i) {
        EXPECT_EQ(values[i].sample - values[i - 1].sample, 64) << i;
        EXPECT_NEAR(values[i].event.value - values[i - 1].event.value, rise, 1e-6f) << i;
    }
}

TEST_F(ArpeggiatorFixture, SettingsMapToTheClockAndLanes) {
    arp.SetParameter(kArpSettingMode, 0.5f);  // 2.5 -> 3 (halves away from zero): EVEN
    EXPECT_EQ(arp.Clock().mMode, 3);
    arp.SetParameter(kArpSettingStepNumber, 0.0f);
    EXPECT_EQ(arp.Pattern().StepCount(), 1);
    EXPECT_EQ(arp.Lane(2).StepCount(), 1);
    EXPECT_EQ(arp.HeldNotes().StepCount(), 16);
    arp.SetParameter(kArpSettingFreq, 1.0f);
    EXPECT_EQ(arp.Clock().mSpeed, 1000.0f);
    arp.SetParameter(kArpSettingFreq, NAN);
    EXPECT_EQ(arp.Clock().mSpeed, 30.0f);
    arp.SetParameter(kArpSettingSync, 0.0f);
    EXPECT_FALSE(arp.Clock().mSync);
    EXPECT_FLOAT_EQ(arp.Clock().mSamplesPerTick, 44100.0f * 0.125f / 30.0f);
    arp.SetParameter(kArpSettingSync, 1.0f);
    arp.SetParameter(kArpSettingSyncFreq, 1.0f);
    EXPECT_EQ(arp.Clock().mTicksPerStep, 480.0f);
    arp.SetTempo(-3.0f);
    arp.SetTempo(NAN);
    EXPECT_EQ(arp.Clock().mTempo, 120.0f);
    arp.SetTempo(60.0f);
    EXPECT_EQ(arp.Clock().mSamplesPerTick, 91.875f);
    arp.SetParameter(kArpSettingMotionTarget + 3, 1.0f);
    EXPECT_EQ(arp.Lane(3).Target(), 52);  // "Drive Gain"
    arp.SetParameter(kArpSettingMotionTarget + 3, 0.0f);
    EXPECT_EQ(arp.Lane(3).Target(), -1);
    arp.SetParameter(kArpSettingScale, 1.0f);
    EXPECT_EQ(arp.Pattern().ScaleIndexValue(), 2);
    arp.SetParameter(999u, 1.0f);  // unknown: nothing
    arp.SetStepValue(9, 0, 1.0f);
    arp.SetStepValue(4, 99, 1.0f);
}

TEST_F(ArpeggiatorFixture, ArpeggiatorParameterEventUpdatesTheSoundingGate) {
    arp.SetParameter(kArpSettingState, kOn);
    arp.SetParameter(kArpSettingSyncFreq, 1.0f);  // 480 ticks per step
    Midi(0x90, 60, 100);
    Run(46 + 200 * 46);  // the first step sounds, 200 ticks into a 479-tick gate
    ASSERT_TRUE(arp.Pattern().IsSounding());
    EXPECT_EQ(arp.Pattern().GateLength(), 479);
    listener.Clear();
    vex::SynthEvent e;
    e.type = vex::kSynthEventArpeggiatorParameter;
    e.payload.u32 = kArpSettingSyncFreq;
    e.value = 0.0f;  // "1/32": 60 ticks per step
    ASSERT_TRUE(arp.PushEvent(e));
    Run(200);
    EXPECT_EQ(arp.Pattern().GateLength(), 59);
    // The gate has run past its new length, so it ends at the next tick instead of hanging.
    const auto offs = listener.OfType(vex::kSynthEventNoteOff);
    ASSERT_FALSE(offs.empty());
    EXPECT_EQ(offs[0].event.Note(), 60);
    EXPECT_LT(offs[0].sample - (now - 200), 50);
}

TEST_F(ArpeggiatorFixture, FullInputRingDropsAndProcessingNeverAllocates) {
    arp.SetParameter(kArpSettingState, kLatch);
    arp.SetParameter(kArpSettingType, 1.0f);
    arp.SetParameter(kArpSettingSyncFreq, 0.0f);
    arp.SetParameter(kArpSettingFreq, 1.0f);
    Run(1);
    listener.records.reserve(1 << 20);
    int32_t queued = 0;
    {
        vex_test::RenderScope scope;
        for (int32_t i = 0; i < 600; ++i) {
            const uint32_t note = static_cast<uint32_t>(i % 128);
            const uint32_t status = (i % 3 == 2) ? 0x80 : 0x90;
            queued += arp.ReceiveMidiMessage(status, note, 100, i % 2048) ? 1 : 0;
        }
        vex::SynthEvent bad;
        bad.type = vex::kSynthEventNoteOn;
        bad.payload.bytes[0] = 200;  // not a MIDI note
        bad.sampleOffset = 1 << 30;  // far past any block
        EXPECT_FALSE(arp.PushEvent(bad));  // ring full: dropped
        EXPECT_EQ(arp.InputCount(), 512);
        for (int32_t block = 0; block < 8; ++block) {
            listener.blockStart = now;
            arp.Process(2048);
            now += 2048;
        }
        // Notes beyond the keyboard and absurd offsets are taken without harm.
        ASSERT_TRUE(arp.PushEvent(bad));
        for (int32_t i = 0; i < 128; ++i) arp.SetParameter(kArpSettingState, static_cast<float>(i % 3) * 0.5f);
        arp.SetParameter(kArpSettingState, kLatch);
        for (int32_t i = 0; i < 128; ++i) arp.ReceiveMidiMessage(0x90, static_cast<uint32_t>(i), 127, 0);
        arp.Process(2048);
        arp.Process(2048);
        EXPECT_EQ(scope.Violations(), 0u);
        EXPECT_GT(arp.DroppedOutputCount(), 0u);  // the block overflowed its output: dropped, not grown
    }
    EXPECT_EQ(queued, 512);
    EXPECT_EQ(arp.InputCount(), 0);
    EXPECT_TRUE(arp.IsRunning());
    EXPECT_FALSE(listener.OfType(vex::kSynthEventNoteOn).empty());
}

}  // namespace
