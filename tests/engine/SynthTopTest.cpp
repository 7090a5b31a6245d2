#include "engine/VexVeldrinSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/HeadlessPlayer.h"
#include "engine/ParameterCatalogue.h"
#include "engine/arpeggiator/Arpeggiator.h"
#include "engine/effector/Effector.h"
#include "engine/voice/VoiceEngine.h"
#include "tests/support/AllocGuard.h"

namespace {

using vex::HeadlessPlayer;
using vex::PlayerEvent;
using vex::StereoRecording;

constexpr float kRate = 44100.0f;

// Frequency of the strongest spectral peak of x (Hann window, parabolic interpolation).
double DominantFrequency(const std::vector<float>& x, size_t start, size_t count, double rate) {
    const size_t n = count;
    std::vector<double> mags(n / 2);
    for (size_t k = 1; k < n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            acc += w * x[start + i] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * i) / static_cast<double>(n));
        }
        mags[k] = std::abs(acc);
    }
    size_t best = 1;
    for (size_t k = 2; k + 1 < n / 2; ++k) {
        if (mags[k] > mags[best]) best = k;
    }
    double offset = 0.0;
    if (best > 1 && best + 1 < n / 2) {
        const double a = mags[best - 1], b = mags[best], c = mags[best + 1];
        const double d = a - 2.0 * b + c;
        if (d != 0.0) offset = 0.5 * (a - c) / d;
    }
    return (static_cast<double>(best) + offset) * rate / static_cast<double>(n);
}

double Rms(const std::vector<float>& x, size_t start, size_t count) {
    double sum = 0.0;
    for (size_t i = start; i < start + count && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

bool AllFinite(const StereoRecording& r) {
    for (size_t i = 0; i < r.Frames(); ++i) {
        if (!std::isfinite(r.left[i]) || !std::isfinite(r.right[i])) return false;
    }
    return true;
}

TEST(SynthTop, ConstructionLeavesOnlyTheMasterLevelOn) {
    vex::ParameterEventQueue queue;
    vex::VexVeldrinSynth synth(&queue);
    for (int slot = 0; slot < 6; ++slot) EXPECT_FALSE(synth.GetEffect(slot).IsEnabled()) << slot;
    EXPECT_TRUE(synth.GetEffect(6).IsEnabled());
    EXPECT_EQ(synth.GetSampleRate(), 0.0f);
    EXPECT_EQ(synth.GetMonitorValue(2), 0.0f);
}

TEST(SynthTop, EffectSwitchRules) {
    vex::VexVeldrinSynth synth(nullptr);
    synth.SetSampleRate(kRate);
    // The master level cannot be switched off, and a repeat starts no new fade.
    const int32_t fadeBefore = synth.GetEffect(6).FadeSamplesLeft();
    synth.SetEffectSwitch(6, 0.0f);
    EXPECT_TRUE(synth.GetEffect(6).IsEnabled());
    EXPECT_EQ(synth.GetEffect(6).FadeSamplesLeft(), fadeBefore);
    // 0.5 rounds to even 0: stays off; 0.51 switches on with a 100 ms fade.
    synth.SetEffectSwitch(2, 0.5f);
    EXPECT_FALSE(synth.GetEffect(2).IsEnabled());
    synth.SetEffectSwitch(2, 0.51f);
    EXPECT_TRUE(synth.GetEffect(2).IsEnabled());
    EXPECT_EQ(synth.GetEffect(2).FadeSamplesLeft(), 4410);
    EXPECT_FLOAT_EQ(synth.GetEffect(2).FadeFactor(), std::pow(10.0f, -3.0f / 4410.0f));
    // Slots above 6 are ignored; switch ids route to the same slots.
    synth.SetEffectSwitch(7, 1.0f);
    synth.SetParameter(81, 1.0f);
    EXPECT_TRUE(synth.GetEffect(4).IsEnabled());
    synth.SetParameter(81, 0.0f);
    EXPECT_FALSE(synth.GetEffect(4).IsEnabled());
}

TEST(SynthTop, PannerTargetsAndGlide) {
    struct Case { float x, left, right; };
    for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{0.5f, 1.0f, 1.0f}, Case{1.0f, 0.0f, 1.0f}, Case{0.25f, 1.0f, 0.25f}}) {
        vex::StereoPanner panner;
        panner.SetParameter(0, c.x);
        EXPECT_FLOAT_EQ(panner.LeftTarget(), c.left) << c.x;
        EXPECT_FLOAT_EQ(panner.RightTarget(), c.right) << c.x;
    }
    vex::StereoPanner panner;
    panner.SetParameter(1, 0.0f);  // other indexes change nothing
    EXPECT_EQ(panner.RightTarget(), 1.0f);

    vex::VexVeldrinSynth synth(nullptr);
    synth.SetParameter(73, 0.0f);
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    vex::StereoBuffer buffer{l.data(), r.data()};
    synth.GetPanner().Process(buffer, buffer, 256);
    EXPECT_NEAR(synth.GetPanner().RightGain(), std::pow(1.0 - 1.0 / 256.0, 256.0), 1e-4);
    EXPECT_EQ(r[0], 1.0f);  // the first frame uses the gain as it stood
    // The glide reaches its target exactly (the one-float-step rule).
    std::vector<float> ml(44100, 0.0f), mr(44100, 0.0f);
    vex::StereoBuffer more{ml.data(), mr.data()};
    synth.GetPanner().Process(more, more, 44100);
    EXPECT_EQ(synth.GetPanner().RightGain(), 0.0f);
}

// The spare ids (76, 230) and ids outside every group change nothing anywhere: no state, no
// notice, and not one sample of the output with every effect and the arpeggiator running.
TEST(SynthTop, IdsOutsideEveryGroupChangeNothing) {
    const std::vector<int32_t> ignored = {76, 230, 276, 277, 1000, 100000, -1};
    const std::vector<float> values = {0.0f, 0.5f, 1.0f, 2.0f, -1.0f, NAN};

    vex::ParameterEventQueue queue;
    vex::VexVeldrinSynth synth(&queue);
    for (int32_t id : ignored)
        for (float x : values) synth.SetParameter(static_cast<uint32_t>(id), x);
    for (int slot = 0; slot < 6; ++slot) EXPECT_FALSE(synth.GetEffect(slot).IsEnabled());
    EXPECT_FALSE(synth.GetArpeggiator().IsOn());
    EXPECT_EQ(queue.Count(), 0);

    const auto play = [&](bool withIgnoredWrites) {
        HeadlessPlayer player;
        player.Synth().GetVoiceEngine().SeedRandomForTest(11);
        std::vector<PlayerEvent> events;
        for (int id = 77; id <= 82; ++id) events.push_back(PlayerEvent::Parameter(0, id, 1.0f));
        events.push_back(PlayerEvent::Parameter(0, 84, 0.5f));  // arpeggiator on
        events.push_back(PlayerEvent::NoteOn(0, 60));
        events.push_back(PlayerEvent::NoteOn(0, 67));
        if (withIgnoredWrites) {
            for (int64_t frame : {0, 2048, 5120})
                for (int32_t id : ignored)
                    for (float x : values) events.push_back(PlayerEvent::Parameter(frame, id, x));
        }
        return player.Play(events, 8192);
    };
    const StereoRecording plain = play(false);
    const StereoRecording written = play(true);
    ASSERT_GT(Rms(plain.left, 0, plain.Frames()), 1e-3);
    for (size_t i = 0; i < plain.Frames(); ++i) {
        ASSERT_EQ(written.left[i], plain.left[i]) << "frame " << i;
        ASSERT_EQ(written.right[i], plain.right[i]) << "frame " << i;
    }
}

// Ids 94-221 are the 16 steps of the Note, Octave, Gate and Velocity lanes and of the four
// motion lanes, in that order: each id changes its own cell and no other.
TEST(SynthTop, StepIdsRouteToTheirLaneAndStep) {
    vex::VexVeldrinSynth synth(nullptr);
    const vex::arpeggiator::Arpeggiator& arp = synth.GetArpeggiator();
    const auto cells = [&] {
        std::vector<float> c;
        for (int32_t step = 0; step < 16; ++step) c.push_back(static_cast<float>(arp.Pattern().LaneNote(step)));
        for (int32_t step = 0; step < 16; ++step) c.push_back(static_cast<float>(arp.Pattern().LaneOctave(step)));
        for (int32_t step = 0; step < 16; ++step) c.push_back(static_cast<float>(arp.Pattern().LaneGate(step)));
        for (int32_t step = 0; step < 16; ++step) c.push_back(static_cast<float>(arp.Pattern().LaneVelocity(step)));
        for (int32_t lane = 0; lane < 4; ++lane)
            for (int32_t step = 0; step < 16; ++step) c.push_back(arp.Lane(lane).StepValue(step));
        return c;
    };
    // Per lane: the cell's value for a write of 1, then of 0.
    const float highest[8] = {12.0f, 2.0f, 5.0f, 6.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const float lowest[8] = {-12.0f, -2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (const float x : {1.0f, 0.0f}) {
        for (int32_t id = 94; id <= 221; ++id) {
            const size_t cell = static_cast<size_t>(id - 94);
            const float expected = (x == 1.0f ? highest : lowest)[cell / 16];
            const std::vector<float> before = cells();
            ASSERT_NE(before[cell], expected) << "id " << id;
            synth.SetParameter(static_cast<uint32_t>(id), x);
            const std::vector<float> after = cells();
            for (size_t k = 0; k < after.size(); ++k)
                ASSERT_EQ(after[k], k == cell ? expected : before[k]) << "id " << id << " cell " << k;
        }
    }
}

// "Master Tune" is whole hertz: 420 to 460 Hz over 0..1, rounded to the nearest hertz before
// it becomes the offset 12 * log2(Hz / 440) semitones.
TEST(SynthTop, MasterTuneTakesWholeHertz) {
    struct Case { float x, hz; };
    for (const Case c : {Case{0.0f, 420.0f}, Case{0.5f, 440.0f}, Case{0.51f, 440.0f}, Case{0.52f, 441.0f},
                         Case{0.49f, 440.0f}, Case{0.48f, 439.0f}, Case{1.0f, 460.0f}}) {
        vex::VexVeldrinSynth synth(nullptr);
        synth.SetGlobalParameter(vex::kGlobalMasterTune, c.x);
        EXPECT_EQ(synth.GetVoiceEngine().GetParameters().mMasterTuneOffset, 12.0f * std::log2(c.hz * 0.0022727272f))
            << c.x;
    }
    vex::VexVeldrinSynth synth(nullptr);
    synth.SetGlobalParameter(vex::kGlobalMasterTune, 0.5f);
    const float at440 = synth.GetVoiceEngine().GetParameters().mMasterTuneOffset;
    EXPECT_NEAR(at440, 0.0f, 1e-5f);
    synth.SetGlobalParameter(vex::kGlobalMasterTune, 0.51f);
    EXPECT_EQ(synth.GetVoiceEngine().GetParameters().mMasterTuneOffset, at440);
    for (int32_t index : {1, 2, 8, 9, -1}) synth.SetGlobalParameter(index, 1.0f);  // no other global tunes
    EXPECT_EQ(synth.GetVoiceEngine().GetParameters().mMasterTuneOffset, at440);
}

TEST(SynthTop, ArpeggiatorParametersRouteToTheArpeggiator) {
    vex::VexVeldrinSynth synth(nullptr);
    synth.SetParameter(84, 0.5f);  // "Arp" ON
    EXPECT_TRUE(synth.GetArpeggiator().IsOn());
    synth.SetParameter(84, 0.0f);
    EXPECT_FALSE(synth.GetArpeggiator().IsOn());
}

TEST(SynthTop, MotionLaneEventsAreRoutedAndReported) {
    vex::ParameterEventQueue queue;
    vex::VexVeldrinSynth synth(&queue);
    synth.SetSampleRate(kRate);
    std::vector<vex::SynthEvent> events = {
        vex::MakeParameterChangeEvent(81, 10, 1.0f),   // "Delay Switch" -> EffectSwitch into slot 4
        vex::MakeParameterChangeEvent(233, 20, 0.3f),  // "Distortion Tone" -> slot 0 ring
        vex::MakeParameterChangeEvent(87, 30, 0.7f),   // "Arp Speed" -> back into the arpeggiator
        vex::MakeParameterChangeEvent(-1, 40, 0.5f),   // no target: skipped, not reported
        vex::MakeArpeggiatorStoppedEvent(50),
    };
    const int32_t arpBefore = synth.GetArpeggiator().InputCount();
    synth.OnArpeggiatorOutput(events);

    ASSERT_EQ(synth.GetEffect(4).Events().Count(), 1);
    const vex::SynthEvent& sw = synth.GetEffect(4).Events().Front();
    EXPECT_EQ(sw.type, vex::kSynthEventEffectSwitch);
    EXPECT_EQ(sw.payload.i32, 1);
    EXPECT_EQ(sw.sampleOffset, 10);
    ASSERT_EQ(synth.GetEffect(0).Events().Count(), 1);
    EXPECT_EQ(synth.GetEffect(0).Events().Front().payload.i32, 2);  // sub-index of 233
    EXPECT_EQ(synth.GetArpeggiator().InputCount(), arpBefore + 1);

    struct Expected { int32_t kind; float id, value; };
    const Expected expected[] = {{1, 81.0f, 1.0f}, {1, 233.0f, 0.3f}, {1, 87.0f, 0.7f}, {2, 0.0f, 0.0f}};
    for (const Expected& e : expected) {
        vex::ParameterEvent notice;
        ASSERT_TRUE(queue.Pop(notice));
        EXPECT_EQ(notice.kind, e.kind);
        EXPECT_EQ(notice.parameterId, e.id);
        EXPECT_FLOAT_EQ(notice.value, e.value);
    }
    vex::ParameterEvent extra;
    EXPECT_FALSE(queue.Pop(extra));
}

TEST(SynthTop, ArpeggiatorFeedbackNeverHoldsBackTheNextBlock) {
    // An arpeggiator parameter that a motion lane sends back goes in at offset 0: a note-on at
    // offset 5 in the next block must still play at sample 5, not wait behind a later offset.
    vex::VexVeldrinSynth synth(nullptr);
    synth.SetSampleRate(kRate);
    synth.OnArpeggiatorOutput({vex::MakeParameterChangeEvent(87, 2000, 0.7f)});
    EXPECT_EQ(synth.GetArpeggiator().InputCount(), 1);
    std::vector<float> l(64), r(64);
    vex::StereoBuffer buffer{l.data(), r.data()};
    synth.ReceiveMidiMessage(0x90, 60, 100, 5);
    synth.Render(0, &buffer, 64);
    EXPECT_EQ(synth.GetArpeggiator().InputCount(), 0);
}

TEST(SynthTop, NoteSoundsAtItsPitchThroughTheWholeChain) {
    struct Case { uint8_t note; double hz; };
    for (const Case c : {Case{57, 220.0}, Case{69, 440.0}}) {
        HeadlessPlayer player;
        const StereoRecording out = player.Play({PlayerEvent::NoteOn(0, c.note)}, 22050);
        ASSERT_TRUE(AllFinite(out));
        EXPECT_GT(Rms(out.left, 11025, 4096), 1e-3);
        EXPECT_NEAR(DominantFrequency(out.left, 11025, 4096, kRate), c.hz, c.hz * 0.03) << int(c.note);
    }
}

TEST(SynthTop, GlobalMasterTuneMovesThePitch) {
    HeadlessPlayer player;
    player.Synth().SetGlobalParameter(vex::kGlobalMasterTune, 1.0f);  // 460 Hz
    const StereoRecording out = player.Play({PlayerEvent::NoteOn(0, 69)}, 22050);
    EXPECT_NEAR(DominantFrequency(out.left, 11025, 4096, kRate), 460.0, 460.0 * 0.02);
}

TEST(SynthTop, EachEffectChangesTheOutput) {
    const auto render = [](int switchId) {
        HeadlessPlayer player;
        std::vector<PlayerEvent> events = {PlayerEvent::NoteOn(0, 60)};
        if (switchId >= 0) events.insert(events.begin(), PlayerEvent::Parameter(0, switchId, 1.0f));
        return player.Play(events, 16384);
    };
    const StereoRecording dry = render(-1);
    for (int id = 77; id <= 82; ++id) {
        const StereoRecording wet = render(id);
        ASSERT_TRUE(AllFinite(wet)) << id;
        double diff = 0.0;
        for (size_t i = 8192; i < wet.Frames(); ++i) diff += std::fabs(wet.left[i] - dry.left[i]) + std::fabs(wet.right[i] - dry.right[i]);
        EXPECT_GT(diff, 1e-3) << "switch " << id;
    }
}

TEST(SynthTop, OutputStaysFiniteForEveryParameterAtItsExtremes) {
    for (float x : {0.0f, 0.5f, 1.0f}) {
        HeadlessPlayer player;
        std::vector<PlayerEvent> events;
        for (int id = 0; id < vex::kNumParameters; ++id) {
            if (id == 84) continue;  // keep the arpeggiator's state; its lanes still get x
            events.push_back(PlayerEvent::Parameter(0, id, x));
        }
        for (int id = 77; id <= 82; ++id) events.push_back(PlayerEvent::Parameter(0, id, 1.0f));
        events.push_back(PlayerEvent::NoteOn(0, 48));
        events.push_back(PlayerEvent::NoteOn(100, 60, 127));
        events.push_back(PlayerEvent::NoteOn(200, 67, 1));
        events.push_back(PlayerEvent::NoteOff(6000, 60));
        const StereoRecording out = player.Play(events, 8192);
        ASSERT_TRUE(AllFinite(out)) << "x = " << x;
    }
}

// All sound off (control change 120) on a held chord with long releases and the delay, reverb
// and chorus on: the output is exactly zero from its frame on, with the arpeggiator off or on, and
// a note begun after it in the same block still sounds (through a chain whose tails were cut).
TEST(SynthTop, AllSoundOffSilencesNotesReleasesAndEffectTailsAtItsFrame) {
    constexpr int32_t kBlock = 256;
    constexpr int32_t kCut = 100;
    struct Case { const char* name; float arp; bool noteAfter; };
    for (const Case c : {Case{"arp off", 0.0f, false}, Case{"arp on", 0.5f, false}, Case{"note after", 0.0f, true}}) {
        HeadlessPlayer player(kRate, kBlock);
        vex::VexVeldrinSynth& synth = player.Synth();
        for (uint32_t id : {79u, 81u, 82u}) synth.SetParameter(id, 1.0f);  // chorus, delay, reverb on
        synth.SetParameter(64, 1.0f);  // "Voice Mode": Poly
        synth.SetParameter(68, 1.0f);  // 8 voices
        synth.SetParameter(58, 1.0f);  // EG1 release at its longest
        synth.SetParameter(84, c.arp);
        std::vector<float> l(kBlock), r(kBlock);
        vex::StereoBuffer buffer{l.data(), r.data()};
        for (uint32_t note : {48u, 55u, 64u}) synth.ReceiveMidiMessage(0x90, note, 110, 0);
        for (int block = 0; block < 40; ++block) synth.Render(0, &buffer, kBlock);
        synth.ReceiveMidiMessage(0x80, 64, 0, 0);  // one note already in its release
        for (int block = 0; block < 4; ++block) synth.Render(0, &buffer, kBlock);
        double before = 0.0;
        for (float x : l) before += std::fabs(x);
        ASSERT_GT(before, 1e-2) << c.name << ": the chord must sound before the cut";

        synth.ReceiveMidiMessage(0xB5, 120, 0, kCut);
        if (c.noteAfter) synth.ReceiveMidiMessage(0x90, 69, 110, kCut + 50);
        synth.Render(0, &buffer, kBlock);
        const int32_t silentUntil = c.noteAfter ? kCut + 50 : kBlock;
        for (int32_t k = kCut; k < silentUntil; ++k) {
            ASSERT_EQ(l[size_t(k)], 0.0f) << c.name << " frame " << k;
            ASSERT_EQ(r[size_t(k)], 0.0f) << c.name << " frame " << k;
        }
        double later = 0.0;
        for (int block = 0; block < 40; ++block) {
            synth.Render(0, &buffer, kBlock);
            for (int32_t k = 0; k < kBlock; ++k) later += std::fabs(l[size_t(k)]) + std::fabs(r[size_t(k)]);
            if (!c.noteAfter) {
                ASSERT_EQ(later, 0.0) << c.name << ": block " << block << " after the cut";
            }
        }
        if (c.noteAfter) {
            EXPECT_GT(later, 1.0) << "a note begun after the cut sounds";
        }
    }
}

TEST(SynthTop, RenderDoesNotAllocateWithEverythingRunning) {
    HeadlessPlayer player(kRate, 2048);
    vex::VexVeldrinSynth& synth = player.Synth();
    for (int id = 77; id <= 82; ++id) synth.SetParameter(static_cast<uint32_t>(id), 1.0f);
    synth.SetParameter(64, 1.0f);   // "Voice Mode": Poly
    synth.SetParameter(68, 1.0f);   // 8 voices
    synth.SetParameter(84, 0.5f);   // arpeggiator on
    synth.SetParameter(90, 21.0f / 74.0f);  // motion lane 1 -> "VCF Cutoff"
    std::vector<float> l(2048), r(2048);
    vex::StereoBuffer buffer{l.data(), r.data()};
    synth.Render(0, &buffer, 2048);  // first block outside the scope
    vex_test::RenderScope scope;
    for (int block = 0; block < 16; ++block) {
        for (int n = 0; n < 8; ++n) synth.ReceiveMidiMessage(0x90, static_cast<uint32_t>(48 + n * 3 + block % 2), 100, n * 100);
        if (block % 4 == 3) synth.ReceiveMidiMessage(0xB0, 120, 0, 1000);  // all sound off
        synth.Render(0, &buffer, 2048);
        for (int n = 0; n < 8; ++n) synth.ReceiveMidiMessage(0x80, static_cast<uint32_t>(48 + n * 3 + block % 2), 0, 1500);
    }
}

}  // namespace

namespace {

// Below about 22.5 kHz the voice and effect maths run away to NaN; such rates are refused and
// leave the engine as it was. Every accepted rate plays a note that stays finite and audible.
TEST(SynthTop, SampleRateOutsideTheStableRangeIsRefused) {
    vex::VexVeldrinSynth synth(nullptr);
    ASSERT_TRUE(synth.SetSampleRate(44100.0f));
    for (float hz : {0.0f, -44100.0f, std::nanf(""), INFINITY, 8000.0f, 16000.0f, 22050.0f, 22499.0f, 192001.0f}) {
        EXPECT_FALSE(synth.SetSampleRate(hz)) << hz;
        EXPECT_EQ(synth.GetSampleRate(), 44100.0f) << hz;
    }
    for (float hz : {22500.0f, 32000.0f, 48000.0f, 96000.0f, 192000.0f}) {
        vex::HeadlessPlayer player(hz);
        ASSERT_EQ(player.Synth().GetSampleRate(), hz);
        const vex::StereoRecording rec = player.Play(
            {vex::PlayerEvent::NoteOn(0, 69), vex::PlayerEvent::NoteOn(64, 93), vex::PlayerEvent::NoteOff(int64_t(hz / 8), 69)},
            int64_t(hz / 4));
        float peak = 0.0f;
        bool finite = true;
        for (size_t i = 0; i < rec.Frames(); ++i) {
            finite = finite && std::isfinite(rec.left[i]) && std::isfinite(rec.right[i]);
            peak = std::max(peak, std::abs(rec.left[i]));
        }
        EXPECT_TRUE(finite) << hz;
        EXPECT_GT(peak, 1e-3f) << hz;
    }
}

}  // namespace
